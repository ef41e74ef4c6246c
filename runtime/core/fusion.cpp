// Fused dispatch: runs of instructions that the compiler emits back to back
// (an operation into a temporary and the assignment or IF that consumes it;
// two operations and the assignment of the second's result; NEXT and the FOR
// it jumps to) run as one handler. The run executes exactly as
// its instructions would; only the dispatches between them are saved. The
// decoded stream holds the fused handler at the first instruction's word, so a
// jump to a later instruction still finds its own handler.
#include <functional>

#include "runtime/core/interpreter.h"
#include "runtime/core/operator_bodies.h"

namespace vantor::core {

namespace {

using namespace ops;
using std::equal_to, std::greater, std::greater_equal, std::less, std::less_equal, std::not_equal_to;
using std::plus, std::minus, std::multiplies;

constexpr int kAssignInt = 151, kAssignFloat = 152, kIf = 1, kFor = 7, kNext = 8, kCall = 21;

void nextThenFor() {
    ops::next();
    ++interp.cursor;
    forLoop();
    countFusedInstruction();
    runNext();
}

// The body of an operation code whose result is an integer (second: the
// assignment or IF that may follow) or a float; null for other codes.
using Body = void (*)();
Body intResultBody(int64_t code) {
    switch (code) {
        case 71: return intArithmetic<Multiply>;
        case 81: return intArithmetic<Add>;
        case 91: return intArithmetic<Subtract>;
        case 123: return intArithmetic<And>;
        case 124: return intArithmetic<Or>;
        default: return nullptr;
    }
}

template <Body second>
Handler fuseIntOperation(int64_t code) {
    switch (code) {
        case 71: return fused<intArithmetic<Multiply>, second>;
        case 81: return fused<intArithmetic<Add>, second>;
        case 91: return fused<intArithmetic<Subtract>, second>;
        case 123: return fused<intArithmetic<And>, second>;
        case 124: return fused<intArithmetic<Or>, second>;
        default: return nullptr;
    }
}

Handler fuseFloatOperation(int64_t code) {
    switch (code) {
        case 74: return fused<floatArithmetic<L, F, multiplies<>>, assignFloat>;
        case 75: return fused<floatArithmetic<F, L, multiplies<>>, assignFloat>;
        case 76: return fused<floatArithmetic<F, F, multiplies<>>, assignFloat>;
        case 84: return fused<floatArithmetic<L, F, plus<>>, assignFloat>;
        case 85: return fused<floatArithmetic<F, L, plus<>>, assignFloat>;
        case 86: return fused<floatArithmetic<F, F, plus<>>, assignFloat>;
        case 94: return fused<floatArithmetic<L, F, minus<>>, assignFloat>;
        case 95: return fused<floatArithmetic<F, L, minus<>>, assignFloat>;
        case 96: return fused<floatArithmetic<F, F, minus<>>, assignFloat>;
        default: return nullptr;
    }
}

// An operation, a second operation and the assignment of the second's result
// (an expression of two operators assigned to a variable).
template <Body first>
Handler fuseIntTriple(int64_t second) {
    switch (second) {
        case 71: return fused3<first, intArithmetic<Multiply>, assignInt>;
        case 81: return fused3<first, intArithmetic<Add>, assignInt>;
        case 91: return fused3<first, intArithmetic<Subtract>, assignInt>;
        default: return nullptr;
    }
}
Handler fuseIntTriple(int64_t first, int64_t second) {
    switch (first) {
        case 71: return fuseIntTriple<intArithmetic<Multiply>>(second);
        case 81: return fuseIntTriple<intArithmetic<Add>>(second);
        case 91: return fuseIntTriple<intArithmetic<Subtract>>(second);
        default: return nullptr;
    }
}
template <Body first>
Handler fuseFloatTriple(int64_t second) {
    switch (second) {
        case 76: return fused3<first, floatArithmetic<F, F, multiplies<>>, assignFloat>;
        case 86: return fused3<first, floatArithmetic<F, F, plus<>>, assignFloat>;
        case 96: return fused3<first, floatArithmetic<F, F, minus<>>, assignFloat>;
        default: return nullptr;
    }
}
Handler fuseFloatTriple(int64_t first, int64_t second) {
    switch (first) {
        case 74: return fuseFloatTriple<floatArithmetic<L, F, multiplies<>>>(second);
        case 75: return fuseFloatTriple<floatArithmetic<F, L, multiplies<>>>(second);
        case 76: return fuseFloatTriple<floatArithmetic<F, F, multiplies<>>>(second);
        case 84: return fuseFloatTriple<floatArithmetic<L, F, plus<>>>(second);
        case 85: return fuseFloatTriple<floatArithmetic<F, L, plus<>>>(second);
        case 86: return fuseFloatTriple<floatArithmetic<F, F, plus<>>>(second);
        case 94: return fuseFloatTriple<floatArithmetic<L, F, minus<>>>(second);
        case 95: return fuseFloatTriple<floatArithmetic<F, L, minus<>>>(second);
        case 96: return fuseFloatTriple<floatArithmetic<F, F, minus<>>>(second);
        default: return nullptr;
    }
}

template <class Rel>
Handler fuseComparisonKinds(int64_t code, int64_t ll, int64_t ff, int64_t lf, int64_t fl) {
    if (code == ll) return fused<compare<L, L, Rel>, ifThen>;
    if (code == ff) return fused<compare<F, F, Rel>, ifThen>;
    if (code == lf) return fused<compare<L, F, Rel>, ifThen>;
    if (code == fl) return fused<compare<F, L, Rel>, ifThen>;
    return nullptr;
}

Handler fuseComparison(int64_t code) {
    Handler h = nullptr;
    if (!h) h = fuseComparisonKinds<equal_to<>>(code, 101, 102, 131, 132);
    if (!h) h = fuseComparisonKinds<greater<>>(code, 111, 112, 133, 134);
    if (!h) h = fuseComparisonKinds<greater_equal<>>(code, 113, 114, 135, 136);
    if (!h) h = fuseComparisonKinds<less<>>(code, 115, 116, 137, 138);
    if (!h) h = fuseComparisonKinds<less_equal<>>(code, 117, 118, 139, 140);
    if (!h) h = fuseComparisonKinds<not_equal_to<>>(code, 119, 120, 141, 142);
    return h;
}

}  // namespace

Handler fusedHandlerAt(const Word* w, const Word* end) {
    const int64_t code = w[0].n;
    if (code == kCall) return callHandlerAt(w, end);
    if (code == kNext) {
        if (end - w < 3) return nullptr;
        const Word* target = w[2].addr;
        return target >= image.begin() && target < end && target->n == kFor ? nextThenFor : nullptr;
    }
    // Fusing never changes what runs, so the consumer need not be checked; the
    // runs chosen are the ones the compiler emits for expressions.
    // Two operations, then an assignment (of the second one's result).
    if (end - w >= 11) {
        Handler h = nullptr;
        if (w[8].n == kAssignInt) h = fuseIntTriple(code, w[4].n);
        if (w[8].n == kAssignFloat) h = fuseFloatTriple(code, w[4].n);
        if (h) return h;
    }
    // Three-operand operations followed by a two-operand consumer of the result.
    if (end - w < 7) return nullptr;
    const int64_t following = w[4].n;
    if (following == kAssignInt && intResultBody(code)) return fuseIntOperation<assignInt>(code);
    if (following == kAssignFloat) return fuseFloatOperation(code);
    if (following == kIf) return fuseComparison(code);
    return nullptr;
}

}  // namespace vantor::core
