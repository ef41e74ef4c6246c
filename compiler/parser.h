// Source text to syntax tree: statements and expressions (tokens from the scanner).
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/resources/command_db.h"
#include "compiler/ast.h"
#include "compiler/scanner.h"

namespace vantor::compiler {

// Finds `#INCLUDE` files: given the including file and the written name, fills the
// path that identifies the file (used to include each file once) and its text.
using IncludeLoader =
    std::function<bool(const std::string& fromFile, const std::string& name, std::string& path, std::string& text)>;

// Everything one compilation shares between files.
struct ParseContext {
    // `arena` holds the syntax nodes and the upper-cased texts: it must outlive
    // every Block parsed with this context.
    // `tokens` holds a token buffer per #INCLUDE depth, kept for the next compile.
    ParseContext(const NameIndex& index, Arena& arena, std::deque<std::vector<Token>>& tokens)
        : names(&index), idents(index), arena(arena), nodes(arena), tokens(tokens) {}
    const NameIndex* names;
    Names idents;  // every identifier of every file, interned
    // Included files' texts: names and string literals in the syntax tree are
    // views into them (or into the compiled text and the upper-cased copies).
    std::deque<std::string> texts;
    IncludeLoader loader;
    std::vector<std::string> files;            // file names for diagnostics, by Pos::file
    std::unordered_set<std::string> included;  // include paths already compiled
    std::vector<Diagnostic> diagnostics;
    Arena& arena;
    NodeArena nodes;
    std::deque<std::vector<Token>>& tokens;
    int includeDepth = 0;
    // The token buffer of the file being parsed at includeDepth (a deque's
    // elements stay put while deeper ones are added).
    std::vector<Token>& tokenBuffer() {
        while (tokens.size() <= size_t(includeDepth)) tokens.emplace_back();
        return tokens[size_t(includeDepth)];
    }
    bool tooManyErrors() const { return diagnostics.size() >= 50; }
};

// Parses one file's text (registered as files[fileIndex]) into statements.
Block parseSource(std::string_view text, int fileIndex, ParseContext& ctx);

}  // namespace vantor::compiler
