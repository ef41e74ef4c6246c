/*
 * Turns parsed .X objects into plain structures for meshes, materials, normals, texture
 * coordinates, matrices and animation. The public read functions wrap internal readers in
 * guarded(), and those readers call each other directly, so one bad value at any depth ends the
 * whole call with an empty optional and BadData. object() comes first in a reader: it follows a
 * reference and checks the template, and only then are members picked by position. Indices and
 * unsigned fields are range checked, while floats are only narrowed. No state is kept between
 * calls.
 */
#include "runtime/engine3d/xfile/model.h"

namespace vantor::xfile {

// Splits each face into a fan around its first corner: corners 0 1 2 3 give (0,1,2) and (0,2,3),
// so n corners make n - 2 triangles. When faceOf is given, the source face of each triangle is
// appended to it, so data kept per face can still be found.
std::vector<uint32_t> Faces::triangles(std::vector<uint32_t>* faceOf) const {
    std::vector<uint32_t> out;
    std::size_t at = 0;
    for (std::size_t f = 0; f < sizes.size(); ++f) {
        const uint32_t n = sizes[f];
        // Written as k + 1 < n because n is unsigned and n - 1 would wrap for an empty face. Faces
        // with fewer than three corners give no triangle.
        for (uint32_t k = 1; k + 1 < n; ++k) {
            out.insert(out.end(), {indices[at], indices[at + k], indices[at + k + 1]});
            if (faceOf) faceOf->push_back(static_cast<uint32_t>(f));
        }
        // Moves on even when a face gave no triangle, since its corners still take up places in
        // indices.
        at += n;
    }
    return out;
}

namespace {

// Readers run on trees the parser built from their templates, so the member
// layout of a standard template is known; what is checked is the content.
struct Failure {
    std::string reason;
};
// Ends the current read from any depth; guarded() turns the reason into the caller's error.
[[noreturn]] void bad(std::string reason) { throw Failure{std::move(reason)}; }

// Runs f and returns its result, or nullopt with error filled. Only Failure is caught; others,
// such as std::bad_alloc, pass through.
template <class F>
auto guarded(Error& error, F&& f) -> std::optional<decltype(f())> {
    // Cleared first, so an error from an earlier call does not remain after a good read.
    error = {};
    try {
        return f();
    } catch (const Failure& e) {
        error = {ErrorCode::BadData, e.reason};
        return std::nullopt;
    }
}

// The result refers into the tree and lives no longer than it. An object without a type is refused
// even if its template name matches, because the members are then indexed by that template's
// layout.
const Node& object(const Node& node, std::string_view templ) {
    const Node* n = node.resolved();
    if (!n) bad("reference to " + node.name + " names no object");
    if (!n->is(templ) || !n->type) bad("expected a " + std::string(templ) + " object, found " + n->templateName);
    return *n;
}

// A value that is not an array gives a shared empty list, so loops over it do nothing. fields(),
// ints() and floats() follow the same pattern.
const ValueList& items(const Value& v) {
    static const ValueList none;
    auto* a = v.array();
    return a ? a->items : none;
}

const ValueList& fields(const Value& v) {
    static const ValueList none;
    auto* s = v.structure();
    return s ? s->members : none;
}

// Integer and float arrays are read from ints and floats, not from items, so the accessor has to
// fit the element type.
const std::vector<int64_t>& ints(const Value& v) {
    static const std::vector<int64_t> none;
    auto* a = v.array();
    return a ? a->ints : none;
}

const std::vector<double>& floats(const Value& v) {
    static const std::vector<double> none;
    auto* a = v.array();
    return a ? a->floats : none;
}

float f32(const Value& v) { return static_cast<float>(v.asFloat()); }

// The 64-bit signed input lets -1 and 4294967296 both be caught before narrowing.
uint32_t u32(int64_t i, const char* what) {
    if (i < 0 || i > UINT32_MAX) bad(std::string(what) + " " + std::to_string(i) + " is out of range");
    return static_cast<uint32_t>(i);
}

uint32_t u32(const Value& v, const char* what) {
    const int64_t i = v.asInt();
    if (i < 0 || i > UINT32_MAX) bad(std::string(what) + " " + std::to_string(i) + " is out of range");
    return static_cast<uint32_t>(i);
}

Vec3 vec3(const Value& v) {
    const ValueList& m = fields(v);
    return {f32(m[0]), f32(m[1]), f32(m[2])};
}

std::vector<Vec3> vectors(const Value& list) {
    std::vector<Vec3> out;
    out.reserve(items(list).size());
    for (const Value& v : items(list)) out.push_back(vec3(v));
    return out;
}

// MeshFace array; every index must be below `limit`.
Faces faces(const Value& list, std::size_t limit, const char* what) {
    // Corner counts go to sizes and all corners, one after another, to indices: a triangle and a
    // quad give sizes {3, 4} and seven indices. The length of the array is used, not the count in
    // m[0].
    Faces out;
    out.sizes.reserve(items(list).size());
    for (const Value& face : items(list)) {
        const ValueList& m = fields(face);
        const std::vector<int64_t>& corners = ints(m[1]);
        out.sizes.push_back(static_cast<uint32_t>(corners.size()));
        for (const int64_t i : corners) {
            // With a limit of 8, index 7 passes and 8 fails; a limit of 0 refuses every index.
            if (i < 0 || static_cast<uint64_t>(i) >= limit)
                bad(std::string(what) + " index " + std::to_string(i) + " is not below " + std::to_string(limit));
            out.indices.push_back(static_cast<uint32_t>(i));
        }
    }
    return out;
}

Material material(const Node& node) {
    const Node& n = object(node, "Material");
    const ValueList& m = n.data.members;
    Material mat;
    // The name comes from the resolved object, so a referenced material carries the name of its
    // definition.
    mat.name = n.name;
    const ValueList& face = fields(m[0]);
    mat.faceColor = {f32(face[0]), f32(face[1]), f32(face[2]), f32(face[3])};
    mat.power = f32(m[1]);
    const ValueList& spec = fields(m[2]);
    const ValueList& emis = fields(m[3]);
    mat.specular = {f32(spec[0]), f32(spec[1]), f32(spec[2])};
    mat.emissive = {f32(emis[0]), f32(emis[1]), f32(emis[2])};
    for (const Node& c : n.children) {
        // The texture may be given by reference. Children that do not resolve or have no type are
        // passed over, and the first usable one ends the search.
        const Node* t = c.resolved();
        if (t && t->is("TextureFilename") && t->type) {
            mat.textureFilename = t->data.members[0].asString();
            break;
        }
    }
    return mat;
}

MaterialList materialList(const Node& node) {
    const Node& n = object(node, "MeshMaterialList");
    const ValueList& m = n.data.members;
    MaterialList list;
    // This is the number the file states; materials below holds the children found, so the two can
    // differ.
    list.materialCount = u32(m[0], "material count");
    for (const int64_t i : ints(m[2])) list.faceMaterials.push_back(u32(i, "face material"));
    for (const Node& c : n.children) {
        const Node* t = c.resolved();
        // An error here, though readMesh() skips such children: dropping one would shift the later
        // materials, and face indices would pick the wrong ones.
        if (!t) bad("material reference " + c.name + " names no object");
        if (t->is("Material")) list.materials.push_back(material(*t));
    }
    return list;
}

Normals normals(const Node& node) {
    const Node& n = object(node, "MeshNormals");
    const ValueList& m = n.data.members;
    Normals out;
    out.normals = vectors(m[1]);
    // Normals have their own face list, which indexes out.normals and not the vertices, so the
    // normals are read first to give the limit.
    out.faces = faces(m[3], out.normals.size(), "normal");
    return out;
}

std::vector<Vec2> textureCoords(const Node& node) {
    const Node& n = object(node, "MeshTextureCoords");
    std::vector<Vec2> out;
    const ValueList& list = items(n.data.members[1]);
    out.reserve(list.size());
    for (const Value& v : list) {
        const ValueList& uv = fields(v);
        out.push_back({f32(uv[0]), f32(uv[1])});
    }
    return out;
}

AnimationKey animationKey(const Node& node) {
    const Node& n = object(node, "AnimationKey");
    const ValueList& m = n.data.members;
    AnimationKey key;
    key.keyType = u32(m[0], "key type");
    // Values per key by type: quaternion, scale, position, (3 unused), matrix.
    static constexpr std::size_t kValues[] = {4, 3, 3, 3, 16};
    // Key types past the table need 0 values, so their keys are kept at any length. For type 4, 15
    // values fail and 16 pass.
    const std::size_t need = key.keyType < std::size(kValues) ? kValues[key.keyType] : 0;
    for (const Value& k : items(m[2])) {
        const ValueList& tk = fields(k);
        TimedKey t;
        t.time = u32(tk[0], "key time");
        // A timed key is a time and a nested structure: the outer [1] picks that structure, the
        // inner [1] its values.
        const std::vector<double>& vals = floats(fields(tk[1])[1]);
        if (vals.size() < need)
            bad("key of type " + std::to_string(key.keyType) + " has " + std::to_string(vals.size()) +
                " values, wants " + std::to_string(need));
        t.values.reserve(vals.size());
        // Values beyond the needed number are kept too, so readers should go by the key type and
        // not by the length.
        for (const double v : vals) t.values.push_back(static_cast<float>(v));
        key.keys.push_back(std::move(t));
    }
    return key;
}

Animation animation(const Node& node) {
    const Node& n = object(node, "Animation");
    Animation a;
    a.name = n.name;
    bool haveFrame = false;
    for (const Node& c : n.children) {
        // The first reference or nested Frame names the animated frame. The name is taken without
        // calling resolved(), so a reference whose frame is not in the tree is still kept.
        if (c.isReference() && !haveFrame) {
            // A reference with no name of its own takes the name of its target.
            a.frameName = c.name.empty() && c.target ? c.target->name : c.name;
            haveFrame = true;
        } else if (c.is("Frame") && !haveFrame) {
            a.frameName = c.name;
            haveFrame = true;
        } else if (c.is("AnimationKey")) {
            a.keys.push_back(animationKey(c));
        } else if (c.is("AnimationOptions") && c.type) {
            // With several option objects the last one counts.
            a.options = std::array<uint32_t, 2>{u32(c.data.members[0], "option"), u32(c.data.members[1], "option")};
        }
    }
    return a;
}

}  // namespace

std::optional<Mesh> readMesh(const Node& node, Error& error) {
    return guarded(error, [&] {
        const Node& n = object(node, "Mesh");
        const ValueList& m = n.data.members;
        Mesh mesh;
        mesh.name = n.name;
        mesh.vertices = vectors(m[1]);
        // Needs the vertices read just above, as their number is the limit for the indices.
        mesh.faces = faces(m[3], mesh.vertices.size(), "vertex");
        for (const Node& c : n.children) {
            const Node* t = c.resolved();
            // References that lead nowhere are skipped, as are other kinds of children. The first
            // part of each kind is used; a malformed one fails the whole mesh.
            if (!t) continue;
            if (t->is("MeshMaterialList") && !mesh.materialList)
                mesh.materialList = materialList(*t);
            else if (t->is("MeshNormals") && !mesh.normals)
                mesh.normals = normals(*t);
            else if (t->is("MeshTextureCoords") && !mesh.textureCoords)
                mesh.textureCoords = textureCoords(*t);
        }
        return mesh;
    });
}

std::optional<MaterialList> readMaterialList(const Node& node, Error& error) {
    return guarded(error, [&] { return materialList(node); });
}

std::optional<Material> readMaterial(const Node& node, Error& error) {
    return guarded(error, [&] { return material(node); });
}

std::optional<Normals> readNormals(const Node& node, Error& error) {
    return guarded(error, [&] { return normals(node); });
}

std::optional<std::vector<Vec2>> readTextureCoords(const Node& node, Error& error) {
    return guarded(error, [&] { return textureCoords(node); });
}

std::optional<Matrix> readFrameTransform(const Node& node, Error& error) {
    return guarded(error, [&] {
        const Node& n = object(node, "FrameTransformMatrix");
        // The matrix member is itself a structure whose first member is the float array. The 16
        // values are copied in file order, without transposing.
        const std::vector<double>& v = floats(fields(n.data.members[0])[0]);
        Matrix out{};
        for (std::size_t k = 0; k < 16; ++k) out[k] = static_cast<float>(v[k]);
        return out;
    });
}

std::optional<AnimationSet> readAnimationSet(const Node& node, Error& error) {
    return guarded(error, [&] {
        const Node& n = object(node, "AnimationSet");
        AnimationSet set;
        set.name = n.name;
        for (const Node& c : n.children) {
            const Node* t = c.resolved();
            // Other children are skipped, but one malformed Animation fails the whole set.
            if (t && t->is("Animation")) set.animations.push_back(animation(*t));
        }
        return set;
    });
}

std::optional<Animation> readAnimation(const Node& node, Error& error) {
    return guarded(error, [&] { return animation(node); });
}

std::optional<AnimationKey> readAnimationKey(const Node& node, Error& error) {
    return guarded(error, [&] { return animationKey(node); });
}

std::optional<uint32_t> readTicksPerSecond(const Node& node, Error& error) {
    return guarded(error, [&] {
        const Node& n = object(node, "AnimTicksPerSecond");
        // Tested before indexing, so an object with no value gives BadData.
        if (n.data.members.empty()) bad("AnimTicksPerSecond without a value");
        return u32(n.data.members[0], "ticks per second");
    });
}

std::optional<std::string> readTextureFilename(const Node& node, Error& error) {
    // The lambda returns by value, so the caller gets a string of its own that does not depend on
    // the tree.
    return guarded(error, [&] { return object(node, "TextureFilename").data.members[0].asString(); });
}

}  // namespace vantor::xfile
