// RIFF/WAVE files: the chunk walk and the PCM formats a sound can be made from.
// Pure code over bytes that come from outside: every size is checked against
// the bytes present, so a malformed file is refused, never read past.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vantor::media::wave {

inline constexpr uint16_t kFormatPcm = 1;
inline constexpr uint16_t kFormatExtensible = 0xFFFE;
inline constexpr uint32_t kMinRate = 100, kMaxRate = 100000;  // what a sound buffer accepts
inline constexpr uint32_t kMinDataBytes = 4;                  // smallest sound buffer
inline constexpr uint32_t kMaxDataBytes = 0x0FFFFFFF;         // largest sound buffer

struct Wave {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::span<const uint8_t> samples;  // the data chunk, cut to whole sample frames
};

// The chunks of a file: "RIFF", size, "WAVE", then chunks walked while they start
// before 8 + the RIFF size (and inside the bytes given). The first "fmt " and the
// first "data" chunk are taken; a "fmt " of fewer than 14 bytes, a missing chunk
// or a chunk that runs past the bytes refuses the file. `why` says why.
std::optional<Wave> parse(std::span<const uint8_t> bytes, std::string* why = nullptr);

// Whether a sound buffer can be made from the wave: PCM (plain or extensible),
// 1 or 2 channels of 8 or 16 bits, a consistent block size, a rate of 100 to
// 100000 Hz and 4 bytes to 256 MB of samples.
bool playable(const Wave& w, std::string* why = nullptr);

}  // namespace vantor::media::wave
