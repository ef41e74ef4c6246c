// Token streams of the two .X body forms. Both give the same tokens to the
// parser; the binary stream unpacks integer and float lists into one number
// token per element. Errors are thrown as ParseFailure and caught by parse().
#pragma once
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/engine3d/xfile/xfile.h"

namespace vantor::xfile::detail {

struct ParseFailure {
    ErrorCode code;
    std::string reason;
};

[[noreturn]] void fail(ErrorCode code, std::string reason);

enum class Tok : uint8_t {
    End,
    Name,
    String,
    Int,
    Float,
    Guid,
    OBrace,
    CBrace,
    OBracket,
    CBracket,
    Comma,
    Semicolon,
    Dot,
    Template,
    Array,
    Type,        // binary keyword tokens (text spells them as names)
    OtherPunct,  // ( ) < > in binary: never valid where they occur
};

struct Token {
    Tok kind = Tok::End;
    Primitive prim = Primitive::Dword;  // Type
    std::string_view text;              // Name, String
    int64_t i = 0;                      // Int
    double f = 0;                       // Float
    Guid guid{};                        // Guid
};

std::string_view tokenName(Tok t);

// One token of look-ahead over a lexer that fills tok_ in lex().
template <class Lexer>
class Lookahead {
public:
    const Token& peek() {
        if (!hasPeek_) {
            static_cast<Lexer*>(this)->lex();
            hasPeek_ = true;
        }
        return tok_;
    }
    // The token stays valid until the next peek() or next().
    const Token& next() {
        peek();
        hasPeek_ = false;
        return tok_;
    }

protected:
    Token tok_;

private:
    bool hasPeek_ = false;
};

class TextLexer : public Lookahead<TextLexer> {
public:
    TextLexer(const uint8_t* begin, const uint8_t* end)
        : p_(reinterpret_cast<const char*>(begin)), end_(reinterpret_cast<const char*>(end)) {}

    // Bytes not yet read: every further value needs at least one.
    std::size_t unitsLeft() const { return static_cast<std::size_t>(end_ - p_); }
    std::string where() const { return "line " + std::to_string(line_); }

private:
    friend Lookahead<TextLexer>;
    void lex();
    void lexNumber();
    const char* p_;
    const char* end_;
    int line_ = 1;
};

class BinaryLexer : public Lookahead<BinaryLexer> {
public:
    BinaryLexer(const uint8_t* begin, const uint8_t* end, int floatBits)
        : begin_(begin), p_(begin), end_(end), floatBytes_(floatBits == 64 ? 8 : 4) {}

    // List elements and bytes not yet read: every further value needs one.
    std::size_t unitsLeft() const { return listLeft_ + static_cast<std::size_t>(end_ - p_); }
    std::string where() const {
        // Body offset; the 16-byte header precedes it in the file.
        return "offset " + std::to_string(p_ - begin_ + 16);
    }

private:
    friend Lookahead<BinaryLexer>;
    void lex();
    uint32_t dword();
    uint16_t word();
    const uint8_t* begin_;
    const uint8_t* p_;
    const uint8_t* end_;
    int floatBytes_;
    uint32_t listLeft_ = 0;
    bool listFloat_ = false;
};

}  // namespace vantor::xfile::detail
