// Where the picture goes in the window, and the display modes offered.
#include "runtime/platform/present.h"

#include <gtest/gtest.h>

using namespace vantor::platform::present;

// Full screen scales by the smaller of the two ratios: 640x480 on 1920x1080 gives min(3, 2.25) =
// 2.25, so 1440x1080 with x = (1920 - 1440) / 2 = 240. A window keeps the picture's own size and
// takes the same half difference, which goes negative for a larger picture: (640 - 800) / 2 = -80.
TEST(Present, PlacementKeepsAspectInFullScreenAndCentresInWindowMode) {
    struct Case {
        int w, h, dw, dh;
        bool full;
        Placement want;
    } cases[] = {
        {640, 480, 1920, 1080, true, {240, 0, 1440, 1080}},  // bars left and right
        {640, 480, 1280, 1024, true, {0, 32, 1280, 960}},    // bars above and below
        {640, 480, 640, 480, true, {0, 0, 640, 480}},
        {640, 480, 1920, 1080, false, {640, 300, 640, 480}},  // own size, centred
        {800, 600, 640, 480, false, {-80, -60, 800, 600}},    // larger than the window
    };
    for (const Case& c : cases) {
        const Placement p = placementFor(c.w, c.h, c.dw, c.dh, c.full);
        EXPECT_EQ(p.x, c.want.x);
        EXPECT_EQ(p.y, c.want.y);
        EXPECT_EQ(p.width, c.want.width);
        EXPECT_EQ(p.height, c.want.height);
    }
}

TEST(Present, ModesAreSortedAtThreeDepthsWithTheDesktopsOwn) {
    const auto modes = displayModes();
    // front() on an empty vector is undefined, so an empty list has to stop the test here.
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.front(), (Mode{640, 480, 16}));
    const Mode d = desktop();
    EXPECT_TRUE(offersMode(d.width, d.height, 32));
    for (size_t i = 1; i < modes.size(); ++i) {
        const Mode& a = modes[i - 1];
        const Mode& b = modes[i];
        // Strictly ascending by width, then height, then bits, so a duplicate mode fails as well
        // as a misplaced one.
        EXPECT_TRUE(a.width < b.width ||
                    (a.width == b.width && (a.height < b.height || (a.height == b.height && a.bits < b.bits))));
    }
    EXPECT_TRUE(offersMode(1024, 768, 24));
    EXPECT_FALSE(offersMode(640, 480, 8));
    EXPECT_FALSE(offersMode(641, 480, 16));
}
