// Composition of the CPU back buffer with the GL 3D device, per frame: upload
// of a changed back buffer before the pass and read-back after it, through the
// display's pass (BM_Composition) against the same GL calls made by a plain
// GL program in the same context (BM_PlainGL): a texture update, one quad into
// a framebuffer object, one glReadPixels. Also the 2D-only frame, which must
// not touch GL at all (BM_TwoDOnlyFrame; compare with display_bench's frames).
//
// Arguments: 0 = 640 x 480 x 16, 1 = 1024 x 768 x 32.
#include <SDL.h>
#include <SDL_opengl.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/display/device3d.h"
#include "runtime/display/display.h"
#include "runtime/platform/device3d.h"
#include "runtime/platform/window.h"

using namespace vantor;

namespace {

// Times what a frame pays to move the back buffer to GL and back, in a headless window shared by
// the whole process. Each benchmark first calls setUp, which opens the window once, brings the
// display to the wanted mode and says whether GL can be used; a false ends the run with an error.
// The two composition benchmarks then change one pixel with touch and send the whole picture
// through, one with beginPass and endPass, the other with direct GL calls. As they share one
// context, the direct version recreates the display when it is done.
struct Mode {
    int32_t width, height, depth;
};
// Indexed by the benchmark argument. Entries have to differ in width or depth, because setUp
// compares only those two when it decides whether to change the mode.
constexpr Mode kModes[] = {{640, 480, 16}, {1024, 768, 32}};

// The library may call a benchmark function several times, so the static flag keeps the window and
// the first display reset to one time per process. Later calls only change the mode.
bool setUp(const Mode& m) {
    static bool windowOpen = false;
    if (!windowOpen) {
        platform::window::setHeadless(true);
        platform::window::open({"device3d bench"});
        windowOpen = true;
        display::configure(true, false);
        display::resetDisplay();
    }
    // A matching mode is left alone. Going from 640 x 480 x 16 to 1024 x 768 x 32 differs in
    // width, so the display is recreated.
    if (display::backBuffer()->width() != m.width || display::backBuffer()->format().bits != m.depth)
        display::recreateDisplay(m.width, m.height, m.depth, display::screen.emulation, 640, 480, 16, false);
    // A display that does not have the wanted width counts as a failure too, or the figures would
    // carry the label of a size that was not measured.
    return display::device3d::available() && display::backBuffer()->width() == m.width;
}

// A changed back buffer every frame (one pixel), so every pass uploads.
void touch(platform::Surface& back, int i) { back.setPixel(i % back.width(), 0, uint32_t(i)); }

void BM_Composition(benchmark::State& state) {
    const Mode m = kModes[state.range(0)];
    if (!setUp(m)) return state.SkipWithError("no GL");
    // Fetched after setUp, which may have recreated the display.
    platform::Surface& back = *display::backBuffer();
    int i = 0;
    for (auto _ : state) {
        // The counter starts at 1 and picks the pixel in row 0. At 640 wide, frame 641 returns to
        // pixel 1 and writes 641 over the 1 of the first frame, so the picture still changes after
        // wrapping.
        touch(back, ++i);
        display::device3d::beginPass();
        display::device3d::endPass();
    }
    state.SetLabel(std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.depth));
}
BENCHMARK(BM_Composition)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The plain program: its own FBO and texture, the same transfer formats.
template <typename F>
F fn(const char* name) {
    // The cast checks nothing: F has to match the real signature and calling convention of the
    // named function.
    return reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

void BM_PlainGL(benchmark::State& state) {
    const Mode m = kModes[state.range(0)];
    if (!setUp(m)) return state.SkipWithError("no GL");
    platform::Surface& back = *display::backBuffer();
    // Looked up once setUp has reported GL as available, and before the loop, so that no lookup is
    // timed.
    auto genFramebuffers = fn<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
    auto bindFramebuffer = fn<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    auto genRenderbuffers = fn<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers");
    auto bindRenderbuffer = fn<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer");
    auto renderbufferStorage = fn<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage");
    auto framebufferRenderbuffer = fn<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer");
    auto deleteFramebuffers = fn<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers");
    auto deleteRenderbuffers = fn<PFNGLDELETERENDERBUFFERSPROC>("glDeleteRenderbuffers");
    auto glTexSubImage2D_ =
        fn<void(APIENTRY*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
            "glTexSubImage2D");
    auto glTexImage2D_ =
        fn<void(APIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>("glTexImage2D");
    auto glReadPixels_ = fn<void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
    auto glGenTextures_ = fn<void(APIENTRY*)(GLsizei, GLuint*)>("glGenTextures");
    auto glDeleteTextures_ = fn<void(APIENTRY*)(GLsizei, const GLuint*)>("glDeleteTextures");
    auto glBindTexture_ = fn<void(APIENTRY*)(GLenum, GLuint)>("glBindTexture");
    auto glTexParameteri_ = fn<void(APIENTRY*)(GLenum, GLenum, GLint)>("glTexParameteri");
    auto glEnable_ = fn<void(APIENTRY*)(GLenum)>("glEnable");
    auto glDisable_ = fn<void(APIENTRY*)(GLenum)>("glDisable");
    auto glViewport_ = fn<void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
    auto glMatrixMode_ = fn<void(APIENTRY*)(GLenum)>("glMatrixMode");
    auto glLoadIdentity_ = fn<void(APIENTRY*)()>("glLoadIdentity");
    auto glOrtho_ = fn<void(APIENTRY*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glOrtho");
    auto glBegin_ = fn<void(APIENTRY*)(GLenum)>("glBegin");
    auto glEnd_ = fn<void(APIENTRY*)()>("glEnd");
    auto glTexCoord2f_ = fn<void(APIENTRY*)(GLfloat, GLfloat)>("glTexCoord2f");
    auto glVertex2i_ = fn<void(APIENTRY*)(GLint, GLint)>("glVertex2i");
    auto glTexEnvi_ = fn<void(APIENTRY*)(GLenum, GLenum, GLint)>("glTexEnvi");
    auto glColorMask_ = fn<void(APIENTRY*)(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask");

    GLuint fbo = 0, colour = 0, depth = 0, texture = 0;
    genFramebuffers(1, &fbo);
    // This framebuffer stays bound through the loop, so the quad is drawn into it and glReadPixels
    // reads from it.
    bindFramebuffer(GL_FRAMEBUFFER, fbo);
    genRenderbuffers(1, &colour);
    bindRenderbuffer(GL_RENDERBUFFER, colour);
    renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m.width, m.height);
    framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    genRenderbuffers(1, &depth);
    bindRenderbuffer(GL_RENDERBUFFER, depth);
    renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, m.width, m.height);
    framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    // One format and type pair serves both the upload and the read-back, so pixels return in the
    // layout they left in: 16-bit pixels as packed 5-6-5, 32-bit ones as blue, green, red, alpha
    // bytes.
    const GLenum format = m.depth == 16 ? GL_RGB : GL_BGRA;
    const GLenum type = m.depth == 16 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE;
    glGenTextures_(1, &texture);
    glBindTexture_(GL_TEXTURE_2D, texture);
    // GL's default minifying filter expects mipmaps. With only level 0 present the texture would
    // be incomplete and the quad would be drawn untextured.
    glTexParameteri_(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri_(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Allocates the texture's storage once; the loop only replaces its contents.
    glTexImage2D_(GL_TEXTURE_2D, 0, GL_RGB8, m.width, m.height, 0, format, type, back.lockPixels());
    // The context is shared with the display's device, so the states this quad depends on are set
    // explicitly instead of assumed.
    glDisable_(GL_DEPTH_TEST);
    glDisable_(GL_LIGHTING);
    glDisable_(GL_CULL_FACE);
    glEnable_(GL_TEXTURE_2D);
    // Takes the texture's colour as it is, whatever the current GL colour is.
    glTexEnvi_(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColorMask_(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    glViewport_(0, 0, m.width, m.height);
    glMatrixMode_(GL_PROJECTION);
    glLoadIdentity_();
    // One unit is one pixel, with y growing upward from row 0 of the framebuffer.
    glOrtho_(0, m.width, 0, m.height, -1, 1);
    glMatrixMode_(GL_MODELVIEW);
    glLoadIdentity_();
    // Allocated before the loop so that the read-back does not pay for memory each frame.
    std::vector<uint8_t> out(size_t(back.pitch()) * size_t(m.height));
    int i = 0;
    for (auto _ : state) {
        touch(back, ++i);
        glTexSubImage2D_(GL_TEXTURE_2D, 0, 0, 0, m.width, m.height, format, type, back.lockPixels());
        glBegin_(GL_QUADS);
        // Texture row 0 lands on y = 0, and glReadPixels also starts at y = 0, so the picture
        // comes back in its own row order without a flip. The quad covers the viewport exactly,
        // one texel per pixel.
        glTexCoord2f_(0, 0);
        glVertex2i_(0, 0);
        glTexCoord2f_(1, 0);
        glVertex2i_(m.width, 0);
        glTexCoord2f_(1, 1);
        glVertex2i_(m.width, m.height);
        glTexCoord2f_(0, 1);
        glVertex2i_(0, m.height);
        glEnd_();
        // Reading into client memory waits until the quad is drawn, so each iteration includes the
        // rendering and not just the issuing of calls.
        glReadPixels_(0, 0, m.width, m.height, format, type, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    glDeleteTextures_(1, &texture);
    deleteRenderbuffers(1, &colour);
    deleteRenderbuffers(1, &depth);
    deleteFramebuffers(1, &fbo);
    // The device's own target and states are made again from scratch.
    display::recreateDisplay(640, 480, 16, display::screen.emulation, 640, 480, 16, false);
    state.SetLabel(std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.depth));
}
BENCHMARK(BM_PlainGL)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A 2D-only frame after the device exists: depth clear request, 2D fill,
// present (headless). Reports the GL calls it made (must be 0).
void BM_TwoDOnlyFrame(benchmark::State& state) {
    // Takes no argument and uses the first mode. Calling setUp first matters: with GL unavailable,
    // a count of zero would prove nothing.
    if (!setUp(kModes[0])) return state.SkipWithError("no GL");
    platform::Surface& back = *display::backBuffer();
    // Read after setUp, so the calls made while creating the device are not counted.
    const uint64_t before = platform::device3d::callCount();
    for (auto _ : state) {
        display::device3d::clearZBuffer();
        platform::fill(back, {0, 0, 320, 240}, 0x1234);
        display::present();
    }
    // A total over all iterations, not an average, so even a single GL call in one frame shows up.
    state.counters["gl_calls"] = double(platform::device3d::callCount() - before);
}
BENCHMARK(BM_TwoDOnlyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
