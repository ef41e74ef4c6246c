// Terrain grid maths of matrices: a flat grid of TX x TZ tiles in the XZ plane,
// four vertices per tile, raised by grid-point heights, textured by cells of
// one image, shifted with wrap-around and queried for the ground height.
// Drawing is the scene's: it takes vertices() and indices() as the grid mesh.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vantor::engine3d {

// Error codes the matrix commands raise from the grid's answers.
namespace grid_error {
inline constexpr int kNone = 0;
inline constexpr int kSizeIllegal = 7011;         // width or depth not above 0
inline constexpr int kSegmentsIllegal = 7012;     // across or down below 1
inline constexpr int kHeightRangeIllegal = 7014;  // randomize range not above 0
inline constexpr int kTooLarge = 7015;            // more than 10000 triangles
inline constexpr int kNoSuchTile = 7016;          // no texture prepared, or tile above the count
inline constexpr int kNoSuchCoordinate = 7017;    // grid point or tile outside the grid
}  // namespace grid_error

struct GridVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// The C library's rand() of the language (0..32767, one state with RND).
using RandomSource = int32_t (*)();

class TerrainGrid {
public:
    static constexpr int64_t kMaxTriangles = 10000;

    // grid_error::kNone when a grid of this size may be made.
    static int checkSize(float width, float depth, int32_t across, int32_t down);
    // Requires checkSize(...) == kNone. All heights 0, default texture coordinates.
    TerrainGrid(float width, float depth, int32_t across, int32_t down);

    float width() const { return width_; }
    float depth() const { return depth_; }
    int32_t across() const { return across_; }
    int32_t down() const { return down_; }

    // Grid points run 0..across by 0..down; tiles 0..across-1 by 0..down-1.
    bool validPoint(int32_t x, int32_t z) const { return x >= 0 && x <= across_ && z >= 0 && z <= down_; }
    bool validTile(int32_t x, int32_t z) const { return x >= 0 && x < across_ && z >= 0 && z < down_; }
    // Height of a valid grid point; setting writes every tile corner on it.
    float height(int32_t x, int32_t z) const;
    void setHeight(int32_t x, int32_t z, float h);

    // Every vertex to `height`, every tile to tile image `tile`.
    int fill(float height, int32_t tile);
    // Every grid point (x outer) to (rand() mod trunc(range * 100)) / 100.
    int randomize(float range, RandomSource rand);

    // Rows and columns move one step, the outgoing one wraps round to the other side.
    void shiftLeft();
    void shiftRight();
    void shiftUp();
    void shiftDown();

    // Cells of the texture image: across x down, numbered from 1 left to right,
    // then top to bottom. False (nothing changed) when across or down is not positive.
    bool prepareTexture(int32_t across, int32_t down, int32_t imageWidth, int32_t imageHeight);
    int32_t tileImageCount() const { return tileCount_; }
    int32_t tileColumns() const { return tileColumns_; }
    int32_t tileRows() const { return tileRows_; }
    int setTile(int32_t x, int32_t z, int32_t tile);

    // Height at (x, z) in the grid's own coordinates; 0 outside the grid.
    float groundHeight(float x, float z) const;

    // Largest distance of a vertex from the grid's origin corner.
    float farthestVertex() const;

    // Mesh data: tile (i, j) is tile index i * down + j, its vertices 4k..4k+3,
    // its triangles (0, 2, 1) and (0, 3, 2) of those.
    std::span<const GridVertex> vertices() const { return vertices_; }
    std::span<const uint32_t> indices() const { return indices_; }

private:
    using TileUv = std::array<std::array<float, 2>, 4>;

    GridVertex* tile(int32_t i, int32_t j) { return &vertices_[size_t(i * down_ + j) * 4]; }
    const GridVertex* tile(int32_t i, int32_t j) const { return &vertices_[size_t(i * down_ + j) * 4]; }
    TileUv tileUv(int32_t i, int32_t j) const;
    void setTileUv(int32_t i, int32_t j, const TileUv& uv);
    TileUv cellUv(int32_t tile) const;
    bool tileAllowed(int32_t tile) const { return tileCount_ > 0 && tile <= tileCount_; }

    // Heights as a (across+1) x (down+1) table, indexed [x][z].
    std::vector<std::vector<float>> heights() const;
    void setHeights(const std::vector<std::vector<float>>& h);

    float width_, depth_;
    int32_t across_, down_;
    float tileWidth_, tileDepth_;
    int32_t tileCount_ = 0, tileColumns_ = 0, tileRows_ = 0;
    int32_t imageWidth_ = 0, imageHeight_ = 0;
    std::vector<GridVertex> vertices_;
    std::vector<uint32_t> indices_;
};

}  // namespace vantor::engine3d
