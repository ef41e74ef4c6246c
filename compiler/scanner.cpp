#include "compiler/scanner.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/resources/operand_layout.h"

namespace vantor::compiler {

namespace {

bool isBlank(char c) { return chars::is(c, chars::Blank); }
bool isDigit(char c) { return chars::is(c, chars::Digit); }
bool isIdentStart(char c) { return chars::is(c, chars::Alpha); }

char upperChar(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// A malformed literal stops its token; the scanner turns it into an Error token.
struct BadLiteral {
    const char* message;
};
[[noreturn]] void badLiteral(const char* message) { throw BadLiteral{message}; }

constexpr std::string_view kKeywords[kw::Count] = {
    "IF",    "THEN",     "ELSE",     "ENDIF",       "DO",           "LOOP",   "WHILE", "ENDWHILE", "REPEAT",
    "UNTIL", "FOR",      "TO",       "STEP",        "NEXT",         "EXIT",   "GOTO",  "GOSUB",    "RETURN",
    "END",   "STOP",     "FUNCTION", "ENDFUNCTION", "EXITFUNCTION", "DATA",   "READ",  "RESTORE",  "PRINT",
    "INPUT", "INC",      "DEC",      "DIM",         "UNDIM",        "LET",    "AND",   "OR",       "NOT",
    "REM",   "REMSTART", "REMEND",   "SAVE ARRAY",  "LOAD ARRAY",   "INCLUDE"};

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

std::string_view keywordText(int keyword) { return kKeywords[size_t(keyword)]; }

int keywordOf(std::string_view word) {
    for (int k = 0; k < kw::Count; ++k)
        if (kKeywords[size_t(k)] == word) return k;
    return -1;
}

NameIndex::NameIndex(const commands::Database& db) {
    for (const commands::Command& c : db.commands) {
        Overloads& o = overloads_[c.name];
        o.name = c.name;
        o.function = c.isFunction();
        o.list.push_back(&c);
    }
    if (!db.byCode(commands::code::IntVal)) {
        intVal_.name = "VAL[";
        intVal_.code = commands::code::IntVal;
        intVal_.signature = "LS";
        Overloads& o = overloads_[intVal_.name];
        o.name = intVal_.name;
        o.function = true;
        o.list.push_back(&intVal_);
    }
    for (const commands::Command& c : db.commands) {
        Entry e;
        if (!splitName(c.name, e.words, e.function)) continue;
        e.name = c.name;
        e.overloads = &overloads_.find(c.name)->second;
        e.keyword = keywordOf(c.name);
        auto& list = byFirstWord_[e.words.front()];
        bool dup = std::any_of(list.begin(), list.end(), [&](const Entry& x) { return x.name == e.name; });
        if (!dup) list.push_back(std::move(e));
    }
    for (const auto& [word, list] : byFirstWord_)
        if (word.size() < 64) lengthsByFirst_[uint8_t(word[0])] |= uint64_t(1) << word.size();
    for (auto& [word, list] : byFirstWord_)
        std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
            size_t la = 0, lb = 0;
            for (auto& w : a.words) la += w.size() + 1;
            for (auto& w : b.words) lb += w.size() + 1;
            return la > lb;
        });
}

const std::vector<NameIndex::Entry>* NameIndex::candidates(std::string_view word) const {
    if (word.empty()) return nullptr;
    const size_t size = word.size();
    if (size < 64 && !(lengthsByFirst_[uint8_t(word[0])] >> size & 1)) return nullptr;
    auto it = byFirstWord_.find(word);
    return it == byFirstWord_.end() ? nullptr : &it->second;
}

const Overloads& NameIndex::overloads(std::string_view name) const {
    auto it = overloads_.find(name);
    return it == overloads_.end() ? none_ : it->second;
}

Names::Names(const NameIndex& index) : index_(index) {
    ids_.reserve(1024);
    for (std::string_view k : kKeywords) intern(k, hashOf(k));
}

std::string_view upperCased(std::string_view text, Arena& arena) {
    char* upper = static_cast<char*>(arena.allocate(text.size() + 1, 1));
    for (size_t k = 0; k < text.size(); ++k) upper[k] = upperChar(text[k]);
    upper[text.size()] = 0;
    return {upper, text.size()};
}

Scanner::Scanner(std::string_view text, std::string_view upper, int file, Names& names,
                 std::vector<Diagnostic>& diagnostics, std::vector<Token>& tokens)
    : src_(text), upper_(upper), file_(file), names_(names), diagnostics_(diagnostics), tokens_(tokens) {
    tokens_.clear();
    // Tokens are fewer than bytes; a guess of one per four saves most regrowth.
    tokens_.reserve(text.size() / 4 + 16);
    scanAll();
}

void Scanner::failAt(const Token& t) { throw ParseError{t.pos, std::string(t.text)}; }

bool Scanner::wordAt(size_t off, std::string_view w) const {
    if (off + w.size() > src_.size()) return false;
    if (upper_.substr(off, w.size()) != w) return false;
    return off + w.size() == src_.size() || !isWordChar(src_[off + w.size()]);
}

void Scanner::skipComments() {
    for (;;) {
        while (p_ < src_.size() && isBlank(src_[p_])) ++p_;
        if (p_ >= src_.size()) return;
        const char c = upper_[p_];
        if (c == '`') {
            p_ = std::min(src_.find('\n', p_), src_.size());
            return;
        }
        if (c != 'R' || (!wordAt(p_, "REM") && !wordAt(p_, "REMSTART"))) return;
        if (wordAt(p_, "REM")) {
            p_ = std::min(src_.find('\n', p_), src_.size());
            return;
        }
        const Pos start = posAt(p_);
        p_ += 8;
        for (;;) {
            if (p_ >= src_.size()) {
                if (!remReported_) diagnostics_.push_back({start, "REMSTART without REMEND"});
                remReported_ = true;
                return;
            }
            if (src_[p_] == '\n') {
                ++p_;
                ++line_;
                lineStart_ = p_;
                continue;
            }
            if (upper_[p_] == 'R' && wordAt(p_, "REMEND") && (p_ == 0 || !isWordChar(src_[p_ - 1]))) {
                p_ += 6;
                pendingNewline_ = true;
                break;
            }
            ++p_;
        }
    }
}

// `t` is a new token (as constructed).
[[gnu::always_inline]] inline void Scanner::scan(Token& t) {
    skipBlanks();
    t.pos = posAt(p_);
    t.begin = p_;
    if (pendingNewline_) {
        pendingNewline_ = false;
        t.kind = Tok::Newline;
        t.end = p_;
        return;
    }
    if (p_ >= src_.size()) {
        t.kind = Tok::End;
        t.end = p_;
        return;
    }
    const char c = src_[p_];
    auto single = [&](Tok k) {
        t.kind = k;
        t.text = src_.substr(p_, 1);
        ++p_;
        t.end = p_;
    };
    switch (c) {
        case '\n':
            ++p_;
            ++line_;
            lineStart_ = p_;
            t.kind = Tok::Newline;
            t.end = p_;
            return;
        case ':': return single(Tok::Colon);
        case ',': return single(Tok::Comma);
        case ';': return single(Tok::Semicolon);
        case '(': return single(Tok::LParen);
        case ')': return single(Tok::RParen);
        case '#': return single(Tok::Hash);
        case '+':
        case '-':
        case '*':
        case '/':
        case '^':
        case '=': return single(Tok::Op);
        case '<':
        case '>': {
            const size_t start = p_++;
            if (p_ < src_.size() && (src_[p_] == '=' || (c == '<' && src_[p_] == '>'))) ++p_;
            t.kind = Tok::Op;
            t.text = src_.substr(start, p_ - start);
            t.end = p_;
            return;
        }
        case '"': {
            const size_t start = ++p_;
            while (p_ < src_.size() && src_[p_] != '"' && src_[p_] != '\n') ++p_;
            if (p_ >= src_.size() || src_[p_] != '"') badLiteral("expected a closing '\"' before the end of the line");
            t.text = src_.substr(start, p_ - start);
            ++p_;
            if (t.text.size() > 255) badLiteral("string literal longer than 255 characters");
            if (t.text.find('\0') != std::string_view::npos) badLiteral("string literal contains a NUL byte");
            t.kind = Tok::String;
            t.end = p_;
            return;
        }
        case '%': {
            const size_t start = ++p_;
            uint64_t v = 0;
            while (p_ < src_.size() && (src_[p_] == '0' || src_[p_] == '1')) {
                v = v * 2 + uint64_t(src_[p_] - '0');
                if (v > 0xFFFFFFFFull) badLiteral("binary literal does not fit in 32 bits");
                ++p_;
            }
            if (p_ == start) badLiteral("expected binary digits after '%'");
            t.kind = Tok::Int;
            t.i = int64_t(int32_t(uint32_t(v)));
            t.end = p_;
            return;
        }
        default: break;
    }
    if (isDigit(c) || (c == '.' && p_ + 1 < src_.size() && isDigit(src_[p_ + 1]))) return number(t);
    if (isIdentStart(c)) {
        // upper_ ends in a NUL, which no class holds: the loop needs no bounds check.
        const char* u = upper_.data();
        const size_t start = p_;
        uint64_t hash = Names::hashStep(Names::kHashStart, u[start]);
        size_t q = start + 1;
        for (; isIdentChar(u[q]); ++q) hash = Names::hashStep(hash, u[q]);
        if (q < upper_.size() && (u[q] == '#' || u[q] == '$')) hash = Names::hashStep(hash, u[q++]);
        p_ = q;
        t.kind = Tok::Ident;
        t.text = upper_.substr(start, q - start);
        t.name = names_.intern(t.text, hash);
        t.end = q;
        return;
    }
    single(Tok::Bad);
}

namespace {

// Digits[.digits] with at most 15 digits in all: their integer (exact in a
// double) over a power of ten (exact up to 1e22) rounds once, to the double
// strtod gives. False for anything else (an exponent, more digits).
bool shortDecimal(std::string_view text, double& value) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    constexpr int kMaxDigits = 15;
    uint64_t digits = 0;
    int count = 0, fraction = 0;
    bool point = false;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (++count > kMaxDigits) return false;
            digits = digits * 10 + uint64_t(c - '0');
            fraction += point;
        } else {
            return false;
        }
    }
    value = double(digits) / kPowersOfTen[fraction];
    return true;
}

