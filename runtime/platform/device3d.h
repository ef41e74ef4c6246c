// The 3D device in the engine's terms: an immediate-mode, fixed-function
// renderer with Direct3D's conventions, drawing into an off-screen target of
// the display size with its own depth buffer (the Z-buffer).
//
// Conventions (what callers rely on; the backend maps them onto its library):
// - Matrices are row-vector 4x4 float matrices in row-major order, element
//   [row * 4 + column], exactly as Direct3D stores them (_11 _12 ... _44): a
//   point p transforms as p * M, translation sits in elements 12, 13, 14.
//   They are loaded as given; world * view * projection is the full transform.
// - Space is left-handed; after projection depth runs 0 (near) to 1 (far).
// - Front faces wind clockwise on screen; Cull::counterClockwise removes
//   faces that wind counter-clockwise, as Direct3D's default does.
// - Directional lights shine along their direction (the direction points from
//   the light towards the scene).
// - Colours of vertices are 0xAARRGGBB; colour values of states 0xRRGGBB.
// - With State::colourKey on, black texels (RGB 0,0,0) are not drawn.
// - The texture modulates the lit vertex colour.
//
// Nothing is created before open(): a program that never asks for 3D never
// loads the GL driver. Every call before open() or after a fault is ignored.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/platform/surface.h"

