// Windows, device contexts, pixel formats, contexts and GDI objects on EGL.
#include "platform.h"
#include "platform_objects.h"

// Keep Xlib out of this file: X windows are made in platform_x11.cpp.
#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace glbridge::platform {

namespace {

// An EGL display with the configs usable for GL on its kind of surface as the pixel
// formats (index = position + 1): pbuffers for headless windows, X windows of the
// default visual for windows on screen.
struct Display {
    EGLDisplay egl = EGL_NO_DISPLAY;
    std::vector<EGLConfig> formats;
    // Both flags are false until the first attempt; after it exactly one of them is true.
    bool ready = false;
    bool failed = false;
    bool probed = false;
    // Also the answer when the probe context cannot be created or made current.
    bool software = true;
};

// Opens the EGL display and collects the configs that can draw OpenGL to the wanted kind of
// surface. Their order fixes the pixel format indices given to callers, so the list must not be
// reordered or shortened later. A visual of 0 accepts configs of any native visual.
void initialise(Display& display, EGLenum platform, void* native, EGLint surfaceBit, EGLint visual) {
    // Set first, so that each early return below leaves the display marked as failed and it is not
    // opened again.
    display.failed = true;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) display.egl = getPlatformDisplay(platform, native, nullptr);
    if (display.egl == EGL_NO_DISPLAY) return;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display.egl, &major, &minor)) return;
    EGLint count = 0;
    // With no array, the call only reports how many configs there are.
    eglGetConfigs(display.egl, nullptr, 0, &count);
    std::vector<EGLConfig> configs(static_cast<std::size_t>(std::max(count, 0)));
    eglGetConfigs(display.egl, configs.data(), count, &count);
    // The second call reports how many it really wrote, which may be fewer than announced.
    configs.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (EGLConfig config : configs) {
        EGLint renderable = 0, surfaces = 0, red = 0, green = 0, blue = 0, visualId = 0;
        eglGetConfigAttrib(display.egl, config, EGL_RENDERABLE_TYPE, &renderable);
        eglGetConfigAttrib(display.egl, config, EGL_SURFACE_TYPE, &surfaces);
        eglGetConfigAttrib(display.egl, config, EGL_RED_SIZE, &red);
        eglGetConfigAttrib(display.egl, config, EGL_GREEN_SIZE, &green);
        eglGetConfigAttrib(display.egl, config, EGL_BLUE_SIZE, &blue);
        eglGetConfigAttrib(display.egl, config, EGL_NATIVE_VISUAL_ID, &visualId);
        // A config has to share the visual of the X window it will draw to, or EGL refuses to make
        // the surface.
        if ((renderable & EGL_OPENGL_BIT) && (surfaces & surfaceBit) && red > 0 && green > 0 && blue > 0 &&
            (visual == 0 || visualId == visual))
            display.formats.push_back(config);
    }
    display.failed = display.formats.empty();
    display.ready = !display.failed;
}

Display& headlessDisplay() {
    static Display display;
    if (!display.ready && !display.failed)
        initialise(display, EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, EGL_PBUFFER_BIT, 0);
    return display;
}

// The attempt is made once: without a native display this one stays failed for the life of the
// process.
Display& screenDisplay() {
    static Display display;
    if (!display.ready && !display.failed) {
        if (void* native = nativeDisplay())
            initialise(display, EGL_PLATFORM_X11_KHR, native, EGL_WINDOW_BIT, static_cast<EGLint>(nativeVisual()));
        else
            display.failed = true;
    }
    return display;
}

// Gives 0 when the attribute cannot be read, because a failed query leaves value untouched.
EGLint attribute(const Display& display, EGLConfig config, EGLint which) {
    EGLint value = 0;
    eglGetConfigAttrib(display.egl, config, which, &value);
    return value;
}