// strtod on a view: the digits are copied to a terminated buffer, on the stack
// when they fit.
double parseDouble(std::string_view digits) {
    if (double value; shortDecimal(digits, value)) return value;
    char small[64];
    if (digits.size() < sizeof small) {
        std::memcpy(small, digits.data(), digits.size());
        small[digits.size()] = 0;
        return std::strtod(small, nullptr);
    }
    return std::strtod(std::string(digits).c_str(), nullptr);
}

}  // namespace

void Scanner::number(Token& t) {
    const size_t start = p_;
    if (src_[p_] == '0' && p_ + 1 < src_.size() && (src_[p_ + 1] == 'x' || src_[p_ + 1] == 'X')) {
        p_ += 2;
        const size_t digits = p_;
        uint64_t v = 0;
        while (p_ < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[p_]))) {
            const char d = char(std::tolower(static_cast<unsigned char>(src_[p_])));
            v = v * 16 + uint64_t(d <= '9' ? d - '0' : d - 'a' + 10);
            if (v > 0xFFFFFFFFull) badLiteral("hexadecimal literal does not fit in 32 bits");
            ++p_;
        }
        if (p_ == digits) badLiteral("expected hexadecimal digits after '0x'");
        t.kind = Tok::Int;
        t.i = int64_t(int32_t(uint32_t(v)));
        t.end = p_;
        return;
    }
    bool isFloat = false;
    // Integer digits accumulate as they are scanned; more than 11 digits is
    // too large whatever they are. upper_ ends in a NUL, which is no digit.
    const char* u = upper_.data();
    size_t q = p_;
    int64_t whole = 0;
    while (isDigit(u[q])) {
        if (q - start < 12) whole = whole * 10 + (u[q] - '0');
        ++q;
    }
    if (u[q] == '.' && q < upper_.size()) {
        isFloat = true;
        ++q;
        while (isDigit(u[q])) ++q;
    }
    if (u[q] == 'E' && q < upper_.size()) {
        size_t e = q + 1;
        if (u[e] == '+' || u[e] == '-') ++e;
        if (isDigit(u[e])) {
            isFloat = true;
            q = e;
            while (isDigit(u[q])) ++q;
        }
    }
    p_ = q;
    t.end = p_;
    t.text = src_.substr(start, q - start);
    if (isFloat) {
        t.kind = Tok::Float;
        const double d = parseDouble(src_.substr(start, p_ - start));
        if (!std::isfinite(float(d))) badLiteral("float literal out of range");
        t.f = float(d);
        return;
    }
    t.kind = Tok::Int;
    if (p_ - start > 11) badLiteral("integer literal larger than 2147483647");
    t.i = whole;
    if (t.i > 2147483648LL) badLiteral("integer literal larger than 2147483647");
}

