/*
 * Hands out texture records by slot number from one pool, and keeps a map by colour and a map by
 * image index so that a repeated request finds its record again. Image records hold their own copy
 * of the picture. followImageChanges renews that copy in place and raises the revision, so slot
 * numbers already held stay good. resetTextures has to run before the first request, because it
 * sets slot 0 aside as "no texture".
 */
#include "runtime/engine3d/textures.h"

#include <unordered_map>

#include "runtime/display/display.h"
#include "runtime/display/images.h"
#include "runtime/display/slot_pool.h"

namespace vantor::engine3d {

namespace {

display::SlotPool<TextureRecord> store;
std::unordered_map<uint32_t, int32_t> colourTextures;
std::unordered_map<int32_t, int32_t> imageTextures;  // image store index -> record

int32_t takeRecord() {
    const int32_t s = store.take();
    store[s] = TextureRecord{};
    store[s].inUse = 1;
    return s;
}

// Copies the image's picture into the record; false when it has none.
bool copyImage(TextureRecord& t, const display::ImageEntry& e) {
    if (!e.valid || !e.surface || e.width <= 0 || e.height <= 0) return false;
    // The copy is built aside and put into the record only once it succeeds, so a failure leaves
    // the old picture and revision as they were.
    std::shared_ptr<platform::Surface> picture = platform::Surface::create(e.width, e.height, e.surface->format());
    if (!picture) return false;
    if (platform::copy(*e.surface, e.source, *picture, 0, 0, false) != platform::SurfaceResult::ok) return false;
    t.picture = std::move(picture);
    t.source = e.surface;
    t.sourceChanges = e.surface->changeCount();
    ++t.revision;
    return true;
}

// False once the image has a different surface or the copied one is gone. The weak pointer keeps
// the texture from holding the surface alive.
bool follows(const TextureRecord& t, const display::ImageEntry& e) {
    const std::shared_ptr<const platform::Surface> s = t.source.lock();
    return s && s == e.surface;
}

}  // namespace

int32_t textureOfImage(int32_t imageIndex) {
    const display::ImageEntry& e = display::imageEntry(imageIndex);
    if (auto it = imageTextures.find(imageIndex); it != imageTextures.end()) {
        TextureRecord& t = store[it->second];
        if (!t.picture) copyImage(t, e);
        if (follows(t, e)) {
            if (t.sourceChanges != e.surface->changeCount()) copyImage(t, e);
            return it->second;
        }
        // A record still without a picture is handed out again, so repeated calls for a waiting
        // image don't take more slots.
        if (!t.picture) return it->second;
    }
    // A grab still waiting in the draw queue leaves the picture for later.
    const int32_t s = takeRecord();
    copyImage(store[s], display::imageEntry(imageIndex));
    store[s].imageIndex = imageIndex;
    imageTextures[imageIndex] = s;
    return s;
}

int32_t colourTexture(uint32_t rgb) {
    // The top byte is dropped, so 0xFF102030 and 0x102030 share one record.
    rgb &= 0xFFFFFFu;
    if (auto it = colourTextures.find(rgb); it != colourTextures.end()) return it->second;
    const int32_t s = takeRecord();
    const platform::PixelFormat format = display::displayFormat();
    std::shared_ptr<platform::Surface> picture =
        platform::Surface::create(kColourTextureSize, kColourTextureSize, format);
    if (picture) platform::fill(*picture, picture->bounds(), platform::rgbToPixel(format, rgb));
    store[s].picture = std::move(picture);
    store[s].colourKey = false;
    colourTextures.emplace(rgb, s);
    return s;
}

int32_t pictureTexture(std::shared_ptr<platform::Surface> picture) {
    const int32_t s = takeRecord();
    store[s].picture = std::move(picture);
    return s;
}

void releaseTexture(int32_t slot) {
    if (!validTexture(slot)) return;
    store[slot] = TextureRecord{};
    store.giveBack(slot);
}

TextureRecord& textureAt(int32_t slot) { return store[slot]; }
bool validTexture(int32_t slot) { return slot > 0 && slot < store.capacity() && store[slot].inUse; }

void followImageChanges() {
    for (auto& [index, slot] : imageTextures) {
        TextureRecord& t = store[slot];
        const display::ImageEntry& e = display::imageEntry(index);
        // A record whose image now has another surface is left alone and keeps its last picture;
        // textureOfImage takes a new record for that image.
        if (!t.picture || (follows(t, e) && t.sourceChanges != e.surface->changeCount())) copyImage(t, e);
    }
}

void resetTextures() {
    store.reset();
    store.take();  // slot 0: no texture
    colourTextures.clear();
    imageTextures.clear();
}

}  // namespace vantor::engine3d
