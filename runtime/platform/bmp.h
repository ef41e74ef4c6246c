// BMP files: reading every variant the platform's reader accepts into a
// surface's pixel format, and writing a surface as an uncompressed 24-bit BMP.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "runtime/platform/surface.h"

namespace vantor::platform::bmp {

// Decodes BMP bytes into a new surface of `format` with the picture's own
// size. Malformed or oversized input gives nullptr and a reason in `error`.
std::unique_ptr<Surface> decode(std::span<const uint8_t> bytes, const PixelFormat& format, std::string& error);
// The same for a file on disk.
std::unique_ptr<Surface> load(const std::string& path, const PixelFormat& format, std::string& error);

// The file image of `s` as the runtime saves bitmaps: 14-byte file header,
// 40-byte info header (24 bits per pixel, bottom-up, uncompressed), then an
// image-size field's worth of pixel bytes, where the image size is
// ((width + 7) / 8) x height x 24 and bytes past the padded rows are zero.
std::vector<uint8_t> encode(const Surface& s);
// Writes encode(s) to `path` through files::writeFile (the old file stays
// whole on failure); false when anything fails.
bool save(const Surface& s, const std::string& path);

}  // namespace vantor::platform::bmp
