// CPU surfaces: fills, copies, keyed and stretched copies, flips, lost state,
// pixel conversions.
#include "runtime/platform/surface.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vantor::platform;

namespace {

// A refused size is recorded with EXPECT because the fatal ASSERT macros return without a value
// and so do not compile in a function that returns one.
std::unique_ptr<Surface> make(int w, int h, int bits) {
    auto s = Surface::create(w, h, PixelFormat::forDepth(bits));
    EXPECT_TRUE(s);
    return s;
}

// Every pixel gets a distinct value so that misplaced pixels show.
void pattern(Surface& s, uint32_t salt = 0) {
    // The mask keeps each value within the bits the format stores, so pixel() can give back
    // exactly what was set; at 32 bits the colour masks also cover only the low 24. For example,
    // pixel (0, 0) with salt 0 becomes 0x79B1 at 16 bits and 0x3779B1 at the other depths. The
    // final | 1 makes every value odd, hence never the colour key 0 that the copy tests use.
    const uint32_t mask = s.format().bits == 16 ? 0xFFFF : 0xFFFFFF;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            s.setPixel(x, y, ((uint32_t(y * 97 + x * 13 + 1) * 2654435761u + salt) & mask) | 1);
}

// Row by row without the padding, so pixel (x, y) lands at index y * width + x; the keyed copy
// test relies on that order.
std::vector<uint32_t> pixels(const Surface& s) {
    std::vector<uint32_t> out;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) out.push_back(s.pixel(x, y));
    return out;
}

}  // namespace

TEST(Surface, FormatsAndLayout) {
    struct Case {
        int bits;
        uint32_t r, g, b;
        int rs, gs, bs, rshift, gshift;
    } cases[] = {
        {16, 0xF800, 0x07E0, 0x1F, 5, 6, 5, 11, 5},
        {24, 0xFF0000, 0xFF00, 0xFF, 8, 8, 8, 16, 8},
        {32, 0xFF0000, 0xFF00, 0xFF, 8, 8, 8, 16, 8},
    };
    for (const Case& c : cases) {
        const PixelFormat f = PixelFormat::forDepth(c.bits);
        EXPECT_EQ(f.red, c.r);
        EXPECT_EQ(f.green, c.g);
        EXPECT_EQ(f.blue, c.b);
        const ComponentLayout l = ComponentLayout::of(f);
        EXPECT_EQ(l.redSize, c.rs);
        EXPECT_EQ(l.greenSize, c.gs);
        EXPECT_EQ(l.blueSize, c.bs);
        EXPECT_EQ(l.redShift, c.rshift);
        EXPECT_EQ(l.greenShift, c.gshift);
    }
    // Rows are padded to 4 bytes (24-bit, odd widths).
    EXPECT_EQ(make(5, 2, 24)->pitch(), 16);
    // Three 2-byte pixels take 6 bytes and are padded to 8, while three 4-byte pixels take 12 and
    // need no padding.
    EXPECT_EQ(make(3, 2, 16)->pitch(), 8);
    EXPECT_EQ(make(3, 2, 32)->pitch(), 12);
}

TEST(Surface, CreateRefusesBadSizes) {
    const PixelFormat f = PixelFormat::forDepth(16);
    EXPECT_FALSE(Surface::create(0, 10, f));
    EXPECT_FALSE(Surface::create(10, -1, f));
    EXPECT_FALSE(Surface::create(Surface::kMaxSide + 1, 1, f));
    // Neither side exceeds kMaxSide here, yet the pair is refused: the limit on a single side is
    // not the only one.
    EXPECT_FALSE(Surface::create(Surface::kMaxSide, Surface::kMaxSide, f));
    // The three masks are consistent with each other (3, 3 and 2 bits, no overlap), so it is the
    // 8-bit depth that has to be refused.
    EXPECT_FALSE(Surface::create(4, 4, PixelFormat{8, 0xE0, 0x1C, 0x3}));
    auto s = Surface::create(7, 3, f);
    ASSERT_TRUE(s);
    // A new surface reads as zero throughout. The fill, copy and flip tests depend on this when
    // they expect 0 in untouched pixels.
    for (uint32_t v : pixels(*s)) EXPECT_EQ(v, 0u);
}

