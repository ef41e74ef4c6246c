// Runs a Vantor program as `vantor run --headless --clock virtual` does and
// reports the processor time of the run in milliseconds (loading the image,
// the start-of-run resets and the slices; compiling and the engine's start-up,
// which the host does before any program runs, excluded), the instructions it
// executed, the nanoseconds per instruction and what it printed.
// Processor time, not wall time: the figures stay comparable on a busy machine.
// Usage: lang_bench PROGRAM.vtr
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/core/console.h"
#include "runtime/core/errors.h"
#include "runtime/core/image.h"
#include "runtime/core/interpreter.h"
#include "runtime/display/display.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/window.h"
#include "compiler/compiler.h"

namespace {
std::string printed;
}

int main(int argc, char** argv) {
    using namespace vantor;
    if (argc != 2) {
        std::fprintf(stderr, "usage: lang_bench PROGRAM.vtr\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!compiler::compileFile(argv[1], bytes, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto cpuNanos = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    };
    platform::window::setHeadless(true);
    platform::clock::useVirtual(true);
    core::buildDispatchTable();
    if (!display::startDisplayStep()) {
        std::fprintf(stderr, "the display did not start\n");
        return 1;
    }
    const double start = cpuNanos();
    if (!core::loadImageBytes(bytes, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    core::console::setScreenSink([](std::string_view text, bool newline) {
        printed += text;
        if (newline) printed += ' ';
    });
    core::resetForRun();
    core::errors.running = true;
    while (!platform::window::quitRequested()) {
        core::runSlice();
        platform::clock::waitUntil(platform::clock::now() + 25);
    }
    const double ns = cpuNanos() - start;
    const uint64_t executed = core::interp.executed;
    std::printf("%.3f %llu %.3f %s\n", ns / 1e6, static_cast<unsigned long long>(executed),
                executed ? ns / double(executed) : 0.0, printed.c_str());
    core::releaseImage();
    return core::errors.code == 0 ? 0 : 1;
}
