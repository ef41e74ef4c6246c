// Bitmaps 0-31: bitmap 0 is the screen (the back buffer), 1-31 are off-screen
// pictures in the display's pixel format. Commands check what they can and
// queue draw records; the records do the work at the start of the next frame.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/core/dispatch.h"
#include "runtime/platform/surface.h"

namespace vantor::display {

struct DrawRecord;
namespace record {
struct SetCurrentBitmap;
struct LoadBitmap;
struct SaveBitmap;
struct CreateBitmap;
struct DeleteBitmap;
struct CopyBitmap;
struct MirrorBitmap;
struct FlipBitmap;
struct BlurBitmap;
struct FadeBitmap;
}  // namespace record

inline constexpr int32_t kBitmapCount = 32;

struct BitmapInfo {
    int32_t width = 0, height = 0, depth = 0;
    int32_t mirrored = 0, flipped = 0;
};

// The surface of bitmap n (the back buffer for 0); null when absent or out of range.
std::shared_ptr<platform::Surface> bitmapSurface(int32_t n);
bool bitmapExists(int32_t n);
// Info of bitmap n (n in 0-31).
const BitmapInfo& bitmapInfo(int32_t n);

// Command-time current bitmap (stored in every new draw record).
int32_t commandCurrentBitmap();
const std::shared_ptr<platform::Surface>& commandCurrentSurface();
// Run-time current bitmap (as the draw queue last set it).
int32_t runCurrentBitmap();
const std::shared_ptr<platform::Surface>& runCurrentSurface();

// Creates bitmap `slot` (1-31) of w x h in the display format, no colour key;
// false when the surface cannot be made (the old bitmap is gone either way).
bool createBitmap(int32_t slot, int32_t width, int32_t height);
void deleteBitmap(int32_t slot);
// Reads a BMP file into bitmap `slot`: into its existing surface (clipped at
// the top left) or into a new surface of the picture's size keyed with the
// transparent colour. For slot 0 into the back buffer. False on failure.
bool loadBitmapFile(int32_t slot, const std::string& path);
// Writes a surface as a BMP file; false on failure.
bool saveSurface(const platform::Surface& s, const std::string& path);

// Display hooks: bitmap 0 follows the back buffer; a new display forgets every
// bitmap surface; start and re-create put both current bitmaps back on 0.
void setBitmapZero(const std::shared_ptr<platform::Surface>& back, int32_t w, int32_t h, int32_t depth);
void forgetBitmapSurfaces();
void resetCurrentBitmaps();
// Start of a run: no bitmaps 1-31, flags cleared, current bitmap 0.
void resetBitmaps();

// Record executors.
void execute(DrawRecord& r, const record::SetCurrentBitmap& o);
void execute(DrawRecord& r, const record::LoadBitmap& o);
void execute(DrawRecord& r, const record::SaveBitmap& o);
void execute(DrawRecord& r, const record::CreateBitmap& o);
void execute(DrawRecord& r, const record::DeleteBitmap& o);
void execute(DrawRecord& r, const record::CopyBitmap& o);
void execute(DrawRecord& r, const record::MirrorBitmap& o);
void execute(DrawRecord& r, const record::FlipBitmap& o);
void execute(DrawRecord& r, const record::BlurBitmap& o);
void execute(DrawRecord& r, const record::FadeBitmap& o);

// Pixel operations of the records, on any surface (exposed for tests).
void boxBlur(platform::Surface& s, int window);
void fade(platform::Surface& s, int percent);

core::HandlerTable bitmapHandlers();

}  // namespace vantor::display
