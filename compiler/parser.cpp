#include "compiler/parser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace vantor::compiler {

namespace {

bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)); }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Splits a database name into words; false for names that cannot be written in
// source as words (operators, the comment marker).
bool splitName(const std::string& name, std::vector<std::string>& words, bool& function) {
    std::string n = name;
    function = !n.empty() && n.back() == '[';
    if (function) n.pop_back();
    words.clear();
    size_t i = 0;
    while (i < n.size()) {
        while (i < n.size() && n[i] == ' ') ++i;
        size_t start = i;
        while (i < n.size() && n[i] != ' ') {
            if (!isWordChar(n[i])) return false;
            ++i;
        }
        if (i > start) words.push_back(n.substr(start, i - start));
    }
    return !words.empty();
}

}  // namespace

NameIndex::NameIndex(const commands::Database& db) {
    for (const commands::Command& c : db.commands) {
        Entry e;
        if (!splitName(c.name, e.words, e.function)) continue;
        e.name = c.name;
        auto& list = byFirstWord_[e.words.front()];
        bool dup = std::any_of(list.begin(), list.end(), [&](const Entry& x) { return x.name == e.name; });
        if (!dup) list.push_back(std::move(e));
    }
    for (auto& [word, list] : byFirstWord_)
        std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
            size_t la = 0, lb = 0;
            for (auto& w : a.words) la += w.size() + 1;
            for (auto& w : b.words) lb += w.size() + 1;
            return la > lb;
        });
}

const std::vector<NameIndex::Entry>* NameIndex::candidates(const std::string& word) const {
    auto it = byFirstWord_.find(word);
    return it == byFirstWord_.end() ? nullptr : &it->second;
}

namespace {

enum class Tok { End, Newline, Colon, Comma, Semicolon, LParen, RParen, Op, Int, Float, String, Ident, Hash, Bad };

struct Token {
    Tok kind = Tok::End;
    Pos pos;
    std::string text;  // identifier (upper case, suffix kept), operator, string value
    int64_t i = 0;
    float f = 0;
    size_t end = 0;    // offset just past the token
};

struct ParseError {
    Pos pos;
    std::string message;
};

class Parser {
public:
    Parser(std::string_view text, int file, ParseContext& ctx) : src_(text), file_(file), ctx_(ctx) {}

    Block parseProgram() {
        Block out;
        parseStatements(out, Context::Top);
        return out;
    }

private:
    enum class Context { Top, Block, Function, SingleLineIf };

    std::string_view src_;
    int file_;
    ParseContext& ctx_;
    size_t p_ = 0;
    int line_ = 1;
    size_t lineStart_ = 0;
    bool atLineStart_ = true;  // no statement began on this line yet
    bool inFunction_ = false;
    int loopDepth_ = 0;

    // ---- scanning -------------------------------------------------------

    Pos posAt(size_t off) const {
        // Only called for offsets on the current line or after lineStart_.
        return Pos{file_, line_, int(off - lineStart_) + 1};
    }
    Pos here() { skipBlanks(); return posAt(p_); }

    [[noreturn]] void fail(Pos pos, std::string message) { throw ParseError{pos, std::move(message)}; }

    bool wordAt(size_t off, std::string_view w) const {
        if (off + w.size() > src_.size()) return false;
        for (size_t k = 0; k < w.size(); ++k)
            if (std::toupper(static_cast<unsigned char>(src_[off + k])) != w[k]) return false;
        return off + w.size() == src_.size() || !isWordChar(src_[off + w.size()]);
    }

    // Skips blanks and comments, but not line ends. A REMSTART block counts as a
    // line end and is left as a pseudo newline at p_ (handled by next()).
    void skipBlanks() {
        for (;;) {
            while (p_ < src_.size() && isBlank(src_[p_])) ++p_;
            if (p_ >= src_.size()) return;
            char c = src_[p_];
            if (c == '`') {
                while (p_ < src_.size() && src_[p_] != '\n') ++p_;
                return;
            }
            if ((c == 'r' || c == 'R') && wordAt(p_, "REM")) {
                while (p_ < src_.size() && src_[p_] != '\n') ++p_;
                return;
            }
            if ((c == 'r' || c == 'R') && wordAt(p_, "REMSTART")) {
                Pos start = posAt(p_);
                p_ += 8;
                for (;;) {
                    if (p_ >= src_.size()) {
                        if (!remReported_) report(start, "REMSTART without REMEND");
                        remReported_ = true;
                        return;
                    }
                    if (src_[p_] == '\n') {
                        ++p_;
                        ++line_;
                        lineStart_ = p_;
                        continue;
                    }
                    if ((src_[p_] == 'r' || src_[p_] == 'R') && wordAt(p_, "REMEND") &&
                        (p_ == 0 || !isWordChar(src_[p_ - 1]))) {
                        p_ += 6;
                        pendingNewline_ = true;
                        break;
                    }
                    ++p_;
                }
                continue;
            }
            return;
        }
    }
    bool pendingNewline_ = false;
    bool remReported_ = false;

    Token peek() {
        size_t save = p_;
        int saveLine = line_;
        size_t saveStart = lineStart_;
        bool savePending = pendingNewline_;
        Token t = next();
        p_ = save;
        line_ = saveLine;
        lineStart_ = saveStart;
        pendingNewline_ = savePending;
        return t;
    }

