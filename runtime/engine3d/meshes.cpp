// The mesh store, MESH EXIST[, DELETE MESH, MAKE MESH FROM OBJECT and the
// building of mesh nodes from mesh records.
#include "runtime/engine3d/meshes.h"

#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/display/slot_pool.h"
#include "runtime/engine3d/hooks.h"
#include "runtime/engine3d/objects.h"

namespace vantor::engine3d {

using core::intOperand;
using core::operand;

namespace {

// Mesh records live in slots, and the number table maps a program's mesh number to its slot. Slot
// 0 is held by the permanent empty mesh, so 0 in the table can mean that the number has no mesh.
display::SlotPool<MeshRecord> store;
display::NumberTable numbers(kMaxMeshNumber);

// Error codes for raiseError. 7001 and 7002 also appear in the handler table below, where they are
// command numbers and unrelated to these.
constexpr int kMeshRange = 7001, kCannotLoadMesh = 7002, kNoMesh = 7003, kObjectRange = 7006, kNoObject = 7008,
              kTooManyPolygons = 7028;

bool inRange(int32_t n) { return n >= 1 && n <= kMaxMeshNumber; }

// The number must already be in range, as it indexes the table directly. An unused number is fine.
// Clearing the entry keeps it from naming a slot that has been given back.
void releaseNumber(int32_t n) {
    if (numbers[size_t(n)] != 0) releaseMesh(numbers[size_t(n)]);
    numbers.set(size_t(n), 0);
}

// Gathers every mesh node of the model into one record: positions through
// the frame matrices from the root down (the root's pivot left out), indices
// offset by the vertices gathered before, normals unchanged.
void gather(const Frame& f, const Mat4& parent, MeshRecord& out) {
    const Mat4 world = f.local * parent;
    for (const MeshNode& n : f.meshes) {
        // Taken before this node's vertices are added. If earlier nodes gave 24 vertices, base is
        // 24 and this node's index 5 becomes 29.
        const int32_t base = int32_t(out.vertices.size());
        for (const Vertex& v : n.vertices) {
            out.vertices.push_back(transformPoint({v.x, v.y, v.z}, world));
            out.texCoords.push_back({v.u, v.v});
        }
        out.normals.insert(out.normals.end(), n.normals.begin(), n.normals.end());
        // Stops before an incomplete triangle at the end of the index list.
        for (size_t t = 0; t + 2 < n.indices.size(); t += 3) {
            const int32_t i = base + n.indices[t], j = base + n.indices[t + 1], k = base + n.indices[t + 2];
            // A face is its corner count followed by two numbers per corner, so a triangle takes 7
            // entries. buildMeshNode reads the first of each pair as the vertex index.
            out.faceData.insert(out.faceData.end(), {3, i, i, j, j, k, k});
        }
    }
    for (const auto& c : f.children) gather(*c, world, out);
}

void meshExist() {
    core::Cell& result = operand();
    const int32_t n = intOperand();
    if (!inRange(n)) return core::raiseError(kMeshRange);
    result.i = numbers[size_t(n)] != 0 ? 1 : 0;
}

void deleteMesh() {
    const int32_t n = intOperand();
    if (!inRange(n)) return core::raiseError(kMeshRange);
    if (numbers[size_t(n)] == 0) return core::raiseError(kNoMesh);
    releaseNumber(n);
}

void makeMeshFromObject() {
    const int32_t n = intOperand();
    const int32_t object = intOperand();
    if (!inRange(n)) return core::raiseError(kMeshRange);
    if (object < 1 || object > kMaxObjectNumber) return core::raiseError(kObjectRange);
    ObjectRecord* o = objectByNumber(object);
    if (!o) return core::raiseError(kNoObject);
    // Both numbers have been checked by now, so a bad operand leaves the old mesh in place. From
    // here on it is gone, even if the new one turns out too large.
    releaseNumber(n);
    const int32_t slot = takeMesh();
    MeshRecord& m = store[slot];
    // An object without a root frame leaves the record empty, which still passes the test below.
    if (o->model.root) gatherMeshRecord(*o->model.root, m);
    // Built only to learn whether the record fits in one node, then thrown away. On failure the
    // slot is given back and the number stays unused.
    MeshNode proof;
    if (!buildMeshNode(m, proof)) {
        releaseMesh(slot);
        return core::raiseError(kTooManyPolygons);
    }
    numbers.set(size_t(n), slot);
}

void loadMesh() {
    const char* file = operand().s;
    const int32_t n = intOperand();
    if (!inRange(n)) return core::raiseError(kMeshRange);
    // The old mesh is dropped before loading, so a failed load leaves the number without a mesh.
    releaseNumber(n);
    MeshRecord merged;
    if (!hooks::loadMeshFile) return core::raiseError(kCannotLoadMesh);
    if (const int code = hooks::loadMeshFile(file ? file : "", merged); code != 0) return core::raiseError(code);
    // A slot is taken only after the file has loaded, so the error returns above have none to give
    // back.
    const int32_t slot = takeMesh();
    store[slot] = std::move(merged);
    // Set again because the assignment replaced the whole record, including the mark made by
    // takeMesh.
    store[slot].inUse = 1;
    numbers.set(size_t(n), slot);
}

constexpr core::HandlerEntry kHandlers[] = {
    {7001, loadMesh},
    {7002, deleteMesh},
    {7004, makeMeshFromObject},
    {7501, meshExist},
};

}  // namespace

// Appends to the record, so it should arrive empty, as takeMesh leaves it.
void gatherMeshRecord(const Frame& root, MeshRecord& m) {
    gather(root, Mat4::identity(), m);
    m.vertexCount = m.normalCount = int32_t(m.vertices.size());
    // Makes the normals match the vertices in number, adding zero vectors where some are lacking.
    m.normals.resize(m.vertices.size());
    m.faceDataLength = int32_t(m.faceData.size());
    // 12 triangles give 84 entries, and 84 / 7 = 12.
    m.faceCount = m.faceDataLength / 7;
}

bool buildMeshNode(const MeshRecord& mesh, MeshNode& node) {
    // Returns before the node is touched. The later failures come after it has been cleared and
    // perhaps partly filled, so after false its contents must not be used.
    if (mesh.vertices.size() > kMaxNodeVertices) return false;
    node.vertices.clear();
    node.normals.clear();
    node.indices.clear();
    const size_t count = mesh.vertices.size();
    node.vertices.reserve(count);
    node.normals.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const Vec3 p = mesh.vertices[i];
        const Vec3 n = i < mesh.normals.size() ? mesh.normals[i] : Vec3{};
        const TexCoord t = i < mesh.texCoords.size() ? mesh.texCoords[i] : TexCoord{};
        node.vertices.push_back({p.x, p.y, p.z, n.x, n.y, n.z, t.u, t.v});
        node.normals.push_back(n);
    }
    // Faces fanned: A, B, C, D ... gives (A, B, C), (A, C, D), ...
    const std::vector<int32_t>& d = mesh.faceData;
    size_t at = 0;
    for (int32_t f = 0; f < mesh.faceCount && at < d.size(); ++f) {
        const int32_t corners = d[at++];
        // The corner count comes from the data, so it is compared with what is left before
        // anything is read. With 5 entries left, 3 corners would need 6 and the build fails.
        if (corners < 0 || size_t(corners) * 2 > d.size() - at) return false;
        for (int32_t c = 0; c < corners; ++c)
            if (d[at + size_t(c) * 2] < 0 || size_t(d[at + size_t(c) * 2]) >= count) return false;
        // A face of n corners gives n - 2 triangles; one with fewer than three gives none but is
        // still stepped over.
        for (int32_t c = 2; c < corners; ++c) {
            node.indices.push_back(uint16_t(d[at]));
            node.indices.push_back(uint16_t(d[at + size_t(c - 1) * 2]));
            node.indices.push_back(uint16_t(d[at + size_t(c) * 2]));
        }
        at += size_t(corners) * 2;
    }
    ++node.revision;
    return true;
}

