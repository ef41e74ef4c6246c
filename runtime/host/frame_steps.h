// The host's ordered call lists. Each subsystem adds its functions to the list
// of the step it takes part in (frame_steps.cpp names them all, in order), so
// the order of a frame can be read in one place.
#pragma once
#include <span>

namespace vantor::host::steps {

// A start-up step: false stops the start-up (it records its own start-up error).
using StartStep = bool (*)();
using Step = void (*)();

// Start the services before the program image loads: input, music, sound,
// engine pools.
std::span<const StartStep> serviceStart();
// Start the display once the image is loaded.
std::span<const StartStep> displayStart();
// Main loop set-up after the run reset (mouse position, mouse z, buttons).
std::span<const Step> runStart();
// Polled before every message and frame (input devices).
std::span<const Step> poll();
// While the window is inactive, each pre-frame step tries these (restoring the
// lost display); the first that returns true makes the window active again.
std::span<const StartStep> reactivate();
// The pre-frame step, with the window active.
std::span<const Step> preFrame();
// The post-frame step, with the window active; includes the frame wait and
// the present.
std::span<const Step> postFrame();
// The window procedure's Size and Paint messages.
std::span<const Step> windowSized();
std::span<const Step> windowPaint();
// After the main loop: stop input, music, sound, animation, 3D and display
// objects (before the program image is released).
std::span<const Step> engineStop();
// Release the engine pools, the 3D device, sound and input (also after a
// failed start-up).
std::span<const Step> release();
// Release the display (after the error report).
std::span<const Step> releaseDisplay();

// Runs the steps of a list in order.
inline void runAll(std::span<const Step> list) {
    for (Step s : list) s();
}
// Runs start steps in order; false at the first that fails.
inline bool startAll(std::span<const StartStep> list) {
    for (StartStep s : list)
        if (!s()) return false;
    return true;
}

}  // namespace vantor::host::steps
