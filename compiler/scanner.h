// Source text to tokens for the parser, all scanned once up front into an
// array. Identifiers are views into an upper-cased copy of the text made
// once, so no token owns a string.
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

// Character classes, by table.
namespace chars {
enum : uint8_t { Blank = 1, Digit = 2, Alpha = 4, Ident = 8, Word = 16, CommentStart = 32 };
inline constexpr std::array<uint8_t, 256> kClass = [] {
    std::array<uint8_t, 256> t{};
    for (int c : {' ', '\t', '\r', '\f', '\v'}) t[size_t(c)] = Blank;
    for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = Digit | Ident | Word;
    for (int c = 'A'; c <= 'Z'; ++c) t[size_t(c)] = t[size_t(c + 32)] = Alpha | Ident | Word;
    t['_'] = Ident | Word;
    t['$'] = t['#'] = Word;
    t['R'] |= CommentStart;  // REM, REMSTART (the scanner looks at the upper-cased text)
    t['r'] |= CommentStart;
    t['`'] = CommentStart;
    return t;
}();
inline bool is(char c, uint8_t cls) { return kClass[uint8_t(c)] & cls; }
}  // namespace chars

inline bool isWordChar(char c) { return chars::is(c, chars::Word); }
inline bool isIdentChar(char c) { return chars::is(c, chars::Ident); }

// All overloads of one database name, in database order.
struct Overloads {
    std::string name;  // the database name ("PRINT", "SIN[", "+[")
    bool function = false;
    std::vector<const commands::Command*> list;
};

// Command and function names of a database, indexed by their first word for the
// longest-match lookup at a source position, and every name's overloads.
class NameIndex {
public:
    explicit NameIndex(const commands::Database& db);
    struct Entry {
        std::vector<std::string> words;  // upper case; a function's last word without '['
        std::string name;                // the database name
        bool function;
        const Overloads* overloads;
        int keyword;  // the statement keyword this name is (kw::...), or -1
    };
    // Candidates whose first word is `word` (upper case), longest first.
    const std::vector<Entry>* candidates(std::string_view word) const;
    // Whether some name's first word begins with `c` (upper case).
    bool mayBegin(char c) const { return lengthsByFirst_[uint8_t(c)] != 0; }
    // The overloads of a database name; an empty list when there are none.
    const Overloads& overloads(std::string_view name) const;

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::vector<Entry>, Hash, std::equal_to<>> byFirstWord_;
    std::unordered_map<std::string, Overloads, Hash, std::equal_to<>> overloads_;
    Overloads none_;
    commands::Command intVal_;  // the runtime's integer VAL, when the database lacks it
    // Bit n of [c] is set when a first word starting with c has n letters (n < 64):
    // most variable names and numbers are turned away without hashing them.
    std::array<uint64_t, 256> lengthsByFirst_{};
};

// The words the parser tests for. They are interned first, in this order, so
// that a word's name id is its keyword number.
namespace kw {
enum : int {
    If,
    Then,
    Else,
    EndIf,
    Do,
    Loop,
    While,
    EndWhile,
    Repeat,
    Until,
    For,
    To,
    Step,
    Next,
    Exit,
    Goto,
    Gosub,
    Return,
    End,
    Stop,
    Function,
    EndFunction,
    ExitFunction,
    Data,
    Read,
    Restore,
    Print,
    Input,
    Inc,
    Dec,
    Dim,
    Undim,
    Let,
    And,
    Or,
    Not,
    Rem,
    RemStart,
    RemEnd,
    SaveArray,
    LoadArray,
    Include,
    Count
};
}
// `text` with ASCII letters upper-cased (the programs never change the C locale),
// placed in `arena` and followed there by a NUL the scanner's loops stop at.
std::string_view upperCased(std::string_view text, Arena& arena);

// A keyword's text ("SAVE ARRAY" for kw::SaveArray).
std::string_view keywordText(int keyword);
// The keyword spelled `word` (upper case), or -1.
int keywordOf(std::string_view word);