// Right and bottom are exclusive, so {7, 5, 8, 6} is the single pixel (7, 5). Nothing is clipped:
// {6, 0, 9, 1} passes the right edge at 8 by one column and must leave columns 6 and 7 unwritten
// too.
TEST(Surface, FillOnlyWhollyInsideRectangles) {
    struct Case {
        Rect r;
        bool ok;
    } cases[] = {
        {{2, 1, 5, 3}, true},  {{0, 0, 8, 6}, true},   {{7, 5, 8, 6}, true},   // last pixel
        {{6, 0, 9, 1}, false}, {{-1, 0, 2, 2}, false}, {{0, 5, 1, 7}, false},  // sticks out
        {{3, 3, 3, 4}, false}, {{4, 2, 3, 3}, false},                          // empty, inverted
    };
    for (int bits : {16, 24, 32}) {
        for (const Case& c : cases) {
            auto s = make(8, 6, bits);
            const uint32_t v = bits == 16 ? 0xBEEF : 0xC0FFEE;
            EXPECT_EQ(fill(*s, c.r, v), c.ok ? SurfaceResult::ok : SurfaceResult::failed) << bits;
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x) {
                    const bool in = c.ok && x >= c.r.left && x < c.r.right && y >= c.r.top && y < c.r.bottom;
                    ASSERT_EQ(s->pixel(x, y), in ? v : 0u) << bits << " " << x << "," << y;
                }
        }
    }
}

TEST(Surface, CopyUnkeyedAndKeyed) {
    for (int bits : {16, 24, 32}) {
        auto src = make(9, 7, bits), dst = make(12, 10, bits);
        pattern(*src);
        pattern(*dst, 77);
        // The key pixels go in after pattern(), which never produces 0. Both lie inside the copied
        // rectangle and map to (5, 4) and (7, 6) in the destination.
        src->setPixel(3, 2, 0);
        src->setPixel(5, 4, 0);
        src->setColorKey(0);
        const auto before = pixels(*dst);

        // Unkeyed: exact block, key pixels copied too.
        auto plain = make(12, 10, bits);
        // The source has a colour key by now, but the last argument alone decides whether it is
        // applied.
        ASSERT_EQ(copy(*src, {2, 1, 8, 6}, *plain, 4, 3, false), SurfaceResult::ok);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) ASSERT_EQ(plain->pixel(4 + x, 3 + y), src->pixel(2 + x, 1 + y));
        EXPECT_EQ(plain->pixel(3, 3), 0u);

        // Keyed: key pixels leave the destination alone.
        ASSERT_EQ(copy(*src, {2, 1, 8, 6}, *dst, 4, 3, true), SurfaceResult::ok);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool in = x >= 4 && x < 10 && y >= 3 && y < 8;
                uint32_t want = before[size_t(y * 12 + x)];
                // The block moves from (2, 1) to (4, 3), so a destination pixel reads the source 2
                // left and 2 up. At (5, 4) that is the key pixel (3, 2), and the old value
                // before[53] must survive.
                if (in && src->pixel(x - 2, y - 2) != 0) want = src->pixel(x - 2, y - 2);
                ASSERT_EQ(dst->pixel(x, y), want) << bits << " " << x << "," << y;
            }
        // Refusals: rectangle outside either surface, formats differ.
        EXPECT_EQ(copy(*src, {0, 0, 10, 1}, *dst, 0, 0, false), SurfaceResult::failed);
        // The rectangle fits the source exactly, but placed at (4, 4) it would reach column 13 and
        // row 11 of a 12 x 10 surface.
        EXPECT_EQ(copy(*src, {0, 0, 9, 7}, *dst, 4, 4, false), SurfaceResult::failed);
        auto other = make(12, 10, bits == 16 ? 32 : 16);
        EXPECT_EQ(copy(*src, {0, 0, 2, 2}, *other, 0, 0, false), SurfaceResult::failed);
    }
}

