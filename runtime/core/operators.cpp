// Operators and assignment: three-operand instructions (result, a, b) and the
// two-operand assignment (destination, source). The build tool picks the code
// from the operand types, so no handler inspects types.
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <string_view>

#include "runtime/core/conversions.h"
#include "runtime/core/errors.h"
#include "runtime/core/handler_tables.h"
#include "runtime/core/strings.h"

namespace vantor::core {

namespace {

constexpr int kDivideByZero = 111;
constexpr int kStringOverflow = 107;

// 32-bit wrapping arithmetic.
inline int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t wrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// Operand readers by signature letter.
struct L {
    static int32_t get() { return intOperand(); }
};
struct F {
    static float get() { return floatOperand(); }
};

// --- Power: repeated multiplication; an exponent of 1 or less gives a itself. ---
void powerInt() {
    Cell& r = operand();
    const int32_t a = intOperand(), b = intOperand();
    int32_t v = a;
    for (int32_t i = 1; i < b; ++i) v = wrapMul(v, a);
    r.i = v;
}
void powerFloat() {
    Cell& r = operand();
    const float a = floatOperand();
    const int32_t b = intOperand();
    float v = a;
    for (int32_t i = 1; i < b; ++i) v = v * a;
    r.f = v;
}

// --- Division: a zero divisor gives 0 and the warning. ---
[[gnu::cold, gnu::noinline]] void divideByZero(Cell& r) {
    r.raw = 0;
    raiseWarning(kDivideByZero);
}
void divideInt() {
    Cell& r = operand();
    const int32_t a = intOperand(), b = intOperand();
    if (b == 0) [[unlikely]]
        return divideByZero(r);
    // INT_MIN / -1 wraps to INT_MIN, as the rest of integer arithmetic does.
    r.i = b == -1 ? wrapSub(0, a) : a / b;
}
template <class A, class B>
void divideFloat() {
    Cell& r = operand();
    const auto a = A::get();
    const auto b = B::get();
    if (float(b) == 0.0f) [[unlikely]]
        return divideByZero(r);
    r.f = float(double(a) / double(b));
}

// Mixed and float arithmetic: exact on the operand values, rounded once.
template <class A, class B>
void multiplyFloat() {
    Cell& r = operand();
    const auto a = A::get();
    const auto b = B::get();
    r.f = float(double(a) * double(b));
}
template <class A, class B>
void addFloat() {
    Cell& r = operand();
    const auto a = A::get();
    const auto b = B::get();
    r.f = float(double(a) + double(b));
}
template <class A, class B>
void subtractFloat() {
    Cell& r = operand();
    const auto a = A::get();
    const auto b = B::get();
    r.f = float(double(a) - double(b));
}

void multiplyInt() {
    Cell& r = operand();
    const int32_t a = intOperand(), b = intOperand();
    r.i = wrapMul(a, b);
}
void addInt() {
    Cell& r = operand();
    const int32_t a = intOperand(), b = intOperand();
    r.i = wrapAdd(a, b);
}
void subtractInt() {
    Cell& r = operand();
    const int32_t a = intOperand(), b = intOperand();
    r.i = wrapSub(a, b);
}

// --- Strings. ---
void concatenate() {
    Cell& r = operand();
    const std::string_view a = viewOf(operand()), b = viewOf(operand());
    if (a.size() + b.size() > kMaxString) [[unlikely]]
        return raiseError(kStringOverflow);
    char* fresh = new char[a.size() + b.size() + 1];
    std::memcpy(fresh, a.data(), a.size());
    std::memcpy(fresh + a.size(), b.data(), b.size());
    fresh[a.size() + b.size()] = '\0';
    freeString(r.s);
    r.s = fresh;
}

// a with the first occurrence of b removed; a unchanged when b is empty or absent.
void subtractString() {
    Cell& r = operand();
    const std::string_view a = viewOf(operand()), b = viewOf(operand());
    const size_t at = b.empty() ? std::string_view::npos : a.find(b);
    if (at == std::string_view::npos) return storeString(r, a);
    char* fresh = new char[a.size() - b.size() + 1];
    std::memcpy(fresh, a.data(), at);
    std::memcpy(fresh + at, a.data() + at + b.size(), a.size() - at - b.size());
    fresh[a.size() - b.size()] = '\0';
    freeString(r.s);
    r.s = fresh;
}

// --- Comparisons: 1 when the relation holds, else 0. An integer compared with a
// float is converted to floating point (double, so the conversion is exact). ---
template <class A, class B, class Rel>
void compare() {
    Cell& r = operand();
    const auto a = A::get();
    const auto b = B::get();
    if constexpr (std::is_same_v<A, L> && std::is_same_v<B, L>)
        r.i = Rel{}(a, b);
    else
        r.i = Rel{}(double(a), double(b));
}
void stringEqual() {
    Cell& r = operand();
    const std::string_view a = viewOf(operand()), b = viewOf(operand());
    r.i = a == b;
}
void stringNotEqual() {
    Cell& r = operand();
    const std::string_view a = viewOf(operand()), b = viewOf(operand());
    r.i = a != b;
}

void bitAnd() {
    Cell& r = operand();
    const int32_t a = intOperand(), b = intOperand();
    r.i = a & b;
}
void bitOr() {
    Cell& r = operand();
    const int32_t a = intOperand(), b = intOperand();
    r.i = a | b;
}

// --- Assignment (destination, source). ---
void assignInt() {
    Cell& d = operand();
    d.i = intOperand();
}
void assignFloat() {
    Cell& d = operand();
    d.f = floatOperand();
}
void assignString() {
    Cell& d = operand();
    Cell& s = operand();
    if (&d != &s) storeString(d, viewOf(s));
}
void assignIntFromFloat() {
    Cell& d = operand();
    d.i = truncateToInt(floatOperand());
}
void assignFloatFromInt() {
    Cell& d = operand();
    d.f = float(intOperand());
}

constexpr HandlerEntry kHandlers[] = {
    {51, powerInt},
    {52, powerFloat},
    {61, divideInt},
    {64, divideFloat<L, F>},
    {65, divideFloat<F, L>},
    {66, divideFloat<F, F>},
    {71, multiplyInt},
    {74, multiplyFloat<L, F>},
    {75, multiplyFloat<F, L>},
    {76, multiplyFloat<F, F>},
    {81, addInt},
    {84, addFloat<L, F>},
    {85, addFloat<F, L>},
    {86, addFloat<F, F>},
    {87, concatenate},
    {91, subtractInt},
    {94, subtractFloat<L, F>},
    {95, subtractFloat<F, L>},
    {96, subtractFloat<F, F>},
    {97, subtractString},
    {101, compare<L, L, std::equal_to<>>},
    {102, compare<F, F, std::equal_to<>>},
    {131, compare<L, F, std::equal_to<>>},
    {132, compare<F, L, std::equal_to<>>},
    {103, stringEqual},
    {111, compare<L, L, std::greater<>>},
    {112, compare<F, F, std::greater<>>},
    {133, compare<L, F, std::greater<>>},
    {134, compare<F, L, std::greater<>>},
    {113, compare<L, L, std::greater_equal<>>},
    {114, compare<F, F, std::greater_equal<>>},
    {135, compare<L, F, std::greater_equal<>>},
    {136, compare<F, L, std::greater_equal<>>},
    {115, compare<L, L, std::less<>>},
    {116, compare<F, F, std::less<>>},
    {137, compare<L, F, std::less<>>},
    {138, compare<F, L, std::less<>>},
    {117, compare<L, L, std::less_equal<>>},
    {118, compare<F, F, std::less_equal<>>},
    {139, compare<L, F, std::less_equal<>>},
    {140, compare<F, L, std::less_equal<>>},
    {119, compare<L, L, std::not_equal_to<>>},
    {120, compare<F, F, std::not_equal_to<>>},
    {141, compare<L, F, std::not_equal_to<>>},
    {142, compare<F, L, std::not_equal_to<>>},
    {121, stringNotEqual},
    {123, bitAnd},
    {124, bitOr},
    {151, assignInt},
    {152, assignFloat},
    {153, assignString},
    {154, assignIntFromFloat},
    {155, assignFloatFromInt},
};

}  // namespace

HandlerTable operatorHandlers() { return kHandlers; }

}  // namespace vantor::core
