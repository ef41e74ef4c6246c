/*
 * Pixel memory for 16, 24 and 32-bit pictures and the operations on it: fill, copy, stretch,
 * convert and flip. The operations first refuse lost surfaces, then unsuitable rectangles, sizes
 * or formats, and only then touch pixels, so a refused call changes nothing. Copies and stretches
 * need equal formats and hand each row to a kernel chosen by bytes per pixel; convert() is the way
 * between formats, taking pixels apart with ComponentLayout and rescale(). Nothing is clipped: a
 * rectangle reaching outside its surface fails.
 */
#include "runtime/platform/surface.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace vantor::platform {

namespace {

constexpr std::align_val_t kAlignment{32};

// The position just above the highest set bit, not the number of set bits: 0xF800 gives 16.
// ComponentLayout::of() relies on this when it subtracts the lower components.
int significantBits(uint32_t mask) { return mask ? 32 - std::countl_zero(mask) : 0; }

// Loads and stores of one pixel through memcpy: any alignment, no aliasing issue.
inline uint32_t load(const uint8_t* p, int bytes) {
    // Starting from zero leaves the bytes that a 2 or 3-byte pixel does not fill clear, so the
    // value can be compared with a key.
    uint32_t v = 0;
    std::memcpy(&v, p, size_t(bytes));
    return v;
}
inline void store(uint8_t* p, int bytes, uint32_t v) { std::memcpy(p, &v, size_t(bytes)); }

bool usable(const Surface& s) { return !s.lost(); }

// --- Row kernels. Written as plain counted loops over typed pointers so the
// compiler vectorises them; the 24-bit forms work on byte triples.

// One destination row of a nearest-neighbour stretch: `column` holds the
// source column of every destination pixel; keyed pixels are skipped.
template <typename T>
void stretchRow(const uint8_t* src, uint8_t* dst, const std::vector<int>& column, bool keyed, uint32_t key) {
    const T* s = reinterpret_cast<const T*>(src);
    T* d = reinterpret_cast<T*>(dst);
    const size_t n = column.size();
    if (!keyed) {
        for (size_t x = 0; x < n; ++x) d[x] = s[column[x]];
        return;
    }
    // The key is cut to the pixel's width so that both sides of the comparison have the same type.
    const T k = T(key);
    for (size_t x = 0; x < n; ++x) {
        const T v = s[column[x]];
        if (v != k) d[x] = v;
    }
}
// The stretch for pixels with no matching integer type, which in practice means 3 bytes.
void stretchRowAny(const uint8_t* s, uint8_t* d, const std::vector<int>& column, int bytes, bool keyed, uint32_t key) {
    for (size_t x = 0; x < column.size(); ++x) {
        const uint32_t v = load(s + column[x] * bytes, bytes);
        if (keyed && v == key) continue;
        store(d + x * bytes, bytes, v);
    }
}

template <typename T>
void fillRow(uint8_t* dst, int n, T value) {
    T* d = reinterpret_cast<T*>(dst);
    for (int i = 0; i < n; ++i) d[i] = value;
}

void fillRow24(uint8_t* dst, int n, uint32_t value) {
    // The lowest byte goes first in memory, the same order in which store() writes a pixel on a
    // little-endian machine.
    const uint8_t b0 = uint8_t(value), b1 = uint8_t(value >> 8), b2 = uint8_t(value >> 16);
    for (int i = 0; i < n; ++i) {
        dst[3 * i] = b0;
        dst[3 * i + 1] = b1;
        dst[3 * i + 2] = b2;
    }
}

template <typename T>
void keyedRow(const uint8_t* src, uint8_t* dst, int n, T key) {
    const T* s = reinterpret_cast<const T*>(src);
    T* d = reinterpret_cast<T*>(dst);
    for (int i = 0; i < n; ++i) {
        const T v = s[i];
        // A keyed pixel is written back with its own old value instead of being skipped; a store
        // on every turn leaves no branch in the loop.
        d[i] = v == key ? d[i] : v;
    }
}

void keyedRow24(const uint8_t* src, uint8_t* dst, int n, uint32_t key) {
    const uint8_t k0 = uint8_t(key), k1 = uint8_t(key >> 8), k2 = uint8_t(key >> 16);
    for (int i = 0; i < n; ++i) {
        const uint8_t* s = src + 3 * i;
        if (s[0] == k0 && s[1] == k1 && s[2] == k2) continue;
        uint8_t* d = dst + 3 * i;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

void keyedRowAny(const uint8_t* src, uint8_t* dst, int n, int bytes, uint32_t key) {
    switch (bytes) {
        case 2: keyedRow<uint16_t>(src, dst, n, uint16_t(key)); break;
        case 4: keyedRow<uint32_t>(src, dst, n, key); break;
        default: keyedRow24(src, dst, n, key); break;
    }
}

// Scales a component of `size` bits to `toSize` bits: high bits kept when
// narrowing, bit replication when widening.
inline uint32_t rescale(uint32_t v, int size, int toSize) {
    // A component of no bits yields 0, which also keeps the loop below from running forever, since
    // `filled` would not grow.
    if (size == toSize || size == 0) return size == 0 ? 0 : v;
    if (size > toSize) return v >> (size - toSize);
    uint32_t out = 0;
    int filled = 0;
    // Repeats the bits until there are enough, then drops the surplus, so full scale maps to full
    // scale. From 5 to 8 bits, 31 becomes 1023 after two rounds and 255 after the shift; 16
    // becomes 528, then 132.
    while (filled < toSize) {
        out = (out << size) | v;
        filled += size;
    }
    return out >> (filled - toSize);
}

}  // namespace

// Any depth other than 24 or 32 gets the 16-bit 5-6-5 layout, so a caller that must refuse odd
// depths has to check first.
PixelFormat PixelFormat::forDepth(int bits) {
    switch (bits) {
        case 24: return {24, 0xFF0000, 0x00FF00, 0x0000FF};
        case 32: return {32, 0xFF0000, 0x00FF00, 0x0000FF};
        default: return {16, 0xF800, 0x07E0, 0x001F};
    }
}

// Takes blue to be lowest, then green, then red, without gaps. For 5-6-5 the masks end at bits 5,
// 11 and 16, giving sizes 5, 6 and 5 with shifts 5 for green and 11 for red.
ComponentLayout ComponentLayout::of(const PixelFormat& f) {
    ComponentLayout c;
    c.blueSize = significantBits(f.blue);
    c.greenSize = significantBits(f.green) - c.blueSize;
    c.redSize = significantBits(f.red) - c.blueSize - c.greenSize;
    c.greenShift = c.blueSize;
    c.redShift = c.blueSize + c.greenSize;
    // The bounds avoid shifting by a negative count or by the full 32 bits, both undefined.
    auto maxOf = [](int size) { return size <= 0 ? 0u : size >= 32 ? 0xFFFFFFFFu : (1u << size) - 1; };
    c.redMax = maxOf(c.redSize);
    c.greenMax = maxOf(c.greenSize);
    c.blueMax = maxOf(c.blueSize);
    return c;
}

// Memory from the aligned operator new must be released with the same alignment, so this has to
// match create().
void Surface::FreeAligned::operator()(uint8_t* p) const { ::operator delete(p, kAlignment); }

Surface::Surface(int w, int h, int pitch, const PixelFormat& f, uint8_t* data)
    : width_(w), height_(h), pitch_(pitch), format_(f), data_(data) {}

// Null means bad dimensions, an unsupported depth or no memory. New pixels are all zero.
std::unique_ptr<Surface> Surface::create(int width, int height, const PixelFormat& format) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    // The product is taken in 64 bits so that it cannot wrap before the comparison.
    if (int64_t(width) * height > kMaxPixels) return nullptr;
    if (format.bits != 16 && format.bits != 24 && format.bits != 32) return nullptr;
    // Rows are rounded up to a multiple of 4 bytes: five 24-bit pixels take 15 bytes and get a
    // pitch of 16. Code that walks rows must use the pitch, not the width.
    const int pitch = (width * format.bytes() + 3) & ~3;
    const size_t size = size_t(pitch) * size_t(height);
    // The nothrow form turns a failed allocation into a null result instead of an exception.
    void* memory = ::operator new(size, kAlignment, std::nothrow);
    if (!memory) return nullptr;
    std::memset(memory, 0, size);
    return std::unique_ptr<Surface>(new Surface(width, height, pitch, format, static_cast<uint8_t*>(memory)));
}

// Coordinates are not checked here or in setPixel(), so the caller keeps them inside the surface.
uint32_t Surface::pixel(int x, int y) const { return load(row(y) + x * format_.bytes(), format_.bytes()); }

void Surface::setPixel(int x, int y, uint32_t value) { store(row(y) + x * format_.bytes(), format_.bytes(), value); }

// Exchanges the pixel memory only, so each object keeps its identity and other members. Size and
// format must agree because they stay behind while the memory moves. Both change counters go up,
// as both surfaces now show other pixels.
SurfaceResult flip(Surface& front, Surface& back) {
    if (front.lost() || back.lost()) return SurfaceResult::lost;
    if (front.width_ != back.width_ || front.height_ != back.height_ || !(front.format_ == back.format_))
        return SurfaceResult::failed;
    std::swap(front.data_, back.data_);
    ++front.changes_;
    ++back.changes_;
    return SurfaceResult::ok;
}

// Right and bottom are exclusive. An empty or inverted rectangle is not inside, so the operations
// below report failure for it rather than doing nothing.
bool insideSurface(const Surface& s, const Rect& r) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= s.width() &&
           r.bottom <= s.height();
}

