// The 3D device on OpenGL 2.1 (compatibility profile, fixed function), in the
// window's one GL context.
//
// The target is a framebuffer object of the display size: an RGBA8 colour
// renderbuffer whose alpha stays 0 (alpha writes are masked, so read-back
// 32-bit pixels have a zero X byte like every 2D pixel) and a 24-bit depth
// renderbuffer. Row 0 of the target is the top row of the picture: pixel
// transfers need no flip, and the projection flips y to match. Because of
// that flip, a triangle that winds clockwise on the screen has positive area
// in GL's window coordinates, so GL's counter-clockwise front face is
// Direct3D's clockwise one.
//
// Direct3D's clip depth 0..w becomes GL's -w..w by a fixed matrix applied
// after the caller's projection; glDepthRange then maps it as Direct3D's
// viewport minZ..maxZ does.
//
// GL's eye space looks down -z (fog distance, local viewer), Direct3D's down
// +z: the model-view ends with a z mirror and the projection starts with the
// same mirror, so clip coordinates are unchanged and GL sees its own
// convention. The mirror is orthonormal: lighting dot products are kept.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/platform/device3d.h"
#include "runtime/platform/gl_functions.h"
#include "runtime/platform/sdl_window.h"

namespace vantor::platform::device3d {

namespace {

// Row-vector matrix taking Direct3D clip space to GL's: the viewport's clip
// volume onto -1..1, y flipped (row 0 of the target is the top), z' = 2z - w.
Matrix clipFix(const Viewport& v) {
    // A clip volume with clipX 0 and clipWidth 4 gives sx = 0.5 and ox = -1, so x/w of 0 lands on
    // -1 and 4 lands on 1. The default volume gives scales of 1 and offsets of 0, leaving just the
    // y flip and the depth change. Zero widths or heights would divide by zero here; setViewport
    // refuses them.
    const float sx = 2 / v.clipWidth, sy = 2 / v.clipHeight;
    const float ox = -1 - 2 * v.clipX / v.clipWidth, oy = 1 - 2 * v.clipY / v.clipHeight;
    return {sx, 0, 0, 0, 0, -sy, 0, 0, 0, 0, 2, 0, ox, -oy, -1, 1};
}
constexpr Matrix kMirrorZ = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};

// A name of 0 means the object does not exist, which lets destroyTarget clean up a half-built
// target. The picture sizes stay 0 until uploadPicture has given its texture storage.
struct Target {
    GLuint framebuffer = 0, colour = 0, depth = 0;
    int32_t width = 0, height = 0;
    GLuint pictureTexture = 0;  // the back buffer's upload texture
    int32_t pictureWidth = 0, pictureHeight = 0;
};

struct IndexBuffer {
    std::vector<uint16_t> indices;  // CPU copy: draws check ranges against it
    // The highest index in the whole buffer. When it is below the vertex count, drawIndexed can
    // skip scanning the range it draws.
    uint16_t largest = 0;
};

struct Device {
    bool open = false;
    Fault fault = Fault::none;
    Info info;
    Target target;
    // The values double as the state cache: setState compares against them, and apply, clear and
    // the draw path read them instead of asking GL. An entry counts as sent only when its flag in
    // known is set.
    std::array<uint32_t, kStateCount> states{};
    std::array<bool, kStateCount> known{};
    Matrix world = kIdentity, view = kIdentity, projection = kIdentity;
    // The setters mark what is stale and applyTransforms sends it at the next draw, so several
    // changes between two draws cost one load.
    bool modelviewDirty = true, projectionDirty = true, lightsDirty = true;
    std::array<Light, kMaxLights> lights{};
    std::array<bool, kMaxLights> lightSet{};
    Viewport viewport;
    TextureId texture = 0;
    // The keys are also the record of live textures: setTexture, updateTexture and releaseTexture
    // look an id up here before using it.
    std::unordered_map<GLuint, uint32_t> textureFilters;  // filter each texture was last set to
    std::unordered_map<GLuint, size_t> vertexBuffers;     // vertex counts
    std::unordered_map<GLuint, IndexBuffer> indexBuffers;
    // The buffer the vertex array pointers currently refer to. Code that binds another array
    // buffer sets this to 0, so the next draw sets the pointers again.
    GLuint boundVertices = 0;
    GLuint streamVertices = 0, streamIndices = 0;        // the stream's buffers
    size_t streamVertexBytes = 0, streamIndexBytes = 0;  // their storage
    size_t streamCount = 0;                              // indices in the stream (0: none or refused)
    std::vector<uint8_t> readPixels;                     // readBack's copy of the target, kept for its capacity
};
Device dev;

constexpr uint32_t kAllBlendFactors = 0x7FEu;  // bits 1 to 10: every D3DBLEND factor
// Largest vertex data the stream takes (a refusal past it, not an allocation).
constexpr size_t kMaxStreamBytes = size_t(1) << 30;

// Matches by substring, because the renderer name carries more than the driver's own name, as in
// "llvmpipe (LLVM ...)".
bool isSoftware(const std::string& renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SWR"})
        if (renderer.find(name) != std::string::npos) return true;
    return false;
}

std::string glString(GLenum which) {
    const GLubyte* s = GL(GetString)(which);
    // GetString returns null on failure, and building a std::string from null is undefined, so
    // null becomes an empty string.
    return s ? reinterpret_cast<const char*>(s) : "";
}

GLenum blendFactor(uint32_t b) {
    switch (Blend(b)) {
        case Blend::zero: return GL_ZERO;
        case Blend::one: return GL_ONE;
        case Blend::srcColour: return GL_SRC_COLOR;
        case Blend::invSrcColour: return GL_ONE_MINUS_SRC_COLOR;
        case Blend::srcAlpha: return GL_SRC_ALPHA;
        case Blend::invSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case Blend::destAlpha: return GL_DST_ALPHA;
        case Blend::invDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case Blend::destColour: return GL_DST_COLOR;
        case Blend::invDestColour: return GL_ONE_MINUS_DST_COLOR;
    }
    // Callers pass raw integers through setState, so a value outside 1 to 10 can arrive here; it
    // blends as a factor of one.
    return GL_ONE;
}

void rgbTo(uint32_t rgb, GLfloat out[4]) {
    out[0] = float((rgb >> 16) & 0xFF) / 255.0f;
    out[1] = float((rgb >> 8) & 0xFF) / 255.0f;
    out[2] = float(rgb & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

float asFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void enable(GLenum cap, bool on) { on ? GL(Enable)(cap) : GL(Disable)(cap); }

// Sends one state to GL (the cache has already taken the value).
void apply(State s) {
    const uint32_t v = dev.states[size_t(s)];
    switch (s) {
        case State::zEnable:
            // ZMode::w has no buffer of its own and tests like ZMode::on. LEQUAL lets a surface
            // drawn again at the same depth pass, so a second pass over the same geometry shows.
            enable(GL_DEPTH_TEST, ZMode(v) != ZMode::off);
            GL(DepthFunc)(GL_LEQUAL);
            break;
        case State::zWrite: GL(DepthMask)(v ? GL_TRUE : GL_FALSE); break;
        case State::alphaBlend: enable(GL_BLEND, v != 0); break;
        case State::srcBlend:
        case State::destBlend:
            // GL takes both factors in one call, so a change to either sends the pair from the
            // cache. On a first open the source default goes out with a destination entry still at
            // 0; the destination default that follows sends the right pair.
            GL(BlendFunc)
            (blendFactor(dev.states[size_t(State::srcBlend)]), blendFactor(dev.states[size_t(State::destBlend)]));
            break;
        case State::cull:
            enable(GL_CULL_FACE, Cull(v) != Cull::none);
            // GL's front (counter-clockwise in its window coordinates) is
            // Direct3D's clockwise: culling Direct3D's clockwise faces culls GL's front.
            if (Cull(v) != Cull::none) GL(CullFace)(Cull(v) == Cull::clockwise ? GL_FRONT : GL_BACK);
            break;
        case State::fill:
            GL(PolygonMode)
            (GL_FRONT_AND_BACK, Fill(v) == Fill::point ? GL_POINT : Fill(v) == Fill::wireframe ? GL_LINE : GL_FILL);
            break;
        case State::shade: GL(ShadeModel)(Shade(v) == Shade::flat ? GL_FLAT : GL_SMOOTH); break;
        case State::lighting: enable(GL_LIGHTING, v != 0); break;
        // GL has no switch for specular light alone. The flag is carried in each light's specular
        // colour instead, so the lights have to be sent again at the next draw.
        case State::specular: dev.lightsDirty = true; break;
        case State::dither: enable(GL_DITHER, v != 0); break;
        case State::colourKey:
            enable(GL_ALPHA_TEST, v != 0);
            // texels() gives keyed black an alpha of 0, which fails this test, and the remaining
            // texels an alpha of 1. A rejected fragment writes neither colour nor depth, so
            // whatever lies behind it can still be drawn.
            GL(AlphaFunc)(GL_GREATER, 0.5f);
            break;
        case State::fog: enable(GL_FOG, v != 0); break;
        case State::fogColour: {
            GLfloat c[4];
            rgbTo(v, c);
            GL(Fogfv)(GL_FOG_COLOR, c);
            break;
        }
        case State::fogStart: GL(Fogf)(GL_FOG_START, asFloat(v)); break;
        case State::fogEnd: GL(Fogf)(GL_FOG_END, asFloat(v)); break;
        case State::ambient: {
            GLfloat c[4];
            rgbTo(v, c);
            GL(LightModelfv)(GL_LIGHT_MODEL_AMBIENT, c);
            break;
        }
        // GL keeps filters in each texture object rather than in the context, so there is nothing
        // to send until a texture is used.
        case State::textureFilter: break;  // applied per texture at draw time
        case State::texturePerspective: GL(Hint)(GL_PERSPECTIVE_CORRECTION_HINT, v ? GL_NICEST : GL_FASTEST); break;
        case State::count: break;
    }
}

// Direct3D's defaults for every state.
void applyDefaultStates() {
    const float fogEnd = 1.0f;
    uint32_t fogEndBits;
    // The cache holds integers, so the float is stored as its bit pattern: 1.0f becomes
    // 0x3F800000, which asFloat turns back in apply. fogStart can be a plain 0 because 0.0f has
    // all bits clear.
    std::memcpy(&fogEndBits, &fogEnd, sizeof fogEndBits);
    const std::pair<State, uint32_t> kDefaults[] = {
        {State::zEnable, uint32_t(ZMode::on)},
        {State::zWrite, 1},
        {State::alphaBlend, 0},
        {State::srcBlend, uint32_t(Blend::one)},
        {State::destBlend, uint32_t(Blend::zero)},
        {State::cull, uint32_t(Cull::counterClockwise)},
        {State::fill, uint32_t(Fill::solid)},
        {State::shade, uint32_t(Shade::gouraud)},
        {State::lighting, 1},
        {State::specular, 0},
        {State::dither, 1},
        {State::colourKey, 0},
        {State::fog, 0},
        {State::fogColour, 0},
        {State::fogStart, 0},
        {State::fogEnd, fogEndBits},
        {State::ambient, 0},
        {State::textureFilter, 0},
        {State::texturePerspective, 1},
    };
    // Goes round setState on purpose: its comparison could skip a value that the cache holds but a
    // fresh context does not. Here each default reaches apply unconditionally.
    for (const auto& [s, v] : kDefaults) {
        dev.states[size_t(s)] = v;
        dev.known[size_t(s)] = true;
        apply(s);
    }
}

void applyTransforms() {
    if (dev.projectionDirty) {
        GL(MatrixMode)(GL_PROJECTION);
        // GL's column-vector, column-major matrices have the same memory layout as these
        // row-vector, row-major ones, so they load without a transpose. Each MultMatrixf acts on
        // the point before what is already loaded: a point meets the mirror first, then the
        // projection, then clipFix.
        GL(LoadMatrixf)(clipFix(dev.viewport).data());
        GL(MultMatrixf)(dev.projection.data());
        GL(MultMatrixf)(kMirrorZ.data());
        dev.projectionDirty = false;
    }
    // Stale lights force a rebuild even when the matrices are unchanged, because the loaded matrix
    // already includes the world transform and the lights must not be sent under it.
    if (dev.modelviewDirty || dev.lightsDirty) {
        GL(MatrixMode)(GL_MODELVIEW);
        GL(LoadMatrixf)(kMirrorZ.data());
        GL(MultMatrixf)(dev.view.data());
        if (dev.lightsDirty) {
            // Lights are given in world space: sent with the view alone loaded.
            const bool specular = dev.states[size_t(State::specular)] != 0;
            for (int i = 0; i < kMaxLights; ++i) {
                const GLenum id = GLenum(GL_LIGHT0 + i);
                const Light& l = dev.lights[size_t(i)];
                // A light slot that was never set stays off, although a default Light says
                // enabled.
                const bool on = dev.lightSet[size_t(i)] && l.enabled;
                enable(id, on);
                if (!on) continue;
                const GLfloat colour[4] = {l.colour.r, l.colour.g, l.colour.b, 1.0f};
                const GLfloat none[4] = {0, 0, 0, 1};
                // The w of 0 makes the light directional. A light travelling along (0, 0, 1) is
                // sent as (0, 0, -1, 0). GL transforms this by the matrix loaded at the time of
                // the call and keeps the result, so sending it after the world matrix would turn
                // the lights with each object.
                const GLfloat towards[4] = {-l.dx, -l.dy, -l.dz, 0.0f};  // GL: direction to the light
                GL(Lightfv)(id, GL_DIFFUSE, colour);
                // A black specular colour is how State::specular off takes effect; the diffuse
                // part is sent either way.
                GL(Lightfv)(id, GL_SPECULAR, specular ? colour : none);
                GL(Lightfv)(id, GL_AMBIENT, none);
                GL(Lightfv)(id, GL_POSITION, towards);
            }
            dev.lightsDirty = false;
        }
        // Multiplied last, so it acts on the point first: world, then view, then the mirror.
        GL(MultMatrixf)(dev.world.data());
        dev.modelviewDirty = false;
    }
}

void checkErrors() {
    // GL can hold several error flags at once, so they are read until none is left. Errors other
    // than lost memory or a lost context are dropped and the device carries on; those two close
    // it, after which usable() turns later calls away.
    for (GLenum e = GL(GetError)(); e != GL_NO_ERROR; e = GL(GetError)()) {
        if (e == GL_OUT_OF_MEMORY)
            dev.fault = Fault::outOfMemory;
        else if (e == GL_CONTEXT_LOST)
            dev.fault = Fault::contextLost;
    }
    if (dev.fault != Fault::none) dev.open = false;
}

void destroyTarget() {
    Target& t = dev.target;
    if (t.framebuffer) GL(DeleteFramebuffers)(1, &t.framebuffer);
    if (t.colour) GL(DeleteRenderbuffers)(1, &t.colour);
    if (t.depth) GL(DeleteRenderbuffers)(1, &t.depth);
    if (t.pictureTexture) GL(DeleteTextures)(1, &t.pictureTexture);
    // Clearing the record also zeroes the picture sizes, so the next uploadPicture allocates a
    // texture of the new size instead of writing into one that is gone.
    t = Target{};
}

bool createTarget(int32_t width, int32_t height) {
    Target& t = dev.target;
    GL(GenFramebuffers)(1, &t.framebuffer);
    // The framebuffer stays bound after this function, which is what sends later draws, clears and
    // read-backs to the target instead of the window.
    GL(BindFramebuffer)(GL_FRAMEBUFFER, t.framebuffer);
    GL(GenRenderbuffers)(1, &t.colour);
    GL(BindRenderbuffer)(GL_RENDERBUFFER, t.colour);
    GL(RenderbufferStorage)(GL_RENDERBUFFER, GL_RGBA8, width, height);
    GL(FramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.colour);
    GL(GenRenderbuffers)(1, &t.depth);
    GL(BindRenderbuffer)(GL_RENDERBUFFER, t.depth);
    GL(RenderbufferStorage)(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    GL(FramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    t.width = width;
    t.height = height;
    // open() has drained older errors, so an out-of-memory flag found here comes from setting up
    // this target. It is tested before completeness so that the more exact fault is reported.
    if (GL(GetError)() == GL_OUT_OF_MEMORY) {
        dev.fault = Fault::outOfMemory;
        return false;
    }
    if (GL(CheckFramebufferStatus)(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        dev.fault = Fault::framebufferIncomplete;
        return false;
    }
    // Alpha starts 0 and is never written again.
    GL(ColorMask)(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // A clear obeys the colour mask, so alpha must be writable for this one clear and is masked
    // off right after it.
    GL(ClearColor)(0, 0, 0, 0);
    GL(ClearDepth)(1.0);
    GL(Clear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GL(ColorMask)(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    return true;
}

void fillInfo() {
    Info& i = dev.info;
    i = Info{};
    i.renderer = glString(GL_RENDERER);
    i.vendor = glString(GL_VENDOR);
    i.software = isSoftware(i.renderer);
    GLint size = 0;
    GL(GetIntegerv)(GL_MAX_TEXTURE_SIZE, &size);
    i.maxTextureSize = size;
    i.srcBlendCaps = kAllBlendFactors;
    i.destBlendCaps = kAllBlendFactors;
    i.linearFilter = true;
    // applyFilter consults this flag before it touches the anisotropy parameter, which exists only
    // with the extension.
    i.anisotropicFilter = glString(GL_EXTENSIONS).find("GL_EXT_texture_filter_anisotropic") != std::string::npos;
    // Fixed-function fog is computed per vertex by eye distance and, with the
    // nicest hint, per pixel: both kinds are offered.
    i.vertexFog = true;
    i.tableFog = true;
    i.wBuffer = false;
    i.transformedVertices = true;  // an orthographic projection draws screen-space vertices
}

// The pixel transfer format of a picture in a display format.
void transferFormat(const Surface& s, GLenum& format, GLenum& type) {
    // Red sits in the high bits of a 16-bit pixel, which GL_RGB with 5_6_5 describes; the byte
    // formats store blue first. Depths other than 16 and 24 are taken as 32-bit.
    switch (s.format().bits) {
        case 16:
            format = GL_RGB;
            type = GL_UNSIGNED_SHORT_5_6_5;
            break;
        case 24:
            format = GL_BGR;
            type = GL_UNSIGNED_BYTE;
            break;
        default:
            format = GL_BGRA;
            type = GL_UNSIGNED_BYTE;
            break;
    }
}

// The gate in front of the calls that draw or change GL state. checkErrors clears dev.open on a
// fault, so after one the later calls fall through quietly until open() succeeds.
bool usable() { return dev.open && dev.fault == Fault::none; }

// Texels of a picture as BGRA bytes; keyed black texels get alpha 0.
std::vector<uint32_t> texels(const Surface& picture, bool colourKey) {
    std::vector<uint32_t> out(size_t(picture.width()) * size_t(picture.height()));
    const PixelFormat& f = picture.format();
    // Black is compared in the picture's own format, before widening. In a 16-bit picture, a dark
    // colour that was already stored as 0 is therefore keyed as well.
    const uint32_t black = rgbToPixel(f, 0);
    size_t k = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const uint32_t p = picture.pixel(x, y);
            // Each value is 0xAARRGGBB, which lies in memory as B, G, R, A on a little-endian
            // machine and so matches the GL_BGRA upload. Keyed black becomes 0x00000000, unkeyed
            // black 0xFF000000.
            const uint32_t alpha = colourKey && p == black ? 0u : 0xFF000000u;
            out[k++] = alpha | pixelToRgb(f, p);
        }
    return out;
}

void applyFilter(GLuint texture) {
    const uint32_t want = dev.states[size_t(State::textureFilter)];
    auto it = dev.textureFilters.find(texture);
    // TexParameter acts on the bound texture, so the one passed in must be bound already;
    // prepareDraw passes dev.texture, which setTexture has bound. The remembered value spares the
    // calls when the filter has not changed.
    if (it == dev.textureFilters.end() || it->second == want) return;
    it->second = want;
    const GLint f = want ? GL_LINEAR : GL_NEAREST;
    GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    // Filter 2 asks for 4 samples, and the others put the value back to 1, since a texture may
    // have been drawn anisotropically before.
    if (dev.info.anisotropicFilter)
        GL(TexParameterf)(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, want == 2 ? 4.0f : 1.0f);
}

// A component of 8 bits narrowed to `bits`, rounded to nearest as the
// library's own packing does.
constexpr uint32_t narrow(uint32_t v, int bits) { return (v * ((1u << bits) - 1) + 127) / 255; }

// 5-6-5 pixels of each red, green and blue byte (one table per component).
struct Pack565 {
    std::array<uint16_t, 256> red{}, green{}, blue{};
    constexpr Pack565() {
        for (uint32_t v = 0; v < 256; ++v) {
            // Each entry is already shifted into place, so packing a pixel is three lookups and
            // two ORs. White combines 0xF800, 0x07E0 and 0x001F into 0xFFFF.
            red[v] = uint16_t(narrow(v, 5) << 11);
            green[v] = uint16_t(narrow(v, 6) << 5);
            blue[v] = uint16_t(narrow(v, 5));
        }
    }
};
constexpr Pack565 kPack565;

// One row of RGBA bytes (alpha ignored) into a row of the display's pixels:
// 5-6-5 (2 bytes), B G R (3), or B G R and a zero X byte (4).
void packRow(const uint8_t* rgba, uint8_t* out, size_t width, int bytes) {
    switch (bytes) {
        case 2:
            for (size_t x = 0; x < width; ++x, rgba += 4) {
                const uint16_t p = kPack565.red[rgba[0]] | kPack565.green[rgba[1]] | kPack565.blue[rgba[2]];
                // Copied as bytes because the output is a byte pointer with no promise of 16-bit
                // alignment.
                std::memcpy(out + 2 * x, &p, 2);
            }
            break;
        case 3:
            for (size_t x = 0; x < width; ++x, rgba += 4, out += 3)
                out[0] = rgba[2], out[1] = rgba[1], out[2] = rgba[0];
            break;
        default:
            for (size_t x = 0; x < width; ++x, rgba += 4, out += 4)
                out[0] = rgba[2], out[1] = rgba[1], out[2] = rgba[0], out[3] = 0;
            break;
    }
}

// Replaces the content of a stream buffer: in place when it fits (the last
// frame's read-back waited for every draw, so nothing uses the storage and
// the library copies straight in), in new storage when it does not.
void refill(GLenum target, GLuint buffer, size_t& capacity, const void* data, size_t bytes) {
    GL(BindBuffer)(target, buffer);
    if (bytes <= capacity) {
        GL(BufferSubData)(target, 0, GLsizeiptr(bytes), data);
    } else {
        GL(BufferData)(target, GLsizeiptr(bytes), data, GL_STREAM_DRAW);
        capacity = bytes;
    }
}

// Transforms, the texture's filter: what every draw needs current.
void prepareDraw() {
    applyTransforms();
    // The matrices and filter wait until here because both depend on several setters that may be
    // called in any order before a draw.
    if (dev.texture) applyFilter(dev.texture);
}

// Points the vertex arrays into `buffer` (the layout of Vertex).
void bindVertices(GLuint buffer) {
    if (dev.boundVertices == buffer) return;
    GL(BindBuffer)(GL_ARRAY_BUFFER, buffer);
    constexpr GLsizei stride = sizeof(Vertex);
    // With a buffer bound, the pointer arguments are byte offsets into it. GL records the bound
    // array buffer at each of these calls, so the bind above has to come first.
    GL(VertexPointer)(3, GL_FLOAT, stride, reinterpret_cast<const void*>(offsetof(Vertex, x)));
    GL(NormalPointer)(GL_FLOAT, stride, reinterpret_cast<const void*>(offsetof(Vertex, nx)));
    // The diffuse word 0xAARRGGBB lies in memory as B, G, R, A on a little-endian machine; GL_BGRA
    // reads that order without swapping.
    GL(ColorPointer)(GL_BGRA, GL_UNSIGNED_BYTE, stride, reinterpret_cast<const void*>(offsetof(Vertex, diffuse)));
    GL(TexCoordPointer)(2, GL_FLOAT, stride, reinterpret_cast<const void*>(offsetof(Vertex, u)));
    dev.boundVertices = buffer;
}

}  // namespace

bool open(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > Surface::kMaxSide || height > Surface::kMaxSide) {
        dev.fault = Fault::framebufferIncomplete;
        return false;
    }
    // The context must be current before any GL call below, including the error loop.
    if (!window::ensureGLContext()) {
        dev.fault = Fault::noContext;
        dev.open = false;
        return false;
    }
    // Opening again at the same size keeps the states, transforms, lights and picture as they are;
    // the defaults below are applied only with a new target.
    if (dev.open && dev.target.width == width && dev.target.height == height) return true;
    if (dev.open) destroyTarget();
    // Errors left by earlier GL use are thrown away, or createTarget and checkErrors would blame
    // them on this device.
    while (GL(GetError)() != GL_NO_ERROR) {}
    dev.fault = Fault::none;
    fillInfo();
    if (!createTarget(width, height)) {
        destroyTarget();
        dev.open = false;
        return false;
    }
    // Set before the setup is finished because setViewport below does nothing unless usable()
    // holds.
    dev.open = true;
    dev.known.fill(false);
    // A scaling world matrix also scales normals, which would brighten or darken the lighting; GL
    // brings them back to unit length.
    GL(Enable)(GL_NORMALIZE);
    GL(Disable)(GL_SCISSOR_TEST);
    GL(FrontFace)(GL_CCW);
    GL(LightModeli)(GL_LIGHT_MODEL_TWO_SIDE, 0);
    GL(LightModeli)(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
    GL(Fogi)(GL_FOG_MODE, GL_LINEAR);
    GL(Hint)(GL_FOG_HINT, GL_FASTEST);  // vertex fog
    GL(TexEnvi)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    GL(Disable)(GL_TEXTURE_2D);
    GL(EnableClientState)(GL_VERTEX_ARRAY);
    GL(EnableClientState)(GL_NORMAL_ARRAY);
    GL(EnableClientState)(GL_COLOR_ARRAY);
    GL(EnableClientState)(GL_TEXTURE_COORD_ARRAY);
    dev.texture = 0;
    dev.boundVertices = 0;
    dev.lightSet.fill(false);
    dev.world = dev.view = dev.projection = kIdentity;
    dev.modelviewDirty = dev.projectionDirty = dev.lightsDirty = true;
    applyDefaultStates();
    setViewport({0, 0, width, height});
    checkErrors();
    // checkErrors may have closed the device again, so the flag is returned rather than true.
    return dev.open;
}

bool isOpen() { return dev.open; }

std::vector<std::string> renderers() {
    // Works without open(), but may create the context. The list holds one name at most, that of
    // the context's own renderer.
    if (!window::ensureGLContext()) return {};
    const std::string name = glString(GL_RENDERER);
    if (name.empty()) return {};
    return {name};
}
Fault fault() { return dev.fault; }
const Info& info() { return dev.info; }

void close() {
    // The first test keeps close() from creating a context merely to release things. Without a
    // context there are no GL objects left to delete by name, so resetting the record is enough.
    if (!window::glContext() || !window::ensureGLContext()) {
        dev = Device{};
        return;
    }
    for (auto& [name, filter] : dev.textureFilters) GL(DeleteTextures)(1, &name);
    for (auto& [name, count] : dev.vertexBuffers) GL(DeleteBuffers)(1, &name);
    for (auto& [name, buffer] : dev.indexBuffers) GL(DeleteBuffers)(1, &name);
    // The stream's buffers are not in the two maps, so they need their own deletion.
    for (GLuint name : {dev.streamVertices, dev.streamIndices})
        if (name) GL(DeleteBuffers)(1, &name);
    GL(BindBuffer)(GL_ARRAY_BUFFER, 0);
    GL(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
    destroyTarget();
    GL(BindFramebuffer)(GL_FRAMEBUFFER, 0);
    // The capabilities describe the context, which stays, so info() still answers after a close.
    const Info keep = dev.info;
    dev = Device{};
    dev.info = keep;
}

void setViewport(const Viewport& v) {
    if (!usable() || v.width <= 0 || v.height <= 0 || v.clipWidth == 0 || v.clipHeight == 0) return;
    dev.viewport = v;
    // clipFix is built from the viewport, so a new clip volume changes the projection matrix even
    // when the caller's projection stays the same.
    dev.projectionDirty = true;
    // The y goes in as it is, with no height minus y, because row 0 of the target is the top row.
    GL(Viewport)(v.x, v.y, v.width, v.height);
    GL(DepthRange)(v.minZ, v.maxZ);
}

void setTransform(Transform which, const Matrix& m) {
    switch (which) {
        case Transform::world:
            dev.world = m;
            dev.modelviewDirty = true;
            break;
        case Transform::view:
            dev.view = m;
            dev.modelviewDirty = true;
            // GL stored the light directions as transformed by the old view, so a new view makes
            // them stale. A new world matrix does not.
            dev.lightsDirty = true;
            break;
        case Transform::projection:
            dev.projection = m;
            dev.projectionDirty = true;
            break;
    }
}

void setState(State s, uint32_t value) {
    if (!usable() || s >= State::count) return;
    const size_t i = size_t(s);
    // Without the known flag, a first value equal to the cache's initial 0 would be taken as
    // already sent.
    if (dev.known[i] && dev.states[i] == value) return;
    dev.states[i] = value;
    dev.known[i] = true;
    // Must follow the cache update, since apply reads the value from dev.states rather than taking
    // it as an argument.
    apply(s);
}

void setState(State s, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    setState(s, bits);
}

// Answers from the cache without a GL call; an out-of-range state reads as 0.
uint32_t state(State s) { return s < State::count ? dev.states[size_t(s)] : 0; }

// Only records the light, which applyTransforms sends at the next draw. Opening with a new target
// clears the set flags, so lights have to be given after open().
void setLight(int index, const Light& light) {
    if (index < 0 || index >= kMaxLights) return;
    dev.lights[size_t(index)] = light;
    dev.lightSet[size_t(index)] = true;
    dev.lightsDirty = true;
}

void setMaterial(const Material& m) {
    if (!usable()) return;
    auto send = [](GLenum which, const Colour& c) {
        const GLfloat v[4] = {c.r, c.g, c.b, c.a};
        GL(Materialfv)(GL_FRONT_AND_BACK, which, v);
    };
    send(GL_DIFFUSE, m.diffuse);
    send(GL_AMBIENT, m.ambient);
    send(GL_SPECULAR, m.specular);
    send(GL_EMISSION, m.emissive);
    // GL rejects a shininess outside 0 to 128 and keeps the old one, so a power of 200 is sent as
    // 128.
    GL(Materialf)(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.power, 0.0f, 128.0f));
}

TextureId createTexture(const Surface& picture, bool colourKey) {
    if (!usable() || picture.width() <= 0 || picture.height() <= 0) return 0;
    if (picture.width() > dev.info.maxTextureSize || picture.height() > dev.info.maxTextureSize) return 0;
    GLuint name = 0;
    GL(GenTextures)(1, &name);
    if (!name) return 0;
    const std::vector<uint32_t> data = texels(picture, colourKey);
    GL(BindTexture)(GL_TEXTURE_2D, name);
    GL(PixelStorei)(GL_UNPACK_ALIGNMENT, 4);
    GL(PixelStorei)(GL_UNPACK_ROW_LENGTH, 0);
    GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // GL's default minifying filter expects mipmaps. Only level 0 is supplied, so without this the
    // texture would be incomplete and would not be sampled.
    GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GL(TexImage2D)
    (GL_TEXTURE_2D, 0, GL_RGBA8, picture.width(), picture.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE, data.data());
    // 0 stands for the nearest filter set above; the two must agree, or applyFilter would skip a
    // change that is needed.
    dev.textureFilters[name] = 0;
    // Puts back the binding that dev.texture describes, so making a texture between two draws does
    // not change what the second one shows.
    GL(BindTexture)(GL_TEXTURE_2D, dev.texture);
    checkErrors();
    if (!usable()) return 0;
    return name;
}

bool updateTexture(TextureId texture, const Surface& picture, bool colourKey) {
    if (!usable() || !dev.textureFilters.contains(texture)) return false;
    const std::vector<uint32_t> data = texels(picture, colourKey);
    GL(BindTexture)(GL_TEXTURE_2D, texture);
    GL(PixelStorei)(GL_UNPACK_ALIGNMENT, 4);
    GL(PixelStorei)(GL_UNPACK_ROW_LENGTH, 0);
    // Specifies the image anew, so the picture may differ in size from the old one. Filters and
    // wrapping belong to the texture object and survive, which keeps its textureFilters entry
    // valid.
    GL(TexImage2D)
    (GL_TEXTURE_2D, 0, GL_RGBA8, picture.width(), picture.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE, data.data());
    GL(BindTexture)(GL_TEXTURE_2D, dev.texture);
    checkErrors();
    return usable();
}

void releaseTexture(TextureId texture) {
    auto it = dev.textureFilters.find(texture);
    if (it == dev.textureFilters.end()) return;
    dev.textureFilters.erase(it);
    // Turns texturing off first when the texture is in use, so dev.texture does not go on naming a
    // deleted one.
    if (dev.texture == texture) setTexture(0);
    if (window::glContext()) GL(DeleteTextures)(1, &texture);
}

void setTexture(TextureId texture) {
    if (!usable()) return;
    // An unknown or released id draws untextured instead of binding a name this device does not
    // own.
    if (texture && !dev.textureFilters.contains(texture)) texture = 0;
    if (texture == dev.texture) return;
    if (!texture) {
        GL(Disable)(GL_TEXTURE_2D);
    } else {
        // Texturing is enabled only when coming from no texture; going from one texture to another
        // needs just the bind.
        if (!dev.texture) GL(Enable)(GL_TEXTURE_2D);
        GL(BindTexture)(GL_TEXTURE_2D, texture);
    }
    dev.texture = texture;
}

BufferId createVertexBuffer(std::span<const Vertex> vertices) {
    static_assert(sizeof(Vertex) == 36, "vertex layout is sent to GL as it is");
    if (!usable() || vertices.empty()) return 0;
    GLuint name = 0;
    GL(GenBuffers)(1, &name);
    GL(BindBuffer)(GL_ARRAY_BUFFER, name);
    GL(BufferData)(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size_bytes()), vertices.data(), GL_STATIC_DRAW);
    // The array buffer binding has moved, so the next draw must point the arrays again.
    dev.boundVertices = 0;
    dev.vertexBuffers[name] = vertices.size();
    checkErrors();
    return usable() ? name : 0;
}

bool updateVertexBuffer(BufferId buffer, size_t first, std::span<const Vertex> vertices) {
    // Testing first before subtracting keeps the unsigned difference from wrapping. With 100
    // vertices and first at 90, 20 vertices are refused because only 10 fit.
    auto it = dev.vertexBuffers.find(buffer);
    if (!usable() || it == dev.vertexBuffers.end() || first > it->second || vertices.size() > it->second - first)
        return false;
    GL(BindBuffer)(GL_ARRAY_BUFFER, buffer);
    GL(BufferSubData)
    (GL_ARRAY_BUFFER, GLintptr(first * sizeof(Vertex)), GLsizeiptr(vertices.size_bytes()), vertices.data());
    dev.boundVertices = 0;
    return true;
}

BufferId createIndexBuffer(std::span<const uint16_t> indices) {
    if (!usable() || indices.empty()) return 0;
    GLuint name = 0;
    GL(GenBuffers)(1, &name);
    GL(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, name);
    GL(BufferData)(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size_bytes()), indices.data(), GL_STATIC_DRAW);
    IndexBuffer& b = dev.indexBuffers[name];
    b.indices.assign(indices.begin(), indices.end());
    // Safe to dereference because an empty span was turned away above.
    b.largest = *std::max_element(indices.begin(), indices.end());
    checkErrors();
    return usable() ? name : 0;
}

bool updateIndexBuffer(BufferId buffer, size_t first, std::span<const uint16_t> indices) {
    auto it = dev.indexBuffers.find(buffer);
    if (!usable() || it == dev.indexBuffers.end()) return false;
    IndexBuffer& b = it->second;
    if (first > b.indices.size() || indices.size() > b.indices.size() - first) return false;
    std::copy(indices.begin(), indices.end(), b.indices.begin() + ptrdiff_t(first));
    // Taken over the whole copy, because the overwritten part may have held the old maximum.
    b.largest = *std::max_element(b.indices.begin(), b.indices.end());
    GL(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, buffer);
    GL(BufferSubData)(GL_ELEMENT_ARRAY_BUFFER, GLintptr(first * 2), GLsizeiptr(indices.size_bytes()), indices.data());
    return true;
}

void releaseBuffer(BufferId buffer) {
    // Vertex and index buffers share one set of GL names, so an id is looked for in both maps. An
    // unknown id or a second release does nothing.
    const bool known = dev.vertexBuffers.erase(buffer) + dev.indexBuffers.erase(buffer) > 0;
    if (!known) return;
    // GL may hand the freed name out again, and bindVertices would then take the new buffer as
    // already set up.
    if (dev.boundVertices == buffer) dev.boundVertices = 0;
    if (window::glContext()) GL(DeleteBuffers)(1, &buffer);
}

void drawIndexed(BufferId vertices, BufferId indices, size_t first, size_t count) {
    if (!usable() || count < 3) return;
    auto v = dev.vertexBuffers.find(vertices);
    auto i = dev.indexBuffers.find(indices);
    if (v == dev.vertexBuffers.end() || i == dev.indexBuffers.end()) return;
    const IndexBuffer& b = i->second;
    // Trimmed before the range check, so 8 indices from a buffer of 6 become 6 and still draw.
    count -= count % 3;
    if (first > b.indices.size() || count > b.indices.size() - first) return;
    // An index past the vertices would read outside the buffer: such a range draws nothing.
    if (b.largest >= v->second) {
        // Only the drawn range decides. With 4 vertices and indices 0 1 2 2 3 9, the largest is 9,
        // yet the first triangle draws; the second contains the 9 and is skipped.
        const auto begin = b.indices.begin() + ptrdiff_t(first);
        if (*std::max_element(begin, begin + ptrdiff_t(count)) >= v->second) return;
    }
    prepareDraw();
    bindVertices(vertices);
    GL(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, indices);
    // With an element buffer bound, the last argument is a byte offset into it, hence first times
    // the index size.
    GL(DrawElements)
    (GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(first * sizeof(uint16_t)));
}

bool stream(std::span<const Vertex> vertices, std::span<const uint32_t> indices) {
    // Cleared before any check, so a refused stream leaves nothing to draw rather than last
    // frame's geometry.
    dev.streamCount = 0;
    if (!usable() || vertices.empty() || indices.empty()) return false;
    // The index count is later narrowed to GLsizei for the draw call, so it must fit that type.
    if (indices.size() > size_t(std::numeric_limits<GLsizei>::max()) || vertices.size_bytes() > kMaxStreamBytes)
        return false;
    // One scan here covers the whole stream, which is why drawStream checks only its range and not
    // the indices.
    if (*std::max_element(indices.begin(), indices.end()) >= vertices.size()) return false;
    if (!dev.streamVertices) GL(GenBuffers)(1, &dev.streamVertices);
    if (!dev.streamIndices) GL(GenBuffers)(1, &dev.streamIndices);
    refill(GL_ARRAY_BUFFER, dev.streamVertices, dev.streamVertexBytes, vertices.data(), vertices.size_bytes());
    dev.boundVertices = 0;
    refill(GL_ELEMENT_ARRAY_BUFFER, dev.streamIndices, dev.streamIndexBytes, indices.data(), indices.size_bytes());
    checkErrors();
    if (!usable()) return false;
    // Set last, once the upload has passed the error check; until then drawStream finds an empty
    // stream.
    dev.streamCount = indices.size();
    return true;
}

void drawStream(size_t first, size_t count) {
    count -= count % 3;
    // With 300 indices, first 297 and count 4 draw one triangle after trimming, while first 299
    // and count 3 draw nothing because only 1 index remains.
    if (!usable() || count == 0 || first > dev.streamCount || count > dev.streamCount - first) return;
    prepareDraw();
    bindVertices(dev.streamVertices);
    GL(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, dev.streamIndices);
    GL(DrawElements)
    (GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT, reinterpret_cast<const void*>(first * sizeof(uint32_t)));
}

void clear(bool colour, uint32_t rgb, bool depth, float z) {
    if (!usable() || (!colour && !depth)) return;
    GLbitfield mask = 0;
    if (colour) {
        GLfloat c[4];
        rgbTo(rgb, c);
        GL(ClearColor)(c[0], c[1], c[2], 0.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
        GL(ClearDepth)(z);
        // A depth clear needs depth writes on; the cached state is put back.
        if (!dev.states[size_t(State::zWrite)]) GL(DepthMask)(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    const auto& vp = dev.viewport;
    // A GL clear ignores the viewport but obeys the scissor box. The box is therefore switched on
    // just for this clear when the viewport covers part of the target, and off again so that it
    // does not cut later draws.
    const bool whole = vp.x == 0 && vp.y == 0 && vp.width == dev.target.width && vp.height == dev.target.height;
    if (!whole) {
        GL(Enable)(GL_SCISSOR_TEST);
        GL(Scissor)(vp.x, vp.y, vp.width, vp.height);
    }
    GL(Clear)(mask);
    if (!whole) GL(Disable)(GL_SCISSOR_TEST);
    // The cache was never changed, so GL has to return to the value it holds.
    if (depth && !dev.states[size_t(State::zWrite)]) GL(DepthMask)(GL_FALSE);
}

bool uploadPicture(const Surface& picture) {
    if (!usable() || picture.width() != dev.target.width || picture.height() != dev.target.height) return false;
    const uint8_t* pixels = picture.lockPixels();
    if (!pixels) return false;
    Target& t = dev.target;
    GLenum format, type;
    transferFormat(picture, format, type);
    // The calls below change GL behind the state cache. Saving the attributes, texture binding and
    // viewport included, and restoring them at the end keeps the cache true without sending each
    // state again.
    GL(PushAttrib)(GL_ALL_ATTRIB_BITS);
    if (!t.pictureTexture) GL(GenTextures)(1, &t.pictureTexture);
    GL(BindTexture)(GL_TEXTURE_2D, t.pictureTexture);
    // GL takes each source row as padded to 4 bytes, so the surface's rows must be laid out that
    // way: a 24-bit row of 5 pixels holds 15 bytes and occupies 16.
    GL(PixelStorei)(GL_UNPACK_ALIGNMENT, 4);
    GL(PixelStorei)(GL_UNPACK_ROW_LENGTH, 0);
    // The first upload after a target is made allocates the texture; later ones replace its pixels
    // in the same storage.
    if (t.pictureWidth != t.width || t.pictureHeight != t.height) {
        GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        GL(TexImage2D)(GL_TEXTURE_2D, 0, GL_RGB8, t.width, t.height, 0, format, type, pixels);
        t.pictureWidth = t.width;
        t.pictureHeight = t.height;
    } else {
        GL(TexSubImage2D)(GL_TEXTURE_2D, 0, 0, 0, t.width, t.height, format, type, pixels);
    }
    // One quad over the whole target, texel for pixel, nothing else applied.
    GL(Disable)(GL_DEPTH_TEST);
    GL(Disable)(GL_LIGHTING);
    GL(Disable)(GL_BLEND);
    GL(Disable)(GL_CULL_FACE);
    GL(Disable)(GL_FOG);
    GL(Disable)(GL_ALPHA_TEST);
    GL(Disable)(GL_DITHER);
    GL(PolygonMode)(GL_FRONT_AND_BACK, GL_FILL);
    GL(Enable)(GL_TEXTURE_2D);
    GL(TexEnvi)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    GL(Viewport)(0, 0, t.width, t.height);
    GL(MatrixMode)(GL_PROJECTION);
    // The attribute stack does not hold matrix contents, so both matrices are saved on their own
    // stacks. That keeps the dirty flags right: what applyTransforms loaded last is back
    // afterwards.
    GL(PushMatrix)();
    GL(LoadIdentity)();
    // One unit is one pixel, with y growing from row 0. Texture row 0, the picture's top, is drawn
    // at y = 0, the target's top row, so nothing is flipped.
    GL(Ortho)(0, t.width, 0, t.height, -1, 1);
    GL(MatrixMode)(GL_MODELVIEW);
    GL(PushMatrix)();
    GL(LoadIdentity)();
    GL(Begin)(GL_QUADS);
    GL(TexCoord2f)(0, 0);
    GL(Vertex2i)(0, 0);
    GL(TexCoord2f)(1, 0);
    GL(Vertex2i)(t.width, 0);
    GL(TexCoord2f)(1, 1);
    GL(Vertex2i)(t.width, t.height);
    GL(TexCoord2f)(0, 1);
    GL(Vertex2i)(0, t.height);
    GL(End)();
    // Pops the modelview, which is still the current mode; the projection follows after the
    // switch, and PopAttrib then restores the caller's matrix mode.
    GL(PopMatrix)();
    GL(MatrixMode)(GL_PROJECTION);
    GL(PopMatrix)();
    GL(PopAttrib)();
    checkErrors();
    return usable();
}

bool readBack(Surface& picture) {
    if (!usable() || picture.width() != dev.target.width || picture.height() != dev.target.height) return false;
    if (picture.lost()) return false;
    // The target's own byte order comes out as a plain copy; the display's
    // format is made here, several times faster than the library's packing.
    const size_t width = size_t(picture.width());
    // Four bytes per pixel whatever the picture's format; a 640 x 480 target needs 1228800 bytes.
    dev.readPixels.resize(width * size_t(picture.height()) * 4);
    GL(PixelStorei)(GL_PACK_ALIGNMENT, 4);
    GL(PixelStorei)(GL_PACK_ROW_LENGTH, 0);
    // Waits for the draws issued so far to finish, which refill relies on when it overwrites the
    // stream's storage in the next frame.
    GL(ReadPixels)(0, 0, dev.target.width, dev.target.height, GL_RGBA, GL_UNSIGNED_BYTE, dev.readPixels.data());
    checkErrors();
    if (!usable()) return false;
    const int bytes = picture.format().bytes();
    // Goes row by row because the source is tightly packed while the picture's rows are found
    // through row(y). At a width of 640, row 2 starts at source byte 5120.
    for (int y = 0; y < picture.height(); ++y)
        packRow(dev.readPixels.data() + size_t(y) * width * 4, picture.row(y), width, bytes);
    return true;
}

uint64_t callCount() { return gl::calls; }

}  // namespace vantor::platform::device3d
