#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compiler/compiler.h"
#include "runtime/core/console.h"
#include "runtime/core/errors.h"
#include "runtime/core/image.h"
#include "runtime/core/interpreter.h"
#include "runtime/host/cli.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/window.h"

namespace vantor::host {

namespace {

int usage() {
    std::fprintf(stderr, "usage: vantor run [--headless] [--frames N] [--clock virtual] PROGRAM [ARGS...]\n");
    return 2;
}

bool endsWith(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

int runProgram(const std::string& path, long maxFrames) {
    std::string error;
    bool loaded;
    if (endsWith(path, ".vtr")) {
        std::vector<uint8_t> bytes;
        if (!compiler::compileFile(path, bytes, error)) {
            std::fputs(error.c_str(), stderr);
            return 1;
        }
        loaded = core::loadImageBytes(bytes, error);
    } else {
        loaded = core::loadImage(path, error);
    }
    if (!loaded) {
        std::fprintf(stderr, "vantor: %s\n", error.c_str());
        return 1;
    }
    core::buildDispatchTable();
    core::resetForRun();
    core::errors.running = true;
    for (long frame = 0; !platform::window::quitRequested(); ++frame) {
        if (maxFrames >= 0 && frame >= maxFrames) break;
        core::runSlice();
        platform::clock::waitUntil(platform::clock::now() + 25);
    }
    core::releaseImage();
    core::reportAtExit();
    return 0;
}

}  // namespace

int defaultCommand(int, char**) {
    std::fprintf(stderr, "usage: vantor run PROGRAM | vantor compile SOURCE -o IMAGE | vantor dis IMAGE\n");
    return 2;
}

int runCommand(int argc, char** argv) {
    long frames = -1;
    int i = 0;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string_view opt = argv[i];
        if (opt == "--headless") {
            platform::window::setHeadless(true);
        } else if (opt == "--echo") {
            core::console::setEcho(true);
        } else if (opt == "--frames" && i + 1 < argc) {
            frames = std::strtol(argv[++i], nullptr, 10);
        } else if (opt == "--clock" && i + 1 < argc) {
            platform::clock::useVirtual(std::string_view(argv[++i]) == "virtual");
        } else {
            return usage();
        }
    }
    if (i >= argc) return usage();
    return runProgram(argv[i], frames);
}

}  // namespace vantor::host