// The value is a raw pixel in the surface's own format; for 16 and 24 bits the higher bits are
// dropped.
SurfaceResult fill(Surface& s, const Rect& r, uint32_t value) {
    if (!usable(s)) return SurfaceResult::lost;
    if (!insideSurface(s, r)) return SurfaceResult::failed;
    const int bytes = s.format().bytes();
    const int n = r.width();
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* d = s.row(y) + r.left * bytes;
        switch (bytes) {
            case 2: fillRow<uint16_t>(d, n, uint16_t(value)); break;
            case 4: fillRow<uint32_t>(d, n, value); break;
            default: fillRow24(d, n, value); break;
        }
    }
    return SurfaceResult::ok;
}

SurfaceResult copy(const Surface& src, const Rect& srcRect, Surface& dst, int dx, int dy, bool keyed) {
    if (!usable(src) || !usable(dst)) return SurfaceResult::lost;
    const Rect dstRect{dx, dy, dx + srcRect.width(), dy + srcRect.height()};
    if (!insideSurface(src, srcRect) || !insideSurface(dst, dstRect)) return SurfaceResult::failed;
    if (!(src.format() == dst.format())) return SurfaceResult::failed;
    const int bytes = src.format().bytes();
    const int n = srcRect.width();
    const size_t rowBytes = size_t(n) * size_t(bytes);
    // Asking for a keyed copy from a source that has no colour key gives a plain copy.
    const bool useKey = keyed && src.colorKey().has_value();
    // Within one surface rows are walked away from the overlap; memmove handles
    // the overlap inside a row.
    const bool same = &src == &dst;
    // When rows 0 to 9 move down to row 5, a walk from the top would overwrite row 5 before
    // reading it, so the walk starts at the bottom. Moves upwards or sideways can start at the
    // top.
    const bool upward = same && dy > srcRect.top;
    for (int k = 0; k < srcRect.height(); ++k) {
        const int i = upward ? srcRect.height() - 1 - k : k;
        const uint8_t* s = src.row(srcRect.top + i) + srcRect.left * bytes;
        uint8_t* d = dst.row(dy + i) + dx * bytes;
        if (!useKey) {
            if (same)
                std::memmove(d, s, rowBytes);
            else
                std::memcpy(d, s, rowBytes);
        } else if (same && d != s) {
            // The keyed kernels read and write pixel by pixel, so within one surface a shift to
            // the right could read pixels already written. A copy of the row prevents that; with d
            // equal to s each pixel only meets itself and no copy is needed.
            std::vector<uint8_t> line(s, s + rowBytes);
            keyedRowAny(line.data(), d, n, bytes, *src.colorKey());
        } else {
            keyedRowAny(s, d, n, bytes, *src.colorKey());
        }
    }
    return SurfaceResult::ok;
}

