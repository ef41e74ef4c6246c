// Fused dispatch: pairs of instructions that the compiler emits back to back
// (an operation into a temporary and the assignment or IF that consumes it;
// NEXT and the FOR it jumps to) run as one handler. The pair runs exactly as
// the two instructions would; only the dispatch between them is saved. The
// decoded stream holds the fused handler at the first instruction's word, so a
// jump to the second instruction still finds its own handler.
#include <functional>

#include "runtime/core/interpreter.h"
#include "runtime/core/operator_bodies.h"

namespace vantor::core {

namespace {

using namespace ops;
using std::equal_to, std::greater, std::greater_equal, std::less, std::less_equal, std::not_equal_to;
using std::plus, std::minus, std::multiplies;

constexpr int kAssignInt = 151, kAssignFloat = 152, kIf = 1, kFor = 7, kNext = 8;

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
    if (code == kNext) {
        if (end - w < 3) return nullptr;
        const Word* target = w[2].addr;
        return target >= image.begin() && target < end && target->n == kFor ? nextThenFor : nullptr;
    }
    // Three-operand operations followed by a two-operand consumer of the result.
    if (end - w < 7 || w[5].cell != w[1].cell) return nullptr;
    const int64_t following = w[4].n;
    if (following == kAssignInt && intResultBody(code)) return fuseIntOperation<assignInt>(code);
    if (following == kAssignFloat) return fuseFloatOperation(code);
    if (following == kIf) return fuseComparison(code);
    return nullptr;
}

}  // namespace vantor::core