// Whether the display renders in software: asked once of a throwaway context, leaving the
// caller's current context as it was.
bool rendersInSoftware(Display& display) {
    if (display.probed) return display.software;
    display.probed = true;
    // The caller may have a context current on the other display, so the display and both surfaces
    // are saved along with the context.
    EGLDisplay previousDisplay = eglGetCurrentDisplay();
    EGLContext previousContext = eglGetCurrentContext();
    EGLSurface previousDraw = eglGetCurrentSurface(EGL_DRAW);
    EGLSurface previousRead = eglGetCurrentSurface(EGL_READ);
    eglBindAPI(EGL_OPENGL_API);
    // The list has a first entry here, because windows are made only on a ready display and ready
    // means that formats were found.
    EGLContext probe = eglCreateContext(display.egl, display.formats.front(), EGL_NO_CONTEXT, nullptr);
    if (probe != EGL_NO_CONTEXT) {
        // Reading the renderer's name needs a current context but no surface, so none is created.
        if (eglMakeCurrent(display.egl, EGL_NO_SURFACE, EGL_NO_SURFACE, probe)) {
            const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            std::string name = renderer ? renderer : "";
            // Software renderers are recognised by parts of their names; a missing name counts as
            // software too.
            display.software = name.empty() || name.find("llvmpipe") != std::string::npos ||
                               name.find("softpipe") != std::string::npos || name.find("swrast") != std::string::npos ||
                               name.find("Software") != std::string::npos;
        }
        if (previousContext != EGL_NO_CONTEXT)
            eglMakeCurrent(previousDisplay, previousDraw, previousRead, previousContext);
        else
            eglMakeCurrent(display.egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        // Destroyed after the switch back, since EGL would keep the probe alive for as long as it
        // was current.
        eglDestroyContext(display.egl, probe);
    }
    return display.software;
}

// The format and surface stay empty until setPixelFormat fills both together. The display pointer
// refers to one of the two static displays, so makeCurrent can compare displays by address.
struct Window {
    Display* display = nullptr;
    int width = 0;
    int height = 0;
    int pixelFormat = 0;
    EGLSurface surface = EGL_NO_SURFACE;
    NativeWindow native;  // on screen; no window id when headless
};

// A window may have several of these, each with its own font and palette, while the surface and
// pixel format belong to the window and are shared.
struct DeviceContext {
    Handle window = 0;
    Handle font = 0;
    Handle palette = 0;
};

struct Context {
    Display* display = nullptr;
    EGLContext egl = EGL_NO_CONTEXT;
    // The window's format when the context was made; makeCurrent accepts only windows with the
    // same one.
    int pixelFormat = 0;
};

struct Font {
    int pixelHeight = 0;
};

struct DibSection {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;
};

// All live objects, by handle. Handles come from one counter so kinds never share one.
struct Registry {
    // 0 stands for no object throughout, and selectPalette also answers 1 for no earlier palette,
    // so real handles start above both.
    Handle next = 0x100;
    std::map<Handle, Window> windows;
    std::map<Handle, DeviceContext> deviceContexts;
    std::map<Handle, Context> contexts;
    std::map<Handle, DibSection> dibSections;
    Handle ansiVariableFont = 0;
    Font ansiFont;
    // Set and cleared as a pair. EGL tracks the current context per thread while this is one
    // record for the process, so the calls that change it belong on one thread.
    Handle currentDc = 0;
    Handle currentContext = 0;
};

Registry& registry() {
    static Registry objects;
    return objects;
}

// The pointer survives the adding and erasing of other entries, because map nodes do not move, but
// not the erasing of its own entry.
template <class T>
T* find(std::map<Handle, T>& objects, Handle handle) {
    auto it = objects.find(handle);
    return it == objects.end() ? nullptr : &it->second;
}

template <class T>
bool erase(std::map<Handle, T>& objects, Handle handle) {
    return objects.erase(handle) > 0;
}

// Null if either the device context or its window is unknown, so callers need only one test.
Window* windowOfDc(Handle dc) {
    DeviceContext* context = find(registry().deviceContexts, dc);
    return context ? find(registry().windows, context->window) : nullptr;
}

// Does no harm when nothing is current: the lookup of handle 0 fails, EGL is not called and the
// record is simply cleared again.
void releaseCurrent() {
    Registry& objects = registry();
    if (Context* context = find(objects.contexts, objects.currentContext))
        eglMakeCurrent(context->display->egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    objects.currentContext = 0;
    objects.currentDc = 0;
}

}  // namespace

// Records only the size, because the surface needs a config and so has to wait for setPixelFormat.
// Gives 0 for a side outside 1-16384 or when there is no usable headless display.
Handle createWindow(int width, int height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return 0;
    Display& display = headlessDisplay();
    if (!display.ready) return 0;
    Registry& objects = registry();
    Window window;
    window.display = &display;
    window.width = width;
    window.height = height;
    Handle handle = objects.next++;
    objects.windows.emplace(handle, window);
    return handle;
}

Handle createScreenWindow(int width, int height, const char* title) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return 0;
    Display& display = screenDisplay();
    if (!display.ready) return 0;
    Window window;
    window.display = &display;
    window.width = width;
    window.height = height;
    // Opened before a handle is taken, so a failure leaves nothing in the registry.
    if (!openNativeWindow(width, height, title, window.native)) return 0;
    Registry& objects = registry();
    Handle handle = objects.next++;
    objects.windows.emplace(handle, window);
    return handle;
}

