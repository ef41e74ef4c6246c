// The matrix commands and queries on top of the terrain grid maths.
#include "runtime/engine3d/matrices.h"

#include <cmath>
#include <memory>
#include <unordered_map>

#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/random.h"
#include "runtime/display/images.h"
#include "runtime/engine3d/camera.h"
#include "runtime/engine3d/collision_commands.h"
#include "runtime/engine3d/objects.h"
#include "runtime/engine3d/primitives.h"
#include "runtime/engine3d/terrain/terrain_grid.h"
#include "runtime/engine3d/textures.h"

namespace vantor::engine3d {

using core::floatOperand;
using core::intOperand;
using core::operand;
using core::requestRefresh;
namespace error = core::error;

namespace {

static_assert(sizeof(GridVertex) == sizeof(Vertex), "grid vertices are drawn as they stand");

// Ties a matrix number to its two halves. The grid is owned here and is freed with the map entry,
// but the object record is only referred to by slot and has to be deleted separately, as
// deleteMatrix does.
struct Matrix {
    int32_t slot = 0;                   // the object record
    std::unique_ptr<TerrainGrid> grid;  // the grid as edited; the node shows the last update
};
// Keyed by the program's matrix number; having an entry is what makes a matrix exist. Look numbers
// up with find or contains, because operator[] would create an entry with a null grid.
std::unordered_map<int32_t, Matrix> matrices;

// The camera above the middle of a new matrix of size r, looking along +Z.
constexpr float kCameraLookAhead = 100.0f;

bool inRange(int32_t n) { return n >= 1 && n <= kMaxMatrixNumber; }

// The matrix operand, checked; nullptr after raising.
Matrix* checkedMatrix(int32_t n) {
    // The range is tested first, so 0 or 70000 raises the range error and not the missing-matrix
    // one. The error is already raised when nullptr comes back, so callers just return.
    if (!inRange(n)) return core::raiseError(error::MatrixNumberRange), nullptr;
    const auto it = matrices.find(n);
    if (it == matrices.end()) return core::raiseError(error::MatrixDoesNotExist), nullptr;
    return &it->second;
}
// Reads the number and checks it in one go, which suits commands whose only remaining operand is
// the matrix number.
Matrix* matrixOperand() { return checkedMatrix(intOperand()); }

ObjectRecord& recordOf(const Matrix& m) { return objectAt(m.slot); }
// Gives nullptr when the model has no root or the root has no mesh; update then does nothing.
MeshNode* gridNode(const Matrix& m) {
    ObjectRecord& o = recordOf(m);
    if (!o.model.root || o.model.root->meshes.empty()) return nullptr;
    return &o.model.root->meshes.front();
}

// Hands the edited grid to limb 0 again, so the picture changes.
void update(const Matrix& m) {
    MeshNode* node = gridNode(m);
    if (!node) return;
    const auto vertices = m.grid->vertices();
    node->vertices.resize(vertices.size());
    node->normals.resize(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        const GridVertex& g = vertices[i];
        // Only vertices and normals are replaced. The node's indices stay as they were, so vertex
        // i must remain the same grid point from one update to the next.
        node->vertices[i] = {g.x, g.y, g.z, g.nx, g.ny, g.nz, g.u, g.v};
        node->normals[i] = {g.nx, g.ny, g.nz};
    }
    // Marks the node's contents as changed, as buildMeshNode does after filling a node.
    ++node->revision;
}

// Raises `code` unless it is grid_error::kNone; true when it was.
bool succeeded(int code) {
    // The grid's error codes go to raiseError unchanged, so they need no translation table.
    if (code == grid_error::kNone) return true;
    core::raiseError(code);
    return false;
}

// --- Commands ---

void makeMatrix() {
    const int32_t n = intOperand();
    // Declarators are evaluated left to right, so width takes the earlier operand. As arguments of
    // a single function call the reads would have no fixed order.
    const float width = floatOperand(), depth = floatOperand();
    const int32_t across = intOperand(), down = intOperand();
    if (!inRange(n)) return core::raiseError(error::MatrixNumberRange);
    if (matrices.contains(n)) return core::raiseError(error::MatrixAlreadyExists);
    // The size is checked before the grid is constructed or any object is made.
    if (!succeeded(TerrainGrid::checkSize(width, depth, across, down))) return;
    auto grid = std::make_unique<TerrainGrid>(width, depth, across, down);
    // Built from the same four sizes as the grid, since update later overwrites its vertices by
    // index.
    const MeshRecord mesh = primitives::grid(width, depth, across, down);
    const int32_t slot = createObject(0, &mesh, true);
    // Slot 0 means no object was made. Nothing has been stored in the map yet, and the local grid
    // frees itself.
    if (slot == 0) return;
    ObjectRecord& o = objectAt(slot);
    display::Item3D& d = itemOf(o).d3;
    // A new matrix starts as wireframe; prepareMatrixTexture turns that off once there is an image
    // to show.
    d.wireframe = 1;
    d.cull = 0;
    o.matrixWidth = width;
    o.matrixDepth = depth;
    o.tilesAcross = across;
    o.tilesDown = down;
    const float r = grid->farthestVertex();
    o.collisionCentre = {};
    // Rounded up past the farthest vertex: 1414.2 gives 1415, and an exact 100 gives 101.
    o.collisionRadius = o.size = std::trunc(r) + 1.0f;
    o.collisionOn = 0;
    collision::registerObject(o);
    // Making a matrix also moves the camera. For width and depth 1000 and r = 1400 it stands at
    // (500, 14, 500) and looks at (500, 14, 600).
    camera.position = {width / 2, r / 100, depth / 2};
    camera.target = {width / 2, r / 100, depth / 2 + kCameraLookAhead};
    camera.mode = ViewMode::lookAt;
    rebuildView();
    // The entry is created only after the last early return, so a failed command leaves no
    // half-made matrix. The grid is moved in before update, which reads it through m.
    Matrix& m = matrices[n];
    m.slot = slot;
    m.grid = std::move(grid);
    update(m);
    requestRefresh();
}

void deleteMatrix() {
    const int32_t n = intOperand();
    Matrix* m = checkedMatrix(n);
    if (!m) return;
    // The slot is read through m, which points into the map, so the object has to go before the
    // entry is erased.
    deleteObject(m->slot);
    matrices.erase(n);
    requestRefresh();
}

template <int32_t value>
void setWireframe() {
    Matrix* m = matrixOperand();
    if (!m) return;
    itemOf(recordOf(*m)).d3.wireframe = value;
    requestRefresh();
}

void fillMatrix() {
    const int32_t n = intOperand();
    const float height = floatOperand();
    const int32_t tile = intOperand();
    Matrix* m = checkedMatrix(n);
    // On an error neither the node nor the screen is refreshed.
    if (!m || !succeeded(m->grid->fill(height, tile))) return;
    update(*m);
    requestRefresh();
}

void randomizeMatrix() {
    const int32_t n = intOperand();
    const float range = floatOperand();
    Matrix* m = checkedMatrix(n);
    // The grid draws its random numbers from the runtime's own generator, passed in as a function.
    if (!m || !succeeded(m->grid->randomize(range, core::nextRandom))) return;
    update(*m);
    requestRefresh();
}

void setMatrixHeight() {
    const int32_t n = intOperand(), x = intOperand(), z = intOperand();
    const float height = floatOperand();
    Matrix* m = checkedMatrix(n);
    if (!m) return;
    if (!m->grid->validPoint(x, z)) return core::raiseError(error::MatrixCoordinateDoesNotExist);
    // Changes the grid only. The picture keeps the old height until a command that calls update
    // runs, so a program can set many points and pay for one copy.
    m->grid->setHeight(x, z, height);
}

void positionMatrix() {
    const int32_t n = intOperand();
    const float x = floatOperand(), y = floatOperand(), z = floatOperand();
    Matrix* m = checkedMatrix(n);
    if (!m) return;
    ObjectRecord& o = recordOf(*m);
    display::Item3D& d = itemOf(o).d3;
    d.x = x, d.y = y, d.z = z;
    // The new coordinates are only stored in the item; the transform has to be rebuilt from them.
    // The grid and its node stay as they are.
    rebuildTransform(o);
    requestRefresh();
}

// One body for the four shift commands; the handler table picks the grid method through the
// template argument.
template <void (TerrainGrid::*shift)()>
void shiftMatrix() {
    Matrix* m = matrixOperand();
    if (!m) return;
    ((*m->grid).*shift)();
    update(*m);
    requestRefresh();
}

void updateMatrix() {
    Matrix* m = matrixOperand();
    if (!m) return;
    update(*m);
    requestRefresh();
}

void prepareMatrixTexture() {
    const int32_t n = intOperand(), image = intOperand(), across = intOperand(), down = intOperand();
    Matrix* m = checkedMatrix(n);
    if (!m) return;
    if (image < 1 || image > display::kMaxImageNumber) return core::raiseError(error::ImageNumberRange);
    const int32_t index = display::imageIndex(image);
    if (index == 0) return core::raiseError(error::ImageDoesNotExist);
    const display::ImageEntry& picture = display::imageEntry(index);
    // A refusal ends the command before the record or the limb is touched, and no error is raised
    // here.
    if (!m->grid->prepareTexture(across, down, picture.width, picture.height)) return;
    ObjectRecord& o = recordOf(*m);
    setLimbTexture(o, 0, textureOfImage(index));
    // Limb 0 records both the program's image number and the internal image index.
    o.limbs[0].imageNumber = image;
    o.limbs[0].imageSlot = index;
    itemOf(o).d3.wireframe = 0;
    // Read back after prepareTexture has succeeded, so the record describes the new tiling.
    o.tileColumns = m->grid->tileColumns();
    o.tileRows = m->grid->tileRows();
    o.tileImages = m->grid->tileImageCount();
    update(*m);
    requestRefresh();
}

void setMatrixTile() {
    const int32_t n = intOperand(), x = intOperand(), z = intOperand(), tile = intOperand();
    Matrix* m = checkedMatrix(n);
    if (!m) return;
    // Called for the error it may raise; the result is not needed. As with setMatrixHeight, the
    // node waits for a later update.
    succeeded(m->grid->setTile(x, z, tile));
}

// --- Queries (result first) ---

void matrixExist() {
    // The result cell is the first operand, so it is taken before the others. When an error is
    // raised it is left unwritten.
    core::Cell& result = operand();
    const int32_t n = intOperand();
    if (!inRange(n)) return core::raiseError(error::MatrixNumberRange);
    result.i = matrices.contains(n) ? 1 : 0;
}

template <int32_t (*value)(const Matrix&)>
void intQuery() {
    core::Cell& result = operand();
    Matrix* m = matrixOperand();
    if (!m) return;
    result.i = value(*m);
}

// The axis is a pointer to a member of the item, so X, Y and Z share this body and read what
// positionMatrix stored.
template <float display::Item3D::*axis>
void positionQuery() {
    core::Cell& result = operand();
    Matrix* m = matrixOperand();
    if (!m) return;
    result.f = itemOf(recordOf(*m)).d3.*axis;
}

// Any nonzero flag is reported as 1.
int32_t wireframeState(const Matrix& m) { return itemOf(recordOf(m)).d3.wireframe ? 1 : 0; }
int32_t tilesExist(const Matrix& m) { return m.grid->tileImageCount() > 0 ? 1 : 0; }
int32_t tileCount(const Matrix& m) { return m.grid->tileImageCount(); }

void matrixHeight() {
    core::Cell& result = operand();
    const int32_t n = intOperand(), x = intOperand(), z = intOperand();
    Matrix* m = checkedMatrix(n);
    if (!m) return;
    if (!m->grid->validPoint(x, z)) return core::raiseError(error::MatrixCoordinateDoesNotExist);
    result.f = m->grid->height(x, z);
}

void groundHeight() {
    core::Cell& result = operand();
    const int32_t n = intOperand();
    const float x = floatOperand(), z = floatOperand();
    Matrix* m = checkedMatrix(n);
    if (!m) return;
    // The coordinates go to the grid as given; the position set by positionMatrix is not
    // subtracted here.
    result.f = m->grid->groundHeight(x, z);
}

using display::Item3D;
// Entries from 7551 on are queries, whose handlers take the result cell before their other
// operands.
constexpr core::HandlerEntry kHandlers[] = {
    {7101, makeMatrix},
    {7102, deleteMatrix},
    {7103, setWireframe<1>},
    {7104, setWireframe<0>},
    {7105, fillMatrix},
    {7106, randomizeMatrix},
    {7107, setMatrixHeight},
    {7108, positionMatrix},
    {7111, shiftMatrix<&TerrainGrid::shiftUp>},
    {7112, shiftMatrix<&TerrainGrid::shiftDown>},
    {7113, shiftMatrix<&TerrainGrid::shiftLeft>},
    {7114, shiftMatrix<&TerrainGrid::shiftRight>},
    {7121, updateMatrix},
    {7131, prepareMatrixTexture},
    {7132, setMatrixTile},
    {7551, matrixExist},
    {7552, intQuery<wireframeState>},
    {7553, matrixHeight},
    {7554, positionQuery<&Item3D::x>},
    {7555, positionQuery<&Item3D::y>},
    {7556, positionQuery<&Item3D::z>},
    {7560, intQuery<tilesExist>},
    {7561, intQuery<tileCount>},
    {7562, groundHeight},
};

}  // namespace

core::HandlerTable matrixHandlers() { return kHandlers; }

void resetMatrices() { matrices.clear(); }

}  // namespace vantor::engine3d