namespace vantor::platform::device3d {

using Matrix = std::array<float, 16>;
inline constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct Colour {
    float r = 0, g = 0, b = 0, a = 1;
};

// One vertex of a vertex buffer: position, normal, diffuse colour, texture
// coordinates (u right, v down, as Direct3D).
struct Vertex {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 0;
    uint32_t diffuse = 0xFFFFFFFF;
    float u = 0, v = 0;
};

// Blend factors with Direct3D's D3DBLEND numbering.
enum class Blend : uint32_t {
    zero = 1,
    one = 2,
    srcColour = 3,
    invSrcColour = 4,
    srcAlpha = 5,
    invSrcAlpha = 6,
    destAlpha = 7,
    invDestAlpha = 8,
    destColour = 9,
    invDestColour = 10,
};
enum class Cull : uint32_t { none = 1, clockwise = 2, counterClockwise = 3 };
enum class Fill : uint32_t { point = 1, wireframe = 2, solid = 3 };
enum class Shade : uint32_t { flat = 1, gouraud = 2 };
enum class ZMode : uint32_t { off = 0, on = 1, w = 2 };

// Render states. Values are integers (enums above, 0/1 flags, 0xRRGGBB
// colours) except fogStart and fogEnd, which carry a float's bits (use
// setState(State, float)). Only changes reach the library (state cache).
enum class State : uint8_t {
    zEnable,             // ZMode
    zWrite,              // 0/1
    alphaBlend,          // 0/1: blend with srcBlend/destBlend
    srcBlend,            // Blend
    destBlend,           // Blend
    cull,                // Cull
    fill,                // Fill
    shade,               // Shade
    lighting,            // 0/1: off draws the vertex colour as it is
    specular,            // 0/1
    dither,              // 0/1
    colourKey,           // 0/1: black texels transparent
    fog,                 // 0/1: linear vertex fog by eye distance
    fogColour,           // 0xRRGGBB
    fogStart,            // float
    fogEnd,              // float
    ambient,             // 0xRRGGBB ambient light
    textureFilter,       // 0 nearest, 1 bilinear, 2 anisotropic
    texturePerspective,  // 0/1 (always perspective-correct here)
    count
};
inline constexpr size_t kStateCount = size_t(State::count);

enum class Transform : uint8_t { world, view, projection };

// A directional light (the only kind the engine uses).
struct Light {
    Colour colour{1, 1, 1, 1};
    float dx = 0, dy = 0, dz = 1;  // direction the light travels
    bool enabled = true;
};
inline constexpr int kMaxLights = 8;

struct Material {
    Colour diffuse{1, 1, 1, 1};
    Colour ambient{0, 0, 0, 1};
    Colour specular{0, 0, 0, 1};
    Colour emissive{0, 0, 0, 1};
    float power = 0;
};

// What the device offers, in Direct3D's capability terms.
struct Info {
    std::string renderer;  // the library's renderer name ("llvmpipe (LLVM ...)")
    std::string vendor;
    bool software = false;  // a CPU rasteriser (llvmpipe, softpipe, swrast)
    int32_t maxTextureSize = 0;
    bool squareTexturesOnly = false;
    uint32_t srcBlendCaps = 0;   // bit (1 << Blend) for each factor offered as source
    uint32_t destBlendCaps = 0;  // and as destination
    bool linearFilter = false;
    bool anisotropicFilter = false;
    bool vertexFog = false;
    bool tableFog = false;
    bool wBuffer = false;
    bool transformedVertices = false;
};

// Faults that end the device's usefulness until it is opened again.
enum class Fault : uint8_t { none, noContext, contextLost, framebufferIncomplete, outOfMemory };
// The engine-error text of a fault.
inline const char* faultText(Fault fault) {
    switch (fault) {
        case Fault::none: return "";
        case Fault::noContext: return "Failed to create a D3D Device from BackBuffer Surface";
        case Fault::contextLost: return "The 3D device was lost";
        case Fault::framebufferIncomplete: return "Failed to create a D3D Device from BackBuffer Surface";
        case Fault::outOfMemory: return "Out of video memory for the 3D device";
    }
    return "";
}

using TextureId = uint32_t;  // 0: none
using BufferId = uint32_t;   // 0: none

// Opens the device: makes the window's GL context current (creating it on
// first use) and a render target of width x height with a depth buffer.
// Reopening with another size replaces the target (textures and buffers
// survive). False with the fault set when any step fails.
bool open(int32_t width, int32_t height);
// The renderers the machine offers (the "cards"), making the GL context when
// needed; empty when there is no GL.
std::vector<std::string> renderers();
bool isOpen();
Fault fault();
const Info& info();
// Releases the target, every texture and buffer (the context stays).
void close();

// Where drawing goes inside the target (x, y: top-left), the depth range
// (0..1), and the clip volume that spans it: projected x/w from clipX to
// clipX + clipWidth runs left to right, y/w from clipY down to
// clipY - clipHeight runs top to bottom (Direct3D's SetViewport2). The
// defaults are the plain -1..1 square.
struct Viewport {
    int32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0, maxZ = 1;
    float clipX = -1, clipY = 1, clipWidth = 2, clipHeight = 2;
};
void setViewport(const Viewport& viewport);
void setTransform(Transform which, const Matrix& m);
void setState(State state, uint32_t value);
void setState(State state, float value);
uint32_t state(State state);
void setLight(int index, const Light& light);
void setMaterial(const Material& material);

// Textures from a picture in any display format. With colourKey, black
// pixels become fully transparent texels. update() replaces the pixels of a
// texture of the same size (or remakes it).
TextureId createTexture(const Surface& picture, bool colourKey);
bool updateTexture(TextureId texture, const Surface& picture, bool colourKey);
void releaseTexture(TextureId texture);
// Texture stage 0 (0: untextured).
void setTexture(TextureId texture);

BufferId createVertexBuffer(std::span<const Vertex> vertices);
bool updateVertexBuffer(BufferId buffer, size_t first, std::span<const Vertex> vertices);
BufferId createIndexBuffer(std::span<const uint16_t> indices);
bool updateIndexBuffer(BufferId buffer, size_t first, std::span<const uint16_t> indices);
void releaseBuffer(BufferId buffer);

// Draws indices [first, first + count) of `indices` as a triangle list over
// `vertices`. Ranges outside the buffers draw nothing.
void drawIndexed(BufferId vertices, BufferId indices, size_t first, size_t count);
// The stream: geometry the caller rebuilds every frame (objects it has
// transformed itself, merged into few draws). stream() replaces its vertices
// and triangle-list indices in one upload, into storage kept from frame to
// frame; drawStream() draws indices [first, first + count) of it. A stream
// with an index past its vertices is refused (false; it then draws
// nothing), a range outside it draws nothing, and a count that is not a
// multiple of 3 drops the rest.
bool stream(std::span<const Vertex> vertices, std::span<const uint32_t> indices);
void drawStream(size_t first, size_t count);

// Clears the whole viewport: colour (0xRRGGBB) and/or depth (to `z`).
void clear(bool colour, uint32_t rgb, bool depth, float z = 1.0f);

// The CPU back buffer in and out of the target, in its own pixel format
// (16-bit 5-6-5, 24-bit BGR, 32-bit BGRX); the picture must be the target's size.
bool uploadPicture(const Surface& picture);
bool readBack(Surface& picture);

// Library calls made so far (tests and benchmarks check that 2D-only frames
// make none).
uint64_t callCount();

}  // namespace vantor::platform::device3d
