// Object-level collision: which objects carry shapes, the lazy refresh of their
// placements while the scene has changed, the contact callback and the
// OBJECT HIT[ / OBJECT COLLISION[ queries. Objects are known by their slot;
// the scene tells this layer about creation, deletion, shape changes and scene
// changes, and provides limb world matrices through a TransformSource.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "runtime/engine3d/collision/registry.h"
#include "runtime/engine3d/collision/shape_codes.h"

namespace vantor::engine3d::collision {

// What the scene answers about its objects while placements are refreshed and
// queries are made.
class TransformSource {
public:
    virtual bool locked(int slot) const = 0;  // locked to the screen
    // World matrix of a limb's frame (the root's pivot applied), as drawn.
    virtual Affine limbWorld(int slot, int limb) const = 0;

protected:
    ~TransformSource() = default;
};

// A target of a query: 0 any object, else an object slot.
inline constexpr int kAnyObject = 0;
// A target number that is not an existing object: the query answers 0.
inline constexpr int kMissingObject = -1;

inline constexpr Identifier kSlotFactor = 100000;
inline Identifier identifier(int slot, int limb) { return Identifier(slot) * kSlotFactor + limb; }

class Contacts {
public:
    explicit Contacts(const TransformSource& scene) : scene_(&scene) {}

    // Forgets every object and shape (the 3D state reset).
    void reset();

    // A new object: collision on (matrices start with it off), no shapes yet.
    void objectCreated(int slot, int number, bool collisionOn = true);
    // Releases the object's shapes and its state.
    void objectDeleted(int slot);

    // Command semantics. `nodes` are all mesh nodes of the object's model.
    void setCollisionOn(int slot, std::span<const NodeGeometry> nodes);                // code 52, on
    void setCollisionOff(int slot);                                                    // code 0, off, shapes released
    void setCollisionShapes(int slot, int code, std::span<const NodeGeometry> nodes);  // 51, 52, 99

    // Building blocks: the code and on flag as stored; shapes built from the
    // object's code (releasing nothing), released per object or per limb.
    // Each of these marks the scene changed.
    void setShapeCode(int slot, int code);
    void buildShapes(int slot, const ShapeParams& params, std::span<const NodeGeometry> nodes);
    void releaseShapes(int slot);
    void releaseLimbShapes(int slot, int limb);  // HIDE LIMB; SHOW LIMB builds with zero params

    int shapeCode(int slot) const;
    bool collisionOn(int slot) const;

    void markSceneChanged() { sceneChanged_ = true; }
    bool sceneChanged() const { return sceneChanged_; }

    // OBJECT COLLISION[ (a contact every time) and OBJECT HIT[ (a contact once
    // until a query finds none). target: a slot, kAnyObject or kMissingObject.
    // Results: 1/0 for a target, the touching object's number for any.
    int32_t objectCollision(int slot, int target);
    int32_t objectHit(int slot, int target);

    // Refreshes placements when the scene changed; true when an object was refreshed.
    bool refresh();
    // The pair test with the contact callback applied.
    void testPairs(PairSearch search = PairSearch::sweep);

    const Registry& registry() const { return registry_; }

private:
    struct ShapeEntry {
        Handle handle;
        int limb;
        Vec3 centreOffset;
    };
    struct ObjectState {
        bool exists = false;
        int number = 0;
        bool on = false;
        int code = shape_code::kBoxes;
        int hitSlot = 0;
        int targetSlot = 0;
        bool targetHit = false;
        int32_t lastResult = 0;
        std::vector<ShapeEntry> shapes;
    };

    ObjectState* find(int slot);
    const ObjectState* find(int slot) const;
    bool queryable(int slot) const;
    int32_t contact(int slot, int target);
    void onContact(Identifier a, Identifier b);

    const TransformSource* scene_;
    std::vector<ObjectState> objects_;  // by slot
    Registry registry_;
    bool sceneChanged_ = false;
};

}  // namespace vantor::engine3d::collision
