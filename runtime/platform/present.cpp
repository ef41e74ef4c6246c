#include "runtime/platform/present.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <unistd.h>

#include <algorithm>

#include "runtime/platform/sdl_window.h"
#include "runtime/platform/window.h"

namespace vantor::platform::present {

namespace {

struct Shown {
    Placement placement{0, 0, 0, 0};
    int32_t pictureWidth = 0, pictureHeight = 0;
    bool any = false;
};
Shown last;
GLuint texture = 0;
SDL_GLContext textureContext = nullptr;

constexpr Mode kCommonSizes[] = {{640, 480, 0},   {800, 600, 0},   {1024, 768, 0},  {1152, 864, 0},
                                 {1280, 720, 0},  {1280, 960, 0},  {1280, 1024, 0}, {1600, 1200, 0},
                                 {1920, 1080, 0}, {2560, 1440, 0}, {3840, 2160, 0}};
constexpr int32_t kDepths[] = {16, 24, 32};

}  // namespace

Mode desktop() {
    if (!window::headless() && SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_DisplayMode m;
        if (SDL_GetDesktopDisplayMode(0, &m) == 0 && m.w > 0 && m.h > 0)
            return {m.w, m.h, int32_t(SDL_BYTESPERPIXEL(m.format)) * 8};
    }
    return {1920, 1080, 32};
}

std::vector<Mode> displayModes() {
    const Mode d = desktop();
    std::vector<Mode> sizes;
    for (const Mode& m : kCommonSizes)
        if (m.width <= 1024 || (m.width <= d.width && m.height <= d.height)) sizes.push_back(m);
    if (std::none_of(sizes.begin(), sizes.end(),
                     [&](const Mode& m) { return m.width == d.width && m.height == d.height; }))
        sizes.push_back({d.width, d.height, 0});
    std::sort(sizes.begin(), sizes.end(),
              [](const Mode& a, const Mode& b) { return a.width != b.width ? a.width < b.width : a.height < b.height; });
    std::vector<Mode> modes;
    for (const Mode& s : sizes)
        for (int32_t bits : kDepths) modes.push_back({s.width, s.height, bits});
    return modes;
}

bool offersMode(int32_t width, int32_t height, int32_t bits) {
    const std::vector<Mode> modes = displayModes();
    return std::find(modes.begin(), modes.end(), Mode{width, height, bits}) != modes.end();
}

uint64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
}

Placement placementFor(int32_t w, int32_t h, int32_t dw, int32_t dh, bool fullScreen) {
    if (!fullScreen || w <= 0 || h <= 0) return {(dw - w) / 2, (dh - h) / 2, w, h};
    // Largest size with the picture's aspect that fits: compare dw / w with dh / h.
    int32_t pw, ph;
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
    SDL_GLContext context = window::glContext();
    if (!win || !context || window::headless() || picture.lost()) return;
    if (SDL_GL_GetCurrentContext() != context) SDL_GL_MakeCurrent(win, context);
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(win, &dw, &dh);
    if (dw <= 0 || dh <= 0) return;
    const Placement p = placementFor(picture.width(), picture.height(), dw, dh, fullScreen);
    last = {p, picture.width(), picture.height(), true};

    if (textureContext != context) {
        texture = 0;
        textureContext = context;
    }
    if (!texture) glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows are padded to 4 bytes, which is GL's default unpack alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    GLenum format = GL_BGRA, type = GL_UNSIGNED_BYTE;
    if (picture.format().bits == 16) {
        format = GL_RGB;
        type = GL_UNSIGNED_SHORT_5_6_5;
    } else if (picture.format().bits == 24) {
        format = GL_BGR;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, picture.width(), picture.height(), 0, format, type, picture.lockPixels());

    glViewport(0, 0, dw, dh);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, dw, dh, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2i(p.x, p.y);
    glTexCoord2f(1, 0);
    glVertex2i(p.x + p.width, p.y);
    glTexCoord2f(1, 1);
    glVertex2i(p.x + p.width, p.y + p.height);
    glTexCoord2f(0, 1);
    glVertex2i(p.x, p.y + p.height);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    SDL_GL_SwapWindow(win);
}

Point toDisplay(int32_t windowX, int32_t windowY) {
    if (!last.any || last.placement.width <= 0 || last.placement.height <= 0) return {windowX, windowY};
    const Placement& p = last.placement;
    auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    return {int32_t(floorDiv(int64_t(windowX - p.x) * last.pictureWidth, p.width)),
            int32_t(floorDiv(int64_t(windowY - p.y) * last.pictureHeight, p.height))};
}

Point pictureOrigin() { return last.any ? Point{last.placement.x, last.placement.y} : Point{0, 0}; }

void shutdown() {
    if (texture && textureContext && SDL_GL_GetCurrentContext() == textureContext) glDeleteTextures(1, &texture);
    texture = 0;
    textureContext = nullptr;
    last = {};
}

}  // namespace vantor::platform::present
