// Bodies of the hot operators, assignments and jumps: each reads its operands
// at the cursor and leaves it past them. operators.cpp and flow.cpp make them
// handlers; fusion.cpp pairs them (an operation and the assignment or IF that
// follows it) into single dispatches.
#pragma once
#include <cstdint>
#include <functional>
#include <type_traits>

#include "runtime/core/conversions.h"
#include "runtime/core/interpreter.h"
#include "runtime/resources/command_codes.h"

namespace vantor::core::ops {

// 32-bit wrapping arithmetic.
inline int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t wrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// Operand readers by signature letter: the next operand, or a cell's value.
struct L {
    using type = int32_t;
    static int32_t get() { return intOperand(); }
    static int32_t of(const Cell& c) { return c.i; }
    static void put(Cell& c, int32_t v) { c.i = v; }
};
struct F {
    using type = float;
    static float get() { return floatOperand(); }
    static float of(const Cell& c) { return c.f; }
    static void put(Cell& c, float v) { c.f = v; }
};

struct Add {
    int32_t operator()(int32_t a, int32_t b) const { return wrapAdd(a, b); }
};
struct Subtract {
    int32_t operator()(int32_t a, int32_t b) const { return wrapSub(a, b); }
};
struct Multiply {
    int32_t operator()(int32_t a, int32_t b) const { return wrapMul(a, b); }
};
struct And {
    int32_t operator()(int32_t a, int32_t b) const { return a & b; }
};
struct Or {
    int32_t operator()(int32_t a, int32_t b) const { return a | b; }
};

// `op` on two operand values: directly when both have the same type, else on
// doubles, which hold every integer and single exactly.
template <class A, class B, class Op>
inline auto exactly(typename A::type a, typename B::type b) {
    if constexpr (std::is_same_v<A, B>)
        return Op{}(a, b);
    else
        return Op{}(double(a), double(b));
}

// Mixed and float arithmetic: exact on the operand values, rounded once. Two
// singles need no wider type: the single operation is already rounded once.
template <class A, class B, class Op>
inline float floatValue(typename A::type a, typename B::type b) {
    return float(exactly<A, B, Op>(a, b));
}

// Comparisons: 1 when the relation holds, else 0. An integer compared with a
// float is converted to floating point (double, so exactly).
template <class A, class B, class Rel>
inline int32_t compareValue(typename A::type a, typename B::type b) {
    return exactly<A, B, Rel>(a, b);
}

// The operations as types, for handlers that combine several instructions:
// operand letters A and B, result letter R and the value of `a op b`.
template <class Op>
struct IntOperation {
    using A = L;
    using B = L;
    using R = L;
    static int32_t value(int32_t a, int32_t b) { return Op{}(a, b); }
};
template <class A_, class B_, class Op>
struct FloatOperation {
    using A = A_;
    using B = B_;
    using R = F;
    static float value(typename A::type a, typename B::type b) { return floatValue<A, B, Op>(a, b); }
};
template <class A_, class B_, class Rel>
struct Comparison {
    using A = A_;
    using B = B_;
    using R = L;
    static int32_t value(typename A::type a, typename B::type b) { return compareValue<A, B, Rel>(a, b); }
};

// The body of an instruction that computes O at the cursor: result, a, b.
template <class O>
inline void operationBody() {
    Cell& r = operand();
    const auto a = O::A::get();
    const auto b = O::B::get();
    O::R::put(r, O::value(a, b));
}

// The one map from codes to operations: the operator handlers and the fused
// steps are both made from these lists.
template <int Code, class O>
struct Coded {
    static constexpr int code = Code;
    using Operation = O;
};
template <class... C>
struct CodeList {};

using std::equal_to, std::greater, std::greater_equal, std::less, std::less_equal, std::not_equal_to;
using std::plus, std::minus, std::multiplies;

namespace c = vantor::code;  // codes named after the database: result letter, then the operands'

// Operations with a number result of their own type: integer, float and mixed arithmetic.
using ArithmeticCodes =
    CodeList<Coded<c::Multiply_LLL, IntOperation<Multiply>>, Coded<c::Add_LLL, IntOperation<Add>>,
             Coded<c::Subtract_LLL, IntOperation<Subtract>>, Coded<c::And_LLL, IntOperation<And>>,
             Coded<c::Or_LLL, IntOperation<Or>>, Coded<c::Multiply_FLF, FloatOperation<L, F, multiplies<>>>,
             Coded<c::Multiply_FFL, FloatOperation<F, L, multiplies<>>>,
             Coded<c::Multiply_FFF, FloatOperation<F, F, multiplies<>>>,
             Coded<c::Add_FLF, FloatOperation<L, F, plus<>>>, Coded<c::Add_FFL, FloatOperation<F, L, plus<>>>,
             Coded<c::Add_FFF, FloatOperation<F, F, plus<>>>, Coded<c::Subtract_FLF, FloatOperation<L, F, minus<>>>,
             Coded<c::Subtract_FFL, FloatOperation<F, L, minus<>>>,
             Coded<c::Subtract_FFF, FloatOperation<F, F, minus<>>>>;

// Number comparisons: an integer 1 or 0.
template <int LL, int FF, int LF, int FL, class Rel>
using ComparisonKinds = CodeList<Coded<LL, Comparison<L, L, Rel>>, Coded<FF, Comparison<F, F, Rel>>,
                                 Coded<LF, Comparison<L, F, Rel>>, Coded<FL, Comparison<F, L, Rel>>>;
template <class... Lists>
struct JoinCodes;
template <class... C>
struct JoinCodes<CodeList<C...>> {
    using type = CodeList<C...>;
};
template <class... A, class... B, class... Rest>
struct JoinCodes<CodeList<A...>, CodeList<B...>, Rest...> {
    using type = typename JoinCodes<CodeList<A..., B...>, Rest...>::type;
};
using ComparisonCodes = typename JoinCodes<
    ComparisonKinds<c::Equal_LLL, c::Equal_LFF, c::Equal_LLF, c::Equal_LFL, equal_to<>>,
    ComparisonKinds<c::Greater_LLL, c::Greater_LFF, c::Greater_LLF, c::Greater_LFL, greater<>>,
    ComparisonKinds<c::GreaterOrEqual_LLL, c::GreaterOrEqual_LFF, c::GreaterOrEqual_LLF, c::GreaterOrEqual_LFL,
                    greater_equal<>>,
    ComparisonKinds<c::Less_LLL, c::Less_LFF, c::Less_LLF, c::Less_LFL, less<>>,
    ComparisonKinds<c::LessOrEqual_LLL, c::LessOrEqual_LFF, c::LessOrEqual_LLF, c::LessOrEqual_LFL, less_equal<>>,
    ComparisonKinds<c::NotEqual_LLL, c::NotEqual_LFF, c::NotEqual_LLF, c::NotEqual_LFL, not_equal_to<>>>::type;

// `visit.template operator()<O>()` for the operation O of `code` in the list,
// or a value-initialised result when the list does not hold the code.
template <class Visit, class... C>
auto visitCode(CodeList<C...>, int64_t code, Visit visit) {
    using Result = decltype(visit.template operator()<typename Coded<0, IntOperation<Add>>::Operation>());
    Result r{};
    (void)((code == C::code ? (r = visit.template operator()<typename C::Operation>(), true) : false) || ...);
    return r;
}

// Number assignments (destination, source): both copy the four bytes.
inline constexpr int kAssignIntCode = c::Assign_LL, kAssignFloatCode = c::Assign_FF;

inline void assignInt() {
    Cell& d = operand();
    d.i = intOperand();
}
inline void assignFloat() {
    Cell& d = operand();
    d.f = floatOperand();
}

// IF: cell condition, addr else.
inline void ifThen() {
    const int32_t condition = intOperand();
    Word* elseAt = addressOperand();
    if (condition == 0) jumpTo(elseAt);
}
// FOR: cell variable, cell end, cell step, addr exit. The step is added at the
// top of every pass; step and end are read each time.
inline void forLoop() {
    Cell& variable = operand();
    const int32_t end = intOperand();
    const int32_t step = intOperand();
    Word* exitAt = addressOperand();
    const int32_t v = wrapAdd(variable.i, step);
    variable.i = v;
    if ((step > 0 && v > end) || (step < 0 && v < end)) jumpTo(exitAt);
}
// NEXT: cell variable (not read), addr of its FOR.
inline void next() { jumpTo(interp.cursor[1].addr); }

}  // namespace vantor::core::ops
