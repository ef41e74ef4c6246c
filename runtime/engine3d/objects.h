// 3D objects (1-65535): the object records, their models (a tree of frames,
// one per limb, whose leaves are mesh nodes) and the object commands. An
// object's position and display flags live in its display item, shared with
// the sprites' list (display::DisplayItem::d3).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/display/sprites.h"
#include "runtime/engine3d/limbs.h"
#include "runtime/engine3d/math3d.h"
#include "runtime/engine3d/meshes.h"

namespace vantor::engine3d {

inline constexpr int32_t kMaxObjectNumber = 65535;

// A frame of the model. The root's world matrix is pivot · local; every other
// frame's is local · parent world.
struct Frame {
    std::string name;
    int32_t limb = 0;
    Mat4 local;
    Mat4 world;
    Mat4 pivot;
    int32_t visible = 1;
    Frame* parent = nullptr;
    std::vector<MeshNode> meshes;
    std::vector<std::unique_ptr<Frame>> children;
};

struct Model {
    std::unique_ptr<Frame> root;
    float fade = 1.0f;
};

// Collision shape codes (the collision layer interprets them).
enum class CollisionShape : int32_t {
    none = 0,
    box = 1,
    sphere = 2,
    cube = 3,
    cylinder = 4,
    cone = 5,
    plain = 6,
    spheres = 51,
    boxes = 52,
    polygons = 99,
};

struct ObjectRecord {
    int32_t exists = 0;
    int32_t item = 0;  // display item index
    int32_t number = 0;
    Vec3 angle;  // degrees, kept in [0, 360)
    Vec3 scale{1, 1, 1};
    RotationOrder order = RotationOrder::xyz;
    int32_t gluedTo = 0, gluedLimb = 0;
    int32_t collisionOn = 1, lastCollision = 0;
    Model model;
    int32_t limbCount = 0;
    // Animation (frames, speed, range, interpolation) belongs to the animation layer.
    int32_t totalFrames = 0, playing = 0, looping = 0;
    float frame = 0, speed = 0.2f;
    int32_t startFrame = 0, endFrame = 0;
    int32_t interpolating = 0;
    float interpolationSpeed = 1.0f;
    CollisionShape shape = CollisionShape::none;
    Vec3 shapeSize;  // the creating command's sizes: (w, h, d) or (size, 0, 0)
    float collisionRadius = 0;
    Vec3 collisionCentre;
    float size = 0;
    int32_t hitObject = 0, hitTarget = 0;
    int32_t limbCapacity = 0;
    std::vector<LimbRecord> limbs;
    // Matrix grids (terrain) keep their fields here.
    float matrixWidth = 0, matrixDepth = 0;
    int32_t tilesAcross = 0, tilesDown = 0, tileImages = 0, tileColumns = 0, tileRows = 0;
    int32_t busy = 0;  // limb world data computed since the last draw
};

// The store. Object slot 0 is never used.
ObjectRecord* objectByNumber(int32_t number);  // nullptr when none or out of range
ObjectRecord& objectAt(int32_t slot);
int32_t objectSlot(int32_t number);  // 0 when none
display::DisplayItem& itemOf(const ObjectRecord& o);
// Visits every object slot in use, in creation order.
template <typename F>
void forEachObject(F&& f);
int32_t firstObjectSlot();
int32_t nextObjectSlot(int32_t slot);  // -1 after the last

// Creation common to every command that makes an object, matrix or the
// backdrop: a new record and display item, limb 0 carrying `mesh` (nullptr
// for none), measures computed, and the camera placed when `autocam`.
// Returns the slot, 0 when the mesh cannot make a node.
int32_t createObject(int32_t number, const MeshRecord* mesh, bool autocam);
void deleteObject(int32_t slot);

// Rebuilds the root frame's matrix from the item position, angles, scale and
// order, and marks the scene changed.
void rebuildTransform(ObjectRecord& o);
// Computes the world matrix of every frame from the root down.
void computeWorldMatrices(ObjectRecord& o);
// Frame of limb `index`, nullptr when the model has none.
Frame* findFrame(Frame* root, int32_t limb);
// Visits every mesh node of the model, depth first.
template <typename F>
void forEachMeshNode(Frame& f, F&& fn) {
    for (MeshNode& n : f.meshes) fn(f, n);
    for (auto& c : f.children) forEachMeshNode(*c, fn);
}
// Collision centre, radius and size from the vertices (object space).
void computeMeasures(ObjectRecord& o);
// Writes stored normals times the fade factor into every node's vertices.
void applyFade(ObjectRecord& o);

// The scene changed since collision data were last refreshed.
extern bool sceneChanged;

core::HandlerTable objectHandlers();
void resetObjects();

template <typename F>
void forEachObject(F&& f) {
    for (int32_t s = firstObjectSlot(); s >= 0; s = nextObjectSlot(s)) f(objectAt(s));
}

}  // namespace vantor::engine3d
