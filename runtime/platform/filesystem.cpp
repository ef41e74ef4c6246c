/*
 * Lists directories with Windows-style attributes, creates, copies, moves and deletes files, and
 * starts programs or opens documents through the desktop. Listing reads the names, builds an entry
 * for each through the open directory's descriptor, then sorts them. copyFile, and moveFile
 * through its link step, refuse an existing destination in the same system call that creates the
 * new name. openWithDesktop builds an argument list and hands it to spawn, which keeps the child's
 * pid in `started`; that list is only reaped at the next spawn and has no lock.
 */
#include "runtime/platform/filesystem.h"

#include "runtime/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

extern char** environ;

namespace vantor::platform::filesystem {

namespace {

// Folds ASCII letters only; bytes of multi-byte characters pass through unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The order NTFS keeps names in: letters folded to upper case, then bytes compared, so
// `_x` and `[y` come after `B` and `-m` and `0` before `a`.
bool lessIgnoringCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char x = upper(a[i]), y = upper(b[i]);
        // Compared as unsigned: where char is signed, bytes from 0x80 up would otherwise sort
        // before the ASCII ones.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;  // names differing only in case keep a fixed order
}

DirEntry entryFor(int dirFd, const char* name) {
    DirEntry e;
    e.name = name;
    struct stat st {};
    // The entry may have vanished since readdir returned it. It is still listed, with nothing but
    // its name filled in.
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return e;
    e.writeTime = st.st_mtime;
    if (S_ISLNK(st.st_mode)) {
        e.attributes = kAttrReparsePoint;
        struct stat target {};
        // This second call follows the link, so a link to a directory carries both attributes. A
        // dangling link keeps just the reparse point.
        if (fstatat(dirFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode)) e.attributes |= kAttrDirectory;
        return e;
    }
    if (S_ISDIR(st.st_mode)) {
        e.attributes = kAttrDirectory;
        return e;
    }
    e.size = st.st_size;
    e.attributes = kAttrArchive;
    if ((st.st_mode & 0222) == 0 || faccessat(dirFd, name, W_OK, AT_EACCESS) != 0) e.attributes |= kAttrReadOnly;
    return e;
}

struct FdCloser {
    void operator()(int* fd) const {
        if (*fd >= 0) ::close(*fd);
        delete fd;
    }
};
using UniqueFd = std::unique_ptr<int, FdCloser>;

// write may take fewer bytes than asked, so the loop moves on by what was accepted until nothing
// is left.
bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Programs started by openWithDesktop are not waited for; their exits are
// collected here so they do not linger as zombies.
std::vector<pid_t> started;

void reapStarted() {
    // With WNOHANG waitpid gives 0 while the child still runs. The pid means it has ended and -1
    // that there is nothing to wait for; both drop the entry.
    std::erase_if(started, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

// `args` must not be empty, since args[0] names the program. True means that the process was
// started, not that it succeeded.
bool spawn(const std::vector<std::string>& args, const std::string& directory) {
    reapStarted();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The change of directory takes place in the child; this process keeps its own.
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<char*> argv;
    // argv points into the strings of `args`, which therefore have to stay unchanged until the
    // spawn call returns.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The program path is absolute (or found on PATH for the opener), so the
    // change of directory does not change which file runs.
    const int rc = args[0].find('/') != std::string::npos
                       ? posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                       : posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    started.push_back(pid);
    return true;
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string dir = files::currentDir();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + path;
}

}  // namespace

bool listDirectory(const std::string& dir, std::vector<DirEntry>& out) {
    out.clear();
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    const int fd = dirfd(d);
    std::vector<DirEntry> rest;
    bool dot = false, dotdot = false;
    while (dirent* ent = readdir(d)) {
        const std::string_view name = ent->d_name;
        if (name == ".") {
            dot = true;
        } else if (name == "..") {
            dotdot = true;
        } else {
            rest.push_back(entryFor(fd, ent->d_name));
        }
    }
    // "." and ".." go in front whatever order readdir gave them. Both lookups use a descriptor
    // owned by `d`, so closedir has to come after them.
    if (dot) out.push_back(entryFor(fd, "."));
    if (dotdot) out.push_back(entryFor(fd, ".."));
    closedir(d);
    std::sort(rest.begin(), rest.end(),
              [](const DirEntry& a, const DirEntry& b) { return lessIgnoringCase(a.name, b.name); });
    for (DirEntry& e : rest) out.push_back(std::move(e));
    return true;
}

bool exists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a dangling symbolic link counts as not existing.
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createNewFile(const std::string& path) {
    if (path.empty()) return false;
    // O_EXCL makes the check and the creation one step: an existing file is never opened or
    // truncated.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool removeFile(const std::string& path) { return files::removeFile(path); }

bool copyFile(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    UniqueFd in(new int(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)));  // a FIFO must not block
    if (*in < 0) return false;
    struct stat st {};
    if (fstat(*in, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // O_EXCL guarantees that the file is new, so the unlink on failure below cannot delete one
    // that was there before. A source mode such as 0444 does not stop the writing, because the
    // mode applies to later opens.
    UniqueFd out(new int(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777)));
    if (*out < 0) return false;
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t r = ::read(*in, buf.data(), buf.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (r > 0 && !writeAll(*out, buf.data(), static_cast<size_t>(r)))) {
            ::unlink(to.c_str());
            return false;
        }
        if (r == 0) break;
    }
    return true;
}

bool moveFile(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || exists(to)) return false;
    // A hard link refuses an existing destination atomically; directories and
    // file systems without links fall back to rename after the check above.
    if (::link(from.c_str(), to.c_str()) == 0) {
        // Between link and unlink the file has both names. If the old one cannot be removed, the
        // new one is taken away again and the move fails with the source in place.
        if (::unlink(from.c_str()) == 0) return true;
        ::unlink(to.c_str());
        return false;
    }
    // errno still holds the reason link failed, so no other call may come before this test. EXDEV
    // means two file systems, where rename would fail too: a file is copied and its source
    // deleted, while a directory is refused.
    if (errno == EXDEV) {
        if (isDirectory(from) || !copyFile(from, to)) return false;
        if (::unlink(from.c_str()) == 0) return true;
        ::unlink(to.c_str());
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool makeDirectory(const std::string& path) { return !path.empty() && ::mkdir(path.c_str(), 0777) == 0; }

bool removeDirectory(const std::string& path) { return !path.empty() && ::rmdir(path.c_str()) == 0; }

std::vector<char> driveLetters() { return {'C'}; }

// Splits on spaces and tabs outside quotes. `"x y" z` gives `x y` and `z`, and `""` gives one
// empty argument. A quote left open runs to the end of the text.
std::vector<std::string> splitParameters(std::string_view p) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < p.size()) {
        while (i < p.size() && (p[i] == ' ' || p[i] == '\t')) ++i;
        if (i >= p.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < p.size() && (quoted || (p[i] != ' ' && p[i] != '\t'))) {
            if (p[i] == '\\') {
                size_t n = 0;
                while (i < p.size() && p[i] == '\\') ++n, ++i;
                if (i < p.size() && p[i] == '"') {
                    // Backslashes are special only before a quote. Three and a quote give one
                    // backslash and a literal quote (3 / 2 = 1, odd); four give two backslashes,
                    // and the quote is left for the next round, where it toggles `quoted`.
                    // Elsewhere, as in `C:\dir`, they are kept as they are.
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(n, '\\');
                }
            } else if (p[i] == '"') {
                quoted = !quoted;
                ++i;
            } else {
                arg += p[i++];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

bool openWithDesktop(const std::string& file, std::string_view parameters, const std::string& directory) {
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0) return false;
    // Made absolute against this process's current directory, because the child may change to
    // `directory` before the path is used.
    const std::string path = absolute(file);
    if (!directory.empty() && !isDirectory(directory)) return false;
    std::vector<std::string> args;
    // A regular file with execute permission is run itself, with the split parameters. Anything
    // else, directories included, goes to the desktop's opener, which receives the path alone.
    if (S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) {
        args.push_back(path);
        for (std::string& a : splitParameters(parameters)) args.push_back(std::move(a));
    } else {
        args = {"xdg-open", path};
    }
    return spawn(args, directory);
}

}  // namespace vantor::platform::filesystem
