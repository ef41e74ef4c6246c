// The image store: numbered pictures 1-65535 grabbed from a bitmap or read
// from a BMP file, pasted back, saved, and used by sprites and the 3D engine.
// Each image owns a surface in the display's pixel format keyed with the
// transparent colour; a later grab reuses it when it is large enough.
#pragma once
#include <cstdint>
#include <memory>

#include "runtime/core/dispatch.h"
#include "runtime/platform/surface.h"

namespace vantor::display {

struct DrawRecord;
namespace record {
struct GrabImage;
struct PasteImage;
struct SaveImage;
}  // namespace record

inline constexpr int32_t kMaxImageNumber = 65535;

struct ImageEntry {
    int32_t valid = 0;    // 1 once the pixels are in place
    int32_t texture = 0;  // the 3D engine's texture record, 0 for none
    std::shared_ptr<platform::Surface> surface;
    platform::Rect source;  // the picture inside the surface
    int32_t width = 0, height = 0;
    int32_t allocatedWidth = 0, allocatedHeight = 0;
};

// Store index of image `number`, 0 when it has none (or is out of range).
int32_t imageIndex(int32_t number);
// The entry at a store index (index 0 is the reserved dummy).
ImageEntry& imageEntry(int32_t index);
// Takes a zeroed entry / gives one back (its surface is released).
int32_t takeImageEntry();
void freeImageEntry(int32_t index);

// Gives the entry a surface of at least w x h (reusing one that is large
// enough) and records the picture's size; false when none can be made.
bool sizeImageSurface(ImageEntry& e, int32_t w, int32_t h);
// Copies `area` of `from` into entry `index` (steps 4-7 of a grab, no checks).
void grabInto(int32_t index, const platform::Surface& from, const platform::Rect& area);
// Pastes the entry at (x, y) onto `target`, clipped to `bounds` (the target
// bitmap's size); black is skipped when `transparent`.
void pasteEntry(platform::Surface& target, const platform::Rect& bounds, const ImageEntry& e, int32_t x, int32_t y,
                bool transparent);

// The size of bitmap n's picture as records clip to it (the display size for 0).
platform::Rect bitmapBounds(int32_t n);

// Seams for the 3D engine: called after a grab put new pixels into an image
// that has a texture.
inline void (*refreshImageTexture)(int32_t index) = nullptr;
// Display re-create: every image surface goes (entries and numbers stay) and
// every image's texture handle is dropped.
void forgetImageSurfaces();

// Record executors.
void execute(DrawRecord& r, const record::GrabImage& o);
void execute(DrawRecord& r, const record::PasteImage& o);
void execute(DrawRecord& r, const record::SaveImage& o);

core::HandlerTable imageHandlers();
// Start of a run (display start): no images, entry 0 reserved.
void resetImages();

}  // namespace vantor::display
