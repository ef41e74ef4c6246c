// Directory and file commands: the current directory, the directory walk, the
// DIR and DRIVELIST listings, the files and drives checklists, file and
// directory changes, handing a file to the desktop, and the shared existence,
// size and tree-search operations.
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/core/checklist.h"
#include "runtime/core/console.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/strings.h"
#include "runtime/files/files.h"
#include "runtime/files/media_pack.h"
#include "runtime/platform/files.h"
#include "runtime/platform/filesystem.h"

namespace vantor::files {

namespace {

namespace fs = platform::filesystem;
namespace disk = platform::files;
namespace pack = files::pack;
using core::appendEntry;
using core::beginFill;
using core::ChecklistEntry;
using core::endFill;
using core::operand;
using core::raiseError;
using core::raiseWarning;
using core::setEntryText;

// Directory paths are limited to what a 256-byte buffer holds.
constexpr size_t kMaxPath = 255;

// One walk per process: a listing taken at FIND FIRST, stepped by FIND NEXT.
struct Walk {
    bool active = false;
    int32_t status = -1;
    std::vector<fs::DirEntry> entries;
    size_t index = 0;
    const fs::DirEntry& current() const { return entries[index]; }
};
Walk walk;

void closeWalk() {
    walk.active = false;
    walk.entries.clear();
    walk.index = 0;
}

// Starts a walk of the current directory; false (walk closed) when it cannot be read.
bool startWalk() {
    closeWalk();
    if (!fs::listDirectory(".", walk.entries) || walk.entries.empty()) {
        walk.entries.clear();
        return false;
    }
    walk.active = true;
    walk.status = 0;
    return true;
}

void stepWalk() {
    if (walk.index + 1 < walk.entries.size()) {
        ++walk.index;
        walk.status = 0;
    } else {
        walk.status = -1;
    }
}

bool isPlainDirectory(const fs::DirEntry& e) { return e.attributes == fs::kAttrDirectory; }

// The first 24 characters of the C run-time's ctime() text, two-digit day.
std::string ctimeText(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return {};
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %4d", days[tm.tm_wday % 7], months[tm.tm_mon % 12],
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return std::string(buf).substr(0, 24);
}

std::string nameOperand() { return core::stringOf(operand()); }

void print(std::string_view line) { core::console::write(line, true); }

void setDir() {
    const std::string path = nameOperand();
    if (path.size() > kMaxPath || !disk::changeDir(disk::resolvePath(path))) raiseError(8003);
}

void dirCommand() {
    if (!startWalk()) {
        raiseError(8001);
        return;
    }
    print(disk::currentDir() + ":");
    for (;;) {
        const fs::DirEntry& e = walk.current();
        print(isPlainDirectory(e) ? "<dir>" + e.name : e.name);
        stepWalk();
        if (walk.status == -1) break;
    }
    core::requestRefresh();
}

void driveList() {
    for (char letter : fs::driveLetters()) print(std::string(1, letter) + ":");
    core::requestRefresh();
}

void checklistForFiles() {
    if (!startWalk()) {
        raiseError(8001);
        return;
    }
    beginFill(true, true);
    for (const fs::DirEntry& e : walk.entries) {
        if (ChecklistEntry* entry = appendEntry()) {
            setEntryText(*entry, e.name);
            entry->a = isPlainDirectory(e) ? 1 : 0;
        }
    }
    closeWalk();
    endFill(true);
}

void checklistForDrives() {
    beginFill(false, true);
    for (char letter : fs::driveLetters()) appendEntry(std::string(1, letter) + ":");
    endFill(true);
}

void findFirst() {
    if (!startWalk()) raiseError(8001);
}

void findNext() {
    if (!walk.active) return;
    if (walk.status == -1) return raiseWarning(8002);
    stepWalk();
}

void getDir() {
    std::string dir = disk::currentDir();
    if (dir.size() > kMaxPath) dir.resize(kMaxPath);
    core::storeString(operand(), dir);
}

void getFileName() { core::storeString(operand(), walk.active ? walk.current().name : std::string()); }

void getFileType() {
    core::Cell& result = operand();
    result.i = walk.active && walk.status != -1 ? (isPlainDirectory(walk.current()) ? 1 : 0) : -1;
}

void getFileDate() { core::storeString(operand(), walk.active ? ctimeText(walk.current().writeTime) : std::string()); }

void makeFile() {
    if (!fs::createNewFile(disk::resolvePath(nameOperand()))) raiseWarning(8021);
}

void deleteFile() {
    const std::string name = nameOperand();
    if (!pack::fileExists(name)) return raiseWarning(8022);
    // A directory or a read-only file is not deleted (as on the original's file system).
    if (!fs::removeFile(disk::resolvePath(name))) raiseWarning(8022);
}

void copyFile() {
    const std::string from = nameOperand();
    const std::string to = nameOperand();
    if (!pack::fileExists(from)) return raiseWarning(105);
    if (!fs::copyFile(disk::resolvePath(from), disk::resolvePath(to))) raiseWarning(106);
}

void moveWithCode(int failure) {
    const std::string from = nameOperand();
    const std::string to = nameOperand();
    if (pack::fileExists(to)) return raiseWarning(106);
    if (!fs::moveFile(disk::resolvePath(from), disk::resolvePath(to))) raiseWarning(failure);
}
void renameFile() { moveWithCode(8024); }
void moveFile() { moveWithCode(8025); }

void makeDirectory() {
    if (!fs::makeDirectory(disk::resolvePath(nameOperand()))) raiseWarning(8101);
}

void deleteDirectory() {
    const std::string path = disk::resolvePath(nameOperand());
    if (!fs::exists(path)) return raiseWarning(8102);
    fs::removeDirectory(path);
}

void executeFile() {
    const std::string file = nameOperand();
    const std::string parameters = nameOperand();
    const std::string directory = nameOperand();
    if (!pack::fileExists(file) || !fs::openWithDesktop(disk::resolvePath(file), parameters,
                                                        directory.empty() ? directory : disk::resolvePath(directory)))
        raiseWarning(8103);
}

void fileExistFn() {
    core::Cell& result = operand();
    result.i = pack::fileExists(nameOperand());
}

void fileSizeFn() {
    core::Cell& result = operand();
    result.i = static_cast<int32_t>(pack::fileSize(nameOperand()));
}

void pathExistFn() {
    core::Cell& result = operand();
    result.i = fs::exists(disk::resolvePath(nameOperand())) ? 1 : 0;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The lower-cased components of a name, split at `\` and `/` ("." and empty parts dropped).
std::vector<std::string> nameComponents(std::string_view name) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of("\\/", start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(lowerAscii(part));
        start = end + 1;
    }
    return parts;
}

// Whether a file named `lowerName` with the lower-cased folders `below` above it
// (from the start of the search) matches a name's components `wanted`: its
// name is the last component and the folders above it end with the others.
bool matchesName(const std::vector<std::string>& wanted, const std::vector<std::string>& below,
                 const std::string& lowerName) {
    const size_t folders = wanted.size() - 1;
    return lowerName == wanted.back() && below.size() >= folders &&
           std::equal(wanted.begin(), wanted.end() - 1, below.end() - std::ptrdiff_t(folders));
}

// Depth-first walk of the tree under `dir` in listing order, symbolic links not
// followed: `visit(path, below, lowerName)` sees every file, `below` holding
// the lower-cased folders from the start down to it; the walk ends when it
// returns true (and so does the function).
template <class Visit>
bool walkTree(const std::string& dir, std::vector<std::string>& below, Visit& visit) {
    std::vector<fs::DirEntry> entries;
    if (!fs::listDirectory(dir, entries)) return false;
    for (const fs::DirEntry& e : entries) {
        if (e.name == "." || e.name == "..") continue;
        std::string path = dir == "/" ? "/" + e.name : dir + "/" + e.name;
        if (isPlainDirectory(e)) {
            if (path.size() > kMaxPath) continue;
            below.push_back(lowerAscii(e.name));
            const bool stop = walkTree(path, below, visit);
            below.pop_back();
            if (stop) return true;
            continue;
        }
        if (visit(std::move(path), below, lowerAscii(e.name))) return true;
    }
    return false;
}

constexpr core::HandlerEntry kHandlers[] = {
    {8001, setDir},      {8002, dirCommand}, {8003, driveList},   {8004, checklistForFiles}, {8005, checklistForDrives},
    {8006, findFirst},   {8007, findNext},   {8008, setDir},      {8021, makeFile},          {8022, deleteFile},
    {8023, copyFile},    {8024, renameFile}, {8025, moveFile},    {8031, makeDirectory},     {8032, deleteDirectory},
    {8033, executeFile}, {8101, getDir},     {8102, getFileName}, {8103, getFileType},       {8104, getFileDate},
    {8121, fileExistFn}, {8122, fileSizeFn}, {8123, pathExistFn},
};

}  // namespace

bool findFileInTree(std::string_view name, std::string& path) {
    const std::vector<std::string> wanted = nameComponents(name);
    const std::string start = disk::currentDir();
    if (wanted.empty() || start.empty()) return false;
    std::vector<std::string> below;
    auto visit = [&](std::string&& file, const std::vector<std::string>& folders, const std::string& lowerName) {
        if (!matchesName(wanted, folders, lowerName)) return false;
        path = std::move(file);
        return true;
    };
    return walkTree(start, below, visit);
}

bool TreeListing::find(std::string_view name, std::string& path) {
    const std::vector<std::string> wanted = nameComponents(name);
    if (wanted.empty()) return false;
    if (!listed_) {
        listed_ = true;
        const std::string start = disk::currentDir();
        std::vector<std::string> below;
        auto visit = [&](std::string&& file, const std::vector<std::string>& folders, std::string&& lowerName) {
            files_.push_back({std::move(file), folders, std::move(lowerName)});
            return files_.size() >= maxFiles_;
        };
        whole_ = start.empty() || !walkTree(start, below, visit);
    }
    // The listing is the start of the walk's order: a match in it is the first on disk.
    for (const File& f : files_)
        if (matchesName(wanted, f.folders, f.lowerName)) {
            path = f.path;
            return true;
        }
    return !whole_ && findFileInTree(name, path);
}

core::HandlerTable directoryHandlers() { return kHandlers; }

void resetDirectories() {
    closeWalk();
    walk.status = -1;
}

}  // namespace vantor::files
