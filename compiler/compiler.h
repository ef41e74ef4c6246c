// The compiler's entry points as the rest of the program uses them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vantor::compiler {

// Compiles a source file (with its #INCLUDEs) into image bytes. On failure
// returns false; `diagnostics` holds "file:line:col: error: ..." lines.
bool compileFile(const std::string& path, std::vector<uint8_t>& image, std::string& diagnostics);

// `vantor compile SOURCE -o IMAGE` and `vantor dis IMAGE`; args exclude the subcommand.
int compileCommand(int argc, char** argv);
int disCommand(int argc, char** argv);

}  // namespace vantor::compiler
