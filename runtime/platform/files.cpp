/*
 * Gives the process a private temp directory, reads and maps whole files, and replaces files by
 * renaming a finished temporary over them. tempDir makes the directory on first use and records
 * its path twice, in a std::string for normal code and in a fixed buffer for the signal handler.
 * signalTempKnown tells whether that buffer counts; removeTempDir and removeTempDirInSignal both
 * clear it before deleting, so the handler does not start on a directory already being removed.
 * This shared state has no lock.
 */
#include "runtime/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "runtime/resources/windows_path.h"

namespace vantor::platform::files {

namespace fs = std::filesystem;

namespace {

std::string tempDirectory;
// Remembers a failed attempt too, so later calls return the empty path without trying again.
// removeTempDir clears it, and the next tempDir call then makes a new directory.
bool tempTried = false;
// A copy of tempDirectory for signal handlers, which may not touch a std::string.
char signalTempDirectory[4096];
volatile std::sig_atomic_t signalTempKnown = 0;

constexpr const char* kPidFile = "pid";
constexpr const char* kTempPrefix = "vantor-";

void removeAtExit() { removeTempDir(); }

// Blocks every signal in this thread for its lifetime.
struct SignalsHeld {
    // The previous mask is put back instead of unblocking everything, so signals the caller had
    // already blocked stay blocked.
    sigset_t old;
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

// Removes this user's temp directories whose process has ended. A directory
// without a readable pid file may be one being made right now: it stays.
// Runs at every start over a shared directory that may hold hundreds of
// entries, so names are compared as read, before anything else is made.
void removeStaleTempDirs(const std::string& base) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(base.c_str()), ::closedir);
    if (!dir) return;
    const size_t prefixLength = std::strlen(kTempPrefix);
    while (const dirent* e = ::readdir(dir.get())) {
        if (std::strncmp(e->d_name, kTempPrefix, prefixLength) != 0) continue;
        const std::string path = base + "/" + e->d_name;
        struct stat st;
        // lstat does not follow links, so a link with a matching name is skipped, as is a
        // directory owned by another user.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        std::ifstream in(path + "/" + kPidFile);
        long pid = 0;
        // A leftover directory may carry this process's own number, because pids are reused. It is
        // skipped, since that pid is plainly running.
        if (!(in >> pid) || pid <= 0 || pid == long(::getpid())) continue;
        // Signal 0 only tests for existence. A failure other than ESRCH, such as EPERM for another
        // user's process, still means the pid is in use, so the directory stays.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

void writePidFile(const std::string& dir) {
    const std::string path = dir + "/" + kPidFile;
    // O_EXCL makes this fail if the name already exists. Without a pid file the directory still
    // works, but later starts will not clear it away.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = std::to_string(::getpid()) + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// Matches the record layout the getdents64 system call fills in. The name really runs on past its
// one declared byte up to reclen, so sizeof must not be used to step through records.
struct LinuxDirent64 {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// Empties the directory open as `dirFd` with system calls only. Entries are
// removed while listing, so the listing restarts until a pass finds nothing.
void removeContentsInSignal(int dirFd, int depth) {
    // Records start with 64-bit fields and are read in place, hence the alignment. Each level of
    // recursion puts another such buffer on the handler's stack, 17 at most (depth 0 to 16).
    alignas(8) char buf[4096];
    // removedAny records attempts, not successes, so an entry that cannot be deleted would keep
    // the loop going for ever without this limit.
    for (int pass = 0; pass < 64; ++pass) {
        ::lseek(dirFd, 0, SEEK_SET);
        bool removedAny = false;
        long n;
        while ((n = ::syscall(SYS_getdents64, dirFd, buf, sizeof buf)) > 0) {
            for (long off = 0; off < n;) {
                const auto* d = reinterpret_cast<const LinuxDirent64*>(buf + off);
                // Step on before the `continue` below, or "." would be looked at endlessly.
                off += d->reclen;
                const char* name = d->name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                if (d->type == DT_DIR && depth < 16) {
                    const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (sub >= 0) {
                        removeContentsInSignal(sub, depth + 1);
                        ::close(sub);
                    }
                    ::unlinkat(dirFd, name, AT_REMOVEDIR);
                } else {
                    ::unlinkat(dirFd, name, 0);
                }
                removedAny = true;
            }
        }
        if (!removedAny) return;
    }
}

}  // namespace

std::string resolvePath(std::string_view path) { return paths::resolveWindowsPath(path); }

const std::string& tempDir() {
    if (!tempTried) {
        tempTried = true;
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + kTempPrefix + "XXXXXX";
        removeStaleTempDirs(base && *base ? base : "/tmp");
        // A signal between making the directory and recording it for the
        // signal handler would leave it behind: signals wait until then.
        SignalsHeld held;
        if (::mkdtemp(pattern.data())) {  // mkdtemp creates it with mode 0700
            tempDirectory = pattern;
            writePidFile(tempDirectory);
            // A path that does not fit is not recorded: the handler then does nothing and only
            // removeTempDir cleans up.
            if (tempDirectory.size() < sizeof signalTempDirectory) {
                std::memcpy(signalTempDirectory, tempDirectory.c_str(), tempDirectory.size() + 1);
                // Set after the copy, so a handler that sees 1 finds a complete, terminated path.
                signalTempKnown = 1;
            }
            // A static initialiser runs once, so making the directory again after removeTempDir
            // does not register the exit function twice.
            static const bool registered = std::atexit(removeAtExit) == 0;
            (void)registered;
        }
    }
    return tempDirectory;
}

std::string tempPath(std::string_view name) { return tempDir() + "/" + std::string(name); }

void removeTempDir() {
    SignalsHeld held;  // the handler removes the directory unless this does
    signalTempKnown = 0;
    if (tempDirectory.empty()) return;
    std::error_code ec;
    fs::remove_all(tempDirectory, ec);
    tempDirectory.clear();
    tempTried = false;
}

void removeTempDirInSignal() {
    if (!signalTempKnown) return;
    // Cleared first, so a second signal during the removal returns at once.
    signalTempKnown = 0;
    const int fd = ::open(signalTempDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    removeContentsInSignal(fd, 0);
    ::close(fd);
    ::rmdir(signalTempDirectory);
}

bool readFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Only regular files pass, because st_size is meaningful for them and decides how much is read
    // below.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= maxBytes;
    if (ok) {
        out.resize(size_t(st.st_size));
        size_t done = 0;
        while (ok && done < out.size()) {
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            // A return of 0 here means the file became shorter after fstat. That counts as
            // failure, so the caller never gets a buffer with an unread tail.
            if (n <= 0)
                ok = false;
            else
                done += size_t(n);
        }
    }
    ::close(fd);
    if (!ok) out.clear();
    return ok;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

bool MappedFile::open(const std::string& path) {
    // Reopening drops the earlier mapping first, even if the new open fails. Spans taken from
    // bytes() before this call must no longer be used.
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // mmap refuses a length of 0, so an empty file skips it and succeeds with a null pointer and
    // size 0. The mapping outlives the descriptor closed below.
    if (ok && st.st_size > 0) {
        void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ok = p != MAP_FAILED;
        if (ok) {
            data_ = static_cast<const uint8_t*>(p);
            size_ = size_t(st.st_size);
        }
    }
    ::close(fd);
    return ok;
}

bool isReadOnly(const std::string& path) {
    struct stat st;
    // A missing path and a symbolic link both count as writable: writeReplacing and removeFile act
    // on the link itself, not on its target.
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    // Mode 0444 & 0222 is 0, so it is read-only even for root; 0644 & 0222 is 0200, so access()
    // decides.
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

namespace {

// writeFile and writeTemporaryFile: `durable` adds the fsync before the rename.
bool writeReplacing(const std::string& path, std::span<const uint8_t> bytes, bool durable) {
    if (path.empty() || path.back() == '/') return false;
    struct stat old;
    const bool replacing = ::lstat(path.c_str(), &old) == 0;
    if (replacing && (S_ISDIR(old.st_mode) || isReadOnly(path))) return false;
    const size_t slash = path.rfind('/');
    // The temporary sits in the same directory because rename cannot cross file systems: "a/b.txt"
    // gives "a/.vantor-write-XXXXXX", and "b.txt" gives a name in the current directory.
    std::string temporary =
        (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".vantor-write-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // exclusive creation, mode 0600
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    // The mask drops the file type: 0100755 & 07777 is 0755. A replaced symbolic link is not a
    // regular file, so its successor gets 0644.
    const mode_t mode = replacing && S_ISREG(old.st_mode) ? old.st_mode & 07777 : 0644;
    ok = ok && ::fchmod(fd, mode) == 0 && (!durable || ::fsync(fd) == 0);
    // close stands first in the expression so that it runs even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace

bool writeFile(const std::string& path, std::span<const uint8_t> bytes) { return writeReplacing(path, bytes, true); }

bool writeTemporaryFile(const std::string& path, std::span<const uint8_t> bytes) {
    return writeReplacing(path, bytes, false);
}

int64_t fileSize(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a regular file reports the size of its target.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

bool removeFile(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || isReadOnly(path)) return false;
    return ::unlink(path.c_str()) == 0;
}

std::string currentDir() {
    std::error_code ec;
    auto p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

// The current directory belongs to the whole process, so this changes what every relative path
// means from here on.
bool changeDir(const std::string& path) { return !path.empty() && ::chdir(path.c_str()) == 0; }

}  // namespace vantor::platform::files
