// Build-time tool: writes a header naming every command code of the database
// (vantor::code::Name = code), so handler tables and tests need no bare codes.
//
// Names: the command's words in CamelCase, '$' spelt "Str", the '[' of
// functions dropped, operator symbols by their meaning. The first overload of
// a name in database order gets the plain name; every overload also gets the
// name with its signature (Add_FFL, EndFunction_0). A name that would still
// clash fails the build.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "runtime/resources/command_db.h"

namespace {

const std::map<std::string, std::string> kSymbols = {
    {"^", "Power"},       {"/", "Divide"},       {"*", "Multiply"}, {"+", "Add"},
    {"-", "Subtract"},    {"==", "Equal"},       {">", "Greater"},  {">=", "GreaterOrEqual"},
    {"<", "Less"},        {"<=", "LessOrEqual"}, {"!", "NotEqual"}, {"&", "And"},
    {"|", "Or"},          {"=", "Assign"},       {"`", "Remark"},   {"@=", "ElementWrite"},
    {"@", "ElementRead"},
};

std::string identifierOf(std::string name) {
    if (!name.empty() && name.back() == '[') name.pop_back();
    if (auto s = kSymbols.find(name); s != kSymbols.end()) return s->second;
    std::string out;
    bool wordStart = true;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) {
            out += wordStart ? char(std::toupper(u)) : char(std::tolower(u));
            wordStart = false;
        } else if (c == '$') {
            out += "Str";
            wordStart = true;
        } else if (c == '#') {
            out += wordStart && out.empty() ? "" : "Float";
            wordStart = true;
        } else {
            wordStart = true;
        }
    }
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out = "Command" + out;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: command_codes_gen COMMANDS.TXT OUTPUT.H\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const vantor::commands::Database db = vantor::commands::parse(text);
    if (!in || !db.problems.empty()) {
        std::fprintf(stderr, "command_codes_gen: %s: %s\n", argv[1],
                     db.problems.empty() ? "cannot read" : db.problems.front().c_str());
        return 1;
    }
    std::map<std::string, int> names;  // identifier -> code
    std::set<std::string> plainTaken;
    std::string body;
    bool clash = false;
    auto add = [&](const std::string& id, int code, int line) {
        auto [it, inserted] = names.emplace(id, code);
        if (!inserted && it->second != code) {
            std::fprintf(stderr, "command_codes_gen: line %d: name %s also names code %d\n", line, id.c_str(),
                         it->second);
            clash = true;
        }
        if (inserted) body += "inline constexpr int " + id + " = " + std::to_string(code) + ";\n";
    };
    for (const auto& c : db.commands) {
        const std::string base = identifierOf(c.name);
        const bool function = c.isFunction();
        // A function and a command may share words: the function's plain name
        // ends in "Fn" then.
        const std::string key = base + (function ? "[" : "");
        std::string plain = base;
        if (function) {
            bool commandToo = false;
            for (const auto& o : db.commands)
                if (!o.isFunction() && identifierOf(o.name) == base) commandToo = true;
            if (commandToo) plain += "Fn";
        }
        if (plainTaken.insert(key).second) add(plain, c.code, c.line);
        add(plain + "_" + c.signature, c.code, c.line);
    }
    if (clash) return 1;
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << "// Generated from runtime/resources/commands.txt by command_codes_gen; do not edit.\n"
           "// Every command code by name: the first overload of a name plainly, each\n"
           "// overload also with its operand signature.\n"
           "#pragma once\n\nnamespace vantor::code {\n\n"
        << body << "\n}  // namespace vantor::code\n";
    return out ? 0 : 1;
}
