// Fused dispatch: runs of instructions that the compiler emits back to back
// (an operation into a temporary and the assignment or IF that consumes it;
// two operations and the assignment of the second's result; NEXT and the FOR
// it jumps to) run as one step. The run executes exactly as its instructions
// would; only the dispatches between them are saved. The decoded stream holds
// the fused step at the first instruction's word, so a jump to a later
// instruction still finds its own step.
//
// When the stream shows that an instruction reads the temporary the previous
// one wrote (checked once, when the stream is decoded), the linked steps
// pass that value on in a register instead of reading the cell back; the
// temporary is still written, so every cell ends as the separate instructions
// leave it.
#include <functional>
#include <type_traits>

#include "runtime/core/interpreter.h"
#include "runtime/core/operator_bodies.h"
#include "runtime/resources/operand_layout.h"

namespace vantor::core {

namespace {

using namespace ops;
namespace code = commands::code;
constexpr int kAssignInt = kAssignIntCode, kAssignFloat = kAssignFloatCode;

template <class Visit>
Step visitArithmetic(int64_t code, Visit visit) {
    return visitCode(ArithmeticCodes{}, code, visit);
}
template <class Visit>
Step visitComparison(int64_t code, Visit visit) {
    return visitCode(ComparisonCodes{}, code, visit);
}

// --- Linked handlers; the cursor starts at the first instruction's result word. ---

template <class O>
inline auto linkedValue(const Word* w) {
    return O::value(O::A::of(*w[1].cell), O::B::of(*w[2].cell));
}

// O into a temporary, then `= destination, temporary` (either assignment code:
// both copy the four bytes).
template <class O>
void operationAssign(Word* w, int32_t budget) {
    const auto v = linkedValue<O>(w);
    O::R::put(*w[0].cell, v);
    O::R::put(*w[4].cell, v);
    continueAt<SliceEnd::never>(w + 6, budget - 1);
}

// A comparison into a temporary, then `IF temporary, else`.
template <class O>
void comparisonIf(Word* w, int32_t budget) {
    const int32_t v = linkedValue<O>(w);
    w[0].cell->i = v;
    continueAt<SliceEnd::never>(v == 0 ? w[5].addr : w + 6, budget - 1);
}

// O1 into t1, O2 into t2 reading t1 as its operand `position` (0 or 1), then
// `= destination, t2`.
template <class O1, class O2, int position>
void operationsAssign(Word* w, int32_t budget) {
    const auto v1 = linkedValue<O1>(w);
    O1::R::put(*w[0].cell, v1);
    typename O2::R::type v2;
    if constexpr (position == 0)
        v2 = O2::value(v1, O2::B::of(*w[6].cell));
    else
        v2 = O2::value(O2::A::of(*w[5].cell), v1);
    O2::R::put(*w[4].cell, v2);
    O2::R::put(*w[8].cell, v2);
    continueAt<SliceEnd::never>(w + 10, budget - 2);
}

// --- Choosing a handler for the words at w. ---

bool sameCell(const Word& a, const Word& b) { return a.cell == b.cell; }

Step linkedTriple(const Word* w) {
    if (w[8].n != kAssignInt && w[8].n != kAssignFloat) return nullptr;
    if (!sameCell(w[10], w[5])) return nullptr;
    const int position = sameCell(w[6], w[1]) ? 0 : sameCell(w[7], w[1]) ? 1 : -1;
    if (position < 0) return nullptr;
    return visitArithmetic(w[0].n, [&]<class O1>() -> Step {
        return visitArithmetic(w[4].n, [&]<class O2>() -> Step {
            if (position == 0) {
                if constexpr (std::is_same_v<typename O2::A, typename O1::R>) return operationsAssign<O1, O2, 0>;
            } else {
                if constexpr (std::is_same_v<typename O2::B, typename O1::R>) return operationsAssign<O1, O2, 1>;
            }
            return nullptr;
        });
    });
}

Step linkedPair(const Word* w) {
    const int64_t following = w[4].n;
    if ((following == kAssignInt || following == kAssignFloat) && sameCell(w[6], w[1]))
        return visitArithmetic(w[0].n, []<class O>() -> Step { return operationAssign<O>; });
    if (following == code::If && sameCell(w[5], w[1]))
        return visitComparison(w[0].n, []<class O>() -> Step { return comparisonIf<O>; });
    return nullptr;
}

// A pair whose operands do not link (the compiler does not emit one, but
// the pair still runs as one dispatch).
Step unlinkedPair(const Word* w) {
    const int64_t following = w[4].n;
    if (following == kAssignInt || following == kAssignFloat)
        return visitArithmetic(w[0].n, []<class O>() -> Step { return fusedPure<operationBody<O>, assignInt>; });
    if (following == code::If)
        return visitComparison(w[0].n, []<class O>() -> Step { return fusedPure<operationBody<O>, ifThen>; });
    return nullptr;
}

}  // namespace

Step fusedStepAt(const Word* w, const Word* end) {
    const int64_t c = w[0].n;
    if (c == code::Call) return callStepAt(w, end);
    if (c == code::Next) {
        if (end - w < 3) return nullptr;
        const Word* target = streamWord(w[2].addr, end);
        return target && target->n == code::For ? fusedPure<ops::next, forLoop> : nullptr;
    }
    // Two operations, then an assignment (of the second one's result).
    if (end - w >= 11) {
        if (Step h = linkedTriple(w)) return h;
    }
    if (Step h = returnAfterOperationAt(w, end)) return h;
    // Three-operand operations followed by a two-operand consumer.
    if (end - w < 7) return nullptr;
    if (Step h = callAfterOperationAt(w, end)) return h;
    if (Step h = linkedPair(w)) return h;
    return unlinkedPair(w);
}

}  // namespace vantor::core
