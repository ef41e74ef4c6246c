#pragma once
// The driver object the host holds: 63 packed bytes starting with the address of the
// operation table. Operations use the C calling convention and take the object first.
#include <cstddef>
#include <cstdint>

#include "records.h"

namespace glbridge {

struct TGL;

using MessageCallback = void (*)(const char* text);
using SettingCallback = std::int32_t (*)(std::int32_t which, std::int32_t zero);

// Indices of the host's setting query.
namespace setting {
constexpr std::int32_t maxTextureSize = 1;
constexpr std::int32_t filteredTextures = 2;
constexpr std::int32_t fogColour = 3;
constexpr std::int32_t detachDepthBits = 4;
constexpr std::int32_t lineSmoothing = 6;
constexpr std::int32_t polygonSmoothing = 7;
}  // namespace setting

// Slot order is the binary interface.
struct RenderDriverOps {
    void (*reset)(TGL*);
    void (*attach)(TGL*, std::uint32_t window, std::uint8_t* view);
    void (*detach)(TGL*);
    void (*setViewport)(TGL*, std::int32_t width, std::int32_t height);
    void (*unused4)(TGL*);
    std::int32_t (*activate)(TGL*, std::int32_t on);
    std::int32_t (*clear)(TGL*, std::uint32_t colour);
    std::int32_t (*queryCapability)(TGL*, std::uint32_t which);
    std::int32_t (*present)(TGL*);
    std::int32_t (*getInfo)(TGL*, char* buffer, std::int32_t which);
    void (*destroy)(TGL*);
    void (*drawLines)(TGL*, const std::uint8_t* const* points, std::int32_t count, std::uint32_t colour);
    void (*drawPolygon)(TGL*, const std::uint8_t* const* points, std::int32_t count, std::uint32_t colour);
    void (*drawMesh)(TGL*, const std::uint8_t* mesh, std::int32_t flags);
    void (*drawPoints)(TGL*, const std::uint8_t* pointSet, std::uint32_t colour);
    void (*drawVertexPoints)(TGL*, const std::uint8_t* mesh, std::uint32_t colour);
    std::uint32_t (*drawWireframe)(TGL*, const std::uint8_t* mesh, std::uint32_t colour, std::int32_t flags);
    void (*shiftDepth)(TGL*, std::int32_t unused, float factor);
    std::int32_t (*setTexture)(TGL*, std::uint8_t* texture, std::int32_t load);
    std::int32_t (*drawBitmap)(TGL*, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                               std::uint32_t bitmap, std::int32_t sourceX, std::int32_t sourceY, float alpha);
    void (*unused20)(TGL*);
    std::int32_t (*drawText)(TGL*, const std::uint8_t* text);
    void (*drawOffsetMesh)(TGL*, const std::uint8_t* mesh, const std::uint8_t* position);
};
static_assert(sizeof(RenderDriverOps) == 23 * 4);

#pragma pack(push, 1)
struct TGL {
    const RenderDriverOps* ops;
    std::uint32_t window;    // 0 when detached
    std::uint8_t* view;      // the host's view record, or null
    std::uint32_t reserved;  // cleared by Reset
    std::int32_t viewportWidth;
    std::int32_t viewportHeight;
    MessageCallback message;  // set by the host
    SettingCallback setting;  // set by the host
    std::uint32_t palette;
    std::uint32_t context;
    std::int32_t pixelFormatKind;  // 1 generic, 2 accelerated, 3 generic and accelerated
    std::uint32_t deviceContext;
    std::int32_t pixelFormat;
    const std::uint8_t* material;  // current material record, or null
    std::uint16_t texturing;
    float colourScale;  // 256, or 128 while texturing
    std::uint8_t fontListsMade;
};
#pragma pack(pop)

static_assert(sizeof(TGL) == 63);
static_assert(offsetof(TGL, ops) == 0);
static_assert(offsetof(TGL, window) == 4);
static_assert(offsetof(TGL, view) == 8);
static_assert(offsetof(TGL, reserved) == 12);
static_assert(offsetof(TGL, viewportWidth) == 16);
static_assert(offsetof(TGL, viewportHeight) == 20);
static_assert(offsetof(TGL, message) == 24);
static_assert(offsetof(TGL, setting) == 28);
static_assert(offsetof(TGL, palette) == 32);
static_assert(offsetof(TGL, context) == 36);
static_assert(offsetof(TGL, pixelFormatKind) == 40);
static_assert(offsetof(TGL, deviceContext) == 44);
static_assert(offsetof(TGL, pixelFormat) == 48);
static_assert(offsetof(TGL, material) == 52);
static_assert(offsetof(TGL, texturing) == 56);
static_assert(offsetof(TGL, colourScale) == 58);
static_assert(offsetof(TGL, fontListsMade) == 62);

// Font glyph display lists: character codes 0-254 at lists 1000-1254.
constexpr std::uint32_t kFontListBase = 1000;
constexpr std::uint32_t kFontListCount = 255;

extern const RenderDriverOps kOperations;

// Shared by the operations (driver.cpp, draw.cpp, textures.cpp).
void sendMessage(const TGL* self, const char* text);
std::int32_t querySetting(const TGL* self, std::int32_t which);
// The GL error check: reports up to 10 pending errors with the label and line.
int checkErrors(const TGL* self, const char* label, int line);
float nearDepth(const TGL* self);
float farDepth(const TGL* self);
std::uint8_t viewByte(const TGL* self, std::size_t offset);

}  // namespace glbridge