// Removes the window with its surface and device contexts. GL contexts made for it stay, and can
// still be used with another window of the same display and pixel format.
bool destroyWindow(Handle handle) {
    Registry& objects = registry();
    Window* window = find(objects.windows, handle);
    if (!window) return false;
    // EGL keeps a destroyed surface alive while it is current, so the surface has to be released
    // before it is destroyed.
    if (DeviceContext* dc = find(objects.deviceContexts, objects.currentDc); dc && dc->window == handle)
        releaseCurrent();
    if (window->surface != EGL_NO_SURFACE) eglDestroySurface(window->display->egl, window->surface);
    closeNativeWindow(window->native);
    // Handles of the window's device contexts stop working here, and later calls with them fail
    // their lookup.
    std::erase_if(objects.deviceContexts, [&](const auto& entry) { return entry.second.window == handle; });
    return erase(objects.windows, handle);
}

// Each call makes a new device context with a handle of its own, which lasts until it is released
// or its window is destroyed.
Handle getDeviceContext(Handle window) {
    Registry& objects = registry();
    if (!find(objects.windows, window)) return 0;
    DeviceContext dc;
    dc.window = window;
    Handle handle = objects.next++;
    objects.deviceContexts.emplace(handle, dc);
    return handle;
}

bool releaseDeviceContext(Handle window, Handle dc) {
    Registry& objects = registry();
    DeviceContext* context = find(objects.deviceContexts, dc);
    if (!context || context->window != window) return false;
    return erase(objects.deviceContexts, dc);
}

// Scores each format by its distance from the request and takes the lowest score, the earlier
// format on a tie. Returns an index counted from 1; 0 means the device context is unknown.
int choosePixelFormat(Handle dc, const PixelFormatDescriptor& request) {
    Window* window = windowOfDc(dc);
    if (!window) return 0;
    const Display& display = *window->display;
    // The closest format: colour depth first, then depth bits (enough, then fewest extra),
    // then alpha and stencil bits (fewest extra).
    long bestScore = -1;
    int best = 0;
    for (std::size_t i = 0; i < display.formats.size(); ++i) {
        EGLConfig config = display.formats[i];
        int colour = attribute(display, config, EGL_RED_SIZE) + attribute(display, config, EGL_GREEN_SIZE) +
                     attribute(display, config, EGL_BLUE_SIZE);
        int depth = attribute(display, config, EGL_DEPTH_SIZE);
        int alpha = attribute(display, config, EGL_ALPHA_SIZE);
        int stencil = attribute(display, config, EGL_STENCIL_SIZE);
        long score = 0;
        score += std::abs(colour - request.colorBits) * 1000000L;
        // For a request of 16 depth bits, a format with 24 scores 8 * 1000 = 8000 and one with
        // none scores 100000 + 16 * 1000 = 116000. Too much depth is therefore preferred to too
        // little, and either weighs less than one bit of colour.
        score += depth < request.depthBits ? 100000L + (request.depthBits - depth) * 1000L
                                           : (depth - request.depthBits) * 1000L;
        score += std::abs(alpha - request.alphaBits) * 10L;
        score += std::abs(stencil - request.stencilBits);
        if (bestScore < 0 || score < bestScore) {
            bestScore = score;
            best = static_cast<int>(i) + 1;
        }
    }
    return best;
}

