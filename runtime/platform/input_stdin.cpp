// Standard input read without waiting: the keyboard of a run that has no window.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/platform/input.h"

namespace vantor::platform::input {

bool readStandardInput(std::string& out, size_t limit) {
    // Reading a terminal from a background job would stop the whole process
    // (SIGTTIN): wait until it is ours again.
    if (::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return true;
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
        // A terminal gives one line per read; more may follow at once from a pipe or file.
    }
    return true;
}

}  // namespace vantor::platform::input
