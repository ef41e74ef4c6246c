// Semantic checks and code generation: syntax tree to image contents.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "runtime/resources/command_db.h"
#include "compiler/image_writer.h"
#include "compiler/parser.h"

namespace vantor::compiler {

struct CompileResult {
    bool ok = false;
    ImageContents image;
    std::string diagnostics;  // "file:line:col: error: ..." lines
};

// Compiles source text named `fileName` with the commands of `db`. `loader`
// supplies #INCLUDE files; without one, #INCLUDE is an error.
CompileResult compileSource(std::string_view text, const std::string& fileName,
                            const commands::Database& db = commands::builtin(), IncludeLoader loader = {});

// Reads #INCLUDE files from disk where includePath (compiler/include_path.h) finds them.
IncludeLoader diskIncludeLoader();

}  // namespace vantor::compiler
