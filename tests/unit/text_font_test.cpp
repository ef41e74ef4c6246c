// Fonts and text drawing of the platform layer: the bundled font's fixed
// "system" cell, fall-back of missing faces, extents and the pixels drawn.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/platform/text.h"

namespace vantor::platform::text {
namespace {

// Three different values that all fit a 16-bit pixel, so a test can tell glyph, background and
// undrawn surface apart by comparing pixel() directly.
constexpr uint32_t kInk = 0xF800, kPaper = 0x001F, kUntouched = 0x0841;

// Fills the whole surface with kUntouched before handing it over, so a pixel that still holds that
// value was not drawn on. The caller owns the surface.
std::unique_ptr<Surface> paper(int w, int h) {
    auto s = Surface::create(w, h, PixelFormat::forDepth(16));
    fill(*s, s->bounds(), kUntouched);
    return s;
}

TEST(TextFont, SystemFaceHasOneCellSizeAndIsBundled) {
    // The asked height has no effect on this face: zero, large and negative values all give the
    // same cell. The upper-case name also checks that case does not matter.
    for (int height : {10, 0, 40, -12}) {
        auto f = openFont({"SYSTEM", height, 400, false});
        EXPECT_TRUE(f->bundled());
        EXPECT_EQ(f->height(), kSystemCellHeight) << height;
        EXPECT_EQ(f->measure("Hello").height, kSystemCellHeight);
    }
}

TEST(TextFont, MissingFaceFallsBackToBundledFontAtTheAskedSize) {
    auto f = openFont({"No Such Face 7f3a", 30, 400, false});
    EXPECT_TRUE(f->bundled());
    EXPECT_EQ(f->family(), "DejaVu Sans");
    EXPECT_EQ(f->height(), 30);
    // The sign of the height picks its meaning: 30 asks for a cell 30 pixels high, -30 for an em
    // of 30 pixels.
    auto em = openFont({"No Such Face 7f3a", -30, 400, false});
    EXPECT_GT(em->height(), 30);  // a 30-pixel em has a taller cell
}

TEST(TextFont, ExtentsAddUpAndFollowStyle) {
    auto f = openFont({"system", 10, 400, false});
    EXPECT_EQ(f->measure("").width, 0);
    // Widths are plain sums of the characters' advances, with no kerning between the pair.
    EXPECT_EQ(f->measure("AB").width, f->measure("A").width + f->measure("B").width);
    // A face with one width for all characters would give equal sums here and fail.
    EXPECT_LT(f->measure("iii").width, f->measure("WWW").width);
    auto bold = openFont({"system", 10, 700, false});
    EXPECT_GT(bold->measure("WWWW").width, f->measure("WWWW").width);
    // Bytes above 127 are characters of the Windows code page, not garbage.
    EXPECT_GT(f->measure("\x80\xE9").width, 0);
}

TEST(TextFont, TransparentTextWritesOnlyTheInkInsideTheCell) {
    auto s = paper(100, 40);
    auto f = openFont({"system", 10, 400, false});
    // Passing nullopt leaves out the background, so cell pixels between the strokes must keep
    // kUntouched.
    f->draw(*s, 10, 5, "Hg", kInk, std::nullopt);
    const int w = f->measure("Hg").width;
    int inked = 0;
    for (int y = 0; y < s->height(); ++y)
        for (int x = 0; x < s->width(); ++x) {
            const uint32_t p = s->pixel(x, y);
            // No third value is allowed, so glyph edges may not be blended with the surface.
            ASSERT_TRUE(p == kInk || p == kUntouched);
            if (p == kInk) {
                ++inked;
                // The extra column on the right lets a last glyph reach one pixel past its
                // advance.
                EXPECT_TRUE(x >= 10 && x < 10 + w + 1 && y >= 5 && y < 5 + kSystemCellHeight) << x << "," << y;
            }
        }
    // Without this count, a draw that did nothing would pass the loop.
    EXPECT_GT(inked, 20);
}

TEST(TextFont, OpaqueTextFillsExactlyItsExtent) {
    auto s = paper(100, 40);
    auto f = openFont({"system", 10, 400, false});
    const Extent e = f->measure("ab");
    f->draw(*s, 3, 4, "ab", kInk, kPaper);
    for (int y = 0; y < s->height(); ++y)
        for (int x = 0; x < s->width(); ++x) {
            // The filled box is half open and exactly as large as measure() says. Unlike
            // transparent text, no ink may spill into the next column.
            const bool inside = x >= 3 && x < 3 + e.width && y >= 4 && y < 4 + e.height;
            const uint32_t p = s->pixel(x, y);
            if (inside)
                ASSERT_TRUE(p == kInk || p == kPaper) << x << "," << y;
            else
                ASSERT_EQ(p, kUntouched) << x << "," << y;
        }
}

TEST(TextFont, TextPartlyOrWhollyOutsideIsClipped) {
    auto s = paper(20, 10);
    auto f = openFont({"system", 10, 400, false});
    // The positions cut the text at the top left and bottom right, then miss the surface entirely.
    // The last pair uses coordinates of 2^30, where doubling would already overflow an int.
    for (auto [x, y] : {std::pair{-7, -9}, {15, 5}, {-1000, 0}, {0, 1000}, {1 << 30, -(1 << 30)}})
        f->draw(*s, x, y, "WMWMWM", kInk, kPaper);
    SUCCEED();
}

TEST(TextFont, FamiliesAreSortedUniqueAndLimited) {
    const auto all = families(100000);
    ASSERT_FALSE(all.empty());
    const auto lower = [](std::string s) {
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // A strict comparison of lowered names checks order and uniqueness together: two names
    // differing only in case become equal and fail.
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(lower(all[i - 1]), lower(all[i]));
    EXPECT_EQ(families(1).size(), 1u);
}

TEST(TextFont, InstalledFaceIsFoundByNameInAnyCase) {
    const auto all = families(100000);
    // Installed faces differ between machines, so the test is skipped where this one is absent.
    if (std::find(all.begin(), all.end(), "DejaVu Serif") == all.end()) GTEST_SKIP() << "DejaVu Serif not installed";
    auto f = openFont({"dejavu serif", 24, 700, true});
    EXPECT_FALSE(f->bundled());
    // The font reports the installed spelling, not the lower-case one it was asked for.
    EXPECT_EQ(f->family(), "DejaVu Serif");
    EXPECT_EQ(f->height(), 24);
}

}  // namespace
}  // namespace vantor::platform::text
