// The interpreter: slices over the relocated stream, operand access, refresh rules.
// Handlers are free functions that read their operands at the cursor; the hot
// path (fetch, dispatch, operand access) is inline and branch-light, everything
// rare (errors, unknown codes, the trace) is out of line.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/core/image.h"

namespace vantor::core {

struct InterpreterState {
    Word* cursor = nullptr;
    bool endOfSlice = true;
    bool automaticRefresh = true;
    bool refreshMirror = true;
    uint32_t sliceStart = 0;
    uint32_t sliceLimit = 33;
    int32_t instructionCounter = 0;
    bool pollNeeded = false;
    bool active = true;
    bool trace = false;
    // Off: every instruction runs through its table handler, one step each
    // (no fused, linked or checked-call steps): the reference the fast paths
    // must agree with.
    bool fusion = true;
    // Instructions executed since the start of the run (counted per batch).
    uint64_t executed = 0;
    // Number of draw records queued; the display owns the queue, the manual
    // refresh check only reads its size.
    int32_t (*drawQueueSize)() = nullptr;
    // What was left of a chain's budget when it stopped (see continueAt).
    int32_t chainBudget = 0;
    // Byte distance from a stream word to its step in the decoded array,
    // which holds the step of every word of the loaded stream.
    uintptr_t decodedOffset = 0;
};

extern InterpreterState interp;

// A handler reads its operands at interp.cursor and leaves it past them.
using Handler = void (*)();
// A step runs the instruction whose first operand word is `pc` (the cursor in
// a register): the decoded stream holds one per word. A step may run the next
// instruction's step directly (chained dispatch, see continueAt) while
// `budget`, the instructions the chain may still run, lasts.
using Step = void (*)(Word* pc, int32_t budget);
inline constexpr int kCodeCount = 10000;

// --- Operand access: one dereference each. ---
inline Cell& operand() { return *(interp.cursor++)->cell; }
inline int32_t intOperand() { return operand().i; }
inline float floatOperand() { return operand().f; }
inline Word* addressOperand() { return (interp.cursor++)->addr; }
inline int64_t numberOperand() { return (interp.cursor++)->n; }
inline void skipOperands(int n) { interp.cursor += n; }
inline void jumpTo(Word* target) { interp.cursor = target; }

// The step for the stream word `w` as decoded at the start of the run.
inline Step decodedStep(const Word* w) {
    return *reinterpret_cast<const Step*>(reinterpret_cast<uintptr_t>(w) + interp.decodedOffset);
}
// Whether the instructions a step ran may have ended the slice: those that
// never do (arithmetic, comparisons, assignments, jumps, loops) let the chain
// skip the end-of-slice check; a slice ended from outside then stops the
// chain when its budget is spent.
enum class SliceEnd { possible, never };

// Hot steps end with this: unless the slice is over or the budget is spent,
// it runs the next instruction's step directly (a tail call; cursor and budget
// stay in registers), sparing the return to the slice loop. A chain that
// stops leaves the cursor and what is left of its budget in `interp`.
template <SliceEnd end = SliceEnd::possible>
inline void continueAt(Word* pc, int32_t budget) {
    if (budget <= 0 || (end == SliceEnd::possible && interp.endOfSlice)) [[unlikely]] {
        interp.cursor = pc;
        interp.chainBudget = budget;
        return;
    }
    decodedStep(pc)(pc + 1, budget - 1);
}

// The step made of bodies that read their operands at the cursor: the first
// at `pc`, each following one past the code word of its instruction (several
// instructions in one step). With the bodies inlined, their operand reads come
// from `pc` in a register. Only the last body may end the slice.
template <SliceEnd end, void (*first)(), void (*... rest)()>
void stepOf(Word* pc, int32_t budget) {
    interp.cursor = pc;
    first();
    ((++interp.cursor, --budget, rest()), ...);
    continueAt<end>(interp.cursor, budget);
}
template <void (*... bodies)()>
inline constexpr Step fused = stepOf<SliceEnd::possible, bodies...>;
template <void (*... bodies)()>
inline constexpr Step fusedPure = stepOf<SliceEnd::never, bodies...>;

// A body that chains: in a handler table it gives both the plain handler and
// the step (see HandlerEntry); chainedPure for bodies that never end the slice.
struct ChainedHandler {
    Handler fn;
    Step step;
};
template <void (*body)()>
inline constexpr ChainedHandler chained{body, fused<body>};
template <void (*body)()>
inline constexpr ChainedHandler chainedPure{body, fusedPure<body>};

inline void endSlice() { interp.endOfSlice = true; }
// Commands that change the picture call this: under automatic refresh their
// result shows in the next frame. It never clears a flag already set.
inline void requestRefresh() {
    if (interp.refreshMirror) endSlice();
}

// Runs one slice (called once per frame by the main loop).
void runSlice();
// Start-of-run state of the interpreter and of every module that has one.
void resetForRun();
// Fills the dispatch table; called once before the first slice.
void buildDispatchTable();
// True when `code` has a handler of its own (not the unknown-code path).
bool hasHandler(int code);
// Replaces one entry of the built table (embedders and tests add their own codes).
void installHandler(int code, Handler fn);
// The step that fuses the instruction at `w` with the ones after it, or null.
// Defined by the language core (fusion.cpp); consulted when the stream is decoded.
Step fusedStepAt(const Word* w, const Word* end);
// The step for a function call at `w` whose layout the decoder could check
// once for the whole run, or null (flow.cpp).
Step callStepAt(const Word* w, const Word* end);
// The same for a call that directly follows a three-operand operation at `w`.
Step callAfterOperationAt(const Word* w, const Word* end);
// The step for a three-operand operation at `w` directly followed by a number
// ENDFUNCTION or EXITFUNCTION, or null (flow.cpp).
Step returnAfterOperationAt(const Word* w, const Word* end);

}  // namespace vantor::core
