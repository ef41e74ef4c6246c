// LOAD OBJECT, LOAD MESH and APPEND OBJECT: .X models read through the .X
// reader into frames, mesh nodes, textures and animation keys.
#include "runtime/engine3d/x_loader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>

#include "runtime/convert/convert.h"
#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/display/display.h"
#include "runtime/engine3d/camera.h"
#include "runtime/engine3d/hooks.h"
#include "runtime/engine3d/objects.h"
#include "runtime/engine3d/textures.h"
#include "runtime/engine3d/xfile/model.h"
#include "runtime/files/files.h"
#include "runtime/files/media_pack.h"
#include "runtime/platform/bmp.h"
#include "runtime/platform/files.h"

namespace vantor::engine3d {

using core::intOperand;
using core::operand;

namespace {

namespace fs = std::filesystem;

constexpr int kFileMissing = 105, kCannotLoadMesh = 7002, kObjectRange = 7006, kNoObject = 7008,
              kCannotLoadObject = 7018, kNotObjectFile = 7101, kCannotAppend = 7605, kAppendFrame = 7606;
constexpr size_t kMaxNameLength = 79;  // frame and mesh names (80 bytes with the terminator)
constexpr size_t kMaxMaterials = 256;
constexpr uint32_t kWhite = 0xFFFFFF;
// Compared with the key type number in the file; keys of other types are passed over.
enum KeyType : uint32_t { kRotationKeys = 0, kScaleKeys = 1, kPositionKeys = 2 };

// --- Texture cache: textures loaded for object files, shared by name ---

struct CacheEntry {
    int32_t slot = 0;
    // Raised by each successful cachedTexture call and lowered by each matching entry given to
    // releaseTextureUses.
    int32_t uses = 0;
};
std::map<std::string, CacheEntry> textureCache;      // by texture name
std::map<int32_t, std::string> cacheNames;           // slot -> name
// A slot appears once per node that took it, so two nodes with the same texture list it twice and
// give back two uses.
std::map<int32_t, std::vector<int32_t>> objectUses;  // object slot -> cached slots its nodes took

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The name a material's texture is looked up by: the extension of its file
// name becomes .bmp (a dot in a folder name is not an extension).
std::string textureName(const std::string& file) {
    const size_t dot = file.rfind('.');
    const size_t folder = file.find_last_of("\\/");
    // "misc\\wall.tga" becomes "misc\\wall.bmp", while "set.1\\wall" has its only dot in the
    // folder and is returned unchanged.
    if (dot == std::string::npos || (folder != std::string::npos && dot < folder)) return file;
    return file.substr(0, dot) + ".bmp";
}

// The file of a texture name: the media pack by base name, else the folder
// tree. A name with folders ("misc\\ground2.bmp") is first looked for where
// folders of those names hold it, then by its file name alone. `tree` is the
// listing shared by every texture of one model.
bool findTexture(const std::string& name, files::TreeListing& tree, std::string& path) {
    const size_t folder = name.find_last_of("\\/");
    // Without a folder the second candidate is empty and skipped, so a plain name is not searched
    // for twice.
    for (const std::string& wanted : {name, folder == std::string::npos ? std::string() : name.substr(folder + 1)}) {
        if (wanted.empty()) continue;
        // The pack lookup works on path itself, so path is set to the candidate before each try.
        // It means something to the caller only when the result is true.
        path = wanted;
        if (files::pack::lookupBaseName(path, "bmp") || tree.find(wanted, path)) return true;
    }
    return false;
}

// A texture slot for the named texture (cache, else its file); 0 when none is
// found. The caller owns one use of the slot.
int32_t cachedTexture(const std::string& name, files::TreeListing& tree) {
    // Names are compared exactly as spelled, so "misc\\a.bmp" and "a.bmp" are separate entries
    // even if both lead to one file.
    if (auto it = textureCache.find(name); it != textureCache.end()) {
        ++it->second.uses;
        return it->second.slot;
    }
    std::string path;
    // A miss is not remembered: the next material with this name searches again.
    if (!findTexture(name, tree, path)) return 0;
    std::string why;
    std::unique_ptr<platform::Surface> picture = platform::bmp::load(path, display::displayFormat(), why);
    if (!picture) return 0;
    const int32_t slot = pictureTexture(std::shared_ptr<platform::Surface>(std::move(picture)));
    // Both maps are filled together, because releaseTextureUses gets only a slot and must find the
    // name from it before it can reach the use count.
    textureCache[name] = {slot, 1};
    cacheNames[slot] = name;
    return slot;
}

uint32_t colourValue(const xfile::Color4& c) {
    // Fractions are cut off and the low 8 bits kept, without clamping: 0.5 gives 127, 1.0 gives
    // 255, and 2.0 gives 510, which wraps to 254. The step through int32_t keeps small negative
    // values defined, which a direct conversion to unsigned would not.
    const auto channel = [](float v) { return uint32_t(int32_t(v * 255.0f)) & 0xFFu; };
    return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// --- Reading a model ---

struct Reader {
    LoadedModel& model;
    std::string& reason;
    // Stays 0 for the root; readFrame raises it before use, so the first frame read is limb 1.
    int32_t index = 0;        // the running limb index
    files::TreeListing tree;  // where the model's textures are looked for
};

Colour4 colourOf(const xfile::Color3& c) { return {c.r, c.g, c.b, 1}; }

// One material on a node: its colours, and its texture (the file's texture,
// else a colour texture unless the face colour is white).
void applyMaterial(Reader& r, const xfile::Material* m, MeshNode& node) {
    // A node without a material keeps the defaults of MeshNode.
    if (!m) return;
    const Colour4 face{m->faceColor.r, m->faceColor.g, m->faceColor.b, m->faceColor.a};
    node.material = {face, face, colourOf(m->specular), colourOf(m->emissive), m->power};
    if (m->textureFilename) {
        const std::string name = textureName(*m->textureFilename);
        if (const int32_t slot = cachedTexture(name, r.tree); slot != 0) {
            node.textureSlot = slot;
            node.textureName = name;
            // Recorded for every node that takes the texture, so the list matches the use count
            // exactly and the owner can return it all in one call.
            r.model.textureUses.push_back(slot);
            return;
        }
    }
    // Reached when the material names no texture or its file was not found. Colour textures are
    // shared by value and never counted, so they don't go into textureUses.
    if (const uint32_t colour = colourValue(m->faceColor); colour != kWhite) node.textureSlot = colourTexture(colour);
}

// Unit normals from the triangles: each vertex sums the unit normals of its triangles.
void generateNormals(MeshNode& node) {
    std::vector<Vec3> sums(node.vertices.size());
    const auto at = [&](uint16_t i) { return Vec3{node.vertices[i].x, node.vertices[i].y, node.vertices[i].z}; };
    for (size_t t = 0; t + 2 < node.indices.size(); t += 3) {
        const uint16_t a = node.indices[t], b = node.indices[t + 1], c = node.indices[t + 2];
        // Two successive edges give the same vector as cross(b - a, c - a), so the winding order
        // decides which way the normal points.
        Vec3 n = cross(at(b) - at(a), at(c) - at(b));
        const float len = length(n);
        // Scaling to unit length gives large and small triangles equal weight. A triangle with no
        // area has length 0 and adds nothing, which also avoids a division by zero.
        if (len > 0) n = n * (1.0f / len);
        sums[a] = sums[a] + n, sums[b] = sums[b] + n, sums[c] = sums[c] + n;
    }
    // A vertex that no triangle uses keeps a zero normal.
    for (Vec3& s : sums)
        if (const float len = length(s); len > 0) s = s * (1.0f / len);
    node.normals = std::move(sums);
}

// Adds the mesh to `parent` as one node, or as one node per material. False ends the whole load
// with the cause in r.reason; true can also mean that the mesh was skipped.
bool readMesh(Reader& r, const xfile::Node& node, Frame& parent, int32_t limb) {
    xfile::Error error;
    std::optional<xfile::Mesh> mesh = xfile::readMesh(node, error);
    if (!mesh) return r.reason = error.reason, false;
    // An overlong name drops just this mesh; the rest of the model still loads.
    if (mesh->name.size() > kMaxNameLength) return true;
    // Has to come before the triangles are stored, since node indices are handled as 16-bit values
    // and a larger index would be cut short.
    if (mesh->vertices.size() > kMaxNodeVertices) return r.reason = "a mesh has more than 65535 vertices", false;
    MeshNode base;
    base.name = mesh->name;
    base.limb = limb;
    const size_t count = mesh->vertices.size();
    base.vertices.resize(count);
    for (size_t i = 0; i < count; ++i)
        base.vertices[i] = {mesh->vertices[i].x, mesh->vertices[i].y, mesh->vertices[i].z, 0, 0, 0, 0, 0};
    std::vector<uint32_t> faceOf;
    // faceOf receives the source face of each triangle. A quad followed by a triangle gives {0, 0,
    // 1}, which lets the material list, kept per face, be applied to triangles.
    const std::vector<uint32_t> triangles = mesh->faces.triangles(&faceOf);
    base.indices.assign(triangles.begin(), triangles.end());
    // Coordinates are used only when there is one per vertex; otherwise u and v stay 0.
    if (mesh->textureCoords && mesh->textureCoords->size() == count)
        for (size_t i = 0; i < count; ++i)
            base.vertices[i].u = (*mesh->textureCoords)[i].u, base.vertices[i].v = (*mesh->textureCoords)[i].v;
    if (mesh->normals && mesh->normals->normals.size() == count) {
        base.normals.resize(count);
        for (size_t i = 0; i < count; ++i)
            base.normals[i] = {mesh->normals->normals[i].x, mesh->normals->normals[i].y, mesh->normals->normals[i].z};
    } else {
        // Works from the positions and indices, so both must be filled in by now.
        generateNormals(base);
    }
    // Normals are held twice, in their own list and inside the vertices, and the two must agree.
    for (size_t i = 0; i < count; ++i)
        base.vertices[i].nx = base.normals[i].x, base.vertices[i].ny = base.normals[i].y,
        base.vertices[i].nz = base.normals[i].z;

    const xfile::MaterialList* list = mesh->materialList ? &*mesh->materialList : nullptr;
    const size_t materials = list ? std::min<size_t>(list->materialCount, kMaxMaterials) : 0;
    // The declared count may exceed the materials actually read; such an index gives null, and
    // applyMaterial then leaves the defaults.
    const auto material = [&](size_t i) -> const xfile::Material* {
        return list && i < list->materials.size() ? &list->materials[i] : nullptr;
    };
    // With no material or just one, the mesh stays whole under its own name and the face list is
    // not consulted.
    if (materials < 2) {
        applyMaterial(r, material(0), base);
        parent.meshes.push_back(std::move(base));
        return true;
    }
    // One node per material with every vertex and that material's faces. A
    // face list shorter than the faces repeats its last index.
    const auto materialOfFace = [&](uint32_t f) -> uint32_t {
        // Must be tested first: on an empty list, size() - 1 would wrap round to a huge index.
        if (list->faceMaterials.empty()) return 0;
        // A list {0, 1} for four faces gives materials 0, 1, 1, 1.
        return list->faceMaterials[std::min<size_t>(f, list->faceMaterials.size() - 1)];
    };
    for (size_t i = 0; i < materials; ++i) {
        MeshNode part;
        part.name = mesh->name + "_" + std::to_string(i);
        part.limb = limb;
        // Each part keeps the full vertex list, so the indices copied below need no renumbering.
        part.vertices = base.vertices;
        part.normals = base.normals;
        // Triangle t owns indices 3t to 3t + 2, so triangle 2 copies indices 6, 7 and 8. A
        // material without faces still gets a node, with no indices.
        for (size_t t = 0; t < faceOf.size(); ++t)
            if (materialOfFace(faceOf[t]) == i)
                part.indices.insert(part.indices.end(), base.indices.begin() + ptrdiff_t(3 * t),
                                    base.indices.begin() + ptrdiff_t(3 * t + 3));
        applyMaterial(r, material(i), part);
        parent.meshes.push_back(std::move(part));
    }
    return true;
}

// Frames are numbered on the way down, parent before child: a first frame is limb 1, its child 2,
// and the next frame beside the first is 3. loadObject relies on these numbers as limb indices.
bool readFrame(Reader& r, const xfile::Node& node, Frame& parent) {
    // Leaves out the frame with everything below it. This happens before the index is raised, so
    // limb numbers have no gaps.
    if (node.name.size() > kMaxNameLength) return true;
    auto frame = std::make_unique<Frame>();
    frame->name = node.name;
    frame->limb = ++r.index;
    // The frame lives on the heap, so this pointer and those its children hold stay good when the
    // unique_ptr moves into the parent's list.
    frame->parent = &parent;
    for (const xfile::Node& child : node.children) {
        if (child.is("Frame")) {
            if (!readFrame(r, child, *frame)) return false;
            continue;
        }
        // A child can stand for a node defined elsewhere; one that leads nowhere is skipped.
        const xfile::Node* c = child.resolved();
        if (!c) continue;
        if (c->is("Mesh")) {
            if (!readMesh(r, *c, *frame, frame->limb)) return false;
        } else if (c->is("FrameTransformMatrix")) {
            xfile::Error error;
            // The 16 values fill the matrix row by row, so value 7 lands in m[1][3]. If the matrix
            // can't be read, the frame keeps its default one and loading goes on.
            if (std::optional<xfile::Matrix> m = xfile::readFrameTransform(*c, error))
                for (int i = 0; i < 16; ++i) frame->local.m[i / 4][i % 4] = (*m)[size_t(i)];
        }
    }
    parent.children.push_back(std::move(frame));
    return true;
}

// The limb of the frame named `name` (depth first below the root), -1 when none.
int32_t limbNamed(const Frame& f, const std::string& name) {
    for (const auto& c : f.children) {
        // A frame is tested before its children, so with duplicate names the first one in
        // depth-first order wins.
        if (c->name == name) return c->limb;
        if (const int32_t l = limbNamed(*c, name); l >= 0) return l;
    }
    return -1;
}

bool readAnimationSet(const xfile::Node& node, AnimationSet& out, std::string& reason) {
    xfile::Error error;
    std::optional<xfile::AnimationSet> set = xfile::readAnimationSet(node, error);
    if (!set) return reason = error.reason, false;
    // Replaces what was there instead of adding to it, so of several sets in one model file the
    // last one counts.
    out = {};
    for (const xfile::Animation& a : set->animations) {
        AnimationTrack t;
        t.frameName = a.frameName;
        for (const xfile::AnimationKey& k : a.keys) {
            for (const xfile::TimedKey& key : k.keys) {
                const std::vector<float>& v = key.values;
                const float time = float(key.time);
                // Rotation needs four values, scale and position three. A key with fewer is left
                // out, and extra values are ignored.
                if (k.keyType == kRotationKeys && v.size() >= 4)
                    t.rotation.push_back({time, {v[0], v[1], v[2], v[3]}});
                else if (k.keyType == kScaleKeys && v.size() >= 3)
                    t.scale.push_back({time, {v[0], v[1], v[2]}});
                else if (k.keyType == kPositionKeys && v.size() >= 3)
                    t.position.push_back({time, {v[0], v[1], v[2]}});
            }
        }
        out.tracks.push_back(std::move(t));
    }
    return true;
}

void bindTracks(AnimationSet& set, const Frame& root) {
    // A track whose frame is not found gets limb -1.
    for (AnimationTrack& t : set.tracks) t.limb = limbNamed(root, t.frameName);
}

std::optional<xfile::Document> parseModel(const std::string& path, std::string& reason) {
    xfile::Error error;
    std::optional<xfile::Document> doc = xfile::parseFile(path, error);
    if (!doc) reason = std::string(xfile::errorName(error.code)) + ": " + error.reason;
    return doc;
}

// The file's type: lowercased text after the last dot ("" without one).
std::string fileType(const std::string& file) {
    // A dot in a folder name counts here, unlike in textureName: "set.1\\tank" yields "1\\tank",
    // which readObjectFile refuses as an unknown type.
    const size_t dot = file.rfind('.');
    return dot == std::string::npos ? std::string() : lower(file.substr(dot + 1));
}

// Raises `code`; in debug mode the exit report carries the reason.
void failWith(int code, const std::string& reason) {
    if (!reason.empty() && !core::logPath().empty()) core::reportEngineError(" (" + reason + ")");
    core::raiseError(code);
}

// Reads an object file of either type into `model`; 0 or the error code.
int readObjectFile(const std::string& file, LoadedModel& model, std::string& reason) {
    const std::string type = fileType(file);
    // The type is judged before the disk is touched, so a wrong extension gives this code even if
    // no such file exists.
    if (type != "x" && type != "3ds") return kNotObjectFile;
    const std::string path = files::pack::locate(file, "dat");
    std::error_code ec;
    if (type == "x") {
        if (!fs::is_regular_file(path, ec)) return kFileMissing;
        return readModelFile(path, model, reason) ? 0 : kCannotLoadObject;
    }
    std::string xPath;
    // A .3ds model is first turned into a temporary .X file, then read like any other. The
    // converter itself reports a source it can't open, so there is no separate test for the file.
    const int result = convert::convert3dsToWorkfile(path, xPath, &reason);
    if (result == convert::kCannotOpenSource) return kFileMissing;
    if (result != convert::kConverted) return kCannotLoadObject;
    const bool ok = readModelFile(xPath, model, reason);
    // The work file goes whether or not it could be read; ec keeps a failed removal from throwing.
    fs::remove(xPath, ec);
    return ok ? 0 : kCannotLoadObject;
}

// --- Commands ---

void loadObject() {
    const char* text = operand().s;
    const std::string file = text ? text : "";
    const int32_t n = intOperand();
    if (n < 1 || n > kMaxObjectNumber) return core::raiseError(kObjectRange);
    // The old object goes before the file is read, so a failed load leaves this number without an
    // object.
    if (const int32_t old = objectSlot(n); old != 0) deleteObject(old);
    LoadedModel model;
    std::string reason;
    if (const int code = readObjectFile(file, model, reason); code != 0) {
        // Reading may have taken textures before it failed. No object owns them yet, so their uses
        // are returned here.
        releaseTextureUses(model.textureUses);
        return failWith(code, reason);
    }
    const int32_t slot = createObject(n, nullptr, false);
    if (slot == 0) {
        releaseTextureUses(model.textureUses);
        return failWith(kCannotLoadObject, reason);
    }
    ObjectRecord& o = objectAt(slot);
    // The new root takes over the matrix and pivot that createObject set up, and must do so before
    // the assignment below destroys the old root.
    model.root->local = o.model.root->local;
    model.root->pivot = o.model.root->pivot;
    o.model.root = std::move(model.root);
    o.limbCount = model.limbCount;
    // From here the object owns these uses, until forgetObjectFile gives them back.
    objectUses[slot] = std::move(model.textureUses);
    for (int32_t l = 0; l < o.limbCount; ++l) {
        initialiseLimb(o, l);
        o.limbs[size_t(l)].unlinked = 0;
    }
    // A limb's offset is its frame's translation (the frame keeps its whole matrix).
    const auto offsets = [&](const auto& self, const Frame& f) -> void {
        // The walk begins below the root, so limb 0 keeps its initial offset. The lambda is passed
        // to itself as `self` because it can't use its own name inside its body.
        for (const auto& c : f.children) {
            o.limbs[size_t(c->limb)].offset = c->local.translation();
            self(self, *c);
        }
    };
    offsets(offsets, *o.model.root);
    if (model.hasAnimation) setObjectAnimation(o, std::move(model.animation));
    rebuildTransform(o);
    computeMeasures(o);
    // Placement depends on o.size, so it comes after computeMeasures.
    if (camera.autocam) placeCameraFor(o.size);
    o.shape = CollisionShape::boxes;
    hooks::buildCollisionShapes(o);
    core::requestRefresh();
}

void appendObject() {
    const char* text = operand().s;
    const std::string file = text ? text : "";
    // The number is taken before the frame: declarations on one line are initialised from left to
    // right.
    const int32_t n = intOperand(), frame = intOperand();
    if (n < 1 || n > kMaxObjectNumber) return core::raiseError(kObjectRange);
    ObjectRecord* o = objectByNumber(n);
    if (!o) return core::raiseError(kNoObject);
    // The new keys must start beyond the present end: an object of 100 frames accepts 101 or more.
    if (frame <= o->totalFrames) return core::raiseError(kAppendFrame);
    if (!objectAnimation(*o) || !o->model.root) return core::raiseError(kCannotAppend);
    std::string reason;
    // The file is parsed directly as .X, without the type test or the .3ds conversion that
    // loadObject goes through.
    std::optional<xfile::Document> doc = parseModel(files::pack::locate(file, "dat"), reason);
    if (!doc) return failWith(kCannotAppend, reason);
    std::optional<AnimationSet> set;
    for (const xfile::Node& node : doc->objects) {
        // Frames and meshes in the file are ignored. With several sets the last is used, but one
        // that can't be read fails the command before the object is changed.
        if (!node.is("AnimationSet")) continue;
        AnimationSet s;
        if (!readAnimationSet(node, s, reason)) return failWith(kCannotAppend, reason);
        set = std::move(s);
    }
    if (!set) return failWith(kCannotAppend, "the file has no animation set");
    // Tracks are matched by name to the frames the object already has, not to those of the
    // appended file.
    bindTracks(*set, *o->model.root);
    appendAnimation(*o, *set, frame);
}

int loadMeshFile(const char* file, MeshRecord& out) {
    LoadedModel model;
    std::string reason;
    const int code = readObjectFile(file, model, reason);
    // The mesh record is gathered without textures, so their uses go back at once. Doing it before
    // looking at the code covers failed reads too.
    releaseTextureUses(model.textureUses);
    // A wrong file type keeps its own code; all other failures, a missing file included, become
    // kCannotLoadMesh.
    if (code == kNotObjectFile) return code;
    if (code != 0) {
        if (!reason.empty() && !core::logPath().empty()) core::reportEngineError(" (" + reason + ")");
        return kCannotLoadMesh;
    }
    gatherMeshRecord(*model.root, out);
    return 0;
}

constexpr core::HandlerEntry kHandlers[] = {
    {7000, loadObject},
    {7607, appendObject},
};

}  // namespace

// On false, `out` may be partly filled and its textureUses may hold slots, so the caller has to
// release them in either case.
bool readModelFile(const std::string& path, LoadedModel& out, std::string& reason) {
    std::optional<xfile::Document> doc = parseModel(path, reason);
    if (!doc) return false;
    out.root = std::make_unique<Frame>();
    out.root->name = "root";
    Reader r{out, reason, 0, files::TreeListing()};
    for (const xfile::Node& node : doc->objects) {
        if (node.is("Frame")) {
            if (!readFrame(r, node, *out.root)) return false;
        } else if (node.is("Mesh")) {
            // A mesh outside any frame hangs on the root and belongs to limb 0.
            if (!readMesh(r, node, *out.root, 0)) return false;
        } else if (node.is("AnimationSet")) {
            if (!readAnimationSet(node, out.animation, reason)) return false;
            out.hasAnimation = true;
        }
    }
    // The root counts as a limb too: three frames leave the index at 3 and give 4 limbs, 0 to 3.
    out.limbCount = r.index + 1;
    // Waits until all nodes are read, because an animation set may stand before the frames it
    // names.
    bindTracks(out.animation, *out.root);
    return true;
}

void releaseTextureUses(const std::vector<int32_t>& uses) {
    for (const int32_t slot : uses) {
        auto name = cacheNames.find(slot);
        // Slots that are not in the cache are passed over.
        if (name == cacheNames.end()) continue;
        auto entry = textureCache.find(name->second);
        // For {5, 5} with two uses, the first entry lowers the count to 1 and moves on; the second
        // brings it to 0 and frees slot 5.
        if (entry != textureCache.end() && --entry->second.uses > 0) continue;
        if (entry != textureCache.end()) textureCache.erase(entry);
        cacheNames.erase(name);
        releaseTexture(slot);
    }
}

core::HandlerTable objectFileHandlers() { return kHandlers; }

void resetObjectFiles() {
    // Only the bookkeeping is dropped here, and no slot is given back; emptying the texture store
    // is the work of resetTextures.
    textureCache.clear();
    cacheNames.clear();
    objectUses.clear();
    hooks::loadMeshFile = loadMeshFile;
}

namespace hooks {
void forgetObjectFile(ObjectRecord& o) {
    const int32_t slot = itemOf(o).d3.objectSlot;
    if (auto it = objectUses.find(slot); it != objectUses.end()) {
        releaseTextureUses(it->second);
        // Erasing the entry keeps a second call, or a later object in the same slot, from
        // returning these uses again.
        objectUses.erase(it);
    }
}
}  // namespace hooks

}  // namespace vantor::engine3d
