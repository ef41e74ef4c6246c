// The host's main loop run on images assembled in memory, headless, with the
// virtual clock: pacing, SYNC RATE, Escape, activation, the ways a run ends,
// the window procedure and debug-mode logging.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "runtime/core/interpreter.h"
#include "runtime/host/cli.h"
#include "runtime/host/host.h"
#include "runtime/host/main_loop.h"
#include "runtime/host/options.h"
#include "runtime/input/input.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/window.h"
#include "compiler/image_writer.h"
#include "tests/unit/scratch_dir.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using compiler::cellRef;
using platform::window::Message;
using platform::window::MessageKind;

// Instruction codes as they stand in the code stream. SYNC RATE is followed by one operand word,
// the cell holding the rate; the other three are used without operands.
constexpr int32_t kSync = 259, kSyncRate = 407, kDisableEscape = 9601, kEnableEscape = 9602;

// The results are copied out of the global session and clock straight after a run, so that a test
// can compare runs after the next one has changed those globals.
struct Outcome {
    int exitCode;
    int64_t frames;
    uint32_t endTime;    // virtual milliseconds when the run ended
    std::string report;  // standard error
};

// Runs `contents` as `vantor run --headless --clock virtual` would, with an
// optional input script.
Outcome run(const compiler::ImageContents& contents, const std::string& script = "", bool window = false) {
    // Options, message queue and clock are globals shared by the tests. Each is set again here, so
    // that a window mode, a frame limit or a pending quit from an earlier test cannot change this
    // run.
    host::options = {};
    host::options.headless = true;
    host::options.forceWindow = window;
    host::options.virtualClock = true;
    platform::window::setHeadless(true);
    platform::window::clearMessages();
    platform::clock::useVirtual(true);
    host::InputScript input;
    std::string error;
    EXPECT_TRUE(input.parse(script, error)) << error;
    host::Launch launch;
    launch.programPath = (fs::current_path() / "prog").string();
    launch.pack = files::pack::fromImage(compiler::writeImage(contents));
    launch.commandLine = "first \"two words\"";
    launch.driver = true;
    // The launch holds only a pointer to the script, so input has to live until runProgram
    // returns.
    launch.script = &input;
    ::testing::internal::CaptureStderr();
    const int code = host::runProgram(launch);
    const std::string err = ::testing::internal::GetCapturedStderr();
    return {code, host::session.framesRun, platform::clock::now(), err};
}

// n SYNC instructions, optionally after a prefix.
compiler::ImageContents syncs(int n, std::vector<int32_t> prefix = {}, std::vector<int32_t> constants = {}) {
    // The prefix comes before the SYNCs, and the constants go into the image's integer constants.
    // For example, syncs(2, {kSyncRate, kConst0}, {60}) gives the code words 407, kConst0, 259,
    // 259, with 60 in the first constant.
    compiler::ImageContents c;
    c.intConstants = std::move(constants);
    c.code = std::move(prefix);
    for (int i = 0; i < n; ++i) c.code.push_back(kSync);
    return c;
}

// As an operand in a prefix, this reads the first value of the constants given to syncs.
const int32_t kConst0 = cellRef(9000);  // first integer constant

TEST(HostLoop, RunningOffTheEndEndsSilentlyWithExitCodeZero) {
    // Frame 1 runs no instruction (the first frame shows before the program
    // starts); frames 2-4 end at each SYNC; frame 5 runs off the end.
    Outcome o = run(syncs(3));
    EXPECT_EQ(o.exitCode, 0);
    // This gives the rule the later counts rest on: n SYNCs make n + 2 frames, one before the
    // program starts and one in which it runs off the end.
    EXPECT_EQ(o.frames, 5);
    EXPECT_EQ(o.report, "");
}

TEST(HostLoop, UnknownCodeEndsSilently) {
    // Frame 2 ends at the SYNC, frame 3 meets the unknown code.
    Outcome o = run(syncs(2, {kSync, 9999}));
    // The code is 259, 9999, 259, 259. If the run went on past 9999, the last two SYNCs would add
    // frames.
    EXPECT_EQ(o.frames, 3);
    EXPECT_EQ(o.report, "");
}

