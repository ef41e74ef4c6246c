// Cells and instruction words: the 64-bit data model of a loaded program.
#pragma once
#include <cstdint>

namespace vantor::core {

// One slot of the variable area. Integers and floats live in the low 4 bytes;
// strings and array blocks are pointers in the whole slot. A non-null string
// pointer is a heap block (new char[]) owned by exactly this cell.
union Cell {
    int32_t i;
    float f;
    char* s;
    void* p;
    uint64_t raw;
};
static_assert(sizeof(Cell) == 8);

// One relocated instruction word: a command code or plain number stays a number,
// a cell reference becomes a Cell*, a code address becomes a Word*.
union Word {
    int64_t n;
    Cell* cell;
    Word* addr;
};
static_assert(sizeof(Word) == 8);

// Fixed regions of the variable area (cell numbers).
namespace region {
inline constexpr int kIntTemp = 0, kFloatTemp = 1000, kStringTemp = 2000;
inline constexpr int kIntVar = 3000, kFloatVar = 5000, kStringVar = 7000;
inline constexpr int kIntConst = 9000, kFloatConst = 11000, kStringConst = 13000;
inline constexpr int kData = 15000;
inline constexpr int kCellCount = 29000;
inline constexpr int kTempEnd = 3000;    // temporaries are cells [0, 3000)
inline constexpr int kVarEnd = 9000;     // variables are cells [3000, 9000)
inline constexpr int kConstEnd = 15000;  // constants are cells [9000, 15000)
inline constexpr int kDataCapacity = 14000;
}  // namespace region

// Operand word encodings of the stored (unrelocated) image.
namespace encoding {
inline constexpr int32_t kCellRefFirst = 10000, kCellRefLast = 24999;
inline constexpr int32_t kNumberFirst = 25000, kNumberLast = 34999;
inline constexpr int32_t kAddressFirst = 37000;
}  // namespace encoding

}  // namespace vantor::core
