/*
 * Holds a terrain as tiles of four vertices each, so the height of a grid point is stored in every
 * tile touching it and each tile can show its own picture. Heights are edited through setHeight,
 * which keeps those copies equal, or all at once by fill; pictures are changed through setTileUv.
 * The shifts copy the heights out, rotate them and write them back. groundHeight interpolates over
 * the same two triangles per tile that the index list draws. checkSize belongs before
 * construction, since the constructor divides by the tile counts untested.
 */
#include "runtime/engine3d/terrain/terrain_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantor::engine3d {

namespace {

// In vertex order; vertices 0 and 1, on the tile's low-z edge, take the large v.
constexpr std::array<std::array<float, 2>, 4> kDefaultUv{
    {{0.00390625f, 1.0f}, {0.99609375f, 1.0f}, {0.99609375f, 0.003921569f}, {0.00390625f, 0.003921569f}}};
// Both triangles share the diagonal from vertex 0 to vertex 2. groundHeight assumes this split, so
// the two must change together.
constexpr uint32_t kTileFaces[6] = {0, 2, 1, 0, 3, 2};

}  // namespace

int TerrainGrid::checkSize(float width, float depth, int32_t across, int32_t down) {
    // Written as negated comparisons so that NaN is refused too.
    if (!(width > 0) || !(depth > 0)) return grid_error::kSizeIllegal;
    if (across < 1 || down < 1) return grid_error::kSegmentsIllegal;
    // Two triangles per tile, counted in 64 bits: 50000 x 50000 tiles would overflow a 32-bit
    // product.
    if (int64_t(across) * int64_t(down) * 2 > kMaxTriangles) return grid_error::kTooLarge;
    return grid_error::kNone;
}

TerrainGrid::TerrainGrid(float width, float depth, int32_t across, int32_t down)
    : width_(width),
      depth_(depth),
      across_(across),
      down_(down),
      tileWidth_(width / float(across)),
      tileDepth_(depth / float(down)) {
    vertices_.resize(size_t(across) * size_t(down) * 4);
    indices_.reserve(size_t(across) * size_t(down) * 6);
    for (int32_t i = 0; i < across; ++i) {
        // The right edge is computed just as the next tile computes its left edge, so neighbours
        // meet without a gap.
        const float x0 = float(i) * tileWidth_, x1 = float(i + 1) * tileWidth_;
        for (int32_t j = 0; j < down; ++j) {
            const float z0 = float(j) * tileDepth_, z1 = float(j + 1) * tileDepth_;
            const float corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
            GridVertex* v = tile(i, j);
            for (int k = 0; k < 4; ++k)
                v[k] = {corners[k][0], 0, corners[k][1], 0, 1, 0, kDefaultUv[k][0], kDefaultUv[k][1]};
            // Tiles lie column by column: with down = 10, tile (2, 3) is number 23 and starts at
            // vertex 92.
            const uint32_t base = uint32_t(i * down + j) * 4;
            for (uint32_t f : kTileFaces) indices_.push_back(base + f);
        }
    }
}

float TerrainGrid::height(int32_t x, int32_t z) const {
    // There is one more grid point than tiles each way, so the last point is read from the last
    // tile's far side. With across = 4, point (4, 1) is vertex 1 of tile (3, 1). The coordinates
    // must lie on the grid.
    const int32_t i = std::min(x, across_ - 1), j = std::min(z, down_ - 1);
    const int corner = (x == across_ ? 1 : 0) + (z == down_ ? 2 : 0);
    // corner 0: vertex 0; right edge: vertex 1; far edge: vertex 3; far right: vertex 2.
    static constexpr int kVertex[4] = {0, 1, 3, 2};
    return tile(i, j)[kVertex[corner]].y;
}

// Writes the point into up to four tiles, as a different corner in each. Tiles off the grid are
// skipped, so a corner point of the terrain changes just one vertex.
void TerrainGrid::setHeight(int32_t x, int32_t z, float h) {
    if (validTile(x, z)) tile(x, z)[0].y = h;
    if (validTile(x - 1, z)) tile(x - 1, z)[1].y = h;
    if (validTile(x - 1, z - 1)) tile(x - 1, z - 1)[2].y = h;
    if (validTile(x, z - 1)) tile(x, z - 1)[3].y = h;
}

std::vector<std::vector<float>> TerrainGrid::heights() const {
    std::vector<std::vector<float>> h(size_t(across_) + 1, std::vector<float>(size_t(down_) + 1));
    for (int32_t x = 0; x <= across_; ++x)
        for (int32_t z = 0; z <= down_; ++z) h[size_t(x)][size_t(z)] = height(x, z);
    return h;
}

// Expects the shape heights() returns, one more than the tiles each way; the sizes are not tested.
void TerrainGrid::setHeights(const std::vector<std::vector<float>>& h) {
    for (int32_t x = 0; x <= across_; ++x)
        for (int32_t z = 0; z <= down_; ++z) setHeight(x, z, h[size_t(x)][size_t(z)]);
}

