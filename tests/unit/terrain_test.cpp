// Terrain grid maths: sizes, grid-point heights, ground height (against the
// plane of the right triangle), shifts with wrap-around, tiles and the
// randomizer on the language's generator.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "runtime/core/random.h"
#include "runtime/engine3d/terrain/terrain_grid.h"

using vantor::engine3d::TerrainGrid;
namespace grid_error = vantor::engine3d::grid_error;

namespace {

std::vector<float> allHeights(const TerrainGrid& g) {
    std::vector<float> h;
    for (int x = 0; x <= g.across(); ++x)
        for (int z = 0; z <= g.down(); ++z) h.push_back(g.height(x, z));
    return h;
}

std::vector<float> allUvs(const TerrainGrid& g) {
    std::vector<float> uv;
    for (const auto& v : g.vertices()) {
        uv.push_back(v.u);
        uv.push_back(v.v);
    }
    return uv;
}

void randomHeights(TerrainGrid& g, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> h(-20, 20);
    for (int x = 0; x <= g.across(); ++x)
        for (int z = 0; z <= g.down(); ++z) g.setHeight(x, z, h(rng));
}

// Every tile corner on a grid point holds that point's height.
void expectCornersAgree(const TerrainGrid& g) {
    const auto v = g.vertices();
    for (int i = 0; i < g.across(); ++i)
        for (int j = 0; j < g.down(); ++j) {
            const size_t t = size_t(i * g.down() + j) * 4;
            ASSERT_EQ(v[t + 0].y, g.height(i, j));
            ASSERT_EQ(v[t + 1].y, g.height(i + 1, j));
            ASSERT_EQ(v[t + 2].y, g.height(i + 1, j + 1));
            ASSERT_EQ(v[t + 3].y, g.height(i, j + 1));
        }
}

}  // namespace

TEST(TerrainGrid, SizeLimits) {
    struct Case {
        float w, d;
        int32_t across, down;
        int error;
    } const cases[] = {
        {100, 100, 71, 71, grid_error::kTooLarge},  // 10082 triangles
        {100, 100, 70, 71, grid_error::kNone},      // 9940
        {100, 100, 100, 50, grid_error::kNone},     // exactly 10000
        {0, 100, 10, 10, grid_error::kSizeIllegal},
        {100, -1, 10, 10, grid_error::kSizeIllegal},
        {std::nanf(""), 100, 10, 10, grid_error::kSizeIllegal},
        {100, 100, 0, 10, grid_error::kSegmentsIllegal},
        {100, 100, 10, -3, grid_error::kSegmentsIllegal},
        {100, 100, 65536, 65536, grid_error::kTooLarge},  // the product would wrap in 32 bits
        {100, 100, 1, 5000, grid_error::kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerrainGrid::checkSize(c.w, c.d, c.across, c.down), c.error) << c.across << "x" << c.down;
}

TEST(TerrainGrid, MeshLayoutOfANewGrid) {
    const TerrainGrid g(30, 20, 3, 2);
    ASSERT_EQ(g.vertices().size(), 3u * 2 * 4);
    ASSERT_EQ(g.indices().size(), 3u * 2 * 6);
    // Tile (2, 1) is tile 5: x 20..30, z 10..20.
    const auto* v = &g.vertices()[5 * 4];
    const float expected[4][4] = {{20, 10, 0.00390625f, 1.0f},
                                  {30, 10, 0.99609375f, 1.0f},
                                  {30, 20, 0.99609375f, 0.003921569f},
                                  {20, 20, 0.00390625f, 0.003921569f}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].x, expected[k][0]);
        EXPECT_EQ(v[k].z, expected[k][1]);
        EXPECT_EQ(v[k].u, expected[k][2]);
        EXPECT_EQ(v[k].v, expected[k][3]);
        EXPECT_EQ(v[k].y, 0);
        EXPECT_EQ(v[k].ny, 1);
    }
    const std::vector<uint32_t> faces(g.indices().begin() + 30, g.indices().end());
    EXPECT_EQ(faces, (std::vector<uint32_t>{20, 22, 21, 20, 23, 22}));
    EXPECT_FLOAT_EQ(g.farthestVertex(), std::sqrt(30.0f * 30 + 20 * 20));
}