    Token next() {
        skipBlanks();
        Token t;
        t.pos = posAt(p_);
        if (pendingNewline_) {
            pendingNewline_ = false;
            t.kind = Tok::Newline;
            t.end = p_;
            return t;
        }
        if (p_ >= src_.size()) {
            t.kind = Tok::End;
            t.end = p_;
            return t;
        }
        char c = src_[p_];
        auto single = [&](Tok k) {
            t.kind = k;
            t.text = std::string(1, c);
            ++p_;
            t.end = p_;
            return t;
        };
        switch (c) {
            case '\n':
                ++p_;
                ++line_;
                lineStart_ = p_;
                t.kind = Tok::Newline;
                t.end = p_;
                return t;
            case ':': return single(Tok::Colon);
            case ',': return single(Tok::Comma);
            case ';': return single(Tok::Semicolon);
            case '(': return single(Tok::LParen);
            case ')': return single(Tok::RParen);
            case '#': return single(Tok::Hash);
            case '+': case '-': case '*': case '/': case '^': case '=': return single(Tok::Op);
            case '<':
            case '>': {
                t.kind = Tok::Op;
                t.text = std::string(1, c);
                ++p_;
                if (p_ < src_.size() && (src_[p_] == '=' || (c == '<' && src_[p_] == '>'))) t.text += src_[p_++];
                t.end = p_;
                return t;
            }
            case '"': {
                size_t start = ++p_;
                while (p_ < src_.size() && src_[p_] != '"' && src_[p_] != '\n') ++p_;
                if (p_ >= src_.size() || src_[p_] != '"') fail(t.pos, "expected a closing '\"' before the end of the line");
                t.text = std::string(src_.substr(start, p_ - start));
                ++p_;
                if (t.text.size() > 255) fail(t.pos, "string literal longer than 255 characters");
                if (t.text.find('\0') != std::string::npos) fail(t.pos, "string literal contains a NUL byte");
                t.kind = Tok::String;
                t.end = p_;
                return t;
            }
            case '%': {
                size_t start = ++p_;
                uint64_t v = 0;
                while (p_ < src_.size() && (src_[p_] == '0' || src_[p_] == '1')) {
                    v = v * 2 + uint64_t(src_[p_] - '0');
                    if (v > 0xFFFFFFFFull) fail(t.pos, "binary literal does not fit in 32 bits");
                    ++p_;
                }
                if (p_ == start) fail(t.pos, "expected binary digits after '%'");
                t.kind = Tok::Int;
                t.i = int64_t(int32_t(uint32_t(v)));
                t.end = p_;
                return t;
            }
            default: break;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && p_ + 1 < src_.size() &&
                                                           std::isdigit(static_cast<unsigned char>(src_[p_ + 1])))) {
            return number(t);
        }
        if (isIdentStart(c)) {
            size_t start = p_;
            while (p_ < src_.size() && isIdentChar(src_[p_])) ++p_;
            if (p_ < src_.size() && (src_[p_] == '#' || src_[p_] == '$')) ++p_;
            t.kind = Tok::Ident;
            t.text = upper(src_.substr(start, p_ - start));
            t.end = p_;
            return t;
        }
        ++p_;
        t.kind = Tok::Bad;
        t.text = std::string(1, c);
        t.end = p_;
        return t;
    }

