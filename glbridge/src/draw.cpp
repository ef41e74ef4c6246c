// Drawing: meshes, wireframes, points, lines, polygons, bitmaps and texts. Everything the
// host passes is already projected to window coordinates with a depth.
// glWindowPos (OpenGL 1.4) places bitmaps and screen text in window coordinates.
#define GL_GLEXT_PROTOTYPES 1
#include "driver.h"
#include "logic.h"
#include "operations.h"
#include "platform.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace glbridge {

// Writes the GL switch and its cached copy in self->texturing together, so code that tests the
// field instead of asking GL stays right. The colour divisor changes too: a colour byte of 128
// comes out as 1.0 with texturing on and 0.5 with it off. glEnable and glDisable are not allowed
// between glBegin and glEnd, so inside a Run go through switchTexturing.
void setTexturing(TGL* self, bool on) {
    if (on)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    self->texturing = on ? 1 : 0;
    self->colourScale = on ? 128.0f : 256.0f;
}

// Compares the record's address, not its contents: a record changed in place is not sent to GL
// again until another material, or null, has been selected in between. Null only resets the colour
// divisor and leaves the bound texture and the texturing switch as they were.
void selectMaterial(TGL* self, const std::uint8_t* material) {
    if (material == self->material) return;
    self->material = material;
    if (!material) {
        self->colourScale = 256.0f;
        return;
    }
    self->colourScale = 128.0f;
    Record texture = readPointer(material, material::texture);
    if (texture) {
        if (const auto* driverTexture = readPointerAs<const DriverTexture>(texture, texture::driverRecord)) {
            const std::uint8_t flags = material[material::flags];
            glBindTexture(GL_TEXTURE_2D, driverTexture->name);
            // Wrap modes belong to the texture object, so they must follow the bind. Two materials
            // that share a texture but differ in their clamp flags each set their own modes when
            // they are selected.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & material::clampU) ? GL_CLAMP : GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & material::clampV) ? GL_CLAMP : GL_REPEAT);
        }
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

namespace {

// A glBegin/glEnd run that texturing switches and material changes interrupt, since
// those calls are not allowed between glBegin and glEnd.
class Run {
public:
    // There is no destructor to close the run, so every begin must be matched by an explicit end
    // before the function returns. Both calls do nothing when the run is already in the wanted
    // state, which lets helpers close and reopen it without knowing how they were reached.
    explicit Run(GLenum mode) : mode_(mode) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void begin() {
        if (!open_) glBegin(mode_);
        open_ = true;
    }
    void end() {
        if (open_) glEnd();
        open_ = false;
    }

private:
    GLenum mode_;
    bool open_ = false;
};

// Returns early when the state already matches, so neighbouring faces of the same kind stay in one
// glBegin run. Call it only between whole faces: GL drops the vertices of an unfinished triangle
// or quad at glEnd.
void switchTexturing(TGL* self, bool on, Run& run) {
    if ((self->texturing != 0) == on) return;
    run.end();
    setTexturing(self, on);
    run.begin();
}

// Makes the same test as selectMaterial, but before closing the run, so a repeated material does
// not split the batch. The bind and the texture parameters in selectMaterial are what require the
// run to be closed.
void switchMaterial(TGL* self, const std::uint8_t* material, Run& run) {
    if (material == self->material) return;
    run.end();
    selectMaterial(self, material);
    run.begin();
}

// The texturing-off step that starts the simple draws.
void texturingOff(TGL* self) {
    if (self->texturing) setTexturing(self, false);
}

// Reads the colourScale in force at the moment of the call, so it has to come after any texturing
// or material switch for the same face. glColor is legal inside glBegin, so no Run is needed here.
void setColour(const TGL* self, std::uint32_t colour) {
    Rgb rgb = colourOf(colour, self->colourScale);
    glColor3f(rgb.red, rgb.green, rgb.blue);
}

// The alpha argument counts only when blend is set; glColor3f sets the current alpha to 1, so an
// opaque face does not inherit the alpha of an earlier one.
void setColour(const TGL* self, std::uint32_t colour, bool blend, float alpha) {
    Rgb rgb = colourOf(colour, self->colourScale);
    if (blend)
        glColor4f(rgb.red, rgb.green, rgb.blue, alpha);
    else
        glColor3f(rgb.red, rgb.green, rgb.blue);
}

// The parts of a mesh record the face loops use.
struct Mesh {
    Record record;
    Record vertices;
    std::int32_t points;

    explicit Mesh(Record mesh)
        : record(mesh),
          vertices(readPointer(mesh, mesh::vertices)),
          points(static_cast<std::int32_t>(
              std::min<std::uint32_t>(readField<std::uint32_t>(mesh, mesh::pointCount), 0x7FFFFFFF))) {}

    // Also false when the mesh has no vertex array. vertex, x and y do no checking of their own,
    // so an index taken from a face record must pass this test before it reaches them or
    // glArrayElement.
    bool valid(std::int32_t index) const { return vertices && index >= 0 && index < points; }
    Record vertex(std::int32_t index) const { return vertices + static_cast<std::size_t>(index) * vertex::size; }
    float x(std::int32_t index) const { return readField<float>(vertex(index), vertex::x); }
    float y(std::int32_t index) const { return readField<float>(vertex(index), vertex::y); }
    std::int32_t count(std::size_t offset) const {
        return static_cast<std::int32_t>(std::min<std::uint32_t>(readField<std::uint32_t>(record, offset), 0x7FFFFFFF));
    }
};

// GL keeps the address and reads the host's memory later, at each glArrayElement or glDrawArrays.
// The stride equals the record size, so array element i is the same vertex as mesh.vertex(i). It
// relies on GL_VERTEX_ARRAY, which opAttach enables.
void pointVerticesAt(const Mesh& mesh) { glVertexPointer(3, GL_FLOAT, vertex::size, mesh.vertices + vertex::x); }

// Texture coordinates of a face's corners through its material's scales and offsets.
void faceTexCoords(const Mesh& mesh, Record material, const std::int32_t* coordIndices, int count, TexCoord* out) {
    Record coords = readPointer(mesh.record, mesh::textureCoords);
    float uScale = 1.0f, vScale = 1.0f, uOffset = 0.0f, vOffset = 0.0f;
    std::uint8_t flags = 0;
    if (material) {
        uScale = readField<float>(material, material::uScale);
        vScale = readField<float>(material, material::vScale);
        uOffset = readField<float>(material, material::uOffset);
        vOffset = readField<float>(material, material::vOffset);
        flags = material[material::flags];
    }
    for (int i = 0; i < count; ++i) {
        float u = 0.0f, v = 0.0f;
        // A negative index, a missing index array or a mesh without coordinates gives u = v = 0,
        // which still passes through the scale and offset below.
        if (coords && coordIndices && coordIndices[i] >= 0) {
            Record uv = coords + static_cast<std::size_t>(coordIndices[i]) * 8;
            u = readField<float>(uv, 0);
            v = readField<float>(uv, 4);
        }
        // The sign of v is flipped after scaling and offsetting. With u = v = 0.25, both scales 2
        // and both offsets 0.1, the result is s = 0.6 and t = -0.6.
        out[i] = {u * uScale + uOffset, -(v * vScale + vOffset)};
    }
    shiftIntoFirstRepeat(out, count, flags);
}

float materialAlpha(Record face) {
    Record material = readPointer(face, face::material);
    return material ? readField<float>(material, material::alpha) : 1.0f;
}

// Draws faces [range.first, range.end) through `face(i, run)` inside one run
// of `mode`, with blending on for the transparent faces.
template <class Face>
void drawFaceRange(const FaceRange& range, GLenum mode, Face face) {
    if (range.blend) glEnable(GL_BLEND);
    Run run(mode);
    run.begin();
    for (std::int32_t i = range.first; i < range.end; ++i) face(i, run);
    run.end();
    if (range.blend) glDisable(GL_BLEND);
}

// A face whose corners are known: its vertex indices, texture coordinate
// indices and the vertex records that give per-corner colours.
struct FaceCorners {
    int count;
    const std::int32_t* vertices;
    const std::int32_t* coordIndices;
    const Record* records;
};

// The rest of a face after texturing was switched for it: material and
// texture coordinates, back-face culling (`away`), then the colour and one
// array element per corner.
void emitFace(TGL* self, Run& run, const Mesh& mesh, std::int32_t flags, const FaceRange& range, Record face,
              std::uint16_t faceFlags, const FaceCorners& corners, bool away) {
    TexCoord coords[4];
    if (self->texturing) {
        Record material = readPointer(face, face::material);
        // Has to come before the colours below, because selecting a material can change the
        // divisor setColour uses.
        switchMaterial(self, material, run);
        faceTexCoords(mesh, material, corners.coordIndices, corners.count, coords);
    }
    if (!(flags & 8) && !(faceFlags & face::doubleSided) && away) return;
    const float alpha = range.halfAlpha ? 0.5f : materialAlpha(face);
    if (!(flags & 4)) setColour(self, readField<std::uint32_t>(face, face::colour), range.blend, alpha);
    // glArrayElement emits the vertex with whatever colour and texture coordinate are current, so
    // both are set first for each corner.
    for (int j = 0; j < corners.count; ++j) {
        if (flags & 4)
            setColour(self, readField<std::uint32_t>(corners.records[j], vertex::colour), range.blend, alpha);
        if (self->texturing) glTexCoord2f(coords[j].s, coords[j].t);
        glArrayElement(corners.vertices[j]);
    }
}

void drawTriangles(TGL* self, const Mesh& mesh, std::int32_t flags) {
    const std::int32_t count = mesh.count(mesh::triangleCount);
    Record triangles = readPointer(mesh.record, mesh::triangles);
    // faceRange picks which part of the array this call draws from the flags and the index of the
    // first transparent triangle, and also says whether to blend. An empty range returns before
    // any GL state is touched.
    const FaceRange range =
        faceRange(flags, readField<std::int32_t>(mesh.record, mesh::firstTransparentTriangle), count);
    if (!triangles || range.first >= range.end) return;
    drawFaceRange(range, GL_TRIANGLES, [&](std::int32_t i, Run& run) {
        Record triangle = triangles + static_cast<std::size_t>(i) * triangle::size;
        const std::uint16_t faceFlags = readField<std::uint16_t>(triangle, face::flags);
        std::int32_t corners[3], coordIndices[3];
        // Copied with memcpy because the host's records are byte-packed, so these integers may not
        // be aligned for a direct read.
        std::memcpy(corners, triangle + triangle::vertexIndices, sizeof corners);
        std::memcpy(coordIndices, triangle + triangle::textureIndices, sizeof coordIndices);
        // Tested before the texturing switch, so a triangle with a bad index is skipped without
        // breaking the run or changing any state.
        if (!mesh.valid(corners[0]) || !mesh.valid(corners[1]) || !mesh.valid(corners[2])) return;
        switchTexturing(self, faceFlags & face::textured, run);
        Record records[3];
        for (std::size_t j = 0; j < 3; ++j) {
            // The record holds three 32-bit pointers, four bytes apart. A null one falls back to
            // the mesh vertex with the same corner index, so emitFace can read each record without
            // a test.
            records[j] = readPointer(triangle, triangle::cornerVertices + 4 * j);
            if (!records[j]) records[j] = mesh.vertex(corners[j]);
        }
        const bool away = triangleFacesAway(mesh.x(corners[0]), mesh.y(corners[0]), mesh.x(corners[1]),
                                            mesh.y(corners[1]), mesh.x(corners[2]), mesh.y(corners[2]));
        emitFace(self, run, mesh, flags, range, triangle, faceFlags, {3, corners, coordIndices, records}, away);
    });
}

// Corner vertex indices of a polygon, or empty when one of them is out of range.
std::vector<std::int32_t> polygonCorners(const Mesh& mesh, Record polygon) {
    const std::int16_t count = readField<std::int16_t>(polygon, polygon::cornerCount);
    const auto* indices = readPointerAs<const std::uint8_t>(polygon, polygon::vertexIndices);
    std::vector<std::int32_t> corners;
    if (count <= 0 || !indices) return corners;
    corners.resize(static_cast<std::size_t>(count));
    std::memcpy(corners.data(), indices, corners.size() * sizeof(std::int32_t));
    for (std::int32_t index : corners)
        if (!mesh.valid(index)) return {};
    return corners;
}

// Compares the whole masked value with 1 instead of testing one bit: a polygon with bit 0 and
// another bit of the mask set is drawn as a face, not as a line.
bool isLinePolygon(std::uint16_t faceFlags) { return (faceFlags & face::edgesVisible) == 1; }

// Indices must already have passed polygonCorners, since mesh.x and mesh.y do not check them. All
// corners take part in the test, including those beyond the four that drawPolygons emits.
bool facesAway(const Mesh& mesh, const std::vector<std::int32_t>& corners) {
    std::vector<float> xs, ys;
    for (std::int32_t index : corners) {
        xs.push_back(mesh.x(index));
        ys.push_back(mesh.y(index));
    }
    return polygonFacesAway(xs.data(), ys.data(), static_cast<int>(corners.size()));
}

void drawPolygons(TGL* self, const Mesh& mesh, std::int32_t flags) {
    const std::int32_t count = mesh.count(mesh::polygonCount);
    Record polygons = readPointer(mesh.record, mesh::polygons);
    const FaceRange range =
        faceRange(flags, readField<std::int32_t>(mesh.record, mesh::firstTransparentPolygon), count);
    if (!polygons || range.first >= range.end) return;
    drawFaceRange(range, GL_QUADS, [&](std::int32_t i, Run& run) {
        Record polygon = polygons + static_cast<std::size_t>(i) * polygon::size;
        const std::uint16_t faceFlags = readField<std::uint16_t>(polygon, face::flags);
        const std::vector<std::int32_t> corners = polygonCorners(mesh, polygon);
        if (corners.empty()) return;
        switchTexturing(self, faceFlags & face::textured, run);
        if (isLinePolygon(faceFlags)) {
            Record material = readPointer(polygon, face::material);
            // A line strip needs its own glBegin, so the quad run is closed around it and reopened
            // for the next polygon. The strip joins the corners in order and does not return to
            // the first; without a material it is black.
            run.end();
            setColour(self, material ? readField<std::uint32_t>(material, material::lineColour) : 0);
            glBegin(GL_LINE_STRIP);
            for (std::int32_t index : corners) glArrayElement(index);
            glEnd();
            run.begin();
            return;
        }
        if (corners.size() < 3) return;
        // Drawn as a quadrilateral: the first four corners, a triangle repeating its last.
        std::int32_t quad[4], coordIndices[4] = {-1, -1, -1, -1};
        Record records[4] = {};
        const auto* coordArray = readPointerAs<const std::uint8_t>(polygon, polygon::textureIndices);
        const auto* pointerArray = readPointerAs<const std::uint8_t>(polygon, polygon::cornerVertices);
        for (std::size_t j = 0; j < 4; ++j) {
            // Clamping to the last corner gives k = 0, 1, 2, 2 for a triangle, whose doubled
            // corner makes a quad of the same shape, and k = 0, 1, 2, 3 for four corners or more.
            // Texture index and colour record use the same k, so they stay with their corner.
            const std::size_t k = std::min(j, corners.size() - 1);
            quad[j] = corners[k];
            if (coordArray) coordIndices[j] = readField<std::int32_t>(coordArray, 4 * k);
            records[j] = pointerArray ? readPointer(pointerArray, 4 * k) : nullptr;
            if (!records[j]) records[j] = mesh.vertex(quad[j]);
        }
        emitFace(self, run, mesh, flags, range, polygon, faceFlags, {4, quad, coordIndices, records},
                 facesAway(mesh, corners));
    });
}

void vertex3(Record record) {
    glVertex3f(readField<float>(record, vertex::x), readField<float>(record, vertex::y),
               readField<float>(record, vertex::z));
}

}  // namespace

// The vertex array is set once and shared by both passes, each of which reads it by index.
// Triangles are drawn before polygons, and the same flags select the faces in both.
void opDrawMesh(TGL* self, const std::uint8_t* meshRecord, std::int32_t flags) {
    if (!meshRecord) return;
    const Mesh mesh(meshRecord);
    if (!mesh.vertices) return;
    pointVerticesAt(mesh);
    drawTriangles(self, mesh, flags);
    drawPolygons(self, mesh, flags);
}

// Returns the polygon count as stored in the record, not the number of outlines drawn; it does so
// even when the mesh has no vertices, and gives 0 only for a null or empty mesh. Nothing inside
// the loops changes texturing or material, so plain glBegin and glEnd suffice without a Run.
std::uint32_t opDrawWireframe(TGL* self, const std::uint8_t* meshRecord, std::uint32_t colour, std::int32_t flags) {
    if (!meshRecord) return 0;
    const Mesh mesh(meshRecord);
    const std::uint32_t polygonCount = readField<std::uint32_t>(meshRecord, mesh::polygonCount);
    texturingOff(self);
    setColour(self, colour);
    if (!mesh.vertices) return polygonCount;
    pointVerticesAt(mesh);

    const std::int32_t triangleCount = mesh.count(mesh::triangleCount);
    if (Record triangles = readPointer(meshRecord, mesh::triangles)) {
        glBegin(GL_LINES);
        for (std::int32_t i = 0; i < triangleCount; ++i) {
            Record triangle = triangles + static_cast<std::size_t>(i) * triangle::size;
            const std::uint16_t faceFlags = readField<std::uint16_t>(triangle, face::flags);
            std::int32_t corners[3];
            std::memcpy(corners, triangle + triangle::vertexIndices, sizeof corners);
            if (!mesh.valid(corners[0]) || !mesh.valid(corners[1]) || !mesh.valid(corners[2])) continue;
            if (!(flags & 8) && !(faceFlags & face::doubleSided) &&
                triangleFacesAway(mesh.x(corners[0]), mesh.y(corners[0]), mesh.x(corners[1]), mesh.y(corners[1]),
                                  mesh.x(corners[2]), mesh.y(corners[2])))
                continue;
            for (int j = 0; j < 3; ++j) {
                // Bit j of the face flags shows the edge from corner j to the next one, wrapping
                // at the end. Flags with the low bits 101 draw edges 0-1 and 2-0 and leave out
                // 1-2.
                if (faceFlags & (1u << j)) {
                    glArrayElement(corners[j]);
                    glArrayElement(corners[(j + 1) % 3]);
                }
            }
        }
        glEnd();
    }

    if (Record polygons = readPointer(meshRecord, mesh::polygons)) {
        const std::int32_t count = mesh.count(mesh::polygonCount);
        for (std::int32_t i = 0; i < count; ++i) {
            Record polygon = polygons + static_cast<std::size_t>(i) * polygon::size;
            const std::uint16_t faceFlags = readField<std::uint16_t>(polygon, face::flags);
            const std::vector<std::int32_t> corners = polygonCorners(mesh, polygon);
            if (corners.empty()) continue;
            if (isLinePolygon(faceFlags)) {
                // Bit 0x20 of the view's wireFlags hides line polygons here; drawPolygons does not
                // consult it.
                if (viewByte(self, view::wireFlags) & 0x20) continue;
                glBegin(GL_LINE_STRIP);
                for (std::int32_t index : corners) glArrayElement(index);
                glEnd();
            } else if ((flags & 8) || (faceFlags & face::doubleSided) || !facesAway(mesh, corners)) {
                glBegin(GL_LINE_LOOP);
                for (std::int32_t index : corners) glArrayElement(index);
                glArrayElement(corners.front());
                glEnd();
            }
        }
    }
    return polygonCount;
}

// Texturing and colour are changed before the null tests, so a call with no points still leaves
// texturing off and the new colour current.
void opDrawPoints(TGL* self, const std::uint8_t* pointSetRecord, std::uint32_t colour) {
    texturingOff(self);
    setColour(self, colour);
    if (!pointSetRecord) return;
    const std::uint32_t count = readField<std::uint32_t>(pointSetRecord, pointSet::count);
    Record vertices = readPointer(pointSetRecord, pointSet::vertices);
    if (!vertices) return;
    glBegin(GL_POINTS);
    for (std::uint32_t i = 0; i < count; ++i) vertex3(vertices + static_cast<std::size_t>(i) * vertex::size);
    glEnd();
}

void opDrawVertexPoints(TGL* self, const std::uint8_t* meshRecord, std::uint32_t colour) {
    texturingOff(self);
    setColour(self, colour);
    if (!meshRecord) return;
    const Mesh mesh(meshRecord);
    if (!mesh.vertices) return;
    pointVerticesAt(mesh);
    // Draws every vertex of the mesh, whether or not a face uses it, straight from the array set
    // above; no index needs checking because the range is exactly the mesh's own count.
    glDrawArrays(GL_POINTS, 0, mesh.points);
}

void opDrawLines(TGL* self, const std::uint8_t* const* points, std::int32_t count, std::uint32_t colour) {
    texturingOff(self);
    setColour(self, colour);
    // Only the low 16 bits of count are used, as a signed number: 65537 draws one point, and 40000
    // becomes negative, so the loop does not run. Points are consumed in pairs, one segment for
    // each pair.
    const std::int16_t n = static_cast<std::int16_t>(count);
    if (!points) return;
    glBegin(GL_LINES);
    for (std::int16_t i = 0; i < n; ++i)
        if (points[i]) vertex3(points[i]);
    glEnd();
}

void opDrawPolygon(TGL* self, const std::uint8_t* const* points, std::int32_t count, std::uint32_t colour) {
    texturingOff(self);
    // Any non-zero top byte makes the polygon translucent, and its value does not matter:
    // 0x01FF0000 and 0xFFFF0000 are both drawn at alpha 0.5.
    const bool translucent = colour > 0x00FFFFFF;
    if (!translucent) {
        setColour(self, colour);
    } else {
        glEnable(GL_BLEND);
        setColour(self, colour, true, 0.5f);
    }
    const std::int16_t n = static_cast<std::int16_t>(count);
    if (points) {
        glBegin(GL_POLYGON);
        for (std::int16_t i = 0; i < n; ++i)
            if (points[i]) vertex3(points[i]);
        glEnd();
    }
    if (translucent) glDisable(GL_BLEND);
}

// Draws the mesh's triangles from its `vectors` array, moved by the position, instead of from the
// projected vertices. The same vertex index selects both, so valid() still does the range check
// and a mesh without vertices draws nothing. There is no back-face test and no use of the
// material's alpha.
void opDrawOffsetMesh(TGL* self, const std::uint8_t* meshRecord, const std::uint8_t* positionRecord) {
    if (!meshRecord || !positionRecord) return;
    const Mesh mesh(meshRecord);
    Record triangles = readPointer(meshRecord, mesh::triangles);
    Record vectors = readPointer(meshRecord, mesh::vectors);
    if (!triangles || !vectors) return;
    const float px = readField<float>(positionRecord, position::x);
    const float py = readField<float>(positionRecord, position::y);
    const float pz = readField<float>(positionRecord, position::z);
    const std::int32_t count = mesh.count(mesh::triangleCount);

    glEnable(GL_BLEND);
    Run run(GL_TRIANGLES);
    run.begin();
    // Set once for all triangles: the current colour survives later texturing and material
    // switches, although those change the divisor. With alpha 1, a modulated texture's own alpha
    // decides how much shows through.
    setColour(self, 0xFFFFFF, true, 1.0f);
    for (std::int32_t i = 0; i < count; ++i) {
        Record triangle = triangles + static_cast<std::size_t>(i) * triangle::size;
        const std::uint16_t faceFlags = readField<std::uint16_t>(triangle, face::flags);
        std::int32_t corners[3], coordIndices[3];
        std::memcpy(corners, triangle + triangle::vertexIndices, sizeof corners);
        std::memcpy(coordIndices, triangle + triangle::textureIndices, sizeof coordIndices);
        if (!mesh.valid(corners[0]) || !mesh.valid(corners[1]) || !mesh.valid(corners[2])) continue;
        switchTexturing(self, faceFlags & face::textured, run);
        TexCoord coords[3];
        if (self->texturing) {
            Record material = readPointer(triangle, face::material);
            switchMaterial(self, material, run);
            faceTexCoords(mesh, material, coordIndices, 3, coords);
        }
        for (int j = 0; j < 3; ++j) {
            if (self->texturing) glTexCoord2f(coords[j].s, coords[j].t);
            // Each vector is three packed floats, 12 bytes, unlike the larger vertex records.
            Record v = vectors + static_cast<std::size_t>(corners[j]) * 12;
            glVertex3f(px + readField<float>(v, 0), py + readField<float>(v, 4), pz + readField<float>(v, 8));
        }
    }
    run.end();
    glDisable(GL_BLEND);
}

// Multiplies the current matrix, which opClear leaves as the projection, so shifts add up until
// the next opClear loads the identity. The shift is a share of the depth range: near 1, far 101
// and factor 0.01 move later geometry by one unit.
void opShiftDepth(TGL* self, std::int32_t, float factor) {
    glTranslated(0.0, 0.0, (static_cast<double>(farDepth(self)) - nearDepth(self)) * factor);
}

std::int32_t opDrawBitmap(TGL* self, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          std::uint32_t bitmap, std::int32_t sourceX, std::int32_t sourceY, float alpha) {
    platform::DibSectionObject dib{};
    // Requires the full DIB section record back, since the pixel address and row size are read
    // from it. Only 24-bit bitmaps are drawn; every path returns 0, so the caller cannot tell a
    // skipped bitmap from a drawn one.
    if (platform::getObject(bitmap, sizeof dib, &dib) != sizeof dib || dib.bitmap.bitsPixel != 24) return 0;
    // The right edge is clipped first, while x still holds the caller's value. With x = -10, width
    // 100 and a viewport 640 wide, the width stays 100; the left clip then moves sourceX on by 10,
    // leaves 90 columns and starts at 0.
    width = std::min(width, self->viewportWidth - x);
    if (x < 0) {
        sourceX -= x;
        width += x;
        x = 0;
    }
    if (width < 0 || sourceX < 0 || sourceX >= dib.bitmap.width) return 0;
    // Never read past the end of a bitmap row.
    width = std::min(width, dib.bitmap.width - sourceX);

    const bool blend = alpha < 1.0f;
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    // With the depth test off GL neither compares nor writes depth, so the bitmap covers what is
    // there without hiding later geometry. It is turned back on below, the state opAttach sets up.
    glDisable(GL_DEPTH_TEST);
    // An alpha of 0.5 gives 127.5, cut to 127, so each pixel gets 0x7F in its top byte. Values
    // outside 0 to 1 are clamped.
    const std::uint32_t alphaBits = static_cast<std::uint32_t>(std::clamp(std::trunc(alpha * 255.0f), 0.0f, 255.0f))
                                    << 24;
    const auto* bits = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(dib.bitmap.bits));
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    // Row r comes from stored row (height - sourceY - 1 - r) of the bottom-up bitmap; rows
    // outside the bitmap are left out.
    const std::int32_t bitmapHeight = dib.bitmap.height;
    // A negative sourceY leaves that many rows blank at the top: with -5 and a bitmap 100 rows
    // high the loop starts at r = 5, which is stored row 99, the top one. The upper bound keeps
    // the stored row from falling below 0 and is computed in 64 bits so that subtracting a
    // negative sourceY cannot overflow.
    const std::int32_t first = std::max(0, -sourceY);
    const std::int32_t end = std::min<std::int64_t>(height, static_cast<std::int64_t>(bitmapHeight) - sourceY);
    // Rows are placed in window coordinates (y up), not through the projection: a depth of 0
    // lies outside the view's range whenever its near depth is above 0.
    for (std::int32_t r = first; r < end; ++r) {
        const std::int32_t stored = bitmapHeight - sourceY - 1 - r;
        const std::uint8_t* source =
            bits + static_cast<std::size_t>(stored) * static_cast<std::size_t>(dib.bitmap.widthBytes) +
            static_cast<std::size_t>(sourceX) * 3;
        for (std::int32_t i = 0; i < width; ++i, source += 3)
            row[static_cast<std::size_t>(i)] = source[0] | source[1] << 8 | source[2] << 16 | alphaBits;
        glWindowPos2i(x, self->viewportHeight - (y + r));
        glDrawPixels(width, 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE, row.data());
    }
    glEnable(GL_DEPTH_TEST);
    if (blend) glDisable(GL_BLEND);
    return 0;
}

std::int32_t opDrawText(TGL* self, const std::uint8_t* textRecord) {
    if (!textRecord) return 1;
    // The text colour is taken at full strength, each byte over 255.
    Rgb rgb = colourOf(readField<std::uint32_t>(textRecord, text::colour), 255.0f);
    // Must come before the position is set: GL latches the current colour into the raster
    // position, and the glyph bitmaps use the latched one.
    glColor3f(rgb.red, rgb.green, rgb.blue);
    const float x = readField<float>(textRecord, text::x);
    const float y = readField<float>(textRecord, text::y);
    const float z = readField<float>(textRecord, text::z);
    const bool screen = textRecord[text::screen] != 0;
    const char* string = readPointerAs<const char>(textRecord, text::string);
    bool depthTest = false;
    if (screen) {
        depthTest = glIsEnabled(GL_DEPTH_TEST);
        // In window coordinates, like bitmaps, so that it shows whatever the depth range.
        glWindowPos2f(x, static_cast<float>(self->viewportHeight) - y);
        glDisable(GL_DEPTH_TEST);
    } else {
        // This position goes through the projection from opClear, where y grows downwards, so y =
        // 50 starts the text at 60. GL draws nothing when the position falls outside the view
        // volume.
        glRasterPos3f(x, y + 10.0f, z);
    }
    // Each byte is added to the list base set in opAttach, so 'A' (65) calls list kFontListBase +
    // 65. Reading the bytes as unsigned keeps characters above 127 from becoming negative offsets.
    if (string) glCallLists(static_cast<GLsizei>(std::strlen(string)), GL_UNSIGNED_BYTE, string);
    if (screen && depthTest) glEnable(GL_DEPTH_TEST);
    return 1;
}

}  // namespace glbridge
