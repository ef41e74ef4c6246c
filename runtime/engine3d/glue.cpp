// Gluing an object to a limb of another: GLUE OBJECT TO LIMB, UNGLUE OBJECT
// and the world matrix a glued object draws under.
#include "runtime/engine3d/glue.h"
#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/engine3d/hooks.h"
#include "runtime/engine3d/objects.h"

namespace vantor::engine3d {

using core::intOperand;

namespace {

constexpr int kObjectRange = 7006, kNoObject = 7008, kLimbRange = 7021, kNoLimb = 7023;
constexpr int kMaxGlueDepth = 10;  // glue chains are followed this many levels at most

ObjectRecord* checkedObject(int32_t n) {
    if (n < 1 || n > kMaxObjectNumber) return core::raiseError(kObjectRange), nullptr;
    ObjectRecord* o = objectByNumber(n);
    if (!o) core::raiseError(kNoObject);
    return o;
}

// World matrix of limb `limb` of `o`, including the glue `o` itself hangs
// from (followed `depth` more levels).
Mat4 limbWorld(ObjectRecord& o, int32_t limb, int depth) {
    computeWorldMatrices(o);
    const Frame* f = findFrame(o.model.root.get(), limb);
    const Mat4 own = f ? f->world : Mat4::identity();
    if (o.gluedTo == 0 || depth <= 0) return own;
    ObjectRecord& target = objectAt(o.gluedTo);
    if (!target.exists) return own;
    return own * limbWorld(target, o.gluedLimb, depth - 1);
}

// Where the object's glued limb is: the translation it stays at when unglued.
Vec3 gluePosition(ObjectRecord& o) {
    ObjectRecord& target = objectAt(o.gluedTo);
    refreshLimbWorldData(target);
    return limbWorld(target, o.gluedLimb, kMaxGlueDepth - 1).translation();
}

void unglue(ObjectRecord& o) {
    if (o.gluedTo == 0) return;
    const Vec3 p = gluePosition(o);
    display::Item3D& d = itemOf(o).d3;
    d.x = p.x, d.y = p.y, d.z = p.z;
    o.gluedTo = 0;
    o.gluedLimb = 0;
    rebuildTransform(o);
}

void glueObjectToLimb() {
    const int32_t n = intOperand(), targetNumber = intOperand(), limb = intOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    ObjectRecord* target = checkedObject(targetNumber);
    if (!target) return;
    if (limb < 0 || limb >= target->limbCapacity) return core::raiseError(kLimbRange);
    if (!limbExists(*target, limb)) return core::raiseError(kNoLimb);
    o->gluedTo = objectSlot(targetNumber);
    o->gluedLimb = limb;
    display::Item3D& d = itemOf(*o).d3;
    d.x = d.y = d.z = 0;
    rebuildTransform(*o);
    core::requestRefresh();
}

void unglueObject() {
    ObjectRecord* o = checkedObject(intOperand());
    if (!o) return;
    unglue(*o);
    core::requestRefresh();
}

constexpr core::HandlerEntry kHandlers[] = {
    {7612, glueObjectToLimb},
    {7613, unglueObject},
};

}  // namespace

core::HandlerTable glueHandlers() { return kHandlers; }

namespace hooks {

bool gluedWorldMatrix(const ObjectRecord& o, Mat4& out) {
    if (o.gluedTo == 0) return false;
    ObjectRecord& target = objectAt(o.gluedTo);
    if (!target.exists) return false;
    out = limbWorld(target, o.gluedLimb, kMaxGlueDepth - 1);
    return true;
}

void forgetObjectGlue(ObjectRecord& o) {
    const int32_t slot = itemOf(o).d3.objectSlot;
    forEachObject([&](ObjectRecord& other) {
        if (other.gluedTo == slot && &other != &o) unglue(other);
    });
    o.gluedTo = 0;
}

}  // namespace hooks

}  // namespace vantor::engine3d
