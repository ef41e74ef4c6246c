// Fuzzes the compiler front end with arbitrary source text. Whatever the input,
// compiling must not crash; a program that compiles must give an image that the
// disassembler lists and the runtime's loader accepts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/core/image.h"
#include "compiler/codegen.h"
#include "compiler/disassembler.h"
#include "compiler/image_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // #INCLUDE of any name yields one small fixed file, so includes are exercised
    // without touching the disk.
    compiler::IncludeLoader loader = [](const std::string&, const std::string& name, std::string& path,
                                        std::string& body) {
        if (name.empty()) return false;
        path = name;
        body = "inc_" + std::to_string(name.size()) + " = 1\n";
        return true;
    };
    compiler::CompileResult r = compiler::compileSource(text, "fuzz.vtr", commands::builtin(), loader);
    if (!r.ok) {
        if (r.diagnostics.empty()) std::abort();  // a failure always says why
        return 0;
    }
    std::vector<uint8_t> bytes = compiler::writeImage(r.image);
    std::string listing, error;
    if (!compiler::disassemble(bytes, commands::builtin(), listing, error)) std::abort();
    if (!core::loadImageBytes(bytes, error)) std::abort();
    core::releaseImage();
    return 0;
}
