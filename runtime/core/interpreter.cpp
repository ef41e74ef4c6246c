#include "runtime/core/interpreter.h"

#include <array>
#include <string>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/core/errors.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/profile.h"
#include "runtime/platform/window.h"

namespace vantor::core {

InterpreterState interp;

namespace {

std::array<Handler, kCodeCount> table{};

// Instructions between clock checks under automatic refresh: rare enough that
// dispatch never reads the clock per instruction, frequent enough that a slice
// overshoots its 33 ms by well under a millisecond.
constexpr uint32_t kClockBatch = 256;

// Unknown code: the program ends silently, the cursor back on the code word.
[[gnu::cold]] void unknownCode() {
    --interp.cursor;
    platform::window::postQuit();
    interp.endOfSlice = true;
}

[[gnu::cold, gnu::noinline]] void traceInstruction() {
    const long index = wordIndex(interp.cursor);
    platform::profile::write(logPath(), "VANTORLOOPMIDDLE", "PC" + std::to_string(index),
                             std::to_string(interp.cursor->n));
}

inline void dispatchOne() {
    const int64_t code = (interp.cursor++)->n;
    if (static_cast<uint64_t>(code) < static_cast<uint64_t>(kCodeCount)) [[likely]]
        table[code]();
    else
        unknownCode();
}

void automaticSlice() {
    uint32_t batch = 0;
    while (!interp.endOfSlice) {
        dispatchOne();
        if (++batch == kClockBatch) [[unlikely]] {
            platform::clock::countInstructions(batch);
            interp.executed += batch;
            batch = 0;
            if (platform::clock::now() - interp.sliceStart > interp.sliceLimit) interp.endOfSlice = true;
        }
    }
    platform::clock::countInstructions(batch);
    interp.executed += batch;
}

void manualSlice() {
    uint32_t executed = 0;
    while (!interp.endOfSlice) {
        dispatchOne();
        ++executed;
        if (++interp.instructionCounter > 200) [[unlikely]] {
            if (interp.drawQueueSize && interp.drawQueueSize() > 32000) interp.endOfSlice = true;
            interp.instructionCounter = 0;
            interp.pollNeeded = true;
            platform::clock::countInstructions(executed);
            interp.executed += executed;
            executed = 0;
        }
    }
    platform::clock::countInstructions(executed);
    interp.executed += executed;
}

// The debug trace path: one log entry per instruction, checks after each.
void tracedSlice() {
    while (!interp.endOfSlice) {
        traceInstruction();
        const bool automatic = interp.automaticRefresh;
        dispatchOne();
        platform::clock::countInstructions(1);
        ++interp.executed;
        if (automatic) {
            if (platform::clock::now() - interp.sliceStart > interp.sliceLimit) interp.endOfSlice = true;
        } else if (++interp.instructionCounter > 200) {
            if (interp.drawQueueSize && interp.drawQueueSize() > 32000) interp.endOfSlice = true;
            interp.instructionCounter = 0;
            interp.pollNeeded = true;
        }
    }
}

}  // namespace

void buildDispatchTable() {
    table.fill(&unknownCode);
    for (const HandlerTable& module : allHandlerTables())
        for (const HandlerEntry& e : module)
            if (e.code > 0 && e.code < kCodeCount) table[e.code] = e.fn;
}

bool hasHandler(int code) { return code > 0 && code < kCodeCount && table[code] != &unknownCode; }

void installHandler(int code, Handler fn) {
    if (code > 0 && code < kCodeCount) table[code] = fn ? fn : &unknownCode;
}

void resetForRun() {
    if (table[0] == nullptr) buildDispatchTable();
    interp.cursor = image.begin();
    interp.endOfSlice = true;
    interp.automaticRefresh = true;
    interp.refreshMirror = true;
    interp.sliceStart = platform::clock::now();
    interp.sliceLimit = 33;
    interp.instructionCounter = 0;
    interp.pollNeeded = false;
    interp.executed = 0;
    errors.code = 0;
    errors.warning = false;
    for (ResetHook hook : allResetHooks()) hook();
}

void runSlice() {
    if (!interp.active) return;
    interp.pollNeeded = false;
    interp.sliceStart = platform::clock::now();
    if (interp.trace)
        tracedSlice();
    else if (interp.automaticRefresh)
        automaticSlice();
    else
        manualSlice();
    interp.endOfSlice = false;
}

}  // namespace vantor::core

namespace vantor::core {

namespace {
void syncNow() { endSlice(); }
void syncOn() {
    interp.automaticRefresh = interp.refreshMirror = false;
    endSlice();
}
void syncOff() {
    interp.automaticRefresh = interp.refreshMirror = true;
    endSlice();
}
constexpr HandlerEntry kHandlers[] = {{259, syncNow}, {403, syncOn}, {404, syncOff}};
}  // namespace

HandlerTable interpreterHandlers() { return kHandlers; }

}  // namespace vantor::core