void Scanner::scanAll() {
    scanInto(tokens_, [](const Token&) { return false; });
}

template <class Stop>
void Scanner::scanInto(std::vector<Token>& out, Stop stop) {
    for (;;) {
        try {
            // One loop with scan() inlined: a call per token costs more than
            // most tokens' scanning.
            for (;;) {
                Token& t = out.emplace_back();
                scan(t);
                if (t.kind == Tok::End || stop(t)) return;
            }
        } catch (const BadLiteral& e) {
            // The parser reports it on reaching the token and skips to the line
            // end, so scanning goes on there.
            Token& t = out.back();
            const Pos pos = t.pos;
            const size_t begin = t.begin;
            t = Token{};
            t.kind = Tok::Error;
            t.pos = pos;
            t.text = e.message;
            t.begin = begin;
            pendingNewline_ = false;
            p_ = std::min(src_.find('\n', p_), src_.size());
            t.end = p_;
        }
    }
}

const NameIndex::Entry* Scanner::matchName(const NameIndex& names, bool functions) {
    const Token& t = tokens_[at_];
    if (t.kind == Tok::Newline || t.kind == Tok::End || !isWordChar(src_[t.begin])) return nullptr;
    size_t e = t.begin;
    while (e < src_.size() && isWordChar(src_[e])) ++e;
    const auto* list = names.candidates(upper_.substr(t.begin, e - t.begin));
    return list ? matchAt(*list, functions) : nullptr;
}

