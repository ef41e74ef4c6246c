// The .3DS reader. It runs twice over the file: the gathering pass records the
// parent and pivot of every keyframer node; the writing pass reads everything
// again and writes the .X text as it goes (x_text.cpp), using what the
// gathering pass found to nest frames and to place vertices about their pivot.
//
// 3DS is Z-up and X is Y-up: every point read is stored as (x, z, y) and faces
// as (a, c, b).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/convert/convert.h"
#include "runtime/convert/x_text.h"

namespace vantor::convert {

namespace {

// Chunk ids.
enum : uint16_t {
    kMain = 0x4D4D,
    kEditor = 0x3D3D,
    kKeyframer = 0xB000,
    kMaterial = 0xAFFF,
    kMaterialName = 0xA000,
    kDiffuse = 0xA020,
    kSpecular = 0xA030,
    kShininess = 0xA040,
    kTextureMap = 0xA200,
    kMapFile = 0xA300,
    kColourFloat = 0x0010,
    kColour24 = 0x0011,
    kPercentInt = 0x0030,
    kPercentFloat = 0x0031,
    kBackground = 0x1200,
    kAmbient = 0x2100,
    kNamedObject = 0x4000,
    kTriangleMesh = 0x4100,
    kVertexList = 0x4110,
    kFaceList = 0x4120,
    kFaceMaterial = 0x4130,
    kTexCoords = 0x4140,
    kLocalAxes = 0x4160,
    kLight = 0x4600,
    kSpotlight = 0x4610,
    kCamera = 0x4700,
    kViewportLayout = 0x7001,
    kObjectNode = 0xB002,
    kNodeHeader = 0xB010,
    kInstanceName = 0xB011,
    kPivot = 0xB013,
    kPositionTrack = 0xB020,
    kRotationTrack = 0xB021,
    kScaleTrack = 0xB022,
    kNodeId = 0xB030,
};

constexpr int kObjectNameChars = 11;
constexpr int kMaxNesting = 64;  // containers within containers; real files use about 6

struct Malformed {
    std::string why;
};

[[noreturn]] void refuse(std::string why) { throw Malformed{std::move(why)}; }

// Little-endian reads within the file; every read checks its bound.
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> data) : data_(data) {}

    size_t size() const { return data_.size(); }
    size_t pos = 0;

    void need(size_t n, size_t end) const {
        if (end > data_.size() || pos > end || end - pos < n) refuse("a chunk ends before its contents");
    }
    uint8_t u8(size_t end) {
        need(1, end);
        return data_[pos++];
    }
    uint16_t u16(size_t end) {
        need(2, end);
        const uint16_t v = uint16_t(data_[pos] | data_[pos + 1] << 8);
        pos += 2;
        return v;
    }
    uint32_t u32(size_t end) {
        need(4, end);
        const uint32_t v = uint32_t(data_[pos]) | uint32_t(data_[pos + 1]) << 8 | uint32_t(data_[pos + 2]) << 16 |
                           uint32_t(data_[pos + 3]) << 24;
        pos += 4;
        return v;
    }
    float f32(size_t end) {
        const uint32_t bits = u32(end);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    Vec3 yUp(size_t end) {
        const float x = f32(end), y = f32(end), z = f32(end);
        return {x, z, y};
    }
    // A NUL-terminated name inside [pos, end), spaces turned into "_".
    std::string name(size_t end) {
        if (end > data_.size() || pos > end) refuse("a chunk ends before its contents");
        const uint8_t* first = data_.data() + pos;
        const void* nul = std::memchr(first, 0, end - pos);
        if (!nul) refuse("a name has no terminating zero byte");
        std::string s(reinterpret_cast<const char*>(first), static_cast<const uint8_t*>(nul) - first);
        pos += s.size() + 1;
        for (char& c : s)
            if (c == ' ') c = '_';
        return s;
    }

private:
    std::span<const uint8_t> data_;
};

struct Chunk {
    uint16_t id;
    size_t start;  // position of the id
    size_t end;    // start + length
};

// Converter state of one conversion; see the file comment for the passes.
class Reader {
public:
    Reader(std::span<const uint8_t> data, Gathered& gathered, XWriter* writer)
        : in_(data), gathered_(gathered), writer_(writer) {}

    // The main loop: the file is read when it starts with the main chunk.
    void run() {
        if (in_.size() < 2) return;
        const size_t fileEnd = in_.size();
        in_.pos = 0;
        if (in_.u16(fileEnd) != kMain) return;
        // Only the main chunk at offset 0 is read: a second one would name the
        // same bytes again.
        const Chunk main = open(kMain, 0, fileEnd);
        static constexpr uint16_t kKnown[] = {kEditor, kKeyframer};
        stepWalk(main, main.start + 6, kKnown, [&](const Chunk& c) {
            if (c.id == kEditor)
                editor(c);
            else
                keyframer(c);
        });
    }

private:
    bool writing() const { return writer_ != nullptr; }

