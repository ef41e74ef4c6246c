// Flow control: jumps, FOR loops, the return stack shared by GOSUB and function
// calls, call frames that protect a caller's parameters, the end commands and
// DATA/READ/RESTORE.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/cell_regions.h"
#include "runtime/core/errors.h"
#include "runtime/core/handler_tables.h"
#include "runtime/core/operator_bodies.h"
#include "runtime/core/strings.h"
#include "runtime/platform/window.h"
#include "runtime/resources/operand_layout.h"

namespace vantor::core {

namespace {

constexpr int kCall = commands::code::Call;
constexpr int kStackSize = 65535;  // a push is refused when depth + 1 reaches it
constexpr int kStackOverflow = 108;
constexpr int kRanIntoFunction = 21;
// Calls of up to this many arguments can take the checked fast path.
constexpr int kInlineParameters = 4;

// What pushed a frame and how it returns (bits of Frame::kind).
// Pushed by a function call (else by GOSUB).
constexpr uint8_t kCallFrame = 1;
// Every parameter of `entry` (at most kInlineParameters) is a number
// variable and the call site was checked when the stream was decoded (see
// enterChecked): a nested call may keep these parameters in its own frame.
// GOSUB keeps this bit with the entry and count it leaves in place.
constexpr uint8_t kNumberParameters = 2;
// The caller's parameters, if any, are kept in `savedNumbers`; nothing of this
// frame's is in the shared block.
constexpr uint8_t kSavedInline = 4;
// A frame whose return needs none of the general checks (see returnStep).
constexpr uint8_t kCheckedFrame = kCallFrame | kNumberParameters | kSavedInline;

// One return entry and its call frame. GOSUB sets only `ret`, `savedAt` and
// the call bits of `kind`; the argument count and entry stay those of the last
// function call at this depth.
struct Frame {
    Word* ret = nullptr;    // GOSUB: the next instruction; call: the call site
    Word* entry = nullptr;  // the called function's parameter list
    uint32_t savedAt = 0;   // this entry's block of saved parameters starts here (unless kSavedInline)
    int8_t argCount = 0;
    uint8_t kind = 0;
    bool savedStrings = false;  // the block holds owned string copies
    int32_t savedNumbers[kInlineParameters] = {};
};

// A caller's parameter value saved by a nested call: its 4 bytes, or an owned
// string copy. Blocks are stacked in call order; popping an entry releases its
// block and everything above it.
struct SavedValue {
    Cell value;
    bool string;
};

// frames[0] is the base: the caller of depth 0, with no parameters (so a call
// made at depth 0 saves nothing without testing the depth). Return entry d
// lives in frames[d + 1]; `top` is the innermost active one (the base when the
// depth is 0), so the depth is top - frames.data().
struct FlowState {
    std::vector<Frame> frames;
    std::vector<SavedValue> saved;
    Frame* top = nullptr;
    // A push may fill the frame past `top` while that frame is below `room`:
    // it exists and the depth stays below kStackSize.
    Frame* room = nullptr;
    int32_t dataPointer = 0;
} flow;

inline int32_t depth() { return int32_t(flow.top - flow.frames.data()); }

// --- Jumps and loops (IF, FOR and NEXT are in operator_bodies.h). ---
void jump() { jumpTo(interp.cursor->addr); }
void whileLoop() {
    const int32_t condition = intOperand();
    Word* exitAt = addressOperand();
    if (condition == 0) jumpTo(exitAt);
}
void until() {
    const int32_t condition = intOperand();
    Word* loopAt = addressOperand();
    if (condition == 0) jumpTo(loopAt);
}

void setFrames(size_t count) {
    const int32_t d = flow.frames.empty() ? 0 : depth();
    flow.frames.resize(count);
    flow.top = flow.frames.data() + d;
    flow.room = flow.frames.data() + std::min<size_t>(flow.frames.size(), kStackSize);
}

// The frame a push fills, or null after raising the overflow error (the stack
// unchanged). Frames are made as depth first reaches them (zeroed: no
// arguments yet).
[[gnu::noinline]] Frame* makeRoom() {
    const int32_t d = depth();
    if (d + 1 >= kStackSize) {
        raiseError(kStackOverflow);
        return nullptr;
    }
    if (size_t(d) + 1 >= flow.frames.size())
        setFrames(std::min<size_t>(kStackSize, std::max<size_t>(size_t(d) + 2, flow.frames.size() * 2 + 16)));
    return flow.top + 1;
}
inline Frame* nextFrame() {
    Frame* f = flow.top + 1;
    if (f >= flow.room) [[unlikely]]
        return makeRoom();
    return f;
}

// --- Saved parameters. ---
enum CellKind { kNoCell, kNumberCell, kStringCell };

// Parameters are variable cells; any other word found in a parameter list is
// left alone rather than trusted as a cell.
inline CellKind kindOf(const Cell* c) {
    const uintptr_t offset = uintptr_t(c) - uintptr_t(image.cells.data());
    if (offset >= uintptr_t(region::kCellCount) * sizeof(Cell) || offset % sizeof(Cell) != 0) return kNoCell;
    return holdsString(c) ? kStringCell : kNumberCell;
}

// Releases the saved blocks from `at` to the top.
void truncateSaved(uint32_t at, bool strings) {
    if (strings)
        for (size_t i = at; i < flow.saved.size(); ++i)
            if (flow.saved[i].string) freeString(flow.saved[i].value.s);
    flow.saved.resize(at);
}

// The caller's parameters, saved when the call at depth d is made from inside
// another function (the frame at d - 1).
void saveParameters(Frame& f, const Frame& caller) {
    for (int i = 0; i < caller.argCount; ++i) {
        Cell* p = caller.entry[i].cell;
        SavedValue s{Cell{.raw = 0}, false};
        switch (kindOf(p)) {
            case kStringCell:
                s.value.s = newString(viewOf(*p));
                s.string = f.savedStrings = true;
                break;
            case kNumberCell: s.value.i = p->i; break;
            case kNoCell: break;
        }
        flow.saved.push_back(s);
    }
}

void restoreParameters(const Frame& f, const Frame& caller) {
    const size_t count = std::min(flow.saved.size() - f.savedAt, size_t(std::max<int>(caller.argCount, 0)));
    for (size_t i = 0; i < count; ++i) {
        Cell* p = caller.entry[i].cell;
        const SavedValue& s = flow.saved[f.savedAt + i];
        const CellKind kind = kindOf(p);
        if (s.string) {
            if (kind == kStringCell) storeString(*p, viewOf(s.value));
        } else if (kind == kNumberCell) {
            p->i = s.value.i;
        }
    }
}

// --- Function calls: entry, result, count, then count argument cells. ---
// A parameter word of an entry: a variable cell.
inline bool isParameterWord(const Word& w) {
    const uintptr_t offset =
        uintptr_t(w.cell) - uintptr_t(image.cells.data()) - uintptr_t(region::kIntVar) * sizeof(Cell);
    return offset < uintptr_t(region::kVarEnd - region::kIntVar) * sizeof(Cell) && offset % sizeof(Cell) == 0;
}

// The loader matched each call's count with its entry's parameters. A count
// that no longer reads that number (a program may store into a constant)
// makes the call unusable: the words past its loaded arguments are no cells.
// The number of arguments, or -1 when the call does not fit the stream or its
// count does not match the entry.
int32_t callArgumentCount(Word* site) {
    const int32_t n = site[2].cell->i;
    Word* end = image.end();
    if (n < 0 || n > end - site - 3) return -1;
    Word* entry = site[0].addr;
    if (n >= end - entry) return -1;
    for (int32_t i = 0; i < n; ++i)
        if (!isParameterWord(entry[i])) return -1;
    if (isParameterWord(entry[n])) return -1;
    return n;
}

void callFunction() {
    Word* site = interp.cursor;
    const int32_t n = callArgumentCount(site);
    if (n < 0) [[unlikely]]
        return jumpTo(image.end());
    interp.cursor = site + 3 + n;
    Frame* f = nextFrame();
    if (!f) [[unlikely]]
        return;
    Word* entry = site[0].addr;
    f->ret = site;
    f->argCount = int8_t(n);
    f->entry = entry;
    f->kind = kCallFrame;
    f->savedAt = uint32_t(flow.saved.size());
    f->savedStrings = false;
    saveParameters(*f, f[-1]);
    // In order, so an argument that is itself a parameter sees earlier copies.
    for (int32_t i = 0; i < n; ++i) {
        Cell* p = entry[i].cell;
        Cell* a = site[3 + i].cell;
        const CellKind kind = kindOf(p);
        if (kind == kNumberCell)
            p->i = a->i;
        else if (kind == kStringCell)
            storeString(*p, viewOf(*a));
    }
    interp.cursor = entry + n + 1;
    flow.top = f;
}

// A call site checked when the stream was decoded (callStepAt): its count
// is the constant N, the call fits the stream and every argument, parameter
// and the result are number cells. It does what callFunction does, without
// the per-call checks; a count that no longer reads N takes the general path.

// Fills the pushed frame `f`, copies the arguments into the parameters (in
// order, so an argument that is itself a parameter sees earlier copies) and
// gives the function's first instruction.
template <int N>
inline Word* enterFrame(Frame* f, Word* site, uint8_t kind) {
    Word* entry = site[0].addr;
    f->ret = site;
    f->entry = entry;
    f->argCount = N;
    f->kind = kind;
    for (int i = 0; i < N; ++i) entry[i].cell->i = site[3 + i].cell->i;
    flow.top = f;
    return entry + N + 1;
}

// The common case, with no call out of it (so the step saves no registers):
// the count reads N, a frame is free below the stack's limit, and the
// caller's parameters, if any, are numbers kept in the new frame. Null, with
// nothing changed, in every other case.
template <int N>
inline Word* enterCheckedInline(Word* site) {
    Frame* f = flow.top + 1;
    if (site[2].cell->i != N || f >= flow.room) return nullptr;
    const Frame& caller = f[-1];
    const int m = caller.argCount;
    if (m > 0) {
        if (!(caller.kind & kNumberParameters)) return nullptr;
        for (int i = 0; i < kInlineParameters && i < m; ++i) f->savedNumbers[i] = caller.entry[i].cell->i;
    }
    return enterFrame<N>(f, site, kCheckedFrame);
}

// Every case: gives the function's first instruction, or null when the call
// went the general way or failed (the cursor then says where to go on).
template <int N>
Word* enterChecked(Word* site) {
    if (site[2].cell->i != N) [[unlikely]] {
        interp.cursor = site;
        callFunction();
        return nullptr;
    }
    interp.cursor = site + 3 + N;
    if (!nextFrame()) [[unlikely]]
        return nullptr;
    if (Word* next = enterCheckedInline<N>(site)) return next;
    // The caller's parameters are not all numbers: they go to the shared block.
    Frame* f = flow.top + 1;
    f->savedAt = uint32_t(flow.saved.size());
    f->savedStrings = false;
    saveParameters(*f, f[-1]);
    return enterFrame<N>(f, site, kCallFrame | kNumberParameters);
}

template <int N>
[[gnu::noinline]] void callCheckedOutOfLine(Word* site, int32_t budget) {
    Word* next = enterChecked<N>(site);
    if (!next) [[unlikely]]
        return continueAt(interp.cursor, budget);
    continueAt<SliceEnd::never>(next, budget);
}

// The checked call as a step, `pc` at its entry word.
template <int N>
void callChecked(Word* pc, int32_t budget) {
    if (Word* next = enterCheckedInline<N>(pc)) [[likely]]
        return continueAt<SliceEnd::never>(next, budget);
    callCheckedOutOfLine<N>(pc, budget);
}

// An arithmetic operation (an argument's value) and the checked call after it.
template <class O, int N>
void operationCallChecked(Word* pc, int32_t budget) {
    O::R::put(*pc[0].cell, O::value(O::A::of(*pc[1].cell), O::B::of(*pc[2].cell)));
    if (Word* next = enterCheckedInline<N>(pc + 4)) [[likely]]
        return continueAt<SliceEnd::never>(next, budget - 1);
    callCheckedOutOfLine<N>(pc + 4, budget - 1);
}

enum class Result { None, Int, Float, String };

// Pops a call frame: stores the result, resumes after the call, restores the
// caller's parameters (after the result, so a parameter can be returned).
template <Result kind>
void returnFromCall(Cell* value) {
    const Frame& f = *flow.top;
    flow.top = &flow.top[-1];
    Word* site = f.ret;
    // A checked site (kNumberParameters) has a number result cell and fits the
    // stream for as long as its count still reads what it read at the call.
    const bool checked = (f.kind & kNumberParameters) && site[2].cell->i == f.argCount;
    const int32_t n = checked ? f.argCount : callArgumentCount(site);
    Cell& result = *site[1].cell;
    if (checked) {
        result.i = kind == Result::Int || kind == Result::Float ? value->i : 0;
    } else if constexpr (kind == Result::String) {
        if (holdsString(&result))
            storeString(result, viewOf(*value));
        else
            result.i = 0;
    } else if (holdsString(&result)) {
        storeString(result, "");
    } else if constexpr (kind == Result::None) {
        result.i = 0;
    } else {
        result.i = value->i;
    }
    interp.cursor = n < 0 ? image.end() : site + 3 + n;
    const Frame& caller = flow.top[0];
    if (f.kind & kSavedInline) {
        for (int i = 0; i < kInlineParameters && i < caller.argCount; ++i) caller.entry[i].cell->i = f.savedNumbers[i];
    } else {
        restoreParameters(f, caller);
        if (flow.saved.size() != f.savedAt) truncateSaved(f.savedAt, f.savedStrings);
    }
}

template <Result kind>
void endFunction() {
    Cell* value = kind == Result::None ? nullptr : &operand();
    if (depth() == 0) return;
    const Frame& top = *flow.top;
    if (!(top.kind & kCallFrame)) {  // the entry of a GOSUB: resume after it
        flow.top = &flow.top[-1];
        truncateSaved(top.savedAt, true);
        return jumpTo(top.ret);
    }
    returnFromCall<kind>(value);
}

template <Result kind>
[[gnu::noinline]] void returnOutOfLine(Word* pc, int32_t budget) {
    interp.cursor = pc;
    endFunction<kind>();
    continueAt(interp.cursor, budget);
}

// The return from a checked frame whose count still reads what it read at the
// call: stores the 4 bytes of `value` (a number form) and gives the
// instruction after the call. Null, with nothing changed, in every other case
// (the base frame at depth 0 is no call frame).
inline Word* returnChecked(int32_t value) {
    Frame* f = flow.top;
    Word* site = f->ret;
    if (f->kind != kCheckedFrame || site[2].cell->i != f->argCount) [[unlikely]]
        return nullptr;
    site[1].cell->i = value;
    flow.top = f - 1;
    const Frame& caller = f[-1];
    for (int i = 0; i < kInlineParameters && i < caller.argCount; ++i) caller.entry[i].cell->i = f->savedNumbers[i];
    return site + 3 + f->argCount;
}

// ENDFUNCTION or EXITFUNCTION as a step: checked frames return here, the
// rest the general way.
template <Result kind>
void returnStep(Word* pc, int32_t budget) {
    if constexpr (kind != Result::String) {
        if (Word* next = returnChecked(kind == Result::None ? 0 : pc[0].cell->i)) [[likely]]
            return continueAt<SliceEnd::never>(next, budget);
    }
    returnOutOfLine<kind>(pc, budget);
}

// An arithmetic operation into a cell, then a number ENDFUNCTION or
// EXITFUNCTION (of that cell, as the compiler emits `EXITFUNCTION a + b`,
// or of another).
template <class O, Result kind>
void operationReturn(Word* pc, int32_t budget) {
    O::R::put(*pc[0].cell, O::value(O::A::of(*pc[1].cell), O::B::of(*pc[2].cell)));
    if (Word* next = returnChecked(pc[4].cell->i)) [[likely]]
        return continueAt<SliceEnd::never>(next, budget - 1);
    returnOutOfLine<kind>(pc + 4, budget - 1);
}

// --- GOSUB and RETURN. ---
void gosub() {
    Word* target = addressOperand();
    Frame* f = nextFrame();
    if (!f) [[unlikely]]
        return;
    f->ret = interp.cursor;
    f->kind &= kNumberParameters;
    f->savedAt = uint32_t(flow.saved.size());
    flow.top = f;
    jumpTo(target);
}
void returnFromGosub() {
    if (depth() == 0) return;
    const Frame& top = *flow.top;
    if (top.kind & kCallFrame) return returnFromCall<Result::None>(nullptr);
    flow.top = &flow.top[-1];
    truncateSaved(top.savedAt, true);
    jumpTo(top.ret);
}

// --- Ending the program. ---
void endProgram() {
    platform::window::postQuit();
    endSlice();
}
void stop() {
    endProgram();
    raiseError(kRanIntoFunction);
}

// --- DATA. ---
void restorePosition() { flow.dataPointer = int32_t(numberOperand()); }
void restoreStart() { flow.dataPointer = 0; }

void storeDefault(Cell& c, char letter) {
    if (letter == 's' && holdsString(&c))
        storeString(c, "");
    else if (!holdsString(&c))
        c.i = 0;
}

// READ into a variable directly, into an array element through the temporary
// that a preceding element read left in the element reference table.
template <char letter>
void read() {
    Cell& target = operand();
    const int32_t p = flow.dataPointer;
    const bool inRange = p >= 0 && size_t(p) < image.dataTypes.size();
    if (inRange) flow.dataPointer = p + 1;
    if (!inRange || image.dataTypes[p] != letter) return storeDefault(target, letter);
    const Cell& value = image.cells[region::kData + p];
    const bool variable = letter == 'l'   ? isIntVariable(&target)
                          : letter == 'f' ? isFloatVariable(&target)
                                          : isStringVariable(&target);
    const bool temporary = letter == 'l'   ? isIntTemporary(&target)
                           : letter == 'f' ? isFloatTemporary(&target)
                                           : isStringTemporary(&target);
    if (variable) {
        if constexpr (letter == 's')
            storeString(target, viewOf(value));
        else
            target.i = value.i;
    } else if (temporary) {
        void* element = image.elementRefs[size_t(cellNumber(&target))];
        if (!element) return;  // no element read has named this temporary yet
        if constexpr (letter == 's') {
            char*& slot = *static_cast<char**>(element);
            char* fresh = newString(viewOf(value));
            freeString(slot);
            slot = fresh;
        } else {
            std::memcpy(element, &value.i, 4);
        }
    } else {
        storeDefault(target, letter);
    }
}

template <Result kind>
inline constexpr ChainedHandler returning{endFunction<kind>, returnStep<kind>};

constexpr HandlerEntry kHandlers[] = {
    {1, chainedPure<ops::ifThen>},
    {2, chainedPure<jump>},
    {5, chainedPure<jump>},
    {6, chainedPure<jump>},
    {7, chainedPure<ops::forLoop>},
    {8, chainedPure<ops::next>},
    {9, chainedPure<whileLoop>},
    {10, chainedPure<jump>},
    {12, chainedPure<until>},
    {kCall, chained<callFunction>},
    {22, returning<Result::None>},
    {27, returning<Result::None>},
    {23, returning<Result::Int>},
    {28, returning<Result::Int>},
    {24, returning<Result::Float>},
    {29, returning<Result::Float>},
    {25, returning<Result::String>},
    {30, returning<Result::String>},
    {26, stop},
    {31, chained<restorePosition>},
    {32, chained<restoreStart>},
    {33, chained<read<'l'>>},
    {34, chained<read<'f'>>},
    {35, chained<read<'s'>>},
    {41, chained<gosub>},
    {42, chainedPure<jump>},
    {43, chained<returnFromGosub>},
    {213, endProgram},
    {217, endProgram},
};

bool isNumberCell(const Word& w) { return kindOf(w.cell) == kNumberCell; }

template <int N>
Step callNumbersIfFits(const Word* site, const Word* end) {
    if (end - site < 3 + N) return nullptr;
    const Word* entry = streamWord(site[0].addr, end);
    if (!entry || end - entry <= N) return nullptr;
    if (!isNumberCell(site[1])) return nullptr;
    for (int i = 0; i < N; ++i)
        if (!isNumberCell(site[3 + i]) || !isNumberCell(entry[i]) || !isVariable(entry[i].cell)) return nullptr;
    return callChecked<N>;
}

}  // namespace

// An arithmetic operation (an argument's value) directly followed by a checked call.
template <int N>
Step afterOperation(int64_t code) {
    return ops::visitCode(ops::ArithmeticCodes{}, code, []<class O>() -> Step { return operationCallChecked<O, N>; });
}

Step callAfterOperationAt(const Word* w, const Word* end) {
    if (w[4].n != kCall) return nullptr;
    const Step call = callStepAt(w + 4, end);
    if (call == callChecked<0>) return afterOperation<0>(w[0].n);
    if (call == callChecked<1>) return afterOperation<1>(w[0].n);
    if (call == callChecked<2>) return afterOperation<2>(w[0].n);
    if (call == callChecked<3>) return afterOperation<3>(w[0].n);
    if (call == callChecked<4>) return afterOperation<4>(w[0].n);
    return nullptr;
}

Step returnAfterOperationAt(const Word* w, const Word* end) {
    if (end - w < 6) return nullptr;
    const int64_t following = w[4].n;
    if (following == code::Endfunction_L || following == code::Exitfunction_L)
        return ops::visitCode(ops::ArithmeticCodes{}, w[0].n,
                              []<class O>() -> Step { return operationReturn<O, Result::Int>; });
    if (following == code::Endfunction_F || following == code::Exitfunction_F)
        return ops::visitCode(ops::ArithmeticCodes{}, w[0].n,
                              []<class O>() -> Step { return operationReturn<O, Result::Float>; });
    return nullptr;
}

Step callStepAt(const Word* w, const Word* end) {
    const Word* site = w + 1;
    if (w[0].n != kCall || end - site < 3 || !isNumberCell(site[2]) || !isConstant(site[2].cell)) return nullptr;
    static_assert(kInlineParameters == 4);
    switch (site[2].cell->i) {
        case 0: return callNumbersIfFits<0>(site, end);
        case 1: return callNumbersIfFits<1>(site, end);
        case 2: return callNumbersIfFits<2>(site, end);
        case 3: return callNumbersIfFits<3>(site, end);
        case 4: return callNumbersIfFits<4>(site, end);
        default: return nullptr;
    }
}

HandlerTable flowHandlers() { return kHandlers; }

void resetFlow() {
    truncateSaved(0, true);
    flow.frames.clear();
    setFrames(1);
    flow.frames[0].kind = kNumberParameters;  // the base: no parameters
    flow.dataPointer = 0;
}

int32_t returnDepth() { return depth(); }

}  // namespace vantor::core
