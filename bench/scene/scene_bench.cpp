// 3D scene benchmark: N textured cubes (half share one texture, half are
// spread over 50 more) turning in front of the camera at 640 x 480 x 16,
// drawn by the engine's render pass after the frame's depth clear (render
// list, batches, merged draws, passes, state cache, the back buffer read
// back after the pass). The same cubes are then
// drawn in the same GL context by a plain fixed-function GL loop: one vertex
// and index buffer, the same textures, light, material, depth test, culling
// and filtering, sorted by texture, the frame read back as 5-6-5 pixels.
// Both sides sample textures point by point (the objects' filtering is off):
// llvmpipe's anisotropic filtering, which the device picks when filtering is
// on, costs seconds per frame for screen-filling textured objects.
//
// Usage: scene_bench [frames] [counts...]   (default 200 frames; 100 1000 5000 cubes)
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "runtime/core/interpreter.h"
#include "runtime/display/device3d.h"
#include "runtime/display/display.h"
#include "runtime/display/images.h"
#include "runtime/display/sprites.h"
#include "runtime/engine3d/camera.h"
#include "runtime/engine3d/objects.h"
#include "runtime/engine3d/primitives.h"
#include "runtime/engine3d/render.h"
#include "runtime/engine3d/scene.h"
#include "runtime/engine3d/textures.h"
#include "runtime/platform/window.h"

using namespace vantor;
namespace e3 = vantor::engine3d;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 640, kHeight = 480, kSpread = 50, kTextureSide = 64;
constexpr float kDistance = 50.0f;

// Where cube i sits: a grid filling the view at z = 50.
struct Layout {
    int columns;
    float spacing, size;
    e3::Vec3 at(int i, int count) const {
        const int rows = (count + columns - 1) / columns;
        const int c = i % columns, r = i / columns;
        return {(float(c) - float(columns - 1) / 2) * spacing, (float(r) - float(rows - 1) / 2) * spacing, kDistance};
    }
};
Layout layoutFor(int count) {
    const int columns = int(std::ceil(std::sqrt(count * 4.0 / 3.0)));
    const float spacing = 70.0f / float(columns);
    return {columns, spacing, spacing * 0.6f};
}
// Texture of cube i: 0 for the shared one, 1..50 for the others.
int textureIndexOf(int i) { return i % 2 == 0 ? 0 : 1 + (i / 2) % kSpread; }
float angleOf(int i, int frame) { return float((i * 7 + frame * 3) % 360); }

// Frames per second, and processor time per frame (every thread of the
// process, the GL driver's included): on a shared machine the second shows
// the work done when the first shows mostly the wait for a processor.
struct Figures {
    double fps = 0, cpuMs = 0;
};
template <class Frame>
Figures timed(int frames, const Frame& frame) {
    const auto start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    for (int f = 1; f <= frames; ++f) frame(f);
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {frames / seconds, cpu * 1000 / frames};
}

// Checker pictures in 5-6-5 colours.
uint16_t texel(int t, int x, int y) {
    const uint16_t colour = uint16_t(0x0841 * (1 + t % 30) | (t * 0x1F) % 0xF800);
    return ((x / 8 + y / 8) % 2) ? colour : uint16_t(~colour);
}

Figures engineFps(int count, int frames) {
    core::resetForRun();
    e3::backdrop.pending = 0;
    e3::camera.autocam = 0;
    std::vector<int32_t> textures;
    for (int t = 0; t <= kSpread; ++t) {
        const int32_t image = display::takeImageEntry();
        display::ImageEntry& e = display::imageEntry(image);
        display::sizeImageSurface(e, kTextureSide, kTextureSide);
        for (int y = 0; y < kTextureSide; ++y)
            for (int x = 0; x < kTextureSide; ++x) e.surface->setPixel(x, y, texel(t, x, y));
        e.valid = 1;
        textures.push_back(e3::textureOfImage(image));
    }
    const Layout layout = layoutFor(count);
    e3::MeshRecord cube = e3::primitives::cube();
    e3::primitives::scale(cube, {layout.size, layout.size, layout.size});
    std::vector<int32_t> slots;
    for (int i = 0; i < count; ++i) {
        const int32_t s = e3::createObject(i + 1, &cube, false);
        e3::ObjectRecord& o = e3::objectAt(s);
        const e3::Vec3 p = layout.at(i, count);
        display::Item3D& d = e3::itemOf(o).d3;
        d.x = p.x, d.y = p.y, d.z = p.z;
        d.filter = 0;  // point sampling (see the note at the top)
        e3::forEachMeshNode(*o.model.root,
                            [&](e3::Frame&, e3::MeshNode& n) { n.textureSlot = textures[size_t(textureIndexOf(i))]; });
        slots.push_back(s);
    }
    display::setPointerShown(false);
    const auto frame = [&](int f) {
        for (int i = 0; i < count; ++i) {
            e3::ObjectRecord& o = e3::objectAt(slots[size_t(i)]);
            o.angle = {angleOf(i, f), angleOf(i, f), 0};
            e3::rebuildTransform(o);
        }
        display::device3d::clearZBuffer();  // as the frame's first step does
        e3::render::renderScene();
    };
    frame(0);  // buffers and textures made
    return timed(frames, frame);
}

