// The display's 3D device: lazy realisation on the GL device, the capability
// summary, the default states of a new device, and the pass around the 3D
// engine's rendering that moves the back buffer in and out of the device.
#include "runtime/display/device3d.h"

#include <cmath>

#include "runtime/core/errors.h"
#include "runtime/display/display.h"

namespace vantor::display::device3d {

namespace gl = platform::device3d;
using gl::Blend;
using gl::State;

namespace {

struct Device {
    bool requested = false;  // the display asked for a device (createDevice)
    bool realised = false;   // the GL device is open with the defaults set
    bool failed = false;     // realising failed: no device until the next createDevice
    int32_t width = 0, height = 0;
    Capabilities caps;
    std::string kind;
    BlendPair blend;
    bool clearDepth = true;
    bool inPass = false;
    // The back buffer as the device last saw it: a pass uploads only when the
    // surface or its change count differs.
    const platform::Surface* seen = nullptr;
    uint64_t seenChanges = 0;
};
Device device;
uint32_t openings = 0;
const Capabilities kNoCapabilities{};
const std::string kNoKind;

// A device fault is an engine error; a device that faulted is given up until
// the display makes a new one (the program keeps running its 2D parts).
void fail() {
    const gl::Fault f = gl::fault();
    core::reportEngineError(gl::faultText(f == gl::Fault::none ? gl::Fault::noContext : f));
    if (device.realised) gl::close();
    device.realised = false;
    device.failed = true;
    device.inPass = false;
    device.seen = nullptr;
}

// Step 6 and 7 of the device creation: states, light, material, transforms.
void applyDefaults() {
    const SceneDefaults& d = sceneDefaults();
    // Clip volume 8 wide centred on 0 and as high as the display's aspect
    // asks: square pixels whatever the field of view.
    const float aspect = float(device.height) / float(device.width);
    gl::setViewport({0, 0, device.width, device.height, 0.0f, 1.0f, -4.0f, 4.0f * aspect, 8.0f, 8.0f * aspect});
    gl::setState(State::zEnable, uint32_t(device.caps.wBuffer ? gl::ZMode::w : gl::ZMode::on));
    gl::setState(State::zWrite, 1u);
    if (device.caps.blendMode >= 2) {
        gl::setState(State::srcBlend, uint32_t(device.blend.source));
        gl::setState(State::destBlend, uint32_t(device.blend.destination));
    }
    gl::setState(State::texturePerspective, 1u);
    gl::setState(State::specular, 0u);
    gl::setState(State::shade, uint32_t(gl::Shade::gouraud));
    gl::setState(State::dither, screen.emulation ? 0u : 1u);
    gl::setState(State::fill, uint32_t(gl::Fill::solid));
    gl::setState(State::cull, uint32_t(gl::Cull::counterClockwise));
    gl::setState(State::lighting, 1u);
    gl::setState(State::ambient, d.ambient & 0xFFFFFFu);
    gl::Light light;
    light.colour = {1, 1, 1, 1};
    light.dx = 0.2f;
    light.dy = -0.7f;
    light.dz = 0.1f;
    gl::setLight(0, light);
    gl::Material m;
    const float p = d.ambientProportion;
    m.diffuse = {1.0f - p, 1.0f - p, 1.0f - p, 1.0f};
    m.ambient = {p, p, p, 1.0f};
    gl::setMaterial(m);
    gl::setTransform(gl::Transform::world, gl::kIdentity);
    gl::setTransform(gl::Transform::view, d.view);
    gl::setTransform(gl::Transform::projection, perspective(0.3926991f, 1.0f, d.nearPlane, d.farPlane));
}

bool realise() {
    if (device.realised) return true;
    if (!device.requested || device.failed) return false;
    if (!gl::open(device.width, device.height)) {
        fail();
        return false;
    }
    device.caps = summarise(gl::info(), screen.emulation);
    // Emulation asks for the software device: the same renderer stands in for it.
    device.kind = screen.emulation ? "RGB" : kindOf(gl::info());
    device.blend = blendPairOf(device.caps.blendMode);
    device.realised = true;
    ++openings;
    device.clearDepth = true;
    device.seen = nullptr;
    applyDefaults();
    return true;
}

bool has(uint32_t caps, Blend b) { return (caps >> uint32_t(b)) & 1u; }

}  // namespace

Capabilities summarise(const gl::Info& info, bool emulation) {
    Capabilities c;
    c.transformedVertices = info.transformedVertices;
    struct Test {
        Blend s, t;
        int32_t mode;
    };
    static constexpr Test kTests[] = {
        {Blend::zero, Blend::invSrcColour, 9},
        {Blend::invDestColour, Blend::invSrcColour, 8},
        {Blend::zero, Blend::srcColour, 7},
        {Blend::destColour, Blend::zero, 6},
        {Blend::destColour, Blend::srcColour, 5},
        {Blend::destColour, Blend::one, 4},
        {Blend::one, Blend::one, 3},
        {Blend::invDestColour, Blend::one, 2},
        {Blend::one, Blend::invSrcColour, 1},
    };
    for (const Test& t : kTests)
        if (has(info.srcBlendCaps, t.s) && has(info.destBlendCaps, t.t)) c.blendMode = t.mode;
    if (info.linearFilter) c.textureFilter = 1;
    if (info.linearFilter && info.anisotropicFilter) c.textureFilter = 2;
    if (emulation) c.textureFilter = 0;
    c.fogSupported = info.tableFog || info.vertexFog;
    c.vertexFog = info.vertexFog;
    c.tableFog = info.tableFog && !info.vertexFog;
    c.wBuffer = info.wBuffer;
    return c;
}

BlendPair blendPairOf(int32_t mode) {
    static constexpr BlendPair kPairs[] = {
        {Blend::one, Blend::zero},
        {Blend::one, Blend::invSrcColour},
        {Blend::invDestColour, Blend::one},
        {Blend::one, Blend::one},
        {Blend::destColour, Blend::one},
        {Blend::destColour, Blend::srcColour},
        {Blend::destColour, Blend::zero},
        {Blend::zero, Blend::srcColour},
        {Blend::invDestColour, Blend::invSrcColour},
        {Blend::zero, Blend::invSrcColour},
    };
    return mode >= 0 && mode <= 9 ? kPairs[mode] : kPairs[0];
}

const char* kindOf(const gl::Info& info) { return info.software ? "RGB" : "HAL"; }

const Capabilities& capabilities() { return realise() ? device.caps : kNoCapabilities; }
const std::string& deviceKind() { return realise() ? device.kind : kNoKind; }
BlendPair semiTransparentBlend() { return realise() ? device.blend : BlendPair{}; }
bool available() { return realise(); }

SceneDefaults& sceneDefaults() {
    static SceneDefaults defaults;
    return defaults;
}

gl::Matrix perspective(float fov, float aspect, float zn, float zf) {
    // Left-handed, row vectors, depth 0 at the near plane and 1 at the far.
    const float h = 1.0f / std::tan(fov * 0.5f);
    const float w = h / aspect;
    const float q = zf / (zf - zn);
    return {w, 0, 0, 0, 0, h, 0, 0, 0, 0, q, 1, 0, 0, -q * zn, 0};
}

bool createZBuffer(bool, int32_t, int32_t) { return true; }

bool createDevice(int32_t width, int32_t height) {
    release();
    device.requested = true;
    device.width = width;
    device.height = height;
    return true;
}

void clearZBuffer() { device.clearDepth = true; }

void release() {
    releaseAllTextures();
    if (device.realised) gl::close();
    device = Device{};
}

bool beginPass() {
    platform::Surface* back = backBuffer();
    if (!back || !realise()) return false;
    if (back != device.seen || back->changeCount() != device.seenChanges) {
        if (back->width() != device.width || back->height() != device.height || !gl::uploadPicture(*back)) {
            fail();
            return false;
        }
    }
    if (device.clearDepth) gl::clear(false, 0, true, 1.0f);
    device.clearDepth = false;
    device.inPass = true;
    return true;
}

void endPass() {
    if (!device.inPass) return;
    device.inPass = false;
    platform::Surface* back = backBuffer();
    if (!back || !gl::readBack(*back)) {
        fail();
        return;
    }
    device.seen = back;
    device.seenChanges = back->changeCount();
}

bool inPass() { return device.inPass; }
uint32_t generation() { return openings; }

}  // namespace vantor::display::device3d
