// Typed views of the standard data objects, as the model loader uses them.
// Each reader takes a node of the named template (a reference is followed)
// and checks what the loader relies on: face indices name existing vertices
// or normals, and matrices and keys have their full size.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "runtime/engine3d/xfile/xfile.h"

namespace vantor::xfile {

struct Vec2 {
    float u = 0, v = 0;
};
struct Vec3 {
    float x = 0, y = 0, z = 0;
};
struct Color4 {
    float r = 0, g = 0, b = 0, a = 0;
};
struct Color3 {
    float r = 0, g = 0, b = 0;
};
using Matrix = std::array<float, 16>;  // row-major, row vectors (translation in 12..14)

// Polygons as a flat index list: face f has sizes[f] corners starting at
// the sum of the sizes before it.
struct Faces {
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> indices;
    std::size_t count() const { return sizes.size(); }
    // Triangles fanned from each polygon's first corner: (c0, ck, ck+1).
    // A face with fewer than three corners gives none. `faceOf`, if given,
    // receives the face index of each triangle.
    std::vector<uint32_t> triangles(std::vector<uint32_t>* faceOf = nullptr) const;
};

struct Material {
    std::string name;
    Color4 faceColor;
    float power = 0;
    Color3 specular;
    Color3 emissive;
    std::optional<std::string> textureFilename;  // first TextureFilename child
};

struct MaterialList {
    uint32_t materialCount = 0;
    std::vector<uint32_t> faceMaterials;  // as written; may be shorter than the face list
    std::vector<Material> materials;      // Material children and referenced Materials, in order
};

struct Normals {
    std::vector<Vec3> normals;
    Faces faces;  // indices into normals
};

struct Mesh {
    std::string name;
    std::vector<Vec3> vertices;
    Faces faces;  // indices into vertices
    // The first child of each kind, if any.
    std::optional<MaterialList> materialList;
    std::optional<Normals> normals;
    std::optional<std::vector<Vec2>> textureCoords;
};

struct TimedKey {
    uint32_t time = 0;
    std::vector<float> values;
};

struct AnimationKey {
    uint32_t keyType = 0;  // 0 rotation (w, x, y, z), 1 scale, 2 position, 4 matrix
    std::vector<TimedKey> keys;
};

struct Animation {
    std::string name;
    std::string frameName;  // from the first reference child, or a Frame child's name
    std::vector<AnimationKey> keys;
    std::optional<std::array<uint32_t, 2>> options;  // AnimationOptions: open/closed, position quality
};

struct AnimationSet {
    std::string name;
    std::vector<Animation> animations;
};

// Each returns nullopt with `error` set (BadData) when the node is not of
// the named template or its values break the rules above.
std::optional<Mesh> readMesh(const Node& node, Error& error);
std::optional<MaterialList> readMaterialList(const Node& node, Error& error);
std::optional<Material> readMaterial(const Node& node, Error& error);
std::optional<Normals> readNormals(const Node& node, Error& error);
std::optional<std::vector<Vec2>> readTextureCoords(const Node& node, Error& error);
std::optional<Matrix> readFrameTransform(const Node& node, Error& error);
std::optional<AnimationSet> readAnimationSet(const Node& node, Error& error);
std::optional<Animation> readAnimation(const Node& node, Error& error);
std::optional<AnimationKey> readAnimationKey(const Node& node, Error& error);
std::optional<uint32_t> readTicksPerSecond(const Node& node, Error& error);
// The TextureFilename's string.
std::optional<std::string> readTextureFilename(const Node& node, Error& error);

}  // namespace vantor::xfile
