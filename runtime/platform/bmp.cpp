/*
 * Turns BMP bytes into a surface and a surface back into BMP bytes. Reading checks the headers by
 * hand first, then lets SDL parse the picture and convert it to the target pixel layout, and
 * finally copies it row by row into a new Surface. Writing does not use SDL: headers and rows are
 * assembled directly in a byte vector. The file variants only add disk access around these two
 * paths.
 */
#include "runtime/platform/bmp.h"

#include "runtime/platform/files.h"

#include "runtime/platform/sdl_api.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vantor::platform::bmp {

namespace {

// Assembled byte by byte, so the header fields need no alignment; widening before the shift keeps
// the top byte out of the sign bit of an int.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Looks at the headers before the decoder does, so that a picture claiming an
// absurd size is refused instead of being allocated.
bool plausibleHeader(std::span<const uint8_t> b, std::string& error) {
    // 26 bytes cover the 14-byte file header and the 12-byte info header, the smallest accepted,
    // so the fixed-offset reads below stay in range.
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') {
        error = "not a BMP file";
        return false;
    }
    const uint32_t infoSize = le32(b.data() + 14);
    int64_t w, h;
    if (infoSize == 12) {
        w = le16(b.data() + 18);
        h = le16(b.data() + 20);
    } else if (infoSize >= 40 && b.size() >= 26 + 4) {
        w = int32_t(le32(b.data() + 18));
        h = int32_t(le32(b.data() + 22));
        // A negative height marks rows stored top-down; in 64 bits even the lowest int32 value can
        // be negated.
        if (h < 0) h = -h;
    } else {
        error = "unsupported BMP header";
        return false;
    }
    if (w <= 0 || h <= 0 || w > Surface::kMaxSide || h > Surface::kMaxSide || w * h > Surface::kMaxPixels) {
        error = "BMP picture size out of range";
        return false;
    }
    return true;
}

Uint32 sdlFormatOf(const PixelFormat& f) {
    switch (f.bits) {
        case 24: return SDL_PIXELFORMAT_BGR24;  // bytes B, G, R: 0xRRGGBB little-endian
        case 32: return SDL_PIXELFORMAT_XRGB8888;
        default: return SDL_PIXELFORMAT_RGB565;
    }
}

}  // namespace

std::unique_ptr<Surface> decode(std::span<const uint8_t> bytes, const PixelFormat& format, std::string& error) {
    if (!plausibleHeader(bytes, error)) return nullptr;
    // sdlFormatOf chooses by bit depth alone, so a format with other masks at the same depth has
    // to be refused here.
    if (!(format == PixelFormat::forDepth(format.bits))) {
        error = "unsupported target pixel format";
        return nullptr;
    }
    if (!sdl::load(&error)) return nullptr;
    SDL_RWops* rw = sdl::api.RWFromConstMem(bytes.data(), int(std::min<size_t>(bytes.size(), INT32_MAX)));
    if (!rw) {
        error = sdl::api.GetError();
        return nullptr;
    }
    // The 1 makes SDL close `rw`, on failure too, so it is not released here.
    SDL_Surface* picture = sdl::api.LoadBMP_RW(rw, 1);
    if (!picture) {
        error = sdl::api.GetError();
        return nullptr;
    }
    SDL_Surface* converted = sdl::api.ConvertSurfaceFormat(picture, sdlFormatOf(format), 0);
    sdl::api.FreeSurface(picture);
    if (!converted) {
        error = sdl::api.GetError();
        return nullptr;
    }
    std::unique_ptr<Surface> out = Surface::create(converted->w, converted->h, format);
    if (!out) {
        sdl::api.FreeSurface(converted);
        error = "BMP picture size out of range";
        return nullptr;
    }
    sdl::api.LockSurface(converted);
    // Only the pixel bytes of a row are copied, since the two surfaces may pad their rows
    // differently.
    const size_t rowBytes = size_t(converted->w) * size_t(format.bytes());
    for (int y = 0; y < converted->h; ++y)
        std::memcpy(out->row(y), static_cast<const uint8_t*>(converted->pixels) + size_t(y) * size_t(converted->pitch),
                    rowBytes);
    sdl::api.UnlockSurface(converted);
    sdl::api.FreeSurface(converted);
    return out;
}

std::unique_ptr<Surface> load(const std::string& path, const PixelFormat& format, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return nullptr;
    }
    // An empty file gives an empty vector, which decode refuses as not a BMP file.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decode(bytes, format, error);
}

std::vector<uint8_t> encode(const Surface& s) {
    const uint32_t w = uint32_t(s.width()), h = uint32_t(s.height());
    constexpr uint32_t kBits = 24;
    // Never less than the padded rows need: 10 x 2 pixels give 2 * 2 * 24 = 96 bytes, while the
    // rows take 32 each, 64 in all.
    const uint32_t imageSize = ((w + 7) / 8) * h * kBits;
    const uint32_t rowSize = (w * 3 + 3) & ~3u;
    std::vector<uint8_t> out;
    out.reserve(14 + 40 + size_t(imageSize));
    // File header.
    out.push_back('B');
    out.push_back('M');
    put32(out, 40 + imageSize + 14);
    put16(out, 0);
    put16(out, 0);
    put32(out, 40 + 14);
    // Info header.
    put32(out, 40);
    put32(out, w);
    // A positive height declares the rows bottom-up, matching the copy loop below.
    put32(out, h);
    put16(out, 1);
    put16(out, uint16_t(kBits));
    put32(out, 0);  // uncompressed
    put32(out, imageSize);
    put32(out, 0);  // resolutions
    put32(out, 0);
    put32(out, 0);  // colours used
    put32(out, 0);  // important colours
    // Pixels: rows bottom-up, B G R, each row padded to 4 bytes; the rest of
    // the image-size field is zeros.
    const size_t pixelStart = out.size();
    out.resize(pixelStart + imageSize, 0);
    const PixelFormat rgb24 = PixelFormat::forDepth(24);
    std::unique_ptr<Surface> scratch;
    const Surface* from = &s;
    // The row copy takes three bytes per pixel, so other formats go through a 24-bit scratch
    // surface first.
    if (!(s.format() == rgb24)) {
        scratch = Surface::create(s.width(), s.height(), rgb24);
        if (scratch) convert(s, *scratch);
        from = scratch.get();
    }
    if (from && !from->lost()) {
        // The surface's top row lands last: with h = 3, y = 0 is written to file row 2.
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(out.data() + pixelStart + size_t(h - 1 - y) * rowSize, from->row(int(y)), size_t(w) * 3);
    }
    return out;
}

bool save(const Surface& s, const std::string& path) { return files::writeFile(path, encode(s)); }

}  // namespace vantor::platform::bmp
