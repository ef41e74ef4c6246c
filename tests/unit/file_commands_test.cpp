// File channels, the directory walk and the file commands, run as single
// instructions inside a private temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "runtime/core/checklist.h"
#include "runtime/core/console.h"
#include "runtime/core/errors.h"
#include "runtime/core/image.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/strings.h"
#include "runtime/files/files.h"
#include "runtime/platform/filesystem.h"
#include "runtime/platform/window.h"
#include "tests/unit/scratch_dir.h"
#include "tests/unit/test_image.h"

using namespace vantor;
namespace stdfs = std::filesystem;

namespace {

// An operand: an integer, a float or a string value put in a fresh cell, or a
// reference to a result/variable cell by number.
struct CellNo {
    // Index into core::image.cells. The wrapper type keeps it apart from int32_t, which run()
    // would copy into a fresh cell as a plain value.
    int n;
};
using Arg = std::variant<int32_t, float, const char*, CellNo>;

// Reads in binary so that CR LF and zero bytes arrive unchanged. A file that cannot be opened
// gives the same empty string as an empty file.
std::string readBytes(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the file or replaces its contents. The stream closes on return, so the bytes are in the
// file before the next command looks at it.
void writeBytes(const stdfs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Fixture that drives the interpreter one instruction at a time. run() is the core: it builds the
// words, executes them and hands back the raised code. intResult() and stringResult() wrap it for
// commands whose first operand receives a result. Cells keep their values between calls within a
// test, so one command's output can be checked or used later.
class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        test::startIdleProgram();
        // A fatal assertion inside startIdleProgram() only leaves that function, so the failure
        // has to be checked here before going on.
        if (HasFatalFailure()) return;
        scratch.enter();
    }
    void TearDown() override {
        // The channels must be closed before the image is released, and both happen before the
        // scratch member is destroyed.
        core::resetForRun();  // closes channels
        core::releaseImage();
        platform::window::clearQuit();
    }

    // Runs `code args...` as one instruction with warnings taking effect (as
    // during start-up), so the code a command raises can be read back. Returns it.
    int run(int code, std::initializer_list<Arg> args) {
        // Code 0 stands for "nothing raised", so a code left by the previous call has to go first.
        core::errors.code = 0;
        core::errors.running = false;
        platform::window::clearQuit();
        auto& cells = core::image.cells;
        // Literal operands take cells from these starting points, counted afresh on each call.
        // They lie apart from the cells the tests name themselves (0, 2000, 3000, 5000, 7000), so
        // a literal does not overwrite a result.
        int nextInt = 9000, nextFloat = 11000, nextString = 13000;
        // The instruction is the command code, one cell pointer per operand, then 259. For example
        // run(8051, {2, CellNo{3000}}) gives 8051, &cells[9000], &cells[3000], 259, with
        // cells[9000] holding 2.
        std::vector<core::Word> words(1);
        words[0].n = code;
        for (const Arg& a : args) {
            core::Cell* cell = nullptr;
            if (auto* i = std::get_if<int32_t>(&a)) {
                cell = &cells[nextInt++];
                cell->i = *i;
            } else if (auto* f = std::get_if<float>(&a)) {
                cell = &cells[nextFloat++];
                cell->f = *f;
            } else if (auto* s = std::get_if<const char*>(&a)) {
                cell = &cells[nextString++];
                core::storeString(*cell, *s);
            } else {
                cell = &cells[std::get<CellNo>(a).n];
            }
            words.emplace_back().cell = cell;
        }
        const size_t end = words.size();
        words.emplace_back().n = 259;
        // The cursor is set only once the vector is complete, because emplace_back may move the
        // words while it grows.
        core::interp.cursor = words.data();
        core::interp.endOfSlice = false;
        core::runSlice();
        const int raised = core::errors.code;
        // Past all operands; the closing SYNC runs unless the command ended the slice.
        EXPECT_GE(core::interp.cursor, words.data() + end) << "code " << code;
        // With two operands end is 3: the cursor stops at 3 if the command ended the slice, or at
        // 4 once the closing word has run. Anything else means the command took the wrong number
        // of operands.
        EXPECT_LE(core::interp.cursor, words.data() + end + 1) << "code " << code;
        // Outside run() the program counts as running again, so a warning raised between calls has
        // no effect.
        core::errors.running = true;
        platform::window::clearQuit();
        return raised;
    }
    core::Cell& cell(int n) { return core::image.cells[n]; }
    // Passes cell 0 as the result operand, followed by at most one argument, since runArgs()
    // handles no more than two operands. The raised code is dropped; a test that needs it calls
    // run() directly.
    int32_t intResult(int code, std::initializer_list<Arg> rest = {}) {
        std::vector<Arg> args{CellNo{0}};
        args.insert(args.end(), rest.begin(), rest.end());
        // A marker value: getting -12345 back means the command did not store a result.
        cell(0).i = -12345;
        runArgs(code, args);
        return cell(0).i;
    }
    // Works like intResult() with cell 2000 and the marker "unchanged". It returns a copy, so the
    // text stays valid when a later call stores into the same cell.
    std::string stringResult(int code) {
        core::storeString(cell(2000), "unchanged");
        run(code, {CellNo{2000}});
        return core::stringOf(cell(2000));
    }
    // Returns void because FAIL() contains a plain return, which would not compile in a function
    // that yields a value.
    void runArgs(int code, const std::vector<Arg>& args) {
        // initializer_list cannot be built from a vector; expand the few shapes used.
        switch (args.size()) {
            case 1: run(code, {args[0]}); break;
            case 2: run(code, {args[0], args[1]}); break;
            default: FAIL() << "unexpected operand count";
        }
    }

    test::ScratchDir scratch{"vantor-files"};
    // Initialised from scratch, so it must stay declared after it: members are constructed in
    // declaration order.
    const stdfs::path dir = scratch.path();
};

constexpr int kOpenRead = 8041, kOpenWrite = 8042, kClose = 8043;
constexpr int kReadByte = 8051, kReadWord = 8052, kReadLong = 8053, kReadFile = 8054, kReadFloat = 8055,
              kReadString = 8056;
// Each write code is the matching read code plus 10, for example 8053 and 8063 for the long.
constexpr int kWriteByte = 8061, kWriteWord = 8062, kWriteLong = 8063, kWriteFile = 8064, kWriteFloat = 8065,
              kWriteString = 8066;
constexpr int kFileOpen = 8124, kFileEnd = 8125;

constexpr int kSetDir = 8001, kDir = 8002, kChecklistFiles = 8004, kChecklistDrives = 8005, kFindFirst = 8006,
              kFindNext = 8007;
constexpr int kGetDir = 8101, kGetFileName = 8102, kGetFileType = 8103, kGetFileDate = 8104;
constexpr int kMakeFile = 8021, kDeleteFile = 8022, kCopyFile = 8023, kRenameFile = 8024, kMoveFile = 8025;
constexpr int kMakeDirectory = 8031, kDeleteDirectory = 8032, kExecuteFile = 8033;
constexpr int kFileExist = 8121, kFileSize = 8122, kPathExist = 8123;

TEST_F(FileCommands, EveryWidthIsWrittenLittleEndianAndReadBack) {
    ASSERT_EQ(run(kOpenWrite, {1, "data.bin"}), 0);
    // Values too large for the width keep their low bytes: 300 is 0x12C and leaves 0x2C (44), and
    // 70000 is 0x11170 and leaves 0x1170 (4464), stored as 70 11.
    EXPECT_EQ(run(kWriteByte, {1, 300}), 0);
    EXPECT_EQ(run(kWriteWord, {1, 70000}), 0);
    EXPECT_EQ(run(kWriteLong, {1, -2}), 0);
    EXPECT_EQ(run(kWriteFile, {1, 0x01020304}), 0);
    EXPECT_EQ(run(kWriteFloat, {1, 1.5f}), 0);
    EXPECT_EQ(run(kWriteString, {1, "AB"}), 0);
    // The length is given because the float's zero bytes would end a plain literal early: 1 + 2 +
    // 4 + 4 + 4 bytes, then "AB" with CR LF, make 19.
    EXPECT_EQ(readBytes("data.bin"), std::string("\x2c"
                                                 "\x70\x11"
                                                 "\xfe\xff\xff\xff"
                                                 "\x04\x03\x02\x01"
                                                 "\x00\x00\xc0\x3f"
                                                 "AB\r\n",
                                                 19))
        << "unbuffered: visible before CLOSE FILE";
    ASSERT_EQ(run(kClose, {1}), 0);

    ASSERT_EQ(run(kOpenRead, {2, "data.bin"}), 0);
    struct Read {
        int code;
        int32_t expected;
    };
    // The reads must follow the order of the writes, as each one continues where the last stopped.
    for (Read r : {Read{kReadByte, 44}, Read{kReadWord, 4464}, Read{kReadLong, -2}, Read{kReadFile, 0x01020304}}) {
        cell(3000).i = 0;
        EXPECT_EQ(run(r.code, {2, CellNo{3000}}), 0);
        EXPECT_EQ(cell(3000).i, r.expected) << r.code;
    }
    EXPECT_EQ(run(kReadFloat, {2, CellNo{5000}}), 0);
    EXPECT_EQ(cell(5000).f, 1.5f);
    EXPECT_EQ(run(kReadString, {2, CellNo{7000}}), 0);
    EXPECT_STREQ(core::stringOf(cell(7000)), "AB");
}

TEST_F(FileCommands, UnsignedWidthsZeroExtendAndEndOfFileComesAfterAnEmptyRead) {
    // Six bytes are used up exactly by a word and a long. The word gives 65535 because it is
    // zero-extended, while the long fills all 32 bits and gives -1.
    writeBytes("ff.bin", std::string(6, '\xff'));
    ASSERT_EQ(run(kOpenRead, {1, "ff.bin"}), 0);
    run(kReadWord, {1, CellNo{3000}});
    EXPECT_EQ(cell(3000).i, 65535);
    run(kReadLong, {1, CellNo{3000}});
    EXPECT_EQ(cell(3000).i, -1);
    EXPECT_EQ(intResult(kFileEnd, {1}), 0) << "the last byte was read, but no read came back empty";
    // The first read that finds no byte stores 0 and sets the end flag, which was still 0 after
    // the last successful read.
    run(kReadByte, {1, CellNo{3000}});
    EXPECT_EQ(cell(3000).i, 0);
    EXPECT_EQ(intResult(kFileEnd, {1}), 1);
    EXPECT_EQ(intResult(kFileOpen, {1}), 1);
    run(kClose, {1});
    EXPECT_EQ(intResult(kFileOpen, {1}), 0);
    EXPECT_EQ(intResult(kFileEnd, {1}), 0) << "closing clears the flag";
}

TEST_F(FileCommands, ReadStringEndsLinesAtAnyControlCharacter) {
    // CR LF consumed whole, LF alone, a TAB ending a line, a bare CR swallowing the next byte.
    writeBytes("lines.txt", std::string("AB\tCD\r\nEF\nGH\rXIJ"));
    ASSERT_EQ(run(kOpenRead, {1, "lines.txt"}), 0);
    // The tab ends "AB", CR LF ends "CD", LF ends "EF", and the bare CR after "GH" takes the X
    // with it. "IJ" is ended by the end of the file.
    for (const char* expected : {"AB", "CD", "EF", "GH", "IJ"}) {
        run(kReadString, {1, CellNo{7000}});
        EXPECT_STREQ(core::stringOf(cell(7000)), expected);
    }
    // "IJ" has no terminator, so looking for one already ran into the end of the file and set the
    // flag.
    EXPECT_EQ(intResult(kFileEnd, {1}), 1);
    run(kReadString, {1, CellNo{7000}});
    EXPECT_STREQ(core::stringOf(cell(7000)), "") << "reading past the end gives an empty line";
}

TEST_F(FileCommands, LongLinesKeepTheirFirst255Characters) {
    writeBytes("long.txt", std::string(300, 'x') + "\r\nnext\r\n");
    ASSERT_EQ(run(kOpenRead, {1, "long.txt"}), 0);
    run(kReadString, {1, CellNo{7000}});
    EXPECT_EQ(std::string(core::stringOf(cell(7000))), std::string(255, 'x'));
    // The other 45 characters were consumed along with the first line, so this read starts at
    // "next" and not in the middle of the x's.
    run(kReadString, {1, CellNo{7000}});
    EXPECT_STREQ(core::stringOf(cell(7000)), "next");
}

TEST_F(FileCommands, WindowsStyleNamesFindTheFileInAnyLetterCase) {
    stdfs::create_directory("Levels");
    writeBytes("Levels/Data.TXT", "line\r\n");
    // A full path with a drive letter in front and the wrong letter case in both the folder and
    // the file name. It must still lead to Levels/Data.TXT.
    const std::string absolute = "C:" + (dir / "levels" / "DATA.txt").string();
    EXPECT_EQ(intResult(kFileExist, {"LEVELS\\data.txt"}), 1);
    EXPECT_EQ(intResult(kFileExist, {absolute.c_str()}), 1);
    EXPECT_EQ(intResult(kFileSize, {"levels\\data.txt"}), 6);
    EXPECT_EQ(intResult(kPathExist, {"LeVeLs"}), 1);
    ASSERT_EQ(run(kOpenRead, {1, "levels\\DATA.TXT"}), 0);
    run(kReadString, {1, CellNo{7000}});
    EXPECT_STREQ(core::stringOf(cell(7000)), "line");
    EXPECT_EQ(run(kOpenWrite, {2, "LEVELS\\Data.txt"}), 106) << "the existing file is found, not shadowed";
    // The folder of a destination is matched in any case too, while the new file keeps the
    // spelling given, as the next check shows.
    EXPECT_EQ(run(kCopyFile, {"levels\\data.txt", "LEVELS\\copy.txt"}), 0);
    EXPECT_EQ(readBytes("Levels/copy.txt"), "line\r\n");
    EXPECT_EQ(run(kSetDir, {"LEVELS"}), 0);
    EXPECT_EQ(stdfs::current_path(), dir / "Levels");
}

TEST_F(FileCommands, ChannelChecksRaiseTheirCodesInOrder) {
    writeBytes("exists.txt", "x");
    // Channel 5 stays open for writing through the whole table: the 8203 rows and the 8211 row
    // depend on it.
    ASSERT_EQ(run(kOpenWrite, {5, "open.txt"}), 0);
    struct Case {
        int code;
        std::vector<Arg> args;
        int raised;
    };
    // The row order matters for channel 1. Its failed opens come before its close, so the 8204
    // there also shows that a failed open leaves the channel closed.
    const Case cases[] = {
        {kOpenRead, {0, "exists.txt"}, 8213},
        {kOpenRead, {33, "exists.txt"}, 8213},
        {kOpenRead, {5, "exists.txt"}, 8203},
        {kOpenRead, {1, "missing.txt"}, 105},
        {kOpenRead, {1, "."}, 105},
        {kOpenWrite, {-1, "new.txt"}, 8213},
        {kOpenWrite, {5, "new.txt"}, 8203},
        {kOpenWrite, {1, "exists.txt"}, 106},
        {kOpenWrite, {1, "no-such-dir/new.txt"}, 8202},
        {kClose, {33}, 8213},
        {kClose, {1}, 8204},
        {kReadByte, {0, CellNo{3000}}, 8213},
        {kReadString, {2, CellNo{7000}}, 8204},
        {kReadFloat, {2, CellNo{5000}}, 8204},
        {kReadLong, {5, CellNo{3000}}, 8211},  // a write channel cannot be read
        {kWriteLong, {40, 1}, 8213},
        {kWriteString, {2, "x"}, 8204},
        {kWriteFloat, {2, 1.0f}, 8204},
        {kFileOpen, {CellNo{0}, 0}, 8213},
        {kFileEnd, {CellNo{0}, 33}, 8213},
    };
    for (const Case& c : cases) {
        int raised = 0;
        switch (c.args.size()) {
            case 2: raised = run(c.code, {c.args[0], c.args[1]}); break;
            case 1: raised = run(c.code, {c.args[0]}); break;
        }
        // c is a reference into the array, so the pointer difference is the row's index.
        EXPECT_EQ(raised, c.raised) << "command " << c.code << " case " << (&c - cases);
    }
    EXPECT_EQ(readBytes("exists.txt"), "x") << "OPEN TO WRITE on an existing file leaves it untouched";
    // Both rows naming this file fail on the channel, one for its number and one for being in use,
    // and neither may create the file first.
    EXPECT_FALSE(stdfs::exists("new.txt"));

    writeBytes("ro.txt", "x");
    ASSERT_EQ(run(kOpenRead, {3, "ro.txt"}), 0);
    EXPECT_EQ(run(kWriteByte, {3, 1}), 8212) << "a read channel cannot be written";
}

TEST_F(FileCommands, IgnoredWarningsLeaveTheStateTheStepsDescribe) {
    // While the program runs, warnings have no effect: a failed read still stores
    // its value and sets the end flag, a failed check leaves the result cell alone.
    ASSERT_EQ(run(kOpenWrite, {4, "w.bin"}), 0);
    // run() switches running off, so this instruction is built by hand. It reads a long from write
    // channel 4, the case that raises 8211 when warnings take effect.
    core::errors.running = true;
    std::vector<core::Word> words(4);
    // A non-zero start value, so that the 0 stored by the failed read can be told from an
    // untouched cell.
    cell(3000).i = 77;
    cell(9000).i = 4;
    words[0].n = kReadLong;
    words[1].cell = &cell(9000);
    words[2].cell = &cell(3000);
    words[3].n = 259;
    core::interp.cursor = words.data();
    core::interp.endOfSlice = false;
    core::runSlice();
    // An ignored warning does not even record its code.
    EXPECT_EQ(core::errors.code, 0);
    EXPECT_EQ(cell(3000).i, 0);
    EXPECT_EQ(intResult(kFileEnd, {4}), 1);
    // Channel 0 fails the number check before anything is stored, so the marker from intResult()
    // comes back.
    EXPECT_EQ(intResult(kFileOpen, {0}), -12345);
}

TEST_F(FileCommands, WalkListsDotEntriesFirstThenNamesIgnoringCaseAndEndsWithWarning8002) {
    EXPECT_EQ(intResult(kGetFileType), -1) << "before any walk";
    EXPECT_EQ(stringResult(kGetFileName), "");
    EXPECT_EQ(stringResult(kGetFileDate), "");
    writeBytes("b.txt", "1");
    writeBytes("A.txt", "22");
    stdfs::create_directory("Sub");
    // A link to a directory, which the walk must report with type 0 although its target has type
    // 1.
    stdfs::create_symlink("Sub", "link");
    ASSERT_EQ(run(kFindFirst, {}), 0);
    struct Seen {
        std::string name;
        int type;
    };
    std::vector<Seen> seen;
    // The limit of 10 only ends the loop if 8002 fails to come; seven rounds are expected.
    for (int i = 0; i < 10; ++i) {
        seen.push_back({stringResult(kGetFileName), intResult(kGetFileType)});
        // The entry is recorded before stepping on. Stepping past the sixth entry raises nothing
        // but turns the type to -1 with the name kept, which gives the second "Sub" in the list.
        // Only the step after that raises 8002.
        if (run(kFindNext, {}) == 8002) break;
    }
    const std::vector<std::pair<std::string, int>> expected = {{".", 1},    {"..", 1},  {"A.txt", 0}, {"b.txt", 0},
                                                               {"link", 0}, {"Sub", 1}, {"Sub", -1}};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].name, expected[i].first) << i;
        EXPECT_EQ(seen[i].type, expected[i].second) << i << " (a link is not a plain directory)";
    }
    EXPECT_EQ(stringResult(kGetFileName), "Sub") << "the last entry stays current";
    const std::string date = stringResult(kGetFileDate);
    // Three letters, a space, three letters and a space put the day at index 8, so a space there
    // would mean a one-digit day padded on the left.
    EXPECT_EQ(date.size(), 24u) << date;
    EXPECT_EQ(date[3], ' ');
    EXPECT_EQ(date[7], ' ');
    EXPECT_NE(date[8], ' ') << "the day has two digits: " << date;
}

