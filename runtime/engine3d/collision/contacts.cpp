/*
 * Keeps collision state for each object slot and answers contact queries from it. The shapes built
 * from an object's nodes live in the registry while the slot's state holds their handles, so both
 * are added and removed together. Shape changes raise sceneChanged_, and refresh() then copies
 * limb placements from the scene into the registry and clears old hits. testPairs() reports
 * touching pairs to onContact(), which writes the hit fields that contact() reads, so placements
 * must be refreshed before pairs are tested.
 */
#include "runtime/engine3d/collision/contacts.h"

#include <algorithm>

namespace vantor::engine3d::collision {

void Contacts::reset() {
    objects_.clear();
    registry_.clear();
    sceneChanged_ = false;
}

Contacts::ObjectState* Contacts::find(int slot) {
    if (slot <= 0 || size_t(slot) >= objects_.size() || !objects_[size_t(slot)].exists) return nullptr;
    return &objects_[size_t(slot)];
}
const Contacts::ObjectState* Contacts::find(int slot) const { return const_cast<Contacts*>(this)->find(slot); }

void Contacts::objectCreated(int slot, int number, bool collisionOn) {
    if (slot <= 0) return;
    if (size_t(slot) >= objects_.size()) objects_.resize(size_t(slot) + 1);
    // Has to come before the state is reset, because the old state holds the handles needed to
    // remove its shapes from the registry.
    releaseShapes(slot);
    ObjectState& o = objects_[size_t(slot)];
    o = ObjectState{};
    o.exists = true;
    o.number = number;
    o.on = collisionOn;
}

void Contacts::objectDeleted(int slot) {
    if (!find(slot)) return;
    releaseShapes(slot);
    objects_[size_t(slot)] = ObjectState{};
}

void Contacts::setShapeCode(int slot, int code) {
    if (ObjectState* o = find(slot)) o->code = code;
    sceneChanged_ = true;
}

int Contacts::shapeCode(int slot) const {
    const ObjectState* o = find(slot);
    return o ? o->code : shape_code::kNone;
}

bool Contacts::collisionOn(int slot) const {
    const ObjectState* o = find(slot);
    return o && o->on;
}

void Contacts::buildShapes(int slot, const ShapeParams& params, std::span<const NodeGeometry> nodes) {
    ObjectState* o = find(slot);
    if (!o || o->code < 1) return;
    for (const NodeGeometry& node : nodes) {
        std::optional<NodeShape> s = nodeShape(o->code, params, node);
        if (!s) continue;
        const Handle h = registry_.add(identifier(slot, node.limb), std::move(s->shape));
        o->shapes.push_back({h, node.limb, s->centreOffset});
    }
    sceneChanged_ = true;
}

void Contacts::releaseShapes(int slot) {
    ObjectState* o = find(slot);
    if (!o) return;
    for (const ShapeEntry& e : o->shapes) registry_.remove(e.handle);
    o->shapes.clear();
    sceneChanged_ = true;
}

void Contacts::releaseLimbShapes(int slot, int limb) {
    ObjectState* o = find(slot);
    if (!o) return;
    std::erase_if(o->shapes, [&](const ShapeEntry& e) {
        if (e.limb != limb) return false;
        registry_.remove(e.handle);
        return true;
    });
    sceneChanged_ = true;
}

void Contacts::setCollisionOn(int slot, std::span<const NodeGeometry> nodes) {
    ObjectState* o = find(slot);
    if (!o) return;
    o->on = true;
    setCollisionShapes(slot, shape_code::kBoxes, nodes);
}

void Contacts::setCollisionOff(int slot) {
    ObjectState* o = find(slot);
    if (!o) return;
    o->on = false;
    o->code = shape_code::kNone;
    releaseShapes(slot);
}

void Contacts::setCollisionShapes(int slot, int code, std::span<const NodeGeometry> nodes) {
    if (!find(slot)) return;
    // The code is set first because buildShapes reads it, and the old shapes are released before
    // building because buildShapes only adds.
    setShapeCode(slot, code);
    releaseShapes(slot);
    buildShapes(slot, {}, nodes);
}

bool Contacts::refresh() {
    if (!sceneChanged_) return false;
    bool refreshed = false;
    for (size_t slot = 1; slot < objects_.size(); ++slot) {
        ObjectState& o = objects_[slot];
        if (!o.exists || !o.on || scene_->locked(int(slot))) continue;
        for (const ShapeEntry& e : o.shapes) {
            Affine world = scene_->limbWorld(int(slot), e.limb);
            // The offset is turned and scaled with the limb first, so the shape sits on its
            // geometry's centre, not on the limb's origin.
            world.translation = world.translation + world.applyLinear(e.centreOffset);
            registry_.setPlacement(e.handle, world);
        }
        o.hitSlot = 0;
        refreshed = true;
    }
    sceneChanged_ = false;
    return refreshed;
}

void Contacts::onContact(Identifier a, Identifier b) {
    const int s1 = int(a / kSlotFactor), s2 = int(b / kSlotFactor);
    if (s1 == s2) return;  // two limbs of one object
    for (const auto& [self, other] : {std::pair{s1, s2}, std::pair{s2, s1}}) {
        if (ObjectState* o = find(self)) {
            // Of several contacts in one test the last one reported stays here; targetHit keeps a
            // hit on the wanted object even so.
            o->hitSlot = other;
            if (o->targetSlot == other) o->targetHit = true;
        }
    }
}

void Contacts::testPairs(PairSearch search) {
    registry_.testPairs([this](Identifier a, Identifier b) { onContact(a, b); }, search);
}

bool Contacts::queryable(int slot) const {
    const ObjectState* o = find(slot);
    return o && o->on && !scene_->locked(slot);
}

int32_t Contacts::contact(int slot, int target) {
    if (!queryable(slot) || target == kMissingObject) return 0;
    ObjectState& a = objects_[size_t(slot)];
    if (target != kAnyObject) {
        if (!queryable(target)) return 0;
        a.targetSlot = target;
        a.targetHit = false;
        refresh();
        // Tests even when refresh() had nothing to do, since targetHit was just cleared.
        testPairs();
        return a.targetHit ? 1 : 0;
    }
    a.targetSlot = 0;
    // When nothing was refreshed, the hit stored by the last test is used again.
    if (refresh()) testPairs();
    const ObjectState* hit = find(a.hitSlot);
    return hit ? hit->number : 0;
}

int32_t Contacts::objectCollision(int slot, int target) {
    const int32_t result = contact(slot, target);
    if (ObjectState* o = find(slot)) o->lastResult = result;
    return result;
}

// Reports a contact only when it begins: starting from 0, results 0, 7, 7, 0, 7 come back as 0, 7,
// 0, 0, 7. lastResult is shared with objectCollision, so a call of that in between counts as well.
int32_t Contacts::objectHit(int slot, int target) {
    const int32_t result = contact(slot, target);
    ObjectState* o = find(slot);
    if (!o) return 0;
    const int32_t reported = o->lastResult == 0 ? result : 0;
    o->lastResult = result;
    return reported;
}

}  // namespace vantor::engine3d::collision
