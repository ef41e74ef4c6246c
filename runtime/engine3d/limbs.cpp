// Limb records, the limb commands and queries, limb world data and the limb checklist.
#include "runtime/engine3d/limbs.h"

#include "runtime/core/checklist.h"
#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/display/images.h"
#include "runtime/engine3d/hooks.h"
#include "runtime/engine3d/objects.h"
#include "runtime/engine3d/textures.h"

namespace vantor::engine3d {

using core::floatOperand;
using core::intOperand;
using core::operand;
using core::requestRefresh;

namespace {

constexpr int kMeshRange = 7001, kNoMesh = 7003, kObjectRange = 7006, kNoObject = 7008, kAngleRange = 7019,
              kLimbRange = 7021, kLimbSequence = 7022, kNoLimb = 7023, kLimbExists = 7024, kCannotLink = 7025,
              kLimbAfterMissing = 7026, kAlreadyLinked = 7027, kImageRange = 501, kNoImage = 502;

// Raises 7006 for a number out of range and 7008 for one not in use. The caller only has to return
// on nullptr, as the error is already raised.
ObjectRecord* checkedObject(int32_t n) {
    if (n < 1 || n > kMaxObjectNumber) return core::raiseError(kObjectRange), nullptr;
    ObjectRecord* o = objectByNumber(n);
    if (!o) core::raiseError(kNoObject);
    return o;
}

// The bound is the allocated capacity, not the number of limbs in use, so a limb in range may
// still not exist and its exists flag needs its own test.
bool inLimbRange(const ObjectRecord& o, int32_t l) { return l >= 0 && l < o.limbCapacity; }

// Object, limb in range and existing; nullptr after raising.
ObjectRecord* checkedLimb(int32_t n, int32_t limb) {
    ObjectRecord* o = checkedObject(n);
    if (!o) return nullptr;
    if (!inLimbRange(*o, limb)) return core::raiseError(kLimbRange), nullptr;
    if (!o->limbs[size_t(limb)].exists) return core::raiseError(kNoLimb), nullptr;
    return o;
}

// Climbs the parent links from f, counting f itself. linkLimb relies on it to keep the frame tree
// free of cycles.
bool isAncestorOrSelf(const Frame* candidate, const Frame* f) {
    for (; f; f = f->parent)
        if (f == candidate) return true;
    return false;
}

// Every mesh node of the limb's frame (the limb index is carried by the nodes).
template <typename F>
void forLimbNodes(ObjectRecord& o, int32_t limb, F&& fn) {
    // A limb without a frame is passed over silently. fn receives the scene's own nodes by
    // reference, so its changes take effect in place.
    if (Frame* f = findFrame(o.model.root.get(), limb))
        for (MeshNode& n : f->meshes) fn(n);
}

// --- Commands ---

void addLimb() {
    // All operands are read before the first check, so an early return leaves none of them unread.
    const int32_t n = intOperand(), limb = intOperand(), mesh = intOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    // Mesh 0 is accepted and gives a limb whose frame has no mesh nodes.
    if (mesh < 0 || mesh > kMaxMeshNumber) return core::raiseError(kMeshRange);
    if (mesh != 0 && !meshByNumber(mesh)) return core::raiseError(kNoMesh);
    // Limb 0 cannot be added, and an index beyond the capacity raises 7022 here, not the 7021 of
    // the other limb commands.
    if (limb < 1 || limb >= o->limbCapacity) return core::raiseError(kLimbSequence);
    if (o->limbs[size_t(limb)].exists) return core::raiseError(kLimbExists);
    // Limbs are added without gaps: limb 3 needs limb 2, and limb 1 needs no predecessor.
    // refreshLimbWorldData depends on this, as it stops at the first missing limb.
    if (limb != 1 && !o->limbs[size_t(limb - 1)].exists) return core::raiseError(kLimbAfterMissing);
    // This may resize the limb vector, so a LimbRecord reference taken earlier would dangle
    // afterwards.
    initialiseLimb(*o, limb);
    auto frame = std::make_unique<Frame>();
    frame->name = "userframe";
    frame->limb = limb;
    bool made = true;
    if (mesh != 0) {
        MeshNode node;
        made = buildMeshNode(*meshByNumber(mesh), node);
        node.limb = limb;
        frame->meshes.push_back(std::move(node));
    }
    if (made && o->model.root) {
        frame->parent = o->model.root.get();
        // A new limb starts as a child of the root until linkLimb moves it. The frame must be in
        // the tree before rebuildLimbMatrix runs, because that looks it up from the root.
        o->model.root->children.push_back(std::move(frame));
        rebuildLimbMatrix(*o, limb);
        applyFade(*o);
    }
    ++o->limbCount;
    // Adding a limb switches the whole object to box shapes, whatever it had before. The shape is
    // set first because the hook reads its code from the object.
    o->shape = CollisionShape::boxes;
    hooks::buildCollisionShapes(*o);
    sceneChanged = true;
}

void linkLimb() {
    const int32_t n = intOperand(), child = intOperand(), parent = intOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    if (!inLimbRange(*o, child) || !inLimbRange(*o, parent)) return core::raiseError(kLimbRange);
    if (!o->limbs[size_t(child)].exists || !o->limbs[size_t(parent)].exists) return core::raiseError(kNoLimb);
    // Linking a limb to itself is reported as a range error.
    if (child == parent) return core::raiseError(kLimbRange);
    // initialiseLimb sets the flag and a successful link clears it, so a second link of the same
    // limb raises 7027.
    if (!o->limbs[size_t(child)].unlinked) return core::raiseError(kAlreadyLinked);
    Frame* c = findFrame(o->model.root.get(), child);
    Frame* p = findFrame(o->model.root.get(), parent);
    // A frame without a parent, such as the root, cannot be moved. A limb also cannot go under its
    // own descendant: with 3 below 2, linking 2 to 3 would cut both off from the root in a cycle.
    if (!c || !p || !c->parent || isAncestorOrSelf(c, p)) return core::raiseError(kCannotLink);
    auto& siblings = c->parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
        if (it->get() == c) {
            // Ownership is taken out before the erase, which would otherwise destroy the frame and
            // its children. The erase invalidates the iterator, so the loop has to end here.
            std::unique_ptr<Frame> moved = std::move(*it);
            siblings.erase(it);
            moved->parent = p;
            p->children.push_back(std::move(moved));
            break;
        }
    o->limbs[size_t(child)].unlinked = 0;
    sceneChanged = true;
}

void offsetLimb() {
    const int32_t n = intOperand(), limb = intOperand();
    const float x = floatOperand(), y = floatOperand(), z = floatOperand();
    ObjectRecord* o = checkedLimb(n, limb);
    if (!o) return;
    // The record keeps offset, angle and scale separately and the matrix is rebuilt from all
    // three, so the commands may come in any order without losing each other's values.
    o->limbs[size_t(limb)].offset = {x, y, z};
    rebuildLimbMatrix(*o, limb);
}

void rotateLimb() {
    const int32_t n = intOperand(), limb = intOperand();
    const float x = floatOperand(), y = floatOperand(), z = floatOperand();
    ObjectRecord* o = checkedLimb(n, limb);
    if (!o) return;
    // All three angles are checked before one is stored, so a bad value leaves the limb unchanged.
    // The negated form also rejects NaN, for which both comparisons are false.
    for (float a : {x, y, z})
        if (!(a >= 0.0f && a <= 360.0f)) return core::raiseError(kAngleRange);
    o->limbs[size_t(limb)].angle = {x, y, z};
    rebuildLimbMatrix(*o, limb);
}

void scaleLimb() {
    const int32_t n = intOperand(), limb = intOperand(), x = intOperand(), y = intOperand(), z = intOperand();
    ObjectRecord* o = checkedLimb(n, limb);
    if (!o) return;
    // Scales come as whole percentages: 150 becomes 1.5. The conversion to float comes before the
    // division, which would otherwise truncate 150 / 100 to 1.
    o->limbs[size_t(limb)].scale = {float(x) / 100.0f, float(y) / 100.0f, float(z) / 100.0f};
    rebuildLimbMatrix(*o, limb);
}

void textureLimb() {
    const int32_t n = intOperand(), limb = intOperand(), image = intOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    if (image < 0 || image > display::kMaxImageNumber) return core::raiseError(kImageRange);
    // Image 0 means no texture and skips the lookup. For another number, index 0 says that the
    // image does not exist.
    const int32_t index = image != 0 ? display::imageIndex(image) : 0;
    if (image != 0 && index == 0) return core::raiseError(kNoImage);
    // The limb is checked after the image, so when both are wrong the image error is the one
    // raised.
    if (!checkedLimb(n, limb)) return;
    setLimbTexture(*o, limb, index != 0 ? textureOfImage(index) : 0);
    o->limbs[size_t(limb)].imageNumber = image;
    o->limbs[size_t(limb)].imageSlot = index;
}

void colorLimb() {
    const int32_t n = intOperand(), limb = intOperand(), colour = intOperand();
    ObjectRecord* o = checkedLimb(n, limb);
    if (!o) return;
    setLimbTexture(*o, limb, colourTexture(uint32_t(colour)));
    // The texture now comes from a colour, so the image number is cleared and the texture query
    // answers 0.
    o->limbs[size_t(limb)].imageNumber = 0;
    o->limbs[size_t(limb)].imageSlot = 0;
}

// Hiding and showing share this body. Visibility is written to the record, which the query reads,
// and to the frame and its nodes. A hidden limb also gives up its collision shapes, and showing it
// builds them again.
template <int32_t shown>
void showLimb() {
    const int32_t n = intOperand(), limb = intOperand();
    ObjectRecord* o = checkedLimb(n, limb);
    if (!o) return;
    o->limbs[size_t(limb)].visible = shown;
    if (Frame* f = findFrame(o->model.root.get(), limb)) f->visible = shown;
    forLimbNodes(*o, limb, [](MeshNode& node) { node.visible = shown; });
    if (shown)
        hooks::rebuildLimbShapes(*o, limb);
    else
        hooks::releaseLimbShapes(*o, limb);
}

void scrollLimb() {
    const int32_t n = intOperand(), limb = intOperand();
    const float du = floatOperand(), dv = floatOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    // The limb number is not checked here: scrollLimbTexture ignores a missing limb, so no error
    // is raised for it.
    scrollLimbTexture(*o, limb, du, dv);
    requestRefresh();
}

void changeMesh() {
    const int32_t n = intOperand(), limb = intOperand(), mesh = intOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    if (!inLimbRange(*o, limb)) return core::raiseError(kLimbRange);
    // Mesh 0 is refused here, unlike in addLimb.
    if (mesh < 1 || mesh > kMaxMeshNumber) return core::raiseError(kMeshRange);
    const MeshRecord* m = meshByNumber(mesh);
    if (!m) return core::raiseError(kNoMesh);
    if (!o->limbs[size_t(limb)].exists) return core::raiseError(kNoLimb);
    // Each node gets its own freshly built geometry, and only vertices, normals and indices are
    // moved over, so texture, limb number and visibility stay. If the build fails, the node keeps
    // its old geometry and revision.
    forLimbNodes(*o, limb, [&](MeshNode& node) {
        MeshNode fresh;
        if (!buildMeshNode(*m, fresh)) return;
        node.vertices = std::move(fresh.vertices);
        node.normals = std::move(fresh.normals);
        node.indices = std::move(fresh.indices);
        ++node.revision;
    });
    sceneChanged = true;
    requestRefresh();
}

void limbChecklist() {
    ObjectRecord* o = checkedObject(intOperand());
    if (!o) return;
    core::beginFill(true, true);
    // A lambda cannot name itself, so it is passed in as self to recurse. Parents are listed
    // before their children. The root and other frames with no positive limb number get no entry,
    // but their children are still visited.
    const auto walk = [](const auto& self, const Frame& f) -> void {
        if (f.limb > 0) core::appendEntry(f.name, f.limb);
        for (const auto& c : f.children) self(self, *c);
    };
    if (o->model.root) walk(walk, *o->model.root);
    core::endFill(true);
}

// --- Queries: result, object, limb ---

void limbExist() {
    core::Cell& result = operand();
    const int32_t n = intOperand(), limb = intOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    // An index beyond the capacity is an error, while a free index within it answers 0.
    if (!inLimbRange(*o, limb)) return core::raiseError(kLimbRange);
    result.i = o->limbs[size_t(limb)].exists ? 1 : 0;
}

// T selects the cell member written, f for float and i for integers, so it has to match what the
// program reads back. When a check fails, the result cell is left untouched.
template <typename T, T (*value)(ObjectRecord&, LimbRecord&)>
void limbQuery() {
    core::Cell& result = operand();
    const int32_t n = intOperand(), limb = intOperand();
    ObjectRecord* o = checkedLimb(n, limb);
    if (!o) return;
    if constexpr (std::is_same_v<T, float>)
        result.f = value(*o, o->limbs[size_t(limb)]);
    else
        result.i = value(*o, o->limbs[size_t(limb)]);
}

int32_t linkOf(ObjectRecord&, LimbRecord& l) { return l.link; }
int32_t textureOf(ObjectRecord&, LimbRecord& l) { return l.imageNumber; }
int32_t visibleOf(ObjectRecord&, LimbRecord& l) { return l.visible; }
float offsetX(ObjectRecord&, LimbRecord& l) { return l.offset.x; }
float offsetY(ObjectRecord&, LimbRecord& l) { return l.offset.y; }
float offsetZ(ObjectRecord&, LimbRecord& l) { return l.offset.z; }
float angleX(ObjectRecord&, LimbRecord& l) { return l.angle.x; }
float angleY(ObjectRecord&, LimbRecord& l) { return l.angle.y; }
float angleZ(ObjectRecord&, LimbRecord& l) { return l.angle.z; }
// The comma operator refreshes the world data before the field is read. The reference l stays
// valid, because the refresh updates records in place and does not resize the vector.
float positionX(ObjectRecord& o, LimbRecord& l) { return refreshLimbWorldData(o), l.worldPosition.x; }
float positionY(ObjectRecord& o, LimbRecord& l) { return refreshLimbWorldData(o), l.worldPosition.y; }
float positionZ(ObjectRecord& o, LimbRecord& l) { return refreshLimbWorldData(o), l.worldPosition.z; }
// Directions are stored in radians and converted to degrees only for the answer.
float directionX(ObjectRecord& o, LimbRecord& l) { return refreshLimbWorldData(o), l.direction.x * kRadiansToDegrees; }
float directionY(ObjectRecord& o, LimbRecord& l) { return refreshLimbWorldData(o), l.direction.y * kRadiansToDegrees; }
float directionZ(ObjectRecord& o, LimbRecord& l) { return refreshLimbWorldData(o), l.direction.z * kRadiansToDegrees; }

constexpr core::HandlerEntry kHandlers[] = {
    {7011, addLimb},
    {7016, linkLimb},
    {7013, offsetLimb},
    {7014, rotateLimb},
    {7015, scaleLimb},
    {7012, textureLimb},
    {7018, colorLimb},
    {7019, showLimb<0>},
    {7020, showLimb<1>},
    {7202, scrollLimb},
    {7027, changeMesh},
    {7003, limbChecklist},
    {7521, limbExist},
    {7522, limbQuery<int32_t, linkOf>},
    {7523, limbQuery<int32_t, textureOf>},
    {7524, limbQuery<float, offsetX>},
    {7525, limbQuery<float, offsetY>},
    {7526, limbQuery<float, offsetZ>},
    {7527, limbQuery<float, angleX>},
    {7528, limbQuery<float, angleY>},
    {7529, limbQuery<float, angleZ>},
    {7533, limbQuery<float, positionX>},
    {7534, limbQuery<float, positionY>},
    {7535, limbQuery<float, positionZ>},
    {7536, limbQuery<int32_t, visibleOf>},
    {7537, limbQuery<float, directionX>},
    {7538, limbQuery<float, directionY>},
    {7539, limbQuery<float, directionZ>},
};

}  // namespace

// Makes room for the limb and resets its record. The capacity doubles until it is at least 4 above
// the index: with capacity 8, limb 4 fits, while limb 5 raises it to 16. The next index is
// therefore in range for addLimb. limbCapacity must start above 0, as doubling 0 would never end
// the loop.
void initialiseLimb(ObjectRecord& o, int32_t index) {
    while (index > o.limbCapacity - 4) {
        o.limbCapacity *= 2;
        o.limbs.resize(size_t(o.limbCapacity));
    }
    LimbRecord& l = o.limbs[size_t(index)];
    // Starting from a default record keeps values of an earlier limb at this index from showing
    // through.
    l = LimbRecord{};
    l.exists = 1;
    l.visible = 1;
    l.unlinked = 1;
}

// Only the local matrix is made here, from the limb's record and the object's rotation order.
// World matrices follow when computeWorldMatrices runs, so code that needs them must call that
// first. A limb without a frame only marks the scene as changed.
void rebuildLimbMatrix(ObjectRecord& o, int32_t index) {
    const LimbRecord& l = o.limbs[size_t(index)];
    if (Frame* f = findFrame(o.model.root.get(), index)) f->local = localTransform(l.scale, l.angle, o.order, l.offset);
    sceneChanged = true;
}

// Brings the stored world position and direction of the limbs up to date. World matrices are
// computed first, since both values are read from them. The loop ends at the first missing limb,
// and a limb without a frame keeps its old values.
void refreshLimbWorldData(ObjectRecord& o) {
    computeWorldMatrices(o);
    for (int32_t i = 0; i < o.limbCapacity && o.limbs[size_t(i)].exists; ++i) {
        const Frame* f = findFrame(o.model.root.get(), i);
        if (!f) continue;
        LimbRecord& l = o.limbs[size_t(i)];
        l.worldPosition = f->world.translation();
        // The direction is that of the limb's own +Z axis after its world matrix is applied.
        l.direction = pointingAngles(transformVector({0, 0, 1}, f->world));
    }
    o.busy = 1;
}

// Accepts any number: negative and too large ones answer false before the vector is indexed.
bool limbExists(const ObjectRecord& o, int32_t limb) {
    return limb >= 0 && limb < int32_t(o.limbs.size()) && o.limbs[size_t(limb)].exists;
}

void setLimbTexture(ObjectRecord& o, int32_t limb, int32_t slot) {
    forLimbNodes(o, limb, [slot](MeshNode& n) { n.textureSlot = slot; });
}

// The shift is added to the stored texture coordinates, so calls accumulate: du 0.25 twice moves u
// by 0.5. The revision goes up because the vertex data changed, as in changeMesh.
void scrollLimbTexture(ObjectRecord& o, int32_t limb, float du, float dv) {
    if (!limbExists(o, limb)) return;
    forLimbNodes(o, limb, [du, dv](MeshNode& n) {
        for (Vertex& v : n.vertices) v.u += du, v.v += dv;
        ++n.revision;
    });
}

core::HandlerTable limbHandlers() { return kHandlers; }

}  // namespace vantor::engine3d
