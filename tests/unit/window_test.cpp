// The window: off screen when headless, a real X11 window under Xvfb, and the
// order in which messages come out of the queue.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/host/main_loop.h"
#include "runtime/host/options.h"
#include "runtime/platform/window.h"
#include "compiler/image_writer.h"

// Drives the window layer through its public calls: the off-screen state, the message queue, the
// lookup of key names and, where a virtual X server can be started, a real window. The window and
// its queue are state of the process, so the tests that open the one or fill the other put it back
// before they end. The real-window test runs twice: the outer run starts this same binary under
// xvfb-run with a marker in its environment, and the inner run finds the marker and does the
// checks. The child's exit status carries the result back.
extern char** environ;

namespace vantor {
namespace {

namespace window = platform::window;
using window::Message;
using window::MessageKind;

TEST(Window, HeadlessWindowIsOffScreenWithoutAGLContext) {
    window::setHeadless(true);
    std::string why;
    ASSERT_TRUE(window::open({"headless"}, &why)) << why;
    EXPECT_TRUE(window::isOpen());
    EXPECT_TRUE(window::offscreen());
    EXPECT_FALSE(window::hasGLContext());  // made only when the 3D device needs it
    int w = 0, h = 0;
    window::drawableSize(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_FALSE(window::physicalKeyHeld(window::kHidEscape));
    window::close();
    EXPECT_FALSE(window::isOpen());
    window::close();  // twice is harmless
}

TEST(Window, QuitComesOnlyAfterThePendingMessagesAndStays) {
    // A message left over from an earlier test would come out ahead of 'a'.
    window::clearMessages();
    window::postMessage({MessageKind::Char, 'a'});
    window::postQuit();
    window::postMessage({MessageKind::Char, 'b'});
    Message m;
    ASSERT_TRUE(window::peekMessage(m));
    EXPECT_EQ(m.value, 'a');
    ASSERT_TRUE(window::peekMessage(m));
    EXPECT_EQ(m.value, 'b');
    // Read twice because reading Quit must not use it up; it stays until clearMessages.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(window::peekMessage(m));
        EXPECT_EQ(m.kind, MessageKind::Quit);
    }
    window::clearMessages();
    EXPECT_FALSE(window::peekMessage(m));
}

TEST(Window, KeyNames) {
    // hid is the USB usage number, vk the Windows virtual-key code. The two run differently:
    // digits go 1 to 9 and then 0 in the first, so "1" is 30 and "0" is 39, while vk is simply the
    // character. Mixed case in the names shows that case is ignored.
    struct Case {
        const char* name;
        int hid, vk;
    } cases[] = {{"escape", 41, 27}, {"A", 4, 'A'},     {"z", 29, 'Z'},     {"0", 39, '0'},   {"1", 30, '1'},
                 {"F1", 58, 0x70},   {"f12", 69, 0x7B}, {"Return", 40, 13}, {"SPACE", 44, 32}};
    for (const Case& c : cases) {
        window::KeyCode k;
        ASSERT_TRUE(window::keyByName(c.name, k)) << c.name;
        EXPECT_EQ(k.hid, c.hid) << c.name;
        EXPECT_EQ(k.vk, c.vk) << c.name;
        EXPECT_EQ(window::virtualKeyOf(c.hid), c.vk) << c.name;
    }
    window::KeyCode k;
    for (const char* bad : {"F13", "F0", "AB", "", "F1x"}) EXPECT_FALSE(window::keyByName(bad, k)) << bad;
}

// Runs this test binary again under xvfb-run, selecting one test.
int runUnderXvfb(const char* filter) {
    const char* xvfb = "/usr/bin/xvfb-run";
    // Below zero means the child could not be started, which the caller turns into a skip; exit
    // statuses are not negative, so the two cannot be confused.
    if (::access(xvfb, X_OK) != 0) return -1;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filterArg = std::string("--gtest_filter=") + filter;
    // Without this marker the child would start a child of its own, without end.
    std::vector<std::string> env = {"VANTOR_UNDER_XVFB=1"};
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 8) != "DISPLAY=") env.emplace_back(*e);
    // Pointers are taken once env is complete, since a growing vector may move its strings.
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(xvfb), const_cast<char*>("-a"), const_cast<char*>(self.c_str()),
                    const_cast<char*>(filterArg.c_str()), nullptr};
    pid_t pid;
    if (::posix_spawn(&pid, xvfb, nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status; 128 makes the caller's check for 0 fail.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(WindowUnderXvfb, RealWindowOpensAndTheProgramRunsInIt) {
    if (!std::getenv("VANTOR_UNDER_XVFB")) {
        const int status = runUnderXvfb("WindowUnderXvfb.*");
        if (status < 0) GTEST_SKIP() << "xvfb-run is not installed";
        EXPECT_EQ(status, 0);
        return;
    }
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    window::setHeadless(false);
    std::string why;
    ASSERT_TRUE(window::open({"under xvfb"}, &why)) << why;
    EXPECT_FALSE(window::offscreen());
    EXPECT_FALSE(window::hasGLContext());  // made by the first present
    window::showCursor(false);
    window::restoreArrowCursor();
    window::close();

    // A whole run in window mode: ten frames, then the frame limit closes it.
    host::options = {};
    host::options.forceWindow = true;
    host::options.maxFrames = 10;
    compiler::ImageContents image;
    image.code.assign(100, 259);  // SYNC
    host::Launch launch;
    launch.programPath = "/tmp/windowed";
    launch.pack = files::pack::fromImage(compiler::writeImage(image));
    EXPECT_EQ(host::runProgram(launch), 0);
    EXPECT_EQ(host::session.framesRun, 10);
    EXPECT_TRUE(host::session.windowMode);
    // The options are global, so later tests would inherit the frame limit.
    host::options = {};
}

}  // namespace
}  // namespace vantor
