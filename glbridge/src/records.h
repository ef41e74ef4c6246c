#pragma once
// The host's byte-packed records, read and written at fixed offsets. The host owns them;
// fields are copied with memcpy because nothing in them is aligned. Pointer fields are
// 4 bytes: the driver is a 32-bit x86 library.
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(sizeof(void*) == 4, "glbridge reads 4-byte pointer fields: build it for 32-bit x86");

namespace glbridge {

using Record = const std::uint8_t*;

template <class T>
T readField(const void* record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof value);
    return value;
}

template <class T>
void writeField(void* record, std::size_t offset, T value) {
    std::memcpy(static_cast<std::uint8_t*>(record) + offset, &value, sizeof value);
}

inline Record readPointer(const void* record, std::size_t offset) {
    return reinterpret_cast<Record>(static_cast<std::uintptr_t>(readField<std::uint32_t>(record, offset)));
}

template <class T = std::uint8_t>
T* readPointerAs(const void* record, std::size_t offset) {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(readField<std::uint32_t>(record, offset)));
}

inline void writePointer(void* record, std::size_t offset, const void* pointer) {
    writeField<std::uint32_t>(record, offset, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)));
}

namespace view {
constexpr std::size_t driver = 198;
constexpr std::size_t wireFlags = 511;   // 0x20: wireframes leave out line polygons
constexpr std::size_t shadeFlags = 512;  // bit 0: smooth shading
constexpr std::size_t fogFlags = 513;    // 0x20: fog on
constexpr std::size_t nearDepth = 691;
constexpr std::size_t farDepth = 695;
}  // namespace view

namespace vertex {
constexpr std::size_t size = 37;
constexpr std::size_t colour = 17;
constexpr std::size_t x = 25;
constexpr std::size_t y = 29;
constexpr std::size_t z = 33;
}  // namespace vertex

namespace mesh {
constexpr std::size_t pointCount = 31;
constexpr std::size_t triangleCount = 39;
constexpr std::size_t polygonCount = 43;
constexpr std::size_t vectors = 47;        // 12 bytes each: x, y, z
constexpr std::size_t textureCoords = 51;  // 8 bytes each: u, v
constexpr std::size_t vertices = 600;
constexpr std::size_t triangles = 608;
constexpr std::size_t polygons = 612;
constexpr std::size_t firstTransparentTriangle = 632;
constexpr std::size_t firstTransparentPolygon = 636;
}  // namespace mesh

// Triangles and polygons share the head of their records.
namespace face {
constexpr std::size_t colour = 16;
constexpr std::size_t flags = 24;
constexpr std::size_t material = 26;
constexpr std::uint16_t edgesVisible = 0x7;
constexpr std::uint16_t doubleSided = 0x8;
constexpr std::uint16_t textured = 0x100;
}  // namespace face

namespace triangle {
constexpr std::size_t size = 66;
constexpr std::size_t vertexIndices = 30;
constexpr std::size_t textureIndices = 42;
constexpr std::size_t cornerVertices = 54;
}  // namespace triangle

namespace polygon {
constexpr std::size_t size = 44;
constexpr std::size_t cornerCount = 30;  // int16
constexpr std::size_t vertexIndices = 32;
constexpr std::size_t textureIndices = 36;
constexpr std::size_t cornerVertices = 40;
}  // namespace polygon

namespace material {
constexpr std::size_t flags = 35;
constexpr std::size_t texture = 39;
constexpr std::size_t uScale = 55;
constexpr std::size_t vScale = 59;
constexpr std::size_t uOffset = 63;
constexpr std::size_t vOffset = 67;
constexpr std::size_t lineColour = 175;
constexpr std::size_t alpha = 195;
constexpr std::uint8_t clampU = 0x20;
constexpr std::uint8_t clampV = 0x40;
}  // namespace material

namespace texture {
constexpr std::size_t header = 26;  // BITMAPINFOHEADER
constexpr std::size_t pixels = 30;
constexpr std::size_t width = 34;
constexpr std::size_t height = 38;
constexpr std::size_t uploadedWidth = 42;
constexpr std::size_t uploadedHeight = 46;
constexpr std::size_t rowBytes = 50;  // of an 8-bit image
constexpr std::size_t palette = 58;   // 4-byte entries: blue, green, red, unused
constexpr std::size_t driverRecord = 62;
// Within the image header.
constexpr std::size_t headerWidth = 4;
constexpr std::size_t headerHeight = 8;
constexpr std::size_t headerBitCount = 14;
}  // namespace texture

namespace pointSet {
constexpr std::size_t count = 31;
constexpr std::size_t vertices = 600;
}  // namespace pointSet

namespace position {
constexpr std::size_t x = 25;
constexpr std::size_t y = 29;
constexpr std::size_t z = 33;
}  // namespace position

namespace text {
constexpr std::size_t colour = 17;
constexpr std::size_t x = 25;
constexpr std::size_t y = 29;
constexpr std::size_t z = 33;
constexpr std::size_t screen = 37;
constexpr std::size_t string = 38;
}  // namespace text

// The texture record the driver makes and hangs on the host's texture record.
#pragma pack(push, 1)
struct DriverTexture {
    std::uint32_t name;
    std::uint32_t format;
    std::int32_t components;
    std::int32_t width;
    std::int32_t height;
    std::uint8_t* scaledPixels;  // only while uploading
};
#pragma pack(pop)
static_assert(sizeof(DriverTexture) == 24);

}  // namespace glbridge
