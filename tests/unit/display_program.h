// Runs small programs assembled in memory frame by frame in the main loop's
// frame order (the host's pre-frame steps, the slice, its post-frame steps
// without the frame wait), headless, so tests can look at the shown picture,
// the text cursor and the sprites.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "runtime/core/interpreter.h"
#include "runtime/display/display.h"
#include "runtime/display/draw_queue.h"
#include "runtime/display/sprites.h"
#include "runtime/display/text.h"
#include "runtime/host/frame_steps.h"
#include "runtime/host/host.h"
#include "runtime/platform/window.h"
#include "tests/unit/core_program.h"

namespace vantor::test {

struct DisplayProgram : CoreProgram {
    // Loads the program and starts a run: full screen flips two buffers,
    // window mode copies one.
    void start(bool pageFlip = true) {
        contents.intVariables = 20;
        contents.floatVariables = 20;
        contents.stringVariables = 20;
        ASSERT_EQ(load(contents), "");
        display::configure(pageFlip, !pageFlip);
        startRun();
        display::installConsole();
    }
    // One frame of the main loop; `beforeSlice` runs between the pre-frame
    // step and the slice (typed characters, for example).
    void frame(const std::function<void()>& beforeSlice = {}) {
        host::steps::runAll(host::steps::preFrame());
        if (beforeSlice) beforeSlice();
        core::runSlice();
        for (host::steps::Step step : host::steps::postFrame())
            if (step != &host::frameWait) step();
    }
    // Frames until the program ends (or `max` frames).
    void runToEnd(int max = 200) {
        for (int i = 0; i < max && !platform::window::quitRequested(); ++i) frame();
    }
};

// 0xRRGGBB of a pixel of the shown picture (or of the back buffer).
inline uint32_t shown(int x, int y) {
    const platform::Surface& s = *display::primarySurface();
    return platform::pixelToRgb(s.format(), s.pixel(x, y));
}
inline uint32_t behind(int x, int y) {
    const platform::Surface& s = *display::backBuffer();
    return platform::pixelToRgb(s.format(), s.pixel(x, y));
}

inline constexpr int kSync = 259, kSyncOn = 403, kCls = 212, kClsColour = 405, kInk = 227, kBox = 208;
inline constexpr int kIntVar = core::region::kIntVar, kStringVar = core::region::kStringVar,
                     kFloatVar = core::region::kFloatVar;

}  // namespace vantor::test
