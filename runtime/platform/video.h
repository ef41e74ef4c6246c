// Video decoding as the animation engine sees it: a stream opened from a
// file gives its frame size and rate and decodes frame after frame into a
// surface; the sound track of a video, or the whole of a sound file (music),
// is decoded apart into 16-bit samples. A backend is made once per process;
// the null backend (video_null.cpp) opens nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/platform/surface.h"

namespace vantor::platform::video {

class Stream {
public:
    virtual ~Stream() = default;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // Milliseconds between frames (> 0).
    virtual int32_t framePeriod() const = 0;
    // Decodes the next frame into `into` (scaled to its size, converted to
    // its format); false at the end of the stream or on a decoding error.
    virtual bool nextFrame(Surface& into) = 0;
    // Back to the first frame; false when the stream cannot seek.
    virtual bool rewind() = 0;
    // Whether the file holds a sound track (opened apart with openSound).
    virtual bool hasSound() const = 0;
};

// A sound track decoded to interleaved 16-bit samples at the channel count and
// rate asked for at its opening. Decoding is bounded per call: a damaged track
// ends early instead of hanging.
class Sound {
public:
    virtual ~Sound() = default;
    virtual int channels() const = 0;
    virtual int rate() const = 0;
    // The length the file gives in milliseconds; 0 when it gives none.
    virtual int64_t lengthMs() const = 0;
    // Appends up to `frames` frames to `out`; returns how many (fewer only at
    // the end of the track or where it cannot be decoded further).
    virtual int64_t read(int64_t frames, std::vector<int16_t>& out) = 0;
    // Back to the start; false when the file cannot seek.
    virtual bool rewind() = 0;
};

class Decoder {
public:
    virtual ~Decoder() = default;
    // The stream of the file at `path`, or nullptr with `why` set.
    virtual std::unique_ptr<Stream> open(const std::string& path, std::string* why) = 0;
    // The first sound track of the file at `path` as `channels` (1 or 2)
    // channels at `rate` Hz, or nullptr with `why` set.
    virtual std::unique_ptr<Sound> openSound(const std::string& path, int channels, int rate, std::string* why) = 0;
};

// The backend that decodes nothing: every open fails with a reason.
std::unique_ptr<Decoder> makeNullDecoder();
// FFmpeg, loaded with dlopen on the first open.
std::unique_ptr<Decoder> makeFfmpegDecoder();

}  // namespace vantor::platform::video
