// Files and paths as programs written for Windows name them, and the process's
// private temp directory.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::platform::files {

// Maps a program's path onto the disk relative to the current directory:
// `\` separators, drive letters, any letter case (paths::resolveWindowsPath in
// runtime/resources/windows_path.h, which the compiler's #INCLUDE uses too).
std::string resolvePath(std::string_view path);

// The process's private temp directory (mode 0700, created on first use under
// $TMPDIR or /tmp, removed by removeTempDir and at exit). Empty when it cannot
// be created.
const std::string& tempDir();
// tempDir() + "/" + name.
std::string tempPath(std::string_view name);
// Removes the temp directory and everything in it.
void removeTempDir();
// The same from a signal handler: async-signal-safe, no allocation.
void removeTempDirInSignal();
// Every temp directory holds a file "pid" naming its process. Creating one
// first removes those of this user's vantor processes that no longer run.

// Reads a whole file; false when it cannot be opened or is longer than maxBytes.
bool readFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes = UINT64_MAX);
// A regular file mapped read-only: a page is read from the disk only when
// touched, so looking at the head and the tail of a large file costs a few pages.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();
    // False when the file cannot be opened or mapped (an empty file maps as no bytes).
    bool open(const std::string& path);
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};
// Replaces `path` with `bytes` without ever leaving it half written: the bytes
// go to a fresh temporary file beside it, every write and the close are
// checked, and only then is it renamed over `path` (so a symbolic link at
// `path` is replaced, never followed). On any failure `path` is as it was.
// Refuses a directory and a read-only file (see isReadOnly). A new file gets
// mode 0644, a replaced one keeps its permission bits.
// The file reaches the disk (fsync) before the rename: a crash or power loss
// afterwards cannot lose what the program saved.
bool writeFile(const std::string& path, std::span<const uint8_t> bytes);
// As writeFile, without the fsync: for files in the private temp directory
// (what the media pack extracts for this process to read back), which are
// deleted at exit and need not outlive a crash. The sync cost a disk flush on
// every start.
bool writeTemporaryFile(const std::string& path, std::span<const uint8_t> bytes);
// A file that may not be overwritten or deleted: one without any write
// permission bit (which even root must respect, as the read-only attribute
// was respected) or one this process may not write.
bool isReadOnly(const std::string& path);
// Size of a regular file, or -1.
int64_t fileSize(const std::string& path);
// Deletes a file; false for a directory, a read-only file or a failure.
bool removeFile(const std::string& path);

std::string currentDir();
bool changeDir(const std::string& path);

}  // namespace vantor::platform::files