// The cases shift the block in different directions, because a row or column order that is
// harmless for one direction overwrites unread source pixels in another.
TEST(Surface, OverlappingCopiesReadTheSourceFirst) {
    struct Case {
        Rect from;
        int dx, dy;
        bool keyed;
    } cases[] = {{{0, 0, 6, 6}, 1, 1, false},
                 {{1, 1, 7, 7}, 0, 0, false},
                 {{0, 0, 6, 6}, 2, 0, true},
                 {{2, 0, 8, 8}, 0, 0, true},
                 {{0, 2, 8, 8}, 0, 0, false}};
    for (int bits : {16, 24}) {
        for (const Case& c : cases) {
            auto s = make(8, 8, bits);
            pattern(*s);
            s->setColorKey(0);  // pattern never holds 0: keyed path without skips
            auto reference = make(8, 8, bits);
            ASSERT_EQ(copy(*s, s->bounds(), *reference, 0, 0, false), SurfaceResult::ok);
            auto expect = make(8, 8, bits);
            copy(*s, s->bounds(), *expect, 0, 0, false);
            // The expected result comes from a separate, untouched surface, so this copy has no
            // overlap and does not depend on the behaviour under test.
            copy(*reference, c.from, *expect, c.dx, c.dy, false);
            ASSERT_EQ(copy(*s, c.from, *s, c.dx, c.dy, c.keyed), SurfaceResult::ok);
            EXPECT_EQ(pixels(*s), pixels(*expect)) << bits << " dx=" << c.dx << " dy=" << c.dy;
            // The stretch path into itself also reads first.
            auto t = make(8, 8, bits);
            copy(*reference, reference->bounds(), *t, 0, 0, false);
            // Mirroring in place defeats any simple column order. With columns 0..5 going to 2..7,
            // writing left to right destroys column 2 before column 5 needs it, and right to left
            // destroys column 5 before column 2 needs it.
            ASSERT_EQ(
                stretch(*t, c.from, *t, {c.dx, c.dy, c.dx + c.from.width(), c.dy + c.from.height()}, {.mirrorX = true}),
                SurfaceResult::ok);
            for (int y = 0; y < c.from.height(); ++y)
                for (int x = 0; x < c.from.width(); ++x)
                    ASSERT_EQ(t->pixel(c.dx + x, c.dy + y), reference->pixel(c.from.right - 1 - x, c.from.top + y));
        }
    }
}

// Each pixel size has its own row kernel.
TEST(Surface, StretchScalesAndMirrors) {
    for (int depth : {16, 24, 32}) {
        SCOPED_TRACE(depth);
        auto src = make(4, 2, depth);
        // The values are 1 to 4 in row 0 and 11 to 14 in row 1, so a wrong result shows which row
        // and column was sampled.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) src->setPixel(x, y, uint32_t(10 * y + x + 1));
        // Expected values follow from sampling at (d + 0.5) * source size / destination size,
        // rounded down. Shrinking 4 columns to 2 gives 0.5 * 2 = 1 and 1.5 * 2 = 3; doubling gives
        // 0, 0, 1, 1 and so on.
        struct Case {
            Rect to;
            StretchOptions o;
            std::vector<uint32_t> want;  // rows of the 8 x 4 destination region's first two rows or whole
        } cases[] = {
            // 2x in both directions.
            {{0, 0, 8, 4}, {}, {1,  1,  2,  2,  3,  3,  4,  4,  1,  1,  2,  2,  3,  3,  4,  4,
                                11, 11, 12, 12, 13, 13, 14, 14, 11, 11, 12, 12, 13, 13, 14, 14}},
            // Same size, mirrored left-right.
            {{0, 0, 4, 2}, {.mirrorX = true}, {4, 3, 2, 1, 14, 13, 12, 11}},
            // Same size, mirrored up-down.
            {{0, 0, 4, 2}, {.mirrorY = true}, {11, 12, 13, 14, 1, 2, 3, 4}},
            // Both mirrors.
            {{0, 0, 4, 2}, {.mirrorX = true, .mirrorY = true}, {14, 13, 12, 11, 4, 3, 2, 1}},
            // Shrink to 2 x 1: centre sampling picks columns 1 and 3 of row 1.
            {{0, 0, 2, 1}, {}, {12, 14}},
        };
        for (const Case& c : cases) {
            auto dst = make(8, 4, depth);
            ASSERT_EQ(stretch(*src, src->bounds(), *dst, c.to, c.o), SurfaceResult::ok);
            std::vector<uint32_t> got;
            for (int y = 0; y < c.to.height(); ++y)
                for (int x = 0; x < c.to.width(); ++x) got.push_back(dst->pixel(x, y));
            EXPECT_EQ(got, c.want);
        }
        // Keyed stretch skips the key.
        src->setPixel(1, 0, 0);
        src->setColorKey(0);
        auto dst = make(8, 4, depth);
        // The background 99 occurs nowhere in the source, so finding it afterwards proves the
        // pixel was skipped.
        fill(*dst, dst->bounds(), 99);
        ASSERT_EQ(stretch(*src, src->bounds(), *dst, {0, 0, 8, 4}, {.keyed = true}), SurfaceResult::ok);
        // Source pixel (1, 0) doubles to columns 2..3 of rows 0..1; these checks take two opposite
        // corners of that square, then the first pixel of the next source column.
        EXPECT_EQ(dst->pixel(2, 0), 99u);
        EXPECT_EQ(dst->pixel(3, 1), 99u);
        EXPECT_EQ(dst->pixel(4, 0), 3u);
        EXPECT_EQ(stretch(*src, {0, 0, 5, 2}, *dst, {0, 0, 8, 4}), SurfaceResult::failed);
    }
}

