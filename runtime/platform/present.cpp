/*
 * Puts a finished picture on the window through a GL texture and reports the screen modes and
 * memory on offer. show() computes a placement, records it in `last`, uploads the pixels, draws
 * one textured quad and swaps. toDisplay() and pictureOrigin() read that record, so mouse
 * positions follow the picture last drawn rather than the current window size. The texture and the
 * context it belongs to are kept between calls, and shutdown() drops all of this state while the
 * context still exists.
 */
#include "runtime/platform/present.h"

#include <unistd.h>

#include <algorithm>

#include "runtime/platform/gl_functions.h"
#include "runtime/platform/sdl_api.h"
#include "runtime/platform/sdl_window.h"
#include "runtime/platform/window.h"

namespace vantor::platform::present {

namespace {

// The placement and picture size of the last show(), kept together because toDisplay() needs both
// to undo the scaling.
struct Shown {
    Placement placement{0, 0, 0, 0};
    int32_t pictureWidth = 0, pictureHeight = 0;
    bool any = false;
};
Shown last;
GLuint texture = 0;
// The context `texture` was made in; a texture name has no meaning in an unrelated context.
SDL_GLContext textureContext = nullptr;

// The depth is left at 0 here because displayModes() fills it in from kDepths.
constexpr Mode kCommonSizes[] = {{640, 480, 0},   {800, 600, 0},   {1024, 768, 0},  {1152, 864, 0},
                                 {1280, 720, 0},  {1280, 960, 0},  {1280, 1024, 0}, {1600, 1200, 0},
                                 {1920, 1080, 0}, {2560, 1440, 0}, {3840, 2160, 0}};
constexpr int32_t kDepths[] = {16, 24, 32};

}  // namespace

Mode desktop() {
    if (!window::headless() && sdl::loaded() && sdl::api.WasInit(SDL_INIT_VIDEO)) {
        SDL_DisplayMode m;
        // The depth is counted from the storage size, so a format with 24 colour bits kept in 4
        // bytes reports 32.
        if (sdl::api.GetDesktopDisplayMode(0, &m) == 0 && m.w > 0 && m.h > 0)
            return {m.w, m.h, int32_t(SDL_BYTESPERPIXEL(m.format)) * 8};
    }
    return {1920, 1080, 32};
}

// Each size yields three modes. On a 1920 x 1080 desktop 1600 x 1200 is dropped for its height,
// eight sizes remain and 24 modes come back.
std::vector<Mode> displayModes() {
    const Mode d = desktop();
    std::vector<Mode> sizes;
    for (const Mode& m : kCommonSizes)
        if (m.width <= 1024 || (m.width <= d.width && m.height <= d.height)) sizes.push_back(m);
    if (std::none_of(sizes.begin(), sizes.end(),
                     [&](const Mode& m) { return m.width == d.width && m.height == d.height; }))
        sizes.push_back({d.width, d.height, 0});
    std::sort(sizes.begin(), sizes.end(), [](const Mode& a, const Mode& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    std::vector<Mode> modes;
    for (const Mode& s : sizes)
        for (int32_t bits : kDepths) modes.push_back({s.width, s.height, bits});
    return modes;
}

// An exact match on all three values, so a depth outside kDepths is refused whatever the size.
bool offersMode(int32_t width, int32_t height, int32_t bits) {
    const std::vector<Mode> modes = displayModes();
    return std::find(modes.begin(), modes.end(), Mode{width, height, bits}) != modes.end();
}

// sysconf gives -1 for a value it cannot tell, and the result is then 0. The product is formed in
// 64 bits.
uint64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
}

// In window mode a picture larger than the drawable gets a negative x or y, so its middle stays
// visible. The same branch takes empty pictures, which keeps zero out of the divisions below.
Placement placementFor(int32_t w, int32_t h, int32_t dw, int32_t dh, bool fullScreen) {
    if (!fullScreen || w <= 0 || h <= 0) return {(dw - w) / 2, (dh - h) / 2, w, h};
    // Largest size with the picture's aspect that fits: compare dw / w with dh / h.
    int32_t pw, ph;
    // Cross-multiplying in 64 bits compares the ratios without rounding or overflow. For 640 x 480
    // in 1920 x 1080, 921600 exceeds 691200, so the height limits: 1440 x 1080 at x 240.
    if (int64_t(dw) * h <= int64_t(dh) * w) {
        pw = dw;
        ph = int32_t(int64_t(h) * dw / w);
    } else {
        ph = dh;
        pw = int32_t(int64_t(w) * dh / h);
    }
    return {(dw - pw) / 2, (dh - ph) / 2, pw, ph};
}

void show(const Surface& picture, bool fullScreen) {
    SDL_Window* win = window::sdlWindow();
    if (!win || window::headless() || picture.lost() || !window::ensureGLContext()) return;
    SDL_GLContext context = window::glContext();
    int dw = 0, dh = 0;
    sdl::api.GL_GetDrawableSize(win, &dw, &dh);
    if (dw <= 0 || dh <= 0) return;
    // The 3D device shares the context: its target, states and matrices are
    // put back as they were after the picture is drawn.
    GLint deviceTarget = 0;
    // The framebuffer binding is not part of the attribute stack, so it is saved by hand and bound
    // again at the end.
    GL(GetIntegerv)(GL_FRAMEBUFFER_BINDING, &deviceTarget);
    GL(BindFramebuffer)(GL_FRAMEBUFFER, 0);
    GL(PushAttrib)(GL_ALL_ATTRIB_BITS);
    GL(MatrixMode)(GL_PROJECTION);
    GL(PushMatrix)();
    GL(MatrixMode)(GL_MODELVIEW);
    GL(PushMatrix)();
    const Placement p = placementFor(picture.width(), picture.height(), dw, dh, fullScreen);
    // Recorded only after the early returns, so a call that draws nothing leaves the mouse mapping
    // of the previous picture in force.
    last = {p, picture.width(), picture.height(), true};

    // After a change of context the old name is forgotten, not deleted, since deleting it here
    // would act on the new context.
    if (textureContext != context) {
        texture = 0;
        textureContext = context;
    }
    if (!texture) GL(GenTextures)(1, &texture);
    GL(BindTexture)(GL_TEXTURE_2D, texture);
    GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows are padded to 4 bytes, which is GL's default unpack alignment.
    GL(PixelStorei)(GL_UNPACK_ALIGNMENT, 4);
    GL(PixelStorei)(GL_UNPACK_ROW_LENGTH, 0);
    // The defaults suit 32-bit pixels with blue in the lowest byte; the internal format GL_RGB
    // ignores their fourth byte.
    GLenum format = GL_BGRA, type = GL_UNSIGNED_BYTE;
    if (picture.format().bits == 16) {
        format = GL_RGB;
        type = GL_UNSIGNED_SHORT_5_6_5;
    } else if (picture.format().bits == 24) {
        format = GL_BGR;
    }
    GL(TexImage2D)(GL_TEXTURE_2D, 0, GL_RGB, picture.width(), picture.height(), 0, format, type, picture.lockPixels());

    // The viewport and clear cover the whole drawable, which paints the bars around the picture
    // black.
    GL(Viewport)(0, 0, dw, dh);
    GL(Disable)(GL_DEPTH_TEST);
    GL(Disable)(GL_BLEND);
    GL(Disable)(GL_LIGHTING);
    GL(Disable)(GL_CULL_FACE);
    GL(Disable)(GL_FOG);
    GL(ClearColor)(0, 0, 0, 1);
    GL(Clear)(GL_COLOR_BUFFER_BIT);
    GL(MatrixMode)(GL_PROJECTION);
    GL(LoadIdentity)();
    // One unit is one drawable pixel with y growing downwards, so the placement is used as it
    // stands and the picture's first row lands on top.
    GL(Ortho)(0, dw, dh, 0, -1, 1);
    GL(MatrixMode)(GL_MODELVIEW);
    GL(LoadIdentity)();
    GL(Enable)(GL_TEXTURE_2D);
    GL(Color4f)(1, 1, 1, 1);
    GL(Begin)(GL_QUADS);
    GL(TexCoord2f)(0, 0);
    GL(Vertex2i)(p.x, p.y);
    GL(TexCoord2f)(1, 0);
    GL(Vertex2i)(p.x + p.width, p.y);
    GL(TexCoord2f)(1, 1);
    GL(Vertex2i)(p.x + p.width, p.y + p.height);
    GL(TexCoord2f)(0, 1);
    GL(Vertex2i)(p.x, p.y + p.height);
    GL(End)();
    GL(Disable)(GL_TEXTURE_2D);
    sdl::api.GL_SwapWindow(win);
    GL(MatrixMode)(GL_PROJECTION);
    GL(PopMatrix)();
    GL(MatrixMode)(GL_MODELVIEW);
    GL(PopMatrix)();
    GL(PopAttrib)();
    GL(BindFramebuffer)(GL_FRAMEBUFFER, GLuint(deviceTarget));
}

// Removes the placement's offset, then scales back to picture pixels. With a 640-wide picture
// drawn 1440 wide at x 240, window x 960 gives 720 * 640 / 1440 = 320.
Point toDisplay(int32_t windowX, int32_t windowY) {
    if (!last.any || last.placement.width <= 0 || last.placement.height <= 0) return {windowX, windowY};
    const Placement& p = last.placement;
    // Rounds towards minus infinity. Plain division would turn window x 239 of that example into
    // column 0; this gives -1, so points just outside stay outside.
    auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    return {int32_t(floorDiv(int64_t(windowX - p.x) * last.pictureWidth, p.width)),
            int32_t(floorDiv(int64_t(windowY - p.y) * last.pictureHeight, p.height))};
}

Point pictureOrigin() { return last.any ? Point{last.placement.x, last.placement.y} : Point{0, 0}; }

void shutdown() {
    // The texture is deleted only while its own context is current; otherwise the name could
    // belong to something else.
    if (texture && textureContext && sdl::api.GL_GetCurrentContext() == textureContext) GL(DeleteTextures)(1, &texture);
    texture = 0;
    textureContext = nullptr;
    last = {};
}

}  // namespace vantor::platform::present