// The sink below captures nothing and writes here instead. The variable outlives a test, so it is
// cleared before use.
std::vector<std::string> printed;

TEST_F(FileCommands, DirPrintsTheDirectoryThenEveryEntryAndLeavesTheWalkEnded) {
    writeBytes("file.txt", "");
    stdfs::create_directory("Dir");
    printed.clear();
    // The text arrives as a view, so it is copied into a string to last beyond the call.
    core::console::setScreenSink([](std::string_view text, bool) { printed.emplace_back(text); });
    EXPECT_EQ(run(kDir, {}), 0);
    // The sink is removed before the checks, so later output from other tests does not end up in
    // the list.
    core::console::setScreenSink(nullptr);
    const std::vector<std::string> expected = {dir.string() + ":", "<dir>.", "<dir>..", "<dir>Dir", "file.txt"};
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(intResult(kGetFileType), -1);
    EXPECT_EQ(stringResult(kGetFileName), "file.txt");
    // DIR has already stepped past the last entry, so the very next step warns.
    EXPECT_EQ(run(kFindNext, {}), 8002);
}

TEST_F(FileCommands, FilesChecklistMarksDirectoriesAndClosesTheWalk) {
    writeBytes("f", "");
    stdfs::create_directory("d");
    ASSERT_EQ(run(kChecklistFiles, {}), 0);
    ASSERT_TRUE(core::checklist.filled);
    // The two files made here plus "." and "..". Field a is 1 for a directory and 0 for a file.
    ASSERT_EQ(core::checklist.count, 4);
    const char* names[] = {".", "..", "d", "f"};
    const int a[] = {1, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(core::checklist.entries[i].text, names[i]);
        EXPECT_EQ(core::checklist.entries[i].a, a[i]);
    }
    EXPECT_EQ(intResult(kGetFileType), -1);
    // This differs from DIR, which leaves an ended walk behind so that the same command raises
    // 8002.
    EXPECT_EQ(run(kFindNext, {}), 0) << "no active walk: nothing happens";
    ASSERT_EQ(run(kChecklistDrives, {}), 0);
    EXPECT_EQ(core::checklist.count, 1);
    EXPECT_STREQ(core::checklist.entries[0].text, "C:");
    EXPECT_FALSE(core::checklist.givesValues);
}

