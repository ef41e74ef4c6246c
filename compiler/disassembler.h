// Program image bytes back to readable instructions.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "runtime/resources/command_db.h"

namespace vantor::compiler {

// Lists every instruction as "index: NAME operands". Cells show their region
// and number (ivar3000, ftmp1000), constants their value (5, 2.5, "text"), jump
// targets the instruction index (@12), plain numbers #n. A function's parameter
// words and marker show as "PARAMETERS". Returns false with `error` set when the
// header does not describe the bytes.
bool disassemble(std::span<const uint8_t> image, const commands::Database& db, std::string& listing,
                 std::string& error);

}  // namespace vantor::compiler
