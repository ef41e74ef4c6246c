// The object store, object creation and deletion, transforms and the object
// commands and queries.
#include "runtime/engine3d/objects.h"

#include <algorithm>
#include <cmath>

#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/display/device3d.h"
#include "runtime/display/images.h"
#include "runtime/display/slot_pool.h"
#include "runtime/engine3d/camera.h"
#include "runtime/engine3d/collision/shape_codes.h"
#include "runtime/engine3d/hooks.h"
#include "runtime/engine3d/textures.h"

namespace vantor::engine3d {

using core::floatOperand;
using core::intOperand;
using core::operand;
using core::requestRefresh;

bool sceneChanged = false;

namespace {

display::SlotPool<ObjectRecord> store;
display::NumberTable numbers(kMaxObjectNumber);

constexpr int kMeshRange = 7001, kNoMesh = 7003, kObjectRange = 7006, kObjectExists = 7007, kNoObject = 7008,
              kAngleRange = 7019, kFadeRange = 7031, kImageRange = 501, kNoImage = 502;

bool inRange(int32_t n) { return n >= 1 && n <= kMaxObjectNumber; }

// Reads the object operand and checks it; nullptr after raising the error.
ObjectRecord* checkedObject(int32_t n) {
    // The range test has to come first, because the number indexes the table on the next line.
    if (!inRange(n)) return core::raiseError(kObjectRange), nullptr;
    if (numbers[size_t(n)] == 0) return core::raiseError(kNoObject), nullptr;
    return &store[numbers[size_t(n)]];
}
ObjectRecord* objectOperand() { return checkedObject(intOperand()); }

// Both ends count, so 360 is accepted here and wrapDegrees then brings it into the record's range,
// which stops short of 360. A NaN fails both comparisons and is refused.
bool angleInRange(float a) { return a >= 0.0f && a <= 360.0f; }

// The texture slot an image operand names: 0 for image 0; -1 after an error.
int32_t imageTextureOperand(int32_t n) {
    if (n < 0 || n > display::kMaxImageNumber) return core::raiseError(kImageRange), -1;
    if (n == 0) return 0;
    const int32_t index = display::imageIndex(n);
    if (index == 0) return core::raiseError(kNoImage), -1;
    return index;
}

// The limbs vector is allocated ahead to its capacity, so its length is not the number of limbs.
// The walk ends at the first entry that does not exist and does not reach one behind such a gap.
template <typename F>
void forEachLimb(ObjectRecord& o, F&& f) {
    for (int32_t l = 0; l < int32_t(o.limbs.size()) && o.limbs[size_t(l)].exists; ++l) f(l);
}

// --- Commands ---

void makeObject() {
    const int32_t n = intOperand(), mesh = intOperand(), image = intOperand();
    if (!inRange(n)) return core::raiseError(kObjectRange);
    if (numbers[size_t(n)] != 0) return core::raiseError(kObjectExists);
    if (mesh < 0 || mesh > kMaxMeshNumber) return core::raiseError(kMeshRange);
    if (mesh != 0 && !meshByNumber(mesh)) return core::raiseError(kNoMesh);
    // The number, mesh and image are all checked before createObject runs, so a refused command
    // leaves no half-made object behind.
    const int32_t imageIndex = imageTextureOperand(image);
    if (imageIndex < 0) return;
    const MeshRecord* record = mesh != 0 ? meshByNumber(mesh) : nullptr;
    const int32_t slot = createObject(n, record, true);
    // createObject gives 0 when the mesh cannot form a node; the command then ends with no object
    // and raises no error of its own.
    if (slot == 0) return;
    ObjectRecord& o = store[slot];
    if (imageIndex > 0) {
        setLimbTexture(o, 0, textureOfImage(imageIndex));
        o.limbs[0].imageNumber = image;
        o.limbs[0].imageSlot = imageIndex;
    }
    o.shape = CollisionShape::boxes;
    hooks::buildCollisionShapes(o);
    requestRefresh();
}

void deleteObjectCommand() {
    ObjectRecord* o = objectOperand();
    if (!o) return;
    deleteObject(numbers[size_t(o->number)]);
    requestRefresh();
}

// Only the value 1 counts as yes for each flag. With solid 1, opaque 0 and cull 2 the object is
// filled, transparent and not culled.
void setFlags(display::Item3D& d, display::DisplayItem& it, int32_t solid, int32_t opaque, int32_t cull) {
    d.wireframe = solid != 1;
    it.transparent = opaque != 1;
    d.cull = cull == 1;
}

void setObject() {
    const int32_t n = intOperand(), solid = intOperand(), opaque = intOperand(), cull = intOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    display::DisplayItem& it = itemOf(*o);
    setFlags(it.d3, it, solid, opaque, cull);
    requestRefresh();
}

void setObjectFiltered() {
    const int32_t n = intOperand(), solid = intOperand(), opaque = intOperand(), cull = intOperand(),
                  filter = intOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    display::DisplayItem& it = itemOf(*o);
    setFlags(it.d3, it, solid, opaque, cull);
    it.d3.filter = filter == 1;
    requestRefresh();
}

void positionObject() {
    const int32_t n = intOperand();
    const float x = floatOperand(), y = floatOperand(), z = floatOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    display::Item3D& d = itemOf(*o).d3;
    d.x = x, d.y = y, d.z = z;
    rebuildTransform(*o);
    requestRefresh();
}

void rotateObject() {
    const int32_t n = intOperand();
    const float x = floatOperand(), y = floatOperand(), z = floatOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    // All three angles are tested before one is stored, so a bad z cannot leave x and y already
    // turned.
    if (!angleInRange(x) || !angleInRange(y) || !angleInRange(z)) return core::raiseError(kAngleRange);
    o->angle = {wrapDegrees(x), wrapDegrees(y), wrapDegrees(z)};
    rebuildTransform(*o);
    requestRefresh();
}

template <float Vec3::*axis>
void rotateOneAxis() {
    const int32_t n = intOperand();
    const float a = floatOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    if (!angleInRange(a)) return core::raiseError(kAngleRange);
    o->angle.*axis = wrapDegrees(a);
    rebuildTransform(*o);
    requestRefresh();
}

void scaleObject() {
    const int32_t n = intOperand(), x = intOperand(), y = intOperand(), z = intOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    // Operands are percentages of the model's own size, not of its current scale: 250 gives 2.5,
    // and 100 restores the original size.
    o->scale = {float(x) / 100.0f, float(y) / 100.0f, float(z) / 100.0f};
    rebuildTransform(*o);
    requestRefresh();
}

void pointObject() {
    const int32_t n = intOperand();
    const float x = floatOperand(), y = floatOperand(), z = floatOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    const display::Item3D& d = itemOf(*o).d3;
    // The direction runs from the object to the target. The angles come back in radians, so they
    // are converted and wrapped; the turn about Z is set to 0.
    const Vec3 a = pointingAngles(Vec3{x, y, z} - Vec3{d.x, d.y, d.z});
    o->angle = {wrapDegrees(a.x * kRadiansToDegrees), wrapDegrees(a.y * kRadiansToDegrees), 0.0f};
    rebuildTransform(*o);
    requestRefresh();
}

void moveObject() {
    const int32_t n = intOperand();
    const float step = floatOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    // The step (0, 0, step) is turned by the object's angles and added to its position, so a
    // negative step goes backwards. The pivot and the chosen rotation order do not take part.
    const Vec3 move = transformVector({0, 0, step}, facingRotation(o->angle));
    display::Item3D& d = itemOf(*o).d3;
    d.x += move.x, d.y += move.y, d.z += move.z;
    rebuildTransform(*o);
    requestRefresh();
}

void fixObjectPivot() {
    ObjectRecord* o = objectOperand();
    if (!o) return;
    // The current turn moves into the root's pivot, which computeWorldMatrices applies ahead of
    // the local matrix, and the angles restart from zero. Clearing the angles first would lose the
    // turn.
    if (o->model.root) o->model.root->pivot = facingRotation(o->angle);
    o->angle = {};
    rebuildTransform(*o);
}

template <RotationOrder order>
void setRotationOrder() {
    ObjectRecord* o = objectOperand();
    if (!o) return;
    o->order = order;
    rebuildTransform(*o);
}

template <int32_t display::Item3D::*flag, int32_t value>
void setItemFlag() {
    ObjectRecord* o = objectOperand();
    if (!o) return;
    itemOf(*o).d3.*flag = value;
    requestRefresh();
}

template <int32_t value>
void setVisible() {
    ObjectRecord* o = objectOperand();
    if (!o) return;
    itemOf(*o).visible = value;
    requestRefresh();
}

void ghostOn() {
    ObjectRecord* o = objectOperand();
    if (!o) return;
    // On a device that reports no blend mode the flag keeps its old value and the command ends
    // without an error.
    if (display::device3d::capabilities().blendMode != 0) itemOf(*o).d3.ghost = 1;
    requestRefresh();
}

void fadeObject() {
    const int32_t n = intOperand(), percent = intOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    if (percent < 0 || percent > 100) return core::raiseError(kFadeRange);
    o->model.fade = float(percent) / 100.0f;
    applyFade(*o);
    requestRefresh();
}

void textureObject() {
    const int32_t n = intOperand(), image = intOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    const int32_t index = imageTextureOperand(image);
    if (index < 0) return;
    // Image 0 gives texture 0, which is still written to the limbs, unlike makeObject, where image
    // 0 leaves the limb's texture alone.
    const int32_t texture = index > 0 ? textureOfImage(index) : 0;
    forEachLimb(*o, [&](int32_t l) {
        setLimbTexture(*o, l, texture);
        o->limbs[size_t(l)].imageNumber = image;
        o->limbs[size_t(l)].imageSlot = index;
    });
    requestRefresh();
}

void colorObject() {
    const int32_t n = intOperand(), colour = intOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    // Fetched once and shared by the limbs. Their image number and slot are cleared below, so the
    // records stop naming an image they no longer show.
    const int32_t texture = colourTexture(uint32_t(colour));
    forEachLimb(*o, [&](int32_t l) {
        setLimbTexture(*o, l, texture);
        o->limbs[size_t(l)].imageNumber = 0;
        o->limbs[size_t(l)].imageSlot = 0;
    });
    requestRefresh();
}

void scrollObjectTexture() {
    const int32_t n = intOperand();
    const float du = floatOperand(), dv = floatOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    forEachLimb(*o, [&](int32_t l) { scrollLimbTexture(*o, l, du, dv); });
    requestRefresh();
}

// --- Queries ---

void objectExist() {
    core::Cell& result = operand();
    const int32_t n = intOperand();
    if (!inRange(n)) return core::raiseError(kObjectRange);
    // A missing object is an answer here, 0, while a number out of range raises an error and
    // leaves the result unwritten.
    result.i = numbers[size_t(n)] != 0 ? 1 : 0;
}

template <float (*value)(ObjectRecord&)>
void floatQuery() {
    core::Cell& result = operand();
    ObjectRecord* o = objectOperand();
    if (!o) return;
    result.f = value(*o);
}

float positionX(ObjectRecord& o) { return itemOf(o).d3.x; }
float positionY(ObjectRecord& o) { return itemOf(o).d3.y; }
float positionZ(ObjectRecord& o) { return itemOf(o).d3.z; }
float angleX(ObjectRecord& o) { return wrapDegrees(o.angle.x); }
float angleY(ObjectRecord& o) { return wrapDegrees(o.angle.y); }
float angleZ(ObjectRecord& o) { return wrapDegrees(o.angle.z); }
float sizeOf(ObjectRecord& o) { return o.size; }

void objectVisible() {
    core::Cell& result = operand();
    ObjectRecord* o = objectOperand();
    if (!o) return;
    result.i = itemOf(*o).visible ? 1 : 0;
}

using display::Item3D;
constexpr core::HandlerEntry kHandlers[] = {
    {7008, makeObject},
    {7009, deleteObjectCommand},
    {7010, setObject},
    {7039, setObjectFiltered},
    {7021, positionObject},
    {7022, rotateObject},
    {7028, rotateOneAxis<&Vec3::x>},
    {7029, rotateOneAxis<&Vec3::y>},
    {7030, rotateOneAxis<&Vec3::z>},
    {7031, scaleObject},
    {7616, pointObject},
    {7617, moveObject},
    {7618, fixObjectPivot},
    {7036, setRotationOrder<RotationOrder::xyz>},
    {7037, setRotationOrder<RotationOrder::zyx>},
    {7023, setVisible<0>},
    {7024, setVisible<1>},
    {7025, ghostOn},
    {7026, setItemFlag<&Item3D::ghost, 0>},
    {7034, fadeObject},
    {7032, setItemFlag<&Item3D::locked, 1>},
    {7033, setItemFlag<&Item3D::locked, 0>},
    {7035, textureObject},
    {7038, colorObject},
    {7201, scrollObjectTexture},
    {7511, objectExist},
    {7512, floatQuery<positionX>},
    {7513, floatQuery<positionY>},
    {7514, floatQuery<positionZ>},
    {7515, floatQuery<angleX>},
    {7516, floatQuery<angleY>},
    {7517, floatQuery<angleZ>},
    {7518, objectVisible},
    {7671, floatQuery<sizeOf>},
};

// Collects the vertices in object space. Limb 0 uses the identity instead of its local matrix, so
// the object's position, angles and scale stay out of the result. A vertex (1, 0, 0) in a child of
// the root whose local matrix only shifts by (0, 2, 0) is collected as (1, 2, 0).
void measure(const Frame& f, const Mat4& parent, std::vector<Vec3>& points) {
    const Mat4 world = f.limb == 0 ? Mat4::identity() : f.local * parent;
    for (const MeshNode& n : f.meshes)
        for (const Vertex& v : n.vertices) points.push_back(transformPoint({v.x, v.y, v.z}, world));
    for (const auto& c : f.children) measure(*c, world, points);
}

void worldOf(Frame& f, const Mat4& parent) {
    f.world = f.local * parent;
    for (auto& c : f.children) worldOf(*c, f.world);
}

}  // namespace

ObjectRecord* objectByNumber(int32_t number) {
    if (!inRange(number) || numbers[size_t(number)] == 0) return nullptr;
    return &store[numbers[size_t(number)]];
}
ObjectRecord& objectAt(int32_t slot) { return store[slot]; }
int32_t objectSlot(int32_t number) { return inRange(number) ? numbers[size_t(number)] : 0; }
display::DisplayItem& itemOf(const ObjectRecord& o) { return display::item(o.item); }
// Slot 0 counts as used in the pool although it holds no object, so the walk steps over it here
// and in nextObjectSlot.
int32_t firstObjectSlot() {
    const int32_t s = store.usedHead();
    return s == 0 ? store.next(0) : s;
}
int32_t nextObjectSlot(int32_t slot) {
    const int32_t s = store.next(slot);
    return s == 0 ? store.next(0) : s;
}

// Builds the parts in the order they depend on each other: node, slot, display item, limb 0, root
// frame, then the transform and measures that read them. The number is not checked, so the caller
// must know that it is in range and free.
int32_t createObject(int32_t number, const MeshRecord* mesh, bool autocam) {
    makeBackdropIfPending();
    MeshNode node;
    // Done before a slot or an item is taken, so a mesh that cannot form a node leaves nothing to
    // undo.
    if (mesh && !buildMeshNode(*mesh, node)) return 0;
    const int32_t slot = store.take();
    store[slot] = ObjectRecord{};
    const int32_t itemIndex = display::takeItem();
    ObjectRecord& o = store[slot];
    o.exists = 1;
    o.number = number;
    o.item = itemIndex;
    display::DisplayItem& it = display::item(itemIndex);
    it.is3D = 1;
    it.imageEntry = 0;
    it.layer = 0;
    it.visible = 1;
    it.backSave = 0;
    it.transparent = 0;
    it.d3 = display::Item3D{};
    // Links the item back to its record. It must follow the reset of d3 above, which would wipe
    // it.
    it.d3.objectSlot = slot;
    o.limbCapacity = kStartLimbCapacity;
    o.limbs.assign(size_t(kStartLimbCapacity), LimbRecord{});
    initialiseLimb(o, 0);
    o.model.root = std::make_unique<Frame>();
    if (mesh) {
        node.limb = 0;
        o.model.root->meshes.push_back(std::move(node));
    }
    o.limbCount = 1;
    rebuildTransform(o);
    computeMeasures(o);
    hooks::objectCreated(o);
    // A number of 0 or below stays out of the table, so such an object can be reached by its slot
    // only. The creation hook has already run, before the number could be looked up.
    if (number > 0) numbers.set(size_t(number), slot);
    if (autocam && camera.autocam) placeCameraFor(o.size);
    return slot;
}

void deleteObject(int32_t slot) {
    ObjectRecord& o = store[slot];
    // The hooks are handed the record itself, so they run while it is still whole.
    hooks::forgetObjectGlue(o);
    hooks::forgetObjectFile(o);
    hooks::forgetObjectAnimation(o);
    hooks::forgetObjectCollision(o);
    display::releaseItem(o.item);
    for (const LimbRecord& l : o.limbs)
        if (l.meshSlot > 0) releaseMesh(l.meshSlot);
    if (o.number > 0) numbers.set(size_t(o.number), 0);
    // Overwriting the record destroys its frames and mesh nodes, and with them their device
    // copies, before the slot can be handed out again.
    store[slot] = ObjectRecord{};
    store.giveBack(slot);
    sceneChanged = true;
}

// Refreshes only the root's local matrix. World matrices stay as they were until
// computeWorldMatrices runs, and the pivot is not touched.
void rebuildTransform(ObjectRecord& o) {
    const display::Item3D& d = itemOf(o).d3;
    if (o.model.root) o.model.root->local = localTransform(o.scale, o.angle, o.order, {d.x, d.y, d.z});
    sceneChanged = true;
}

// The root uses its pivot where other frames use their own local matrix, so the model is turned by
// the pivot first and then scaled, rotated and placed by local.
void computeWorldMatrices(ObjectRecord& o) {
    if (!o.model.root) return;
    Frame& root = *o.model.root;
    root.world = root.pivot * root.local;
    for (auto& c : root.children) worldOf(*c, root.world);
}

Frame* findFrame(Frame* f, int32_t limb) {
    if (!f) return nullptr;
    if (f->limb == limb) return f;
    for (auto& c : f->children)
        if (Frame* found = findFrame(c.get(), limb)) return found;
    return nullptr;
}

// Works from the vertices as they are now, so the results go stale when the geometry changes.
// Scaling the object does not affect them, since measure leaves the root's transform out.
void computeMeasures(ObjectRecord& o) {
    std::vector<Vec3> points;
    if (o.model.root) measure(*o.model.root, Mat4::identity(), points);
    std::vector<collision::Vec3> exact(points.size());
    for (size_t i = 0; i < points.size(); ++i) exact[i] = {points[i].x, points[i].y, points[i].z};
    const collision::ObjectExtent e = collision::objectExtent(exact);
    o.collisionCentre = {float(e.centre.x), float(e.centre.y), float(e.centre.z)};
    o.collisionRadius = e.radius;
    o.size = e.size;
}

// Starts from the stored normals each time, so fades do not build up: 50 percent twice leaves a
// factor of 0.5, not 0.25, and 100 restores the full normals.
void applyFade(ObjectRecord& o) {
    if (!o.model.root) return;
    const float k = o.model.fade;
    forEachMeshNode(*o.model.root, [k](Frame&, MeshNode& n) {
        for (size_t i = 0; i < n.vertices.size() && i < n.normals.size(); ++i) {
            n.vertices[i].nx = n.normals[i].x * k;
            n.vertices[i].ny = n.normals[i].y * k;
            n.vertices[i].nz = n.normals[i].z * k;
        }
        // Marks the device's buffer for this node as out of date; without it the old normals would
        // go on being drawn.
        ++n.revision;
    });
}

core::HandlerTable objectHandlers() { return kHandlers; }

void resetObjects() {
    store.reset();
    store.take();  // slot 0: no object
    numbers.clear();
    sceneChanged = false;
}

}  // namespace vantor::engine3d
