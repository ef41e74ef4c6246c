#include "tests/unit/test_image.h"

#include <gtest/gtest.h>

#include "runtime/core/errors.h"
#include "runtime/core/image.h"
#include "runtime/core/interpreter.h"
#include "runtime/platform/window.h"

namespace vantor::test {

namespace {
// The host releases the image at shutdown; a test binary does it once after
// its last test, so leak checks see only what a run really loses.
struct ReleaseImageAtExit : ::testing::Environment {
    void TearDown() override { core::releaseImage(); }
};
[[maybe_unused]] const auto* const releaseAtExit = ::testing::AddGlobalTestEnvironment(new ReleaseImageAtExit);
}  // namespace

std::string load(const compiler::ImageContents& contents) {
    std::string error;
    auto bytes = compiler::writeImage(contents);
    return core::loadImageBytes(bytes, error) ? std::string() : error;
}

void startRun() {
    platform::window::clearQuit();
    core::buildDispatchTable();
    core::errors = {};
    core::resetForRun();
    core::errors.running = true;
}

void startIdleProgram() {
    compiler::ImageContents c;
    c.code = {259};
    ASSERT_EQ(load(c), "");
    startRun();
}

int runSlices(int maxSlices) {
    int n = 0;
    while (n < maxSlices && !platform::window::quitRequested()) {
        core::runSlice();
        ++n;
    }
    return n;
}

}  // namespace vantor::test
