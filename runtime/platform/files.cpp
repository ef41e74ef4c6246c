#include "runtime/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vantor::platform::files {

namespace fs = std::filesystem;

namespace {

std::string tempDirectory;
bool tempTried = false;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.empty() ? "." : path.c_str(), &st) == 0;
}

bool sameFolded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The entry of `dir` equal to `name` in any letter case (first in name order),
// or "" when there is none.
std::string foldedMatch(const std::string& dir, std::string_view name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string best;
    while (const dirent* e = ::readdir(d)) {
        std::string_view entry = e->d_name;
        if (sameFolded(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    ::closedir(d);
    return best;
}

void removeAtExit() { removeTempDir(); }

}  // namespace

std::string resolvePath(std::string_view path) {
    std::string out;
    size_t i = 0;
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        i = 2;
        if (i < path.size() && isSeparator(path[i])) out = "/";
    } else if (!path.empty() && isSeparator(path[0])) {
        out = "/";
    }
    bool resolving = true;
    while (i < path.size()) {
        while (i < path.size() && isSeparator(path[i])) ++i;
        size_t end = i;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        if (end == i) break;
        std::string component(path.substr(i, end - i));
        const std::string dir = out;
        if (!out.empty() && out.back() != '/') out += '/';
        if (resolving && component != "." && component != ".." && !exists(out + component)) {
            std::string match = foldedMatch(dir, component);
            if (match.empty()) resolving = false;
            else component = match;
        }
        out += component;
        i = end;
    }
    if (!path.empty() && isSeparator(path.back()) && !out.empty() && out.back() != '/') out += '/';
    return out;
}

const std::string& tempDir() {
    if (!tempTried) {
        tempTried = true;
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantor-XXXXXX";
        if (::mkdtemp(pattern.data())) {  // mkdtemp creates it with mode 0700
            tempDirectory = pattern;
            std::atexit(removeAtExit);
        }
    }
    return tempDirectory;
}

std::string tempPath(std::string_view name) { return tempDir() + "/" + std::string(name); }

void removeTempDir() {
    if (tempDirectory.empty()) return;
    std::error_code ec;
    fs::remove_all(tempDirectory, ec);
    tempDirectory.clear();
    tempTried = false;
}

bool readFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= maxBytes;
    if (ok) {
        out.resize(size_t(st.st_size));
        size_t done = 0;
        while (ok && done < out.size()) {
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n <= 0) ok = false;
            else done += size_t(n);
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
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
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

bool writeFile(const std::string& path, std::span<const uint8_t> bytes) {
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) ok = false;
        else done += size_t(n);
    }
    return ::close(fd) == 0 && ok;
}

int64_t fileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::string currentDir() {
    std::error_code ec;
    auto p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

bool changeDir(const std::string& path) { return !path.empty() && ::chdir(path.c_str()) == 0; }

}  // namespace vantor::platform::files