// Gives the window its surface, which has to happen before createContext and makeCurrent can
// succeed. Choosing the same index again succeeds without making a second surface; a different
// index fails.
bool setPixelFormat(Handle dc, int index) {
    Window* window = windowOfDc(dc);
    if (!window || index < 1 || index > static_cast<int>(window->display->formats.size())) return false;
    // A window takes a pixel format once.
    if (window->pixelFormat != 0) return window->pixelFormat == index;
    EGLConfig config = window->display->formats[index - 1];
    EGLSurface surface = EGL_NO_SURFACE;
    if (window->native.window) {
        // The X11 platform takes the address of the window id, not the id itself.
        surface = eglCreatePlatformWindowSurface(window->display->egl, config, &window->native.window, nullptr);
    } else {
        // A pbuffer has no window to take its size from, so the recorded size is passed in.
        const EGLint size[] = {EGL_WIDTH, window->width, EGL_HEIGHT, window->height, EGL_NONE};
        surface = eglCreatePbufferSurface(window->display->egl, config, size);
    }
    // The format is still 0 at this point, so the caller may try another index.
    if (surface == EGL_NO_SURFACE) return false;
    window->surface = surface;
    window->pixelFormat = index;
    return true;
}

// Returns the number of formats and not the index, so a call with index 1 and a null out serves to
// count them. 0 means an unknown device context or an index outside the list.
int describePixelFormat(Handle dc, int index, unsigned size, PixelFormatDescriptor* out) {
    Window* window = windowOfDc(dc);
    if (!window) return 0;
    Display& display = *window->display;
    int count = static_cast<int>(display.formats.size());
    if (index < 1 || index > count) return 0;
    if (!out || size < sizeof(PixelFormatDescriptor)) return count;
    EGLConfig config = display.formats[index - 1];
    PixelFormatDescriptor pfd{};
    pfd.size = sizeof pfd;
    pfd.version = 1;
    // The flags are the same for each format of a display, since they depend on its renderer. The
    // first call to get this far runs the probe for that display.
    pfd.flags = kFormatDrawToWindow | kFormatSupportOpenGL | kFormatDoubleBuffer |
                (rendersInSoftware(display) ? kFormatGeneric : kFormatGenericAccelerated);
    pfd.pixelType = 0;  // RGBA
    pfd.redBits = static_cast<std::uint8_t>(attribute(display, config, EGL_RED_SIZE));
    pfd.greenBits = static_cast<std::uint8_t>(attribute(display, config, EGL_GREEN_SIZE));
    pfd.blueBits = static_cast<std::uint8_t>(attribute(display, config, EGL_BLUE_SIZE));
    pfd.alphaBits = static_cast<std::uint8_t>(attribute(display, config, EGL_ALPHA_SIZE));
    // Alpha is left out, as it is in choosePixelFormat when it compares colour depths, so 8 bits
    // per channel give 24.
    pfd.colorBits = static_cast<std::uint8_t>(pfd.redBits + pfd.greenBits + pfd.blueBits);
    pfd.blueShift = 0;
    // Blue lies lowest, followed by green, red and alpha: with 8 bits each the shifts are 0, 8, 16
    // and 24.
    pfd.greenShift = pfd.blueBits;
    pfd.redShift = static_cast<std::uint8_t>(pfd.blueBits + pfd.greenBits);
    pfd.alphaShift = pfd.alphaBits ? static_cast<std::uint8_t>(pfd.redShift + pfd.redBits) : 0;
    pfd.depthBits = static_cast<std::uint8_t>(attribute(display, config, EGL_DEPTH_SIZE));
    pfd.stencilBits = static_cast<std::uint8_t>(attribute(display, config, EGL_STENCIL_SIZE));
    std::memcpy(out, &pfd, sizeof pfd);
    return count;
}

