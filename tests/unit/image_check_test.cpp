// The loader's stream check: crafted images whose operand words are of the
// wrong kind or type are refused with the word and what was expected there,
// every layout the compiler produces still loads, and a call whose count was
// overwritten at run time ends the program instead of reading stray words.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/image.h"
#include "runtime/resources/operand_layout.h"
#include "compiler/compiler.h"
#include "compiler/image_writer.h"
#include "tests/unit/core_program.h"
#include "tests/unit/test_image.h"

namespace vantor::test {
namespace {

using compiler::cellRef;
using compiler::codeAddress;
using compiler::ImageContents;
using compiler::plainNumber;

// Codes used below (the database's).
constexpr int kIf = 1, kGoto = 42, kCall = 21, kStop = 26, kEndFunction = 22, kRestoreAt = 31;
constexpr int kAddInt = 81, kAddString = 87, kAssignInt = 151, kAssignFloat = 152, kReadInt = 33;
constexpr int kPrintInt = 301, kSync = 259, kSetMusicVolume = 3508;
constexpr int kMarker = commands::kFunctionMarker;

// Cells: integer temporary 0, string temporary 2000, integer variables 3000
// and 3001, float variable 5000, string variable 7000; integer constants
// 9000 = 0, 9001 = 1, 9002 = 200; float constant 11000; string constant 13000.
ImageContents imageOf(std::vector<int32_t> code) {
    ImageContents c;
    c.intConstants = {0, 1, 200};
    c.floatConstants = {1.0f};
    c.stringConstants = {"s"};
    c.stringVariables = 1;
    c.code = std::move(code);
    return c;
}

struct Refused {
    const char* what;
    std::vector<int32_t> code;
    const char* reason;  // the loader's error after "invalid program image: "
};

TEST(ImageCheck, WrongOperandKindsAreRefusedWithTheWordAndWhatWasExpected) {
    const Refused cases[] = {
        {"a plain number where a cell is expected",
         {kAddInt, cellRef(0), plainNumber(5), cellRef(9000)},
         "word 2: an integer cell"},
        {"a code address where a cell is expected", {kIf, codeAddress(0), codeAddress(0)}, "word 1: an integer cell"},
        {"a cell where an address is expected", {kGoto, cellRef(3000)}, "word 1: a code address"},
        {"a cell where a plain number is expected", {kRestoreAt, cellRef(9000)}, "word 1: a plain number"},
        {"an integer operation writing into a string cell",
         {kAddInt, cellRef(7000), cellRef(3000), cellRef(3001)},
         "word 1: an integer cell"},
        {"a string operation reading an integer cell",
         {kAddString, cellRef(2000), cellRef(3000), cellRef(13000)},
         "word 2: a string cell"},
        {"a float assignment into an integer cell",
         {kAssignFloat, cellRef(3000), cellRef(5000)},
         "word 1: a float cell"},
        {"an operand word too many stands where a code is expected", {kSync, cellRef(9000)}, "word 1: a command code"},
        {"a plain number where a code is expected (it would run as that code)",
         {plainNumber(kSync)},
         "word 0: a command code"},
        {"an instruction cut off by the end of the stream",
         {kAddInt, cellRef(0)},
         "word 2: an integer cell (the stream ends)"},
        {"a function entry cut off before its marker",
         {kStop, cellRef(3000)},
         "word 2: the function marker (the stream ends)"},
    };
    for (const Refused& r : cases) {
        EXPECT_EQ(load(imageOf(r.code)), std::string("invalid program image: ") + r.reason) << r.what;
        EXPECT_FALSE(core::image.loaded()) << r.what;
    }
}

// A call at word 0 (entry, result, count, arguments), END, then the function
// a STOP introduces at `entry`.
TEST(ImageCheck, CallsMustNameAnEntryThatTakesTheirArguments) {
    const Refused cases[] = {
        {"the count is a variable, not a constant",
         {kCall, codeAddress(7), cellRef(0), cellRef(3000), cellRef(3001), 213, kStop, cellRef(3000), kMarker,
          kEndFunction},
         "word 3: an integer constant (the argument count)"},
        {"the count is a float constant",
         {kCall, codeAddress(7), cellRef(0), cellRef(11000), cellRef(3001), 213, kStop, cellRef(3000), kMarker,
          kEndFunction},
         "word 3: an integer constant (the argument count)"},
        {"the count is out of range",
         {kCall, codeAddress(0), cellRef(0), cellRef(9002)},
         "word 3: an argument count of 0 to 127"},
        {"the argument list runs past the stream",
         {kCall, codeAddress(0), cellRef(0), cellRef(9001)},
         "word 4: argument cell 1 of 1 (the stream ends)"},
        {"the entry is an instruction, not a function entry",
         {kCall, codeAddress(0), cellRef(0), cellRef(9000), 213},
         "word 1: the address of a function entry"},
        {"the count differs from the parameters",
         {kCall, codeAddress(6), cellRef(0), cellRef(9001), cellRef(3001), kStop, kMarker, kEndFunction},
         "word 3: an argument count equal to the function's 0 parameters"},
        {"an integer argument for a string parameter",
         {kCall, codeAddress(7), cellRef(0), cellRef(9001), cellRef(3001), 213, kStop, cellRef(7000), kMarker,
          kEndFunction},
         "word 4: a string cell for parameter 1"},
    };
    for (const Refused& r : cases)
        EXPECT_EQ(load(imageOf(r.code)), std::string("invalid program image: ") + r.reason) << r.what;
}

TEST(ImageCheck, JumpsMustLandOnInstructions) {
    const Refused cases[] = {
        {"into an instruction's operands",
         {kGoto, codeAddress(3), kAddInt, cellRef(0), cellRef(0), cellRef(0)},
         "word 1: the address of an instruction"},
        {"into a parameter list",
         {kGoto, codeAddress(4), 213, kStop, cellRef(3000), kMarker, kEndFunction},
         "word 1: the address of an instruction"},
        {"onto a function marker (it would run as a call)",
         {kGoto, codeAddress(5), 213, kStop, cellRef(3000), kMarker, kEndFunction},
         "word 1: the address of an instruction"},
        {"past a code that ends the run, where the walk cannot follow",
         {kGoto, codeAddress(3), 9999, kSync},
         "word 1: the address of an instruction"},
    };
    for (const Refused& r : cases)
        EXPECT_EQ(load(imageOf(r.code)), std::string("invalid program image: ") + r.reason) << r.what;
}

TEST(ImageCheck, LayoutsThatHandlersAcceptStillLoad) {
    const struct {
        const char* what;
        std::vector<int32_t> code;
    } cases[] = {
        {"an unknown code ends the run when reached: what follows is never read",
         {kSync, 9999, cellRef(0), plainNumber(3), 35000, -7}},
        {"a code with a database layout is stepped over by its operands",
         {kSetMusicVolume, cellRef(9000), cellRef(9001), kGoto, codeAddress(0)}},
        {"constants may be written: the handlers define what that does",
         {kAssignInt, cellRef(9000), cellRef(3000), kReadInt, cellRef(9001)}},
        {"a STOP followed by a call, not by an entry",
         {kStop, kCall, codeAddress(7), cellRef(0), cellRef(9000), 213, kStop, kMarker, kEndFunction}},
        {"a call before its function, its arguments of the parameters' types",
         {kCall, codeAddress(8), cellRef(0), cellRef(9001), cellRef(13000), kGoto, codeAddress(11), kStop,
          cellRef(7000), kMarker, kEndFunction}},
        {"a jump to the end of the stream and to a code that ends the run",
         {kIf, cellRef(3000), codeAddress(6), kGoto, codeAddress(5), 9999}},
    };
    for (const auto& c : cases) EXPECT_EQ(load(imageOf(c.code)), "") << c.what;
    core::releaseImage();
}

// The loader walks with the same layouts the disassembler reads; the table it
// uses is built once from the database by the same rule, and every letter in
// it is one the loader checks.
TEST(ImageCheck, TheBuiltLayoutTableFollowsTheLayoutRule) {
    const commands::LayoutTable& table = commands::builtinLayouts();
    for (int c = 0; c < commands::kLayoutCodes; ++c) {
        std::string name, layout;
        const bool known = commands::operandLayout(commands::builtin(), c, name, layout);
        ASSERT_EQ(table.find(c) != nullptr, known) << c;
        if (!known) continue;
        EXPECT_EQ(*table.find(c), layout) << c;
        EXPECT_EQ(layout.find_first_not_of("LFSCANP"), std::string::npos) << name << " " << layout;
    }
}

// Every program the compiler produces from the repository's sources loads.
TEST(ImageCheck, EveryCompiledProgramLoads) {
    namespace fs = std::filesystem;
    const fs::path root = VANTOR_SOURCE_DIR;
    std::vector<fs::path> sources;
    for (const auto& e : fs::recursive_directory_iterator(root / "tests/programs"))
        if (e.path().extension() == ".vtr") sources.push_back(e.path());
    for (const char* dir : {"examples", "bench/lang"})
        for (const auto& e : fs::directory_iterator(root / dir))
            if (e.path().extension() == ".vtr") sources.push_back(e.path());
    ASSERT_FALSE(sources.empty());
    int loaded = 0;
    for (const fs::path& source : sources) {
        std::vector<uint8_t> bytes;
        std::string diagnostics, error;
        if (!compiler::compileFile(source.string(), bytes, diagnostics)) continue;  // a compile-error case
        EXPECT_TRUE(core::loadImageBytes(bytes, error)) << source << ": " << error;
        core::releaseImage();
        ++loaded;
    }
    EXPECT_GT(loaded, 0);
}

// The count constant is checked at load; a program that stores into it later
// makes the call unusable, and the run ends there instead of taking the
// following instructions' words for argument cells.
TEST(ImageCheck, ACallWhoseCountWasOverwrittenEndsTheRun) {
    CoreProgram p;
    const int count = p.intConst(1), five = p.intConst(5), seven = p.intConst(7);
    p.op(kAssignInt, {count, five});
    const int call = p.here();
    p.words({kCall, codeAddress(call + 9), cellRef(0), cellRef(count), cellRef(seven)});
    p.op(kPrintInt, {0});
    p.op(kEnd, {});
    p.words({kStop, cellRef(3000), kMarker});
    p.op(kPrintInt, {3000});
    p.op(23, {3000});
    EXPECT_EQ(p.run(), "");
    EXPECT_EQ(errorCode(), 0);
}

// Words after a code that ends the run are loaded unchecked; the start of
// the run, which looks for call sites to speed up, must not follow them
// either: here an operation and a call whose entry word is a plain negative
// number.
TEST(ImageCheck, WordsPastACodeThatEndsTheRunAreNeverFollowed) {
    CoreProgram p;
    const int one = p.intConst(1);
    p.words({kSync, 9999, kAddInt, cellRef(0), cellRef(0), cellRef(0), kCall, -150000000, cellRef(0), cellRef(one),
             cellRef(0)});
    EXPECT_EQ(p.run(), "");
    EXPECT_EQ(errorCode(), 0);
}

}  // namespace
}  // namespace vantor::test
