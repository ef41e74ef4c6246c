/*
 * Turns mesh, material and animation records into the text of an X file, all appended to one
 * string. For each object the caller runs beginObject(), mesh() and endObject(); these share the
 * frame depth, the object index and the current placement, so a nested object is written relative
 * to the frame around it. Ending an object looks ahead to the next node's parent to decide how
 * many frames to close. finish() closes no frames, so closeAllFrames() has to come before it.
 */
#include "runtime/convert/x_text.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>

#include "runtime/core/number_format.h"

namespace vantor::convert {

namespace {

std::string real(float v) { return core::formatFixed(double(v), 5, 6); }
std::string whole(int64_t v) { return std::to_string(v); }

// Inverse of a matrix whose fourth column is 0, 0, 0, 1: the inverse of the
// upper 3x3 and the translation row carried through it. A singular matrix
// gives the identity in place of its 3x3 inverse.
Matrix affineInverse(const Matrix& m) {
    const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r = kIdentity;
    // A NaN determinant passes the zero test, so the finite test is needed as well.
    if (det != 0 && std::isfinite(det)) {
        const float k = 1.0f / det;
        r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * k;
        r[0][1] = -(m[0][1] * m[2][2] - m[0][2] * m[2][1]) * k;
        r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
        r[1][0] = -(m[1][0] * m[2][2] - m[1][2] * m[2][0]) * k;
        r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
        r[1][2] = -(m[0][0] * m[1][2] - m[0][2] * m[1][0]) * k;
        r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * k;
        r[2][1] = -(m[0][0] * m[2][1] - m[0][1] * m[2][0]) * k;
        r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    }
    // The new translation is the old one, negated and multiplied by the inverted 3x3, so r's upper
    // rows must be final by now. With a scale of 2 and a translation of (4, 0, 0), r[0][0] is 0.5
    // and r[3][0] is -2.
    for (int j = 0; j < 3; ++j) r[3][j] = -(m[3][0] * r[0][j] + m[3][1] * r[1][j] + m[3][2] * r[2][j]);
    return r;
}

// With row vectors the result applies a first, then b.
Matrix product(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

// Lines of "x; y; z;," with ";;" ending the last: vertices and normals.
void vectorLines(std::string& out, const std::vector<Vec3>& v) {
    for (size_t i = 0; i < v.size(); ++i)
        out += real(v[i][0]) + "; " + real(v[i][1]) + "; " + real(v[i][2]) + (i + 1 < v.size() ? ";,\n" : ";;\n");
}

// Lines of "3;a,b,c;," with ";;" ending the last, for `count` faces.
template <class Corner>
void faceLines(std::string& out, size_t count, Corner corner) {
    // The callback supplies the index for a face and corner, so vertex faces and normal faces
    // share one layout.
    for (size_t i = 0; i < count; ++i)
        out += "3;" + whole(corner(i, 0)) + "," + whole(corner(i, 1)) + "," + whole(corner(i, 2)) +
               (i + 1 < count ? ";,\n" : ";;\n");
}

// Keys of three floats: "frame; 3; x, y, z;;" then "," or ";" after the last.
void vectorKeys(std::string& out, int type, const std::vector<VectorKey>& keys) {
    out += "AnimationKey {\n" + whole(type) + ";\n" + whole(int64_t(keys.size())) + ";\n";
    for (size_t i = 0; i < keys.size(); ++i) {
        const Vec3& v = keys[i].value;
        out += whole(keys[i].frame) + "; 3; " + real(v[0]) + ", " + real(v[1]) + ", " + real(v[2]) + ";;" +
               (i + 1 < keys.size() ? ",\n" : ";\n");
    }
    out += "}\n";
}

}  // namespace

// Half the angle goes into the sine and cosine. Half a turn about (0, 0, 2) normalises the axis to
// (0, 0, 1) and gives about s = 0, z = 1. An axis whose length is NaN or infinite is replaced by
// the X axis too.
Quaternion quaternionFromRotation(Vec3 axis, float angle) {
    const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (length == 0 || !std::isfinite(length))
        axis = {1, 0, 0};
    else
        axis = {axis[0] / length, axis[1] / length, axis[2] / length};
    const float s = std::sin(angle / 2);
    return {std::cos(angle / 2), axis[0] * s, axis[1] * s, axis[2] * s};
}

// Order matters: x = 1 times y = 1 gives z = 1, and swapping the operands gives z = -1.
Quaternion multiply(const Quaternion& a, const Quaternion& b) {
    return {a.s * b.s - (a.x * b.x + a.y * b.y + a.z * b.z), a.s * b.x + b.s * a.x + (a.y * b.z - a.z * b.y),
            a.s * b.y + b.s * a.y + (a.z * b.x - a.x * b.z), a.s * b.z + b.s * a.z + (a.x * b.y - a.y * b.x)};
}

std::string xIdentifier(std::string_view name) {
    std::string s(name);
    // Replacement is byte by byte, so the length stays the same and a two-byte UTF-8 letter
    // becomes two underscores.
    for (char& c : s) {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum) c = '_';
    }
    return s;
}

// Only a reference to the gathered data is kept, and endObject() reads it, so that data must
// outlive the writer.
XWriter::XWriter(const Gathered& gathered) : gathered_(gathered) {
    out_ = "xof 0302txt 0064\nHeader {\n1;\n0;\n1;\n}\n\n";
}

void XWriter::line(std::string_view text) {
    out_ += text;
    out_ += '\n';
}

// Growing the vector may move it, so a returned reference is good only until the next call.
Matrix& XWriter::stackAt(int64_t depth) {
    if (size_t(depth) >= stack_.size()) stack_.resize(size_t(depth) + 1, kIdentity);
    return stack_[size_t(depth)];
}

// Index -1 (before the first object) is kept at position 0.
int32_t& XWriter::depthAtStart(int64_t index) {
    const size_t at = size_t(index + 1);
    if (at >= depthAtStart_.size()) depthAtStart_.resize(at + 1, 0);
    return depthAtStart_[at];
}

void XWriter::material(const MaterialRecord& m) {
    // The prefix and cleaned name must match the reference written in the mesh's MeshMaterialList.
    line("Material x3ds_mat_" + xIdentifier(m.name) + " {");
    line(real(m.diffuse[0]) + ", " + real(m.diffuse[1]) + ", " + real(m.diffuse[2]) + ", " + real(1.0f) + ";;");
    line(real(m.power) + ";");
    line(real(m.specular[0]) + ", " + real(m.specular[1]) + ", " + real(m.specular[2]) + ";;");
    // The emissive colour is fixed at black.
    line(real(0.0f) + ", " + real(0.0f) + ", " + real(0.0f) + ";;");
    if (m.mapStrength != -1.0f) {
        line("TextureFilename {");
        line("\"" + m.mapFile + "\";");
        line("}");
    }
    line("}");
    line("");
}

void XWriter::beginObject(const std::string& name) {
    line("Frame x3ds_" + xIdentifier(name) + " {");
    // The enclosing placement is saved before mesh() overwrites world_ with the object's own
    // matrix.
    objectStart_ = world_;
    // index_ still names the previous object here, so the entry for object k holds the depth just
    // after k ended, which is the depth inside k when its first child follows.
    depthAtStart(index_) = int32_t(depth_);
    stackAt(depth_) = objectStart_;
}

void XWriter::mesh(const MeshRecord& mesh, Vec3 pivot) {
    const Matrix& a = mesh.local;
    Matrix inv = affineInverse(a);
    // Vertices go back through the inverse of the local matrix and then shift by the pivot, which
    // puts the pivot at the origin.
    for (int j = 0; j < 3; ++j) inv[3][j] -= pivot[j];
    // The local matrix is absolute, so multiplying by the inverse of the enclosing placement makes
    // it relative to the parent frame.
    const Matrix b = product(a, affineInverse(objectStart_));
    world_ = a;

    if (mesh.hasLocalAxes) {
        line("FrameTransformMatrix {");
        for (int i = 0; i < 4; ++i)
            line(real(b[i][0]) + ", " + real(b[i][1]) + ", " + real(b[i][2]) + ", " + real(b[i][3]) +
                 (i < 3 ? "," : ";;"));
        line("}");
    }
    // A name that reads as a positive number gets a leading letter: "12box" becomes "x12box".
    const std::string name = std::atoi(mesh.name.c_str()) > 0 ? "x" + mesh.name : mesh.name;
    line("Mesh " + xIdentifier(name) + " {");

    std::vector<Vec3> placed;
    placed.reserve(mesh.vertices.size());
    for (const Vec3& v : mesh.vertices) {
        Vec3 p;
        for (int j = 0; j < 3; ++j) p[j] = v[0] * inv[0][j] + v[1] * inv[1][j] + v[2] * inv[2][j] + inv[3][j];
        placed.push_back(p);
    }
    line(whole(int64_t(placed.size())) + ";");
    vectorLines(out_, placed);

    if (mesh.hasFaces) {
        line(whole(int64_t(mesh.faces.size())) + ";");
        faceLines(out_, mesh.faces.size(), [&](size_t f, int j) { return int64_t(mesh.faces[f][j]); });
        if (!mesh.material.empty()) {
            line("MeshMaterialList {");
            // One material and a single face index, 0.
            line("1;");
            line("1;");
            line("0;;");
            line("{x3ds_mat_" + xIdentifier(mesh.material) + "}");
            line("}");
            line("");
        }
        line("MeshNormals {");
        line(whole(int64_t(mesh.normals.size())) + ";");
        vectorLines(out_, mesh.normals);
        line(whole(int64_t(mesh.faces.size())) + ";");
        // Normals are stored per corner in face order, so face 2 uses normals 6, 7 and 8.
        faceLines(out_, mesh.faces.size(), [](size_t f, int j) { return int64_t(3 * f + size_t(j)); });
        line("}");
    }
    if (mesh.hasTexCoords) {
        line("MeshTextureCoords {");
        line(whole(int64_t(mesh.vertices.size())) + ";");
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            // A vertex without a coordinate of its own gets (0, 0).
            const auto uv = i < mesh.texCoords.size() ? mesh.texCoords[i] : std::array<float, 2>{0, 0};
            // The vertical coordinate is flipped: 0.25 is written as 0.75.
            line(real(uv[0]) + ";" + real(1.0f - uv[1]) + (i + 1 < mesh.vertices.size() ? ";," : ";;"));
        }
        line("}");
    }
    line("}");
}

