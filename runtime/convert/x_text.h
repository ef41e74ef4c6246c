// Records the .3DS reader hands over, and the writer of the .X text (format
// 0302, text, 64-bit floats declared; LF line ends; floats as "%5.6f" of the
// original C library).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vantor::convert {

using Vec3 = std::array<float, 3>;
using Matrix = std::array<std::array<float, 4>, 4>;  // row vectors: v' = v x M
using Face = std::array<uint16_t, 3>;

struct Quaternion {
    float s, x, y, z;
};
// A unit quaternion for `angle` radians about `axis` (normalised; a zero axis
// counts as the X axis).
Quaternion quaternionFromRotation(Vec3 axis, float angle);
// a x b (the rotation b followed by a, as quaternions compose).
Quaternion multiply(const Quaternion& a, const Quaternion& b);

inline constexpr Matrix kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

struct MaterialRecord {
    std::string name;
    Vec3 diffuse{0, 0, 0};
    Vec3 specular{0, 0, 0};
    float power = 0;
    float mapStrength = -1.0f;  // -1: no texture map
    std::string mapFile;
};

struct MeshRecord {
    std::string name;  // the object's name
    std::vector<Vec3> vertices;
    std::vector<Face> faces;    // corners already in X order (a, c, b)
    std::vector<Vec3> normals;  // one per face corner
    std::vector<std::array<float, 2>> texCoords;
    std::string material;  // of the last face material group; empty when none
    Matrix local = kIdentity;
    bool hasVertices = false, hasFaces = false, hasTexCoords = false, hasLocalAxes = false;
};

struct VectorKey {
    int32_t frame;
    Vec3 value;
};
struct RotationKey {
    int32_t frame;
    Quaternion q;  // absolute rotation
};

struct NodeRecord {
    int16_t id = -1;
    std::string name;
    std::vector<VectorKey> positions, scales;
    std::vector<RotationKey> rotations;
};

// What the gathering pass learns about keyframer nodes, by node index (dummy
// nodes take no index). Indexes past the recorded nodes read as parent 0 and
// pivot (0, 0, 0).
class Gathered {
public:
    void addNode(int16_t parent) {
        parents_.push_back(parent);
        pivots_.push_back({0, 0, 0});
    }
    // The pivot of the node whose header came last.
    void setLastPivot(Vec3 p) {
        if (!pivots_.empty()) pivots_.back() = p;
    }
    int16_t parent(int64_t k) const { return k >= 0 && size_t(k) < parents_.size() ? parents_[size_t(k)] : 0; }
    Vec3 pivot(int64_t k) const { return k >= 0 && size_t(k) < pivots_.size() ? pivots_[size_t(k)] : Vec3{0, 0, 0}; }

private:
    std::vector<int16_t> parents_;
    std::vector<Vec3> pivots_;
};

// Builds the .X text of the writing pass. Frames nest by the gathered parents:
// an object stays open when the next node's parent id is greater than its own.
class XWriter {
public:
    explicit XWriter(const Gathered& gathered);

    void material(const MaterialRecord& m);
    void beginObject(const std::string& name);
    // Writes the mesh placed by its local matrix about the pivot.
    void mesh(const MeshRecord& mesh, Vec3 pivot);
    void endObject();
    void closeAllFrames();
    void addNode(NodeRecord node) { nodes_.push_back(std::move(node)); }
    // Index of the last finished named object (-1 before the first ends).
    int64_t objectIndex() const { return index_; }
    // Appends the animation set and hands over the text.
    std::string finish();

private:
    void line(std::string_view text);
    void closeFrame();
    Matrix& stackAt(int64_t depth);
    int32_t& depthAtStart(int64_t index);

    const Gathered& gathered_;
    std::string out_;
    int64_t index_ = -1;
    int64_t depth_ = 0;
    Matrix world_ = kIdentity;           // W: placement of the enclosing frame
    Matrix objectStart_ = kIdentity;     // S of the object being read
    std::vector<Matrix> stack_;          // by open-frame depth
    std::vector<int32_t> depthAtStart_;  // by object index + 1
    std::vector<NodeRecord> nodes_;
};

// A .3DS name as an X identifier: every byte other than A-Z, a-z, 0-9 becomes "_".
std::string xIdentifier(std::string_view name);

}  // namespace vantor::convert
