// Video decoding as the animation engine sees it: a stream opened from a
// file gives its frame size and rate and decodes frame after frame into a
// surface. A backend is made once per process; the null backend
// (video_null.cpp) opens nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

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
};

class Decoder {
public:
    virtual ~Decoder() = default;
    // The stream of the file at `path`, or nullptr with `why` set.
    virtual std::unique_ptr<Stream> open(const std::string& path, std::string* why) = 0;
};

// The backend that decodes nothing: every open fails with a reason.
std::unique_ptr<Decoder> makeNullDecoder();
// FFmpeg, loaded with dlopen on the first open.
std::unique_ptr<Decoder> makeFfmpegDecoder();

}  // namespace vantor::platform::video
