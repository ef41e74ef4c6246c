// File system services of the file and directory commands: directory listings
// in the Windows find-first/find-next shape, file and directory changes, the
// drive list and handing a file to the desktop. Every path here is native
// (already resolved); programs' Windows-style names go through
// files::resolvePath (runtime/platform/files.h), which also keeps the current
// directory.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::platform::filesystem {

// Attribute bits as Windows reports them in a directory entry.
inline constexpr uint32_t kAttrReadOnly = 1;
inline constexpr uint32_t kAttrDirectory = 16;
inline constexpr uint32_t kAttrArchive = 32;
inline constexpr uint32_t kAttrReparsePoint = 1024;  // symbolic links

struct DirEntry {
    uint32_t attributes = 0;
    int64_t writeTime = 0;  // seconds since the epoch
    int64_t size = 0;
    std::string name;
};

// Every entry of `dir` in a stable order: "." and ".." first, then by name
// ignoring case (the order NTFS gives). False when the directory cannot be read.
bool listDirectory(const std::string& dir, std::vector<DirEntry>& out);

bool exists(const std::string& path);  // file or directory
bool isDirectory(const std::string& path);

// Creates an empty file; false when it exists or cannot be made.
bool createNewFile(const std::string& path);
bool removeFile(const std::string& path);
// Copies contents and permission bits; never replaces an existing destination.
bool copyFile(const std::string& from, const std::string& to);
// Renames or moves a file (across file systems too); never replaces `to`.
bool moveFile(const std::string& from, const std::string& to);
bool makeDirectory(const std::string& path);
bool removeDirectory(const std::string& path);

// Drive letters the program sees: a single "C" standing for the root of the
// file system, to which every drive letter in a path resolves.
std::vector<char> driveLetters();

// Starts `file` without waiting: an executable file runs directly with
// `parameters` split into arguments (Windows command-line quoting rules); any
// other file goes to the desktop's opener (xdg-open). No shell is involved.
// `directory` (may be empty) becomes the started program's working directory.
bool openWithDesktop(const std::string& file, std::string_view parameters, const std::string& directory);

// Splits a Windows command line into arguments: spaces separate, double quotes
// group, backslashes escape quotes only before a quote.
std::vector<std::string> splitParameters(std::string_view parameters);

}  // namespace vantor::platform::filesystem
