// The display's 3D device: created with the display surfaces (3D requested),
// released with them, and realised on the GL device (platform/device3d.h)
// only when a program first needs it: the first 3D pass, texture or
// capability query. A 2D-only program never touches GL.
//
// The 3D engine renders between beginPass() and endPass(): beginPass makes
// the device, uploads the back buffer when 2D drawing changed it since the
// last pass, clears the depth buffer when the frame asked for it and sets the
// device's default states; endPass reads the result back into the back
// buffer. Inside a pass the engine calls platform::device3d directly.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/platform/device3d.h"

namespace vantor::display::device3d {

// What the 3D device can do; every field 0 means nothing is offered.
struct Capabilities {
    int32_t blendMode = 0;      // 0 to 9
    int32_t textureFilter = 0;  // 0 none, 1 bilinear, 2 anisotropic
    int32_t fogSupported = 0;
    int32_t vertexFog = 0;
    int32_t tableFog = 0;
    int32_t wBuffer = 0;
    int32_t transformedVertices = 0;
};

// Source and destination blend factors for semi-transparent 3D drawing.
struct BlendPair {
    platform::device3d::Blend source = platform::device3d::Blend::one;
    platform::device3d::Blend destination = platform::device3d::Blend::zero;
};

// The capability summary from a device's offer (pure: the tests in their
// order, the last that holds wins). Emulation forces filter mode 0.
Capabilities summarise(const platform::device3d::Info& info, bool emulation);
// The blend pair of a blend mode (mode 0: one, zero).
BlendPair blendPairOf(int32_t blendMode);
// The device kind on this platform: "HAL" on a hardware renderer, "RGB" on a
// software one.
const char* kindOf(const platform::device3d::Info& info);

// Realises the device when it is not yet, then answers. Without a device
// (none requested, or GL unavailable) the summary is all zero, the kind empty.
const Capabilities& capabilities();
const std::string& deviceKind();
BlendPair semiTransparentBlend();
// True when a 3D device is (or can be made) in use.
bool available();

// The camera and lighting defaults that the device creation sets: the 3D
// engine keeps them current (ambient colour 0xRRGGBB, ambient proportion,
// near and far planes, camera matrix).
struct SceneDefaults {
    uint32_t ambient = 0xFFFFFF;
    float ambientProportion = 0.5f;
    float nearPlane = 1.0f, farPlane = 3000.0f;
    platform::device3d::Matrix view = platform::device3d::kIdentity;
};
SceneDefaults& sceneDefaults();
// The default projection: field of view pi / 8, aspect 1, the given planes
// (row-vector, left-handed, depth 0..1).
platform::device3d::Matrix perspective(float fieldOfView, float aspect, float nearPlane, float farPlane);

// Display seam (Part of the display's surface creation).
bool createZBuffer(bool videoMemory, int32_t width, int32_t height);
bool createDevice(int32_t width, int32_t height);
// Pre-frame step: the next pass starts with a cleared depth buffer.
void clearZBuffer();
void release();

// Around the 3D engine's rendering of a frame. beginPass is false when no
// device can be had (the engine then draws nothing).
bool beginPass();
void endPass();
// True while between beginPass and endPass.
bool inPass();
// Changes each time the GL device is opened anew: device textures and buffers
// made under an older generation are gone.
uint32_t generation();

// Textures (the texture store): numbers are store records, -1 or 0 none.
// From image entry `imageIndex` (made on first use, kept on the image).
int32_t textureFromImage(int32_t imageIndex);
// From a picture file: media pack first, then the current directory tree; -1
// when it cannot be found or read.
int32_t textureFromFile(const std::string& name);
// A 32 x 32 texture of one colour (0xRRGGBB).
int32_t textureOfColour(int32_t rgb);
// The device texture of a record (0 when none or released).
platform::device3d::TextureId textureHandle(int32_t record);
// Size of a record's texture and of the picture it was made from.
struct TextureSize {
    int32_t width = 0, height = 0, sourceWidth = 0, sourceHeight = 0;
};
TextureSize textureSize(int32_t record);
void releaseTexture(int32_t record);
// Display re-create and exit: every record's device texture goes; records stay.
void releaseAllTextures();
// Texture size for a picture of w x h on this device (powers of two, limits).
TextureSize textureSizeFor(int32_t w, int32_t h);

// Count of textures changed since the 3D engine last looked (grab refreshes).
uint32_t textureChanges();

// Start of a run: texture store empty.
void resetTextures();

}  // namespace vantor::display::device3d
