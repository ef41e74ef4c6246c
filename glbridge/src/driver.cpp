// The driver object's life: construction, window binding, contexts, per-frame clearing
// and projection, capabilities and information texts.
#include "driver.h"

#include "logic.h"
#include "operations.h"
#include "platform.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace glbridge {

// Filled by position, so an entry's place decides which driver call reaches it. Two slots hold
// opNothing, and entries with the same signature could be swapped without the compiler noticing.
const RenderDriverOps kOperations = {
    opReset,       opAttach,          opDetach,     opSetViewport,      opNothing,        opActivate,
    opClear,       opQueryCapability, opPresent,    opGetInfo,          opDestroy,        opDrawLines,
    opDrawPolygon, opDrawMesh,        opDrawPoints, opDrawVertexPoints, opDrawWireframe,  opShiftDepth,
    opSetTexture,  opDrawBitmap,      opNothing,    opDrawText,         opDrawOffsetMesh,
};

void sendMessage(const TGL* self, const char* text) {
    if (self->message) self->message(text);
}

// A host without a settings callback reads as 0 everywhere, which means no line or polygon
// smoothing and black fog.
std::int32_t querySetting(const TGL* self, std::int32_t which) { return self->setting ? self->setting(which, 0) : 0; }

// Returns whether a message callback exists, not whether GL was free of errors, and opActivate and
// opClear pass that value on. Each glGetError call takes one error off; the limit of ten stops the
// loop when GL keeps reporting, as it can without a current context. Without a callback, errors
// stay queued.
int checkErrors(const TGL* self, const char* label, int line) {
    if (!self->message) return 0;
    for (int repeat = 0; repeat < 10; ++repeat) {
        GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        sendMessage(self, errorText(error, label, line, repeat).c_str());
    }
    return 1;
}

// Without a view the depth range is [0, 1] and every view flag is clear.
float nearDepth(const TGL* self) { return self->view ? readField<float>(self->view, view::nearDepth) : 0.0f; }

float farDepth(const TGL* self) { return self->view ? readField<float>(self->view, view::farDepth) : 1.0f; }

std::uint8_t viewByte(const TGL* self, std::size_t offset) { return self->view ? self->view[offset] : 0; }

