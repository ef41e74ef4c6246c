// The driver's arithmetic: sizes, texture coordinate shifts, facing, fog, face ranges and
// error texts.
#include "logic.h"

#include <gtest/gtest.h>

using namespace glbridge;

// The expected side is the smallest power of two not below the size, held between 8 and the limit:
// 100 gives 128, 257 gives 512, and 300 under a limit of 256 gives 256. The floor of 8 wins over
// the limit, so a limit of 0 or -5 still yields 8.
TEST(TextureSide, PowerOfTwoAtLeastEightWithinTheLimit) {
    struct Case {
        int size, limit, expected;
    } cases[] = {
        {100, 256, 128}, {60, 256, 64},    {4, 256, 8}, {64, 256, 64}, {1, 256, 8},
        {300, 256, 256}, {257, 1024, 512}, {0, 256, 8}, {100, 0, 8},   {100, -5, 8},
    };
    for (const Case& c : cases) EXPECT_EQ(textureSide(c.size, c.limit), c.expected) << c.size << " within " << c.limit;
}

// Each axis gets one whole-number shift, chosen from its smallest coordinate and added to all
// three corners, so the distances between corners survive. A smallest s of 1.2 shifts by -1; a
// smallest t of -2.5 shifts by +3, and so does -2.0, which ends at 1 and not at 0. Larger corners
// may stay above 1.
TEST(TextureCoords, ShiftIntoTheFirstRepeat) {
    struct Case {
        const char* what;
        // Bit 0x20 holds s where it is and bit 0x40 holds t; the axes are decided separately.
        std::uint8_t flags;
        TexCoord in[3], out[3];
    } cases[] = {
        {"already in [0, 1)",
         0,
         {{0.0f, 0.5f}, {0.9f, 0.0f}, {1.5f, 2.0f}},
         {{0.0f, 0.5f}, {0.9f, 0.0f}, {1.5f, 2.0f}}},
        {"s above 1 moves down by floor",
         0,
         {{1.2f, 0.0f}, {2.0f, 0.5f}, {1.5f, 0.25f}},
         {{0.2f, 0.0f}, {1.0f, 0.5f}, {0.5f, 0.25f}}},
        {"negative t moves up past zero",
         0,
         {{0.0f, -2.5f}, {0.5f, -1.0f}, {0.25f, -2.0f}},
         {{0.0f, 0.5f}, {0.5f, 2.0f}, {0.25f, 1.0f}}},
        {"whole negative value still moves one more",
         0,
         {{-2.0f, 0.0f}, {-1.0f, 0.0f}, {-1.5f, 0.0f}},
         {{1.0f, 0.0f}, {2.0f, 0.0f}, {1.5f, 0.0f}}},
        {"clamped s stays, t moves",
         0x20,
         {{1.2f, 3.5f}, {2.0f, 4.0f}, {1.5f, 3.75f}},
         {{1.2f, 0.5f}, {2.0f, 1.0f}, {1.5f, 0.75f}}},
        {"clamped t stays, s moves",
         0x40,
         {{1.2f, 3.5f}, {2.0f, 4.0f}, {1.5f, 3.75f}},
         {{0.2f, 3.5f}, {1.0f, 4.0f}, {0.5f, 3.75f}}},
        {"both clamped: nothing moves",
         0x60,
         {{1.2f, -3.5f}, {2.0f, 4.0f}, {1.5f, 3.75f}},
         {{1.2f, -3.5f}, {2.0f, 4.0f}, {1.5f, 3.75f}}},
    };
    for (const Case& c : cases) {
        // The shift works in place, so it gets a copy and the const case stays intact for the
        // messages.
        TexCoord corners[3] = {c.in[0], c.in[1], c.in[2]};
        shiftIntoFirstRepeat(corners, 3, c.flags);
        for (int i = 0; i < 3; ++i) {
            // A tolerance is needed because 1.2f - 1 is not exactly 0.2f.
            EXPECT_NEAR(corners[i].s, c.out[i].s, 1e-5f) << c.what << ", corner " << i;
            EXPECT_NEAR(corners[i].t, c.out[i].t, 1e-5f) << c.what << ", corner " << i;
        }
    }
}

TEST(Facing, WindingInWindowCoordinates) {
    // y grows downward: clockwise on screen has a positive cross product and faces away.
    EXPECT_TRUE(triangleFacesAway(0, 0, 10, 0, 0, 10));
    // The same corners in the other order: the edges (0, 10) and (10, 0) give 0 * 0 - 10 * 10 =
    // -100, so the triangle faces the viewer.
    EXPECT_FALSE(triangleFacesAway(0, 0, 0, 10, 10, 0));
    EXPECT_FALSE(triangleFacesAway(0, 0, 5, 5, 10, 10));  // degenerate: drawn

    // A square going right and then down, the same turn as the first triangle; the next one lists
    // it in reverse.
    const float xs[] = {0, 10, 10, 0}, ys[] = {0, 0, 10, 10};
    EXPECT_TRUE(polygonFacesAway(xs, ys, 4));
    const float xr[] = {0, 0, 10, 10}, yr[] = {0, 10, 10, 0};
    EXPECT_FALSE(polygonFacesAway(xr, yr, 4));
}

