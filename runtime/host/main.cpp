// vantor: the runtime and its command-line driver.
#include <string_view>

#include "runtime/core/image.h"
#include "runtime/host/cli.h"
#include "runtime/platform/files.h"
#include "compiler/compiler.h"

int main(int argc, char** argv) {
    using namespace vantor;
    host::installStopSignals();
    // A packed executable is the runtime of its program: every argument is the program's.
    int exitCode = 0;
    if (host::runOwnPack(argc, argv, exitCode)) return exitCode;
    if (argc >= 2) {
        const std::string_view cmd = argv[1];
        if (cmd == "run") return host::runCommand(argc - 2, argv + 2);
        if (cmd == "build") return host::buildCommand(argc - 2, argv + 2);
        if (cmd == "compile") return compiler::compileCommand(argc - 2, argv + 2, platform::files::writeFile);
        if (cmd == "dis") {
            return compiler::disCommand(argc - 2, argv + 2, [](std::span<const uint8_t> image, std::string& error) {
                const bool loads = core::loadImageBytes(image, error);
                core::releaseImage();
                return loads;
            });
        }
    }
    return host::defaultCommand(argc, argv);
}
