// Source text to tokens, one at a time, for the parser. Identifiers are views
// into an upper-cased copy of the text made once, so no token owns a string;
// the token after the cursor is scanned once however often it is peeked.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/resources/command_db.h"
#include "compiler/ast.h"

namespace vantor::compiler {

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
    // Candidates whose first word is `word` (upper case), longest first.
    const std::vector<Entry>* candidates(std::string_view word) const;

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::vector<Entry>, Hash, std::equal_to<>> byFirstWord_;
    // Bit n of [c] is set when a first word starting with c has n letters (n < 64):
    // most variable names and numbers are turned away without hashing them.
    std::array<uint64_t, 256> lengthsByFirst_{};
};

enum class Tok { End, Newline, Colon, Comma, Semicolon, LParen, RParen, Op, Int, Float, String, Ident, Hash, Bad };

struct Token {
    Tok kind = Tok::End;
    Pos pos;
    // Identifier (upper case, suffix kept), operator or string value; a view
    // into the source or its upper-cased copy, valid while the scanner lives.
    std::string_view text;
    int64_t i = 0;
    float f = 0;
    size_t end = 0;  // offset just past the token
};

// A syntax error: scanning and parsing stop the statement with it.
struct ParseError {
    Pos pos;
    std::string message;
};

class Scanner {
public:
    // `diagnostics` receives the one error reported without stopping (an
    // unclosed REMSTART block).
    Scanner(std::string_view text, int file, std::vector<Diagnostic>& diagnostics);

    // The next token, consumed or not. The one peeked at is kept, so the
    // parser's many looks at it cost a comparison each.
    Token next() {
        if (!lookingAt()) return scan();
        p_ = ahead_.after;
        line_ = ahead_.line;
        lineStart_ = ahead_.lineStart;
        pendingNewline_ = ahead_.pending;
        return ahead_.token;
    }
    const Token& peek() {
        if (!lookingAt()) lookAhead();
        return ahead_.token;
    }

    // Skips blanks and comments, but not line ends. A REMSTART block counts as
    // a line end, left pending for next().
    void skipBlanks();
    Pos here() {
        skipBlanks();
        return posAt(p_);
    }
    // Whether the word `w` (upper case) stands at `off`, ending there.
    bool wordAt(size_t off, std::string_view w) const;
    // Matches the longest database name at the cursor and steps over it.
    // Functions must be followed by '(' (which is consumed); commands end at a
    // word boundary.
    const NameIndex::Entry* matchName(const NameIndex& names, bool functions);
    // Skips to the next line after an error, unless the text since
    // `statementStart` already ended its line.
    void recover(size_t statementStart);

    // The cursor: an offset into the text. Moving it back is allowed only to an
    // offset on the same line.
    size_t offset() const { return p_; }
    void seek(size_t offset) { p_ = offset; }
    void seekEnd() { p_ = src_.size(); }
    std::string_view source() const { return src_; }

    [[noreturn]] void fail(Pos pos, std::string message) const { throw ParseError{pos, std::move(message)}; }

private:
    Pos posAt(size_t off) const { return Pos{file_, line_, int(off - lineStart_) + 1}; }
    bool lookingAt() const { return ahead_.valid && ahead_.from == p_ && ahead_.fromPending == pendingNewline_; }
    void lookAhead();
    Token scan();
    Token number(Token& t);

    std::string_view src_;
    std::string upper_;  // src_ with ASCII letters upper-cased
    int file_;
    std::vector<Diagnostic>& diagnostics_;
    size_t p_ = 0;
    int line_ = 1;
    size_t lineStart_ = 0;
    bool pendingNewline_ = false;
    bool remReported_ = false;

    // The token peek() scanned at `peekFrom_`, and the scanner's state after it.
    struct Lookahead {
        bool valid = false;
        size_t from = 0;
        bool fromPending = false;
        Token token;
        size_t after = 0;
        int line = 1;
        size_t lineStart = 0;
        bool pending = false;
    } ahead_;
};

bool isWordChar(char c);
bool isIdentChar(char c);

}  // namespace vantor::compiler
