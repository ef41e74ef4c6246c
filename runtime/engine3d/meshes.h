// Numbered meshes (1-65535) and the mesh nodes that objects draw. A mesh
// record is the program's copy of a geometry; objects copy it into mesh nodes
// of their own, so deleting a mesh never changes an object made from it.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/engine3d/math3d.h"

namespace vantor::engine3d {

inline constexpr int32_t kMaxMeshNumber = 65535;
inline constexpr size_t kMaxNodeVertices = 65535;  // 16-bit triangle indices

struct TexCoord {
    float u = 0, v = 0;
};

// A mesh record. Each face in faceData is a vertex count n followed by n
// pairs (vertex index, normal index).
struct MeshRecord {
    int32_t inUse = 0;
    int32_t vertexCount = 0, normalCount = 0, faceCount = 0, faceDataLength = 0;
    std::vector<Vec3> vertices;
    std::vector<Vec3> normals;
    std::vector<int32_t> faceData;
    std::vector<TexCoord> texCoords;
};

// One vertex as drawn: position, normal, one texture coordinate pair (32 bytes).
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};
static_assert(sizeof(Vertex) == 32);

// The device's copy of a node's vertices and indices (owned by the node;
// released with it when the device that made them is still the current one).
struct DeviceMesh {
    uint32_t vertices = 0, indices = 0;
    uint32_t revision = 0, generation = 0;
    DeviceMesh() = default;
    DeviceMesh(const DeviceMesh&) = delete;
    DeviceMesh& operator=(const DeviceMesh&) = delete;
    DeviceMesh(DeviceMesh&& other) noexcept { *this = std::move(other); }
    DeviceMesh& operator=(DeviceMesh&& other) noexcept;
    ~DeviceMesh() { release(); }
    void release();
};

struct Colour4 {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Colour4&) const = default;
};

// A node's material as its object file gives it (diffuse = ambient = the face
// colour). Drawing lights every object with the scene's one material (SET
// AMBIENT LIGHT); a node's material chose its texture when it was loaded.
struct Material {
    Colour4 diffuse, ambient;
    Colour4 specular{0, 0, 0, 1}, emissive{0, 0, 0, 1};
    float power = 0;
    bool operator==(const Material&) const = default;
};

// A leaf of an object's model. The vertices are the CPU-side copy of what the
// device draws; `revision` changes whenever they change, so the device keeps
// its own buffer for a node until the revision it was made from is outdated
// (and a re-created device simply builds them again).
struct MeshNode {
    std::string name = "usermesh";
    std::string textureName = "usertexture";
    std::vector<Vertex> vertices;
    std::vector<Vec3> normals;      // stored normals; the vertices hold them times the fade factor
    std::vector<uint16_t> indices;  // triangle list
    int32_t limb = 0;
    Material material;
    int32_t textureSlot = 0;
    int32_t visible = 1;
    int32_t collisionShape = 0;  // owned by the collision layer
    uint32_t revision = 1;
    DeviceMesh device;
};

// Builds a node of a mesh record (faces fanned into triangles, each vertex
// with its own normal); false when the record cannot make one (too many
// vertices or an index outside the vertex list).
bool buildMeshNode(const MeshRecord& mesh, MeshNode& node);

struct Frame;
// Every mesh node of the model in one record (MAKE MESH FROM OBJECT, LOAD
// MESH): positions through the frame matrices, faces as triangles.
void gatherMeshRecord(const Frame& root, MeshRecord& out);

// The store.
MeshRecord* meshByNumber(int32_t number);  // nullptr when none
MeshRecord& meshAt(int32_t slot);          // slot 0 is the permanent empty mesh
int32_t meshSlot(int32_t number);          // 0 when none or out of range
int32_t takeMesh();
void releaseMesh(int32_t slot);

core::HandlerTable meshHandlers();
void resetMeshes();

}  // namespace vantor::engine3d
