// Wave reader: any bytes give a wave or a refusal, never a read outside them;
// an accepted wave's samples lie inside the input and, when playable, hold
// whole frames of a format a sound buffer takes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "runtime/media/wave_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor::media;
    const std::span<const uint8_t> bytes(data, size);
    std::string why;
    const auto w = wave::parse(bytes, &why);
    if (!w) {
        if (why.empty()) __builtin_trap();
        return 0;
    }
    if (w->samples.size() && (w->samples.data() < data || w->samples.data() + w->samples.size() > data + size))
        __builtin_trap();
    if (wave::playable(*w, &why)) {
        if (w->samples.size() % w->blockAlign != 0) __builtin_trap();
        if (w->blockAlign != w->channels * w->bitsPerSample / 8) __builtin_trap();
        // Touch every sample byte: a span past the input shows under the sanitizer.
        unsigned sum = 0;
        for (uint8_t b : w->samples) sum += b;
        if (sum == 0xFFFFFFFFu) return 1;
    }
    return 0;
}
