// String functions and the conversions between strings and numbers.
#include "runtime/core/string_functions.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/core/errors.h"
#include "runtime/core/handler_tables.h"
#include "runtime/core/number_format.h"
#include "runtime/core/strings.h"

namespace vantor::core {

namespace {

constexpr int kStringOverflow = 107;
constexpr size_t kMaxCommandLine = 511;

std::string commandLine;

// Takes the result cell before the argument, as the other functions here do, because operands are
// read in that order. The byte is taken as unsigned, so character 200 gives 200, not -56.
void asc() {
    Cell& r = operand();
    const std::string_view s = viewOf(operand());
    r.i = s.empty() ? 0 : int32_t(static_cast<unsigned char>(s[0]));
}
void chr() {
    Cell& r = operand();
    // Only the low byte counts: 321 gives 65, the letter A. Code 0 gives an empty string, since a
    // cell's text ends at its first NUL.
    const char c = char(intOperand() & 0xff);
    storeString(r, c ? std::string_view(&c, 1) : std::string_view());
}
void len() {
    Cell& r = operand();
    r.i = int32_t(viewOf(operand()).size());
}
void left() {
    Cell& r = operand();
    const std::string_view s = viewOf(operand());
    const int32_t n = intOperand();
    // A count below 1 is caught before the cast to size_t, where -1 would become a huge length. A
    // count beyond the end is cut by substr.
    storeString(r, n < 1 ? std::string_view() : s.substr(0, size_t(n)));
}
void right() {
    Cell& r = operand();
    const std::string_view s = viewOf(operand());
    const int32_t n = intOperand();
    if (n <= 0) return storeString(r, {});
    // Comparing first keeps the subtraction from wrapping below zero. With five characters and n =
    // 3 the copy starts at index 2.
    storeString(r, size_t(n) >= s.size() ? s : s.substr(s.size() - size_t(n)));
}
void mid() {
    Cell& r = operand();
    const std::string_view s = viewOf(operand());
    const int32_t n = intOperand();
    // Positions count from 1, so n = 1 reads index 0 and n equal to the length reads the last
    // character. A position outside the string gives an empty string.
    storeString(r, n < 1 || size_t(n) > s.size() ? std::string_view() : s.substr(size_t(n) - 1, 1));
}
// ASCII letters only; the argument's own string is not changed.
template <bool upper>
void changeCase() {
    Cell& r = operand();
    std::string s(viewOf(operand()));
    for (char& c : s) {
        if (upper && c >= 'a' && c <= 'z') c = char(c - 32);
        if (!upper && c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    storeString(r, s);
}
void space() {
    Cell& r = operand();
    const int32_t n = intOperand();
    // 255 is the longest run accepted. From 256 on the error leaves the result cell unchanged;
    // negative counts give an empty string.
    if (n >= 256) return raiseError(kStringOverflow);
    storeString(r, std::string(size_t(n > 0 ? n : 0), ' '));
}
void strFloat() {
    Cell& r = operand();
    char text[kNumberTextSize];
    storeString(r, {text, formatFloat(double(floatOperand()), text)});
}
void strInt() {
    Cell& r = operand();
    char text[kNumberTextSize];
    storeString(r, {text, formatInt(intOperand(), text)});
}
// Digits come out lowest first and are reversed at the end: 26 yields A, then 1, and is stored as
// 1A. The loop body runs once even for 0, giving 0, and negative numbers take eight digits.
void hex() {
    Cell& r = operand();
    uint32_t v = uint32_t(intOperand());
    char text[9];
    int n = 0;
    do {
        text[n++] = "0123456789ABCDEF"[v & 15];
        v >>= 4;
    } while (v);
    std::string out(text, size_t(n));
    storeString(r, std::string(out.rbegin(), out.rend()));
}
// The result has 33 characters whatever the value: the percent sign and 32 digits, highest bit
// first, leading zeros kept.
void bin() {
    Cell& r = operand();
    const uint32_t v = uint32_t(intOperand());
    char text[33];
    text[0] = '%';
    for (int bit = 0; bit < 32; ++bit) text[1 + bit] = (v >> (31 - bit)) & 1 ? '1' : '0';
    storeString(r, {text, 33});
}

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// atoi as the original library had it: spaces, a sign, decimal digits; the
// value wraps at 32 bits.
int32_t leadingInteger(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isCSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    // Unsigned arithmetic keeps the wrap well defined: 4294967297 gives 1.
    uint32_t v = 0;
    while (i < s.size() && isDigit(s[i])) v = v * 10 + uint32_t(s[i++] - '0');
    return int32_t(negative ? 0u - v : v);
}

// atof limited to plain decimal notation (no hexadecimal, infinity or NaN
// words, which the original library did not read).
double leadingNumber(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isCSpace(s[i])) ++i;
    const size_t start = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    // Digits on either side of the point count, so .5 is a number, while a lone sign or point
    // gives 0.
    if (digits == 0) return 0.0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
        // The exponent is taken only when a digit follows: 1.5e3x reads as 1500, but 2e+ reads as
        // 2.
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            i = j;
        }
    }
    const std::string number(s.substr(start, i - start));
    return std::strtod(number.c_str(), nullptr);
}

void valFloat() {
    Cell& r = operand();
    r.f = float(leadingNumber(viewOf(operand())));
}
void valInt() {
    Cell& r = operand();
    r.i = leadingInteger(viewOf(operand()));
}
void commandLineText() { storeString(operand(), commandLine); }

constexpr HandlerEntry kHandlers[] = {
    {203, asc},
    {209, chr},
    {234, len},
    {233, left},
    {248, right},
    {237, mid},
    {261, changeCase<true>},
    {236, changeCase<false>},
    {256, space},
    {311, strFloat},
    {312, strInt},
    {223, hex},
    {206, bin},
    {321, valFloat},
    {322, valInt},
    {211, commandLineText},
};

}  // namespace

void setCommandLine(std::string text) {
    if (text.size() > kMaxCommandLine) text.resize(kMaxCommandLine);
    commandLine = std::move(text);
}

HandlerTable stringFunctionHandlers() { return kHandlers; }

}  // namespace vantor::core