Handle createContext(Handle dc) {
    Window* window = windowOfDc(dc);
    if (!window || window->pixelFormat == 0) return 0;
    // EGL starts out set to OpenGL ES, so desktop OpenGL has to be selected before a context is
    // created. The choice holds per thread.
    eglBindAPI(EGL_OPENGL_API);
    EGLContext egl = eglCreateContext(window->display->egl, window->display->formats[window->pixelFormat - 1],
                                      EGL_NO_CONTEXT, nullptr);
    if (egl == EGL_NO_CONTEXT) return 0;
    Registry& objects = registry();
    Handle handle = objects.next++;
    objects.contexts.emplace(handle, Context{window->display, egl, window->pixelFormat});
    return handle;
}

// Context 0 releases whatever is current and succeeds whatever the device context is. Otherwise
// both handles must be known and fit together.
bool makeCurrent(Handle dc, Handle contextHandle) {
    Registry& objects = registry();
    if (contextHandle == 0) {
        releaseCurrent();
        return true;
    }
    Context* context = find(objects.contexts, contextHandle);
    Window* window = windowOfDc(dc);
    // Equal formats also mean that the window has a surface: a context's format is never 0, and
    // setPixelFormat sets format and surface together.
    if (!context || !window || window->display != context->display || window->pixelFormat != context->pixelFormat)
        return false;
    if (!eglMakeCurrent(context->display->egl, window->surface, window->surface, context->egl)) return false;
    // Recorded only after EGL has accepted the switch, so a refused call leaves the earlier
    // handles in place.
    objects.currentContext = contextHandle;
    objects.currentDc = dc;
    return true;
}

bool deleteContext(Handle handle) {
    Registry& objects = registry();
    Context* context = find(objects.contexts, handle);
    if (!context) return false;
    // EGL puts off destroying a context that is current, and the registry would go on naming a
    // deleted handle, so it is released first.
    if (objects.currentContext == handle) releaseCurrent();
    eglDestroyContext(context->display->egl, context->egl);
    return erase(objects.contexts, handle);
}

Handle currentContext() { return registry().currentContext; }
Handle currentDeviceContext() { return registry().currentDc; }

bool swapBuffers(Handle dc) {
    Window* window = windowOfDc(dc);
    if (!window || window->surface == EGL_NO_SURFACE) return false;
    const bool swapped = eglSwapBuffers(window->display->egl, window->surface) == EGL_TRUE;
    // Events of windows on screen are handled as part of presenting, even when the swap itself
    // failed. Headless windows have none.
    if (window->native.window) processNativeEvents();
    return swapped;
}

// Made on the first request, with the same handle returned from then on. The argument is ignored,
// because the font is the only stock object.
Handle stockObject(StockObject) {
    Registry& objects = registry();
    if (objects.ansiVariableFont == 0) {
        objects.ansiVariableFont = objects.next++;
        objects.ansiFont.pixelHeight = kAnsiVariableFontPixels;
    }
    return objects.ansiVariableFont;
}

Handle selectObject(Handle dcHandle, Handle object) {
    Registry& objects = registry();
    DeviceContext* dc = find(objects.deviceContexts, dcHandle);
    // The test for 0 is needed because ansiVariableFont is itself 0 until stockObject has been
    // called, and the two would match.
    if (!dc || object == 0 || object != objects.ansiVariableFont) return 0;
    // A fresh device context holds the system font, which is the stock font here.
    Handle previous = dc->font ? dc->font : stockObject(StockObject::AnsiVariableFont);
    dc->font = object;
    return previous;
}