TEST(Surface, FlipSwapsAndLostSurfacesRefuse) {
    auto front = make(4, 4, 16), back = make(4, 4, 16);
    fill(*back, back->bounds(), 5);
    // The contents change places while both objects stay where they are: front now reads 5 and
    // back reads the zeros front was created with.
    EXPECT_EQ(flip(*front, *back), SurfaceResult::ok);
    EXPECT_EQ(front->pixel(3, 3), 5u);
    EXPECT_EQ(back->pixel(3, 3), 0u);
    auto small = make(2, 2, 16);
    EXPECT_EQ(flip(*front, *small), SurfaceResult::failed);

    back->markLost();
    // A lost surface answers lost rather than failed, whether it is filled, copied to or flipped,
    // and its pixels cannot be locked until restore() succeeds.
    EXPECT_EQ(fill(*back, back->bounds(), 1), SurfaceResult::lost);
    EXPECT_EQ(copy(*front, front->bounds(), *back, 0, 0, false), SurfaceResult::lost);
    EXPECT_EQ(flip(*front, *back), SurfaceResult::lost);
    EXPECT_EQ(back->lockPixels(), nullptr);
    EXPECT_TRUE(back->restore());
    EXPECT_EQ(fill(*back, back->bounds(), 1), SurfaceResult::ok);
}

TEST(Surface, ColourConversions) {
    const PixelFormat f16 = PixelFormat::forDepth(16), f24 = PixelFormat::forDepth(24);
    // Truncation on the way in, bit replication on the way out.
    EXPECT_EQ(rgbToPixel(f16, 0xFFFFFF), 0xFFFFu);
    // 0x80 is 128: dropping 3 bits leaves 16 for red and blue, dropping 2 leaves 32 for green.
    EXPECT_EQ(rgbToPixel(f16, 0x808080), (16u << 11) | (32u << 5) | 16u);
    // Replication copies the top bits into the empty low ones, so 31 becomes 248 + 7 = 255; a
    // plain shift would stop at 248 and white would turn grey.
    EXPECT_EQ(pixelToRgb(f16, 0xFFFF), 0xFFFFFFu);
    EXPECT_EQ(pixelToRgb(f16, 0xF800), 0xFF0000u);
    EXPECT_EQ(pixelToRgb(f24, 0x123456), 0x123456u);
    // Whole-surface conversion round trips through 24 bits.
    auto a = make(5, 3, 16), b = make(5, 3, 24), c = make(5, 3, 16);
    pattern(*a);
    ASSERT_EQ(convert(*a, *b), SurfaceResult::ok);
    EXPECT_EQ(b->pixel(2, 1), pixelToRgb(f16, a->pixel(2, 1)));
    // Going 16 to 24 and back is exact because truncation drops just the replicated bits: 16
    // widens to 132, and 132 >> 3 is 16 again. Starting from 24 bits would not be, as 0x808080
    // comes back as 0x848284.
    ASSERT_EQ(convert(*b, *c), SurfaceResult::ok);
    EXPECT_EQ(pixels(*a), pixels(*c));
}
