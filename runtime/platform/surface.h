// CPU pixel surfaces: the pictures every 2D operation draws into.
// A surface holds width x height pixels in one of the display's pixel formats
// (16-bit 5-6-5, 24-bit 8-8-8, 32-bit x-8-8-8), rows top to bottom, each row
// padded to a multiple of 4 bytes. Rectangles are half-open: right and bottom
// are one past the last pixel. GPU textures are a different type (device3d).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace vantor::platform {

struct PixelFormat {
    int bits = 16;                          // 16, 24 or 32
    uint32_t red = 0, green = 0, blue = 0;  // component masks, blue in the low bits

    int bytes() const { return bits / 8; }
    // 16 -> 5-6-5, 24 -> 8-8-8, 32 -> x-8-8-8; any other depth gives 5-6-5.
    static PixelFormat forDepth(int bits);
    friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

// Component layout derived from a format's masks: sizes, shifts and maxima.
struct ComponentLayout {
    int redSize = 0, greenSize = 0, blueSize = 0;
    int redShift = 0, greenShift = 0;
    uint32_t redMax = 0, greenMax = 0, blueMax = 0;
    static ComponentLayout of(const PixelFormat& f);
};

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Result of a surface call. `lost`: the surface's memory went away and must be
// restored before it can be used again; `failed`: the call was refused (bad
// rectangle, mismatched formats) and nothing was changed.
enum class SurfaceResult { ok, lost, failed };

class Surface {
public:
    // Largest side and largest pixel area a surface may have; bigger requests fail.
    static constexpr int kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = int64_t(64) << 20;

    // A new surface with every pixel 0, or nullptr when the size is not
    // positive, too large, or the memory cannot be had.
    static std::unique_ptr<Surface> create(int width, int height, const PixelFormat& format);

    int width() const { return width_; }
    int height() const { return height_; }
    int pitch() const { return pitch_; }
    const PixelFormat& format() const { return format_; }
    Rect bounds() const { return {0, 0, width_, height_}; }

    // Source colour key: pixels of this value are skipped by keyed copies.
    void setColorKey(uint32_t key) { colorKey_ = key; }
    void clearColorKey() { colorKey_.reset(); }
    const std::optional<uint32_t>& colorKey() const { return colorKey_; }

    // Lost-and-restore: a lost surface refuses every call until restored.
    // Restoring keeps the pixels (CPU memory cannot really go away).
    bool lost() const { return lost_; }
    void markLost() { lost_ = true; }
    bool restore() {
        lost_ = false;
        return true;
    }

    // Direct pixel access (the lock). Null while the surface is lost. Writable
    // access counts as a change (see changeCount).
    uint8_t* lockPixels() {
        ++changes_;
        return lost_ ? nullptr : data_.get();
    }
    const uint8_t* lockPixels() const { return lost_ ? nullptr : data_.get(); }
    uint8_t* row(int y) {
        ++changes_;
        return data_.get() + size_t(y) * size_t(pitch_);
    }
    const uint8_t* row(int y) const { return data_.get() + size_t(y) * size_t(pitch_); }

    // One pixel value (no bounds check; callers check).
    uint32_t pixel(int x, int y) const;
    void setPixel(int x, int y, uint32_t value);

    // Grows whenever the pixels may have changed (writable access, flip): a
    // copy of the pixels kept elsewhere is current while the count is the same.
    uint64_t changeCount() const { return changes_; }

    // Swaps the pixels of two surfaces of the same size and format (the flip
    // of a two-buffer chain: the back buffer becomes the front and vice versa).
    friend SurfaceResult flip(Surface& front, Surface& back);

private:
    struct FreeAligned {
        void operator()(uint8_t* p) const;
    };
    Surface(int w, int h, int pitch, const PixelFormat& f, uint8_t* data);

    int width_, height_, pitch_;
    PixelFormat format_;
    std::unique_ptr<uint8_t, FreeAligned> data_;
    std::optional<uint32_t> colorKey_;
    bool lost_ = false;
    uint64_t changes_ = 0;
};

SurfaceResult flip(Surface& front, Surface& back);

// True when r lies wholly inside s (and is not empty).
bool insideSurface(const Surface& s, const Rect& r);

// Colour fill of r with the pixel value; fails (draws nothing) unless r is
// wholly inside the surface and not empty.
SurfaceResult fill(Surface& s, const Rect& r, uint32_t value);

// Unscaled copy of srcRect of `src` to (dx, dy) of `dst`. Both rectangles must
// lie wholly inside their surfaces and the formats must match. With `keyed`
// the source's colour key (when it has one) leaves destination pixels alone.
// Overlapping copies within one surface behave as if the source were read first.
SurfaceResult copy(const Surface& src, const Rect& srcRect, Surface& dst, int dx, int dy, bool keyed);

struct StretchOptions {
    bool keyed = false;    // honour the source colour key
    bool mirrorX = false;  // left-right mirrored into the destination
    bool mirrorY = false;  // up-down mirrored into the destination
};
// Copy of srcRect onto dstRect, scaled by nearest-neighbour sampling when the
// sizes differ. Rectangles must lie wholly inside their surfaces; formats must
// match. Within one surface the source is read before anything is written.
SurfaceResult stretch(const Surface& src, const Rect& srcRect, Surface& dst, const Rect& dstRect,
                      StretchOptions options = {});

// Converts a whole surface into another format (same size): each component is
// scaled to the destination's component size by bit replication or truncation
// of the high bits, as a display driver's format conversion does.
SurfaceResult convert(const Surface& src, Surface& dst);

// 24-bit 0xRRGGBB colour of a pixel value in `f`, each component expanded to
// 8 bits by bit replication.
uint32_t pixelToRgb(const PixelFormat& f, uint32_t value);
// Pixel value in `f` of a 0xRRGGBB colour, each component truncated to the
// format's size (high bits kept).
uint32_t rgbToPixel(const PixelFormat& f, uint32_t rgb);

}  // namespace vantor::platform
