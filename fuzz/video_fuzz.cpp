// Video and sound open path: any bytes open as a stream or are refused; an
// opened stream decodes a bounded number of frames into a surface, rewinds and
// decodes again, and its sound track gives no more samples than asked for.
// The bytes go to a memory file that FFmpeg (loaded with dlopen, itself not
// instrumented) opens by its /proc path, as it opens a program's files.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/platform/surface.h"
#include "runtime/platform/video.h"

namespace {

constexpr int kFrames = 8;             // frames decoded per input
constexpr int kSoundReads = 4;         // sound reads per input
constexpr int64_t kReadFrames = 4410;  // 100 ms at the output rate

using namespace vantor::platform;

void checkSound(video::Decoder& decoder, const std::string& path, int channels) {
    auto sound = decoder.openSound(path, channels, 44100, nullptr);
    if (!sound) return;
    if (sound->channels() != channels || sound->rate() != 44100 || sound->lengthMs() < 0) __builtin_trap();
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kSoundReads; ++i) {
            std::vector<int16_t> pcm;
            const int64_t got = sound->read(kReadFrames, pcm);
            if (got < 0 || got > kReadFrames || int64_t(pcm.size()) != got * channels) __builtin_trap();
            if (got < kReadFrames) break;
        }
        if (!sound->rewind()) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto decoder = video::makeFfmpegDecoder();
    const int fd = memfd_create("video", 0);
    if (fd < 0) return 0;
    if (write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (auto stream = decoder->open(path, nullptr)) {
        const int32_t w = stream->width(), h = stream->height();
        if (w <= 0 || h <= 0 || w > Surface::kMaxSide || h > Surface::kMaxSide || stream->framePeriod() <= 0)
            __builtin_trap();
        // Frames go into a small surface: the scaling path is the same at any size.
        auto surface = Surface::create(std::min(w, 64), std::min(h, 64), PixelFormat::forDepth(16));
        for (int pass = 0; surface && pass < 2; ++pass) {
            for (int i = 0; i < kFrames && stream->nextFrame(*surface); ++i) {}
            if (!stream->rewind()) break;
        }
        if (stream->hasSound()) checkSound(*decoder, path, 2);
    } else {
        checkSound(*decoder, path, 1);  // a sound file
    }
    close(fd);
    return 0;
}
