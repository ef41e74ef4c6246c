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
// The step of each code: the chained handler's own, or plainStep.
std::array<Step, kCodeCount> steps{};

// The step of every word of the loaded stream, operand words included (a
// jump into operands then behaves as fetching them as codes would). Rebuilt
// when the image or the table changes.
std::vector<Step> decoded;
const Word* decodedFor = nullptr;
size_t decodedSize = 0;
uint64_t tableVersion = 1, decodedVersion = 0;
bool decodedWithFusion = true;

// Instructions a chain may run after the one the loop dispatched.
constexpr int32_t kChainLength = 255;

// Instructions between clock checks under automatic refresh: rare enough that
// dispatch never reads the clock per instruction, frequent enough that a slice
// overshoots its 33 ms by well under a millisecond.
constexpr uint32_t kClockBatch = 256;

// Unknown code: the program ends silently, the cursor back on the code word.
[[gnu::cold]] void unknownCode() {
    --interp.cursor;
    platform::window::postQuit();
    endSlice();
}

[[gnu::cold]] void unknownStep(Word* pc, int32_t budget) {
    interp.cursor = pc;
    interp.chainBudget = budget;
    unknownCode();
}

// A handler without a step of its own: runs through the table and returns to
// the slice loop.
void plainStep(Word* pc, int32_t budget) {
    interp.cursor = pc;
    interp.chainBudget = budget;
    table[pc[-1].n]();
}

[[gnu::cold, gnu::noinline]] void traceInstruction() {
    const long index = wordIndex(interp.cursor);
    platform::profile::write(logPath(), "VANTORLOOPMIDDLE", "PC" + std::to_string(index),
                             std::to_string(interp.cursor->n));
}

void decodeStream() {
    decoded.resize(image.code.size());
    const Word* words = image.code.data();
    for (size_t k = 0; k < decoded.size(); ++k) {
        const int64_t code = words[k].n;
        const bool known = static_cast<uint64_t>(code) < static_cast<uint64_t>(kCodeCount);
        decoded[k] = !known ? &unknownStep : interp.fusion ? steps[code] : &plainStep;
    }
    const Word* end = words + decoded.size();
    for (size_t k = 0; interp.fusion && k < decoded.size(); ++k)
        if (Step fused = fusedStepAt(words + k, end)) decoded[k] = fused;
    decodedFor = words;
    decodedSize = decoded.size();
    decodedVersion = tableVersion;
    decodedWithFusion = interp.fusion;
    interp.decodedOffset = reinterpret_cast<uintptr_t>(decoded.data()) - reinterpret_cast<uintptr_t>(words);
}

void ensureDecoded() {
    if (decodedFor != image.code.data() || decodedSize != image.code.size() || decodedVersion != tableVersion ||
        decodedWithFusion != interp.fusion)
        decodeStream();
}

inline void dispatchOne() {
    const int64_t code = (interp.cursor++)->n;
    if (static_cast<uint64_t>(code) < static_cast<uint64_t>(kCodeCount)) [[likely]]
        table[code]();
    else
        unknownCode();
}

// Runs the instruction at the cursor and whatever chain it starts; returns how
// many instructions ran. A cursor outside the loaded stream (embedders and
// tests may run words of their own) is dispatched through the table, unchained.
inline uint32_t dispatchChain(int32_t budget) {
    Word* pc = interp.cursor;
    if (static_cast<size_t>(pc - decodedFor) >= decodedSize) [[unlikely]] {
        dispatchOne();
        return 1;
    }
    decodedStep(pc)(pc + 1, budget);
    return uint32_t(1 + budget - interp.chainBudget);
}

void automaticSlice() {
    uint32_t batch = 0;
    while (!interp.endOfSlice) {
        batch += dispatchChain(kChainLength);
        if (batch >= kClockBatch) [[unlikely]] {
            platform::clock::countInstructions(batch);
            interp.executed += batch;
            batch = 0;
            if (platform::clock::now() - interp.sliceStart > interp.sliceLimit) interp.endOfSlice = true;
        }
    }
    platform::clock::countInstructions(batch);
    interp.executed += batch;
}

// The draw queue check comes every 201 instructions: a chain never runs past
// the instruction that completes the count.
void manualSlice() {
    uint32_t executed = 0;
    while (!interp.endOfSlice) {
        const uint32_t n = dispatchChain(200 - interp.instructionCounter);
        executed += n;
        interp.instructionCounter += int32_t(n);
        if (interp.instructionCounter > 200) [[unlikely]] {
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
    interp.chainBudget = 0;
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
    steps.fill(&plainStep);
    for (const HandlerTable& module : allHandlerTables())
        for (const HandlerEntry& e : module)
            if (e.code > 0 && e.code < kCodeCount) {
                table[e.code] = e.fn;
                steps[e.code] = e.step ? e.step : &plainStep;
            }
    ++tableVersion;
}

bool hasHandler(int code) { return code > 0 && code < kCodeCount && table[code] != &unknownCode; }

void installHandler(int code, Handler fn) {
    if (code > 0 && code < kCodeCount) {
        table[code] = fn ? fn : &unknownCode;
        steps[code] = &plainStep;
    }
    ++tableVersion;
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
    interp.chainBudget = 0;
    decodeStream();
    errors.code = 0;
    errors.warning = false;
    for (ResetHook hook : allResetHooks()) hook();
}

void runSlice() {
    if (!interp.active) return;
    interp.pollNeeded = false;
    interp.sliceStart = platform::clock::now();
    if (!interp.trace) ensureDecoded();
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