    // Reads the length of the chunk whose id was just read at `start`; the chunk
    // must hold its header and lie inside its parent.
    Chunk open(uint16_t id, size_t start, size_t parentEnd) {
        const uint32_t length = in_.u32(parentEnd);
        if (length < 6) refuse("a chunk is shorter than its header");
        if (length > parentEnd - start) refuse("a chunk runs past its parent or the file");
        return {id, start, start + length};
    }

    struct Nest {
        explicit Nest(int& depth) : depth_(depth) {
            if (++depth_ > kMaxNesting) refuse("chunks are nested too deeply");
        }
        ~Nest() { --depth_; }
        int& depth_;
    };

    // Skipping walk: every sub-chunk is opened; unknown ones are passed over whole.
    template <class Handle>
    void skipWalk(const Chunk& parent, size_t from, Handle handle) {
        Nest nest(nesting_);
        in_.pos = from;
        while (parent.end - in_.pos >= 2) {
            const size_t start = in_.pos;
            const uint16_t id = in_.u16(parent.end);
            const Chunk c = open(id, start, parent.end);
            handle(c);
            in_.pos = c.end;
        }
        in_.pos = parent.end;
    }

    // Stepping walk: an id not in `known` consumes only its two bytes, and the
    // next two bytes are read as the next id (known ids are opened and handed on).
    template <class Handle>
    void stepWalk(const Chunk& parent, size_t from, std::span<const uint16_t> known, Handle handle) {
        Nest nest(nesting_);
        in_.pos = from;
        while (parent.end - in_.pos >= 2) {
            const size_t start = in_.pos;
            const uint16_t id = in_.u16(parent.end);
            if (std::find(known.begin(), known.end(), id) == known.end()) continue;
            const Chunk c = open(id, start, parent.end);
            handle(c);
            in_.pos = c.end;
        }
        in_.pos = parent.end;
    }

    // --- editor -------------------------------------------------------------

    void editor(const Chunk& chunk) {
        static constexpr uint16_t kKnown[] = {kMaterial, kNamedObject, kBackground, kAmbient, kViewportLayout, 0x1100,
                                              0x1300,    0x1400,       0x1500,      0x2200,   0x2300,          0x3000,
                                              0x1201,    0x2201,       0x1420,      0x1450,   0x2210,          0x2302};
        stepWalk(chunk, chunk.start + 6, kKnown, [&](const Chunk& c) {
            if (c.id == kMaterial)
                material(c);
            else if (c.id == kNamedObject)
                namedObject(c);
            else if (c.id == kBackground || c.id == kAmbient)
                colourContainer(c);
            // viewport layouts and the skipped chunks keep nothing
        });
        if (writing()) writer_->closeAllFrames();
    }

    // 0010 (three floats) or 0011 (three bytes, each / 255) becomes the last colour read.
    void colourChunk(const Chunk& c) {
        if (c.id == kColourFloat) {
            const float r = in_.f32(c.end), g = in_.f32(c.end), b = in_.f32(c.end);
            colour_ = {r, g, b};
        } else {
            const float r = in_.u8(c.end) / 255.0f, g = in_.u8(c.end) / 255.0f, b = in_.u8(c.end) / 255.0f;
            colour_ = {r, g, b};
        }
    }

    void colourContainer(const Chunk& chunk) {
        static constexpr uint16_t kKnown[] = {kColourFloat, kColour24};
        stepWalk(chunk, chunk.start + 6, kKnown, [&](const Chunk& c) { colourChunk(c); });
    }

    void percentageChunk(const Chunk& c) {
        if (c.id == kPercentInt)
            percentage_ = float(in_.u16(c.end));
        else
            percentage_ = in_.f32(c.end);
    }

    void percentageContainer(const Chunk& chunk) {
        static constexpr uint16_t kKnown[] = {kPercentInt, kPercentFloat};
        stepWalk(chunk, chunk.start + 6, kKnown, [&](const Chunk& c) { percentageChunk(c); });
    }

    void material(const Chunk& chunk) {
        MaterialRecord m;
        skipWalk(chunk, chunk.start + 6, [&](const Chunk& c) {
            switch (c.id) {
                case kMaterialName: m.name = in_.name(c.end); break;
                case kDiffuse:
                    colourContainer(c);
                    m.diffuse = colour_;
                    break;
                case kSpecular:
                    colourContainer(c);
                    m.specular = colour_;
                    break;
                case kShininess:
                    percentageContainer(c);
                    m.power = percentage_;
                    break;
                case kTextureMap:
                    skipWalk(c, c.start + 6, [&](const Chunk& s) {
                        if (s.id == kPercentInt || s.id == kPercentFloat)
                            percentageChunk(s);
                        else if (s.id == kMapFile)
                            m.mapFile = in_.name(s.end);
                    });
                    m.mapStrength = percentage_;
                    break;
                default: break;
            }
        });
        if (writing()) writer_->material(m);
    }

