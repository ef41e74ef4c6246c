/*
 * Turns the bytes of an .X body into tokens, once for the text form and once for the binary form.
 * Callers pull through peek() and next(), which run lex() when no token is held; lex() moves p_
 * past one token and fills tok_. Token text is a view into the input buffer, so the buffer has to
 * outlive whatever keeps that view. Malformed or cut-off input leaves through fail(), so a lex()
 * that returns has set a token. Between calls the text side keeps a line count for messages, and
 * the binary side keeps how much of a number list is still to be handed out.
 */
#include "runtime/engine3d/xfile/lexers.h"

namespace vantor::xfile::detail {

// Throws and never returns, so a switch case that ends in this call cannot fall through.
void fail(ErrorCode code, std::string reason) { throw ParseFailure{code, std::move(reason)}; }

std::string_view tokenName(Tok t) {
    switch (t) {
        case Tok::End: return "end of data";
        case Tok::Name: return "a name";
        case Tok::String: return "a string";
        case Tok::Int: return "an integer";
        case Tok::Float: return "a float";
        case Tok::Guid: return "a GUID";
        case Tok::OBrace: return "'{'";
        case Tok::CBrace: return "'}'";
        case Tok::OBracket: return "'['";
        case Tok::CBracket: return "']'";
        case Tok::Comma: return "','";
        case Tok::Semicolon: return "';'";
        case Tok::Dot: return "'.'";
        case Tok::Template: return "'template'";
        case Tok::Array: return "'array'";
        case Tok::Type: return "a type";
        case Tok::OtherPunct: return "a stray bracket";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "?";
}

namespace {

// Bytes from 0x80 up count as letters, so names in UTF-8 or another 8-bit encoding stay whole. The
// parameter is unsigned because a plain char may be negative there and would miss the last test.
bool isNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
// After the first character a name may hold digits, '-' and '.', so "Box-01.a" is one name and not
// a name, a number and a dot.
bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
// Only finds where a run of number characters ends; it accepts them in any order and leaves the
// judgement to from_chars.
bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'; }

}  // namespace

// ---- text ----

void TextLexer::lex() {
    // Blanks and comments can alternate, so skipping repeats until neither is found.
    for (;;) {
        // Control characters and NUL count as blanks too. The cast keeps bytes from 0x80 up from
        // comparing as negative and being skipped.
        while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ') {
            if (*p_ == '\n') ++line_;
            ++p_;
        }
        // The newline that ends a comment is left for the blank loop above, which counts it;
        // skipping it here would put line_ behind.
        if (p_ < end_ && (*p_ == '#' || (*p_ == '/' && p_ + 1 < end_ && p_[1] == '/'))) {
            while (p_ < end_ && *p_ != '\n') ++p_;
            continue;
        }
        break;
    }
    // Only kind is set, here and for punctuation: text and numbers of an earlier token stay in
    // tok_, so kind must be looked at first. p_ does not move, so asking again gives End again.
    if (p_ >= end_) {
        tok_.kind = Tok::End;
        return;
    }
    const char c = *p_;
    switch (c) {
        case '{':
            tok_.kind = Tok::OBrace;
            ++p_;
            return;
        case '}':
            tok_.kind = Tok::CBrace;
            ++p_;
            return;
        case '[':
            tok_.kind = Tok::OBracket;
            ++p_;
            return;
        case ']':
            tok_.kind = Tok::CBracket;
            ++p_;
            return;
        case ',':
            tok_.kind = Tok::Comma;
            ++p_;
            return;
        case ';':
            tok_.kind = Tok::Semicolon;
            ++p_;
            return;
        case '"': {
            const char* start = ++p_;
            // A string runs to the very next quote: there are no escape sequences, and it may span
            // lines.
            const void* q = std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_));
            if (!q) fail(ErrorCode::Truncated, where() + ": string without closing quote");
            const char* close = static_cast<const char*>(q);
            // Counted only once the closing quote is found, so the message above names the line of
            // the opening quote.
            for (const char* s = start; s < close; ++s)
                if (*s == '\n') ++line_;
            tok_.kind = Tok::String;
            tok_.text = std::string_view(start, static_cast<std::size_t>(close - start));
            p_ = close + 1;
            return;
        }
        case '<': {
            // The scan gives up after 64 characters, so a stray '<' is reported near its place and
            // not after a walk through the rest of the data.
            const char* start = ++p_;
            while (p_ < end_ && *p_ != '>' && p_ - start < 64) ++p_;
            if (p_ >= end_ || *p_ != '>') fail(ErrorCode::Syntax, where() + ": GUID without closing '>'");
            // Spaces and tabs next to the brackets are trimmed before parseGuid(), so padding does
            // not make a GUID malformed.
            std::string_view inner(start, static_cast<std::size_t>(p_ - start));
            while (!inner.empty() && (inner.front() == ' ' || inner.front() == '\t')) inner.remove_prefix(1);
            while (!inner.empty() && (inner.back() == ' ' || inner.back() == '\t')) inner.remove_suffix(1);
            auto g = parseGuid(inner);
            if (!g) fail(ErrorCode::Syntax, where() + ": malformed GUID <" + std::string(inner) + ">");
            ++p_;
            tok_.kind = Tok::Guid;
            tok_.guid = *g;
            return;
        }
        default: break;
    }
    // A '.' with a digit after it belongs to a number, as in ".5". Otherwise it is a token of its
    // own, so "..." gives three Dots.
    if (c == '.' && !(p_ + 1 < end_ && p_[1] >= '0' && p_[1] <= '9')) {
        tok_.kind = Tok::Dot;
        ++p_;
        return;
    }
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
        lexNumber();
        return;
    }
    // Keywords come out as plain names here, "template" and "array" included; only the binary
    // lexer gives them their own kinds.
    if (isNameStart(static_cast<unsigned char>(c))) {
        const char* start = p_;
        while (p_ < end_ && isNameChar(static_cast<unsigned char>(*p_))) ++p_;
        tok_.kind = Tok::Name;
        tok_.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
        return;
    }
    // Reached by characters that start no token, such as a lone '/' or '>'. The code is printed
    // because the character itself may not be printable.
    fail(ErrorCode::Syntax, where() + ": unexpected character code " + std::to_string(static_cast<unsigned char>(c)));
}

