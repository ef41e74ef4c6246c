// Camera commands and queries, ambient light, fog, the backdrop, the 2D
// order and the capability queries.
#include "runtime/engine3d/camera.h"

#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/display/device3d.h"
#include "runtime/display/display.h"
#include "runtime/display/images.h"
#include "runtime/engine3d/objects.h"
#include "runtime/engine3d/primitives.h"
#include "runtime/engine3d/textures.h"

namespace vantor::engine3d {

using core::floatOperand;
using core::intOperand;
using core::operand;
using core::requestRefresh;

Camera camera;
Lighting lighting;
Fog fog;
Backdrop backdrop;
int32_t drawOrder = 0;

namespace {

constexpr int kAngleRange = 7019, kNotPositive = 110, kRange = 7912, kAmbientRange = 7911, kNoFog = 7901,
              kImageRange = 501, kNoImage = 502;

// The backdrop grid: 3 x 2 tiles over 1.595 x 1.2, stood up in front of the
// start-up camera at z = 1 so that it covers the screen.
constexpr float kBackdropWidth = 1.595f, kBackdropHeight = 1.2f;
constexpr int32_t kBackdropAcross = 3, kBackdropDown = 2;
constexpr Vec3 kBackdropPosition{-0.8f, -0.6f, 1.0f};
constexpr uint32_t kBackdropColour = 128;

bool angleInRange(float a) { return a >= 0.0f && a <= 360.0f; }

// The view undoes the camera's own placement: move the world by minus the position, then turn it
// by the negated angles. With order flag 1 the product is the exact inverse of the rotation
// moveCamera uses, Rx * Ry * Rz.
Mat4 angleView() {
    const Vec3 a = camera.angles;
    const Mat4 r = camera.orderFlag == 1 ? rotationZ(-a.z) * rotationY(-a.y) * rotationX(-a.x)
                                         : rotationX(-a.x) * rotationY(-a.y) * rotationZ(-a.z);
    return translation(Vec3{} - camera.position) * r;
}

void positionCamera() {
    const float x = floatOperand(), y = floatOperand(), z = floatOperand();
    const Vec3 p{x, y, z};
    // The target moves by the same distance, so the camera keeps its direction; this has to come
    // before position is overwritten. Going from (0, 0, 0) to (10, 0, 0), a target of (0, 0, 100)
    // becomes (10, 0, 100).
    camera.target = camera.target + (p - camera.position);
    camera.position = p;
    rebuildView();
    requestRefresh();
}

void pointCamera() {
    const float x = floatOperand(), y = floatOperand(), z = floatOperand();
    camera.target = {x, y, z};
    camera.mode = ViewMode::lookAt;
    rebuildView();
    // Keeps the angles in step with the new direction, as moveCamera and the turn commands start
    // from them and not from the target.
    camera.angles = pointingAngles(camera.target - camera.position);
    requestRefresh();
}

void rotateCamera() {
    const float x = floatOperand(), y = floatOperand(), z = floatOperand();
    // All three are tested before anything is stored, so a refused call leaves the camera as it
    // was.
    if (!angleInRange(x) || !angleInRange(y) || !angleInRange(z)) return core::raiseError(kAngleRange);
    camera.angles = {x * kDegreesToRadians, y * kDegreesToRadians, z * kDegreesToRadians};
    camera.mode = ViewMode::angles;
    rebuildView();
    requestRefresh();
}

template <float Vec3::*axis>
void rotateCameraAxis() {
    const float a = floatOperand();
    if (!angleInRange(a)) return core::raiseError(kAngleRange);
    camera.angles.*axis = a * kDegreesToRadians;
    camera.mode = ViewMode::angles;
    rebuildView();
    requestRefresh();
}

void moveCamera() {
    const float step = floatOperand();
    const Vec3 a = camera.angles;
    // The step along the camera's own z axis is turned into world space, so a negative step moves
    // backwards. The target goes along, which keeps the direction in look-at mode.
    const Vec3 d = transformVector({0, 0, step}, rotationX(a.x) * rotationY(a.y) * rotationZ(a.z));
    camera.position = camera.position + d;
    camera.target = camera.target + d;
    rebuildView();
    requestRefresh();
}

template <int sign>
void turnCamera() {
    const float angle = floatOperand();
    if (!(angle > 0.0f)) return core::raiseError(kNotPositive);
    camera.angles.y = wrapDegrees(camera.angles.y * kRadiansToDegrees + float(sign) * angle) * kDegreesToRadians;
    camera.mode = ViewMode::angles;
    rebuildView();
    requestRefresh();
}

void setCameraRange() {
    const float n = floatOperand(), f = floatOperand();
    // A far range of zero or less has its own error, so it is tested first. After that the near
    // range must be at least 1 and the far one greater: 1 and 1 is refused. The negated tests also
    // catch NaN.
    if (!(f > 0.0f)) return core::raiseError(kNotPositive);
    if (!(n >= 1.0f) || !(f > n)) return core::raiseError(kRange);
    camera.nearRange = n;
    camera.farRange = f;
    rebuildProjection();
    core::endSlice();
}

// Only the angle view reads the flag, so in look-at mode the change shows once a command switches
// to angles.
template <int32_t flag>
void setCameraOrder() {
    camera.orderFlag = flag;
    rebuildView();
    requestRefresh();
}

template <int32_t on>
void setAutocam() {
    camera.autocam = on;
}

template <float Vec3::*axis>
void cameraPosition() {
    operand().f = camera.position.*axis;
}

template <float Vec3::*axis>
void cameraAngle() {
    operand().f = camera.angles.*axis * kRadiansToDegrees;
}

void setAmbientLight() {
    const int32_t percent = intOperand();
    if (percent < 0 || percent > 100) return core::raiseError(kAmbientRange);
    lighting.ambientProportion = double(percent) / 100.0;
}

bool fogAvailable() {
    if (display::device3d::capabilities().fogSupported) return true;
    core::raiseWarning(kNoFog);
    return false;
}

void fogOn() {
    if (fogAvailable()) fog.on = 1;
}
void fogOff() {
    if (fogAvailable()) fog.on = 0;
}
// The operand is read before the check, so it is consumed even when fog is missing and only a
// warning is raised.
void fogDistance() {
    const int32_t d = intOperand();
    if (fogAvailable()) fog.distance = float(d);
}
void fogColor() {
    const int32_t c = intOperand();
    if (fogAvailable()) fog.colour = uint32_t(c) & 0xFFFFFFu;
}

// Builds the grid mesh, wraps it in an object and gives it a plain colour texture. It does not
// switch the backdrop on; the callers request that through activationRequested. objectSlot stays 0
// when no object can be made.
void makeBackdrop() {
    // Cleared before createObject, so that a check of this flag during the creation cannot start a
    // second backdrop.
    backdrop.pending = 0;
    const MeshRecord grid = primitives::grid(kBackdropWidth, kBackdropHeight, kBackdropAcross, kBackdropDown);
    const int32_t meshSlot = takeMesh();
    meshAt(meshSlot) = grid;
    for (Vec3& n : meshAt(meshSlot).normals) n = {0, 8, 0};
    const int32_t slot = createObject(0, &meshAt(meshSlot), false);
    // No object took the mesh, so its slot has to be given back here.
    if (slot == 0) return releaseMesh(meshSlot);
    ObjectRecord& o = objectAt(slot);
    o.limbs[0].meshSlot = meshSlot;
    display::DisplayItem& it = itemOf(o);
    it.visible = 0;
    // A locked object is drawn with the start-up view, so the backdrop stays put when the camera
    // moves.
    it.d3.locked = 1;
    it.d3.x = kBackdropPosition.x, it.d3.y = kBackdropPosition.y, it.d3.z = kBackdropPosition.z;
    o.angle.x = 270;
    rebuildTransform(o);
    backdrop.objectSlot = slot;
    backdrop.textureSlot = colourTexture(kBackdropColour);
    setLimbTexture(o, 0, backdrop.textureSlot);
}

void backdropOn() {
    backdrop.pending = 0;
    if (backdrop.objectSlot == 0) makeBackdrop();
    backdrop.activationRequested = 1;
}

void backdropOff() {
    // Clearing pending also cancels the automatic backdrop, which the first object creation would
    // otherwise make and request to be shown.
    backdrop.pending = 0;
    backdrop.on = 0;
}

void setBackdropTexture(int32_t slot) {
    backdrop.textureSlot = slot;
    setLimbTexture(objectAt(backdrop.objectSlot), 0, slot);
}

void textureBackdrop() {
    const int32_t image = intOperand();
    if (backdrop.objectSlot == 0) return;
    if (image < 1 || image > display::kMaxImageNumber) return core::raiseError(kImageRange);
    const int32_t index = display::imageIndex(image);
    if (index == 0) return core::raiseError(kNoImage);
    setBackdropTexture(textureOfImage(index));
}

void colorBackdrop() {
    const int32_t colour = intOperand();
    if (backdrop.objectSlot == 0) return;
    setBackdropTexture(colourTexture(uint32_t(colour)));
}

void scrollBackdrop() {
    const int32_t x = intOperand(), y = intOperand();
    if (backdrop.objectSlot == 0) return;
    ObjectRecord& o = objectAt(backdrop.objectSlot);
    MeshRecord& m = meshAt(o.limbs[0].meshSlot);
    // The offsets are percentages and absolute, not added to earlier ones: x = 25 and y = 50 give
    // a = 0.25, c = 1.25, b = 0.5, d = 1.5. Every group of four vertices gets the same corners, so
    // each tile spans one full texture.
    const float a = float(x) / 100.0f, b = float(y) / 100.0f, c = a + 1, d = b + 1;
    for (size_t t = 0; t + 3 < m.texCoords.size(); t += 4) {
        m.texCoords[t] = {a, d};
        m.texCoords[t + 1] = {c, d};
        m.texCoords[t + 2] = {c, b};
        m.texCoords[t + 3] = {a, b};
    }
    if (o.model.root)
        for (MeshNode& n : o.model.root->meshes) {
            buildMeshNode(m, n);
            // buildMeshNode takes the normals from the mesh again, so the object's fade has to be
            // multiplied in afresh.
            for (Vertex& v : n.vertices) v.nx *= o.model.fade, v.ny *= o.model.fade, v.nz *= o.model.fade;
        }
}

template <int32_t order>
void setDrawOrder() {
    drawOrder = order;
}

template <bool (*available)()>
void capability() {
    operand().i = available() ? 1 : 0;
}
bool alphaBlending() { return display::device3d::capabilities().blendMode != 0; }
bool filtering() { return display::device3d::capabilities().textureFilter != 0; }
bool fogQuery() { return display::device3d::capabilities().fogSupported != 0; }
bool blit3D() { return display::screen.blit3DAvailable; }

constexpr core::HandlerEntry kHandlers[] = {
    {7051, positionCamera},
    {7052, pointCamera},
    {7053, rotateCamera},
    {7054, moveCamera},
    {7055, rotateCameraAxis<&Vec3::x>},
    {7056, rotateCameraAxis<&Vec3::y>},
    {7057, rotateCameraAxis<&Vec3::z>},
    {7058, turnCamera<-1>},
    {7059, turnCamera<1>},
    {7081, setCameraRange},
    {7082, setCameraOrder<0>},
    {7083, setCameraOrder<1>},
    {7084, setAutocam<1>},
    {7085, setAutocam<0>},
    {7541, cameraPosition<&Vec3::x>},
    {7542, cameraPosition<&Vec3::y>},
    {7543, cameraPosition<&Vec3::z>},
    {7544, cameraAngle<&Vec3::x>},
    {7545, cameraAngle<&Vec3::y>},
    {7546, cameraAngle<&Vec3::z>},
    {7911, setAmbientLight},
    {7901, fogOn},
    {7902, fogOff},
    {7903, fogDistance},
    {7904, fogColor},
    {7921, backdropOn},
    {7922, backdropOff},
    {7923, textureBackdrop},
    {7924, colorBackdrop},
    {7925, scrollBackdrop},
    {7931, setDrawOrder<0>},
    {7932, setDrawOrder<1>},
    {7981, capability<alphaBlending>},
    {7982, capability<filtering>},
    {7983, capability<fogQuery>},
    {7984, capability<blit3D>},
};

}  // namespace

void rebuildView() {
    if (camera.mode == ViewMode::lookAt)
        lookAtView(camera.position, camera.target, camera.view);
    else
        camera.view = angleView();
}

void rebuildProjection() { perspective(camera.nearRange, camera.farRange, camera.projection); }

// Steps back twice the size and up by half: r = 50 gives position (0, 25, -100) and a range of 1
// to 5000. The limits cover tiny objects: r = 0.5 gives z = -2 and a range of 1 to 100.
void placeCameraFor(float r) {
    camera.position = {0, r / 2, std::min(-2 * r, -2.0f)};
    camera.target = {};
    camera.mode = ViewMode::lookAt;
    rebuildView();
    camera.nearRange = std::max(r / 100, 1.0f);
    camera.farRange = std::max(r * 100, 100.0f);
    rebuildProjection();
}

void makeBackdropIfPending() {
    if (!backdrop.pending || backdrop.objectSlot != 0) return;
    makeBackdrop();
    backdrop.activationRequested = 1;
}

core::HandlerTable cameraHandlers() { return kHandlers; }

void resetCamera() {
    camera = Camera{};
    rebuildView();
    // Taken after rebuildView, since a fresh Camera has no computed view yet; later camera
    // commands leave this copy alone.
    camera.startupView = camera.view;
    rebuildProjection();
    lighting = Lighting{};
    fog = Fog{};
    backdrop = Backdrop{};
    drawOrder = 0;
}

}  // namespace vantor::engine3d
