/*
 * Builds a native path from a Windows-style one, component by component. The prefix decides
 * whether the result starts at the root or at base; each component is then looked up in the
 * directory built so far, so a corrected spelling is used for the lookups below it. The disk is
 * only read, and failure to match is not reported.
 */
#include "runtime/resources/windows_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace vantor::paths {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// lstat does not follow links, so a dangling symbolic link still counts as an exact match.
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
        // readdir gives no fixed order; keeping the smallest name in byte order makes the result
        // repeatable, so "README" beats "readme".
        if (sameFolded(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    ::closedir(d);
    return best;
}

}  // namespace

std::string resolveWindowsPath(std::string_view path, const std::string& base) {
    std::string out = base;
    size_t i = 0;
    // '/' as a char: assigning "/" meets a false -Wrestrict in GCC 12 (PR105329).
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        i = 2;
        if (i < path.size() && isSeparator(path[i])) out = '/';
    } else if (!path.empty() && isSeparator(path[0])) {
        out = '/';
    }
    // Cleared at the first component without a match; the rest is then appended unchanged, with no
    // more directory scans.
    bool resolving = true;
    while (i < path.size()) {
        while (i < path.size() && isSeparator(path[i])) ++i;
        size_t end = i;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        if (end == i) break;
        std::string component(path.substr(i, end - i));
        // Taken before the '/' is added. When empty it means the current directory, and no slash
        // is added, which keeps the result relative.
        const std::string dir = out;
        if (!out.empty() && out.back() != '/') out += '/';
        if (resolving && component != "." && component != ".." && !exists(out + component)) {
            std::string match = foldedMatch(dir, component);
            if (match.empty())
                resolving = false;
            else
                component = match;
        }
        out += component;
        i = end;
    }
    // The loop drops separators, so a trailing one is put back, as in "DATA\" giving "DATA/".
    if (!path.empty() && isSeparator(path.back()) && !out.empty() && out.back() != '/') out += '/';
    return out;
}

}  // namespace vantor::paths