void TextLexer::lexNumber() {
    const char* start = p_;
    // Fast path for the plain decimals exporters write ("-12", "0.500000"):
    // with at most 15 significant digits the mantissa and the power of ten are
    // exact doubles, so one division gives the correctly rounded value.
    {
        // At most 15 digits are accepted, so fraction stays at 15 or below and the lookup stays
        // inside the table.
        static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const char* q = p_;
        const bool negative = *q == '-';
        if (*q == '-' || *q == '+') ++q;
        uint64_t mantissa = 0;
        int digits = 0, fraction = 0;
        const char* digitsStart = q;
        while (q < end_ && *q >= '0' && *q <= '9') {
            // A very long run of digits can wrap this unsigned value; the limit on digits below
            // then discards it.
            mantissa = mantissa * 10 + static_cast<uint64_t>(*q++ - '0');
            ++digits;
        }
        bool isFloat = false;
        if (q < end_ && *q == '.') {
            isFloat = true;
            ++q;
            while (q < end_ && *q >= '0' && *q <= '9') {
                mantissa = mantissa * 10 + static_cast<uint64_t>(*q++ - '0');
                ++digits;
                ++fraction;
            }
        }
        // Needs at least one digit, at most 15 (leading zeros count) and a run that ends here. The
        // '.' is one of the characters counted, so "-." gives 1 > 1 and is refused. "1e5" stops at
        // the 'e' and goes to the slow path with p_ unmoved.
        const bool clean = q - digitsStart > (isFloat ? 1 : 0) && digits <= 15 && (q >= end_ || !isNumberChar(*q));
        if (clean) {
            p_ = q;
            if (isFloat) {
                tok_.kind = Tok::Float;
                // "-12.50" has mantissa 1250 and fraction 2: 1250 / 100 = 12.5, then the sign
                // makes it -12.5. Negating the double last keeps the sign of "-0.0", which an
                // integer mantissa could not hold.
                tok_.f = static_cast<double>(mantissa) / kPow10[fraction];
                if (negative) tok_.f = -tok_.f;
            } else {
                tok_.kind = Tok::Int;
                tok_.i = negative ? -static_cast<int64_t>(mantissa) : static_cast<int64_t>(mantissa);
                tok_.f = static_cast<double>(tok_.i);
            }
            return;
        }
    }
    // p_ still equals start here, because the fast path moves it only when it succeeds.
    bool isFloat = false;
    while (p_ < end_ && isNumberChar(*p_)) {
        if (*p_ == '.' || *p_ == 'e' || *p_ == 'E') isFloat = true;
        ++p_;
    }
    const char* first = start;
    if (*first == '+') ++first;  // from_chars takes no plus sign
    if (!isFloat) {
        // An integer too large for int64_t fails here and is tried again as a float below, so a
        // 20-digit number becomes Tok::Float and not an error.
        auto [ptr, ec] = std::from_chars(first, p_, tok_.i);
        if (ec == std::errc() && ptr == p_) {
            tok_.kind = Tok::Int;
            tok_.f = static_cast<double>(tok_.i);
            return;
        }
    }
    auto [ptr, ec] = std::from_chars(first, p_, tok_.f);
    // The whole run must be used up: "1.2.3" stops after "1.2" and is refused, as is a value
    // outside the range of a double.
    if (ec != std::errc() || ptr != p_)
        fail(ErrorCode::BadNumber, where() + ": malformed number '" + std::string(start, p_) + "'");
    tok_.kind = Tok::Float;
}