SurfaceResult stretch(const Surface& src, const Rect& srcRect, Surface& dst, const Rect& dstRect,
                      StretchOptions options) {
    if (!usable(src) || !usable(dst)) return SurfaceResult::lost;
    if (!insideSurface(src, srcRect) || !insideSurface(dst, dstRect)) return SurfaceResult::failed;
    if (!(src.format() == dst.format())) return SurfaceResult::failed;
    const int sw = srcRect.width(), sh = srcRect.height();
    const int dw = dstRect.width(), dh = dstRect.height();
    // At equal size without mirroring there is nothing to resample, and copy() deals with overlap
    // itself.
    if (sw == dw && sh == dh && !options.mirrorX && !options.mirrorY)
        return copy(src, srcRect, dst, dstRect.left, dstRect.top, options.keyed);

    const int bytes = src.format().bytes();
    const bool useKey = options.keyed && src.colorKey().has_value();
    const uint32_t key = useKey ? *src.colorKey() : 0;

    // Read the source first when it is the destination, so overlap never
    // feeds written pixels back in.
    std::unique_ptr<Surface> scratch;
    const Surface* from = &src;
    Rect fromRect = srcRect;
    if (&src == &dst) {
        scratch = Surface::create(sw, sh, src.format());
        if (!scratch) return SurfaceResult::failed;
        // Copied without the key so that keyed pixels reach the scratch surface too; the key was
        // taken from `src` above and is applied when the rows are drawn.
        copy(src, srcRect, *scratch, 0, 0, false);
        from = scratch.get();
        fromRect = {0, 0, sw, sh};
    }

    // Source column of every destination column (nearest neighbour, centre sampling).
    std::vector<int> column(static_cast<size_t>(dw));
    for (int x = 0; x < dw; ++x) {
        // Samples at the middle of each destination pixel. Widening 2 columns to 4 picks 0, 0, 1,
        // 1; narrowing 4 to 2 picks 1 and 3. As 2x + 1 is below 2dw, the result stays below sw.
        const int xs = int((int64_t(2 * x + 1) * sw) / (2 * int64_t(dw)));
        // The entries already include the rectangle's left edge, which is why the source row
        // pointer below is not offset while the destination one is.
        column[size_t(x)] = fromRect.left + (options.mirrorX ? sw - 1 - xs : xs);
    }
    for (int y = 0; y < dh; ++y) {
        const int ys = int((int64_t(2 * y + 1) * sh) / (2 * int64_t(dh)));
        const uint8_t* s = from->row(fromRect.top + (options.mirrorY ? sh - 1 - ys : ys));
        uint8_t* d = dst.row(dstRect.top + y) + dstRect.left * bytes;
        switch (bytes) {
            case 2: stretchRow<uint16_t>(s, d, column, useKey, key); break;
            case 4: stretchRow<uint32_t>(s, d, column, useKey, key); break;
            default: stretchRowAny(s, d, column, bytes, useKey, key); break;
        }
    }
    return SurfaceResult::ok;
}

