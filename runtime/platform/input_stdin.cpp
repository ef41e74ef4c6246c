// Standard input read without waiting: the keyboard of a run that has no window.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "runtime/platform/input.h"

namespace vantor::platform::input {

namespace {

// Reading or setting a terminal from a background job would stop the whole
// process (SIGTTIN, SIGTTOU). Only async-signal-safe calls.
bool terminalIsOurs() { return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

// The terminal's settings before the switch, and those of character mode.
// `switched` is written last on the way in and first on the way out, so a
// signal handler that sees it set finds `saved` complete.
termios saved{};
termios characterMode{};
volatile std::sig_atomic_t switched = 0;

void restoreAtExit() { restoreTerminal(); }

}  // namespace

void terminalCharacterMode() {
    if (switched || !::isatty(STDIN_FILENO) || !terminalIsOurs()) return;
    termios settings{};
    if (::tcgetattr(STDIN_FILENO, &settings) != 0) return;
    characterMode = settings;
    characterMode.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL);  // ISIG stays: Ctrl-C still interrupts
    // Reads come only after poll reported a byte, so none waits; a read of 0
    // bytes still means the end, as for a pipe.
    characterMode.c_cc[VMIN] = 1;
    characterMode.c_cc[VTIME] = 0;
    static const bool registered = std::atexit(restoreAtExit) == 0;
    if (!registered) return;  // never leave a terminal changed without a way back
    saved = settings;
    switched = 1;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &characterMode) != 0) switched = 0;
}

void restoreTerminal() {
    if (!switched) return;
    switched = 0;
    if (terminalIsOurs()) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

bool readStandardInput(std::string& out, size_t limit) {
    // A terminal of another process group (a background job): wait until it is ours again.
    if (::isatty(STDIN_FILENO) && !terminalIsOurs()) return true;
    if (switched) {
        // Back in the foreground after a stop (Ctrl-Z, fg), the shell may have
        // put its own line mode back.
        termios now{};
        if (::tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & ICANON))
            ::tcsetattr(STDIN_FILENO, TCSANOW, &characterMode);
    }
    char buffer[4096];
    while (limit > 0) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&fd, 1, 0);
        if (ready < 0) return errno == EINTR;
        if (ready == 0) return true;
        if (fd.revents & POLLNVAL) return false;
        // POLLHUP with data still buffered: read it; the end shows as 0 bytes.
        const ssize_t n = ::read(STDIN_FILENO, buffer, limit < sizeof buffer ? limit : sizeof buffer);
        if (n < 0) return errno == EINTR || errno == EAGAIN;
        if (n == 0) return false;
        out.append(buffer, size_t(n));
        limit -= size_t(n);
        // A terminal gives what was typed so far per read; more may follow at once from a pipe or file.
    }
    return true;
}

}  // namespace vantor::platform::input
