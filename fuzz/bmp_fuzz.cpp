// BMP reader: any bytes give a surface or an error, never a crash, and a
// decoded picture always fits the surface limits.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "runtime/platform/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor::platform;
    std::string error;
    for (int bits : {16, 24, 32}) {
        auto s = bmp::decode(std::span<const uint8_t>(data, size), PixelFormat::forDepth(bits), error);
        if (s && (s->width() > Surface::kMaxSide || s->height() > Surface::kMaxSide)) __builtin_trap();
        if (s) (void)bmp::encode(*s);
    }
    return 0;
}
