// The command set database: every command's name, code and operand signature.
// One text (commands.txt, embedded at build time) feeds the compiler, the
// dispatch check and the generated command reference.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vantor::commands {

struct Command {
    std::string name;  // as the user writes it, in capitals; functions end in '['
    int code = 0;
    std::string signature;  // one letter per operand: L F S A; "0" none; "E" rest of line
    std::string section;    // the ';' heading it stands under
    int line = 0;           // line in the database text

    bool isFunction() const { return !name.empty() && name.back() == '['; }
    bool takesRestOfLine() const { return signature == "E"; }
    // Operand letters (empty for "0" and "E").
    std::string_view operands() const {
        return signature == "0" || signature == "E" ? std::string_view() : std::string_view(signature);
    }
};

struct Database {
    std::vector<Command> commands;      // in text order
    std::vector<std::string> sections;  // headings in text order
    std::vector<std::string> problems;  // "line N: what is wrong"

    // All overloads of a name, in database order (name compared in capitals).
    std::vector<const Command*> overloads(std::string_view name) const;
    // The first entry with this code, or nullptr.
    const Command* byCode(int code) const;
};

// Parses database text; malformed lines are reported in `problems` and skipped.
Database parse(std::string_view text);
// The embedded database of this build, parsed once.
const Database& builtin();
std::string_view builtinText();

}  // namespace vantor::commands