    Token number(Token& t) {
        size_t start = p_;
        if (src_[p_] == '0' && p_ + 1 < src_.size() && (src_[p_ + 1] == 'x' || src_[p_ + 1] == 'X')) {
            p_ += 2;
            size_t digits = p_;
            uint64_t v = 0;
            while (p_ < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[p_]))) {
                char d = char(std::tolower(static_cast<unsigned char>(src_[p_])));
                v = v * 16 + uint64_t(d <= '9' ? d - '0' : d - 'a' + 10);
                if (v > 0xFFFFFFFFull) fail(t.pos, "hexadecimal literal does not fit in 32 bits");
                ++p_;
            }
            if (p_ == digits) fail(t.pos, "expected hexadecimal digits after '0x'");
            t.kind = Tok::Int;
            t.i = int64_t(int32_t(uint32_t(v)));
            t.end = p_;
            return t;
        }
        bool isFloat = false;
        while (p_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[p_]))) ++p_;
        if (p_ < src_.size() && src_[p_] == '.') {
            isFloat = true;
            ++p_;
            while (p_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[p_]))) ++p_;
        }
        if (p_ < src_.size() && (src_[p_] == 'e' || src_[p_] == 'E')) {
            size_t q = p_ + 1;
            if (q < src_.size() && (src_[q] == '+' || src_[q] == '-')) ++q;
            if (q < src_.size() && std::isdigit(static_cast<unsigned char>(src_[q]))) {
                isFloat = true;
                p_ = q;
                while (p_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[p_]))) ++p_;
            }
        }
        std::string text(src_.substr(start, p_ - start));
        t.end = p_;
        if (isFloat) {
            t.kind = Tok::Float;
            double d = std::strtod(text.c_str(), nullptr);
            if (!std::isfinite(float(d))) fail(t.pos, "float literal out of range");
            t.f = float(d);
            return t;
        }
        t.kind = Tok::Int;
        if (text.size() > 11) fail(t.pos, "integer literal larger than 2147483647");
        t.i = std::strtoll(text.c_str(), nullptr, 10);
        if (t.i > 2147483648LL) fail(t.pos, "integer literal larger than 2147483647");
        return t;
    }

    // Tries to match the longest database name at the current position. Functions
    // must be followed by '(' (which is consumed); commands end at a word boundary.
    const NameIndex::Entry* matchName(bool functions) {
        skipBlanks();
        if (pendingNewline_ || p_ >= src_.size() || !isWordChar(src_[p_])) return nullptr;
        size_t e = p_;
        while (e < src_.size() && isWordChar(src_[e])) ++e;
        const auto* list = ctx_.names->candidates(upper(src_.substr(p_, e - p_)));
        if (!list) return nullptr;
        for (const NameIndex::Entry& entry : *list) {
            if (entry.function != functions) continue;
            size_t q = p_;
            bool ok = true;
            for (size_t w = 0; w < entry.words.size() && ok; ++w) {
                if (w > 0) {
                    size_t b = q;
                    while (q < src_.size() && (src_[q] == ' ' || src_[q] == '\t')) ++q;
                    if (q == b) ok = false;
                }
                if (ok && !wordAt(q, entry.words[w])) ok = false;
                if (ok) q += entry.words[w].size();
            }
            if (!ok) continue;
            if (functions) {
                size_t r = q;
                while (r < src_.size() && (src_[r] == ' ' || src_[r] == '\t')) ++r;
                if (r >= src_.size() || src_[r] != '(') continue;
                q = r + 1;
            }
            p_ = q;
            return &entry;
        }
        return nullptr;
    }

    void report(Pos pos, std::string message) { ctx_.diagnostics.push_back({pos, std::move(message)}); }

    bool isStatementEnd(const Token& t, Context c) const {
        if (t.kind == Tok::End || t.kind == Tok::Newline || t.kind == Tok::Colon) return true;
        return c == Context::SingleLineIf && t.kind == Tok::Ident && t.text == "ELSE";
    }

    void expectStatementEnd(Context c) {
        Token t = peek();
        if (!isStatementEnd(t, c)) fail(t.pos, "expected the end of the statement, found " + describe(t));
    }

    static std::string describe(const Token& t) {
        switch (t.kind) {
            case Tok::End: return "the end of the file";
            case Tok::Newline: return "the end of the line";
            case Tok::String: return "a string";
            case Tok::Int:
            case Tok::Float: return "a number";
            case Tok::Ident: return "'" + t.text + "'";
            default: return "'" + t.text + "'";
        }
    }

    // Skips to the next line after an error. When the failed statement has
    // already consumed its line end, the next line is left alone.
    void recover() {
        pendingNewline_ = false;
        if (p_ > statementStart_ && src_[p_ - 1] == '\n') return;
        while (p_ < src_.size() && src_[p_] != '\n') ++p_;
    }
    size_t statementStart_ = 0;

    // ---- statements -----------------------------------------------------

    // Block terminators by context; returns true when the upcoming statement
    // is one of `ends` (not consumed).
    bool atKeyword(std::initializer_list<const char*> words) {
        Token t = peek();
        if (t.kind != Tok::Ident) return false;
        for (const char* w : words)
            if (t.text == w) return true;
        return false;
    }

    // Parses statements until the end of the file or, in nested contexts, until
    // a terminator keyword in `ends` stands at the start of a statement.
    void parseStatements(Block& out, Context c, std::initializer_list<const char*> ends = {}) {
        (void)c;
        for (;;) {
            if (ctx_.tooManyErrors()) {
                p_ = src_.size();
                return;
            }
            // Scanning the next token can fail too (a bad literal), so the whole
            // step recovers at the next line.
            try {
                Token t = peek();
                if (t.kind == Tok::End) return;
                if (t.kind == Tok::Newline) {
                    next();
                    atLineStart_ = true;
                    continue;
                }
                if (t.kind == Tok::Colon) {
                    next();
                    continue;
                }
                if (ends.size() && atKeyword(ends)) return;
                operators_ = 0;
                statementStart_ = p_;
                size_t before = out.size();
                parseStatement(out, Context::Block);
                bool label = out.size() > before && out.back()->kind == Stmt::Label;
                atLineStart_ = false;
                if (!label) expectStatementEnd(Context::Block);
            } catch (const ParseError& e) {
                report(e.pos, e.message);
                recover();
            }
        }
    }

    void parseStatement(Block& out, Context c) {
        DepthGuard g(*this, peek().pos);
        Token t = peek();
        auto stmt = std::make_unique<Stmt>();
        stmt->pos = t.pos;

        // Label: a name immediately followed by ':' at the start of a line.
        if (t.kind == Tok::Ident && atLineStart_ && t.end < src_.size() && src_[t.end] == ':' &&
            isIdentChar(src_[t.end - 1]) && !isKeyword(t.text)) {
            next();
            next();
            stmt->kind = Stmt::Label;
            stmt->name = t.text;
            out.push_back(std::move(stmt));
            atLineStart_ = false;
            // Statements may follow the label on the same line.
            return;
        }

        if (t.kind == Tok::Hash) {
            next();
            Token w = next();
            if (w.kind != Tok::Ident || w.text != "INCLUDE") fail(t.pos, "expected #INCLUDE");
            Token f = next();
            if (f.kind != Tok::String) fail(f.pos, "expected a file name in quotes after #INCLUDE");
            include(t.pos, f.text, out);
            return;
        }

        if (t.kind == Tok::Ident) {
            // `name = expr` is an assignment whatever the name.
            size_t save = p_;
            next();
            Token after = peek();
            p_ = save;
            if (after.kind == Tok::Op && after.text == "=" && t.text != "LET") {
                parseAssignment(*stmt);
                out.push_back(std::move(stmt));
                return;
            }
        }

        std::string keyword;
        const NameIndex::Entry* cmd = nullptr;
        if (t.kind == Tok::Ident || t.kind == Tok::Int || t.kind == Tok::Float) {
            size_t save = p_;
            cmd = matchName(false);
            if (cmd) {
                std::string n = cmd->name;
                if (isStatementKeyword(n)) {
                    keyword = n;
                } else {
                    parseCommandArgs(*stmt, n, c);
                    out.push_back(std::move(stmt));
                    return;
                }
            } else if (t.kind == Tok::Ident && isStatementKeyword(t.text)) {
                keyword = t.text;
                next();
            } else {
                p_ = save;
            }
        }

        if (!keyword.empty()) {
            parseKeyword(keyword, *stmt, out, c);
            if (stmt) out.push_back(std::move(stmt));
            return;
        }

        if (t.kind == Tok::Ident) {
            next();
            if (peek().kind == Tok::LParen) {
                ExprPtr target = parseIndexTail(t);
                Token eq = peek();
                if (eq.kind == Tok::Op && eq.text == "=") {
                    next();
                    stmt->kind = Stmt::Assign;
                    stmt->target = std::move(target);
                    stmt->exprs.push_back(parseExpr());
                } else {
                    stmt->kind = Stmt::UserCall;
                    stmt->target = std::move(target);
                }
                out.push_back(std::move(stmt));
                return;
            }
            fail(t.pos, "unknown command '" + t.text + "'");
        }
        fail(t.pos, "expected a statement, found " + describe(t));
    }

    static bool isKeyword(const std::string& w) {
        static const char* const words[] = {"IF", "THEN", "ELSE", "ENDIF", "DO", "LOOP", "WHILE", "ENDWHILE",
                                            "REPEAT", "UNTIL", "FOR", "TO", "STEP", "NEXT", "EXIT", "GOTO",
                                            "GOSUB", "RETURN", "END", "STOP", "FUNCTION", "ENDFUNCTION",
                                            "EXITFUNCTION", "DATA", "READ", "RESTORE", "PRINT", "INPUT", "INC",
                                            "DEC", "DIM", "UNDIM", "LET", "AND", "OR", "NOT", "REM",
                                            "REMSTART", "REMEND"};
        for (const char* k : words)
            if (w == k) return true;
        return false;
    }

    static bool isStatementKeyword(const std::string& w) {
        static const char* const words[] = {"IF", "ELSE", "ENDIF", "DO", "LOOP", "WHILE", "ENDWHILE", "REPEAT",
                                            "UNTIL", "FOR", "NEXT", "EXIT", "GOTO", "GOSUB", "RETURN", "END",
                                            "STOP", "FUNCTION", "ENDFUNCTION", "EXITFUNCTION", "DATA", "READ",
                                            "RESTORE", "PRINT", "INPUT", "INC", "DEC", "DIM", "UNDIM", "LET",
                                            "SAVE ARRAY", "LOAD ARRAY", "THEN", "TO", "STEP"};
        for (const char* k : words)
            if (w == k) return true;
        return false;
    }

    void parseAssignment(Stmt& s) {
        Token name = next();
        s.kind = Stmt::Assign;
        auto v = std::make_unique<Expr>();
        v->kind = Expr::Var;
        v->pos = name.pos;
        v->s = name.text;
        s.target = std::move(v);
        next();  // '='
        s.exprs.push_back(parseExpr());
    }

    void parseCommandArgs(Stmt& s, const std::string& name, Context c) {
        s.kind = Stmt::Command;
        s.name = name;
        if (isStatementEnd(peek(), c)) return;
        for (;;) {
            s.exprs.push_back(parseExpr());
            if (peek().kind != Tok::Comma) break;
            next();
        }
    }

    Token expectIdent(const char* what) {
        Token t = next();
        if (t.kind != Tok::Ident) fail(t.pos, std::string("expected ") + what + ", found " + describe(t));
        return t;
    }

    void expectOp(const char* op, const char* what) {
        Token t = next();
        if (t.kind != Tok::Op || t.text != op) fail(t.pos, std::string("expected ") + what + ", found " + describe(t));
    }

    void expectKind(Tok k, const char* what) {
        Token t = next();
        if (t.kind != k) fail(t.pos, std::string("expected ") + what + ", found " + describe(t));
    }

    // A variable or array element written to by READ, INPUT, INC, FOR.
    ExprPtr parseTarget() {
        Token t = expectIdent("a variable");
        if (peek().kind == Tok::LParen) return parseIndexTail(t);
        auto v = std::make_unique<Expr>();
        v->kind = Expr::Var;
        v->pos = t.pos;
        v->s = t.text;
        return v;
    }

    void parseBlockUntil(Block& body, Context c, std::initializer_list<const char*> ends, const Pos& open,
                         const char* opener, const char* closer) {
        bool saveStart = atLineStart_;
        parseStatements(body, c, ends);
        (void)saveStart;
        if (peek().kind == Tok::End) fail(open, std::string(opener) + " without " + closer);
    }

    void parseKeyword(const std::string& kw, Stmt& s, Block& out, Context c) {
        if (kw == "LET") {
            Token name = peek();
            if (name.kind != Tok::Ident) fail(name.pos, "expected a variable after LET");
            ExprPtr target = parseTarget();
            expectOp("=", "'=' in the assignment");
            s.kind = Stmt::Assign;
            s.target = std::move(target);
            s.exprs.push_back(parseExpr());
            return;
        }
        if (kw == "IF") {
            s.kind = Stmt::If;
            s.exprs.push_back(parseExpr());
            bool then = false;
            if (peek().kind == Tok::Ident && peek().text == "THEN") {
                next();
                then = true;
            }
            Token t = peek();
            if (t.kind == Tok::Newline || t.kind == Tok::End || t.kind == Tok::Colon) {
                parseBlockUntil(s.body, Context::Block, {"ELSE", "ENDIF"}, s.pos, "IF", "ENDIF");
                Token k = next();
                if (k.text == "ELSE") {
                    s.hasElse = true;
                    parseBlockUntil(s.elseBody, Context::Block, {"ENDIF", "ELSE"}, s.pos, "IF", "ENDIF");
                    Token k2 = next();
                    if (k2.text == "ELSE") fail(k2.pos, "a second ELSE in the same IF");
                }
                return;
            }
            if (!then) fail(t.pos, "expected THEN or the end of the line after the IF condition");
            parseSingleLine(s.body);
            if (peek().kind == Tok::Ident && peek().text == "ELSE") {
                next();
                s.hasElse = true;
                parseSingleLine(s.elseBody);
            }
            return;
        }
        if (kw == "DO") {
            s.kind = Stmt::Do;
            ++loopDepth_;
            parseBlockUntil(s.body, Context::Block, {"LOOP"}, s.pos, "DO", "LOOP");
            --loopDepth_;
            next();
            return;
        }
        if (kw == "WHILE") {
            s.kind = Stmt::While;
            s.exprs.push_back(parseExpr());
            ++loopDepth_;
            parseBlockUntil(s.body, Context::Block, {"ENDWHILE"}, s.pos, "WHILE", "ENDWHILE");
            --loopDepth_;
            next();
            return;
        }
        if (kw == "REPEAT") {
            s.kind = Stmt::Repeat;
            ++loopDepth_;
            parseBlockUntil(s.body, Context::Block, {"UNTIL"}, s.pos, "REPEAT", "UNTIL");
            --loopDepth_;
            next();
            s.exprs.push_back(parseExpr());
            return;
        }
        if (kw == "FOR") {
            s.kind = Stmt::For;
            Token v = expectIdent("the loop variable after FOR");
            if (peek().kind == Tok::LParen) fail(v.pos, "the FOR variable must be an integer variable, not an array element");
            if (typeOfName(v.text) != Type::Int) fail(v.pos, "the FOR variable must be an integer variable");
            auto var = std::make_unique<Expr>();
            var->kind = Expr::Var;
            var->pos = v.pos;
            var->s = v.text;
            s.target = std::move(var);
            expectOp("=", "'=' after the FOR variable");
            s.exprs.push_back(parseExpr());
            Token to = next();
            if (to.kind != Tok::Ident || to.text != "TO") fail(to.pos, "expected TO in the FOR statement, found " + describe(to));
            s.exprs.push_back(parseExpr());
            if (peek().kind == Tok::Ident && peek().text == "STEP") {
                next();
                s.exprs.push_back(parseExpr());
            } else {
                s.exprs.push_back(nullptr);
            }
            ++loopDepth_;
            parseBlockUntil(s.body, Context::Block, {"NEXT"}, s.pos, "FOR", "NEXT");
            --loopDepth_;
            next();
            Token n = peek();
            if (n.kind == Tok::Ident && n.text != "ELSE") {
                next();
                s.nextName = n.text;
                s.nextPos = n.pos;
            }
            return;
        }
        if (kw == "EXIT") {
            if (loopDepth_ == 0) fail(s.pos, "EXIT outside a loop");
            s.kind = Stmt::Exit;
            return;
        }
        if (kw == "GOTO" || kw == "GOSUB") {
            s.kind = kw == "GOTO" ? Stmt::Goto : Stmt::Gosub;
            Token l = expectIdent("a label name");
            s.name = l.text;
            return;
        }
        if (kw == "RETURN") {
            s.kind = Stmt::Return;
            return;
        }
        if (kw == "END") {
            s.kind = Stmt::End;
            return;
        }
        if (kw == "STOP") {
            s.kind = Stmt::Stop;
            return;
        }
        if (kw == "FUNCTION") {
            if (inFunction_ || c == Context::SingleLineIf) fail(s.pos, "a FUNCTION cannot be declared inside another statement or function");
            s.kind = Stmt::Function;
            Token n = expectIdent("the function name");
            s.name = n.text;
            expectKind(Tok::LParen, "'(' after the function name");
            if (peek().kind != Tok::RParen) {
                for (;;) {
                    Token p = expectIdent("a parameter name");
                    s.params.push_back(p.text);
                    s.paramPos.push_back(p.pos);
                    if (peek().kind != Tok::Comma) break;
                    next();
                }
            }
            expectKind(Tok::RParen, "')' after the parameters");
            inFunction_ = true;
            int saveLoops = loopDepth_;
            loopDepth_ = 0;
            try {
                parseBlockUntil(s.body, Context::Block, {"ENDFUNCTION", "FUNCTION"}, s.pos, "FUNCTION", "ENDFUNCTION");
            } catch (...) {
                inFunction_ = false;
                loopDepth_ = saveLoops;
                throw;
            }
            inFunction_ = false;
            loopDepth_ = saveLoops;
            Token e = next();
            if (e.text == "FUNCTION") fail(s.pos, "FUNCTION without ENDFUNCTION");
            auto end = std::make_unique<Stmt>();
            end->kind = Stmt::EndFunction;
            end->pos = e.pos;
            if (!isStatementEnd(peek(), Context::Block)) end->exprs.push_back(parseExpr());
            s.body.push_back(std::move(end));
            return;
        }
        if (kw == "EXITFUNCTION") {
            if (!inFunction_) fail(s.pos, "EXITFUNCTION outside a function");
            s.kind = Stmt::ExitFunction;
            if (!isStatementEnd(peek(), c)) s.exprs.push_back(parseExpr());
            return;
        }
        if (kw == "DATA") {
            s.kind = Stmt::Data;
            for (;;) {
                Token t = next();
                bool neg = false;
                if (t.kind == Tok::Op && (t.text == "-" || t.text == "+")) {
                    neg = t.text == "-";
                    t = next();
                    if (t.kind != Tok::Int && t.kind != Tok::Float) fail(t.pos, "expected a number after the sign in DATA");
                }
                Stmt::DataValue d;
                if (t.kind == Tok::Int) {
                    int64_t v = neg ? -t.i : t.i;
                    if (v > 2147483647LL) fail(t.pos, "integer literal larger than 2147483647");
                    d.type = 'l';
                    d.i = int32_t(v);
                } else if (t.kind == Tok::Float) {
                    d.type = 'f';
                    d.f = neg ? -t.f : t.f;
                } else if (t.kind == Tok::String) {
                    d.type = 's';
                    d.s = t.text;
                } else {
                    fail(t.pos, "DATA holds only numbers and strings in quotes, found " + describe(t));
                }
                s.data.push_back(std::move(d));
                if (peek().kind != Tok::Comma) break;
                next();
            }
            return;
        }
        if (kw == "READ") {
            s.kind = Stmt::Read;
            for (;;) {
                s.targets.push_back(parseTarget());
                if (peek().kind != Tok::Comma) break;
                next();
            }
            return;
        }
        if (kw == "RESTORE") {
            s.kind = Stmt::Restore;
            if (peek().kind == Tok::Ident && peek().text != "ELSE") s.name = next().text;
            return;
        }
        if (kw == "PRINT") {
            s.kind = Stmt::Print;
            while (!isStatementEnd(peek(), c)) {
                s.exprs.push_back(parseExpr());
                Token sep = peek();
                if (sep.kind == Tok::Semicolon || sep.kind == Tok::Comma) {
                    next();
                    s.trailingSeparator = true;
                } else {
                    s.trailingSeparator = false;
                    break;
                }
            }
            return;
        }
        if (kw == "INPUT") {
            s.kind = Stmt::Input;
            if (peek().kind == Tok::String) {
                Token t = next();
                auto e = std::make_unique<Expr>();
                e->kind = Expr::StrLit;
                e->pos = t.pos;
                e->s = t.text;
                s.exprs.push_back(std::move(e));
                Token sep = next();
                if (sep.kind != Tok::Semicolon && sep.kind != Tok::Comma)
                    fail(sep.pos, "expected ';' after the INPUT prompt");
            } else {
                s.exprs.push_back(nullptr);
            }
            s.target = parseTarget();
            return;
        }
        if (kw == "INC" || kw == "DEC") {
            s.kind = Stmt::IncDec;
            s.name = kw;
            s.target = parseTarget();
            if (peek().kind == Tok::Comma) {
                next();
                s.exprs.push_back(parseExpr());
            }
            return;
        }
        if (kw == "DIM" || kw == "UNDIM") {
            s.kind = kw == "DIM" ? Stmt::Dim : Stmt::Undim;
            for (;;) {
                Token n = expectIdent("an array name");
                if (peek().kind != Tok::LParen) fail(peek().pos, "expected '(' after the array name");
                ExprPtr a = parseIndexTail(n);
                if (s.kind == Stmt::Dim && (a->args.empty() || a->args.size() > 5))
                    fail(n.pos, "DIM needs 1 to 5 upper bounds");
                s.targets.push_back(std::move(a));
                if (peek().kind != Tok::Comma) break;
                next();
            }
            return;
        }
        if (kw == "SAVE ARRAY" || kw == "LOAD ARRAY") {
            s.kind = Stmt::ArrayFile;
            s.name = kw;
            s.exprs.push_back(parseExpr());
            expectKind(Tok::Comma, "',' before the array");
            Token n = expectIdent("an array name");
            s.target = std::make_unique<Expr>();
            s.target->kind = Expr::Index;
            s.target->pos = n.pos;
            s.target->s = n.text;
            if (peek().kind == Tok::LParen) {
                next();
                expectKind(Tok::RParen, "'()' after the array name");
            }
            return;
        }
        // Keywords that only close or continue a structure.
        if (kw == "ELSE" || kw == "ENDIF" || kw == "LOOP" || kw == "ENDWHILE" || kw == "UNTIL" || kw == "NEXT" ||
            kw == "ENDFUNCTION")
            fail(s.pos, kw + " without a matching opening statement");
        fail(s.pos, "unexpected " + kw);
        (void)out;
    }

    // Statements of a one-line IF branch, up to ELSE or the end of the line.
    void parseSingleLine(Block& body) {
        for (;;) {
            Token t = peek();
            if (t.kind == Tok::Newline || t.kind == Tok::End) return;
            if (t.kind == Tok::Ident && t.text == "ELSE") return;
            if (t.kind == Tok::Colon) {
                next();
                continue;
            }
            if (t.kind == Tok::Ident && (t.text == "ENDIF" || t.text == "LOOP" || t.text == "ENDWHILE" ||
                                         t.text == "UNTIL" || t.text == "NEXT" || t.text == "ENDFUNCTION" ||
                                         t.text == "FUNCTION"))
                fail(t.pos, t.text + " cannot stand in a one-line IF");
            bool saveStart = atLineStart_;
            atLineStart_ = false;
            parseStatement(body, Context::SingleLineIf);
            atLineStart_ = saveStart;
            expectStatementEnd(Context::SingleLineIf);
        }
    }

    void include(Pos pos, const std::string& name, Block& out) {
        if (!ctx_.loader) fail(pos, "#INCLUDE is not available here");
        std::string path, text;
        if (!ctx_.loader(ctx_.files[size_t(file_)], name, path, text)) fail(pos, "cannot read the included file \"" + name + "\"");
        if (!ctx_.included.insert(path).second) return;
        if (ctx_.includeDepth > 32) fail(pos, "#INCLUDE nested too deeply");
        int index = int(ctx_.files.size());
        ctx_.files.push_back(path);
        ++ctx_.includeDepth;
        Parser inner(text, index, ctx_);
        Block b = inner.parseProgram();
        --ctx_.includeDepth;
        for (auto& st : b) out.push_back(std::move(st));
    }

    // ---- expressions ----------------------------------------------------

    ExprPtr parseIndexTail(const Token& name) {
        auto e = std::make_unique<Expr>();
        e->kind = Expr::Index;
        e->pos = name.pos;
        e->s = name.text;
        expectKind(Tok::LParen, "'('");
        parseArgs(*e);
        return e;
    }

    // Arguments up to and including ')'; the '(' has been read.
    void parseArgs(Expr& e) {
        if (peek().kind == Tok::RParen) {
            next();
            return;
        }
        for (;;) {
            e.args.push_back(parseExpr());
            Token t = next();
            if (t.kind == Tok::RParen) return;
            if (t.kind != Tok::Comma) fail(t.pos, "expected ',' or ')' in the argument list, found " + describe(t));
        }
    }

    ExprPtr binary(Op op, Pos pos, ExprPtr a, ExprPtr b) {
        // Later passes walk expressions recursively; keep chains within reason.
        if (++operators_ > 1500) fail(pos, "statement too long: more than 1500 operators");
        auto e = std::make_unique<Expr>();
        e->kind = Expr::Binary;
        e->op = op;
        e->pos = pos;
        e->args.push_back(std::move(a));
        e->args.push_back(std::move(b));
        return e;
    }

    int depth_ = 0;
    int operators_ = 0;
    struct DepthGuard {
        Parser& p;
        explicit DepthGuard(Parser& parser, Pos pos) : p(parser) {
            if (++p.depth_ > 200) p.fail(pos, "statements or expressions nested too deeply");
        }
        ~DepthGuard() { --p.depth_; }
    };

    ExprPtr parseExpr() {
        DepthGuard g(*this, peek().pos);
        ExprPtr left = parseAnd();
        while (peek().kind == Tok::Ident && peek().text == "OR") {
            Token t = next();
            left = binary(Op::Or, t.pos, std::move(left), parseAnd());
        }
        return left;
    }
    ExprPtr parseAnd() {
        ExprPtr left = parseNot();
        while (peek().kind == Tok::Ident && peek().text == "AND") {
            Token t = next();
            left = binary(Op::And, t.pos, std::move(left), parseNot());
        }
        return left;
    }
    ExprPtr parseNot() {
        if (peek().kind == Tok::Ident && peek().text == "NOT") {
            Token t = next();
            DepthGuard g(*this, t.pos);
            auto e = std::make_unique<Expr>();
            e->kind = Expr::Unary;
            e->op = Op::Not;
            e->pos = t.pos;
            e->args.push_back(parseNot());
            return e;
        }
        return parseCompare();
    }
    ExprPtr parseCompare() {
        ExprPtr left = parseAdd();
        for (;;) {
            Token t = peek();
            if (t.kind != Tok::Op) return left;
            Op op;
            if (t.text == "=") op = Op::Eq;
            else if (t.text == "<>") op = Op::Ne;
            else if (t.text == "<") op = Op::Lt;
            else if (t.text == ">") op = Op::Gt;
            else if (t.text == "<=") op = Op::Le;
            else if (t.text == ">=") op = Op::Ge;
            else return left;
            next();
            left = binary(op, t.pos, std::move(left), parseAdd());
        }
    }
    ExprPtr parseAdd() {
        ExprPtr left = parseMul();
        for (;;) {
            Token t = peek();
            if (t.kind != Tok::Op || (t.text != "+" && t.text != "-")) return left;
            next();
            left = binary(t.text == "+" ? Op::Add : Op::Sub, t.pos, std::move(left), parseMul());
        }
    }
    ExprPtr parseMul() {
        ExprPtr left = parseUnary();
        for (;;) {
            Token t = peek();
            if (t.kind != Tok::Op || (t.text != "*" && t.text != "/")) return left;
            next();
            left = binary(t.text == "*" ? Op::Mul : Op::Div, t.pos, std::move(left), parseUnary());
        }
    }
    ExprPtr parseUnary() {
        Token t = peek();
        if (t.kind == Tok::Op && (t.text == "-" || t.text == "+")) {
            next();
            DepthGuard g(*this, t.pos);
            ExprPtr operand = parseUnary();
            return negate(t, std::move(operand));
        }
        return parsePower();
    }
    ExprPtr negate(const Token& t, ExprPtr operand) {
        if (t.text == "+") {
            if (operand->kind == Expr::StrLit) fail(t.pos, "unary '+' needs a number");
            return operand;
        }
        if (operand->kind == Expr::IntLit && !operand->s.empty()) {
            // An unsigned literal still waiting for its sign (2147483648).
            operand->i = int32_t(-int64_t(std::stoll(operand->s)));
            operand->s.clear();
            operand->pos = t.pos;
            return operand;
        }
        if (operand->kind == Expr::IntLit) {
            operand->i = int32_t(0u - uint32_t(operand->i));
            operand->pos = t.pos;
            return operand;
        }
        if (operand->kind == Expr::FloatLit) {
            operand->f = -operand->f;
            operand->pos = t.pos;
            return operand;
        }
        auto e = std::make_unique<Expr>();
        e->kind = Expr::Unary;
        e->op = Op::Neg;
        e->pos = t.pos;
        e->args.push_back(std::move(operand));
        return e;
    }
    ExprPtr parsePower() {
        ExprPtr left = parsePrimary();
        for (;;) {
            Token t = peek();
            if (t.kind != Tok::Op || t.text != "^") return left;
            next();
            Token s = peek();
            ExprPtr right;
            if (s.kind == Tok::Op && (s.text == "-" || s.text == "+")) {
                next();
                right = negate(s, parsePrimary());
            } else {
                right = parsePrimary();
            }
            checkLiteral(right.get());
            left = binary(Op::Pow, t.pos, std::move(left), std::move(right));
        }
    }

    // 2147483648 is only valid with a unary minus in front of it.
    void checkLiteral(const Expr* e) {
        if (e->kind == Expr::IntLit && !e->s.empty()) fail(e->pos, "integer literal larger than 2147483647");
    }

    ExprPtr parsePrimary() {
        DepthGuard g(*this, peek().pos);
        Token t = peek();
        if (t.kind == Tok::Ident || t.kind == Tok::Int || t.kind == Tok::Float) {
            if (const NameIndex::Entry* fn = matchName(true)) {
                auto e = std::make_unique<Expr>();
                e->kind = Expr::Builtin;
                e->pos = t.pos;
                e->s = fn->name;
                parseArgs(*e);
                return e;
            }
        }
        next();
        auto e = std::make_unique<Expr>();
        e->pos = t.pos;
        switch (t.kind) {
            case Tok::Int:
                e->kind = Expr::IntLit;
                if (t.i == 2147483648LL) {
                    e->s = "2147483648";  // resolved by a unary minus, rejected otherwise
                    e->i = 0;
                } else {
                    e->i = int32_t(t.i);
                }
                return e;
            case Tok::Float:
                e->kind = Expr::FloatLit;
                e->f = t.f;
                return e;
            case Tok::String:
                e->kind = Expr::StrLit;
                e->s = t.text;
                return e;
            case Tok::LParen: {
                ExprPtr inner = parseExpr();
                checkLiteral(inner.get());
                expectKind(Tok::RParen, "')'");
                return inner;
            }
            case Tok::Ident:
                if (isKeyword(t.text)) fail(t.pos, "expected a value, found the keyword " + t.text);
                if (peek().kind == Tok::LParen) return parseIndexTail(t);
                e->kind = Expr::Var;
                e->s = t.text;
                return e;
            default: fail(t.pos, "expected a value, found " + describe(t));
        }
    }
};

}  // namespace

Block parseSource(std::string_view text, int fileIndex, ParseContext& ctx) {
    Parser p(text, fileIndex, ctx);
    return p.parseProgram();
}

}  // namespace vantor::compiler