int TerrainGrid::fill(float height, int32_t tileImage) {
    // Tested before anything is written, so a refused tile leaves the terrain as it was.
    if (!tileAllowed(tileImage)) return grid_error::kNoSuchTile;
    const TileUv uv = cellUv(tileImage);
    for (GridVertex& v : vertices_) v.y = height;
    for (int32_t i = 0; i < across_; ++i)
        for (int32_t j = 0; j < down_; ++j) setTileUv(i, j, uv);
    return grid_error::kNone;
}

int TerrainGrid::randomize(float range, RandomSource rand) {
    if (!(range > 0)) return grid_error::kHeightRangeIllegal;
    // A modulus beyond the generator's range leaves its values as they are; a
    // range below 0.01 (modulus 0) gives flat ground and still draws per point.
    const float scaled = range * 100.0f;
    // The bound keeps the float from being cast to an integer too small to hold it.
    const int32_t modulus = scaled >= 2147483647.0f ? std::numeric_limits<int32_t>::max() : int32_t(scaled);
    for (int32_t x = 0; x <= across_; ++x)
        for (int32_t z = 0; z <= down_; ++z) {
            const int32_t r = rand();
            // Heights come in steps of 0.01 below the range: 2.5 gives modulus 250, so a random
            // 1234 leaves 234 and a height of 2.34.
            setHeight(x, z, modulus > 0 ? float(r % modulus) / 100.0f : 0.0f);
        }
    return grid_error::kNone;
}

TerrainGrid::TileUv TerrainGrid::tileUv(int32_t i, int32_t j) const {
    const GridVertex* v = tile(i, j);
    TileUv uv;
    for (int k = 0; k < 4; ++k) uv[size_t(k)] = {v[k].u, v[k].v};
    return uv;
}

void TerrainGrid::setTileUv(int32_t i, int32_t j, const TileUv& uv) {
    GridVertex* v = tile(i, j);
    for (int k = 0; k < 4; ++k) {
        v[k].u = uv[size_t(k)][0];
        v[k].v = uv[size_t(k)][1];
    }
}

// Column and row of cell t count from 0 with C's truncating division, so tile
// numbers below 1 give the coordinates the formula gives (no error).
TerrainGrid::TileUv TerrainGrid::cellUv(int32_t tileImage) const {
    // Tile images are numbered from 1. With 4 columns, tile 6 gives k = 5, which is column 1, row
    // 1.
    const int64_t k = int64_t(tileImage) - 1;
    const float columns = float(tileColumns_), rows = float(tileRows_);
    const float col = float(k % tileColumns_), row = float(k / tileColumns_);
    const float uw = float(imageWidth_) * columns, vh = float(imageHeight_) * rows;
    // A small inset from the cell's edges, 0 if a size is 0. With 4 columns and image width 64 it
    // is 1/256, so column 1 runs from 0.25390625 to 0.49609375.
    const float du = uw > 0 ? 1.0f / uw : 0.0f, dv = vh > 0 ? 1.0f / vh : 0.0f;
    const float left = col / columns + du, right = (col + 1) / columns - du;
    const float top = row / rows + dv, bottom = (row + 1) / rows - dv;
    return {{{left, bottom}, {right, bottom}, {right, top}, {left, top}}};
}

bool TerrainGrid::prepareTexture(int32_t across, int32_t down, int32_t imageWidth, int32_t imageHeight) {
    // Refuses before any field changes; a column count of 0 would make cellUv divide by zero.
    if (across <= 0 || down <= 0) return false;
    tileColumns_ = across;
    tileRows_ = down;
    tileCount_ = int32_t(std::min<int64_t>(int64_t(across) * down, std::numeric_limits<int32_t>::max()));
    imageWidth_ = imageWidth;
    imageHeight_ = imageHeight;
    // Needs the fields set above. Every tile goes back to the first image, so earlier setTile
    // choices are lost.
    const TileUv uv = cellUv(1);
    for (int32_t i = 0; i < across_; ++i)
        for (int32_t j = 0; j < down_; ++j) setTileUv(i, j, uv);
    return true;
}

int TerrainGrid::setTile(int32_t x, int32_t z, int32_t tileImage) {
    // The coordinate is tested first, so its error wins when both arguments are wrong.
    if (!validTile(x, z)) return grid_error::kNoSuchCoordinate;
    if (!tileAllowed(tileImage)) return grid_error::kNoSuchTile;
    setTileUv(x, z, cellUv(tileImage));
    return grid_error::kNone;
}

