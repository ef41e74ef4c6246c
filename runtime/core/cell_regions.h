// Which region an operand cell lies in: the tests handlers use to decide how a
// cell is treated (variables, temporaries standing for array elements).
#pragma once
#include "runtime/core/image.h"

namespace vantor::core {

inline bool inCells(const Cell* c, int first, int end) {
    return unsigned(cellNumber(c) - first) < unsigned(end - first);
}
inline bool isIntVariable(const Cell* c) { return inCells(c, region::kIntVar, region::kFloatVar); }
inline bool isFloatVariable(const Cell* c) { return inCells(c, region::kFloatVar, region::kStringVar); }
inline bool isStringVariable(const Cell* c) { return inCells(c, region::kStringVar, region::kIntConst); }
inline bool isIntTemporary(const Cell* c) { return inCells(c, region::kIntTemp, region::kFloatTemp); }
inline bool isFloatTemporary(const Cell* c) { return inCells(c, region::kFloatTemp, region::kStringTemp); }
inline bool isStringTemporary(const Cell* c) { return inCells(c, region::kStringTemp, region::kTempEnd); }
inline bool isIntConstant(const Cell* c) { return inCells(c, region::kIntConst, region::kFloatConst); }
inline bool isFloatConstant(const Cell* c) { return inCells(c, region::kFloatConst, region::kStringConst); }
inline bool isStringConstant(const Cell* c) { return inCells(c, region::kStringConst, region::kData); }

// Cells whose slot holds an owned string pointer: string temporaries, variables
// and constants (DATA cells are only ever read, never stored into as strings).
inline bool holdsString(const Cell* c) { return isStringTemporary(c) || isStringVariable(c) || isStringConstant(c); }

}  // namespace vantor::core