const NameIndex::Entry* Scanner::matchAt(const std::vector<NameIndex::Entry>& list, bool functions) {
    const size_t from = tokens_[at_].begin;
    for (const NameIndex::Entry& entry : list) {
        if (entry.function != functions) continue;
        size_t q = from;
        bool ok = true;
        for (size_t w = 0; w < entry.words.size() && ok; ++w) {
            if (w > 0) {
                const size_t b = q;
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
        moveTo(q);
        return &entry;
    }
    return nullptr;
}

void Scanner::moveTo(size_t off) {
    // The match began at the next token and `off` is on its line.
    const Token& first = tokens_[at_];
    const int line = first.pos.line;
    const size_t lineStart = first.begin - size_t(first.pos.col - 1);
    size_t j = at_;
    while (tokens_[j].kind != Tok::End && tokens_[j].end <= off) ++j;
    // Usually a name ends where a token ends and only blanks follow up to the
    // next token. Otherwise (a comment after the name, a token the name's end
    // cuts) the scanner skips from `off` as it would have, and when that does
    // not land on the next token, scans the rest again from there.
    const Token& t = tokens_[j];
    if (t.begin >= off) {
        size_t q = off;
        while (q < t.begin && chars::is(src_[q], chars::Blank)) ++q;
        if (q == t.begin) {
            at_ = j;
            return;
        }
        const ScanState saved = scanState();
        setScanState({off, line, lineStart, false});
        skipBlanks();
        const bool same = p_ == t.begin && line_ == t.pos.line;
        setScanState(saved);
        if (same) {
            at_ = j;
            return;
        }
    }
    // Never with the built-in commands (no name ends inside a number or runs
    // into a comment); kept for databases that allow it. Tokens are scanned
    // again from `off` only until one comes out as it was before: from there
    // on the earlier tokens stand (the scanning state after a token is given
    // by where it ends), so a file with many such names stays linear.
    const ScanState saved = scanState();
    setScanState({off, line, lineStart, false});
    std::vector<Token> fresh;
    size_t k = j;
    scanInto(fresh, [&](const Token& n) {
        while (tokens_[k].kind != Tok::End && tokens_[k].begin < n.begin) ++k;
        const Token& old = tokens_[k];
        return old.begin == n.begin && old.end == n.end && old.kind == n.kind;
    });
    // `fresh` ends with the token equal to tokens_[k] (the End tokens at the
    // latest) and takes the place of tokens_[j..k]. When the counts differ the
    // tokens of the statement so far move, not all those after it: a cut costs
    // the length of its statement. Room before the statement is made by
    // doubling the array, so that too stays linear over a file.
    const ptrdiff_t shift = ptrdiff_t(k + 1 - j) - ptrdiff_t(fresh.size());
    size_t from = std::min(statementStart_, j);
    if (ptrdiff_t(from) + shift < 0) {
        const size_t room = std::max(size_t(-shift), tokens_.size());
        tokens_.insert(tokens_.begin() + std::ptrdiff_t(from), room, Token{});
        from += room;
        j += room;
    }
    const auto moved = tokens_.begin() + std::ptrdiff_t(from), cut = tokens_.begin() + std::ptrdiff_t(j);
    if (shift < 0)
        std::copy(moved, cut, moved + shift);
    else if (shift > 0)
        std::copy_backward(moved, cut, cut + shift);
    std::copy(fresh.begin(), fresh.end(), cut + shift);
    statementStart_ = size_t(ptrdiff_t(from) + shift);
    at_ = size_t(ptrdiff_t(j) + shift);
    setScanState({saved.p, saved.line, saved.lineStart, false});  // the text was scanned to its end
}

void Scanner::recover() {
    if (at_ > statementStart_ && tokens_[at_ - 1].kind == Tok::Newline) return;
    while (tokens_[at_].kind != Tok::Newline && tokens_[at_].kind != Tok::End) ++at_;
}

}  // namespace vantor::compiler
