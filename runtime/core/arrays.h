// The array table: one entry per array slot (the array's variable cell minus
// 3000). Integer arrays use slots 0-1999, float arrays 2000-3999, string arrays
// 4000-5999. Integer and float elements are 4 bytes, string elements owned
// pointers (null: never assigned).
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"

namespace vantor::core {

inline constexpr int kArraySlots = 6000;
inline constexpr int kStringArrayFirstSlot = 4000;

struct ArrayEntry {
    void* block = nullptr;  // element block, null when the array has none
    int32_t sizes[5] = {};  // upper bound + 1 of each subscript
    int32_t count = 0;      // element count
};

// The entry of an array variable cell, or null when the cell is no array slot.
ArrayEntry* arrayOf(const Cell* variable);
// Frees every array of the table and clears its entry (end of run, reset).
void releaseAllArrays();

}  // namespace vantor::core
