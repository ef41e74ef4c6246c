/*
 * Reads and edits INI files as a list of lines. Nothing is cached: read() and write() each load
 * the whole file, and write() puts the whole list back, so unrelated lines and comments survive.
 * Both walk the lines with sectionOf() and keyOf(), whose results are views into the line and live
 * no longer than it does.
 */
#include "runtime/platform/profile.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace vantor::platform::profile {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The casts matter because tolower is undefined for negative char values, which bytes above 127
// can be.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A file that cannot be opened gives an empty list, so read() returns its fallback and write()
// starts a new file.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // Dropping the carriage return keeps write(), which adds its own, from doubling it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Section header name of a line, or nullopt-like empty flag.
bool sectionOf(std::string_view line, std::string_view& name) {
    // Text after the closing bracket is ignored: "[ Main ] x" names the section "Main".
    line = trim(line);
    if (line.size() < 2 || line.front() != '[') return false;
    auto close = line.find(']');
    if (close == std::string_view::npos) return false;
    name = trim(line.substr(1, close - 1));
    return true;
}

bool keyOf(std::string_view line, std::string_view& key, std::string_view& value) {
    // Only the first equals sign splits the line, so "a=b=c" is key "a" with value "b=c".
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = trim(line.substr(0, eq));
    value = trim(line.substr(eq + 1));
    return true;
}

}  // namespace

std::string read(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& fallback) {
    bool inSection = false;
    for (const std::string& line : readLines(path)) {
        std::string_view name, k, v;
        if (sectionOf(line, name)) {
            inSection = sameName(name, section);
        } else if (inSection && keyOf(line, k, v) && sameName(k, key)) {
            // Strips one pair of enclosing quotes; the size test keeps a value that is a single
            // quote character from counting as both ends.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return std::string(v);
        }
    }
    return fallback;
}

bool write(const std::string& path, const std::string& section, const std::string& key, const std::string& value) {
    std::vector<std::string> lines = readLines(path);
    const std::string entry = key + "=" + value;
    bool inSection = false, done = false;
    size_t sectionEnd = lines.size();
    bool sectionFound = false;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        std::string_view name, k, v;
        if (sectionOf(lines[i], name)) {
            // The next header of any name ends the section, and its index bounds the insertion
            // below.
            if (inSection) {
                sectionEnd = i;
                break;
            }
            inSection = sameName(name, section);
            if (inSection) {
                sectionFound = true;
                sectionEnd = lines.size();
            }
        } else if (inSection && keyOf(lines[i], k, v) && sameName(k, key)) {
            // The whole line is replaced, so the key takes the caller's spelling and any spacing
            // or quotes around the old value go.
            lines[i] = entry;
            done = true;
        }
    }
    if (!done) {
        // For "[A]", "x=1", an empty line and "[B]", sectionEnd is 3 and the scan steps back to 2,
        // so the entry follows "x=1" and the empty line still separates the sections. The header
        // itself is not empty, which stops the scan inside the section.
        if (sectionFound) {
            // Insert after the section's last non-empty line.
            size_t at = sectionEnd;
            while (at > 0 && trim(lines[at - 1]).empty()) --at;
            lines.insert(lines.begin() + at, entry);
        } else {
            lines.push_back("[" + section + "]");
            lines.push_back(entry);
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const std::string& line : lines) out << line << "\r\n";
    return bool(out);
}

}  // namespace vantor::platform::profile