// Columns 0..TX-1 rotate one step left (column TX keeps its heights); tile
// columns rotate likewise.
void TerrainGrid::shiftLeft() {
    auto h = heights();
    // With 3 tiles across, height columns a b c d become b c a d.
    std::rotate(h.begin(), h.begin() + 1, h.begin() + across_);
    setHeights(h);
    for (int32_t j = 0; j < down_; ++j) {
        // Saved because the loop below overwrites the first column before it is needed for the
        // last.
        const TileUv saved = tileUv(0, j);
        for (int32_t i = 0; i < across_ - 1; ++i) setTileUv(i, j, tileUv(i + 1, j));
        setTileUv(across_ - 1, j, saved);
    }
}

// All TX+1 columns of heights rotate one step right; tile columns rotate likewise.
void TerrainGrid::shiftRight() {
    auto h = heights();
    // With 3 tiles across, a b c d become d a b c, so unlike shiftLeft the edge column moves too.
    std::rotate(h.begin(), h.end() - 1, h.end());
    setHeights(h);
    for (int32_t j = 0; j < down_; ++j) {
        const TileUv saved = tileUv(across_ - 1, j);
        // Runs downwards so that each tile is read before it is overwritten.
        for (int32_t i = across_ - 1; i > 0; --i) setTileUv(i, j, tileUv(i - 1, j));
        setTileUv(0, j, saved);
    }
}

// Rows 0..TZ-1 rotate one step towards 0 (row TZ keeps its heights).
void TerrainGrid::shiftUp() {
    auto h = heights();
    for (auto& column : h) std::rotate(column.begin(), column.begin() + 1, column.begin() + down_);
    setHeights(h);
    for (int32_t i = 0; i < across_; ++i) {
        const TileUv saved = tileUv(i, 0);
        for (int32_t j = 0; j < down_ - 1; ++j) setTileUv(i, j, tileUv(i, j + 1));
        setTileUv(i, down_ - 1, saved);
    }
}

// The inverse of shiftUp: rows 0..TZ-1 rotate one step away from 0, row TZ
// keeps its heights.
void TerrainGrid::shiftDown() {
    auto h = heights();
    // With 3 tiles down, rows a b c d become c a b d.
    for (auto& column : h) std::rotate(column.begin(), column.begin() + down_ - 1, column.begin() + down_);
    setHeights(h);
    for (int32_t i = 0; i < across_; ++i) {
        const TileUv saved = tileUv(i, down_ - 1);
        for (int32_t j = down_ - 1; j > 0; --j) setTileUv(i, j, tileUv(i, j - 1));
        setTileUv(i, 0, saved);
    }
}

float TerrainGrid::groundHeight(float x, float z) const {
    // Points off the terrain, and NaN, give height 0.
    if (!(x >= 0 && x <= width_ && z >= 0 && z <= depth_)) return 0;
    // A point exactly on the far edge would give index across_, so it is pulled back into the last
    // tile.
    const int32_t i = std::clamp(int32_t(x / tileWidth_), 0, across_ - 1);
    const int32_t j = std::clamp(int32_t(z / tileDepth_), 0, down_ - 1);
    const GridVertex* v = tile(i, j);
    const GridVertex &v0 = v[0], &v1 = v[1], &v2 = v[2], &v3 = v[3];
    const float dx = x - v0.x, dz = z - v0.z;
    // Which side of the diagonal V0-V2, with the offsets taken relative to the
    // tile's width and depth (exact products; square tiles compare dz >= dx).
    const bool nearEdge = double(dz) * tileWidth_ >= double(dx) * tileDepth_;
    const float f = v2.z == v0.z ? 0.0f : dz / (v2.z - v0.z);
    // The point on the diagonal at the same z. The height is then interpolated along x between it
    // and the point p2 on the triangle's outer edge.
    const float p1x = v0.x + (v2.x - v0.x) * f, p1h = v0.y + (v2.y - v0.y) * f;
    float p2x, p2h;
    if (nearEdge) {  // triangle (V0, V2, V3): the edge V0-V3
        p2x = v0.x + (v3.x - v0.x) * f;
        p2h = v0.y + (v3.y - v0.y) * f;
    } else {  // triangle (V2, V0, V1): the edge V1-V2
        p2x = v1.x + (v2.x - v1.x) * f;
        p2h = v1.y + (v2.y - v1.y) * f;
    }
    // The two points coincide at the triangle's tip, where the ratio would divide by zero. In a 10
    // x 10 tile with V0 = 0, V2 = 10 and V3 = 20, the offset (2.5, 5) gives 5 on the diagonal, 10
    // on the edge, s = 0.5 and a height of 7.5.
    const float s = p2x == p1x ? 0.0f : (x - p1x) / (p2x - p1x);
    return p1h + (p2h - p1h) * s;
}

// Measured from the grid's origin corner, not its centre; comparing squares leaves a single root
// at the end.
float TerrainGrid::farthestVertex() const {
    float r2 = 0;
    for (const GridVertex& v : vertices_) r2 = std::max(r2, v.x * v.x + v.y * v.y + v.z * v.z);
    return std::sqrt(r2);
}

}  // namespace vantor::engine3d