// Identifiers of one compilation, interned: each distinct upper-case name gets
// a small number once, and the parser and code generator compare and index by
// it. Texts are views that must outlive the compilation (ParseContext keeps
// the sources).
class Names {
public:
    explicit Names(const NameIndex& index);
    // Names are short: a byte-at-a-time hash (FNV-1a) beats the library's. The
    // scanner folds it in while it reads a name (hashStep), so the table is
    // given the hash and never hashes a name itself.
    static constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;
    static uint64_t hashStep(uint64_t h, char c) { return (h ^ uint8_t(c)) * 0x100000001b3ull; }
    static uint64_t hashOf(std::string_view s) {
        uint64_t h = kHashStart;
        for (const char c : s) h = hashStep(h, c);
        return h;
    }
    // `hash` is hashOf(upper).
    int intern(std::string_view upper, uint64_t hash) {
        auto [it, added] = ids_.try_emplace(Key{upper, size_t(hash)}, int(texts_.size()));
        if (added) {
            texts_.push_back(upper);
            commands_.emplace_back();
        }
        return it->second;
    }
    std::string_view text(int id) const { return texts_[size_t(id)]; }
    size_t size() const { return texts_.size(); }
    // A word that cannot name a variable (keywords and operators words).
    static bool isKeyword(int id) { return id >= 0 && id < kw::SaveArray; }
    // A word that opens or continues a statement structure.
    static bool isStatementKeyword(int id) { return id >= 0 && id < kw::Include && (id < kw::And || id > kw::RemEnd); }
    // The database names whose first word is name `id`, or nullptr; looked up once per name.
    const std::vector<NameIndex::Entry>* commands(int id) {
        Commands& c = commands_[size_t(id)];
        if (!c.known) c = {true, index_.candidates(texts_[size_t(id)])};
        return c.list;
    }

private:
    struct Commands {
        bool known = false;
        const std::vector<NameIndex::Entry>* list = nullptr;
    };
    const NameIndex& index_;
    struct Key {
        std::string_view text;
        size_t hash;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return k.hash; }
    };
    struct KeyEqual {
        bool operator()(const Key& a, const Key& b) const {
            if (a.hash != b.hash || a.text.size() != b.text.size()) return false;
            for (size_t k = 0; k < a.text.size(); ++k)
                if (a.text[k] != b.text[k]) return false;
            return true;
        }
    };
    std::unordered_map<Key, int, KeyHash, KeyEqual> ids_;
    std::vector<std::string_view> texts_;
    std::vector<Commands> commands_;
};

// Error: a malformed literal; `text` holds the message, reported when the
// parser reaches the token.
enum class Tok : uint8_t {
    End,
    Newline,
    Colon,
    Comma,
    Semicolon,
    LParen,
    RParen,
    Op,
    Int,
    Float,
    String,
    Ident,
    Hash,
    Bad,
    Error
};

struct Token {
    Tok kind = Tok::End;
    int name = -1;  // Ident: the interned name
    Pos pos;
    float f = 0;
    // Identifier (upper case, suffix kept), operator or string value; a view
    // into the source or its upper-cased copy, valid while the scanner lives.
    std::string_view text;
    int64_t i = 0;
    size_t begin = 0;  // offset of the token's first character
    size_t end = 0;    // offset just past the token
};

// A syntax error: scanning and parsing stop the statement with it.
struct ParseError {
    Pos pos;
    std::string message;
};

// The tokens of one text, scanned once up front into an array the parser
// walks with a cursor: a look at the next token, or the one after, is an
// index, and going back to a mark is an assignment.
class Scanner {
public:
    // Scans all of `text` into `tokens` (emptied first; the caller keeps the
    // buffer for the next text). `upper` is `text` with ASCII letters
    // upper-cased, followed by a NUL (upperCased() makes it); both must outlive
    // the syntax tree (names and string literals are views into them).
    // `diagnostics` receives the one error reported without stopping (an
    // unclosed REMSTART block).
    Scanner(std::string_view text, std::string_view upper, int file, Names& names, std::vector<Diagnostic>& diagnostics,
            std::vector<Token>& tokens);

