// Collision commands and queries, and the scene's collision hooks.
#include "runtime/engine3d/collision_commands.h"

#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/engine3d/collision/contacts.h"
#include "runtime/engine3d/hooks.h"
#include "runtime/engine3d/objects.h"

namespace vantor::engine3d::collision {

using core::intOperand;
using core::operand;
namespace error = core::error;

namespace {

// World matrices of the scene's limbs as drawn (root pivot applied; a glued
// object's root takes the glue matrix). An object's frames are computed once
// per refresh: `computed` names the slot whose world matrices are current.
class SceneTransforms final : public TransformSource {
public:
    bool locked(int slot) const override { return itemOf(objectAt(slot)).d3.locked != 0; }
    Affine limbWorld(int slot, int limb) const override {
        ObjectRecord& o = objectAt(slot);
        if (computed_ != slot) {
            computeWorldMatrices(o);
            computed_ = slot;
        }
        Mat4 world;
        const Frame* f = findFrame(o.model.root.get(), limb);
        if (f) world = f->world;
        if (limb == 0) hooks::gluedWorldMatrix(o, world);
        return Affine::fromRows4x4(&world.m[0][0]);
    }
    void forget() { computed_ = -1; }

private:
    mutable int computed_ = -1;
};

SceneTransforms transforms;
Contacts contacts(transforms);
int32_t globalCollision = 0;

int slotOf(const ObjectRecord& o) { return itemOf(o).d3.objectSlot; }

// The geometry of the object's mesh nodes (all of them, or one limb's) as the
// layer takes it; triangle indices are widened only for polygon shapes.
class Nodes {
public:
    Nodes(ObjectRecord& o, int code, int limb = -1) {
        if (!o.model.root) return;
        forEachMeshNode(*o.model.root, [&](Frame&, MeshNode& n) {
            if (limb >= 0 && n.limb != limb) return;
            nodes_.push_back({&n, {}});
            if (code == shape_code::kPolygons) nodes_.back().indices.assign(n.indices.begin(), n.indices.end());
        });
        for (const Entry& e : nodes_) {
            const MeshNode& n = *e.node;
            const VertexView view{n.vertices.empty() ? nullptr : &n.vertices[0].x, n.vertices.size(),
                                  sizeof(Vertex) / sizeof(float)};
            geometry_.push_back({n.limb, view, e.indices});
        }
    }
    std::span<const NodeGeometry> all() const { return geometry_; }

private:
    struct Entry {
        const MeshNode* node;
        std::vector<uint32_t> indices;
    };
    std::vector<Entry> nodes_;
    std::vector<NodeGeometry> geometry_;
};

// The sizes the creating command gave, as the layer reads them.
ShapeParams paramsOf(const ObjectRecord& o) { return {o.shapeSize.x, o.shapeSize.y, o.shapeSize.z}; }

// The scene's changes since the last query reach the layer.
void takeSceneChanges() {
    if (sceneChanged) contacts.markSceneChanged();
    sceneChanged = false;
    transforms.forget();
}

// The object operand: 7006 out of range, 7008 not in use; nullptr after raising.
ObjectRecord* objectOperand() {
    const int32_t n = intOperand();
    if (n < 1 || n > kMaxObjectNumber) return core::raiseError(error::ObjectNumberRange), nullptr;
    ObjectRecord* o = objectByNumber(n);
    if (!o) core::raiseError(error::ObjectDoesNotExist);
    return o;
}

// --- Commands ---

template <int32_t value>
void setGlobalCollision() {
    globalCollision = value;
}

void collisionOn() {
    ObjectRecord* o = objectOperand();
    if (!o) return;
    o->shape = CollisionShape::boxes;
    o->collisionOn = 1;
    contacts.setCollisionOn(slotOf(*o), Nodes(*o, shape_code::kBoxes).all());
}

void collisionOff() {
    ObjectRecord* o = objectOperand();
    if (!o) return;
    o->shape = CollisionShape::none;
    o->collisionOn = 0;
    contacts.setCollisionOff(slotOf(*o));
}

template <CollisionShape shape>
void collisionShapes() {
    ObjectRecord* o = objectOperand();
    if (!o) return;
    o->shape = shape;
    contacts.setCollisionShapes(slotOf(*o), int(shape), Nodes(*o, int(shape)).all());
}

// --- Queries ---

template <int32_t (Contacts::*query)(int, int)>
void contactQuery() {
    core::Cell& result = operand();
    ObjectRecord* o = objectOperand();
    const int32_t target = intOperand();
    if (!o) return;
    if (!limbExists(*o, 0)) return core::raiseError(error::LimbDoesNotExist2);
    const int targetSlot = target == 0 ? kAnyObject : objectSlot(target) != 0 ? objectSlot(target) : kMissingObject;
    takeSceneChanges();
    result.i = (contacts.*query)(slotOf(*o), targetSlot);
}

template <float (*value)(const ObjectRecord&)>
void measureQuery() {
    core::Cell& result = operand();
    ObjectRecord* o = objectOperand();
    if (!o) return;
    result.f = value(*o);
}

float radiusOf(const ObjectRecord& o) { return o.collisionRadius; }
float centreX(const ObjectRecord& o) { return o.collisionCentre.x; }
float centreY(const ObjectRecord& o) { return o.collisionCentre.y; }
float centreZ(const ObjectRecord& o) { return o.collisionCentre.z; }

constexpr core::HandlerEntry kHandlers[] = {
    {7061, setGlobalCollision<1>},
    {7062, setGlobalCollision<0>},
    {7063, collisionOn},
    {7064, collisionOff},
    {7067, collisionShapes<CollisionShape::spheres>},
    {7074, collisionShapes<CollisionShape::boxes>},
    {7071, collisionShapes<CollisionShape::polygons>},
    {7519, contactQuery<&Contacts::objectHit>},
    {7520, contactQuery<&Contacts::objectCollision>},
    {7661, measureQuery<radiusOf>},
    {7662, measureQuery<centreX>},
    {7663, measureQuery<centreY>},
    {7664, measureQuery<centreZ>},
};

}  // namespace

void registerObject(const ObjectRecord& o) { contacts.objectCreated(slotOf(o), o.number, o.collisionOn != 0); }

core::HandlerTable collisionHandlers() { return kHandlers; }

void resetCollision() {
    contacts.reset();
    transforms.forget();
    globalCollision = 0;
}

}  // namespace vantor::engine3d::collision

// The scene's collision hooks.
namespace vantor::engine3d::hooks {

using namespace collision;

void objectCreated(ObjectRecord& o) { registerObject(o); }

// Every node releases its old shape and takes one of the object's code.
void buildCollisionShapes(ObjectRecord& o) {
    const int slot = slotOf(o);
    const int code = int(o.shape);
    contacts.setShapeCode(slot, code);
    contacts.releaseShapes(slot);
    contacts.buildShapes(slot, paramsOf(o), Nodes(o, code).all());
}

void releaseLimbShapes(ObjectRecord& o, int32_t limb) { contacts.releaseLimbShapes(slotOf(o), limb); }

// The limb's shapes made again with the object's code and all sizes 0.
void rebuildLimbShapes(ObjectRecord& o, int32_t limb) {
    const int slot = slotOf(o);
    contacts.releaseLimbShapes(slot, limb);
    contacts.buildShapes(slot, {}, Nodes(o, int(o.shape), limb).all());
}

void forgetObjectCollision(ObjectRecord& o) { contacts.objectDeleted(slotOf(o)); }

}  // namespace vantor::engine3d::hooks
