// A run whose standard input is a terminal: keys reach the program as they are
// typed (no Enter, no echo by the terminal), and the terminal's settings are
// back as they were however the run ends. Each case runs the vantor binary on
// a pseudo-terminal and keeps the terminal's other side open to inspect it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/unit/scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 20s;  // for the run to react; the machine may be loaded

// vantor run on a fresh pseudo-terminal, its standard input, output and error.
class TerminalRun {
public:
    // background: the run is put in a process group of its own, so the
    // terminal belongs to another (as for `vantor run ... &`).
    TerminalRun(const std::filesystem::path& program, bool background = false, const char* frames = nullptr) {
        if (::openpty(&master_, &terminal_, nullptr, nullptr, nullptr) != 0) return;
        ::tcgetattr(terminal_, &before_);
        pid_ = ::fork();
        if (pid_ != 0) return;
        ::close(master_);
        if (::login_tty(terminal_) != 0) ::_exit(126);
        const std::string path = program.string();
        const char* argv[] = {VANTOR_BINARY, "run",   "--headless", "--clock", "virtual",
                              path.c_str(),  nullptr, nullptr,      nullptr};
        if (frames) argv[5] = "--frames", argv[6] = frames, argv[7] = path.c_str();
        if (background) {
            // A session leader cannot change its group: the run is its child.
            const pid_t run = ::fork();
            if (run == 0) {
                ::setpgid(0, 0);
                ::execv(VANTOR_BINARY, const_cast<char**>(argv));
                ::_exit(127);
            }
            int status = 0;
            ::waitpid(run, &status, 0);
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
        }
        ::execv(VANTOR_BINARY, const_cast<char**>(argv));
        ::_exit(127);
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;
    ~TerminalRun() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        if (terminal_ >= 0) ::close(terminal_);
    }

    bool opened() const { return master_ >= 0; }
    bool started() const { return pid_ > 0; }
    // The run has ended (it is left to wait() to collect).
    bool ended() const {
        siginfo_t info{};
        return ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
    }
    const std::string& output() const { return output_; }
    pid_t pid() const { return pid_; }
    const termios& before() const { return before_; }
    termios now() const {
        termios t{};
        ::tcgetattr(terminal_, &t);
        return t;
    }

    void type(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // Reads the run's output until it holds `text`.
    bool readUntil(const std::string& text) {
        const auto end = Clock::now() + kPatience;
        while (output_.find(text) == std::string::npos) {
            if (Clock::now() > end) return false;
            drain(100);
        }
        return true;
    }

    // Waits until the terminal has left line mode.
    bool waitForCharacterMode() {
        const auto end = Clock::now() + kPatience;
        while (now().c_lflag & ICANON) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The run's wait status, -1 when it did not end in time.
    int wait() {
        const auto end = Clock::now() + kPatience;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > end) return -1;
            drain(10);  // a run blocked writing to a full terminal would never end
        }
        exited_ = true;
        return status;
    }

private:
    void drain(int timeoutMs) {
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0) return;
        char buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) output_.append(buffer, size_t(n));
    }

    int master_ = -1, terminal_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    termios before_{};
    std::string output_;
};

// The settings a run may change are as they were before it.
void expectLineModeBack(const TerminalRun& run) {
    const termios now = run.now();
    EXPECT_EQ(now.c_lflag, run.before().c_lflag);
    EXPECT_TRUE(now.c_lflag & ICANON);
    EXPECT_TRUE(now.c_lflag & ECHO);
    EXPECT_EQ(now.c_cc[VMIN], run.before().c_cc[VMIN]);
    EXPECT_EQ(now.c_cc[VTIME], run.before().c_cc[VTIME]);
}

std::filesystem::path writeProgram(const vantor::test::ScratchDir& dir, const char* source) {
    const auto path = dir / "prog.vtr";
    std::ofstream(path) << source;
    return path;
}