    // The next token, which stays next; a malformed literal fails here. The
    // reference stays valid until a name is matched (matchName, matchAt).
    const Token& peek() const { return checked(tokens_[at_]); }
    // The token after it.
    const Token& peekSecond() const {
        const size_t at = tokens_[at_].kind == Tok::End ? at_ : at_ + 1;
        return checked(tokens_[at]);
    }
    // Consumes the next token (the end stays next once reached).
    const Token& next() {
        const Token& t = peek();
        at_ += t.kind != Tok::End;
        return t;
    }

    // Matches the longest database name standing at the next token and steps
    // over it. Functions must be followed by '(' (which is consumed); commands
    // end at a word boundary.
    const NameIndex::Entry* matchName(const NameIndex& names, bool functions);
    // The same among `list`, the candidates for the word of the next token.
    const NameIndex::Entry* matchAt(const std::vector<NameIndex::Entry>& list, bool functions);

    // Marks the next token as the start of a statement. Tokens before it are
    // done with: a name ending inside a token may move them.
    void markStatement() { statementStart_ = at_; }
    void seekEnd() { at_ = tokens_.size() - 1; }
    // Skips to the line end after an error, unless the tokens since the
    // statement's start already ended their line.
    void recover();
    std::string_view source() const { return src_; }

    [[noreturn]] void fail(Pos pos, std::string message) const { throw ParseError{pos, std::move(message)}; }

private:
    static const Token& checked(const Token& t) {
        if (t.kind == Tok::Error) [[unlikely]]
            failAt(t);
        return t;
    }
    [[noreturn]] static void failAt(const Token& t);
    // Scans from the cursor p_ to the end of the text, appending to tokens_.
    void scanAll();
    // Scans from the cursor p_, appending to `out`, up to the End token or the
    // first token for which stop(token) holds.
    template <class Stop>
    void scanInto(std::vector<Token>& out, Stop stop);
    // Puts the cursor at the token starting at text offset `off` (after blanks),
    // scanning again from there when a token straddles it.
    void moveTo(size_t off);
    void skipBlanks() {
        while (chars::is(upper_.data()[p_], chars::Blank)) ++p_;  // the NUL after upper_ is no blank
        if (p_ < src_.size() && chars::is(src_[p_], chars::CommentStart)) skipComments();
    }
    void skipComments();
    // Whether the word `w` (upper case) stands at `off`, ending there.
    bool wordAt(size_t off, std::string_view w) const;
    Pos posAt(size_t off) const { return Pos{file_, line_, int(off - lineStart_) + 1}; }
    void scan(Token& t);
    void number(Token& t);

    // The scanning state, saved and put back around a scan from elsewhere.
    struct ScanState {
        size_t p;
        int line;
        size_t lineStart;
        bool pendingNewline;
    };
    ScanState scanState() const { return {p_, line_, lineStart_, pendingNewline_}; }
    void setScanState(const ScanState& s) {
        p_ = s.p;
        line_ = s.line;
        lineStart_ = s.lineStart;
        pendingNewline_ = s.pendingNewline;
    }

    std::string_view src_;
    std::string_view upper_;  // src_ with ASCII letters upper-cased
    int file_;
    Names& names_;
    std::vector<Diagnostic>& diagnostics_;
    std::vector<Token>& tokens_;  // ends with the End token
    size_t at_ = 0;               // the cursor: index of the next token
    size_t statementStart_ = 0;   // see markStatement

    // The scanning state.
    size_t p_ = 0;
    int line_ = 1;
    size_t lineStart_ = 0;
    bool pendingNewline_ = false;
    bool remReported_ = false;
};

}  // namespace vantor::compiler