TEST_F(FileCommands, DirectoryChangesAndTheirFailures) {
    EXPECT_EQ(run(kMakeDirectory, {"made"}), 0);
    EXPECT_EQ(run(kMakeDirectory, {"made"}), 8101);
    EXPECT_EQ(run(kSetDir, {"made"}), 0);
    EXPECT_EQ(stringResult(kGetDir), (dir / "made").string());
    EXPECT_EQ(run(kSetDir, {"nowhere"}), 8003);
    // Code 8008 is also given a directory here; ".." leads back to the parent, so the relative
    // name "made" works again below.
    EXPECT_EQ(run(8008, {".."}), 0);
    EXPECT_EQ(stringResult(kGetDir), dir.string());
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // while run() copies the text.
    EXPECT_EQ(run(kSetDir, {std::string(300, 'a').c_str()}), 8003);
    EXPECT_EQ(intResult(kPathExist, {"made"}), 1);
    EXPECT_EQ(intResult(kFileExist, {"made"}), 0) << "a directory is not a file";
    EXPECT_EQ(run(kDeleteDirectory, {"made"}), 0);
    EXPECT_EQ(intResult(kPathExist, {"made"}), 0);
    // The directory is already gone, so a second delete raises 8102.
    EXPECT_EQ(run(kDeleteDirectory, {"made"}), 8102);
}