// ---- binary ----

namespace {
// These values are the 16-bit codes stored in the file, so they cannot be renumbered. Codes in the
// gaps end in the default case of lex().
enum : uint16_t {
    kName = 1,
    kString = 2,
    kInteger = 3,
    kGuid = 5,
    kIntegerList = 6,
    kFloatList = 7,
    kOBrace = 0x0a,
    kCBrace = 0x0b,
    kOParen = 0x0c,
    kCParen = 0x0d,
    kOBracket = 0x0e,
    kCBracket = 0x0f,
    kOAngle = 0x10,
    kCAngle = 0x11,
    kDot = 0x12,
    kComma = 0x13,
    kSemicolon = 0x14,
    kTemplate = 0x1f,
    kWord = 0x28,
    kDword = 0x29,
    kFloat = 0x2a,
    kDouble = 0x2b,
    kChar = 0x2c,
    kUchar = 0x2d,
    kSword = 0x2e,
    kSdword = 0x2f,
    kVoid = 0x30,
    kLpstr = 0x31,
    kUnicode = 0x32,
    kCstring = 0x33,
    kArray = 0x34,
};
}  // namespace

// The length is checked before the copy, and memcpy is used because token data need not be
// aligned.
uint32_t BinaryLexer::dword() {
    if (end_ - p_ < 4) fail(ErrorCode::Truncated, where() + ": data ends inside a token");
    uint32_t v;
    std::memcpy(&v, p_, 4);  // the format is little-endian, like every target
    p_ += 4;
    return v;
}

// lex() asks for a code whenever p_ < end_, so a single byte left at the end is an error and not
// End.
uint16_t BinaryLexer::word() {
    if (end_ - p_ < 2) fail(ErrorCode::Truncated, where() + ": data ends inside a token");
    uint16_t v;
    std::memcpy(&v, p_, 2);
    p_ += 2;
    return v;
}

