/*
 * Finds the format and sample data in the bytes of a RIFF/WAVE file and decides whether a sound
 * can be made from them. parse() comes first and also accepts formats that cannot be played;
 * playable() then narrows its result. The samples it returns are a view into the caller's bytes,
 * which must outlive the Wave.
 */
#include "runtime/media/wave_file.h"

#include <algorithm>
#include <cstring>

namespace vantor::media::wave {

namespace {

// Built byte by byte, lowest first, so neither host byte order nor alignment matters. The caller
// has to know that four bytes are present.
uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
bool isId(const uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

bool refuse(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

// The PCM sub-format GUID of an extensible format (bytes 24-39 of its "fmt ").
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr size_t kExtensibleFmtBytes = 40;

}  // namespace

std::optional<Wave> parse(std::span<const uint8_t> bytes, std::string* why) {
    if (bytes.size() < 12 || !isId(bytes.data(), "RIFF") || !isId(bytes.data() + 8, "WAVE")) {
        refuse(why, "not a RIFF/WAVE file");
        return std::nullopt;
    }
    // Chunks are walked while they start before the RIFF end; a RIFF size that
    // claims more than the file holds ends the walk at the file's end.
    const uint64_t riffEnd = std::min<uint64_t>(8 + uint64_t(u32(bytes.data() + 4)), bytes.size());
    const uint8_t* fmt = nullptr;
    uint32_t fmtSize = 0;
    std::span<const uint8_t> data;
    // A separate flag is needed because a data chunk of size 0 still counts as found.
    bool haveData = false;
    uint64_t pos = 12;
    while (pos < riffEnd && !(fmt && haveData)) {
        if (bytes.size() - pos < 8) {
            refuse(why, "truncated chunk header");
            return std::nullopt;
        }
        const uint8_t* chunk = bytes.data() + pos;
        const uint32_t size = u32(chunk + 4);
        const uint64_t body = pos + 8;
        // Only the two chunks that are used must fit in the file. Another chunk with too large a
        // size just carries pos past riffEnd and ends the walk.
        const bool wanted = (isId(chunk, "fmt ") && !fmt) || (isId(chunk, "data") && !haveData);
        if (wanted && size > bytes.size() - body) {
            refuse(why, "chunk runs past the end of the file");
            return std::nullopt;
        }
        if (isId(chunk, "fmt ") && !fmt) {
            if (size < 14) {
                refuse(why, "format chunk too short");
                return std::nullopt;
            }
            fmt = chunk + 8;
            fmtSize = size;
        } else if (isId(chunk, "data") && !haveData) {
            data = bytes.subspan(size_t(body), size);
            haveData = true;
        }
        // Chunks start on even offsets: a 5-byte chunk at 12 has its body at 20 and the next chunk
        // at 26. The 64-bit sum cannot wrap.
        pos = body + uint64_t(size) + (size & 1);
    }
    if (!fmt || !haveData) {
        refuse(why, fmt ? "no data chunk" : "no format chunk");
        return std::nullopt;
    }
    Wave w;
    w.formatTag = u16(fmt);
    w.channels = u16(fmt + 2);
    w.sampleRate = u32(fmt + 4);
    w.blockAlign = u16(fmt + 12);
    w.bitsPerSample = fmtSize >= 16 ? u16(fmt + 14) : 0;
    // The length is tested first, so the comparison reads bytes 24-39 only when the chunk has
    // them.
    if (w.formatTag == kFormatExtensible &&
        (fmtSize < kExtensibleFmtBytes || std::memcmp(fmt + 24, kPcmSubFormat, sizeof kPcmSubFormat) != 0))
        w.formatTag = 0;  // an extensible format other than PCM
    else if (w.formatTag == kFormatExtensible)
        w.formatTag = kFormatPcm;
    // A partial last frame is dropped: 10 bytes with a block size of 4 become 8. A block size of 0
    // skips the division and is refused later by playable().
    w.samples = w.blockAlign ? data.first(data.size() - data.size() % w.blockAlign) : data;
    return w;
}

bool playable(const Wave& w, std::string* why) {
    if (w.formatTag != kFormatPcm) return refuse(why, "not PCM");
    if (w.channels != 1 && w.channels != 2) return refuse(why, "not mono or stereo");
    if (w.bitsPerSample != 8 && w.bitsPerSample != 16) return refuse(why, "not 8 or 16 bits per sample");
    if (w.blockAlign != w.channels * w.bitsPerSample / 8) return refuse(why, "block size does not match the format");
    if (w.sampleRate < kMinRate || w.sampleRate > kMaxRate) return refuse(why, "sample rate out of range");
    if (w.samples.size() < kMinDataBytes || w.samples.size() > kMaxDataBytes)
        return refuse(why, "sample data too short or too long");
    return true;
}

}  // namespace vantor::media::wave
