/*
 * Draws the 3D scene of a frame in two stages. buildRenderList walks the display items and sorts
 * their mesh nodes into calls ordered by pass and texture batch; drawList then groups these into
 * runs, uploads the merged vertices once and issues the device draws. backdropPass draws the
 * backdrop object separately and may leave the device pass open for renderScene to go on with.
 * Textures and buffers are cached with the content revision and device generation they were made
 * for, and are brought up to date when next drawn if either has moved on.
 */
#include "runtime/engine3d/render.h"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>

#include "runtime/display/device3d.h"
#include "runtime/display/display.h"
#include "runtime/display/sprites.h"
#include "runtime/engine3d/camera.h"
#include "runtime/engine3d/hooks.h"
#include "runtime/engine3d/objects.h"
#include "runtime/engine3d/textures.h"
#include "runtime/platform/device3d.h"

namespace vantor::engine3d {

namespace gl = platform::device3d;
namespace dev = display::device3d;

// Hands the buffers back only if they belong to the current device; handles of an earlier
// generation are just dropped. Generation 0 means nothing was ever made. All fields end at zero,
// so a second call has nothing to do.
void DeviceMesh::release() {
    if (generation == dev::generation() && generation != 0) {
        if (vertices) gl::releaseBuffer(vertices);
        if (indices) gl::releaseBuffer(indices);
    }
    vertices = indices = 0;
    revision = generation = 0;
}

// Frees its own buffers before taking over the other's, and zeroes the other so that one buffer
// never has two owners. A self-move must skip this, since release would free the very handles to
// be kept.
DeviceMesh& DeviceMesh::operator=(DeviceMesh&& other) noexcept {
    if (this != &other) {
        release();
        vertices = std::exchange(other.vertices, 0);
        indices = std::exchange(other.indices, 0);
        revision = std::exchange(other.revision, 0);
        generation = std::exchange(other.generation, 0);
    }
    return *this;
}

namespace render {

namespace {

// Projection planes of the backdrop pass.
constexpr float kBackdropNear = 1.0f, kBackdropFar = 3000.0f;

// Rebuilt by each renderScene that draws. Its calls point into the objects' mesh nodes, so they
// hold good only while those nodes stay where they are.
RenderList list;

// The device texture made for one texture slot; id 0 means there is none yet.
struct TextureHandle {
    gl::TextureId id = 0;
    uint32_t revision = 0, generation = 0;
};
// Indexed by texture slot and grown on demand by deviceTexture.
std::vector<TextureHandle> textureHandles;

// Slot 0 stands for "no backdrop", so it has to be ruled out before the slots are compared.
bool isBackdrop(const display::DisplayItem& it) {
    return backdrop.objectSlot != 0 && it.d3.objectSlot == backdrop.objectSlot;
}

// The item's render states (locked items draw without depth; ghosts write no depth).
ItemState stateOf(const display::DisplayItem& it, const DeviceTraits& device) {
    ItemState s;
    const display::Item3D& d = it.d3;
    if (d.locked) {
        s.zEnable = 0, s.zWrite = 0;
    } else {
        s.zEnable = d.depthTest ? 1 : 0;
        s.zWrite = d.depthWrite && !d.ghost ? 1 : 0;
    }
    // Without a device blend mode a ghost gets no blending, yet it still writes no depth and still
    // goes into the ghosted pass.
    const uint8_t ghost = device.blendMode != 0 && d.ghost ? 1 : 0;
    // The sum gives the Blend value directly: a ghost (1) with colour-key transparency (2) is 3,
    // ghostedKeyed.
    s.blend = uint8_t(ghost + (it.transparent ? 2 : 0));
    s.wireframe = d.wireframe ? 1 : 0;
    s.cull = d.cull ? 1 : 0;
    s.filter = d.filter ? uint8_t(device.filterMode) : 0;
    return s;
}

// Visibility and depth of an object (camera view, projection and far range).
void classify(ObjectRecord& o, display::Item3D& d) {
    // Reads the root's world matrix, so computeWorldMatrices must have run for this object first.
    const Vec3 centre = o.model.root ? o.model.root->world.translation() : Vec3{d.x, d.y, d.z};
    const Vec3 v = transformPoint(centre, camera.view);
    const float zv = v.z;
    float largest = 0;
    for (float s : {o.scale.x, o.scale.y, o.scale.z}) largest = std::max(largest, s);
    // A bounding radius from the largest scale axis: size 10 with scale (1, 3, 2) gives 30.
    const float r = o.size * largest;
    // Out when the whole sphere is behind the view point or past the far range. With zv = -5 a
    // radius of 3 is out (-2), while a radius of 6 still reaches in front (1).
    bool outside = zv + r < 0 || zv - r > camera.farRange;
    // The side test is left out for centres 20 units or less ahead; those objects count as inside.
    if (!outside && zv > 20) {
        const Mat4& p = camera.projection;
        const float w = v.x * p.m[0][3] + v.y * p.m[1][3] + v.z * p.m[2][3] + p.m[3][3];
        if (w != 0) {
            const Vec3 q = transformPoint(v, p) * (1.0f / w);
            // The bounds grow with q.z: at 0.9 they are 3.6 sideways and 2.7 up and down, so with
            // r = 2 the object is out once q.x passes 5.6 or q.y passes 4.7 on either side.
            if (4 * q.z > 1 && 3 * q.z > 1)
                outside = q.x + r < -4 * q.z || q.x - r > 4 * q.z || q.y + r < -3 * q.z || q.y - r > 3 * q.z;
        }
    }
    // A glued object is never culled, because the centre tested here leaves out the glue matrix
    // that emitNodes applies later.
    d.culled = outside && o.gluedTo == 0 ? 1 : 0;
    // The depth of the sphere's far side, which addToBatches uses to order the texture batches.
    d.depth = double(zv) + double(r);
}

// Keeps one entry per texture. The depth is halved with each newcomer rather than being a true
// mean, so later objects weigh more: 10, 20 and 40 give 15, then 27.5.
void addToBatches(std::vector<Batch>& batches, int32_t texture, double depth) {
    for (Batch& b : batches)
        if (b.texture == texture) {
            b.depth = (b.depth + depth) / 2;
            return;
        }
    batches.push_back({texture, depth});
}

// Counts hidden and empty nodes too, so a batch can end up without any draw call.
void collectTextures(const Frame& f, std::vector<Batch>& batches, double depth) {
    for (const MeshNode& n : f.meshes) addToBatches(batches, n.textureSlot, depth);
    for (const auto& c : f.children) collectTextures(*c, batches, depth);
}

// Appends the item's visible mesh nodes, each to the bucket of its texture's batch.
void emitNodes(Frame& f, const Mat4* glued, const ItemState& state, Pass pass,
               const std::unordered_map<int32_t, size_t>& batchOf, std::vector<std::vector<DrawCall>>& buckets) {
    // The product goes into a local, so the frame's own world matrix stays free of the glue and
    // nothing builds up from frame to frame.
    const Mat4 world = glued ? f.world * *glued : f.world;
    // A node that is hidden, has no indices or uses a texture without a batch is passed over; the
    // child frames are visited all the same. The call stores the node's address, not a copy.
    for (MeshNode& n : f.meshes)
        if (n.visible && !n.indices.empty())
            if (auto it = batchOf.find(n.textureSlot); it != batchOf.end())
                buckets[it->second].push_back({&n, world, n.textureSlot, state, pass});
    for (auto& c : f.children) emitNodes(*c, glued, state, pass, batchOf, buckets);
}

// Flattens row by row, so the translation entry m[3][0] lands at index 12.
gl::Matrix toDevice(const Mat4& m) {
    gl::Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[size_t(i * 4 + j)] = m.m[i][j];
    return r;
}

Mat4 deviceProjection(float nearPlane, float farPlane) {
    // The device's viewport maps projected x from -4 to 4 across the screen.
    Mat4 p = camera.projection;
    // The camera's stored matrix is good for its own ranges. Other planes are worked into the
    // copy, which leaves the camera untouched for the passes that follow.
    if (nearPlane != camera.nearRange || farPlane != camera.farRange) perspective(nearPlane, farPlane, p);
    return p;
}

// Device textures carry their record's colour key (black texels transparent);
// the item's colour-key state decides whether it applies.
gl::TextureId deviceTexture(int32_t slot) {
    // Returns 0 for an invalid slot and for one without a picture.
    if (!validTexture(slot)) return 0;
    const TextureRecord& t = textureAt(slot);
    if (!t.picture) return 0;
    if (textureHandles.size() <= size_t(slot)) textureHandles.resize(size_t(slot) + 1);
    TextureHandle& h = textureHandles[size_t(slot)];
    const uint32_t generation = dev::generation();
    if (h.id != 0 && h.generation == generation && h.revision == t.revision) return h.id;
    // On the same device a changed picture is loaded into the existing texture, and only if that
    // fails is a new one created. An id from an earlier device is dropped without being passed to
    // the new one.
    if (h.id != 0 && h.generation == generation) {
        if (!gl::updateTexture(h.id, *t.picture, t.colourKey)) h.id = 0;
    } else {
        h.id = 0;
    }
    if (h.id == 0) h.id = gl::createTexture(*t.picture, t.colourKey);
    // Recorded even if creation gave 0; the id test above then misses, so the next draw tries
    // again.
    h.revision = t.revision;
    h.generation = generation;
    return h.id;
}

// The node's device buffers, made or remade when its vertices changed or the device is new.
bool deviceBuffers(MeshNode& n) {
    DeviceMesh& d = n.device;
    const uint32_t generation = dev::generation();
    // Both handles are tested as well as the stamps, so a node whose buffers could not be created
    // is tried again at its next draw.
    if (d.generation == generation && d.revision == n.revision && d.vertices && d.indices) return true;
    // Must come before the generation is overwritten below, since release uses the old value to
    // decide whether the handles may be freed.
    d.release();
    std::vector<gl::Vertex> vertices;
    vertices.reserve(n.vertices.size());
    for (const Vertex& v : n.vertices) vertices.push_back({v.x, v.y, v.z, v.nx, v.ny, v.nz, 0xFFFFFFFFu, v.u, v.v});
    d.vertices = gl::createVertexBuffer(vertices);
    d.indices = gl::createIndexBuffer(n.indices);
    d.revision = n.revision;
    d.generation = generation;
    return d.vertices && d.indices;
}

// Sets every state an item can change, so nothing carries over from the item drawn before.
void applyState(const ItemState& s, const dev::Capabilities& caps, const dev::BlendPair& pair) {
    gl::setState(gl::State::zEnable, uint32_t(!s.zEnable     ? gl::ZMode::off
                                              : caps.wBuffer ? gl::ZMode::w
                                                             : gl::ZMode::on));
    gl::setState(gl::State::zWrite, uint32_t(s.zWrite));
    // Also on for purely keyed items; the factors one and zero below then simply replace the
    // destination.
    gl::setState(gl::State::alphaBlend, s.blend != opaque ? 1u : 0u);
    // Relies on the order of the Blend values: keyed (2) and ghostedKeyed (3) are the two that use
    // the colour key.
    gl::setState(gl::State::colourKey, s.blend >= keyed ? 1u : 0u);
    const bool blended = s.blend == ghosted || s.blend == ghostedKeyed;
    gl::setState(gl::State::srcBlend, uint32_t(blended ? pair.source : gl::Blend::one));
    gl::setState(gl::State::destBlend, uint32_t(blended ? pair.destination : gl::Blend::zero));
    gl::setState(gl::State::fill, uint32_t(s.wireframe ? gl::Fill::wireframe : gl::Fill::solid));
    // Dropping counter-clockwise faces keeps the clockwise ones, which is how the built-in meshes
    // wind their outsides.
    gl::setState(gl::State::cull, uint32_t(s.cull ? gl::Cull::counterClockwise : gl::Cull::none));
    gl::setState(gl::State::textureFilter, uint32_t(s.filter));
}

// Light, material and fog of the frame; view and projection of the camera.
void applySceneStates(const dev::Capabilities& caps) {
    gl::setState(gl::State::ambient, lighting.ambientColour & 0xFFFFFFu);
    gl::Material m;
    // Ambient and diffuse share one unit of light: a proportion of 0.3 gives 0.3 ambient and 0.7
    // diffuse.
    const float a = float(lighting.ambientProportion);
    m.diffuse = {1.0f - a, 1.0f - a, 1.0f - a, 1.0f};
    m.ambient = {a, a, a, 1.0f};
    gl::setMaterial(m);
    if (caps.fogSupported) {
        gl::setState(gl::State::fog, uint32_t(fog.on));
        gl::setState(gl::State::fogColour, fog.colour);
        gl::setState(gl::State::fogEnd, fog.distance);
    }
    gl::setTransform(gl::Transform::view, toDevice(camera.view));
    gl::setTransform(gl::Transform::projection, toDevice(deviceProjection(camera.nearRange, camera.farRange)));
}

// Draws one node from its own buffers. The caller has to set the texture and the view first.
void draw(const DrawCall& c, const dev::Capabilities& caps, const dev::BlendPair& pair) {
    // The call's pointer is const because the geometry is only read; the cast is needed as the
    // node's device buffers are filled in on first use.
    MeshNode& n = const_cast<MeshNode&>(*c.node);
    if (!deviceBuffers(n)) return;
    applyState(c.state, caps, pair);
    gl::setTransform(gl::Transform::world, toDevice(c.world));
    gl::drawIndexed(n.device.vertices, n.device.indices, 0, n.indices.size());
}

// Small nodes next to each other in the list that share texture, states and
// pass are drawn as one: the device's cost per draw, not their few vertices,
// is what they cost. Bigger nodes draw from their own buffers.
constexpr size_t kMergeVertexLimit = 256;

// Read by planRuns through mergeable, so a change takes effect from the next list drawn.
bool merging = true;

bool mergeable(const DrawCall& c) { return merging && c.node->vertices.size() <= kMergeVertexLimit; }
// The pass has to match as well, because locked calls are drawn with another view.
bool sameRun(const DrawCall& a, const DrawCall& b) {
    return a.texture == b.texture && a.state == b.state && a.pass == b.pass;
}

// Rows of the matrix that takes a node's normals to world space: the
// cofactors of the world matrix's 3 x 3 part, that is its inverse transpose
// times the determinant, with the determinant's sign put back. The device
// normalises normals, so the length does not matter and a flat matrix still
// gives finite normals.
std::array<Vec3, 3> normalRows(const Mat4& w) {
    const Vec3 r0{w.m[0][0], w.m[0][1], w.m[0][2]}, r1{w.m[1][0], w.m[1][1], w.m[1][2]},
        r2{w.m[2][0], w.m[2][1], w.m[2][2]};
    const Vec3 c0 = cross(r1, r2), c1 = cross(r2, r0), c2 = cross(r0, r1);
    // The dot product is the determinant, negative for a mirroring matrix. For scale (2, 1, 1) the
    // rows are (1, 0, 0), (0, 2, 0) and (0, 0, 2), so normal (1, 1, 0) turns into (1, 2, 0) and
    // stays square to the stretched face.
    const float sign = dot(r0, c0) < 0 ? -1.0f : 1.0f;
    return {c0 * sign, c1 * sign, c2 * sign};
}

// Appends a node's triangles in world space to the merged arrays. As the
// device's own draw, a node that indexes past its vertices draws nothing.
void appendInWorld(const DrawCall& c, std::vector<gl::Vertex>& vertices, std::vector<uint32_t>& indices) {
    const MeshNode& n = *c.node;
    // Leaves out indices that form no full triangle: of 8, the first 6 are used.
    const auto used = std::span(n.indices).first(n.indices.size() - n.indices.size() % 3);
    // The empty test must come first, as max_element would otherwise return the end iterator and
    // be dereferenced.
    if (used.empty() || *std::max_element(used.begin(), used.end()) >= n.vertices.size()) return;
    const uint32_t base = uint32_t(vertices.size());
    const std::array<Vec3, 3> normal = normalRows(c.world);
    for (const Vertex& v : n.vertices) {
        const Vec3 p = transformPoint({v.x, v.y, v.z}, c.world);
        const Vec3 q = normal[0] * v.nx + normal[1] * v.ny + normal[2] * v.nz;
        vertices.push_back({p.x, p.y, p.z, q.x, q.y, q.z, 0xFFFFFFFFu, v.u, v.v});
    }
    // Shifts the node's indices to where its vertices start: after 250 earlier vertices, index 3
    // becomes 253. The sum is 32 bits wide because a run may outgrow the nodes' 16-bit indices.
    for (uint16_t i : used) indices.push_back(base + i);
}

// A stretch of the list drawn by one device draw: a single call from its
// node's buffers, or a merged run from the frame's stream.
struct Run {
    // A half-open range of positions in the call list.
    size_t begin = 0, end = 0;
    size_t firstIndex = 0, indexCount = 0;  // in the stream, for merged runs
    bool merged() const { return end - begin > 1; }
};

// Splits the list into runs and streams the merged runs' vertices, all in
// one upload for the frame.
void planRuns(std::span<const DrawCall> calls, std::vector<Run>& runs) {
    static std::vector<gl::Vertex> vertices;  // kept between frames for their capacity
    static std::vector<uint32_t> indices;
    vertices.clear();
    indices.clear();
    runs.clear();
    for (size_t i = 0; i < calls.size();) {
        Run r{i, i + 1};
        // Every candidate is compared with the run's first call. Two small matching calls followed
        // by a big one give the runs [0, 2) and [2, 3).
        if (mergeable(calls[i]))
            while (r.end < calls.size() && mergeable(calls[r.end]) && sameRun(calls[i], calls[r.end])) ++r.end;
        if (r.merged()) {
            r.firstIndex = indices.size();
            for (const DrawCall& c : calls.subspan(r.begin, r.end - r.begin)) appendInWorld(c, vertices, indices);
            r.indexCount = indices.size() - r.firstIndex;
        }
        runs.push_back(r);
        i = r.end;
    }
    // Uploaded before drawList issues its first draw, so each run's firstIndex counts from the
    // start of this one stream.
    if (!indices.empty()) gl::stream(vertices, indices);
}

void drawList(const RenderList& l, const dev::Capabilities& caps, const dev::BlendPair& pair) {
    static std::vector<Run> runs;
    const std::span<const DrawCall> calls(l.calls);
    planRuns(calls, runs);
    int32_t bound = -1;
    bool startupView = false;
    for (const Run& r : runs) {
        const DrawCall& c = calls[r.begin];
        // Locked calls come last in the list, so one switch to the startup view serves all that
        // remain.
        if (c.pass == Pass::locked && !startupView) {
            gl::setTransform(gl::Transform::view, toDevice(camera.startupView));
            startupView = true;
        }
        // The list is sorted by texture inside each pass, so this comparison saves most of the
        // repeated binds.
        if (c.texture != bound) {
            gl::setTexture(deviceTexture(c.texture));
            bound = c.texture;
        }
        if (r.merged()) {
            applyState(c.state, caps, pair);
            // The merged vertices are already in world space; any other matrix would move them a
            // second time.
            gl::setTransform(gl::Transform::world, gl::kIdentity);
            gl::drawStream(r.firstIndex, r.indexCount);
        } else {
            draw(c, caps, pair);
        }
    }
    // Puts the camera's view back for whatever is drawn next.
    if (startupView) gl::setTransform(gl::Transform::view, toDevice(camera.view));
}

// The backdrop does not count, as backdropPass draws it on its own.
bool sceneHasItems() {
    for (int32_t i = display::firstItem(); i >= 0; i = display::nextItem(i)) {
        const display::DisplayItem& it = display::item(i);
        if (it.is3D && it.visible && !isBackdrop(it)) return true;
    }
    return false;
}

DeviceTraits traitsOf(const dev::Capabilities& caps) { return {caps.blendMode, caps.textureFilter}; }

}  // namespace

// Needs two walks: the batch order depends on the depths of all objects, so no call can be placed
// until each has been classified.
void buildRenderList(RenderList& l, const DeviceTraits& device) {
    l.clear();
    std::vector<int32_t> drawn;
    for (int32_t i = display::firstItem(); i >= 0; i = display::nextItem(i)) {
        display::DisplayItem& it = display::item(i);
        if (!it.is3D || isBackdrop(it)) continue;
        // Cleared before the visibility test, so hidden items do not keep the mark of an earlier
        // frame.
        it.d3.drawn = 0;
        if (!it.visible) continue;
        ObjectRecord& o = objectAt(it.d3.objectSlot);
        if (!o.exists || !o.model.root) continue;
        computeWorldMatrices(o);
        classify(o, it.d3);
        // Set for culled items too: it tells that the item was processed, while the culled flag
        // tells whether it was in view.
        it.d3.drawn = 1;
        o.busy = 0;
        // Culled objects also take part, so they influence the batch order without being drawn.
        collectTextures(*o.model.root, l.batches, it.d3.depth);
        drawn.push_back(i);
    }
    // Stable, so batches of equal depth keep the order in which their textures were first met.
    std::stable_sort(l.batches.begin(), l.batches.end(),
                     [](const Batch& a, const Batch& b) { return a.depth < b.depth; });
    // Each pass draws batch by batch, and inside a batch the items in list order.
    std::unordered_map<int32_t, size_t> batchOf;
    // Maps texture to position and must therefore follow the sort.
    for (size_t b = 0; b < l.batches.size(); ++b) batchOf.emplace(l.batches[b].texture, b);
    // Indexed by pass, then by batch; the outer index is the numeric value of Pass.
    static std::vector<std::vector<DrawCall>> buckets[3];  // kept between frames for their capacity
    for (auto& pass : buckets) {
        for (auto& bucket : pass) bucket.clear();
        pass.resize(l.batches.size());
    }
    for (int32_t i : drawn) {
        display::DisplayItem& it = display::item(i);
        const display::Item3D& d = it.d3;
        Pass pass;
        // Locked is asked first, because the culled flag was worked out for the camera's view and
        // must not drop items drawn with the startup view.
        if (d.locked)
            pass = Pass::locked;
        else if (d.culled)
            continue;
        else
            pass = d.ghost ? Pass::ghosted : Pass::opaque;
        ObjectRecord& o = objectAt(d.objectSlot);
        Mat4 glued;
        const bool isGlued = hooks::gluedWorldMatrix(o, glued);
        emitNodes(*o.model.root, isGlued ? &glued : nullptr, stateOf(it, device), pass, batchOf, buckets[size_t(pass)]);
    }
    // Joins the buckets in pass order, which puts ghosts after everything opaque and locked items
    // last.
    for (auto& pass : buckets)
        for (auto& bucket : pass) l.calls.insert(l.calls.end(), bucket.begin(), bucket.end());
}

void backdropPass() {
    if (backdrop.objectSlot != 0 && backdrop.on) {
        if (dev::inPass() || dev::beginPass()) {
            const dev::Capabilities& caps = dev::capabilities();
            applySceneStates(caps);
            // Replaces the camera matrices that applySceneStates has just set, so the backdrop
            // stays put when the camera moves.
            gl::setTransform(gl::Transform::view, toDevice(camera.startupView));
            gl::setTransform(gl::Transform::projection, toDevice(deviceProjection(kBackdropNear, kBackdropFar)));
            ObjectRecord& o = objectAt(backdrop.objectSlot);
            computeWorldMatrices(o);
            std::vector<std::vector<DrawCall>> one(1);
            const display::DisplayItem& it = itemOf(o);
            // The map holds only the backdrop's texture, so nodes with a different one produce no
            // call.
            emitNodes(*o.model.root, nullptr, stateOf(it, traitsOf(caps)), Pass::locked, {{backdrop.textureSlot, 0}},
                      one);
            gl::setTexture(deviceTexture(backdrop.textureSlot));
            for (const DrawCall& c : one[0]) draw(c, caps, dev::semiTransparentBlend());
            gl::setTransform(gl::Transform::view, toDevice(camera.view));
            gl::setTransform(gl::Transform::projection, toDevice(deviceProjection(camera.nearRange, camera.farRange)));
            // With draw order 1 the pass is closed here and renderScene opens another later;
            // otherwise it stays open for renderScene to continue and end.
            if (drawOrder == 1) dev::endPass();
        }
    }
    // Handled after the drawing, so a requested backdrop first shows on the next call.
    if (backdrop.activationRequested) {
        backdrop.activationRequested = 0;
        backdrop.on = 1;
    }
}

void renderScene() {
    if (!sceneHasItems()) {
        // backdropPass may have left the pass open, and it has to be ended even with nothing to
        // draw.
        if (dev::inPass()) dev::endPass();
        return;
    }
    if (!dev::inPass() && !dev::beginPass()) return;
    followImageChanges();
    const dev::Capabilities& caps = dev::capabilities();
    applySceneStates(caps);
    buildRenderList(list, traitsOf(caps));
    drawList(list, caps, dev::semiTransparentBlend());
    dev::endPass();
}

void setMerging(bool on) { merging = on; }

// Drops the node pointers and the texture ids, so later frames look everything up afresh.
void reset() {
    list.clear();
    textureHandles.clear();
}

}  // namespace render
}  // namespace vantor::engine3d