TEST(TerrainGrid, HeightsAtGridPointsAndEdges) {
    TerrainGrid g(100, 100, 10, 10);
    g.setHeight(5, 5, 10);
    EXPECT_EQ(g.height(5, 5), 10);
    // Edge and corner points live only in the last tiles' far corners.
    g.setHeight(10, 3, 1);
    g.setHeight(4, 10, 2);
    g.setHeight(10, 10, 3);
    g.setHeight(0, 0, 4);
    EXPECT_EQ(g.height(10, 3), 1);
    EXPECT_EQ(g.height(4, 10), 2);
    EXPECT_EQ(g.height(10, 10), 3);
    EXPECT_EQ(g.height(0, 0), 4);
    EXPECT_EQ(g.height(5, 6), 0);
    expectCornersAgree(g);
    EXPECT_TRUE(g.validPoint(10, 10));
    EXPECT_FALSE(g.validPoint(11, 0));
    EXPECT_FALSE(g.validPoint(0, -1));
    EXPECT_FALSE(g.validTile(10, 0));
}

TEST(TerrainGrid, GroundHeightOnSquareTiles) {
    TerrainGrid g(100, 100, 10, 10);
    g.setHeight(1, 1, 10);
    g.setHeight(10, 4, 8);
    struct Case {
        float x, z, h;
    } const cases[] = {
        {10, 10, 10},                      // on the raised point
        {5, 5, 5},                         // halfway along the diagonal to it
        {0, 0, 0},          {10, 5, 5},    // on the edge x = 10, halfway up to it
        {15, 10, 5},                       // on the edge z = 10, halfway past it
        {7.5f, 2.5f, 2.5f},                // below the diagonal: plane (V2, V0, V1) gives h = z
        {2.5f, 7.5f, 2.5f},                // above it: plane (V0, V2, V3) gives h = x
        {-1, 50, 0},                       // outside: 0
        {50, 100.5f, 0},    {100, 40, 8},  // x = W: the far edge's heights
        {100, 45, 4},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(g.groundHeight(c.x, c.z), c.h) << c.x << "," << c.z;
    EXPECT_EQ(g.groundHeight(std::nanf(""), 5), 0);
}

// On any grid the ground height lies on the plane of the triangle (cut along
// V0-V2) that holds the point. Tiles that are not square pick that triangle by
// the offsets relative to the tile's width and depth.
TEST(TerrainGrid, GroundHeightLiesOnTheRightTriangle) {
    TerrainGrid wide(200, 100, 10, 10);  // tiles 20 wide, 10 deep
    wide.setHeight(1, 1, 10);
    EXPECT_FLOAT_EQ(wide.groundHeight(8, 6), 4);   // above the diagonal: h = x / 2
    EXPECT_FLOAT_EQ(wide.groundHeight(16, 4), 4);  // below it: h = z

    for (auto [w, d, tx, tz] :
         {std::tuple{200.f, 100.f, 10, 10}, std::tuple{30.f, 90.f, 7, 13}, std::tuple{100.f, 100.f, 10, 10}}) {
        TerrainGrid g(w, d, tx, tz);
        randomHeights(g, 9);
        const float tw = w / float(tx), td = d / float(tz);
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> ux(0, w), uz(0, d);
        for (int k = 0; k < 2000; ++k) {
            const float x = ux(rng), z = uz(rng);
            const int i = std::min(int(x / tw), tx - 1), j = std::min(int(z / td), tz - 1);
            const double fx = (x - i * double(tw)) / tw, fz = (z - j * double(td)) / td;
            const double h0 = g.height(i, j), h1 = g.height(i + 1, j), h2 = g.height(i + 1, j + 1),
                         h3 = g.height(i, j + 1);
            // Plane through V0, V2, V3 (fz >= fx) or V0, V1, V2.
            const double expected =
                fz >= fx ? h0 + (h2 - h3) * fx + (h3 - h0) * fz : h0 + (h1 - h0) * fx + (h2 - h1) * fz;
            ASSERT_NEAR(g.groundHeight(x, z), expected, 1e-3) << w << "x" << d << " at " << x << "," << z;
        }
    }
}

TEST(TerrainGrid, ShiftsWrapRowsAndColumns) {
    TerrainGrid g(40, 30, 4, 3);
    g.prepareTexture(4, 4, 64, 64);
    randomHeights(g, 2);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) g.setTile(i, j, 1 + i * 3 + j);
    const TerrainGrid start = g;
    const auto h = [&](int x, int z) { return start.height(x, z); };

    g.shiftLeft();  // columns 0..3 rotate left; column 4 stays
    EXPECT_EQ(g.height(0, 1), h(1, 1));
    EXPECT_EQ(g.height(3, 2), h(0, 2));
    EXPECT_EQ(g.height(4, 2), h(4, 2));
    g = start;
    g.shiftRight();  // all five columns rotate right
    EXPECT_EQ(g.height(0, 1), h(4, 1));
    EXPECT_EQ(g.height(4, 1), h(3, 1));
    g = start;
    g.shiftUp();  // rows 0..2 rotate towards 0; row 3 stays
    EXPECT_EQ(g.height(1, 0), h(1, 1));
    EXPECT_EQ(g.height(1, 2), h(1, 0));
    EXPECT_EQ(g.height(1, 3), h(1, 3));
    g = start;
    g.shiftDown();  // rows 0..2 rotate away from 0; row 2 wraps to row 0
    EXPECT_EQ(g.height(1, 0), h(1, 2));
    EXPECT_EQ(g.height(1, 1), h(1, 0));
    EXPECT_EQ(g.height(1, 2), h(1, 1));
    EXPECT_EQ(g.height(1, 3), h(1, 3));
    expectCornersAgree(g);

    // Tile images move with their tiles.
    g = start;
    g.shiftLeft();
    TerrainGrid t = start;
    t.setTile(3, 0, 1);  // tile (0, 0) wrapped round to (3, 0)
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(g.vertices()[size_t(3 * 3 + 0) * 4 + k].u, t.vertices()[size_t(3 * 3 + 0) * 4 + k].u);
        EXPECT_EQ(g.vertices()[size_t(3 * 3 + 0) * 4 + k].v, t.vertices()[size_t(3 * 3 + 0) * 4 + k].v);
    }

    // Opposite shifts give the terrain back; a full turn of rows too.
    struct Pair {
        void (TerrainGrid::*first)();
        void (TerrainGrid::*second)();
    } const inverses[] = {{&TerrainGrid::shiftDown, &TerrainGrid::shiftUp},
                          {&TerrainGrid::shiftUp, &TerrainGrid::shiftDown}};
    for (const Pair& p : inverses) {
        g = start;
        (g.*p.first)();
        (g.*p.second)();
        EXPECT_EQ(allHeights(g), allHeights(start));
        EXPECT_EQ(allUvs(g), allUvs(start));
    }
    g = start;
    for (int k = 0; k < 3; ++k) g.shiftDown();
    EXPECT_EQ(allHeights(g), allHeights(start));
    // Right turns all five height columns, left only the first four; tile
    // columns turn four either way.
    g = start;
    for (int k = 0; k < 5; ++k) g.shiftRight();
    EXPECT_EQ(allHeights(g), allHeights(start));
    g = start;
    for (int k = 0; k < 4; ++k) g.shiftLeft();
    EXPECT_EQ(allHeights(g), allHeights(start));
    EXPECT_EQ(allUvs(g), allUvs(start));
    for (int k = 0; k < 4; ++k) g.shiftRight();
    EXPECT_EQ(allUvs(g), allUvs(start));
}

