// The image store's commands and records: grab bounds, clipping, black pixels,
// loading and saving.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime/display/images.h"
#include "tests/unit/display_program.h"
#include "tests/unit/scratch_dir.h"

namespace vantor::test {
namespace {

constexpr int kGetImage = 219, kPasteImage = 242, kLoadImage = 220, kSaveImage = 221, kDeleteImage = 406;

TEST(Images, GrabRectangleIsCheckedAgainstTheBitmapWhenTheRecordRuns) {
    struct Case {
        // Right and bottom are exclusive: 0 to 640 covers all 640 columns, and 641 is the first
        // value too large. Error 503 means outside the bitmap, 504 an empty or inverted rectangle.
        // The last case is both at once and must give 504, which shows that the order of the
        // corners is tested first.
        int left, top, right, bottom, error;
    } cases[] = {
        {0, 0, 640, 480, 0},                            // the whole screen
        {0, 0, 641, 480, 503},                          // one column too wide
        {0, -1, 10, 10, 503},   {10, 10, 10, 20, 504},  // empty
        {20, 10, 10, 20, 504},                          // inverted, checked before the bounds
        {-5, 10, -10, 20, 504},
    };
    for (const Case& c : cases) {
        DisplayProgram p;
        p.op(kGetImage,
             {p.intConst(1), p.intConst(c.left), p.intConst(c.top), p.intConst(c.right), p.intConst(c.bottom)});
        // The rectangle is judged when the queued record runs, so the program needs this SYNC to
        // get that far before it ends.
        p.op(kSync, {});
        p.op(kEnd, {});
        p.start();
        p.runToEnd();
        EXPECT_EQ(errorCode(), c.error) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    }
}

TEST(Images, NumbersAndExistenceAreCheckedAtCommandTime) {
    struct Case {
        // Error 501 is for a number outside the allowed range, here -1, 0 and 65536. Error 502 is
        // for a number within it that has no image, here 7.
        int code, number, error;
    } cases[] = {
        {kPasteImage, 0, 501},  {kPasteImage, 65536, 501}, {kPasteImage, 7, 502},
        {kDeleteImage, 7, 502}, {kDeleteImage, -1, 501},   {kGetImage, 65536, 501},
    };
    for (const Case& c : cases) {
        DisplayProgram p;
        const int n = p.intConst(c.number), z = p.intConst(0);
        // The operand count depends on the command: a paste takes number, x and y, a delete the
        // number alone, a grab the number and four corners.
        if (c.code == kPasteImage) p.op(c.code, {n, z, z});
        if (c.code == kDeleteImage) p.op(c.code, {n});
        if (c.code == kGetImage) p.op(c.code, {n, z, z, p.intConst(4), p.intConst(4)});
        // There is no SYNC before the end, unlike in the grab test above: these errors come from
        // the command itself and need no record to run.
        p.op(kEnd, {});
        p.start();
        p.runToEnd();
        EXPECT_EQ(errorCode(), c.error) << c.code << " " << c.number;
    }
}

// A 32 x 32 image 1: black at the top left, green from (10, 10) on.
void makeGreenCorner(DisplayProgram& p) {
    p.op(kInk, {p.intConst(0x00FF00), p.intConst(0)});
    // The box includes its last corner, while the grab below excludes its own. 31 here and 32
    // there therefore end at the same pixel.
    p.op(kBox, {p.intConst(10), p.intConst(10), p.intConst(31), p.intConst(31)});
    p.op(kGetImage, {p.intConst(1), p.intConst(0), p.intConst(0), p.intConst(32), p.intConst(32)});
    // Clearing to white must come after the grab, or the image would be white too. Afterwards
    // black and green on the screen can come from a paste and not from the drawing above.
    p.op(kClsColour, {p.intConst(0xFFFFFF)});
}

TEST(Images, PasteClipsAtNegativePositionsAndDrawsBlack) {
    DisplayProgram p;
    makeGreenCorner(p);
    // Image pixel (10, 10) falls on the screen's origin, so the ten black columns and rows are cut
    // off. 32 - 10 = 22 pixels remain each way, which makes column 22 and row 22 the first white
    // ones.
    p.op(kPasteImage, {p.intConst(1), p.intConst(-10), p.intConst(-10)});
    p.op(kPasteImage, {p.intConst(1), p.intConst(100), p.intConst(100)});
    p.op(kPasteImage, {p.intConst(1), p.intConst(630), p.intConst(470)});
    // This paste lies wholly outside the screen. It must draw nothing and raise no error.
    p.op(kPasteImage, {p.intConst(1), p.intConst(5000), p.intConst(-5000)});
    p.op(kSync, {});
    p.op(kEnd, {});
    p.start();
    p.runToEnd();
    EXPECT_EQ(errorCode(), 0);
    // The lower-right 22 x 22 pixels land at (0, 0).
    EXPECT_EQ(shown(0, 0), 0x00FF00u);
    EXPECT_EQ(shown(21, 21), 0x00FF00u);
    EXPECT_EQ(shown(22, 5), 0xFFFFFFu);
    EXPECT_EQ(shown(5, 22), 0xFFFFFFu);
    // No transparency: the black corner covers the white screen.
    EXPECT_EQ(shown(100, 100), 0u);
    // Offset 9 is the last black pixel and offset 10 the first green one. Offset 31, at 131, is
    // the last of the image, so 132 is white again.
    EXPECT_EQ(shown(109, 109), 0u);
    EXPECT_EQ(shown(110, 110), 0x00FF00u);
    EXPECT_EQ(shown(131, 131), 0x00FF00u);
    EXPECT_EQ(shown(132, 131), 0xFFFFFFu);
    // Clipped at the right and bottom edges.
    EXPECT_EQ(shown(639, 479), 0u);
    // The paste starts at column 630, so 629 is untouched. The corner pixel (639, 479) checked
    // before is image pixel (9, 9), still black.
    EXPECT_EQ(shown(629, 479), 0xFFFFFFu);
}

TEST(Images, SaveRefusesAnExistingFileAndRoundTripsThroughLoad) {
    const test::ScratchDir dir("vantor-images");
    const std::string saved = (dir / "corner.bmp").string();
    {
        // The inner block destroys this program before the next ones are built. They share the
        // file it saved and nothing else that the test passes on.
        DisplayProgram p;
        makeGreenCorner(p);
        p.op(kSaveImage, {p.stringConst(saved), p.intConst(1)});
        p.op(kSync, {});
        p.op(kEnd, {});
        p.start();
        p.runToEnd();
        EXPECT_EQ(errorCode(), 0);
        ASSERT_TRUE(std::filesystem::exists(saved));
    }
    // The cases depend on the file written above: saving over it is refused with 106, a name that
    // does not exist gives 105 on loading, and the saved file itself loads.
    struct Case {
        int code;
        std::string name;
        int error;
    } cases[] = {
        {kSaveImage, saved, 106},
        {kLoadImage, (dir / "missing.bmp").string(), 105},
        {kLoadImage, saved, 0},
    };
    for (const Case& c : cases) {
        DisplayProgram p;
        makeGreenCorner(p);
        // A load goes to image 2, because image 1 already holds the same picture from the grab.
        // Pasting image 1 would pass even if the load had brought nothing.
        p.op(c.code, {p.stringConst(c.name), p.intConst(c.code == kSaveImage ? 1 : 2)});
        p.op(kPasteImage, {p.intConst(c.code == kSaveImage ? 1 : 2), p.intConst(200), p.intConst(200)});
        p.op(kSync, {});
        p.op(kEnd, {});
        p.start();
        p.runToEnd();
        EXPECT_EQ(errorCode(), c.error) << c.name;
        if (c.error == 0) {
            EXPECT_EQ(shown(200, 200), 0u);
            EXPECT_EQ(shown(215, 215), 0x00FF00u);
            // The paste covers 200 to 231, so 232 is the first pixel still white.
            EXPECT_EQ(shown(232, 232), 0xFFFFFFu);
        }
    }
}

TEST(Images, GrabReportsItsSizeAtOnceAndReusesALargerSurface) {
    DisplayProgram p;
    p.op(kSyncOn, {});
    makeGreenCorner(p);
    p.op(kSync, {});
    p.op(kGetImage, {p.intConst(1), p.intConst(0), p.intConst(0), p.intConst(8), p.intConst(4)});
    p.op(kSync, {});
    p.op(kEnd, {});
    p.start();
    // The lambda returns a value, so each call takes a fresh snapshot of the entry. Image 1 must
    // already exist, which the loop below tests through its index before calling it.
    const auto entry = [] { return display::imageEntry(display::imageIndex(1)); };
    // Between the pre-frame step (grab run) and the slice (the second GET IMAGE).
    const platform::Surface* before = nullptr;
    // The 32-pixel grab and the second GET IMAGE can fall in one frame, so looking after the frame
    // would be too late. The callback looks in between, and the loop gives up after 20 frames
    // instead of hanging.
    for (int i = 0; i < 20 && !before; ++i)
        p.frame([&] {
            if (display::imageIndex(1) && entry().valid && entry().width == 32) before = entry().surface.get();
        });
    ASSERT_NE(before, nullptr);
    // The new size shows at once; the pixels come with the record.
    EXPECT_EQ(entry().width, 8);
    EXPECT_EQ(entry().height, 4);
    EXPECT_EQ(entry().valid, 0);
    p.runToEnd();
    const display::ImageEntry& grabbed = display::imageEntry(display::imageIndex(1));
    EXPECT_EQ(grabbed.valid, 1);
    // The same surface pointer as before shows that the 8 x 4 grab was put into the 32 x 32
    // surface without a new one being made. The source rectangle tells which part of it counts.
    EXPECT_EQ(grabbed.surface.get(), before);
    EXPECT_EQ(grabbed.source, (platform::Rect{0, 0, 8, 4}));
}

}  // namespace
}  // namespace vantor::test