// --- The plain GL loop ---

void loadRowMatrix(const e3::Mat4& m) { glLoadMatrixf(&m.m[0][0]); }

Figures plainFps(int count, int frames) {
    GLuint fbo = 0, colour = 0, depth = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kWidth, kHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return {};
    glViewport(0, 0, kWidth, kHeight);

    std::vector<GLuint> textures(kSpread + 1);
    glGenTextures(GLsizei(textures.size()), textures.data());
    std::vector<uint32_t> pixels(kTextureSide * kTextureSide);
    for (int t = 0; t <= kSpread; ++t) {
        for (int y = 0; y < kTextureSide; ++y)
            for (int x = 0; x < kTextureSide; ++x) {
                const uint16_t p = texel(t, x, y);
                pixels[size_t(y * kTextureSide + x)] =
                    0xFF000000u | uint32_t((p >> 11) << 19) | uint32_t(((p >> 5) & 63) << 10) | uint32_t((p & 31) << 3);
            }
        glBindTexture(GL_TEXTURE_2D, textures[size_t(t)]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSide, kTextureSide, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     pixels.data());
    }

    const Layout layout = layoutFor(count);
    e3::MeshRecord cube = e3::primitives::cube();
    e3::primitives::scale(cube, {layout.size, layout.size, layout.size});
    e3::MeshNode node;
    e3::buildMeshNode(cube, node);
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(node.vertices.size() * sizeof(e3::Vertex)), node.vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(node.indices.size() * 2), node.indices.data(), GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(e3::Vertex), reinterpret_cast<void*>(0));
    glNormalPointer(GL_FLOAT, sizeof(e3::Vertex), reinterpret_cast<void*>(12));
    glTexCoordPointer(2, GL_FLOAT, sizeof(e3::Vertex), reinterpret_cast<void*>(24));

    // Projection: the engine's, with the clip window (x over -4..4, y over -3..3);
    // eye space mirrored in z for GL's right-handed convention.
    glMatrixMode(GL_PROJECTION);
    const float c = std::cos(e3::kFieldOfView / 2) / std::sin(e3::kFieldOfView / 2), n = 1, f = 3000;
    const float projection[16] = {
        c / 4, 0, 0, 0, 0, c / 3, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float lightDirection[4] = {-0.2f, 0.7f, 0.1f, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, lightDirection);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    const float half[4] = {0.5f, 0.5f, 0.5f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, half);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, half);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);  // clockwise in the engine's mirrored space

    std::vector<uint16_t> frameCopy(size_t(kWidth * kHeight));
    // Cubes in texture order, as the engine's batches draw them.
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [](int a, int b) { return textureIndexOf(a) < textureIndexOf(b); });
    const e3::Mat4 mirror = e3::scaling({1, 1, -1});
    const auto frame = [&](int fr) {
        glClear(GL_DEPTH_BUFFER_BIT);
        int bound = -1;
        for (int i : order) {
            if (textureIndexOf(i) != bound) glBindTexture(GL_TEXTURE_2D, textures[size_t(bound = textureIndexOf(i))]);
            const float a = angleOf(i, fr);
            const e3::Mat4 world =
                e3::localTransform({1, 1, 1}, {a, a, 0}, e3::RotationOrder::xyz, layout.at(i, count));
            loadRowMatrix(world * mirror);
            glDrawElements(GL_TRIANGLES, GLsizei(node.indices.size()), GL_UNSIGNED_SHORT, nullptr);
        }
        glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, frameCopy.data());
    };
    frame(0);
    const Figures figures = timed(frames, frame);
    glDeleteBuffers(2, buffers);
    glDeleteTextures(GLsizei(textures.size()), textures.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    glDeleteFramebuffers(1, &fbo);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
    if (counts.empty()) counts = {100, 1000, 5000};
    platform::window::setHeadless(true);
    if (!platform::window::open({"scene_bench"})) return 1;
    display::configure(true, false);
    core::buildDispatchTable();
    std::printf("scene: textured cubes (half share one texture, half over 50), 640x480x16, %d frames\n", frames);
    std::printf("%8s %12s %12s %8s %14s %14s\n", "cubes", "engine fps", "plain GL fps", "ratio", "engine cpu ms",
                "plain cpu ms");
    int status = 0;
    for (int count : counts) {
        const Figures ours = engineFps(count, frames);
        const Figures plain = plainFps(count, frames);
        std::printf("%8d %12.1f %12.1f %8.2f %14.2f %14.2f\n", count, ours.fps, plain.fps,
                    ours.fps > 0 ? plain.fps / ours.fps : 0.0, ours.cpuMs, plain.cpuMs);
        if (ours.fps <= 0 || plain.fps <= 0) status = 1;
    }
    e3::releaseScene();
    platform::window::close();
    return status;
}
