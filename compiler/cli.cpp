/*
 * Implements the compile and dis commands and the step from source file to image bytes behind the
 * first. compileFile() reads a source and hands back either the image or the diagnostics;
 * compileCommand() sorts out the arguments, calls it and passes the bytes to the caller's writer
 * only on success. disCommand() reads an image, prints its listing and then applies an optional
 * check. Both commands return 0 for success or help, 1 when the work fails and 2 for wrong
 * arguments.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "compiler/codegen.h"
#include "compiler/compiler.h"
#include "compiler/disassembler.h"

namespace vantor::compiler {

namespace {

bool readFile(const std::string& path, std::string& text) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;  // a directory would read as empty
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    // Inserting an empty buffer sets the fail bit on ss, not on in, so an empty file still counts
    // as read and gives empty text.
    return bool(in) || in.eof();
}

}  // namespace

// Compares the files themselves, so two spellings of one path are recognised. An output that does
// not exist yet gives an error or false, and the answer is then false.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

bool compileFile(const std::string& path, std::vector<uint8_t>& image, std::string& diagnostics) {
    std::string text;
    if (!readFile(path, text)) {
        std::error_code ec;
        diagnostics =
            path + (std::filesystem::is_directory(path, ec) ? ":1:1: error: is a directory, not a source file\n"
                                                            : ":1:1: error: cannot read the source file\n");
        return false;
    }
    CompileResult r = compileSource(text, path, commands::builtin(), diskIncludeLoader());
    diagnostics = r.diagnostics;
    if (!r.ok) return false;
    image = writeImage(r.image);
    return true;
}

constexpr const char* kCompileUsage = "usage: vantor compile SOURCE -o IMAGE\n";
constexpr const char* kDisUsage = "usage: vantor dis IMAGE\n";

int compileCommand(int argc, char** argv, FileWriter write) {
    std::string source, output;
    for (int i = 0; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kCompileUsage, stdout);
            return 0;
        }
        // An -o with nothing after it fails this test and ends in the usage error, and so does a
        // second source. When -o is repeated, the last one counts.
        if (a == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (!a.empty() && a[0] != '-' && source.empty())
            source = argv[i];
        else {
            std::fputs(kCompileUsage, stderr);
            return 2;
        }
    }
    if (source.empty() || output.empty()) {
        std::fputs(kCompileUsage, stderr);
        return 2;
    }
    if (sameFile(source, output)) {
        std::fprintf(stderr, "vantor compile: the output %s is the source file; nothing written\n", output.c_str());
        return 1;
    }
    std::vector<uint8_t> image;
    std::string diagnostics;
    if (!compileFile(source, image, diagnostics)) {
        std::fputs(diagnostics.c_str(), stderr);
        return 1;
    }
    if (!write(output, image)) {
        std::fprintf(stderr, "vantor compile: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

int disCommand(int argc, char** argv, ImageCheck check) {
    if (argc == 1 && (std::string_view(argv[0]) == "--help" || std::string_view(argv[0]) == "-h")) {
        std::fputs(kDisUsage, stdout);
        return 0;
    }
    if (argc != 1) {
        std::fputs(kDisUsage, stderr);
        return 2;
    }
    std::string bytes;
    if (!readFile(argv[0], bytes)) {
        std::fprintf(stderr, "vantor dis: cannot read %s\n", argv[0]);
        return 1;
    }
    std::string listing, error;
    std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!disassemble(span, commands::builtin(), listing, error)) {
        std::fprintf(stderr, "vantor dis: %s: not a program image (%s)\n", argv[0], error.c_str());
        return 1;
    }
    std::fputs(listing.c_str(), stdout);
    // The listing is already printed at this point, so an image the check refuses is still shown,
    // followed by the error. A null check is skipped.
    if (check && !check(span, error)) {
        std::fprintf(stderr, "vantor dis: %s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace vantor::compiler