// Only remembers the handle so that it can be returned as the previous one next time; it is not
// checked against any object.
Handle selectPalette(Handle dcHandle, Handle palette, bool) {
    DeviceContext* dc = find(registry().deviceContexts, dcHandle);
    if (!dc) return 0;
    Handle previous = dc->palette;
    dc->palette = palette;
    // 0 is kept for failure, so 1 is returned when no palette was selected before.
    return previous ? previous : 1;
}

unsigned realizePalette(Handle dcHandle) {
    // True-colour surfaces have no palette to realise: no entries change.
    return find(registry().deviceContexts, dcHandle) ? 0u : ~0u;
}

bool deleteObject(Handle object) {
    Registry& objects = registry();
    // Handle 0 has to fail even while ansiVariableFont is still 0, hence the result depends on
    // object alone.
    if (object == 0 || object == objects.ansiVariableFont)
        return object != 0;  // stock objects are never deleted, deleting them succeeds
    return erase(objects.dibSections, object);
}

// Creates a zeroed bitmap and hands out the address of its pixels. The address holds until
// deleteObject: the vector is never resized, and the map does not move its entries.
Handle createDibSection(int width, int height, int bitsPerPixel, void** bits) {
    // Cleared first, so that a refused request leaves the caller with null and not an old address.
    if (bits) *bits = nullptr;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || (bitsPerPixel != 24 && bitsPerPixel != 32))
        return 0;
    DibSection dib;
    dib.width = width;
    dib.height = height;
    dib.bitsPerPixel = bitsPerPixel;
    // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes and get a
    // stride of 16.
    dib.stride = (width * bitsPerPixel / 8 + 3) & ~3;
    dib.pixels.assign(static_cast<std::size_t>(dib.stride) * static_cast<std::size_t>(height), 0);
    Registry& objects = registry();
    Handle handle = objects.next++;
    objects.dibSections.emplace(handle, std::move(dib));
    // Taken from the stored entry, since dib has given up its pixels in the move.
    if (bits) *bits = find(objects.dibSections, handle)->pixels.data();
    return handle;
}

// Fills in the whole record if the buffer has room for it, otherwise only the leading
// BitmapObject. The return value is the number of bytes written, 0 for an unknown handle, a null
// buffer or one that is too small.
int getObject(Handle object, int size, void* out) {
    DibSection* dib = find(registry().dibSections, object);
    if (!dib || !out || size < static_cast<int>(sizeof(BitmapObject))) return 0;
    DibSectionObject description{};
    description.bitmap.type = 0;
    description.bitmap.width = dib->width;
    description.bitmap.height = dib->height;
    description.bitmap.widthBytes = dib->stride;
    description.bitmap.planes = 1;
    description.bitmap.bitsPixel = static_cast<std::uint16_t>(dib->bitsPerPixel);
    // The record has 32 bits for the address, which is enough because the driver's interface is
    // laid out for 4-byte pointers.
    description.bitmap.bits = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(dib->pixels.data()));
    description.header.size = sizeof(BitmapInfoHeader);
    description.header.width = dib->width;
    description.header.height = dib->height;
    description.header.planes = 1;
    description.header.bitCount = static_cast<std::uint16_t>(dib->bitsPerPixel);
    description.header.sizeImage = static_cast<std::uint32_t>(dib->pixels.size());
    int written = size >= static_cast<int>(sizeof description) ? static_cast<int>(sizeof description)
                                                               : static_cast<int>(sizeof(BitmapObject));
    std::memcpy(out, &description, static_cast<std::size_t>(written));
    return written;
}

// Gives 0 only for an unknown device context, which useFontBitmaps takes as a reason to fail.
int fontPixelHeight(Handle dcHandle) {
    Registry& objects = registry();
    DeviceContext* dc = find(objects.deviceContexts, dcHandle);
    if (!dc) return 0;
    // Only the stock font exists, and it is also what a fresh device context holds.
    return objects.ansiFont.pixelHeight ? objects.ansiFont.pixelHeight : kAnsiVariableFontPixels;
}

}  // namespace glbridge::platform
