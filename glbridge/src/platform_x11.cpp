// Native windows on the X display, kept apart from the rest of the layer because Xlib's
// names (Window, Display, None, Bool) would collide with ours.
#include "platform_objects.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace glbridge::platform {

namespace {

::Display* connection() {
    static ::Display* display = XOpenDisplay(nullptr);
    return display;
}

}  // namespace

void* nativeDisplay() { return connection(); }

unsigned long nativeVisual() {
    ::Display* display = connection();
    return display ? XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display))) : 0;
}

bool openNativeWindow(int width, int height, const char* title, NativeWindow& out) {
    ::Display* display = connection();
    if (!display) return false;
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    ::Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height), 0, DefaultDepth(display, screen), InputOutput,
                                    DefaultVisual(display, screen), CWBackPixel | CWEventMask, &attributes);
    if (!window) return false;
    // A fixed size: the driver's viewport follows the host, not the window manager.
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints(display, window, &hints);
    XStoreName(display, window, title ? title : "glbridge");
    XMapWindow(display, window);
    XSync(display, False);
    out.window = window;
    return true;
}

void closeNativeWindow(NativeWindow& window) {
    if (::Display* display = connection(); display && window.window) {
        XDestroyWindow(display, window.window);
        XSync(display, False);
    }
    window.window = 0;
}

void processNativeEvents() {
    ::Display* display = connection();
    if (!display) return;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

}  // namespace glbridge::platform