TEST(TerrainGrid, TilesAndTheirErrors) {
    TerrainGrid g(40, 40, 4, 4);
    EXPECT_EQ(g.fill(1, 1), grid_error::kNoSuchTile);  // no texture yet
    EXPECT_EQ(g.setTile(0, 0, 1), grid_error::kNoSuchTile);
    EXPECT_EQ(g.setTile(4, 0, 1), grid_error::kNoSuchCoordinate);  // range checked first
    EXPECT_EQ(g.setTile(0, -1, 1), grid_error::kNoSuchCoordinate);
    EXPECT_FALSE(g.prepareTexture(0, 4, 64, 64));
    EXPECT_EQ(g.tileImageCount(), 0);

    ASSERT_TRUE(g.prepareTexture(4, 2, 256, 128));
    EXPECT_EQ(g.tileImageCount(), 8);
    EXPECT_EQ(g.setTile(3, 3, 9), grid_error::kNoSuchTile);
    ASSERT_EQ(g.setTile(3, 3, 6), grid_error::kNone);
    // Cell 6 is column 1 of row 1; du = 1/1024, dv = 1/256.
    const auto* v = &g.vertices()[size_t(3 * 4 + 3) * 4];
    const float left = 0.25f + 1 / 1024.0f, right = 0.5f - 1 / 1024.0f;
    const float top = 0.5f + 1 / 256.0f, bottom = 1.0f - 1 / 256.0f;
    const float expected[4][2] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(v[k].u, expected[k][0]);
        EXPECT_FLOAT_EQ(v[k].v, expected[k][1]);
    }
    // Every other tile took cell 1 when the texture was prepared.
    EXPECT_FLOAT_EQ(g.vertices()[0].u, 1 / 1024.0f);
    EXPECT_FLOAT_EQ(g.vertices()[0].v, 0.5f - 1 / 256.0f);

    ASSERT_EQ(g.fill(2.5f, 8), grid_error::kNone);
    for (const auto& x : g.vertices()) ASSERT_EQ(x.y, 2.5f);
    EXPECT_FLOAT_EQ(g.vertices()[0].u, 0.75f + 1 / 1024.0f);
}

