// The host's run: start-up, main loop, shutdown.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/files/media_pack.h"
#include "runtime/host/input_script.h"
#include "runtime/host/stdin_keyboard.h"

namespace vantor::host {

// Runs the main loop until a quit request reaches it; returns the number of
// frames run. The program image must be loaded. Input comes from the script,
// else from the keyboard of standard input, when given.
int64_t runMainLoop(InputScript* script, StdinKeyboard* keyboard = nullptr);

// What to run and how it was named.
struct Launch {
    std::string programPath;  // full path of the executable (or of the program under `run`)
    files::pack::Pack pack;   // its media pack (first entry: the program image)
    std::string commandLine;  // CL$[
    bool driver = false;      // started by `vantor run`: report an unloadable image on stderr
    InputScript* script = nullptr;
};

// Start-up, main loop and shutdown of one program; the runtime's exit code
// (always 0) or, for the driver, 1 when the image could not be loaded; 1 too
// when the run ended because the program waited for a key after standard
// input (its keyboard without a window or script) had ended.
int runProgram(Launch& launch);

}  // namespace vantor::host