TEST(HostLoop, FramesArePacedAtTheSyncRatePeriod) {
    // Frame 1 still waits the default 25 ms; SYNC RATE takes effect in frame 2,
    // and each of the 11 frames from there waits one period.
    struct Case {
        int32_t rate;
        // The period is 1000 / rate in whole milliseconds, rounded down: 60 gives 16 and 7 gives
        // 142, so the run at rate 7 ends at 25 + 1562 = 1587. Rate 0 means no wait at all, which
        // leaves only the 25 of frame 1.
        uint32_t endTime;
    } cases[] = {{40, 25 + 11 * 25}, {60, 25 + 11 * 16}, {1000, 25 + 11 * 1}, {0, 25}, {7, 25 + 11 * 142}};
    for (const Case& c : cases) {
        Outcome o = run(syncs(10, {kSyncRate, kConst0}, {c.rate}));
        EXPECT_EQ(o.frames, 12) << "rate " << c.rate;
        EXPECT_EQ(o.endTime, c.endTime) << "rate " << c.rate;
        EXPECT_EQ(o.report, "") << "rate " << c.rate;
    }
}

TEST(HostLoop, DefaultPacingIs25Milliseconds) {
    Outcome o = run(syncs(10));
    EXPECT_EQ(o.frames, 12);
    // The last frame, in which the program runs off the end, is waited for as well, so the total
    // is 300 and not 275.
    EXPECT_EQ(o.endTime, 12u * 25);
}

TEST(HostLoop, SyncRateOutOfRangeStopsWithError112AndKeepsThePeriod) {
    // 1001 and -1 lie just outside the accepted range at either end; INT32_MIN is the extreme
    // case.
    for (int32_t rate : {1001, -1, INT32_MIN}) {
        Outcome o = run(syncs(10, {kSyncRate, kConst0}, {rate}));
        EXPECT_EQ(o.exitCode, 0);
        // Frame 1 runs no instruction and frame 2 stops at SYNC RATE, before the first SYNC.
        EXPECT_EQ(o.frames, 2) << "rate " << rate;
        EXPECT_EQ(o.report, "Error In Program: Runtime Error : Sync rate must be between 0 and 1000\n");
        EXPECT_EQ(host::session.framePeriod, 25);
    }
}

TEST(HostLoop, EscapeEndsTheProgramSilentlyUnlessDisabled) {
    Outcome plain = run(syncs(20), "5 key ESCAPE\n");
    // The key arrives for frame 5, which is then not counted, leaving 4.
    EXPECT_EQ(plain.frames, 4);
    EXPECT_EQ(plain.report, "");

    Outcome disabled = run(syncs(20, {kDisableEscape}), "5 key ESCAPE\n");
    // The key has no effect here, so this is the full 20 + 2 frames.
    EXPECT_EQ(disabled.frames, 22);

    // Enabled again later: the next Escape ends it.
    std::vector<int32_t> code = {kDisableEscape, kSync, kSync, kSync, kEnableEscape};
    Outcome again = run(syncs(20, code), "3 key ESCAPE\n8 key ESCAPE\n");
    // The key at frame 3 falls while Escape is disabled. Frames 2 to 4 end at the three SYNCs of
    // the prefix, frame 5 enables Escape again, and the key at frame 8 ends the run with 7 frames
    // counted.
    EXPECT_EQ(again.frames, 7);
}

TEST(HostLoop, DeactivationStopsSlicesAndActivationResumes) {
    // Frames 4-8 run while inactive: no instruction, no frame wait.
    Outcome o = run(syncs(10), "4 deactivate\n9 activate\n", /*window=*/true);
    // The 5 inactive frames are counted on top of the usual 12, but add nothing to the virtual
    // time below.
    EXPECT_EQ(o.frames, 12 + 5);
    EXPECT_EQ(o.endTime, 12u * 25);
}