void XWriter::closeFrame() {
    line("}");
    line("");
    --depth_;
}

void XWriter::endObject() {
    // The object's own frame counts as open only from here on; closeFrame() takes it off again.
    ++depth_;
    ++index_;
    const int16_t pc = gathered_.parent(index_);
    const int16_t pn = gathered_.parent(index_ + 1);
    // world_ keeps this object's placement, which the child's beginObject() then takes as its
    // enclosing one.
    if (pn > pc) return;  // the next object is a child of this one
    // Parent ids outside the objects read so far close every frame.
    const int64_t d = pn >= -1 && pn <= index_ ? depthAtStart(pn) : 0;
    while (depth_ > d && depth_ > 0) closeFrame();
    // Restores the placement saved at this depth. With parents -1, 0, 0, ending object 1 closes
    // one frame, to depth 1, and object 2 starts from object 0's placement.
    world_ = stackAt(depth_);
}

void XWriter::closeAllFrames() {
    while (depth_ > 0) closeFrame();
}

std::string XWriter::finish() {
    if (!nodes_.empty()) {
        line("AnimationSet x3ds_animset_0 {");
        int n = 0;
        for (const NodeRecord& node : nodes_) {
            // Dummy nodes are skipped before n advances, so animation numbers stay consecutive.
            if (strcasecmp(node.name.c_str(), "$$$DUMMY") == 0) continue;
            line("Animation x3ds_anim_" + whole(int64_t(n++)) + " {");
            line("{x3ds_" + node.name + "}");
            if (!node.rotations.empty()) {
                // Key type 0 is rotation, written as four values with the scalar first; types 1
                // and 2 below are scale and position.
                out_ += "AnimationKey {\n0;\n" + whole(int64_t(node.rotations.size())) + ";\n";
                for (size_t i = 0; i < node.rotations.size(); ++i) {
                    const Quaternion& q = node.rotations[i].q;
                    out_ += whole(node.rotations[i].frame) + "; 4; " + real(q.s) + ", " + real(q.x) + ", " + real(q.y) +
                            ", " + real(q.z) + ";;" + (i + 1 < node.rotations.size() ? ",\n" : ";\n");
                }
                out_ += "}\n";
            }
            // A lone scale key of exactly (1, 1, 1) changes nothing and is left out.
            const bool unitScale = node.scales.size() == 1 && node.scales[0].value == Vec3{1, 1, 1};
            if (!node.scales.empty() && !unitScale) vectorKeys(out_, 1, node.scales);
            if (!node.positions.empty()) vectorKeys(out_, 2, node.positions);
            line("}");
        }
        line("}");
    }
    // The text is moved out, so the writer should not be used after this.
    return std::move(out_);
}

}  // namespace vantor::convert
