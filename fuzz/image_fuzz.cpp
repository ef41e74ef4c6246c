// Fuzzes the program loader and the interpreter with arbitrary image bytes.
// Whatever the bytes, loading must not crash; an image the loader accepts is
// run headless for a few slices, and neither loading nor running may touch
// memory the run does not own. Commands that reach outside the process (files,
// directories, array files, saving pictures, running programs) are left out:
// they end the run like unknown codes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>

#include "runtime/core/errors.h"
#include "runtime/core/image.h"
#include "runtime/core/interpreter.h"
#include "runtime/display/display.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/window.h"
#include "runtime/resources/command_db.h"

namespace {

bool reachesOutside(const vantor::commands::Command& c) {
    const std::string_view name = c.name;
    return c.section.find("Files") != std::string::npos || c.section.find("External") != std::string::npos ||
           name.starts_with("SAVE ") || name == "3DS2X" || name.starts_with("SAY TO FILE");
}

constexpr int kSlices = 6;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace vantor;
    // Anything a program creates stays in a directory of its own.
    char dir[] = "/tmp/vantor_image_fuzz_XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    platform::window::setHeadless(true);
    platform::clock::useVirtual(true);
    core::buildDispatchTable();
    for (const commands::Command& c : commands::builtin().commands)
        if (reachesOutside(c)) core::installHandler(c.code, nullptr);
    if (!display::startDisplayStep()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor;
    std::string error;
    if (!core::loadImageBytes(std::span<const uint8_t>(data, size), error)) {
        if (error.empty() || core::image.loaded()) std::abort();  // a refusal says why and keeps nothing
        return 0;
    }
    platform::window::clearQuit();
    core::errors = {};
    core::resetForRun();
    core::errors.running = true;
    // Under manual refresh a slice then ends at every draw queue check.
    core::interp.drawQueueSize = [] { return int32_t(32001); };
    for (int s = 0; s < kSlices && !platform::window::quitRequested(); ++s) {
        core::runSlice();
        platform::clock::waitUntil(platform::clock::now() + 25);
    }
    core::releaseImage();
    return 0;
}
