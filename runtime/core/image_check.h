// The loader's check of a relocated instruction stream against the operand
// layouts of its codes: every handler is then given operand words of the kind
// and cell type it reads, and every jump lands on an instruction.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace vantor::core {

// Walks the stream of `image` from its first word: a code word and the
// operand words of its layout, or a function entry (parameter variable cells,
// then one marker word; an entry without parameters only where the run never
// flows in and a call or the compiler's STOP names it). Operand words must
// be of their letter's kind: L F S a cell of that type (temporary, variable
// or constant: the handlers define what a write into a constant does), C any
// cell, A a code address, N a plain number, P an integer constant count of 0
// to 127 then that many cells. Jump targets must be instruction words or the
// end of the stream; a call's entry must be a function entry whose parameter
// count equals the call's count, each argument of its parameter's type.
// A code without a layout ends the run when reached, so the walk stops there
// and nothing after it counts as an instruction.
// `stored` holds the stream words as the file stores them (image.codeWords
// words of 4 bytes). On failure returns false with "word N: <what was
// expected>" in `error`, N counting from the first word of the stream.
bool checkStream(std::span<const uint8_t> stored, std::string& error);

}  // namespace vantor::core
