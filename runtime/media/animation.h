// Animation playback: numbered video files 1-32 played into the screen or a
// bitmap, at their own size or stretched, once or looped. The per-frame step
// decodes the frames that fell due and copies the current one onto the target
// before the frame is presented.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/core/dispatch.h"
#include "runtime/platform/surface.h"

namespace vantor::media {
core::HandlerTable animationHandlers();
void resetAnimation();  // start of a run: no animations
}  // namespace vantor::media

namespace vantor::media::animation {

// What playback needs of the display, which lies above this layer; the host
// installs it before every run.
struct DisplayServices {
    // The surface of bitmap n, the back buffer for 0; null when absent.
    std::function<std::shared_ptr<platform::Surface>(int32_t)> surface;
    // The screen size that destinations are clipped to, and its pixel format.
    std::function<platform::Rect()> screen;
    std::function<platform::PixelFormat()> format;
};
void setDisplayServices(DisplayServices services);

// --- Host steps ---
void step();       // post-frame: advance playback, copy frames onto their targets
void deleteAll();  // end of the program and every display mode change
void release();    // shut-down: the decoder

}  // namespace vantor::media::animation
