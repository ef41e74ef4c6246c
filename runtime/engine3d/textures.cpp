#include "runtime/engine3d/textures.h"

#include <unordered_map>

#include "runtime/display/display.h"
#include "runtime/display/images.h"
#include "runtime/display/slot_pool.h"
#include "runtime/platform/surface.h"

namespace vantor::engine3d {

namespace {

display::SlotPool<TextureRecord> store;
std::unordered_map<uint32_t, int32_t> colourTextures;

int32_t takeRecord() {
    const int32_t s = store.take();
    store[s] = TextureRecord{};
    store[s].inUse = 1;
    return s;
}

// Copies the image's picture into the record (RGB values of its pixels).
void fillFromImage(TextureRecord& t, const display::ImageEntry& e) {
    const platform::Surface& surface = *e.surface;
    t.width = e.width;
    t.height = e.height;
    t.pixels.assign(size_t(e.width) * size_t(e.height), 0);
    for (int32_t y = 0; y < e.height; ++y)
        for (int32_t x = 0; x < e.width; ++x)
            t.pixels[size_t(y) * size_t(e.width) + size_t(x)] =
                platform::pixelToRgb(surface.format(), surface.pixel(e.source.left + x, e.source.top + y));
    ++t.revision;
}

void refreshFromImage(int32_t imageIndex) {
    display::ImageEntry& e = display::imageEntry(imageIndex);
    if (e.texture <= 0 || e.texture >= store.capacity() || !e.valid || !e.surface) return;
    fillFromImage(store[e.texture], e);
}

}  // namespace

int32_t textureOfImage(int32_t imageIndex) {
    display::ImageEntry& e = display::imageEntry(imageIndex);
    if (!e.valid || !e.surface) return 0;
    if (e.texture > 0 && e.texture < store.capacity() && store[e.texture].inUse) return e.texture;
    const int32_t s = takeRecord();
    fillFromImage(store[s], display::imageEntry(imageIndex));
    display::imageEntry(imageIndex).texture = s;
    return s;
}

int32_t colourTexture(uint32_t rgb) {
    rgb &= 0xFFFFFFu;
    if (auto it = colourTextures.find(rgb); it != colourTextures.end()) return it->second;
    const int32_t s = takeRecord();
    TextureRecord& t = store[s];
    t.width = t.height = kColourTextureSize;
    t.pixels.assign(size_t(kColourTextureSize * kColourTextureSize), rgb);
    colourTextures.emplace(rgb, s);
    return s;
}

TextureRecord& textureAt(int32_t slot) { return store[slot]; }
int32_t textureCapacity() { return store.capacity(); }

void resetTextures() {
    store.reset();
    store.take();   // slot 0: no texture
    colourTextures.clear();
    display::refreshImageTexture = refreshFromImage;
}

}  // namespace vantor::engine3d
