// The texture store: device textures made from images, picture files and
// single colours, stretched over a power-of-two picture in the display's
// pixel format and handed to the 3D device.
#include <algorithm>
#include <string>

#include "runtime/display/device3d.h"
#include "runtime/display/display.h"
#include "runtime/display/images.h"
#include "runtime/display/slot_pool.h"
#include "runtime/files/files.h"
#include "runtime/files/media_pack.h"
#include "runtime/platform/bmp.h"

namespace vantor::display::device3d {

namespace gl = platform::device3d;
using platform::Rect;
using platform::Surface;

namespace {

// Keeps device textures in numbered records and makes them from images, bitmap files or plain
// colours. Each source becomes a picture of a size the device accepts, which makeTexture uploads
// and notes in its record. An image entry and its record point at each other, so an image reuses
// its texture and either side can be unlinked on release. Callers hold record numbers, not
// handles, because a handle can change when a texture is remade. The store must be set up before a
// record is taken, which newRecord sees to.
struct TextureRecord {
    gl::TextureId handle = 0;
    int32_t sourceWidth = 0, sourceHeight = 0;
    int32_t width = 0, height = 0;
    int32_t image = 0;  // image store index when made from an image
    bool keyed = false;
};

SlotPool<TextureRecord> store;
// Raised when a texture is made, updated in place or all are released. It wraps and is not reset
// with the store, so compare it for a difference, not for order.
uint32_t changes = 0;
bool storeReady = false;

void ensureStore() {
    if (storeReady) return;
    store.reset();
    store.take();  // record 0 is reserved: 0 means no texture
    storeReady = true;
}

// Checks the range only. A record already given back can pass, with handle 0, so callers that need
// a live texture test the handle too.
bool validRecord(int32_t r) { return storeReady && r > 0 && r < int32_t(store.capacity()); }

constexpr int32_t kSmallestSide = 16;
constexpr int32_t kLargestRoundedSide = 1024;

int32_t roundSide(int32_t n) {
    // Doubles from 2 until the side covers n or reaches 1024: 300 gives 512, 512 stays 512, 2000
    // gives 1024.
    int32_t side = 2;
    while (side < n && side < kLargestRoundedSide) side *= 2;
    return side;
}

// The picture `from` (area `area`) stretched over a new texture-sized picture
// that starts black; nullptr when the memory cannot be had.
std::unique_ptr<Surface> texturePicture(const Surface* from, const Rect& area, int32_t w, int32_t h) {
    std::unique_ptr<Surface> picture = Surface::create(w, h, displayFormat());
    // An image entry without a surface arrives here as null and yields a plain black texture.
    if (picture && from && area.width() > 0 && area.height() > 0)
        platform::stretch(*from, area, *picture, picture->bounds());
    return picture;
}

// Makes (or remakes) record r's device texture from `picture`.
bool makeTexture(TextureRecord& t, const Surface& picture, int32_t sourceW, int32_t sourceH, bool keyed) {
    if (t.handle) gl::releaseTexture(t.handle);
    // On failure the handle is 0 though the sizes are still filled in; callers with a fresh record
    // must then give it back.
    t.handle = gl::createTexture(picture, keyed);
    t.width = picture.width();
    t.height = picture.height();
    t.sourceWidth = sourceW;
    t.sourceHeight = sourceH;
    t.keyed = keyed;
    ++changes;
    return t.handle != 0;
}

int32_t newRecord() {
    ensureStore();
    const int32_t r = store.take();
    store[r] = TextureRecord{};
    return r;
}

void giveBack(int32_t r) {
    if (store[r].handle) gl::releaseTexture(store[r].handle);
    // Cleared so that an old number reads as handle 0 and width 0, which releaseTexture takes as
    // already released.
    store[r] = TextureRecord{};
    store.giveBack(r);
}

bool makeFromImage(int32_t r, const ImageEntry& e) {
    const Surface* s = e.surface.get();
    const int32_t sw = s ? s->width() : 0, sh = s ? s->height() : 0;
    // Raised to at least 1, so an image with no size still gets the smallest texture.
    const TextureSize size = textureSizeFor(std::max(e.width, 1), std::max(e.height, 1));
    std::unique_ptr<Surface> picture = texturePicture(s, Rect{0, 0, sw, sh}, size.width, size.height);
    return picture && makeTexture(store[r], *picture, sw, sh, true);
}

void refresh(int32_t imageIndex) {
    const ImageEntry& e = imageEntry(imageIndex);
    const int32_t r = e.texture;
    if (!validRecord(r) || !available()) return;
    TextureRecord& t = store[r];
    // Updates in place only while the image fits the source size noted at creation. With a 100 by
    // 50 source, an image now 80 by 50 is updated; one of 120 by 50 gets a new texture under the
    // same record number.
    if (e.surface && t.handle && t.sourceWidth >= e.width && t.sourceHeight >= e.height) {
        std::unique_ptr<Surface> picture =
            texturePicture(e.surface.get(), Rect{0, 0, e.width, e.height}, t.width, t.height);
        if (picture && gl::updateTexture(t.handle, *picture, t.keyed)) {
            ++changes;
            return;
        }
    }
    makeFromImage(r, e);
}

}  // namespace

TextureSize textureSizeFor(int32_t w, int32_t h) {
    TextureSize s;
    s.sourceWidth = w;
    s.sourceHeight = h;
    s.width = std::max(roundSide(w), kSmallestSide);
    s.height = std::max(roundSide(h), kSmallestSide);
    const gl::Info& info = gl::info();
    // A limit of 0 or less means none is applied.
    if (info.maxTextureSize > 0) {
        s.width = std::min(s.width, info.maxTextureSize);
        s.height = std::min(s.height, info.maxTextureSize);
    }
    // Squaring comes after the limit, and the larger of two limited sides is still within it. A
    // 300 by 20 picture gives 512 by 32, then 512 by 512; with a limit of 256 it gives 256 by 256.
    if (info.squareTexturesOnly) s.width = s.height = std::max(s.width, s.height);
    return s;
}

int32_t textureFromImage(int32_t imageIndex) {
    // Failure is 0 here, while the file and colour makers return -1.
    if (imageIndex <= 0 || !available()) return 0;
    ImageEntry& e = imageEntry(imageIndex);
    if (validRecord(e.texture) && store[e.texture].handle) return e.texture;
    const int32_t r = newRecord();
    store[r].image = imageIndex;
    if (!makeFromImage(r, e)) {
        giveBack(r);
        return 0;
    }
    // Linked only once the texture exists, so a failed attempt leaves no image pointing at a
    // returned record.
    e.texture = r;
    return r;
}

int32_t textureFromFile(const std::string& name) {
    if (!available()) return -1;
    std::string path = name;
    // The tree is searched only when the pack lookup fails.
    if (!files::pack::lookup(path, "bmp") && !files::findFileInTree(name, path)) return -1;
    std::string why;
    std::unique_ptr<Surface> file = platform::bmp::load(path, displayFormat(), why);
    if (!file) return -1;
    const TextureSize size = textureSizeFor(file->width(), file->height());
    std::unique_ptr<Surface> picture = texturePicture(file.get(), file->bounds(), size.width, size.height);
    const int32_t r = newRecord();
    if (!picture || !makeTexture(store[r], *picture, file->width(), file->height(), true)) {
        giveBack(r);
        return -1;
    }
    return r;
}

int32_t textureOfColour(int32_t rgb) {
    if (!available()) return -1;
    constexpr int32_t kColourSide = 32;
    const TextureSize size = textureSizeFor(kColourSide, kColourSide);
    std::unique_ptr<Surface> picture = Surface::create(size.width, size.height, displayFormat());
    if (!picture) return -1;
    // The mask keeps the low 24 bits, so -1 fills with 0xFFFFFF.
    platform::fill(*picture, picture->bounds(), platform::rgbToPixel(picture->format(), uint32_t(rgb) & 0xFFFFFFu));
    const int32_t r = newRecord();
    if (!makeTexture(store[r], *picture, kColourSide, kColourSide, false)) {
        giveBack(r);
        return -1;
    }
    return r;
}

gl::TextureId textureHandle(int32_t r) { return validRecord(r) ? store[r].handle : 0; }

TextureSize textureSize(int32_t r) {
    if (!validRecord(r)) return {};
    const TextureRecord& t = store[r];
    return {t.width, t.height, t.sourceWidth, t.sourceHeight};
}

void releaseTexture(int32_t r) {
    // A record emptied by releaseAllTextures has no handle but keeps its width, so it can still be
    // given back. Both being 0 means it was returned before, and a second return is refused.
    if (!validRecord(r) || (!store[r].handle && !store[r].width)) return;
    // The image may have moved on to another record; its link is cleared only if it still names
    // this one.
    if (store[r].image > 0 && imageEntry(store[r].image).texture == r) imageEntry(store[r].image).texture = 0;
    giveBack(r);
}

void releaseAllTextures() {
    if (!storeReady) return;
    for (int32_t r = 1; r < int32_t(store.capacity()); ++r) {
        TextureRecord& t = store[r];
        if (t.handle) gl::releaseTexture(t.handle);
        // Zeroed before giveBack, which would otherwise release the same handle again. File and
        // colour records keep their number and sizes but have no texture.
        t.handle = 0;
        // An image's texture goes with the display; the image makes a new one.
        if (t.image > 0) {
            if (imageEntry(t.image).texture == r) imageEntry(t.image).texture = 0;
            giveBack(r);
        }
    }
    ++changes;
}

uint32_t textureChanges() { return changes; }

void resetTextures() {
    // Must run while storeReady is still true, or it returns at once and the pool is reset with
    // device textures still held.
    releaseAllTextures();
    storeReady = false;
    ensureStore();
    // Image code reaches refresh through this hook.
    refreshImageTexture = refresh;
}

}  // namespace vantor::display::device3d
