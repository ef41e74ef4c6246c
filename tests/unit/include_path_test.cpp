// #INCLUDE finds its file as the runtime finds the files a program names:
// `\` separators, any letter case, drive letters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/resources/command_db.h"
#include "compiler/compiler.h"
#include "compiler/disassembler.h"
#include "tests/unit/scratch_dir.h"

namespace vantor::compiler {
namespace {

namespace fs = std::filesystem;

// Builds a small source tree with mixed-case names in a scratch directory. Each test writes a main
// file that includes from the tree and searches the listing for the PRINT lines the included files
// bring in.
class IncludePaths : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "game" / "Lib");
        write("game/Lib/Helpers.vtr", "print \"helpers\"\n");
        // The name goes up from Lib to game and differs in case from common.vtr, so both the
        // starting directory and the case matching are put to use.
        write("game/Lib/Nested.vtr", "#include \"..\\COMMON.vtr\"\n");
        write("game/common.vtr", "print \"common\"\n");
    }

    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // compile reads it. The directories must exist first, since opening a stream does not create
    // them.
    void write(const std::string& name, const std::string& text) { std::ofstream(root_ / name) << text; }

    // The root as a Windows program would write it after "C:": backslashes.
    std::string windowsRoot() const {
        std::string r = root_.string();
        for (char& c : r)
            if (c == '/') c = '\\';
        return r;
    }

    // Compiles game/main.vtr holding `source`; the listing, or the diagnostics.
    std::string compile(const std::string& source) {
        // Each call overwrites the same main file, so one test can compile several sources in
        // turn.
        write("game/main.vtr", source);
        std::vector<uint8_t> image;
        std::string diagnostics, text, error;
        // Diagnostics come back in place of a listing. A failed compile therefore counts no PRINT
        // line, and its messages appear in the test's output.
        if (!compileFile((root_ / "game" / "main.vtr").string(), image, diagnostics)) return diagnostics;
        EXPECT_TRUE(disassemble(image, commands::builtin(), text, error)) << error;
        return text;
    }

    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // Members are initialised in the order they are declared, and root_ takes its path from
    // scratch_, so scratch_ must stay first.
    test::ScratchDir scratch_{"vantor-include"};
    const fs::path root_ = scratch_.path();
};

TEST_F(IncludePaths, EachFormOfNameFindsTheFile) {
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"exact name", "Lib/Helpers.vtr"},
        {"backslash, other case", "lib\\helpers.vtr"},
        {"upper case", "LIB/HELPERS.VTR"},
        {"drive and root", "C:" + windowsRoot() + "\\GAME\\lib\\helpers.vtr"},
        {"other drive letter, lower case", "d:" + windowsRoot() + "\\game\\LIB\\Helpers.vtr"},
        {"root without a drive", windowsRoot() + "\\game\\lib\\HELPERS.vtr"},
        {"drive without a separator: the including file's directory", "C:lib\\helpers.vtr"},
        {"dot components", ".\\lib\\..\\LIB\\helpers.vtr"},
    };
    for (const auto& c : cases) {
        const std::string listing = compile("#include \"" + c.name + "\"\n");
        // Exactly one match is wanted: none means the file was not found, two would mean it was
        // included twice.
        EXPECT_EQ(count(listing, "PRINT \"helpers\""), 1) << c.what << ": " << c.name << "\n" << listing;
    }
}

TEST_F(IncludePaths, NestedNamesStartAtTheIncludingFile) {
    const std::string listing = compile("#include \"LIB\\nested.vtr\"\n");
    // From Lib, the nested name leads to game/common.vtr. Taken from the main file's directory it
    // would lead one level higher, where the fixture writes no such file.
    EXPECT_EQ(count(listing, "PRINT \"common\""), 1) << listing;
}

TEST_F(IncludePaths, OneFileUnderTwoSpellingsIsIncludedOnce) {
    const std::string listing = compile("#include \"lib\\helpers.vtr\"\n#include \"LIB/HELPERS.VTR\"\nprint 1\n");
    EXPECT_EQ(count(listing, "PRINT \"helpers\""), 1) << listing;
}

TEST_F(IncludePaths, AMissingOrDirectoryNameIsAnError) {
    EXPECT_NE(compile("#include \"lib\\nothere.vtr\"\n").find("main.vtr:1:1: error: cannot read the included file"),
              std::string::npos);
    // LIB matches the directory game/Lib once case is ignored. A directory cannot be included and
    // gets the same error as a missing file, placed at the directive.
    EXPECT_NE(compile("#include \"LIB\"\n").find("main.vtr:1:1: error: cannot read the included file"),
              std::string::npos);
}

}  // namespace
}  // namespace vantor::compiler
