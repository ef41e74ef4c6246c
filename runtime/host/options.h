// Harness options of `vantor run`: they make the runtime testable and
// scriptable. Set once from the command line before start-up; any module may
// read them (the display writes the screenshot at exit from `screenshot`).
#pragma once
#include <cstdint>
#include <string>

namespace vantor::host {

struct RunOptions {
    bool headless = false;      // no visible window; sound rendered into memory
    bool forceWindow = false;   // window mode whatever VANTOR.INI says
    int64_t maxFrames = -1;     // end after this many frames (as if the window were closed); -1: no limit
    bool virtualClock = false;  // deterministic time
    bool echo = false;          // console text also on standard output
    std::string screenshot;     // write the last presented frame here (BMP) at exit; "" for none
    std::string inputScript;    // timed input events (docs/cli.md); "" for none
};

extern RunOptions options;

}  // namespace vantor::host
