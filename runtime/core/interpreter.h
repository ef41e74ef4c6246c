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
    // Instructions executed since the start of the run (counted per batch).
    uint64_t executed = 0;
    // Number of draw records queued; the display owns the queue, the manual
    // refresh check only reads its size.
    int32_t (*drawQueueSize)() = nullptr;
    // Instructions a handler may still run directly after itself (chained
    // dispatch, see runNext); the slice loop sets it before each dispatch.
    // Ending the slice sets it to 0, keeping what was left in stoppedBudget
    // (-1 while the slice goes on), so the loop still counts exactly.
    int32_t chainBudget = 0;
    int32_t stoppedBudget = -1;
    // Byte distance from a stream word to its handler in the decoded array,
    // which holds the handler of every word of the loaded stream.
    uintptr_t decodedOffset = 0;
};

extern InterpreterState interp;

using Handler = void (*)();
inline constexpr int kCodeCount = 10000;

// --- Operand access: one dereference each. ---
inline Cell& operand() { return *(interp.cursor++)->cell; }
inline int32_t intOperand() { return operand().i; }
inline float floatOperand() { return operand().f; }
inline Word* addressOperand() { return (interp.cursor++)->addr; }
inline int64_t numberOperand() { return (interp.cursor++)->n; }
inline void skipOperands(int n) { interp.cursor += n; }
inline void jumpTo(Word* target) { interp.cursor = target; }

// The handler for the stream word `w` as decoded at the start of the run.
inline Handler decodedHandler(const Word* w) {
    return *reinterpret_cast<const Handler*>(reinterpret_cast<uintptr_t>(w) + interp.decodedOffset);
}
// Hot handlers end with this: unless the slice is over or the loop's budget is
// spent, it runs the next instruction directly (a tail call), sparing the
// return to the slice loop. Handlers that do not call it simply return.
inline void runNext() {
    if (interp.chainBudget <= 0) return;
    --interp.chainBudget;
    Word* pc = interp.cursor;
    interp.cursor = pc + 1;
    decodedHandler(pc)();
}
// A handler that executes a second instruction itself counts it here.
inline void countFusedInstruction() { --interp.chainBudget; }

// The handler made of a body that reads its operands at the cursor, followed
// by the chained dispatch of the next instruction.
template <void (*body)()>
void chained() {
    body();
    runNext();
}
// Several instructions in one dispatch: the first body at the cursor, each
// following one past the code word of its instruction (counted before it
// runs, so a last body that ends the slice is counted). Only the last body
// may end the slice.
template <void (*first)(), void (*... rest)()>
void fused() {
    first();
    ((++interp.cursor, countFusedInstruction(), rest()), ...);
    runNext();
}

[[gnu::noinline]] void stopChain();
inline void endSlice() {
    if (!interp.endOfSlice) stopChain();
}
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
// The handler that fuses the instruction at `w` with the one after it, or null.
// Defined by the language core (fusion.cpp); consulted when the stream is decoded.
Handler fusedHandlerAt(const Word* w, const Word* end);
// The handler for a function call at `w` whose layout the decoder could check
// once for the whole run, or null (flow.cpp).
Handler callHandlerAt(const Word* w, const Word* end);
// The same for a call that directly follows a three-operand operation at `w`.
Handler callAfterOperationAt(const Word* w, const Word* end);


}  // namespace vantor::core