TEST_F(FileCommands, FileChangesNeverOverwrite) {
    EXPECT_EQ(run(kMakeFile, {"new"}), 0);
    EXPECT_EQ(intResult(kFileExist, {"new"}), 1);
    EXPECT_EQ(intResult(kFileSize, {"new"}), 0);
    EXPECT_EQ(run(kMakeFile, {"new"}), 8021);
    writeBytes("src", "source");
    writeBytes("dst", "keep");
    EXPECT_EQ(intResult(kFileSize, {"src"}), 6);
    // A missing file has size 0, just like the empty file above, so the size alone does not tell
    // whether a file exists.
    EXPECT_EQ(intResult(kFileSize, {"nothing"}), 0);

    // Copy and rename both refuse an existing target with 106. For a missing source they differ:
    // copy raises 105, rename 8024 and move 8025.
    EXPECT_EQ(run(kCopyFile, {"src", "dst"}), 106);
    EXPECT_EQ(readBytes("dst"), "keep");
    EXPECT_EQ(run(kCopyFile, {"nothing", "x"}), 105);
    EXPECT_EQ(run(kCopyFile, {"src", "copy"}), 0);
    EXPECT_EQ(readBytes("copy"), "source");

    EXPECT_EQ(run(kRenameFile, {"src", "dst"}), 106);
    EXPECT_EQ(readBytes("src"), "source") << "the old file keeps its name";
    EXPECT_EQ(run(kRenameFile, {"nothing", "other"}), 8024);
    EXPECT_EQ(run(kRenameFile, {"src", "renamed"}), 0);
    EXPECT_FALSE(stdfs::exists("src"));
    stdfs::create_directory("into");
    // The target includes a folder, so the file changes directory as well as name.
    EXPECT_EQ(run(kMoveFile, {"renamed", "into/moved"}), 0);
    EXPECT_EQ(readBytes("into/moved"), "source");
    EXPECT_EQ(run(kMoveFile, {"renamed", "again"}), 8025);

    EXPECT_EQ(run(kDeleteFile, {"copy"}), 0);
    EXPECT_FALSE(stdfs::exists("copy"));
    EXPECT_EQ(run(kDeleteFile, {"copy"}), 8022);
}