void BinaryLexer::lex() {
    // Clears each field, so nothing of the previous token shows through.
    tok_ = Token{};
    // Elements of an open list come before any new code. They need no bounds check: the list case
    // below has checked that all of them fit, and p_ moves only here until the list is used up.
    if (listLeft_ > 0) {
        --listLeft_;
        if (listFloat_) {
            if (floatBytes_ == 8) {
                std::memcpy(&tok_.f, p_, 8);
            } else {
                float f;
                std::memcpy(&f, p_, 4);
                tok_.f = f;
            }
            p_ += floatBytes_;
            tok_.kind = Tok::Float;
        } else {
            // Integers are read as unsigned: the bytes FF FF FF FF give 4294967295, not -1. A
            // single integer token widens the same way.
            uint32_t v;
            std::memcpy(&v, p_, 4);
            p_ += 4;
            tok_.kind = Tok::Int;
            tok_.i = v;
            tok_.f = v;
        }
        return;
    }
    // Loops only to step over empty lists; every other code returns or throws.
    for (;;) {
        if (p_ >= end_) {
            tok_.kind = Tok::End;
            return;
        }
        const uint16_t code = word();
        switch (code) {
            case kName:
            case kString: {
                const uint32_t n = dword();
                if (n > static_cast<std::size_t>(end_ - p_))
                    fail(ErrorCode::Truncated,
                         where() + ": text of " + std::to_string(n) + " bytes runs past the data");
                tok_.kind = code == kName ? Tok::Name : Tok::String;
                tok_.text = std::string_view(reinterpret_cast<const char*>(p_), n);
                // A string written with a terminating NUL keeps only what precedes it.
                if (auto z = tok_.text.find('\0'); z != std::string_view::npos) tok_.text = tok_.text.substr(0, z);
                // Moves by the stored length, not the shortened text, so bytes after a NUL are
                // skipped and the next code is read from the right place.
                p_ += n;
                if (code == kString) {
                    // Strings carry their own ';' or ',' terminator.
                    if (end_ - p_ >= 2) {
                        uint16_t term;
                        // Looked at without moving p_, so any other code stays in place for the
                        // next call.
                        std::memcpy(&term, p_, 2);
                        if (term == kSemicolon || term == kComma) p_ += 2;
                    }
                }
                return;
            }
            case kInteger:
                tok_.kind = Tok::Int;
                tok_.i = dword();
                tok_.f = static_cast<double>(tok_.i);
                return;
            case kGuid: {
                if (end_ - p_ < 16) fail(ErrorCode::Truncated, where() + ": data ends inside a GUID");
                std::memcpy(tok_.guid.data(), p_, 16);
                p_ += 16;
                tok_.kind = Tok::Guid;
                return;
            }
            case kIntegerList:
            case kFloatList: {
                const uint32_t n = dword();
                const std::size_t size = code == kIntegerList ? 4 : static_cast<std::size_t>(floatBytes_);
                // Dividing the bytes left avoids an overflow in n * size. With 10 bytes left and
                // 4-byte elements, 10 / 4 = 2, so a list of 3 is refused.
                if (n > static_cast<std::size_t>(end_ - p_) / size)
                    fail(ErrorCode::Truncated,
                         where() + ": list of " + std::to_string(n) + " numbers runs past the data");
                // An empty list gives no token. Going on in the loop keeps a long row of empty
                // lists from nesting one call per list.
                if (n == 0) continue;
                listLeft_ = n;
                listFloat_ = code == kFloatList;
                // Nests one level only: listLeft_ is now above 0, so the call returns the first
                // element from the list branch.
                return lex();
            }
            case kOBrace: tok_.kind = Tok::OBrace; return;
            case kCBrace: tok_.kind = Tok::CBrace; return;
            case kOBracket: tok_.kind = Tok::OBracket; return;
            case kCBracket: tok_.kind = Tok::CBracket; return;
            case kComma: tok_.kind = Tok::Comma; return;
            case kSemicolon: tok_.kind = Tok::Semicolon; return;
            case kDot: tok_.kind = Tok::Dot; return;
            case kOParen:
            case kCParen:
            case kOAngle:
            case kCAngle: tok_.kind = Tok::OtherPunct; return;
            case kTemplate: tok_.kind = Tok::Template; return;
            case kArray: tok_.kind = Tok::Array; return;
            // All type keywords share one kind; prim tells them apart.
            case kWord:
                tok_.kind = Tok::Type;
                tok_.prim = Primitive::Word;
                return;
            case kDword:
                tok_.kind = Tok::Type;
                tok_.prim = Primitive::Dword;
                return;
            case kFloat:
                tok_.kind = Tok::Type;
                tok_.prim = Primitive::Float;
                return;
            case kDouble:
                tok_.kind = Tok::Type;
                tok_.prim = Primitive::Double;
                return;
            case kChar:
                tok_.kind = Tok::Type;
                tok_.prim = Primitive::Char;
                return;
            case kUchar:
                tok_.kind = Tok::Type;
                tok_.prim = Primitive::Uchar;
                return;
            case kSword:
                tok_.kind = Tok::Type;
                tok_.prim = Primitive::Sword;
                return;
            case kSdword:
                tok_.kind = Tok::Type;
                tok_.prim = Primitive::Sdword;
                return;
            // The three string keywords become one primitive, so they cannot be told apart after
            // this point.
            case kLpstr:
            case kUnicode:
            case kCstring:
                tok_.kind = Tok::Type;
                tok_.prim = Primitive::String;
                return;
            // A known code that is refused as BadTemplate, while an unknown one below is a Syntax
            // error.
            case kVoid: fail(ErrorCode::BadTemplate, where() + ": VOID members are not supported");
            default: fail(ErrorCode::Syntax, where() + ": unknown binary token " + std::to_string(code));
        }
    }
}

}  // namespace vantor::xfile::detail
