// Slices: when they end, the refresh modes, unknown codes, running off the end.
#include <gtest/gtest.h>

#include "runtime/core/errors.h"
#include "runtime/core/image.h"
#include "runtime/core/interpreter.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/window.h"
#include "tests/unit/test_image.h"

using namespace vantor;
using core::interp;

namespace {

// Test-only codes outside the database ranges.
constexpr int kCount = 9995;    // counts executions
constexpr int kLoop = 9996;     // jumps back to itself
constexpr int kVisible = 9997;  // requests a refresh
constexpr int kFail = 9998;     // raises error 102 and requests a refresh
int executed = 0;

// Each test loads a small code array with start() and then steps it by hand with core::runSlice(),
// reading progress from `executed`. The interpreter, image, clock mode and quit flag are global,
// so TearDown puts back what a test changed.
class InterpreterTest : public ::testing::Test {
protected:
    void SetUp() override {
        executed = 0;
        // Virtual time makes the measured slice lengths independent of the speed of the machine.
        platform::clock::useVirtual(true);
    }
    void TearDown() override {
        core::releaseImage();
        platform::clock::useVirtual(false);
        // Several tests end their program, and a quit request left set would be seen by the next
        // one.
        platform::window::clearQuit();
    }
    void start(std::vector<int32_t> code) {
        compiler::ImageContents c;
        c.code = std::move(code);
        ASSERT_EQ(test::load(c), "");
        test::startRun();
        core::installHandler(kCount, [] { ++executed; });
        core::installHandler(kLoop, [] {
            ++executed;
            // The cursor is already past the running instruction when its handler is called, so
            // one less points at kLoop again.
            core::jumpTo(interp.cursor - 1);
        });
        core::installHandler(kVisible, [] {
            ++executed;
            core::requestRefresh();
        });
        core::installHandler(kFail, [] {
            core::raiseError(102);
            core::requestRefresh();
        });
    }
};

TEST_F(InterpreterTest, FirstSliceRunsNothing) {
    // 259 is SYNC. The slices run nothing, then kCount and SYNC, then the last kCount.
    start({kCount, 259, kCount});
    core::runSlice();
    EXPECT_EQ(executed, 0);
    core::runSlice();
    EXPECT_EQ(executed, 1) << "SYNC ends the second slice after one instruction";
    core::runSlice();
    EXPECT_EQ(executed, 2);
}

TEST_F(InterpreterTest, RefreshRequestEndsSliceOnlyUnderAutomaticRefresh) {
    // SYNC ON, then three visible commands and a SYNC.
    start({403, kVisible, kVisible, kVisible, 259, 404, kVisible, kVisible, 259});
    core::runSlice();  // empty first slice
    core::runSlice();  // SYNC ON ends it
    EXPECT_FALSE(interp.automaticRefresh);
    // Runs all three kVisible and stops at the SYNC (259) behind them, so `executed` goes from 0
    // to 3 in one slice.
    core::runSlice();
    EXPECT_EQ(executed, 3) << "manual refresh: visible commands do not end the slice";
    core::runSlice();  // SYNC OFF
    EXPECT_TRUE(interp.automaticRefresh);
    core::runSlice();
    EXPECT_EQ(executed, 4) << "automatic refresh: each visible command ends the slice";
    core::runSlice();
    EXPECT_EQ(executed, 5);
}

TEST_F(InterpreterTest, AutomaticRefreshCutsLongLoopsIntoSlicesOfAbout33ms) {
    start({kLoop});
    core::runSlice();
    const uint32_t before = platform::clock::now();
    core::runSlice();
    const uint32_t took = platform::clock::now() - before;
    // The lower bound is 34, so a slice that has lasted just 33 ms must still go on.
    EXPECT_GE(took, 34u);
    EXPECT_LE(took, 36u) << "the clock is checked often enough to stay within a couple of ms";
    EXPECT_GT(executed, 30000);
}

TEST_F(InterpreterTest, ManualRefreshEndsOnlyThroughTheDrawQueue) {
    // Static storage lets the lambda below read it without a capture. The separate assignment
    // resets it when the test is repeated in one process.
    static int32_t queued = 0;
    queued = 0;
    start({403, kLoop});
    interp.drawQueueSize = [] { return queued; };
    core::runSlice();
    core::runSlice();  // SYNC ON
    // With a full draw queue the slice ends at the next 201-instruction check.
    queued = 32001;
    // The program has no SYNC after the loop and automatic refresh is off, so neither can end this
    // slice.
    core::runSlice();
    EXPECT_GE(executed, 1);
    EXPECT_LE(executed, 201);
    EXPECT_TRUE(interp.pollNeeded) << executed;
    // `interp` outlives the test, and the hook would go on reporting a full queue to later ones.
    interp.drawQueueSize = nullptr;
}

TEST_F(InterpreterTest, ErrorInsideVisibleCommandUnderManualRefreshEndsTheSlice) {
    start({403, kFail, kCount, kCount});
    core::runSlice();
    core::runSlice();
    core::runSlice();
    // kFail itself does not count, so 0 means neither kCount behind it was reached.
    EXPECT_EQ(executed, 0) << "the instructions after the failing command do not run";
    EXPECT_EQ(core::errors.code, 102);
    EXPECT_TRUE(platform::window::quitRequested());
}

TEST_F(InterpreterTest, UnknownCodeEndsSilentlyWithTheCursorOnIt) {
    for (int code : {247, 0, 9999, -7, 35000}) {
        start({kCount, code, kCount});
        core::runSlice();
        core::runSlice();
        EXPECT_EQ(executed, 1) << code;
        EXPECT_TRUE(platform::window::quitRequested()) << code;
        EXPECT_EQ(core::errors.code, 0) << code;
        EXPECT_EQ(interp.cursor, core::image.begin() + 1) << code;
        // The loop loads five programs within one test, so the state that SetUp and TearDown
        // handle between tests is reset here after each round.
        platform::window::clearQuit();
        executed = 0;
        core::releaseImage();
    }
}

TEST_F(InterpreterTest, RunningOffTheEndEndsTheProgram) {
    start({kCount, kCount});
    core::runSlice();
    core::runSlice();
    EXPECT_EQ(executed, 2);
    EXPECT_TRUE(platform::window::quitRequested());
}

TEST_F(InterpreterTest, InactiveWindowRunsNoInstruction) {
    start({kCount, 259, kCount, 259});
    core::runSlice();
    // Set after the empty first slice, so the slice that follows would otherwise run kCount. Once
    // active again, the program goes on from that same instruction.
    interp.active = false;
    core::runSlice();
    EXPECT_EQ(executed, 0);
    interp.active = true;
    core::runSlice();
    EXPECT_EQ(executed, 1);
}

}  // namespace