// An out-of-range number and an unused one both give nullptr, with no error raised; meshSlot
// answers 0 in the same cases.
MeshRecord* meshByNumber(int32_t number) {
    if (!inRange(number) || numbers[size_t(number)] == 0) return nullptr;
    return &store[numbers[size_t(number)]];
}
MeshRecord& meshAt(int32_t slot) { return store[slot]; }
int32_t meshSlot(int32_t number) { return inRange(number) ? numbers[size_t(number)] : 0; }

int32_t takeMesh() {
    const int32_t s = store.take();
    // Wiped on taking, so nothing from an earlier use of the slot shows through.
    store[s] = MeshRecord{};
    store[s].inUse = 1;
    return s;
}

void releaseMesh(int32_t slot) {
    // Keeps the permanent mesh in slot 0 from being given back, and lets callers pass 0 for no
    // mesh.
    if (slot <= 0) return;
    store[slot] = MeshRecord{};
    store.giveBack(slot);
}

core::HandlerTable meshHandlers() { return kHandlers; }

void resetMeshes() {
    // Slot 0 has to be taken straight after the reset, before any real mesh can get it. The
    // numbers are cleared too, since their slots no longer hold their meshes.
    store.reset();
    store.take();  // slot 0: the permanent empty mesh
    numbers.clear();
}

}  // namespace vantor::engine3d