TEST(HostLoop, FrameLimitEndsAsIfTheWindowClosed) {
    // The launch is built by hand because run() resets the options and has no parameter for a
    // frame limit.
    host::options = {};
    host::options.headless = true;
    host::options.virtualClock = true;
    host::options.maxFrames = 7;
    platform::clock::useVirtual(true);
    platform::window::clearMessages();
    host::Launch launch;
    launch.programPath = "/tmp/prog";
    // Left alone, 100 SYNCs would run for 102 frames, so it is the limit that ends this run at 7.
    launch.pack = files::pack::fromImage(compiler::writeImage(syncs(100)));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host::runProgram(launch), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(host::session.framesRun, 7);
    // Without this the frame limit would stay in the global options for later tests.
    host::options = {};
}

TEST(HostLoop, CommandLineIsKept) {
    run(syncs(1));
    // The quotes are still there: the session keeps the text as one string, neither split nor
    // unquoted.
    EXPECT_EQ(host::session.commandLine, "first \"two words\"");
}

TEST(HostLoop, UnloadableImageIsReportedByTheDriver) {
    host::Launch launch;
    launch.programPath = "/tmp/prog";
    // Three bytes are too few to be a program image, so loading fails before any frame.
    launch.pack = files::pack::fromImage({1, 2, 3});
    launch.driver = true;
    platform::window::setHeadless(true);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host::runProgram(launch), 1);
    // Only the program path is looked for, which leaves the rest of the wording free to change.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("/tmp/prog"), std::string::npos);

    launch.pack = files::pack::fromImage({1, 2, 3});
    launch.driver = false;  // the packed runtime ends without a word
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host::runProgram(launch), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(WindowProcedure, MessagesChangeTheHostState) {
    host::session = {};
    // The first rows expect an active interpreter before any Activate message has been handled, so
    // the flag needs a known start.
    core::interp.active = true;
    platform::window::clearMessages();
    // The rows form one sequence, not separate cases: each starts from the state the row before it
    // left. An up message has to follow its down message, and the Escape row has to stay last
    // because it requests the quit.
    struct Case {
        Message message;
        uint8_t lastCharacter;
        int32_t buttons;
        bool active;
        bool quit;
    } cases[] = {
        {{MessageKind::Char, 'x'}, 'x', 0, true, false},
        {{MessageKind::LButtonDown}, 0, 1, true, false},  // any message clears the character
        {{MessageKind::RButtonDown}, 0, 2, true, false},
        {{MessageKind::LButtonUp}, 0, 0, true, false},
        {{MessageKind::RButtonDown}, 0, 2, true, false},
        {{MessageKind::RButtonUp}, 0, 0, true, false},
        {{MessageKind::Char, 0xE9}, 0xE9, 0, true, false},
        {{MessageKind::MouseMove, 0, 0, 5, 5}, 0, 0, true, false},
        {{MessageKind::Activate, 0}, 0, 0, false, false},
        {{MessageKind::Activate, 1}, 0, 0, true, false},
        {{MessageKind::KeyDown, 'A', 4}, 0, 0, true, false},
        {{MessageKind::KeyDown, 27, 41}, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        host::windowProcedure(c.message);
        EXPECT_EQ(input::lastCharacter(), c.lastCharacter) << int(c.message.kind);
        EXPECT_EQ(host::session.windowMouseButtons, c.buttons) << int(c.message.kind);
        EXPECT_EQ(core::interp.active, c.active) << int(c.message.kind);
        EXPECT_EQ(platform::window::quitRequested(), c.quit) << int(c.message.kind);
    }
    // Escape has just requested a quit. It is cleared first, so that the one seen below can only
    // come from Destroy.
    platform::window::clearMessages();
    host::windowProcedure({MessageKind::Destroy});
    EXPECT_TRUE(platform::window::quitRequested());
    platform::window::clearMessages();
}

TEST(MessagePump, PumpsEvery50001stCallAndLeavesTheQuitPending) {
    host::session = {};
    platform::window::clearMessages();
    // These calls only advance the counter. Posting the messages afterwards puts them right before
    // the two calls that matter.
    for (int i = 0; i < 49999; ++i) host::pumpMessagesOccasionally();
    platform::window::postMessage({MessageKind::Char, 'q'});
    platform::window::postQuit();
    platform::window::postMessage({MessageKind::Char, 'r'});
    host::pumpMessagesOccasionally();  // call 50000: not yet
    EXPECT_EQ(input::lastCharacter(), 0);
    host::pumpMessagesOccasionally();  // call 50001: pumps both, stops at the quit
    // The character posted after the quit is still delivered ahead of it; a pump that took
    // messages strictly in posting order would have stopped at 'q'.
    EXPECT_EQ(input::lastCharacter(), 'r');
    // The count starts over, so the next pump is again 50001 calls away.
    EXPECT_EQ(host::session.pumpCounter, 0);
    Message m;
    // The pump leaves the quit in the queue, where the main loop can still find it. This is an
    // ASSERT because m means nothing if no message was there.
    ASSERT_TRUE(platform::window::peekMessage(m));
    EXPECT_EQ(m.kind, MessageKind::Quit);
    platform::window::clearMessages();
}

TEST(DebugMode, OldLogIsDeletedAndTraceAndErrorGoToTheExecutablesLog) {
    test::ScratchDir dir("vantor-debug");
    fs::create_directories(dir / "game");
    dir.enter();
    // The settings and the log to be deleted lie in the current directory, while the program lies
    // in game, whose log must be kept and added to. Using two directories shows which log is
    // treated in which way.
    std::ofstream(dir / "VANTOR.INI") << "[SPECIALMODE]\r\nDEBUGMODE=1\r\n";
    std::ofstream(dir / "VANTOR.LOG") << "old\n";
    std::ofstream(dir / "game" / "VANTOR.LOG") << "[OLD]\r\nkept=1\r\n";

    host::options = {};
    host::options.headless = true;
    platform::clock::useVirtual(true);
    platform::window::clearMessages();
    host::Launch launch;
    launch.programPath = (dir / "game" / "prog").string();
    // Rate 5000 is out of range, so this one short run produces both a trace and a runtime error.
    launch.pack = files::pack::fromImage(compiler::writeImage(syncs(1, {kSyncRate, kConst0}, {5000})));
    ::testing::internal::CaptureStderr();
    host::runProgram(launch);
    ::testing::internal::GetCapturedStderr();
    // The interpreter is shared by the tests, so tracing is switched off again before the next one
    // runs.
    core::interp.trace = false;

    EXPECT_FALSE(fs::exists(dir / "VANTOR.LOG"));
    std::ifstream in(dir / "game" / "VANTOR.LOG");
    std::stringstream log;
    log << in.rdbuf();
    const std::string text = log.str();
    EXPECT_NE(text.find("[OLD]"), std::string::npos);
    EXPECT_NE(text.find("[VANTORLOOPMIDDLE]"), std::string::npos);
    // 407 is kSyncRate, the first word of the program's code.
    EXPECT_NE(text.find("PC0=407"), std::string::npos);
    EXPECT_NE(text.find("[ERRORLOG]"), std::string::npos);
    // The text between "ON " and the "=" is not checked, so the entry is matched in two pieces.
    EXPECT_NE(text.find("RUNTIMEERROR ON "), std::string::npos);
    EXPECT_NE(text.find("=Runtime Error : Sync rate must be between 0 and 1000"), std::string::npos);
}

}  // namespace
}  // namespace vantor