TEST(TerrainGrid, RandomizeDrawsFromTheLanguageGenerator) {
    TerrainGrid g(10, 10, 2, 2);
    EXPECT_EQ(g.randomize(0, vantor::core::nextRandom), grid_error::kHeightRangeIllegal);
    EXPECT_EQ(g.randomize(-1, vantor::core::nextRandom), grid_error::kHeightRangeIllegal);
    // Seed 1: the C library's first draws are 41, 18467, 6334.
    vantor::core::seedRandom(1);
    ASSERT_EQ(g.randomize(1, vantor::core::nextRandom), grid_error::kNone);
    EXPECT_FLOAT_EQ(g.height(0, 0), 0.41f);
    EXPECT_FLOAT_EQ(g.height(0, 1), 0.67f);  // z runs inside x
    EXPECT_FLOAT_EQ(g.height(0, 2), 0.34f);
    expectCornersAgree(g);

    TerrainGrid a(100, 100, 20, 20), b(100, 100, 20, 20);
    vantor::core::seedRandom(1234);
    a.randomize(5, vantor::core::nextRandom);
    vantor::core::seedRandom(1234);
    b.randomize(5, vantor::core::nextRandom);
    EXPECT_EQ(allHeights(a), allHeights(b));
    for (float h : allHeights(a)) ASSERT_TRUE(h >= 0 && h < 5);
    b.randomize(5, vantor::core::nextRandom);
    EXPECT_NE(allHeights(a), allHeights(b));
    // A range below 0.01 flattens the ground.
    b.randomize(0.001f, vantor::core::nextRandom);
    for (float h : allHeights(b)) ASSERT_EQ(h, 0);
}