    // --- named objects and meshes -------------------------------------------

    void namedObject(const Chunk& chunk) {
        in_.pos = chunk.start + 6;
        std::string name = in_.name(chunk.end);
        if (name.size() > kObjectNameChars) name.resize(kObjectNameChars);
        if (name.empty()) name = "Default name";
        objectName_ = name;
        const size_t contents = in_.pos;
        if (writing()) writer_->beginObject(name);
        skipWalk(chunk, contents, [&](const Chunk& c) {
            if (c.id == kTriangleMesh)
                triangleMesh(c);
            else if (c.id == kLight)
                light(c);
            // 4010, 4012, cameras and the object's own B000 keep nothing
        });
        if (writing()) writer_->endObject();
    }

    // Position, then spot, on/off and colour chunks; only the colour is kept
    // (as the last colour read).
    void light(const Chunk& chunk) {
        static constexpr uint16_t kKnown[] = {kSpotlight, 0x4620, 0x465A, kColourFloat, kColour24};
        stepWalk(chunk, chunk.start + 6 + 12, kKnown, [&](const Chunk& c) {
            if (c.id == kColourFloat || c.id == kColour24) colourChunk(c);
        });
    }

    void triangleMesh(const Chunk& chunk) {
        MeshRecord mesh;
        mesh.name = objectName_;
        skipWalk(chunk, chunk.start + 6, [&](const Chunk& c) {
            switch (c.id) {
                case kVertexList: vertexList(c, mesh); break;
                case kFaceList: faceList(c, mesh); break;
                case kTexCoords: texCoords(c, mesh); break;
                case kLocalAxes: localAxes(c, mesh); break;
                default: break;
            }
        });
        if (mesh.hasVertices && writer_) writer_->mesh(mesh, gathered_.pivot(writer_->objectIndex() + 1));
    }

    // A 16-bit count of records of `size` bytes that must fit in the chunk.
    uint16_t count(const Chunk& c, size_t size) {
        const uint16_t n = in_.u16(c.end);
        if (size_t(n) * size > c.end - in_.pos) refuse("a count does not fit its chunk");
        return n;
    }

    void vertexList(const Chunk& c, MeshRecord& mesh) {
        const uint16_t n = count(c, 12);
        mesh.vertices.clear();
        mesh.vertices.reserve(n);
        for (uint16_t i = 0; i < n; ++i) mesh.vertices.push_back(in_.yUp(c.end));
        mesh.hasVertices = true;
    }

    void faceList(const Chunk& c, MeshRecord& mesh) {
        const uint16_t n = count(c, 8);
        mesh.faces.clear();
        mesh.faces.reserve(n);
        for (uint16_t i = 0; i < n; ++i) {
            const uint16_t a = in_.u16(c.end), b = in_.u16(c.end), cc = in_.u16(c.end);
            in_.u16(c.end);  // flags
            mesh.faces.push_back({a, cc, b});
        }
        mesh.hasFaces = true;
        skipWalk(c, in_.pos, [&](const Chunk& s) {
            if (s.id == kFaceMaterial) mesh.material = in_.name(s.end);
            // 4150 smoothing groups are not used
        });
        computeFaceNormals(mesh);
    }

    void texCoords(const Chunk& c, MeshRecord& mesh) {
        const uint16_t n = count(c, 8);
        mesh.texCoords.clear();
        mesh.texCoords.reserve(n);
        for (uint16_t i = 0; i < n; ++i) {
            const float u = in_.f32(c.end), v = in_.f32(c.end);
            mesh.texCoords.push_back({u, v});
        }
        mesh.hasTexCoords = true;
    }

    // Rows X axis, Y axis, Z axis, origin, turned Y-up: columns 1 and 2 and
    // rows 1 and 2 exchanged; the fourth column is 0, 0, 0, 1.
    void localAxes(const Chunk& c, MeshRecord& mesh) {
        Matrix m{};
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 3; ++col) m[row][col] = in_.f32(c.end);
        for (auto& row : m) std::swap(row[1], row[2]);
        for (int col = 0; col < 3; ++col) std::swap(m[1][col], m[2][col]);
        m[0][3] = m[1][3] = m[2][3] = 0;
        m[3][3] = 1;
        mesh.local = m;
        mesh.hasLocalAxes = true;
    }

