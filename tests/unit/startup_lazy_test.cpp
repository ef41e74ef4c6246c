// A headless run loads SDL and starts the joystick services only when the
// program asks for them: a run that never touches a joystick maps no libSDL2
// and starts no joystick; the first joystick function starts them once.
// (Its own executable: once loaded, the library stays for the process, so
// the tests run in this order.)
#include <gtest/gtest.h>

#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/host/host.h"
#include "runtime/host/main_loop.h"
#include "runtime/host/options.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/input.h"
#include "runtime/platform/sdl_library.h"
#include "runtime/platform/window.h"
#include "compiler/codegen.h"

namespace vantor {
namespace {

bool sdlMapped() {
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && std::string(info->dlpi_name).find("libSDL2") != std::string::npos)
                *static_cast<bool*>(out) = true;
            return 0;
        },
        &found);
    return found;
}

struct RunResult {
    int exitCode;
    std::string output;
};

RunResult runHeadless(const std::string& source) {
    const compiler::CompileResult compiled = compiler::compileSource(source, "prog.vtr");
    EXPECT_TRUE(compiled.ok) << compiled.diagnostics;
    host::options = {};
    host::options.headless = true;
    host::options.virtualClock = true;
    platform::window::setHeadless(true);
    platform::window::clearMessages();
    platform::clock::useVirtual(true);
    host::Launch launch;
    launch.programPath = "/tmp/startup_lazy";
    launch.pack = files::pack::fromImage(compiler::writeImage(compiled.image));
    launch.driver = true;
    ::testing::internal::CaptureStdout();
    const int code = host::runProgram(launch);
    return {code, ::testing::internal::GetCapturedStdout()};
}

// In a child process, before anything loads the real library: a window then
// fails with the loader's reason, and a program's joystick reads as absent.
TEST(StartupLazy, AMissingLibraryIsAClearErrorForAWindowAndNoJoystick) {
    auto child = [] {
        platform::sdl::setLibraryName("libSDL2-missing-for-test.so");
        const RunResult joystick = runHeadless("print \"pad \"; joystick x(); joystick fire a()\nend\n");
        bool ok = joystick.exitCode == 0 && joystick.output.find("pad 00") != std::string::npos;
        platform::window::setHeadless(false);
        std::string why;
        ok = ok && !platform::window::open({"no library"}, &why);
        std::fprintf(stderr, "window: %s\n", why.c_str());
        std::fflush(stderr);
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "window: cannot load libSDL2-missing-for-test.so");
}

TEST(StartupLazy, ARunWithoutJoystickUseLoadsNoSdlAndStartsNoJoystick) {
    ASSERT_FALSE(sdlMapped()) << "libSDL2 is linked into the executable";
    // Keys, the mouse, drawing, text and timers: none of them needs SDL headless.
    const RunResult r = runHeadless(
        "sync on\nink rgb(255,0,0),0\nbox 0,0,10,10\nx = mousex() + scancode() + timer() * 0\n"
        "for i = 1 to 3\n sync\nnext i\nprint \"done \"; x\nend\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("done 320"), std::string::npos) << r.output;
    EXPECT_EQ(platform::input::startCount(), 0);
    EXPECT_FALSE(platform::sdl::loaded());
    EXPECT_FALSE(sdlMapped());
}

TEST(StartupLazy, TheFirstJoystickUseStartsTheDevicesOnceAndReadsNothingWithoutAPad) {
    const RunResult r = runHeadless(
        "sync\nprint \"before \"; joystick x()\nprint joystick left(); joystick fire a()\n"
        "perform checklist for control devices\nprint \"end\"\nend\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("before 0\n00\n"), std::string::npos) << r.output;
    if (!platform::sdl::load()) GTEST_SKIP() << "no libSDL2 here: the joystick reads as absent";
    EXPECT_EQ(platform::input::startCount(), 1) << "started on first use, once per run";
}

}  // namespace
}  // namespace vantor
