// Writes the command reference (markdown) from the command set database: one
// section per database heading, one row per overload, each written the way a
// program writes it. Usage: vantor_docgen [output.md]   (stdout without a file)
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/resources/command_db.h"

namespace {

using vantor::commands::Command;
using vantor::commands::Database;

std::string typeName(char letter) {
    switch (letter) {
        case 'L': return "integer";
        case 'F': return "float";
        case 'S': return "string";
        case 'A': return "label";
        default: return "?";
    }
}

std::string joinTypes(std::string_view letters) {
    std::string out;
    for (char c : letters) {
        if (!out.empty()) out += ", ";
        out += typeName(c);
    }
    return out;
}

// Operators are stored as functions named after their symbol; the source
// writes them between their operands.
const std::map<std::string, std::string> kOperatorTokens = {
    {"^[", "^"},   {"/[", "/"}, {"*[", "*"},   {"+[", "+"},  {"-[", "-"},   {"==[", "="}, {">[", ">"},
    {">=[", ">="}, {"<[", "<"}, {"<=[", "<="}, {"![", "<>"}, {"&[", "AND"}, {"|[", "OR"},
};

// Short remarks where the signature alone does not show how a line is written.
const std::map<std::string, std::string> kNotes = {
    {"IF", "`IF condition THEN statements [ELSE statements]` on one line, or `IF condition` … `[ELSE]` … `ENDIF`"},
    {"ELSE", "inside an `IF` block or after `THEN`"},
    {"ENDIF", "closes an `IF` block"},
    {"DO", "`DO` … `LOOP` repeats forever (leave with `EXIT`)"},
    {"EXIT", "leaves the innermost loop"},
    {"LOOP", "closes a `DO` loop"},
    {"FOR", "`FOR v = first TO last [STEP step]`; v is an integer variable"},
    {"NEXT", "`NEXT [v]` closes a `FOR` loop"},
    {"WHILE", "`WHILE condition` … `ENDWHILE`"},
    {"ENDWHILE", "closes a `WHILE` loop"},
    {"REPEAT", "`REPEAT` … `UNTIL condition`"},
    {"UNTIL", "closes a `REPEAT` loop when the condition is true"},
    {"FUNCTION", "`FUNCTION name(p1, p2#, p3$)` declares a function; it is called as `name(arguments)`"},
    {"ENDFUNCTION", "ends a function declaration, optionally returning a value"},
    {"EXITFUNCTION", "returns from a function, optionally with a value"},
    {"STOP", "stops the program with the error \"Program ran into a function declaration\""},
    {"RESTORE", "`RESTORE` or `RESTORE label`: the next `READ` takes the first DATA value (after the label)"},
    {"READ", "`READ v1, v2#, a$(3)`: variables or array elements"},
    {"DATA", "`DATA 1, -2.5, \"x\"`: the rest of the line lists literal values for `READ`"},
    {"GOSUB", "`RETURN` comes back after it"},
    {"`", "comment: the rest of the line is ignored"},
    {"REM", "comment: the rest of the line is ignored"},
    {"REMSTART", "starts a comment that runs to `REMEND`, across lines"},
    {"REMEND", "ends a `REMSTART` comment"},
    {"#INCLUDE", "`#INCLUDE \"file.vtr\"`: that source file is compiled in place, once"},
    {"=", "assignment `v = expression`; the left side is a variable"},
    {"PRINT", "`PRINT e1; e2; …` prints the values and ends the line; `PRINT` alone prints an empty line"},
    {"PRINTC", "prints without ending the line"},
    {"INPUT", "`INPUT [\"prompt\";] variable`"},
    {"INC", "`INC v [, amount]`: v is a variable, the amount defaults to 1"},
    {"DEC", "`DEC v [, amount]`: v is a variable, the amount defaults to 1"},
    {"DIM", "`DIM name(b1[, … b5])`: subscripts run from 0 to each bound"},
    {"@=", "writes an array element: `a(i, j) = value`"},
    {"@[", "reads an array element: `a(i, j)`"},
};

std::string codeSpan(const std::string& text) {
    // A span holding a back-quote needs a longer fence with padding.
    if (text.find('`') != std::string::npos) return "`` " + text + " ``";
    return "`" + text + "`";
}

struct Row {
    std::string syntax;
    std::string returns;
};

// How a program writes one overload, and the type it gives back (functions).
Row describe(const Command& c) {
    const std::string_view ops = c.operands();
    const std::string base = c.isFunction() ? c.name.substr(0, c.name.size() - 1) : c.name;

    if (auto op = kOperatorTokens.find(c.name); op != kOperatorTokens.end() && ops.size() == 3)
        return {typeName(ops[1]) + " " + op->second + " " + typeName(ops[2]), typeName(ops[0])};
    if (c.name == "=" && ops.size() == 2) return {typeName(ops[0]) + " variable = " + typeName(ops[1]), ""};
    if (c.name == "DIM" && !ops.empty())
        return {"DIM " + typeName(ops[0]) + " array(" + joinTypes(ops.substr(1)) + ")", ""};
    if (c.name == "UNDIM" && ops.size() == 1) return {"UNDIM " + typeName(ops[0]) + " array()", ""};
    if (c.name == "@=" && ops.size() >= 3)
        return {typeName(ops[0]) + " array(" + joinTypes(ops.substr(1, ops.size() - 2)) + ") = " + typeName(ops.back()),
                ""};
    if (c.name == "@[" && ops.size() >= 3)
        return {typeName(ops[1]) + " array(" + joinTypes(ops.substr(2)) + ")", typeName(ops[0])};
    // The array files name the whole array as their second argument.
    if ((c.name == "LOAD ARRAY" || c.name == "SAVE ARRAY") && ops.size() == 2)
        return {c.name + " " + typeName(ops[0]) + ", " + typeName(ops[1]) + " array()", ""};

    if (c.isFunction()) {
        if (ops.empty()) return {base + "()", "?"};
        return {base + "(" + joinTypes(ops.substr(1)) + ")", typeName(ops[0])};
    }
    if (c.takesRestOfLine()) return {base + " …", ""};
    if (ops.empty()) return {base, ""};
    return {base + " " + joinTypes(ops), ""};
}

std::string anchor(const std::string& heading) {
    std::string a;
    for (char ch : heading) {
        if (ch == ' ')
            a += '-';
        else if (std::isalnum(static_cast<unsigned char>(ch)))
            a += char(std::tolower(static_cast<unsigned char>(ch)));
    }
    return a;
}

std::string render(const Database& db) {
    std::set<int> codes;
    for (const Command& c : db.commands) codes.insert(c.code);

    std::ostringstream md;
    md << "# Vantor command reference\n\n"
       << "Generated from `runtime/resources/commands.txt` by `vantor_docgen`; do not edit by hand "
          "(regenerate with `ninja -C build/release docs`).\n\n"
       << "Every command, function and operator of the language, grouped as in the command set database: "
       << db.commands.size() << " entries, " << codes.size() << " codes. A name that appears on several rows "
       << "has one row per form (overload); the compiler picks the form whose argument types match.\n\n"
       << "- Types: *integer* (32-bit), *float* (single precision), *string* (at most 255 characters), "
          "*label* (a program label).\n"
       << "- Commands are written as `NAME arg, arg, …`; functions are called with parentheses, also without "
          "arguments: `MID$(a$, 2)`, `TIMER()`. The *Returns* column gives a function's result type.\n"
       << "- Names are case-insensitive in programs. *Code* is the instruction code that `vantor dis` shows.\n"
       << "- Rows whose syntax ends in `…` take the rest of the line as it stands; nothing of it is compiled "
          "into operands.\n\n";

    md << "## Contents\n\n";
    for (const std::string& s : db.sections) md << "- [" << s << "](#" << anchor(s) << ")\n";
    md << '\n';

    for (const std::string& section : db.sections) {
        md << "## " << section << "\n\n"
           << "| Syntax | Returns | Code | Notes |\n"
           << "|---|---|---|---|\n";
        std::set<std::string> noted;
        for (const Command& c : db.commands) {
            if (c.section != section) continue;
            const Row row = describe(c);
            std::string note;
            // A note stands on the first form of its name only.
            if (auto n = kNotes.find(c.name); n != kNotes.end() && noted.insert(c.name).second) note = n->second;
            md << "| " << codeSpan(row.syntax) << " | " << row.returns << " | " << c.code << " | " << note << " |\n";
        }
        md << '\n';
    }
    return md.str();
}

}  // namespace

int main(int argc, char** argv) {
    const Database& db = vantor::commands::builtin();
    bool ok = true;
    for (const std::string& p : db.problems) {
        std::cerr << "commands.txt: " << p << '\n';
        ok = false;
    }
    // Every note must name a database entry, so a renamed command cannot leave a stale note.
    for (const auto& [name, text] : kNotes) {
        if (db.overloads(name).empty()) {
            std::cerr << "vantor_docgen: note for unknown command " << name << '\n';
            ok = false;
        }
    }
    if (!ok) return 1;

    const std::string md = render(db);
    if (argc < 2) {
        std::cout << md;
        return 0;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << md;
    out.close();
    if (!out) {
        std::cerr << "vantor_docgen: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