    // One unit normal per face corner, from the vertices as read.
    static void computeFaceNormals(MeshRecord& mesh) {
        const float third = 1.0f / std::sqrt(3.0f);
        mesh.normals.clear();
        mesh.normals.reserve(mesh.faces.size() * 3);
        for (const Face& f : mesh.faces) {
            for (int j = 0; j < 3; ++j) {
                const uint16_t i0 = f[j], i1 = f[(j + 1) % 3], i2 = f[(j + 2) % 3];
                if (i0 >= mesh.vertices.size() || i1 >= mesh.vertices.size() || i2 >= mesh.vertices.size())
                    refuse("a face names a vertex the mesh does not have");
                const Vec3 p0 = mesh.vertices[i0], p1 = mesh.vertices[i1], p2 = mesh.vertices[i2];
                const Vec3 a{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
                const Vec3 b{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
                Vec3 n{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
                const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                if (length == 0)
                    n = {third, third, third};
                else
                    n = {n[0] / length, n[1] / length, n[2] / length};
                mesh.normals.push_back(n);
            }
        }
    }

    // --- keyframer ------------------------------------------------------------

    void keyframer(const Chunk& chunk) {
        skipWalk(chunk, chunk.start + 6, [&](const Chunk& c) {
            if (c.id == kObjectNode) objectNode(c);
            // viewport layouts and the B008 frame range keep nothing
        });
    }

    void objectNode(const Chunk& chunk) {
        NodeRecord node;
        bool dropped = false;
        skipWalk(chunk, chunk.start + 6, [&](const Chunk& c) {
            switch (c.id) {
                case kNodeHeader: {
                    std::string name = in_.name(c.end);
                    if (writing()) {
                        node.name = std::move(name);
                    } else if (name != "$$$DUMMY") {
                        in_.u16(c.end);
                        in_.u16(c.end);
                        gathered_.addNode(int16_t(in_.u16(c.end)));
                    }
                    break;
                }
                case kInstanceName:
                    in_.name(c.end);
                    dropped = true;
                    break;
                case kPivot: {
                    const Vec3 p = in_.yUp(c.end);
                    if (!writing()) gathered_.setLastPivot(p);
                    break;
                }
                case kNodeId: node.id = int16_t(in_.u16(c.end)); break;
                case kPositionTrack: vectorTrack(c, node.positions); break;
                case kScaleTrack: vectorTrack(c, node.scales); break;
                case kRotationTrack: rotationTrack(c, node.rotations); break;
                default: break;
            }
        });
        if (writing() && !dropped) writer_->addNode(std::move(node));
    }

    // Five ignored words, a 16-bit key count, one ignored word.
    uint16_t trackHeader(const Chunk& c, size_t keySize) {
        for (int i = 0; i < 5; ++i) in_.u16(c.end);
        const uint16_t n = in_.u16(c.end);
        in_.u16(c.end);
        if (size_t(n) * keySize > c.end - in_.pos) refuse("a key count does not fit its track");
        return n;
    }

    // Per key a 16-bit frame number and 4 skipped bytes before the values.
    int32_t keyFrame(const Chunk& c) {
        const int32_t frame = in_.u16(c.end);
        in_.u32(c.end);
        return frame;
    }

    void vectorTrack(const Chunk& c, std::vector<VectorKey>& keys) {
        const uint16_t n = trackHeader(c, 6 + 12);
        keys.clear();
        keys.reserve(n);
        for (uint16_t i = 0; i < n; ++i) {
            const int32_t frame = keyFrame(c);
            keys.push_back({frame, in_.yUp(c.end)});
        }
    }

    // Angle and axis per key; stored keys are absolute: each is the product of
    // the previous stored rotation and its own.
    void rotationTrack(const Chunk& c, std::vector<RotationKey>& keys) {
        const uint16_t n = trackHeader(c, 6 + 16);
        keys.clear();
        keys.reserve(n);
        for (uint16_t i = 0; i < n; ++i) {
            const int32_t frame = keyFrame(c);
            const float angle = in_.f32(c.end);
            const float x = in_.f32(c.end), y = in_.f32(c.end), z = in_.f32(c.end);
            const Quaternion own = quaternionFromRotation({-x, -z, -y}, angle);
            keys.push_back({frame, keys.empty() ? own : multiply(keys.back().q, own)});
        }
    }

    Bytes in_;
    Gathered& gathered_;
    XWriter* writer_;  // null in the gathering pass
    int nesting_ = 0;
    Vec3 colour_{0, 0, 0};  // the last colour chunk read
    float percentage_ = 0;  // the last percentage chunk read
    std::string objectName_ = "Default name";
};

}  // namespace

Conversion convert3ds(std::span<const uint8_t> bytes) {
    Conversion out;
    try {
        Gathered gathered;
        Reader(bytes, gathered, nullptr).run();
        XWriter writer(gathered);
        Reader(bytes, gathered, &writer).run();
        out.text = writer.finish();
    } catch (const Malformed& m) {
        out.result = kMalformedSource;
        out.error = m.why;
    }
    return out;
}

}  // namespace vantor::convert