// Sizes must match, as nothing is scaled. Colour keys play no part, and destination bits outside
// the three components are written as zero.
SurfaceResult convert(const Surface& src, Surface& dst) {
    if (!usable(src) || !usable(dst)) return SurfaceResult::lost;
    if (src.width() != dst.width() || src.height() != dst.height()) return SurfaceResult::failed;
    if (src.format() == dst.format()) return copy(src, src.bounds(), dst, 0, 0, false);
    const ComponentLayout a = ComponentLayout::of(src.format()), b = ComponentLayout::of(dst.format());
    const int sb = src.format().bytes(), db = dst.format().bytes();
    for (int y = 0; y < src.height(); ++y) {
        const uint8_t* s = src.row(y);
        uint8_t* d = dst.row(y);
        for (int x = 0; x < src.width(); ++x) {
            // Each pixel is split by the source layout, resized per component and packed by the
            // destination layout: 0xFFFF in 5-6-5 becomes 0xFFFFFF. Blue needs no shift because it
            // sits lowest.
            const uint32_t v = load(s + x * sb, sb);
            const uint32_t r = rescale((v >> a.redShift) & a.redMax, a.redSize, b.redSize);
            const uint32_t g = rescale((v >> a.greenShift) & a.greenMax, a.greenSize, b.greenSize);
            const uint32_t bl = rescale(v & a.blueMax, a.blueSize, b.blueSize);
            store(d + x * db, db, (r << b.redShift) | (g << b.greenShift) | bl);
        }
    }
    return SurfaceResult::ok;
}

// The result is 0xRRGGBB whatever the format: 0xF800 in 5-6-5 has red 31, which widens to 255 and
// gives 0xFF0000.
uint32_t pixelToRgb(const PixelFormat& f, uint32_t value) {
    const ComponentLayout c = ComponentLayout::of(f);
    const uint32_t r = rescale((value >> c.redShift) & c.redMax, c.redSize, 8);
    const uint32_t g = rescale((value >> c.greenShift) & c.greenMax, c.greenSize, 8);
    const uint32_t b = rescale(value & c.blueMax, c.blueSize, 8);
    return (r << 16) | (g << 8) | b;
}

// The reverse of pixelToRgb(). Narrowing drops low bits, so 0x070307 becomes 0 in 5-6-5, yet a
// 5-6-5 pixel sent to RGB and back is unchanged because widening keeps its bits on top.
uint32_t rgbToPixel(const PixelFormat& f, uint32_t rgb) {
    const ComponentLayout c = ComponentLayout::of(f);
    const uint32_t r = rescale((rgb >> 16) & 0xFF, 8, c.redSize);
    const uint32_t g = rescale((rgb >> 8) & 0xFF, 8, c.greenSize);
    const uint32_t b = rescale(rgb & 0xFF, 8, c.blueSize);
    return (r << c.redShift) | (g << c.greenShift) | b;
}

}  // namespace vantor::platform
