// Source text to syntax tree: scanning, command-name matching, statements and expressions.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/ast.h"
#include "runtime/resources/command_db.h"

namespace vantor::compiler {

// Finds `#INCLUDE` files: given the including file and the written name, fills the
// path that identifies the file (used to include each file once) and its text.
using IncludeLoader = std::function<bool(const std::string& fromFile, const std::string& name,
                                         std::string& path, std::string& text)>;

// Command and function names of a database, indexed by their first word for the
// longest-match lookup at a source position.
class NameIndex {
public:
    explicit NameIndex(const commands::Database& db);
    struct Entry {
        std::vector<std::string> words;  // upper case; a function's last word without '['
        std::string name;                // the database name
        bool function;
    };
    // Candidates whose first word is `word`, longest first.
    const std::vector<Entry>* candidates(const std::string& word) const;

private:
    std::unordered_map<std::string, std::vector<Entry>> byFirstWord_;
};

// Everything one compilation shares between files.
struct ParseContext {
    const commands::Database* db = nullptr;
    const NameIndex* names = nullptr;
    IncludeLoader loader;
    std::vector<std::string> files;            // file names for diagnostics, by Pos::file
    std::unordered_set<std::string> included;  // include paths already compiled
    std::vector<Diagnostic> diagnostics;
    int includeDepth = 0;
    bool tooManyErrors() const { return diagnostics.size() >= 50; }
};

// Parses one file's text (registered as files[fileIndex]) into statements.
Block parseSource(std::string_view text, int fileIndex, ParseContext& ctx);

}  // namespace vantor::compiler
