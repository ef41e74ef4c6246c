// Heap strings owned by cells: the one place that allocates and frees them.
#pragma once
#include <cstring>
#include <string_view>

#include "runtime/core/cell.h"

namespace vantor::core {

inline constexpr size_t kMaxString = 255;

// A fresh NUL-terminated heap copy of `text`.
char* newString(std::string_view text);
inline void freeString(char* s) { delete[] s; }

// Stores a copy of `text` in `cell`, freeing the block it owned. `text` may
// alias the old block.
void storeString(Cell& cell, std::string_view text);
// The string a cell holds; a null cell reads as the empty string.
inline const char* stringOf(const Cell& cell) { return cell.s ? cell.s : ""; }
inline std::string_view viewOf(const Cell& cell) { return cell.s ? std::string_view(cell.s) : std::string_view(); }

}  // namespace vantor::core
