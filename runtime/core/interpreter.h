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

inline void endSlice() { interp.endOfSlice = true; }
// Commands that change the picture call this: under automatic refresh their
// result shows in the next frame. It never clears a flag already set.
inline void requestRefresh() {
    if (interp.refreshMirror) interp.endOfSlice = true;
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


}  // namespace vantor::core
