// Sprites and bobs run frame by frame: creation, drawing with clipping,
// scaling and mirroring, background saving, deletion, pasting and collision.
#include <gtest/gtest.h>

#include <random>

#include "runtime/display/images.h"
#include "runtime/display/sprites.h"
#include "runtime/input/input.h"
#include "tests/unit/display_program.h"

namespace vantor::test {
namespace {

constexpr int kGetImage = 219, kSprite = 5500, kSetSprite = 5501, kScaleSprite = 5503, kMirrorSprite = 5512,
              kDeleteSprite = 5514, kPasteSprite = 5515, kShowSprite = 5517, kHideSprite = 5516, kSpriteWidth = 5525,
              kSpriteHit = 5541, kSpriteCollision = 5542, kBob = 207, kBobX = 471;

// Image n: 32 x 32, columns 0-15 `left`, 16-31 `right` (grabbed from the top
// left of the screen, which is then cleared to `paper`).
void makeImage(DisplayProgram& p, int n, int left, int right, int paper = 0) {
    p.op(kInk, {p.intConst(left), p.intConst(0)});
    p.op(kBox, {p.intConst(0), p.intConst(0), p.intConst(15), p.intConst(31)});
    p.op(kInk, {p.intConst(right), p.intConst(0)});
    p.op(kBox, {p.intConst(16), p.intConst(0), p.intConst(31), p.intConst(31)});
    p.op(kGetImage, {p.intConst(n), p.intConst(0), p.intConst(0), p.intConst(32), p.intConst(32)});
    p.op(kClsColour, {p.intConst(paper)});
}

void sprite(DisplayProgram& p, int n, int x, int y, int image) {
    p.op(kSprite, {p.intConst(n), p.intConst(x), p.intConst(y), p.intConst(image)});
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

TEST(Sprites, ClippingAtTheLeftEdgePlainAndMirrored) {
    DisplayProgram p;
    p.op(kSyncOn, {});
    makeImage(p, 1, kRed, kGreen);
    sprite(p, 1, -10, 100, 1);
    sprite(p, 2, -10, 200, 1);
    p.op(kMirrorSprite, {p.intConst(2)});
    p.op(kSync, {});
    p.op(kSync, {});
    p.op(kEnd, {});
    p.start();
    p.runToEnd();
    // Plain: image columns 10-31 at screen columns 0-21.
    EXPECT_EQ(shown(0, 110), kRed);
    EXPECT_EQ(shown(5, 110), kRed);
    EXPECT_EQ(shown(6, 110), kGreen);
    EXPECT_EQ(shown(21, 110), kGreen);
    EXPECT_EQ(shown(22, 110), 0u);
    // Mirrored: the left 22 columns reversed.
    EXPECT_EQ(shown(0, 210), kGreen);
    EXPECT_EQ(shown(5, 210), kGreen);
    EXPECT_EQ(shown(6, 210), kRed);
    EXPECT_EQ(shown(21, 210), kRed);
    EXPECT_EQ(shown(22, 210), 0u);
}

TEST(Sprites, ScaleDoublesTheDrawnSizeAndChecksItsRange) {
    DisplayProgram p;
    p.op(kSyncOn, {});
    makeImage(p, 1, kRed, kGreen);
    sprite(p, 1, 100, 100, 1);
    p.op(kScaleSprite, {p.intConst(1), p.intConst(200)});
    p.op(kSpriteWidth, {kIntVar, p.intConst(1)});
    p.op(kSync, {});
    p.op(kSync, {});
    p.op(kScaleSprite, {p.intConst(1), p.intConst(250001)});
    p.op(kEnd, {});
    p.start();
    p.runToEnd();
    EXPECT_EQ(cell(kIntVar).i, 64);
    EXPECT_EQ(shown(100, 100), kRed);
    EXPECT_EQ(shown(131, 163), kRed);
    EXPECT_EQ(shown(132, 100), kGreen);
    EXPECT_EQ(shown(163, 163), kGreen);
    EXPECT_EQ(shown(164, 100), 0u);
    EXPECT_EQ(shown(100, 164), 0u);
    EXPECT_EQ(errorCode(), 311);
}

TEST(Sprites, WithoutAnImageOrHiddenBySetSpriteNothingIsDrawn) {
    // Sprite 1 is given image 6 before it exists; sprite 2 is made by SET SPRITE.
    const auto build = [](DisplayProgram& p, bool giveAgain) {
        p.op(kSyncOn, {});
        makeImage(p, 5, kRed, kRed);
        sprite(p, 1, 100, 100, 6);
        p.op(kSetSprite, {p.intConst(2), p.intConst(0), p.intConst(1)});
        sprite(p, 2, 200, 100, 5);
        makeImage(p, 6, kGreen, kGreen);
        p.op(kSync, {});
        if (giveAgain) {
            sprite(p, 1, 100, 100, 6);
            p.op(kShowSprite, {p.intConst(2)});
        }
        p.op(kSync, {});
        p.op(kSync, {});
        p.op(kEnd, {});
        p.start();
        p.runToEnd();
    };
    DisplayProgram p;
    build(p, false);
    EXPECT_EQ(shown(110, 110), 0u);
    EXPECT_EQ(shown(210, 110), 0u);
    DisplayProgram q;
    build(q, true);
    EXPECT_EQ(shown(110, 110), kGreen);
    EXPECT_EQ(shown(210, 110), kRed);
}

TEST(Sprites, SetSpriteChecksItsFlagsAfterMakingTheSprite) {
    struct Case {
        int backSave, transparent, error;
    } cases[] = {{2, 0, 303}, {0, 2, 304}, {-1, 5, 303}, {1, 1, 0}};
    for (const Case& c : cases) {
        DisplayProgram p;
        p.op(kSetSprite, {p.intConst(9), p.intConst(c.backSave), p.intConst(c.transparent)});
        p.op(kBobX, {kIntVar, p.intConst(9)});  // the bob of the same number is the sprite
        p.op(kEnd, {});
        p.start();
        p.runToEnd();
        EXPECT_EQ(errorCode(), c.error);
        EXPECT_NE(display::spriteItem(9), nullptr);
    }
}

TEST(Sprites, DeletedSpriteLeavesNoTraceInEitherBufferAfterTwoFrames) {
    DisplayProgram p;
    makeImage(p, 1, kRed, kGreen, kBlue);
    p.op(kSync, {});
    sprite(p, 1, 100, 100, 1);
    for (int i = 0; i < 3; ++i) p.op(kSync, {});
    p.op(kDeleteSprite, {p.intConst(1)});
    p.op(kSprite, {p.intConst(1), p.intConst(300), p.intConst(300), p.intConst(1)});  // the number is free again
    p.op(kDeleteSprite, {p.intConst(1)});
    for (int i = 0; i < 3; ++i) p.op(kSync, {});
    p.op(kEnd, {});
    p.start();  // page flip: two buffers
    bool seen = false;
    for (int i = 0; i < 200 && !platform::window::quitRequested(); ++i) {
        p.frame();
        seen = seen || shown(110, 110) == kRed;
    }
    EXPECT_TRUE(seen);
    for (auto [x, y] : {std::pair{100, 100}, {110, 120}, {131, 131}, {300, 300}, {320, 315}, {331, 331}}) {
        EXPECT_EQ(shown(x, y), kBlue) << x << "," << y;
        EXPECT_EQ(behind(x, y), kBlue) << x << "," << y;
    }
    EXPECT_EQ(errorCode(), 0);
}

TEST(Sprites, PasteSpriteDrawsAHiddenSpriteOntoTheScreen) {
    DisplayProgram p;
    p.op(kSyncOn, {});
    makeImage(p, 1, kRed, kGreen);
    sprite(p, 1, 100, 100, 1);
    p.op(kHideSprite, {p.intConst(1)});
    p.op(kPasteSprite, {p.intConst(1), p.intConst(400), p.intConst(400)});
    p.op(kSync, {});
    p.op(kSync, {});
    p.op(kEnd, {});
    p.start();
    p.runToEnd();
    EXPECT_EQ(shown(110, 110), 0u);
    EXPECT_EQ(shown(400, 400), kRed);
    EXPECT_EQ(shown(431, 431), kGreen);
}

// Collision results for pairs of sprites with given images and positions.
TEST(Sprites, CollisionNeedsACommonBitInOverlappingPixels) {
    DisplayProgram p;
    p.op(kSyncOn, {});
    makeImage(p, 1, kRed, kRed);
    makeImage(p, 2, kGreen, kGreen);
    makeImage(p, 3, 0, kRed);  // black left half, red right half
    p.op(kSync, {});
    sprite(p, 1, 100, 100, 1);
    sprite(p, 2, 110, 110, 2);  // red over green: no common bit
    sprite(p, 3, 60, 100, 3);   // its red half ends at x = 92 < 100; only black overlaps
    sprite(p, 4, 120, 120, 1);  // red over red
    sprite(p, 5, 132, 100, 1);  // touches sprite 1's right edge only
    const int v = kIntVar;
    p.op(kSpriteCollision, {v + 0, p.intConst(1), p.intConst(2)});
    p.op(kSpriteCollision, {v + 1, p.intConst(1), p.intConst(3)});
    p.op(kSpriteCollision, {v + 2, p.intConst(1), p.intConst(4)});
    p.op(kSpriteCollision, {v + 3, p.intConst(1), p.intConst(5)});
    p.op(kSpriteCollision, {v + 4, p.intConst(1), p.intConst(0)});  // scan: first in creation order
    sprite(p, 6, 100, 100, 1);
    p.op(kSpriteCollision, {v + 5, p.intConst(6), p.intConst(0)});   // scan from 6: sprite 1 comes first
    p.op(kSpriteCollision, {v + 6, p.intConst(1), p.intConst(77)});  // no such sprite: 302
    p.op(kEnd, {});
    p.start();
    p.runToEnd();
    EXPECT_EQ(cell(v + 0).i, 0);
    EXPECT_EQ(cell(v + 1).i, 0);
    EXPECT_EQ(cell(v + 2).i, 1);
    EXPECT_EQ(cell(v + 3).i, 0);
    EXPECT_EQ(cell(v + 4).i, 4);
    EXPECT_EQ(cell(v + 5).i, 1);
    EXPECT_EQ(errorCode(), 302);
}

TEST(Sprites, CollisionFollowsScaleAndMirror) {
    DisplayProgram p;
    p.op(kSyncOn, {});
    makeImage(p, 1, kRed, 0);  // red left half only
    p.op(kSync, {});
    sprite(p, 1, 100, 100, 1);
    sprite(p, 2, 120, 100, 1);  // its red half over sprite 1's black half
    p.op(kSpriteCollision, {kIntVar, p.intConst(1), p.intConst(2)});
    p.op(kScaleSprite, {p.intConst(1), p.intConst(200)});  // sprite 1's red half now reaches x = 131
    p.op(kSpriteCollision, {kIntVar + 1, p.intConst(1), p.intConst(2)});
    p.op(kScaleSprite, {p.intConst(1), p.intConst(100)});
    p.op(kMirrorSprite, {p.intConst(1)});  // red half on the right: 116-131
    p.op(kSpriteCollision, {kIntVar + 2, p.intConst(1), p.intConst(2)});
    p.op(kEnd, {});
    p.start();
    p.runToEnd();
    EXPECT_EQ(cell(kIntVar).i, 0);
    EXPECT_EQ(cell(kIntVar + 1).i, 1);
    EXPECT_EQ(cell(kIntVar + 2).i, 1);
    EXPECT_EQ(errorCode(), 0);
}

TEST(Sprites, HitIsReportedOnceWhenSpritesStartToTouch) {
    DisplayProgram p;
    p.op(kSyncOn, {});
    makeImage(p, 1, kRed, kRed);
    p.op(kSync, {});
    sprite(p, 1, 100, 100, 1);
    sprite(p, 2, 110, 110, 1);
    const int v = kIntVar;
    p.op(kSpriteHit, {v + 0, p.intConst(1), p.intConst(2)});
    p.op(kSpriteHit, {v + 1, p.intConst(1), p.intConst(2)});
    sprite(p, 2, 300, 300, 1);
    p.op(kSpriteHit, {v + 2, p.intConst(1), p.intConst(2)});
    sprite(p, 2, 110, 110, 1);
    p.op(kSpriteHit, {v + 3, p.intConst(1), p.intConst(2)});
    p.op(kSpriteHit, {v + 4, p.intConst(1), p.intConst(0)});
    p.op(kEnd, {});
    p.start();
    p.runToEnd();
    EXPECT_EQ(cell(v + 0).i, 1);
    EXPECT_EQ(cell(v + 1).i, 0);
    EXPECT_EQ(cell(v + 2).i, 0);
    EXPECT_EQ(cell(v + 3).i, 1);
    EXPECT_EQ(cell(v + 4).i, 0);  // the latch is per sprite, whatever the other
}

TEST(Sprites, BobCommandsWorkOnTheSameItemsAndTheMousePointerIsDrawnLast) {
    DisplayProgram p;
    p.op(kSyncOn, {});
    makeImage(p, 1, kRed, kRed);
    const int mx = input::mouseX(), my = input::mouseY();
    p.op(kBob, {p.intConst(3), p.intConst(mx - 10), p.intConst(my - 10), p.intConst(1)});
    p.op(kSync, {});
    p.op(kSync, {});
    p.op(kEnd, {});
    p.start();
    p.runToEnd();
    ASSERT_NE(display::spriteItem(3), nullptr);
    EXPECT_EQ(display::spriteItem(3)->x, mx - 10);
    // The pointer arrow's tip sits at the mouse position less one and covers the sprite.
    EXPECT_EQ(shown(mx - 9, my - 9), kRed);
    EXPECT_EQ(shown(mx - 1 + 1, my - 1 + 2), 0xFFFFFFu);  // the arrow's body
    EXPECT_TRUE(display::pointerShown());
}

// Collision by the plain rule: every screen pixel of the overlap maps to a source pixel
// of each picture, and two such pixels with a common bit collide.
bool collideByEveryPixel(const display::DisplayItem& a, const display::DisplayItem& b) {
    const display::ImageEntry& ea = display::imageEntry(a.imageEntry);
    const display::ImageEntry& eb = display::imageEntry(b.imageEntry);
    const int64_t leftA = a.x - a.offsetX, topA = a.y - a.offsetY;
    const int64_t rightA = leftA + int32_t(float(ea.width) * a.scaleX),
                  bottomA = topA + int32_t(float(ea.height) * a.scaleY);
    const int64_t leftB = b.x - b.offsetX, topB = b.y - b.offsetY;
    const int64_t rightB = leftB + int32_t(float(eb.width) * b.scaleX),
                  bottomB = topB + int32_t(float(eb.height) * b.scaleY);
    const auto index = [](int64_t offset, double ratio, int32_t size, bool reversed) {
        return int64_t(reversed ? double(size - 1) - double(offset) * ratio : double(offset) * ratio);
    };
    const auto read = [](const platform::Surface& s, int64_t x, int64_t y) -> uint32_t {
        return x >= 0 && y >= 0 && x < s.width() && y < s.height() ? s.pixel(int(x), int(y)) : 0;
    };
    for (int64_t i = std::max(topA, topB); i < std::min(bottomA, bottomB); ++i)
        for (int64_t j = std::max(leftA, leftB); j < std::min(rightA, rightB); ++j) {
            const uint32_t pa =
                read(*ea.surface, index(j - leftA, double(ea.width) / double(rightA - leftA), ea.width, a.mirrored),
                     index(i - topA, double(ea.height) / double(bottomA - topA), ea.height, a.flipped));
            const uint32_t pb =
                read(*eb.surface, index(j - leftB, double(eb.width) / double(rightB - leftB), eb.width, b.mirrored),
                     index(i - topB, double(eb.height) / double(bottomB - topB), eb.height, b.flipped));
            if (pa & pb) return true;
        }
    return false;
}

// An image entry of w x h whose pixel (x, y) is pixel(x, y), as a raw 16-bit value.
template <typename Pixel>
int32_t makeEntry(int w, int h, Pixel pixel) {
    const int32_t index = display::takeImageEntry();
    display::ImageEntry& e = display::imageEntry(index);
    EXPECT_TRUE(display::sizeImageSurface(e, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) e.surface->setPixel(x, y, pixel(x, y));
    e.valid = 1;
    return index;
}

int32_t makeItem(int32_t entry, int x, int y, float scaleX, float scaleY, bool mirrored = false, bool flipped = false) {
    const int32_t i = display::takeItem();
    display::DisplayItem& it = display::item(i);
    it.exists = it.visible = 1;
    it.imageEntry = entry;
    it.x = x, it.y = y;
    it.scaleX = scaleX, it.scaleY = scaleY;
    it.mirrored = mirrored, it.flipped = flipped;
    return i;
}

// The pixel test samples each pair of source cells once instead of every screen pixel;
// it must give the plain rule's answer for any scale, placement, mirroring and flipping.
TEST(Sprites, CollisionOfScaledSpritesAgreesWithTheTestOfEveryPixel) {
    DisplayProgram p;
    p.op(kEnd, {});
    p.start();
    std::mt19937 rng(11);
    const auto below = [&](int n) { return int(rng() % uint32_t(n)); };
    const float scales[] = {0.05f, 0.33f, 0.5f, 1.0f, 1.37f, 2.0f, 3.3f, 7.77f, 12.0f};
    int collisions = 0;
    for (int round = 0; round < 600; ++round) {
        // Sparse pixels of single bits, so that most overlaps must be searched to the end.
        const auto sparse = [&](int w, int h) {
            std::vector<uint32_t> bits(size_t(w * h));
            for (uint32_t& b : bits) b = below(2) == 0 ? 1u << below(4) : 0u;
            return makeEntry(w, h, [&](int x, int y) { return bits[size_t(y * w + x)]; });
        };
        const int32_t ea = sparse(1 + below(12), 1 + below(12)), eb = sparse(1 + below(12), 1 + below(12));
        const int32_t a =
            makeItem(ea, below(24) - 12, below(24) - 12, scales[below(9)], scales[below(9)], below(2), below(2));
        const int32_t b =
            makeItem(eb, below(24) - 12, below(24) - 12, scales[below(9)], scales[below(9)], below(2), below(2));
        const bool expected = collideByEveryPixel(display::item(a), display::item(b));
        collisions += expected;
        EXPECT_EQ(display::itemsCollide(a, b), expected) << "round " << round;
        EXPECT_EQ(display::itemsCollide(b, a), expected) << "round " << round;
        display::releaseItem(a);
        display::releaseItem(b);
        display::freeImageEntry(ea);
        display::freeImageEntry(eb);
    }
    EXPECT_GT(collisions, 40) << "both answers must be covered";
    EXPECT_LT(collisions, 560) << "both answers must be covered";
}

// Two 32 x 32 sprites at 250000 % overlap on 80000 x 80000 screen pixels: answered at once,
// and one source pixel still decides.
TEST(Sprites, CollisionOfHugeSpritesFindsASingleSourcePixel) {
    DisplayProgram p;
    p.op(kEnd, {});
    p.start();
    constexpr uint32_t kRed16 = 0xF800, kGreen16 = 0x07E0;
    const int32_t red = makeEntry(32, 32, [](int, int) { return kRed16; });
    const int32_t green = makeEntry(32, 32, [](int, int) { return kGreen16; });
    const int32_t marked = makeEntry(32, 32, [](int x, int y) { return x == 31 && y == 0 ? kGreen16 : kRed16; });
    const int32_t a = makeItem(red, -40000, -40000, 2500.0f, 2500.0f);
    const int32_t b = makeItem(green, -40000, -40000, 2500.0f, 2500.0f);
    EXPECT_FALSE(display::itemsCollide(a, b));
    display::item(a).imageEntry = marked;
    EXPECT_TRUE(display::itemsCollide(a, b));
    display::item(a).mirrored = 1;  // the marked pixel moves to B's column 0
    EXPECT_TRUE(display::itemsCollide(a, b));
    display::item(b).x += 2500 * 31;  // B's column 0 now lies over A's column 31, red after mirroring
    EXPECT_FALSE(display::itemsCollide(a, b));
    display::item(a).mirrored = 0;
    EXPECT_TRUE(display::itemsCollide(a, b));
}

}  // namespace
}  // namespace vantor::test
