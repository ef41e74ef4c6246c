// The shared checklist: fills, queries and the order of their checks.
#include <gtest/gtest.h>

#include "runtime/core/checklist.h"
#include "runtime/core/errors.h"
#include "runtime/core/image.h"
#include "runtime/core/interpreter.h"
#include "runtime/platform/window.h"
#include "tests/unit/test_image.h"

using namespace vantor;
using compiler::cellRef;

namespace {

// Runs one query instruction `code result, index` and returns the error it raised.
struct Query {
    int code;
    int32_t index;
};

// Gives each test a loaded idle program, whose cells serve as operands, and runs single queries
// through the real interpreter loop instead of calling handlers directly.
class ChecklistTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::startIdleProgram();
        if (HasFatalFailure()) return;
    }
    void TearDown() override {
        core::releaseImage();
        platform::window::clearQuit();
    }
    // Executes one query `code result[, index]`, then SYNC; returns the error raised.
    int run(int code, int32_t index, core::Cell*& result) {
        // The error code is global and would otherwise still hold the failure of an earlier query.
        core::errors.code = 0;
        platform::window::clearQuit();
        auto& img = core::image;
        img.cells[9000].i = index;
        // 9556 returns text, read through s, while the other queries used here return a number in
        // i. Separate cells keep a number from being written over a string pointer.
        result = &img.cells[code == 9556 ? 2000 : 0];
        std::vector<core::Word> words(1);
        words[0].n = code;
        words.emplace_back().cell = result;
        // 9551 takes no index, so its SYNC sits at word 2 instead of word 3.
        if (code != 9551) words.emplace_back().cell = &img.cells[9000];
        const size_t sync = words.size();
        words.emplace_back().n = 259;
        // Taken only after the last append, because a growing vector may move its words.
        core::interp.cursor = words.data();
        core::interp.endOfSlice = false;
        core::runSlice();
        // For a query with an index, SYNC is word 3. A failing query stops the slice with the
        // cursor on it; a successful one lets SYNC run and leaves the cursor at word 4.
        const int error = core::errors.code;
        // The cursor passes all operands, whether or not the query failed.
        EXPECT_EQ(core::interp.cursor, words.data() + sync + (error ? 0 : 1));
        return error;
    }
};

TEST_F(ChecklistTest, QueriesCheckFilledFirstThenIndexThenKindThenCount) {
    core::Cell* r;
    EXPECT_EQ(run(9552, 0, r), 9005) << "unfilled is reported before a bad index";
    core::beginFill(false, true);
    core::appendEntry("C:");
    core::appendEntry("D:");
    core::endFill(true);
    struct Case {
        int code;
        int32_t index;
        int error;
    };
    // Two text entries are filled. 9552 has a valid index but the wrong kind of fill; 0 and 257
    // lie outside the index range, and 257 is reported as such although it is also past the count;
    // 3 is in range but past the count.
    const Case cases[] = {
        {9552, 1, 9004}, {9556, 0, 9001}, {9556, 257, 9001}, {9556, 3, 9002}, {9556, 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code, c.index, r), c.error) << c.code << " " << c.index;
    run(9556, 2, r);
    EXPECT_STREQ(r->s, "D:");
}

TEST_F(ChecklistTest, FillKeepsFieldsItDoesNotWrite) {
    core::Cell* r;
    core::beginFill(true, true);
    // Zero differs from the -1 that EMPTY CHECKLIST restores, so a kept value can be told from a
    // reset one.
    if (auto* e = core::appendEntry()) e->d = 0;
    core::endFill(true);
    core::beginFill(true, true);
    if (auto* e = core::appendEntry()) e->a = 640;
    core::endFill(true);
    EXPECT_EQ(run(9555, 1, r), 0);
    EXPECT_EQ(r->i, 0) << "value D left from the previous fill";
    EXPECT_EQ(run(9551, 0, r), 0);
    // The count starts again with each fill: two fills of one entry give 1, not 2.
    EXPECT_EQ(r->i, 1);

    // EMPTY CHECKLIST restores -1 and unfilled.
    core::Word words[2];
    words[0].n = 9501;
    words[1].n = 259;
    core::interp.cursor = words;
    core::interp.endOfSlice = false;
    core::runSlice();
    EXPECT_EQ(run(9551, 0, r), 9005);
    // The emptied list refuses queries, so a new fill is needed to look at value D. It writes only
    // text, which means the -1 read below comes from the emptying.
    core::beginFill(true, true);
    core::appendEntry("x");
    core::endFill(true);
    EXPECT_EQ(run(9555, 1, r), 0);
    EXPECT_EQ(r->i, -1);
}

TEST_F(ChecklistTest, AnEmptyFillCanStillBeFilled) {
    core::Cell* r;
    core::beginFill(true, true);
    core::endFill(true);
    // Filled with no entries is not the same as unfilled: the count query succeeds with 0, and
    // asking for entry 1 gives 9002, not 9005.
    EXPECT_EQ(run(9551, 0, r), 0);
    EXPECT_EQ(r->i, 0);
    EXPECT_EQ(run(9552, 1, r), 9002);
}

TEST_F(ChecklistTest, LongTextsAreCutTo255) {
    core::Cell* r;
    core::beginFill(false, true);
    core::appendEntry(std::string(300, 'a'));
    core::endFill(true);
    run(9556, 1, r);
    EXPECT_EQ(std::string(r->s).size(), 255u);
}

}  // namespace
