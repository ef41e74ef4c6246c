/*
 * Turns the text of the command list into Command records and answers lookups by name or code.
 * parse walks the text line by line: a ';' heading sets the section given to the entries after it,
 * and a malformed line adds to problems without stopping the walk. Lookups are linear scans in
 * text order that return pointers into commands, so these hold only while that vector is
 * unchanged. builtin runs the same parser over the embedded text.
 */
#include "runtime/resources/command_db.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vantor::commands {

// Must be NUL-terminated, since builtinText takes its length from the terminator. The extern is
// needed because a const array at namespace scope is otherwise local to its file.
extern const char kEmbeddedDatabase[];

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

bool validSignature(std::string_view sig) {
    if (sig == "0" || sig == "E") return true;
    if (sig.empty()) return false;
    return std::all_of(sig.begin(), sig.end(), [](char c) { return c == 'L' || c == 'F' || c == 'S' || c == 'A'; });
}

}  // namespace

Database parse(std::string_view text) {
    Database db;
    std::string section;
    int lineNo = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view raw = text.substr(0, nl);
        // The last line may lack a newline; npos + 1 would wrap to 0 and the loop would never end.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++lineNo;
        std::string_view line = raw;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (trim(line).empty()) continue;
        if (line.front() == ';') {
            section = std::string(trim(line.substr(1)));
            db.sections.push_back(section);
            continue;
        }
        // The name may itself contain '%' only as the first character (none do);
        // split on the last two '%' so names stay intact.
        size_t p2 = line.rfind('%');
        // "ADD%12%FFL" gives p1 = 3 and p2 = 6, so the code text is "12". A lone '%' at position 0
        // is excluded because p2 - 1 would wrap.
        size_t p1 = p2 == std::string_view::npos || p2 == 0 ? std::string_view::npos : line.rfind('%', p2 - 1);
        if (p1 == std::string_view::npos) {
            db.problems.push_back("line " + std::to_string(lineNo) + ": expected NAME%CODE%SIGNATURE");
            continue;
        }
        Command c;
        c.name = std::string(line.substr(0, p1));
        std::string_view codeText = line.substr(p1 + 1, p2 - p1 - 1);
        auto [ptr, ec] = std::from_chars(codeText.data(), codeText.data() + codeText.size(), c.code);
        // The ptr test rejects trailing characters: "12x" parses as 12 but stops at 'x'.
        if (ec != std::errc() || ptr != codeText.data() + codeText.size() || c.code <= 0 || c.code > 9999) {
            db.problems.push_back("line " + std::to_string(lineNo) + ": bad code '" + std::string(codeText) + "'");
            continue;
        }
        c.signature = std::string(trim(line.substr(p2 + 1)));
        if (c.name.empty() || !validSignature(c.signature)) {
            db.problems.push_back("line " + std::to_string(lineNo) + ": bad name or signature");
            continue;
        }
        c.section = section;
        c.line = lineNo;
        db.commands.push_back(std::move(c));
    }
    return db;
}

std::vector<const Command*> Database::overloads(std::string_view name) const {
    // Only the query is folded, so an entry stored with small letters is not found. A function's
    // name must include its '['.
    const std::string key = upper(name);
    std::vector<const Command*> out;
    for (const Command& c : commands)
        if (c.name == key) out.push_back(&c);
    return out;
}

const Command* Database::byCode(int code) const {
    for (const Command& c : commands)
        if (c.code == code) return &c;
    return nullptr;
}

std::string_view builtinText() { return kEmbeddedDatabase; }

const Database& builtin() {
    static const Database db = parse(builtinText());
    return db;
}

}  // namespace vantor::commands
