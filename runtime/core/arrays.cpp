// Arrays of one to five dimensions: DIM, UNDIM, element writes (@=) and reads
// (@[). Only the flat index is checked against the element count.
#include "runtime/core/arrays.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cell_regions.h"
#include "runtime/core/errors.h"
#include "runtime/core/handler_tables.h"
#include "runtime/core/strings.h"

namespace vantor::core {

namespace {

constexpr int kNotEnoughMemory = 101;
constexpr int kOutOfBounds = 102;
// The original ran in a 32-bit process; no block could reach 2 GB there.
constexpr uint64_t kMaxBlockBytes = uint64_t(1) << 31;

// Indexed by variable cell number minus 3000, so float cell 5003 is entry 2003. Each entry owns
// its block, and a null block is what marks an array as absent, since count and sizes may still
// describe a released one.
std::array<ArrayEntry, kArraySlots> arrays;
// Slots at or above this have never held a block since the last release, so
// releasing all arrays touches only the part of the table a program used.
int slotsInUse = 0;

enum class Kind { Int, Float, String };
// These starts equal each kind's variable region minus kIntVar (5000 - 3000 = 2000, 7000 - 3000 =
// 4000), so the regions and the slots must move together.
constexpr int firstSlot(Kind k) { return k == Kind::Int ? 0 : k == Kind::Float ? 2000 : kStringArrayFirstSlot; }

// The entry of the array cell when it is a slot of kind `k`, else null.
template <Kind k>
inline ArrayEntry* entryOf(const Cell* variable) {
    // The unsigned cast lets one comparison reject both sides of the range. For Float, cell 5003
    // gives 3 and passes, while cell 4999 gives -1, which wraps to 4294967295 and yields null.
    const unsigned slot = unsigned(cellNumber(variable) - region::kIntVar - firstSlot(k));
    return slot < 2000u ? &arrays[slot + firstSlot(k)] : nullptr;
}

// Clears the element addresses that read() recorded for temporaries when they point into this
// block. Without it they would dangle once the block is freed.
void forgetElementReferences(const ArrayEntry& a, size_t elementSize) {
    const char* first = static_cast<const char*>(a.block);
    const char* last = first + size_t(a.count) * elementSize;
    for (Cell*& ref : image.elementRefs) {
        const char* r = reinterpret_cast<const char*>(ref);
        if (r >= first && r < last) ref = nullptr;
    }
}

// Frees the strings first, then the references, then the block, because the first two steps walk
// the block using a.count. Callers must therefore release before they store a new count.
void releaseBlock(ArrayEntry& a, bool strings) {
    if (!a.block) return;
    if (strings) {
        char** elements = static_cast<char**>(a.block);
        for (int32_t i = 0; i < a.count; ++i) freeString(elements[i]);
    }
    forgetElementReferences(a, strings ? sizeof(char*) : 4);
    std::free(a.block);
    a.block = nullptr;
}

// Integer and float arrays keep the block address in their variable cell. A
// string array's variable cell holds that variable's own string, which stays.
void setVariableCell(Cell& variable, Kind k, void* block) {
    if (k != Kind::String) variable.p = block;
}

// Replaces any earlier array of the same variable with a zeroed block. Upper bounds 3 and 4 give
// sizes 4 and 5, count 20 and 80 bytes for a numeric array. The old block goes first, so a failed
// DIM leaves no array at all rather than the previous one.
template <Kind k, int dims>
void dim() {
    Cell& variable = operand();
    int32_t bounds[dims];
    // All bounds are consumed before the entry test, so the early return still leaves the cursor
    // past this instruction's operands.
    for (int j = 0; j < dims; ++j) bounds[j] = intOperand();
    ArrayEntry* a = entryOf<k>(&variable);
    if (!a) return;
    releaseBlock(*a, k == Kind::String);
    setVariableCell(variable, k, nullptr);
    int64_t count = 1;
    bool valid = true;
    for (int j = 0; j < dims; ++j) {
        // Subscript 0 counts too, hence the + 1, done in 64 bits so a bound of INT32_MAX cannot
        // overflow. A bound of -1 gives an empty array; anything lower is invalid.
        const int64_t size = int64_t(bounds[j]) + 1;
        if (size < 0) valid = false;
        count *= size;
        if (count > INT32_MAX) valid = false;
        // flatIndex reads no sizes for a single subscript, so one dimension stores none.
        if (dims > 1) a->sizes[j] = int32_t(size);
    }
    const size_t elementSize = k == Kind::String ? sizeof(char*) : 4;
    // The limit works out at 536870912 numeric elements of 4 bytes or 268435456 string pointers of
    // 8 bytes.
    if (!valid || uint64_t(count) * elementSize > kMaxBlockBytes) {
        a->count = 0;
        return raiseError(kNotEnoughMemory);
    }
    a->count = int32_t(count);
    // At least one element's room, so an array of no elements still exists.
    a->block = std::calloc(size_t(count > 0 ? count : 1), elementSize);
    // One past the highest slot used: string slot 4005 raises it to 4006. releaseAllArrays stops
    // there, so a block stored without this step could be missed.
    slotsInUse = std::max(slotsInUse, int(a - arrays.data()) + 1);
    if (!a->block) {
        a->count = 0;
        return raiseError(kNotEnoughMemory);
    }
    setVariableCell(variable, k, a->block);
}

// Count and sizes stay as they were. Later writes to the array are dropped and reads give the
// default, because both test the block first.
template <Kind k>
void undim() {
    Cell& variable = operand();
    ArrayEntry* a = entryOf<k>(&variable);
    if (!a) return;
    releaseBlock(*a, k == Kind::String);
    setVariableCell(variable, k, nullptr);
}

// Flat index of the subscripts at the cursor (consumed), in 32-bit arithmetic.
template <int dims>
inline int32_t flatIndex(const ArrayEntry& a) {
    uint32_t index = uint32_t(intOperand());
    uint32_t stride = 1;
    for (int j = 1; j < dims; ++j) {
        // The first subscript varies fastest: with sizes 4 and 5, subscripts (3, 2) give 3 + 2 * 4
        // = 11. Subscripts (4, 0) give 4, the same element as (0, 1). Unsigned arithmetic makes
        // overflow wrap instead of being undefined.
        stride *= uint32_t(a.sizes[j - 1]);
        index += uint32_t(intOperand()) * stride;
    }
    return int32_t(index);
}

// Kept out of line so the error path adds little code to the many read and write instantiations.
[[gnu::cold, gnu::noinline]] void outOfBounds() { raiseError(kOutOfBounds); }

// @= forms: array, subscripts, value. `Source` says how the value operand is read.
template <Kind k, int dims, bool fromInt = false>
void write() {
    Cell& variable = operand();
    ArrayEntry* a = entryOf<k>(&variable);
    if (!a || !a->block) [[unlikely]] {
        // Skips the subscripts and the value, three words for two dimensions, so the chained next
        // instruction starts at the right word. The write is dropped without an error.
        skipOperands(dims + 1);
        return;
    }
    const int32_t index = flatIndex<dims>(*a);
    Cell& value = operand();
    // As unsigned, a negative index becomes larger than any count, so one comparison covers both
    // ends. The value is already consumed here, which keeps the cursor right on the error path as
    // well.
    if (uint32_t(index) >= uint32_t(a->count)) [[unlikely]]
        return outOfBounds();
    if constexpr (k == Kind::String) {
        char*& slot = static_cast<char**>(a->block)[index];
        // The element takes over the new block and gives up its old one, so every string keeps a
        // single owner.
        char* fresh = newString(viewOf(value));
        freeString(slot);
        slot = fresh;
    } else if constexpr (fromInt) {
        // Integers beyond 24 bits of magnitude can be rounded: 16777217 is stored as 16777216.
        static_cast<float*>(a->block)[index] = float(value.i);
    } else {
        // Serves float arrays too: the 32 bits are copied as they are, with no conversion.
        static_cast<int32_t*>(a->block)[index] = value.i;
    }
}

// @[ forms: result, array, subscripts. A temporary result of the matching kind
// records the element's address for READ.
template <Kind k, int dims>
void read() {
    Cell& result = operand();
    Cell& variable = operand();
    ArrayEntry* a = entryOf<k>(&variable);
    if (!a || !a->block) [[unlikely]] {
        // Result and array are already consumed, so only the subscripts remain. A zero integer is
        // also 0.0 as a float, which lets one assignment serve both kinds.
        skipOperands(dims);
        if constexpr (k == Kind::String)
            storeString(result, " ");
        else
            result.i = 0;
        return;
    }
    const int32_t index = flatIndex<dims>(*a);
    if (uint32_t(index) >= uint32_t(a->count)) [[unlikely]]
        return outOfBounds();
    void* element;
    if constexpr (k == Kind::String) {
        char** slot = static_cast<char**>(a->block) + index;
        // An element never assigned reads as one space, the same as a missing array.
        storeString(result, *slot ? std::string_view(*slot) : std::string_view(" "));
        element = slot;
        if (isStringTemporary(&result)) image.elementRefs[size_t(cellNumber(&result))] = static_cast<Cell*>(element);
    } else {
        int32_t* slot = static_cast<int32_t*>(a->block) + index;
        result.i = *slot;
        const bool matching = k == Kind::Int ? isIntTemporary(&result) : isFloatTemporary(&result);
        // A numeric element is only 4 bytes, so only i or f may be used through this pointer; p or
        // raw would reach into the neighbouring element.
        if (matching) image.elementRefs[size_t(cellNumber(&result))] = reinterpret_cast<Cell*>(slot);
    }
}

// DIM and UNDIM are plain handlers, reads and writes are chained. Codes 576 to 580 store an
// integer value into a float array.
constexpr HandlerEntry kHandlers[] = {
    {501, dim<Kind::Int, 1>},
    {502, dim<Kind::Int, 2>},
    {503, dim<Kind::Int, 3>},
    {504, dim<Kind::Int, 4>},
    {505, dim<Kind::Int, 5>},
    {506, undim<Kind::Int>},
    {511, dim<Kind::Float, 1>},
    {512, dim<Kind::Float, 2>},
    {513, dim<Kind::Float, 3>},
    {514, dim<Kind::Float, 4>},
    {515, dim<Kind::Float, 5>},
    {516, undim<Kind::Float>},
    {521, dim<Kind::String, 1>},
    {522, dim<Kind::String, 2>},
    {523, dim<Kind::String, 3>},
    {524, dim<Kind::String, 4>},
    {525, dim<Kind::String, 5>},
    {526, undim<Kind::String>},
    {561, chained<write<Kind::Int, 1>>},
    {562, chained<write<Kind::Int, 2>>},
    {563, chained<write<Kind::Int, 3>>},
    {564, chained<write<Kind::Int, 4>>},
    {565, chained<write<Kind::Int, 5>>},
    {566, chained<write<Kind::Float, 1>>},
    {567, chained<write<Kind::Float, 2>>},
    {568, chained<write<Kind::Float, 3>>},
    {569, chained<write<Kind::Float, 4>>},
    {570, chained<write<Kind::Float, 5>>},
    {571, chained<write<Kind::String, 1>>},
    {572, chained<write<Kind::String, 2>>},
    {573, chained<write<Kind::String, 3>>},
    {574, chained<write<Kind::String, 4>>},
    {575, chained<write<Kind::String, 5>>},
    {576, chained<write<Kind::Float, 1, true>>},
    {577, chained<write<Kind::Float, 2, true>>},
    {578, chained<write<Kind::Float, 3, true>>},
    {579, chained<write<Kind::Float, 4, true>>},
    {580, chained<write<Kind::Float, 5, true>>},
    {661, chained<read<Kind::Int, 1>>},
    {662, chained<read<Kind::Int, 2>>},
    {663, chained<read<Kind::Int, 3>>},
    {664, chained<read<Kind::Int, 4>>},
    {665, chained<read<Kind::Int, 5>>},
    {666, chained<read<Kind::Float, 1>>},
    {667, chained<read<Kind::Float, 2>>},
    {668, chained<read<Kind::Float, 3>>},
    {669, chained<read<Kind::Float, 4>>},
    {670, chained<read<Kind::Float, 5>>},
    {671, chained<read<Kind::String, 1>>},
    {672, chained<read<Kind::String, 2>>},
    {673, chained<read<Kind::String, 3>>},
    {674, chained<read<Kind::String, 4>>},
    {675, chained<read<Kind::String, 5>>},
};

}  // namespace

// Accepts slots of all three kinds, unlike entryOf, so the caller must work out the element type
// from the slot and test the block for null.
ArrayEntry* arrayOf(const Cell* variable) {
    const unsigned slot = unsigned(cellNumber(variable) - region::kIntVar);
    return slot < unsigned(kArraySlots) ? &arrays[slot] : nullptr;
}

void releaseAllArrays() {
    for (int slot = 0; slot < slotsInUse; ++slot) {
        ArrayEntry& a = arrays[size_t(slot)];
        if (!a.block) continue;
        releaseBlock(a, slot >= kStringArrayFirstSlot);
        // Numeric variable cells hold the block address and must not keep it after the free. The
        // size test covers an image whose cells do not reach this slot.
        if (slot < kStringArrayFirstSlot && image.cells.size() > size_t(region::kIntVar + slot))
            image.cells[size_t(region::kIntVar + slot)].p = nullptr;
    }
    slotsInUse = 0;
}

HandlerTable arrayHandlers() { return kHandlers; }

void resetArrays() { releaseAllArrays(); }

}  // namespace vantor::core