// WAIT KEY and an INKEY$ loop each take one key typed without Enter.
constexpr const char* kTwoKeys =
    "sync on\n"
    "print \"ready\"\n"
    "wait key\n"
    "print \"waited\"\n"
    "repeat\n"
    "  sync\n"
    "  k$ = inkey$()\n"
    "until k$ <> \"\"\n"
    "print \"got \"; k$\n"
    "end\n";

TEST(Terminal, KeysArriveWithoutEnterAndAreNotEchoed) {
    vantor::test::ScratchDir dir;
    TerminalRun run(writeProgram(dir, kTwoKeys));
    if (!run.opened()) GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.readUntil("ready")) << run.output();
    ASSERT_TRUE(run.waitForCharacterMode());
    const termios during = run.now();
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_TRUE(during.c_lflag & ISIG) << "Ctrl-C must still interrupt";
    run.type("x");
    ASSERT_TRUE(run.readUntil("waited")) << run.output();
    run.type("q");
    ASSERT_TRUE(run.readUntil("got q")) << run.output();
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.output();
    // The terminal echoed neither key: each shows only where the program printed it.
    const std::string& out = run.output();
    EXPECT_EQ(out.find('x'), std::string::npos) << out;
    EXPECT_EQ(out.find('q'), out.rfind('q')) << out;
    expectLineModeBack(run);
}

// However the run ends after it switched the terminal, line mode comes back.
TEST(Terminal, LineModeComesBackHoweverTheRunEnds) {
    enum class End { RuntimeError, CtrlC, Term, TermsUntilGone };
    const struct {
        const char* name;
        const char* program;
        End end;
    } cases[] = {
        {"an error after the key", "print \"ready\"\nwait key\ndim a(2)\na(5) = 1\nprint \"after\"\nend\n",
         End::RuntimeError},
        {"Ctrl-C typed", "print \"ready\"\ndo\nwait key\nloop\n", End::CtrlC},
        {"SIGTERM", "print \"ready\"\ndo\nwait key\nloop\n", End::Term},
        {"SIGTERM again and again", "print \"ready\"\ndo\nwait key\nloop\n", End::TermsUntilGone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vantor::test::ScratchDir dir;
        TerminalRun run(writeProgram(dir, c.program));
        if (!run.opened()) GTEST_SKIP() << "no pseudo-terminal here";
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.readUntil("ready")) << run.output();
        ASSERT_TRUE(run.waitForCharacterMode());
        switch (c.end) {
            case End::RuntimeError: run.type("k"); break;
            case End::CtrlC: run.type("\x03"); break;
            case End::Term: ::kill(run.pid(), SIGTERM); break;
            case End::TermsUntilGone:
                // Most land after the first one asked the run to end, some
                // after its main loop: each of those ends the process at once.
                for (int i = 0; i < 100000 && !run.ended(); ++i) {
                    ::kill(run.pid(), SIGTERM);
                    std::this_thread::sleep_for(200us);
                }
                break;
        }
        const int status = run.wait();
        ASSERT_NE(status, -1) << "the run did not end: " << run.output();
        if (c.end == End::RuntimeError) {
            EXPECT_NE(run.output().find("out of bounds"), std::string::npos) << run.output();
            EXPECT_EQ(run.output().find("after"), std::string::npos) << run.output();
        }
        expectLineModeBack(run);
    }
}

// A background job neither reads the terminal nor changes its settings.
TEST(Terminal, BackgroundRunLeavesTheTerminalAlone) {
    vantor::test::ScratchDir dir;
    TerminalRun run(writeProgram(dir, "print \"ready\"\nwait key\nprint \"took a key\"\nend\n"), true, "20");
    if (!run.opened()) GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_TRUE(run.started());
    run.type("z");
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status << " " << run.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.output();
    EXPECT_EQ(run.output().find("took a key"), std::string::npos) << run.output();
    expectLineModeBack(run);
}

}  // namespace
