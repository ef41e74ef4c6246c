// The driver's arithmetic: sizes, texture coordinate shifts, facing, fog, face ranges and
// error texts.
#include "logic.h"

#include <gtest/gtest.h>

using namespace glbridge;

TEST(TextureSide, PowerOfTwoAtLeastEightWithinTheLimit)
{
    struct Case {
        int size, limit, expected;
    } cases[] = {
        {100, 256, 128}, {60, 256, 64}, {4, 256, 8}, {64, 256, 64}, {1, 256, 8},
        {300, 256, 256}, {257, 1024, 512}, {0, 256, 8}, {100, 0, 8}, {100, -5, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textureSide(c.size, c.limit), c.expected) << c.size << " within " << c.limit;
}
