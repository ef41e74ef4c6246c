// The compiler's entry points as the rest of the program uses them.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantor::compiler {

// Compiles a source file (with its #INCLUDEs) into image bytes. On failure
// returns false; `diagnostics` holds "file:line:col: error: ..." lines.
bool compileFile(const std::string& path, std::vector<uint8_t>& image, std::string& diagnostics);

// The runtime loader's verdict on image bytes: false with the reason when it
// would refuse to run them.
using ImageCheck = bool (*)(std::span<const uint8_t> image, std::string& error);

// Replaces a file with bytes, leaving the old one whole when it fails (the
// driver passes the platform's writer; the compiler itself never writes).
using FileWriter = bool (*)(const std::string& path, std::span<const uint8_t> bytes);

// True when both names exist and are the same file (through links too).
bool sameFile(const std::string& a, const std::string& b);

// `vantor compile SOURCE -o IMAGE` and `vantor dis IMAGE`; args exclude the subcommand.
// `compile` refuses an output that is its source. `dis` lists any image;
// given `check`, it also prints the loader's refusal after the listing and
// then fails.
int compileCommand(int argc, char** argv, FileWriter write);
int disCommand(int argc, char** argv, ImageCheck check = nullptr);

}  // namespace vantor::compiler