// With d the depth range and c its midpoint, start is c + 0.52 d and end is c + 1.225 d, both
// truncated toward zero. For 0..100 that is 50 + 52 = 102 and 50 + 122.5 = 172.5, cut to 172. The
// results are whole numbers, so they are compared exactly.
TEST(Fog, StartAndEndFromTheDepthRange) {
    struct Case {
        float nearDepth, farDepth, start, end;
    } cases[] = {
        {10.0f, 110.0f, 112.0f, 182.0f},  // d 100, c 60: 52 + 60, 122.5 + 60 truncated
        {0.0f, 1.0f, 1.0f, 1.0f},         // 0.52 + 0.5 and 1.225 + 0.5, truncated
        {0.0f, 100.0f, 102.0f, 172.0f},
        {-50.0f, -10.0f, -9.0f, 19.0f},  // d 40, c -30: -9.2 and 19 (toward zero)
    };
    for (const Case& c : cases) {
        FogRange range = fogRange(c.nearDepth, c.farDepth);
        EXPECT_EQ(range.start, c.start) << c.nearDepth << ".." << c.farDepth;
        EXPECT_EQ(range.end, c.end) << c.nearDepth << ".." << c.farDepth;
    }
}

// The low two bits pick the faces: 0 takes them all, 1 those before the first transparent one, 2
// and 3 those from it onward, with blending. Bit 0x10 overrides the mode and takes the whole list,
// blended at half alpha.
TEST(FaceRange, ModesAndTransparentFaces) {
    struct Case {
        // A firstTransparent of -1 means no face is transparent: mode 1 then covers the whole list
        // and mode 2 gets an empty range without blending. An index past the count is cut to the
        // count.
        std::int32_t flags, firstTransparent, count;
        FaceRange expected;
    } cases[] = {
        {0, 3, 5, {0, 5, false, false}},
        {1, 3, 5, {0, 3, false, false}},
        {1, -1, 5, {0, 5, false, false}},
        {2, 3, 5, {3, 5, true, false}},
        {3, 3, 5, {3, 5, true, false}},
        {2, -1, 5, {0, 0, false, false}},
        {0x10, 3, 5, {0, 5, true, true}},
        {0x12, -1, 5, {0, 5, true, true}},
        {2, 9, 5, {5, 5, true, false}},  // index past the end: nothing
        {1, 9, 5, {0, 5, false, false}},
        {4 | 8, 3, 5, {0, 5, false, false}},  // colour and facing flags do not pick faces
    };
    for (const Case& c : cases) {
        FaceRange range = faceRange(c.flags, c.firstTransparent, c.count);
        EXPECT_EQ(range.first, c.expected.first) << "flags " << c.flags << ", first transparent " << c.firstTransparent;
        EXPECT_EQ(range.end, c.expected.end) << "flags " << c.flags << ", first transparent " << c.firstTransparent;
        EXPECT_EQ(range.blend, c.expected.blend) << "flags " << c.flags;
        EXPECT_EQ(range.halfAlpha, c.expected.halfAlpha) << "flags " << c.flags;
    }
}

// The repeat number is appended in brackets when it is not 0. A null label counts as empty text,
// which leaves the space before "at" in place.
TEST(ErrorText, LabelLineAndRepeat) {
    EXPECT_EQ(errorText(0x500, "TGL::Clear", 147, 0), "OPEN GL error code: 0x500 (TGL::Clear at line 147)");
    EXPECT_EQ(errorText(0x502, "TGL::Activate (003)", 546, 1),
              "OPEN GL error code: 0x502 (TGL::Activate (003) at line 546) [1]");
    EXPECT_EQ(errorText(0x505, nullptr, 9, 9), "OPEN GL error code: 0x505 ( at line 9) [9]");
}

// Red sits in the low byte and blue in the third: 0x804020 over 256 gives red 32 / 256 = 0.125,
// green 0.25 and blue 0.5. Over a scale of 128 the byte 0x80 already reaches full intensity. These
// quotients are exact in binary, so EXPECT_EQ is enough.
TEST(Colour, BytesOverTheScale) {
    Rgb red = colourOf(0x0000FF, 255.0f);
    EXPECT_EQ(red.red, 1.0f);
    EXPECT_EQ(red.green, 0.0f);
    EXPECT_EQ(red.blue, 0.0f);
    Rgb textured = colourOf(0x808080, 128.0f);
    EXPECT_EQ(textured.red, 1.0f);
    EXPECT_EQ(textured.blue, 1.0f);
    Rgb plain = colourOf(0x804020, 256.0f);
    EXPECT_EQ(plain.red, 0.125f);
    EXPECT_EQ(plain.green, 0.25f);
    EXPECT_EQ(plain.blue, 0.5f);
    EXPECT_EQ(colourOf(0xFF000000, 256.0f).blue, 0.0f);  // the top byte is no colour
}
