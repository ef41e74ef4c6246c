#include <cstdio>

#include "compiler/compiler.h"

namespace vantor::compiler {

bool compileFile(const std::string& path, std::vector<uint8_t>&, std::string& diagnostics) {
    diagnostics = path + ":1:1: error: the compiler is not built yet\n";
    return false;
}

int compileCommand(int, char**) {
    std::fprintf(stderr, "vantor compile: not available yet\n");
    return 2;
}

int disCommand(int, char**) {
    std::fprintf(stderr, "vantor dis: not available yet\n");
    return 2;
}

}  // namespace vantor::compiler