namespace {

platform::PixelFormatDescriptor pixelFormatRequest(std::int32_t depthBits) {
    platform::PixelFormatDescriptor request{};
    request.size = sizeof request;
    request.version = 1;
    request.flags = platform::kFormatDrawToWindow | platform::kFormatSupportOpenGL | platform::kFormatDoubleBuffer |
                    platform::kFormatGenericAccelerated;
    request.pixelType = 0;  // RGBA
    request.colorBits = 24;
    // The field is one byte, so the request is clamped instead of wrapping: 300 asks for 255 bits,
    // not 44.
    request.depthBits = static_cast<std::uint8_t>(std::clamp(depthBits, 0, 255));
    return request;
}

// Runs on each opClear while the view's fog flag is set, so new depths or a new fog colour take
// effect with the next frame. The range is read back and compared exactly because GL stores the
// same floats it was given.
void setUpFog(const TGL* self) {
    glFogi(GL_FOG_MODE, GL_LINEAR);
    Rgb rgb = colourOf(static_cast<std::uint32_t>(querySetting(self, setting::fogColour)), 255.0f);
    const GLfloat colour[4] = {rgb.red, rgb.green, rgb.blue, 1.0f};
    FogRange range = fogRange(nearDepth(self), farDepth(self));
    glFogf(GL_FOG_START, range.start);
    glFogf(GL_FOG_END, range.end);
    glFogfv(GL_FOG_COLOR, colour);
    GLfloat start = 0.0f, end = 0.0f;
    glGetFloatv(GL_FOG_START, &start);
    glGetFloatv(GL_FOG_END, &end);
    if (start != range.start) sendMessage(self, "FOG start failed!");
    if (end != range.end) sendMessage(self, "FOG end failed!");
    glEnable(GL_FOG);
}

void copyText(char* buffer, const char* text) {
    // Host buffers hold at least 79 bytes; longer texts are cut there.
    constexpr std::size_t kMaxText = 78;
    std::size_t length = std::min(std::strlen(text), kMaxText);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

const char* glText(GLenum name) {
    // glGetString returns null when no context is current; the empty string keeps strlen and
    // std::string in the callers from receiving a null pointer.
    const char* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

}  // namespace

// Clears fields without releasing anything, so a bound window must be detached first: opDestroy
// looks at self->window to decide whether there is still something to release.
void opReset(TGL* self) {
    self->window = 0;
    self->view = nullptr;
    self->reserved = 0;
    self->viewportWidth = 0;
    self->viewportHeight = 0;
}

// Binding the same window again only swaps the view. A different window detaches the old one
// first, and window 0 just detaches. A null view is stored without activating the driver.
void opAttach(TGL* self, std::uint32_t window, std::uint8_t* view) {
    if (window != self->window) {
        if (self->window != 0) opDetach(self);
        self->window = window;
        if (window != 0) {
            const platform::Handle dc = platform::getDeviceContext(window);
            self->deviceContext = dc;
            self->pixelFormat = platform::choosePixelFormat(dc, pixelFormatRequest(16));
            // The pixel format has to be set before the context is created, since a context takes
            // its format from the device context. The GL calls further down in turn need that
            // context to be current.
            platform::setPixelFormat(dc, self->pixelFormat);
            platform::PixelFormatDescriptor described{};
            platform::describePixelFormat(dc, self->pixelFormat, sizeof described, &described);
            self->pixelFormatKind = (described.flags & platform::kFormatGenericAccelerated) ? 2 : 1;

            self->context = platform::createContext(dc);
            if (self->context == 0) sendMessage(self, "GL Create context failed!");
            if (!platform::makeCurrent(dc, self->context)) sendMessage(self, "GL activate context failed!");

            if (self->palette != 0) {
                platform::selectPalette(dc, self->palette, false);
                platform::realizePalette(dc);
            }
            glEnable(GL_DEPTH_TEST);
            glEnableClientState(GL_VERTEX_ARRAY);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glHint(GL_FOG_HINT, GL_NICEST);

            // The glyph lists live in the GL context, so opDetach deletes them and clears the
            // flag, and the next window builds its own set.
            if (!self->fontListsMade) {
                platform::selectObject(dc, platform::stockObject(platform::StockObject::AnsiVariableFont));
                if (!platform::useFontBitmaps(dc, 0, kFontListCount, kFontListBase))
                    sendMessage(self, "wglUseFontBitmaps failed!");
                glListBase(kFontListBase);
                self->fontListsMade = 1;
            }
        }
    }
    self->view = view;
    if (view) {
        // Comes after self->view is stored, because activation reads the shading flag from the
        // view.
        opActivate(self, 1);
        writePointer(view, view::driver, self);
        setTexturing(self, false);
        // Forgets the cached material, so the first material used with this view is bound even if
        // its record has the same address as the last one.
        selectMaterial(self, nullptr);
    }
}

// The order matters: the font lists are deleted while their context is current, then the context
// is released, and only then is it deleted. A zero deviceContext marks a driver that is already
// detached, so a second call does nothing.
void opDetach(TGL* self) {
    if (self->deviceContext == 0) return;
    if (self->fontListsMade) {
        platform::makeCurrent(self->deviceContext, self->context);
        glDeleteLists(kFontListBase, kFontListCount);
        self->fontListsMade = 0;
    }
    platform::makeCurrent(0, 0);
    platform::releaseDeviceContext(self->window, self->deviceContext);
    if (!platform::deleteContext(self->context)) sendMessage(self, "wglDeleteContext failed!");
    self->context = 0;

    // Leave the window with the pixel format the host wants for its own use.
    const platform::Handle dc = platform::getDeviceContext(self->window);
    self->pixelFormat =
        platform::choosePixelFormat(dc, pixelFormatRequest(querySetting(self, setting::detachDepthBits)));
    platform::setPixelFormat(dc, self->pixelFormat);
    if (self->palette != 0) {
        // The palette is deselected from the device context before it is deleted, as a selected
        // object cannot be deleted properly.
        platform::selectPalette(dc, 0, false);
        platform::deleteObject(self->palette);
        self->palette = 0;
    }
    const std::uint32_t window = self->window;
    self->window = 0;
    platform::releaseDeviceContext(window, dc);
    self->deviceContext = 0;
}

void opSetViewport(TGL* self, std::int32_t width, std::int32_t height) {
    // An unchanged size skips glViewport even if the context is new; opClear sets the viewport
    // again for each frame, so the stored size still reaches GL.
    if (width == self->viewportWidth && height == self->viewportHeight) return;
    self->viewportWidth = width;
    self->viewportHeight = height;
    glViewport(0, 0, width, height);
}

void opNothing(TGL*) {}

// Besides making the context current, a non-zero `on` resets drawing state: texturing and blending
// off, colour opaque black, smoothing and shading from the settings and the view. Callers that
// activate just to ask GL something, such as opGetInfo, cause the same reset.
std::int32_t opActivate(TGL* self, std::int32_t on) {
    if (on == 0) {
        // Errors are collected first because glGetError needs the context that the next line
        // releases.
        checkErrors(self, "TGL::DeActivate", 563);
        return platform::makeCurrent(self->deviceContext, 0) ? 1 : 0;
    }
    if (!platform::makeCurrent(self->deviceContext, self->context))
        sendMessage(self, "GL Activate context error (01)!");
    checkErrors(self, "TGL::Activate (000.2)", 539);
    checkErrors(self, "TGL::Activate (001)", 540);
    // Per-corner colours blend across a face only with GL_SMOOTH; with GL_FLAT each face shows the
    // colour of a single corner.
    glShadeModel((viewByte(self, view::shadeFlags) & 1) ? GL_SMOOTH : GL_FLAT);
    checkErrors(self, "TGL::Activate (002)", 544);
    setTexturing(self, false);
    checkErrors(self, "TGL::Activate (003)", 546);
    if (querySetting(self, setting::lineSmoothing) != 0)
        glEnable(GL_LINE_SMOOTH);
    else
        glDisable(GL_LINE_SMOOTH);
    checkErrors(self, "TGL::Activate (004)", 548);
    if (querySetting(self, setting::polygonSmoothing) != 0)
        glEnable(GL_POLYGON_SMOOTH);
    else
        glDisable(GL_POLYGON_SMOOTH);
    checkErrors(self, "TGL::Activate (005)", 550);
    glDisable(GL_BLEND);
    checkErrors(self, "TGL::Activate (006)", 552);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    return checkErrors(self, "TGL::Activate (end)", 555);
}

std::int32_t opClear(TGL* self, std::uint32_t colour) {
    checkErrors(self, "TGL::Clear", 147);
    glViewport(0, 0, self->viewportWidth, self->viewportHeight);
    Rgb rgb = colourOf(colour, 255.0f);
    glClearColor(rgb.red, rgb.green, rgb.blue, 0.0f);
    checkErrors(self, "glClearColor begin", 152);
    glMatrixMode(GL_PROJECTION);
    checkErrors(self, "glMatrixMode (GL_PROJECTION)", 155);
    glLoadIdentity();
    if (viewByte(self, view::fogFlags) & 0x20)
        setUpFog(self);
    else
        glDisable(GL_FOG);
    checkErrors(self, "glLoadIdentity ()", 160);

    // Window coordinates (y down) and depths between near and far map straight to clip space.
    const double width = self->viewportWidth;
    const double height = self->viewportHeight;
    const double n = nearDepth(self);
    const double f = farDepth(self);
    // Avoids dividing by zero for an empty viewport or equal depths; the projection then stays the
    // identity.
    if (width > 0 && height > 0 && f != n) {
        // GL applies the translation to a point first, then the scale. In a 640 x 480 window the
        // corner (0, 0) moves to (-320, -240) and becomes (-1, 1), the top left. The far depth
        // maps to 0 and the near depth to 1.
        glScaled(2.0 / width, -2.0 / height, -1.0 / (f - n));
        glTranslated(-width / 2.0, -height / 2.0, -f);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return checkErrors(self, "TGL::Clear (003)", 165);
}

std::int32_t opQueryCapability(TGL* self, std::uint32_t which) {
    switch (which) {
        case 1:
        case 3:
        case 4:
        case 5:
        case 6: return 1;
        case 2: {
            opActivate(self, 1);
            platform::PixelFormatDescriptor described{};
            if (platform::describePixelFormat(self->deviceContext, self->pixelFormat, sizeof described, &described) !=
                0) {
                const std::uint32_t both = platform::kFormatGeneric | platform::kFormatGenericAccelerated;
                // Both bits must be set for kind 3; either one alone gives 1. This replaces the
                // kind opAttach stored, and if the format cannot be described the stored kind is
                // returned instead.
                self->pixelFormatKind = (described.flags & both) == both ? 3 : 1;
            }
            return self->pixelFormatKind;
        }
        default: return 0;
    }
}

std::int32_t opPresent(TGL* self) { return platform::swapBuffers(self->deviceContext) ? 1 : 0; }

// Returns 1 even for a null buffer. The GL texts need a current context, so those cases activate
// the driver first; any other number gives the fixed name and leaves GL alone.
std::int32_t opGetInfo(TGL* self, char* buffer, std::int32_t which) {
    if (!buffer) return 1;
    buffer[0] = '\0';
    switch (which) {
        case 1:
            opActivate(self, 1);
            copyText(buffer, glText(GL_RENDERER));
            break;
        case 2:
            opActivate(self, 1);
            copyText(buffer, glText(GL_VENDOR));
            break;
        case 10: {
            opActivate(self, 1);
            std::string joined = std::string(glText(GL_VENDOR)) + " " + glText(GL_RENDERER) + " " + glText(GL_VERSION);
            copyText(buffer, joined.c_str());
            break;
        }
        default: copyText(buffer, "GlBridge"); break;
    }
    return 1;
}

// Detaching comes first because it reads and writes the object. The memory goes back through free,
// so it must have come from malloc or calloc, and the pointer is dead afterwards.
void opDestroy(TGL* self) {
    if (self->window != 0) opDetach(self);
    std::free(self);
}

}  // namespace glbridge