namespace vantor {
namespace {

TEST(Settings, WindowModeOnlyForExactlyOne) {
    test::ScratchDir scratch("vantor-settings");
    scratch.enter();
    // Section and key match in either case and with spaces around the equals sign, but the value
    // has to be 1 and the section has to be the right one: "yes" and "11" leave full screen on.
    // The last row shows that the option forces a window without any file.
    struct Case {
        const char* ini;  // nullptr: no file
        bool forceWindow;
        bool windowMode;
    } cases[] = {
        {nullptr, false, false},
        {"[SPECIALMODE]\r\nWINDOWMODE=1\r\n", false, true},
        {"[specialmode]\nwindowmode = 1\n", false, true},
        {"[SPECIALMODE]\r\nWINDOWMODE=0\r\n", false, false},
        {"[SPECIALMODE]\r\nWINDOWMODE=yes\r\n", false, false},
        {"[SPECIALMODE]\r\nWINDOWMODE=11\r\n", false, false},
        {"[OTHER]\r\nWINDOWMODE=1\r\n", false, false},
        {nullptr, true, true},
    };
    for (const Case& c : cases) {
        // A row without a file must not see the one from the row before. Removing a file that does
        // not exist is no error.
        fs::remove(scratch / "VANTOR.INI");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the program starts.
        if (c.ini) std::ofstream(scratch / "VANTOR.INI") << c.ini;
        host::options = {};
        host::options.headless = true;
        host::options.forceWindow = c.forceWindow;
        platform::window::setHeadless(true);
        platform::window::clearMessages();
        host::Launch launch;
        launch.programPath = (scratch / "prog").string();
        // A program without instructions is enough, as only the mode chosen at the start is
        // checked.
        launch.pack = files::pack::fromImage(compiler::writeImage(syncs(0)));
        host::runProgram(launch);
        EXPECT_EQ(host::session.windowMode, c.windowMode) << (c.ini ? c.ini : "no file");
        EXPECT_EQ(host::session.fullScreen, !c.windowMode) << (c.ini ? c.ini : "no file");
    }
    host::options = {};
}

TEST(RunCommand, RunsTheProgramPackedInAWindowsExecutable) {
    test::ScratchDir scratch("vantor-pe");
    scratch.enter();
    // A minimal PE file (one section of 0x100 bytes at 0x200) with a pack whose
    // image prints nothing and runs 5 frames.
    std::vector<uint8_t> file(0x300, 0);
    file[0] = 'M';
    file[1] = 'Z';
    // The word at 0x3C gives the offset of the PE signature, here 0x40. The file header follows it
    // at 0x44, with its section count at 0x46.
    file[0x3C] = 0x40;
    file[0x40] = 'P';
    file[0x41] = 'E';
    file[0x46] = 1;
    // The optional header size stays 0, so the section table starts right after the 20-byte file
    // header, at 0x58. Its raw size is at offset 16 and its file position at offset 20; setting
    // the second byte of each gives 0x100 and 0x200 in little-endian order. The section therefore
    // ends at 0x300, where the pack begins.
    file[0x44 + 20 + 17] = 0x01;
    file[0x44 + 20 + 21] = 0x02;
    const std::vector<uint8_t> image = compiler::writeImage(syncs(3));
    // Appends the lowest byte first, so 0x300 becomes 00 03 00 00.
    const auto putU32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) file.push_back(uint8_t(v >> (8 * k)));
    };
    const std::string name = "C:\\WINDOWS\\Temp\\_exefile.dat";
    // The stored length counts the closing zero byte: 28 characters are written as 29.
    putU32(uint32_t(name.size() + 1));
    file.insert(file.end(), name.begin(), name.end());
    file.push_back(0);
    putU32(uint32_t(image.size()));
    file.insert(file.end(), image.begin(), image.end());
    // The last four bytes of the file give the offset at which the pack starts, which is how it is
    // found from the end.
    putU32(0x300);
    std::ofstream(scratch / "GAME.EXE", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    // The list starts with the options and has no program name in front. What follows GAME.EXE
    // belongs to the program and becomes its command line.
    std::vector<std::string> args = {"--headless", "--clock", "virtual", "GAME.EXE", "-x"};
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not change while argv is in use.
    for (std::string& a : args) argv.push_back(a.data());
    platform::window::clearMessages();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host::runCommand(int(argv.size()), argv.data()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(host::session.framesRun, 5);
    EXPECT_EQ(host::session.commandLine, "-x");
    EXPECT_EQ(host::session.executableDir, scratch.path().string());

    // The same file with its trailer off by one is refused with a message.
    file.back() = 0xFF;
    std::ofstream(scratch / "GAME.EXE", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host::runCommand(int(argv.size()), argv.data()), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "vantor: GAME.EXE: no media pack\n");

    // A pack with no entries holds no program: refused with the reason.
    file.resize(0x300);
    putU32(0x300);
    std::ofstream(scratch / "GAME.EXE", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host::runCommand(int(argv.size()), argv.data()), 1);
    // This message carries the full path, while the one for a missing pack repeats the name as it
    // was given.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "vantor: " + (scratch / "GAME.EXE").string() + ": the media pack has no entries\n");
    // Options and clock outlive the test, so both are put back for whatever runs next.
    host::options = {};
    platform::clock::useVirtual(false);
}

}  // namespace
}  // namespace vantor