TEST_F(FileCommands, ExecuteFileRunsOnlyThatFileWithItsArguments) {
    // The name holds spaces and shell syntax; were it given to a shell, `pwned`
    // would appear. The script records its arguments and working directory.
    const std::string name = "run me; touch pwned $(touch pwned2) `touch pwned3`.sh";
    stdfs::create_directory("work dir");
    // The script writes its arguments, each followed by "|", and then its working directory to
    // args.tmp. It renames that to args.txt only when done, so the wait loop cannot pick up a
    // half-written file.
    writeBytes(name, "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + (dir / "args.tmp").string() + "\"\npwd >> \"" +
                         (dir / "args.tmp").string() + "\"\nmv \"" + (dir / "args.tmp").string() + "\" \"" +
                         (dir / "args.txt").string() + "\"\n");
    // Without the execute permission the script could not be started directly.
    chmod(name.c_str(), 0755);
    ASSERT_EQ(run(kExecuteFile, {name.c_str(), "one \"two three\" ;id", "work dir"}), 0);
    // The script may still be running when the command returns, so this waits for its output: up
    // to 500 rounds of 10 ms, about five seconds.
    for (int i = 0; i < 500 && !stdfs::exists(dir / "args.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The quotes group "two three" into one argument and are dropped, while ";id" arrives as
    // ordinary text.
    EXPECT_EQ(readBytes(dir / "args.txt"), "one|two three|;id|" + (dir / "work dir").string() + "\n");
    for (const char* p : {"pwned", "pwned2", "pwned3", "work dir/pwned"}) EXPECT_FALSE(stdfs::exists(p)) << p;
    EXPECT_EQ(run(kExecuteFile, {"missing.exe", "", ""}), 8103);
}

TEST(SplitParameters, FollowsWindowsCommandLineQuoting) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    // Backslashes are special only in front of a quote: a\\b keeps both, \" gives a literal quote,
    // and \\" gives one backslash and then closes the quoted part. A quote inside a word, as in
    // a"b c"d, joins the pieces into one argument.
    const Case cases[] = {
        {"", {}},
        {"  a   b ", {"a", "b"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(a"b c"d)", {"ab cd"}},
        {R"(a\\b \"c\")", {R"(a\\b)", R"("c")"}},
        {R"("a\\" b)", {R"(a\)", "b"}},
        {R"($(x) ;&|)", {"$(x)", ";&|"}},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::filesystem::splitParameters(c.line), c.args) << c.line;
}

TEST_F(FileCommands, FindFileInTreeSearchesDepthFirstInListingOrder) {
    stdfs::create_directories("a/deep");
    stdfs::create_directories("z");
    writeBytes("a/deep/Target.X", "1");
    writeBytes("target.x", "2");
    writeBytes("z/other.x", "3");
    std::string found;
    ASSERT_TRUE(files::findFileInTree("TARGET.x", found));
    // The listing order is a, target.x, z, and a directory is searched as soon as it is reached.
    // The result is a full path in the spelling found on disk.
    EXPECT_EQ(found, (dir / "a/deep/Target.X").string()) << "a subdirectory listed first wins over the parent";
    ASSERT_TRUE(files::findFileInTree("other.x", found));
    EXPECT_EQ(found, (dir / "z/other.x").string());
    EXPECT_FALSE(files::findFileInTree("absent.x", found));
    EXPECT_EQ(stdfs::current_path(), dir) << "the current directory is unchanged";
}

// Texture names in model files carry folders ("misc\\ground2.bmp"): the file
// must sit in folders of those names, found anywhere down the tree.
TEST_F(FileCommands, FindFileInTreeMatchesTheFoldersOfTheName) {
    stdfs::create_directories("a/misc");
    stdfs::create_directories("b/Models/MISC");
    stdfs::create_directories("c/other");
    writeBytes("c/other/ground.bmp", "1");
    writeBytes("b/Models/MISC/Ground.BMP", "2");
    writeBytes("a/misc/sky.bmp", "3");
    struct Case {
        const char* name;
        const char* found;  // nullptr: not found
    };
    // The folders in a name must match the last folders of the file's path, in any case and with
    // either slash; folders above them do not matter. So misc\ground.bmp passes over a/misc, which
    // holds only sky.bmp, and finds b/Models/MISC. A leading ".\" is ignored, but a drive is not.
    const Case cases[] = {
        {"misc\\ground.bmp", "b/Models/MISC/Ground.BMP"},
        {"models/misc/ground.bmp", "b/Models/MISC/Ground.BMP"},
        {".\\misc\\sky.bmp", "a/misc/sky.bmp"},
        {"misc\\sky.bmp", "a/misc/sky.bmp"},
        {"ground.bmp", "b/Models/MISC/Ground.BMP"},   // no folder: the first of the name in listing order
        {"other\\ground.bmp", "c/other/ground.bmp"},  // the folder picks the later one
        {"other\\misc\\ground.bmp", nullptr},
        {"a\\b\\misc\\sky.bmp", nullptr},  // more folders than the tree holds
        {"c:\\textures\\ground.bmp", nullptr},
        {"\\", nullptr},
    };
    // The disk search and one listing shared by every name agree.
    files::TreeListing listing;
    for (const Case& c : cases) {
        // Both strings start empty for each row, so the final comparison covers misses too:
        // neither search may leave a different text behind.
        std::string found, listed;
        const bool hit = files::findFileInTree(c.name, found);
        EXPECT_EQ(hit, c.found != nullptr) << c.name;
        if (hit && c.found) {
            EXPECT_EQ(found, (dir / c.found).string()) << c.name;
        }
        EXPECT_EQ(listing.find(c.name, listed), hit) << c.name;
        EXPECT_EQ(listed, found) << c.name;
    }
}

// A loader looking up several names walks the tree once: what its listing
// shows was on the disk at the first find (a fresh listing sees what came later).
TEST_F(FileCommands, ATreeListingWalksTheTreeOnceForEveryName) {
    stdfs::create_directories("a/deep");
    stdfs::create_directories("z");
    writeBytes("a/deep/Target.X", "1");
    writeBytes("target.x", "2");
    files::TreeListing listing;
    std::string found;
    ASSERT_TRUE(listing.find("TARGET.x", found));
    EXPECT_EQ(found, (dir / "a/deep/Target.X").string()) << "the walk's order";
    // The listing is already fixed by the first find, so this miss holds even after the file is
    // created below.
    EXPECT_FALSE(listing.find("late.x", found));
    writeBytes("z/late.x", "3");
    stdfs::remove("a/deep/Target.X");
    EXPECT_FALSE(listing.find("late.x", found)) << "not walked again";
    ASSERT_TRUE(listing.find("deep\\target.x", found));
    // The file was deleted above, yet its path is still returned. A caller must expect that a path
    // from an older listing may no longer open.
    EXPECT_EQ(found, (dir / "a/deep/Target.X").string());
    // A listing cut short still finds what lies past its end, on the disk.
    files::TreeListing short_(1);
    ASSERT_TRUE(short_.find("late.x", found));
    EXPECT_EQ(found, (dir / "z/late.x").string());
    files::TreeListing fresh;
    ASSERT_TRUE(fresh.find("late.x", found));
    EXPECT_EQ(found, (dir / "z/late.x").string());
    // With a/deep/Target.X deleted, a new walk reaches the file in the top directory, which the
    // deeper one had hidden from the first listing.
    ASSERT_TRUE(fresh.find("target.x", found));
    EXPECT_EQ(found, (dir / "target.x").string());
}

}  // namespace
