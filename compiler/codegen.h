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

class Workspace;
// The same in `ws`, whose memory the compile reuses; the result lives in `ws`
// until its next compile.
const CompileResult& compileSource(Workspace& ws, std::string_view text, const std::string& fileName,
                                   const commands::Database& db = commands::builtin(), IncludeLoader loader = {});

// The compiler's working memory, kept from one compile to the next: the
// arena of syntax nodes and upper-cased texts, the token arrays, and the
// result with its instruction stream. A process that compiles again and again (a benchmark,
// a build server) reuses pages it has already touched instead of handing
// its big blocks back to the system and faulting them in again each time.
// What is kept is bounded (Arena::kKeptBytes), so one huge program does not
// pin its peak for the life of the process.
class Workspace {
public:
    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    // Bytes of syntax memory held for the next compile.
    size_t arenaCapacity() const { return arena_.capacity(); }

private:
    friend const CompileResult& compileSource(Workspace&, std::string_view, const std::string&,
                                              const commands::Database&, IncludeLoader);
    friend CompileResult compileSource(std::string_view, const std::string&, const commands::Database&, IncludeLoader);
    Arena arena_;
    std::deque<std::vector<Token>> tokens_;  // per #INCLUDE depth
    CompileResult result_;
};

// Reads #INCLUDE files from disk where includePath (compiler/include_path.h) finds them.
IncludeLoader diskIncludeLoader();

}  // namespace vantor::compiler
