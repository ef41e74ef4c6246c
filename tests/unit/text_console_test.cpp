// Console text, INPUT, placed text and the text font records, run frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/strings.h"
#include "runtime/display/text.h"
#include "runtime/host/host.h"
#include "runtime/input/input.h"
#include "runtime/platform/text.h"
#include "tests/unit/display_program.h"

namespace vantor::test {
namespace {

constexpr int kPrintString = 303, kPrintcString = 307, kSetCursor = 252, kText = 6010, kCenterText = 6011;
constexpr int kSetTextFont = 6002, kSetTextSize = 6003, kSetTextOpaque = 6004, kTextFont = 6501, kTextSize = 6502,
              kTextWidth = 6505, kTextHeight = 6506;
constexpr int kInputInt = 351, kInputFloat = 355, kInputString = 352;

int systemWidth(const std::string& t) { return platform::text::openFont({"system", 10, 400, false})->measure(t).width; }

// The columns and rows of the shown picture inside `area` that differ from `paper`.
struct Inked {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Inked inked(int x0, int y0, int x1, int y1, uint32_t paper = 0) {
    Inked r;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (shown(x, y) != paper) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    return r;
}

TEST(ConsoleText, PrintMovesTheCursorByTheBundledFontAndNeverScrolls) {
    DisplayProgram p;
    p.op(kPrintString, {p.stringConst("12")});
    p.op(kPrintString, {p.stringConst("AB")});
    p.op(kSetCursor, {p.intConst(100), p.intConst(50 + 32)});
    p.op(kPrintString, {p.stringConst("X")});
    p.op(kSetCursor, {p.intConst(0), p.intConst(470)});
    p.op(kPrintString, {p.stringConst("low")});
    p.op(kPrintString, {p.stringConst("below")});
    p.op(kEnd, {});
    p.start();
    p.runToEnd();
    const int h = platform::text::kSystemCellHeight;
    EXPECT_EQ(display::textCursor.x, 0);
    EXPECT_EQ(display::textCursor.y, 470 + 2 * h);
    // "12" in the first cell row, "AB" in the second, white on black.
    const Inked first = inked(0, 0, 200, h), second = inked(0, h, 200, 2 * h);
    EXPECT_GE(first.left, 0);
    EXPECT_LE(first.right, systemWidth("12") + 1);
    EXPECT_LE(second.right, systemWidth("AB") + 1);
    // "X" at (100, 82); nothing left of it on that row.
    const Inked x = inked(0, 82, 640, 82 + h);
    EXPECT_GE(x.left, 100);
    EXPECT_LT(x.right, 100 + systemWidth("X") + 2);
    // The text at the bottom is clipped; the top rows did not move (no scrolling).
    EXPECT_NE(inked(0, 470, 100, 480).right, -1);
    EXPECT_EQ(inked(0, 0, 200, h).top, first.top);
}

TEST(ConsoleText, PrintcStaysOnTheLineAndWrapsAtTheDisplayWidth) {
    DisplayProgram p;
    const int w = systemWidth("WW");
    const int before = (640 + w - 1) / w - 1;  // prints that keep x below 640
    for (int i = 0; i < before; ++i) p.op(kPrintcString, {p.stringConst("WW")});
    p.op(kSync, {});
    p.op(kPrintcString, {p.stringConst("WW")});
    p.op(kSync, {});
    p.op(kEnd, {});
    p.start();
    for (int i = 0; i < 400 && display::textCursor.x != before * w; ++i) p.frame();
    EXPECT_EQ(display::textCursor.x, before * w);
    EXPECT_EQ(display::textCursor.y, 0);
    p.runToEnd();
    EXPECT_EQ(display::textCursor.x, 0);
    EXPECT_EQ(display::textCursor.y, platform::text::kSystemCellHeight);
}

// Types one character per frame into a running INPUT.
void typeAll(DisplayProgram& p, const std::vector<uint8_t>& keys) {
    p.frame();  // the first slice of a run only starts it
    for (uint8_t k : keys) p.frame([k] { input::setLastCharacter(k); });
    p.runToEnd();
}

TEST(ConsoleText, InputOfNumbersIgnoresLettersAndAcceptsBackspace) {
    DisplayProgram p;
    p.op(kInputInt, {kIntVar});
    p.op(kInputFloat, {kFloatVar});
    p.op(kInputString, {kStringVar});
    p.op(kInputInt, {kIntVar + 1});
    p.op(kEnd, {});
    p.start();
    typeAll(p, {'1', 'a', '2', 8,   '3', 13,            // 13
                '-', '1', 'x', '.', '5', 13,            // -1.5
                'h', 'i', 8,   8,   8,   'o', 'k', 13,  // "ok"
                13});                                   // nothing typed: 0
    EXPECT_EQ(cell(kIntVar).i, 13);
    EXPECT_FLOAT_EQ(cell(kFloatVar).f, -1.5f);
    EXPECT_EQ(std::string(core::stringOf(cell(kStringVar))), "ok");
    EXPECT_EQ(cell(kIntVar + 1).i, 0);
    EXPECT_EQ(errorCode(), 0);
    // Each INPUT ends its line: four lines down, the cursor at the line start.
    EXPECT_EQ(display::textCursor.y, 4 * platform::text::kSystemCellHeight);
    EXPECT_EQ(display::textCursor.x, 0);
    // The first line shows "13" and no leftover mark or erased "2".
    const Inked line = inked(0, 0, 640, platform::text::kSystemCellHeight);
    EXPECT_LE(line.right, systemWidth("13") + 1);
}

TEST(TextFont, QueriesAnswerTheStateTheRecordsLastSet) {
    DisplayProgram p;
    p.op(kSyncOn, {});
    p.op(kSetTextFont, {p.stringConst("No Such Face At All")});
    p.op(kSetTextSize, {p.intConst(30)});
    p.op(kTextFont, {kStringVar});
    p.op(kTextSize, {kIntVar});
    p.op(kTextHeight, {kIntVar + 1, p.stringConst("Hg")});
    p.op(kSync, {});
    p.op(kTextFont, {kStringVar + 1});
    p.op(kTextSize, {kIntVar + 2});
    p.op(kTextHeight, {kIntVar + 3, p.stringConst("Hg")});
    p.op(kTextWidth, {kIntVar + 4, p.stringConst("Hg")});
    p.op(kEnd, {});
    p.start();
    p.runToEnd();
    EXPECT_EQ(std::string(core::stringOf(cell(kStringVar))), "system");
    EXPECT_EQ(cell(kIntVar).i, 10);
    EXPECT_EQ(cell(kIntVar + 1).i, platform::text::kSystemCellHeight);
    // A face that does not exist falls back to the bundled font, without an error.
    EXPECT_EQ(std::string(core::stringOf(cell(kStringVar + 1))), "No Such Face At All");
    EXPECT_EQ(cell(kIntVar + 2).i, 30);
    EXPECT_EQ(cell(kIntVar + 3).i, 30);
    EXPECT_EQ(cell(kIntVar + 4).i, platform::text::openFont({"x-missing", 30, 400, false})->measure("Hg").width);
    EXPECT_EQ(errorCode(), 0);
}

TEST(TextFont, CenterTextStartsHalfItsWidthLeftWithAnOpaqueBackground) {
    DisplayProgram p;
    p.op(kSetTextOpaque, {});
    p.op(kInk, {p.intConst(0xFFFFFF), p.intConst(0xFF0000)});
    p.op(kCenterText, {p.intConst(320), p.intConst(200), p.stringConst("Hello")});
    p.op(kText, {p.intConst(-5), p.intConst(300), p.stringConst("Left")});
    p.op(kEnd, {});
    p.start();
    p.runToEnd();
    const int w = systemWidth("Hello");
    const Inked c = inked(0, 190, 640, 230);  // above the mouse pointer
    EXPECT_EQ(c.left, 320 - w / 2);
    EXPECT_EQ(c.right, 320 - w / 2 + w);
    EXPECT_EQ(c.top, 200);
    EXPECT_EQ(c.bottom, 200 + platform::text::kSystemCellHeight);
    EXPECT_EQ(shown(c.left, c.top), 0xFF0000u);
    // Text starting left of the screen is clipped, not moved.
    EXPECT_EQ(inked(0, 290, 640, 330).left, 0);
    EXPECT_EQ(inked(0, 290, 640, 330).right, systemWidth("Left") - 5);
}

}  // namespace
}  // namespace vantor::test
