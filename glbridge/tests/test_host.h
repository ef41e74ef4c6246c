#pragma once
// A host of the driver for tests: loads the library with dlopen, builds the host's
// byte-packed records at their offsets and calls the operations through the table.
#include <glbridge.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host {

// The library's exports, looked up by name.
struct Library {
    void* handle = nullptr;
    GetDriverFunction getDriver = nullptr;
    GetDriverVersionFunction getDriverVersion = nullptr;
    GlBridgeCreateWindowFunction createWindow = nullptr;
    GlBridgeCreateScreenWindowFunction createScreenWindow = nullptr;
    GlBridgeDestroyWindowFunction destroyWindow = nullptr;
    GlBridgeCreateDibSectionFunction createDibSection = nullptr;
    GlBridgeDeleteObjectFunction deleteObject = nullptr;
};
const Library& library();

// A host record: zero-filled bytes with fields written at offsets.
class Bytes {
public:
    explicit Bytes(std::size_t size) : data_(size, 0) {}
    template <class T>
    Bytes& put(std::size_t offset, T value) {
        std::memcpy(data_.data() + offset, &value, sizeof value);
        return *this;
    }
    Bytes& putPointer(std::size_t offset, const void* pointer) {
        return put<std::uint32_t>(offset, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)));
    }
    template <class T>
    T get(std::size_t offset) const {
        T value;
        std::memcpy(&value, data_.data() + offset, sizeof value);
        return value;
    }
    std::uint8_t* data() { return data_.data(); }
    std::size_t size() const { return data_.size(); }

private:
    std::vector<std::uint8_t> data_;
};

// Messages the driver sent, and the answers to its setting queries.
extern std::vector<std::string> messages;
extern std::map<std::int32_t, std::int32_t> settings;
extern "C" void onMessage(const char* text);
extern "C" std::int32_t onSetting(std::int32_t which, std::int32_t zero);

// Operation slots.
enum Slot {
    Reset = 0,
    Attach,
    Detach,
    SetViewport,
    Empty4,
    Activate,
    Clear,
    QueryCapability,
    Present,
    GetInfo,
    Destroy,
    DrawLines,
    DrawPolygon,
    DrawMesh,
    DrawPoints,
    DrawVertexPoints,
    DrawWireframe,
    ShiftDepth,
    SetTexture,
    DrawBitmap,
    Empty20,
    DrawText,
    DrawOffsetMesh
};

// The driver object as the host sees it: an address and its 63 bytes.
struct Driver {
    std::uint8_t* object = nullptr;

    template <class R = void, class... Args>
    R call(Slot slot, Args... args) const {
        auto table = reinterpret_cast<void* const*>(field<std::uint32_t>(0));
        auto function = reinterpret_cast<R (*)(void*, Args...)>(table[slot]);
        return function(object, args...);
    }
    template <class T>
    T field(std::size_t offset) const {
        T value;
        std::memcpy(&value, object + offset, sizeof value);
        return value;
    }
    template <class T>
    void setField(std::size_t offset, T value) const {
        std::memcpy(object + offset, &value, sizeof value);
    }
};

// A new driver with the test callbacks set.
Driver newDriver();

// The view record: near and far depths, flag bytes.
std::unique_ptr<Bytes> makeView(float nearDepth, float farDepth);

// A vertex record array, built corner by corner.
struct Vertex {
    float x, y, z;
    std::uint32_t colour = 0;
};

// Meshes: vertex records, triangles, polygons, texture coordinates and vectors, and the
// mesh record pointing at them. Records stay where they are once the mesh is built.
class Mesh {
public:
    std::vector<Vertex> vertices;
    struct Triangle {
        std::int32_t corners[3];
        std::uint32_t colour;
        std::uint16_t flags = 7;
        const void* material = nullptr;
        std::int32_t coords[3] = {0, 0, 0};
    };
    struct Polygon {
        std::vector<std::int32_t> corners;
        std::uint32_t colour;
        std::uint16_t flags = 7;
        const void* material = nullptr;
        std::vector<std::int32_t> coords = {};
    };
    std::vector<Triangle> triangles;
    std::vector<Polygon> polygons;
    std::vector<float> uv;  // u, v pairs
    std::int32_t firstTransparentTriangle = -1;
    std::int32_t firstTransparentPolygon = -1;

    // Lays out every record; call after filling the lists.
    const std::uint8_t* build();

private:
    std::unique_ptr<Bytes> record_, vertexRecords_, triangleRecords_, polygonRecords_, uvRecords_, vectorRecords_;
    std::vector<std::unique_ptr<Bytes>> cornerArrays_;
};

// A material record (and its texture record's address).
std::unique_ptr<Bytes> makeMaterial(const void* texture, std::uint8_t flags = 0, float alpha = 1.0f,
                                    std::uint32_t lineColour = 0);

// A texture record with its image header and pixels (rows padded to 4 bytes).
struct Texture {
    Bytes record{80};
    Bytes header{40};
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> palette;
    std::uint8_t* data() { return record.data(); }
};
// An image of width x height at 24 or 32 bits; colour(x, y) gives 0xRRGGBB, y from the top.
std::unique_ptr<Texture> makeTexture(int width, int height, int bits, std::uint32_t (*colour)(int x, int y));
// An 8-bit image with a palette; index(x, y) gives the palette index.
std::unique_ptr<Texture> makePalettedTexture(int width, int height, const std::vector<std::uint32_t>& palette,
                                             std::uint8_t (*index)(int x, int y));

// Reads back the pixel at window coordinates (y down) as 0xRRGGBB.
std::uint32_t pixelAt(int x, int y, int windowHeight);

}  // namespace host
