// Runtime errors and warnings, and the text of the exit report.
#include <gtest/gtest.h>

#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/platform/window.h"

using namespace vantor;
using core::errors;

namespace {

// Each test works on the same global state: errors, the interpreter's endOfSlice flag and the
// window's quit request. SetUp clears all three, so a test sees only what its own raise did.
// TearDown withdraws the quit request again, because it would outlive the fixture.
class ErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        errors = {};
        core::interp.endOfSlice = false;
        platform::window::clearQuit();
    }
    void TearDown() override { platform::window::clearQuit(); }
};

TEST_F(ErrorsTest, ErrorStopsTheProgramAndIsReported) {
    errors.running = true;
    core::raiseError(112);
    EXPECT_TRUE(core::interp.endOfSlice);
    EXPECT_TRUE(platform::window::quitRequested());
    EXPECT_EQ(core::composeReport(), "Runtime Error : Sync rate must be between 0 and 1000");
    core::raiseError(102);
    EXPECT_EQ(core::composeReport(), "Runtime Error : Array Accessed out of bounds") << "the last error wins";
}

TEST_F(ErrorsTest, WarningsCountOnlyBeforeTheProgramRuns) {
    struct Case {
        bool running;
        bool viaErrorPath;
        int code;
        std::string report;
    };
    // Codes 8002 and 1503 go in through raiseError yet act as warnings: with running set they
    // leave no report, no quit request and endOfSlice false. Compare 112 above, which stops a
    // running program.
    const Case cases[] = {
        {false, false, 111, "Runtime Warning : Cannot divide by zero"},
        {true, false, 111, ""},
        {false, true, 8002, "Runtime Warning : There are no more files to list"},
        {true, true, 8002, ""},
        {true, true, 1503, ""},
    };
    for (const Case& c : cases) {
        // The rows share the globals, so a reported row would otherwise leave its code and flags
        // set for the silent row after it.
        errors = {};
        errors.running = c.running;
        platform::window::clearQuit();
        core::interp.endOfSlice = false;
        if (c.viaErrorPath)
            core::raiseError(c.code);
        else
            core::raiseWarning(c.code);
        EXPECT_EQ(core::composeReport(), c.report) << c.code;
        EXPECT_EQ(platform::window::quitRequested(), !c.report.empty()) << c.code;
        EXPECT_EQ(core::interp.endOfSlice, !c.report.empty()) << c.code;
    }
}

TEST_F(ErrorsTest, EngineTextIsAppendedToTheStartupError) {
    core::reportEngineError("IDirectDraw4::SetDisplayMode failed");
    // The engine text is reported before the code is set and must survive that call. composeReport
    // joins the two with no separator.
    core::setStartupError(10003);
    EXPECT_FALSE(platform::window::quitRequested()) << "start-up errors post nothing";
    EXPECT_EQ(core::composeReport(), "Runtime Error : DirectX could not be setupIDirectDraw4::SetDisplayMode failed");
}

TEST_F(ErrorsTest, CodeZeroEndsSilently) {
    errors.running = true;
    core::raiseError(0);
    // Code 0 still requests the quit; only the report stays empty.
    EXPECT_TRUE(platform::window::quitRequested());
    EXPECT_EQ(core::composeReport(), "");
}

TEST_F(ErrorsTest, MessageTableCoversEveryRange) {
    for (int code : {0, 21, 115, 300, 500, 1000, 1500, 2000, 3000, 3201, 3500, 4104, 7000, 7932, 8213, 9014, 10007})
        EXPECT_NE(core::messageFor(code), nullptr) << code;
    EXPECT_EQ(core::messageFor(116), nullptr);
    EXPECT_STREQ(core::messageFor(7008), "Object does not exists");
}

}  // namespace
