// Operators and assignment: three-operand instructions (result, a, b) and the
// two-operand assignment (destination, source). The build tool picks the code
// from the operand types, so no handler inspects types.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "runtime/core/errors.h"
#include "runtime/core/handler_tables.h"
#include "runtime/core/operator_bodies.h"
#include "runtime/core/strings.h"

namespace vantor::core {

namespace {

using namespace ops;

constexpr int kDivideByZero = 111;
constexpr int kStringOverflow = 107;

// --- Power: repeated multiplication; an exponent of 1 or less gives a itself. ---
// Wrapping 32-bit multiplication is associative, so squaring gives exactly the
// product of b factors a, in log2(b) steps instead of b.
void powerInt() {
    Cell& r = operand();
    const int32_t a = intOperand(), b = intOperand();
    int32_t v = a;
    if (b > 1) {
        uint32_t result = 1, base = uint32_t(a);
        for (uint32_t e = uint32_t(b); e; e >>= 1) {
            if (e & 1) result *= base;
            base *= base;
        }
        v = int32_t(result);
    }
    r.i = v;
}
// Floats round after every factor, so the steps are taken one by one; once
// the value repeats with period 1 or 2 (0, infinities, NaN, 1, -1 …) the
// remaining steps are known and skipped.
void powerFloat() {
    Cell& r = operand();
    const float a = floatOperand();
    const int32_t b = intOperand();
    auto bits = [](float x) {
        uint32_t u;
        std::memcpy(&u, &x, 4);
        return u;
    };
    float v = a, before = a;
    for (int32_t i = 1; i < b; ++i) {
        const float next = v * a;
        if (bits(next) == bits(v)) break;
        if (i > 1 && bits(next) == bits(before)) {
            if ((b - 1 - i) % 2 == 0) v = next;
            break;
        }
        before = v;
        v = next;
    }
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

// --- Strings. ---
void concatenate() {
    Cell& r = operand();
    const std::string_view a = viewOf(operand()), b = viewOf(operand());
    if (a.size() + b.size() > kMaxString) [[unlikely]]
        return raiseError(kStringOverflow);
    char* fresh = new char[a.size() + b.size() + 1];
    a.copy(fresh, a.size());  // an empty view may have no data at all
    b.copy(fresh + a.size(), b.size());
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

void assignString() {
    Cell& d = operand();
    Cell& s = operand();
    if (&d != &s) storeString(d, viewOf(s));
}
void assignIntFromFloat() {
    Cell& d = operand();
    d.i = truncateToInt(double(floatOperand()));
}
void assignFloatFromInt() {
    Cell& d = operand();
    d.f = float(intOperand());
}

// Only division (its warning) and concatenation (error 107) can end a slice.
constexpr HandlerEntry kOwnHandlers[] = {
    {51, chainedPure<powerInt>},
    {52, chainedPure<powerFloat>},
    {61, chained<divideInt>},
    {64, chained<divideFloat<L, F>>},
    {65, chained<divideFloat<F, L>>},
    {66, chained<divideFloat<F, F>>},
    {87, chained<concatenate>},
    {97, chainedPure<subtractString>},
    {103, chainedPure<stringEqual>},
    {121, chainedPure<stringNotEqual>},
    {kAssignIntCode, chainedPure<assignInt>},
    {kAssignFloatCode, chainedPure<assignFloat>},
    {153, chainedPure<assignString>},
    {154, chainedPure<assignIntFromFloat>},
    {155, chainedPure<assignFloatFromInt>},
};

// The arithmetic and comparison handlers, from the code-to-operation map.
template <class... C>
constexpr std::array<HandlerEntry, sizeof...(C)> operationHandlers(CodeList<C...>) {
    return {HandlerEntry{C::code, chainedPure<operationBody<typename C::Operation>>}...};
}
constexpr auto kArithmetic = operationHandlers(ArithmeticCodes{});
constexpr auto kComparisons = operationHandlers(ComparisonCodes{});

constexpr auto kHandlers = [] {
    std::array<HandlerEntry, std::size(kOwnHandlers) + kArithmetic.size() + kComparisons.size()> all{};
    auto at = std::copy(std::begin(kOwnHandlers), std::end(kOwnHandlers), all.begin());
    at = std::copy(kArithmetic.begin(), kArithmetic.end(), at);
    std::copy(kComparisons.begin(), kComparisons.end(), at);
    return all;
}();

}  // namespace

HandlerTable operatorHandlers() { return kHandlers; }

}  // namespace vantor::core
