// `vantor build`: a standalone game executable made of this runtime and a media
// pack holding the compiled program and its media files.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/media_pack.h"
#include "runtime/host/cli.h"
#include "runtime/platform/files.h"
#include "runtime/platform/process.h"
#include "compiler/codegen.h"
#include "compiler/compiler.h"
#include "compiler/pack_writer.h"

namespace vantor::host {

namespace pack = vantor::files::pack;

namespace {

namespace files = platform::files;

// Set by buildCommand before its first isOutput call, which compares against it.
std::string buildOutput;  // the -o file of the running build

constexpr const char* kBuildUsage =
    "usage: vantor build SOURCE -o GAME [--media FILE...]\n"
    "Compiles SOURCE and writes GAME: this runtime with a media pack holding the program\n"
    "and its media. GAME runs from any directory with nothing beside it.\n"
    "  --media FILE...  pack these files, named as given (relative to the current directory);\n"
    "                   without it, every string literal of the program that names an existing\n"
    "                   file beside SOURCE is packed under that literal\n";

// Changes only the separators and keeps the letter case; parse folds the case when the pack is
// read.
std::string packName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

// The name as the pack's lookups compare it.
std::string foldedName(std::string_view name) {
    std::string out = packName(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Accepts a leading slash of either kind or a drive letter such as `C:`. Such literals are not
// placed under the source's directory.
bool isAbsolute(std::string_view name) {
    return (!name.empty() && (name[0] == '/' || name[0] == '\\')) ||
           (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':');
}

// Gives `game` for `game/main.src`, `.` for a bare `main.src` and `/` for `/main.src`, where
// cutting at the slash would leave an empty string.
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// The build's output may not be one of its inputs: writing it would destroy that input.
bool isOutput(const std::string& path) { return compiler::sameFile(path, buildOutput); }

bool addFile(std::vector<compiler::PackFile>& out, std::set<std::string>& seen, std::string name,
             const std::string& diskPath) {
    // Names that differ only in case or slash kind are one name to the lookups, which take the
    // first match, so a repeat counts as done and adds nothing.
    if (!seen.insert(foldedName(name)).second) return true;
    if (isOutput(diskPath)) {
        std::fprintf(stderr, "vantor build: the output %s is the media file %s; nothing written\n", buildOutput.c_str(),
                     diskPath.c_str());
        return false;
    }
    compiler::PackFile file;
    file.name = packName(name);
    if (!files::readFile(diskPath, file.data)) return false;
    out.push_back(std::move(file));
    return true;
}

}  // namespace

// Returns 0 on success or help, 2 for bad arguments and 1 for a failed build. The output is
// written in the last step, so an earlier failure leaves an existing file at that path as it was.
int buildCommand(int argc, char** argv) {
    std::string source, output;
    std::vector<std::string> media;
    bool mediaGiven = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kBuildUsage, stdout);
            return 0;
        } else if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == "--media") {
            // Set even when no file follows, so a bare `--media` packs the program alone and turns
            // off the search through the literals. The names run up to the next argument that
            // starts with `-`, so SOURCE must not come straight after them.
            mediaGiven = true;
            while (i + 1 < argc && argv[i + 1][0] != '-') media.emplace_back(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-' && source.empty()) {
            source = argv[i];
        } else {
            std::fprintf(stderr, "vantor build: unexpected argument '%s'\n%s", argv[i], kBuildUsage);
            return 2;
        }
    }
    if (source.empty() || output.empty()) {
        std::fputs(kBuildUsage, stderr);
        return 2;
    }

    buildOutput = output;
    if (isOutput(source)) {
        std::fprintf(stderr, "vantor build: the output %s is the source file; nothing written\n", output.c_str());
        return 1;
    }
    std::error_code ec;
    // Opening a directory as a stream can succeed on Linux, so the stream test below would not
    // catch it. With an error code the call does not throw, and a missing path falls through to
    // that test.
    if (std::filesystem::is_directory(source, ec)) {
        std::fprintf(stderr, "vantor build: %s is a directory, not a source file\n", source.c_str());
        return 1;
    }
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vantor build: cannot read %s\n", source.c_str());
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    compiler::CompileResult compiled =
        compiler::compileSource(text.str(), source, commands::builtin(), compiler::diskIncludeLoader());
    if (!compiled.ok) {
        std::fputs(compiled.diagnostics.c_str(), stderr);
        return 1;
    }

    std::vector<compiler::PackFile> packed;
    std::set<std::string> seen;
    if (mediaGiven) {
        for (const std::string& name : media)
            if (!addFile(packed, seen, name, name)) {
                std::fprintf(stderr, "vantor build: cannot read media file %s\n", name.c_str());
                return 1;
            }
    } else {
        const std::string dir = directoryOf(source);
        for (const std::string& literal : compiled.image.stringConstants) {
            // An empty literal would name the directory itself, and the name field holds 255
            // characters plus the NUL.
            if (literal.empty() || literal.size() > pack::kMaxNameBytes - 1) continue;
            // The disk path starts from the source's directory, but the entry keeps the literal as
            // its name, since that is what the program asks for at run time.
            const std::string disk = files::resolvePath(isAbsolute(literal) ? literal : dir + "/" + literal);
            // Most strings are not file names, so a literal without a file is skipped silently;
            // only a file that is there but cannot be added stops the build.
            if (files::fileSize(disk) >= 0 && !addFile(packed, seen, literal, disk)) {
                std::fprintf(stderr, "vantor build: cannot read media file %s\n", disk.c_str());
                return 1;
            }
        }
    }

    // This runtime without any pack it may carry itself.
    std::vector<uint8_t> runtime;
    const std::string self = platform::process::executablePath();
    std::optional<uint64_t> end;
    // The order matters: the image end is computed from the bytes just read, and an end past them
    // is refused because the resize below would pad the runtime with zeros.
    if (!files::readFile(self, runtime) || !(end = pack::executableImageEnd(runtime)) || *end > runtime.size()) {
        std::fprintf(stderr, "vantor build: cannot read the runtime %s\n", self.c_str());
        return 1;
    }
    // The new pack must begin exactly at the image end, or parse would reject its trailer. A
    // runtime of 1000 image bytes carrying a 28-byte pack is cut back to 1000.
    runtime.resize(size_t(*end));

    std::vector<uint8_t> game;
    try {
        // An exception from writing the image or appending the pack ends the build here, before
        // the output is touched.
        game = compiler::appendPack(runtime, compiler::writeImage(compiled.image), packed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantor build: %s\n", e.what());
        return 1;
    }
    // The mode is set only after a successful write; 0755 lets everyone run the game and only its
    // owner change it.
    if (!files::writeFile(output, game) || ::chmod(output.c_str(), 0755) != 0) {
        std::fprintf(stderr, "vantor build: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

}  // namespace vantor::host
