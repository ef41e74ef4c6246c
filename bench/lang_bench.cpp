// Runs a Vantor program as `vantor run --headless --clock virtual` does and
// reports its run time, the instructions it executed and the time per
// instruction. Usage: lang_bench PROGRAM.vtr
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "runtime/core/console.h"
#include "runtime/core/errors.h"
#include "runtime/core/image.h"
#include "runtime/core/interpreter.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/window.h"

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
    if (!compiler::compileFile(argv[1], bytes, error) || !core::loadImageBytes(bytes, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    platform::window::setHeadless(true);
    platform::clock::useVirtual(true);
    core::console::setScreenSink([](std::string_view text, bool newline) {
        printed += text;
        if (newline) printed += ' ';
    });
    const auto start = std::chrono::steady_clock::now();
    core::buildDispatchTable();
    core::resetForRun();
    core::errors.running = true;
    while (!platform::window::quitRequested()) {
        core::runSlice();
        platform::clock::waitUntil(platform::clock::now() + 25);
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const uint64_t executed = core::interp.executed;
    std::printf("%.3f %llu %.3f %s\n", ns / 1e6, static_cast<unsigned long long>(executed),
                executed ? ns / double(executed) : 0.0, printed.c_str());
    core::releaseImage();
    return core::errors.code == 0 ? 0 : 1;
}
