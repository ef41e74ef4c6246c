/*
 * Keeps the program's one window, its GL context and its message queue on top of SDL. Opening
 * first closes what was open, then either records just a size (headless) or starts SDL video and
 * makes a window; the GL context follows on the first call that needs it. SDL events are polled
 * while the caller peeks for messages, shown to the observers, and translated into the same queue
 * that posted messages enter. The state is shared by plain globals without locks, so calls must
 * not overlap across threads. Two key lookups at the end convert between names, HID usage ids and
 * virtual-key codes.
 */
#include "runtime/platform/window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "runtime/platform/gl_functions.h"
#include "runtime/platform/sdl_api.h"
#include "runtime/platform/sdl_window.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro under the sanitizer, while Clang answers through __has_feature. That test is
// nested in its own #if because a preprocessor without __has_feature could not parse the call on
// the same line as defined().
#define VANTOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTOR_ADDRESS_SANITIZER 1
#endif
#endif
#if VANTOR_ADDRESS_SANITIZER
#include <dlfcn.h>
#include <link.h>
#endif

namespace vantor::platform::window {

namespace {

// Read directly by open, createWindow and messageBox, whereas offscreenMode is worked out from it
// only when open runs.
bool headlessMode = true;
// A flag instead of a queued message, because a signal handler may store to a sig_atomic_t but
// must not grow a deque. peekMessage turns it into a Quit message.
volatile std::sig_atomic_t quit = 0;  // also set from signal handlers
// True while this code holds one start of SDL's video system. It pairs each InitSubSystem with one
// QuitSubSystem, so other SDL subsystems keep running after close.
bool videoUp = false;
// Also true without headless mode when no display was found: a real SDL window then exists, but on
// the off-screen driver, so key state and message boxes are not taken from it.
bool offscreenMode = false;
// A headless window is only its size: nothing is ever shown in it, so SDL
// (and its video system) is started only when the 3D device needs a context.
bool headlessOpen = false;
int headlessWidth = 0, headlessHeight = 0;
SDL_Window* window = nullptr;
bool windowHasGL = false;             // the window was made GL-capable
SDL_Window* contextWindow = nullptr;  // hidden GL window holding the context of a window without GL
SDL_GLContext context = nullptr;      // made on first need (ensureGLContext)
// First in, first out, for translated events and posted messages alike. Closing the window does
// not empty it; clearMessages does.
std::deque<Message> pending;
std::vector<EventObserver> observers;

// Several names may share a hid, as RETURN and ENTER do with 40, and must then carry the same vk,
// since virtualKeyOf takes the first match. Left and right modifiers share a vk (both CTRL keys
// give 0x11), so only the hid tells the sides apart.
struct NamedKey {
    const char* name;
    int hid;
    int vk;
};

// Keys by name, HID usage id and virtual-key code. Letters, digits and F1-F12
// follow their ranges and are handled in keyByName/virtualKeyOf.
constexpr NamedKey kKeys[] = {
    {"RETURN", 40, 0x0D},     {"ENTER", 40, 0x0D},       {"ESCAPE", 41, 0x1B},       {"ESC", 41, 0x1B},
    {"BACKSPACE", 42, 0x08},  {"TAB", 43, 0x09},         {"SPACE", 44, 0x20},        {"MINUS", 45, 0xBD},
    {"EQUALS", 46, 0xBB},     {"LEFTBRACKET", 47, 0xDB}, {"RIGHTBRACKET", 48, 0xDD}, {"BACKSLASH", 49, 0xDC},
    {"SEMICOLON", 51, 0xBA},  {"APOSTROPHE", 52, 0xDE},  {"GRAVE", 53, 0xC0},        {"COMMA", 54, 0xBC},
    {"PERIOD", 55, 0xBE},     {"SLASH", 56, 0xBF},       {"CAPSLOCK", 57, 0x14},     {"PRINTSCREEN", 70, 0x2C},
    {"SCROLLLOCK", 71, 0x91}, {"PAUSE", 72, 0x13},       {"INSERT", 73, 0x2D},       {"HOME", 74, 0x24},
    {"PAGEUP", 75, 0x21},     {"DELETE", 76, 0x2E},      {"END", 77, 0x23},          {"PAGEDOWN", 78, 0x22},
    {"RIGHT", 79, 0x27},      {"LEFT", 80, 0x25},        {"DOWN", 81, 0x28},         {"UP", 82, 0x26},
    {"LCTRL", 224, 0x11},     {"LSHIFT", 225, 0x10},     {"LALT", 226, 0x12},        {"RCTRL", 228, 0x11},
    {"RSHIFT", 229, 0x10},    {"RALT", 230, 0x12},
};

// The casts matter: toupper is undefined for negative char values, which bytes above 127 can be.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// A variable that is set but empty counts as no display.
bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// For key messages `value` holds the virtual-key code and `key` the HID usage id. Sizes and mouse
// positions travel in x and y.
void push(MessageKind kind, int32_t value = 0, int32_t key = 0, int32_t x = 0, int32_t y = 0) {
    pending.push_back(Message{kind, value, key, x, y});
}

// Characters of a UTF-8 text event that fit in one byte, as Char messages.
void pushText(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        uint32_t cp;
        int extra;
        // The lead byte gives the first bits and the number of bytes that follow. Bytes C3 A9
        // start as cp 3 with one to come, then (3 << 6) | 0x29 = 233, which is sent. E2 82 AC
        // gives 8364, which does not fit in a byte and is dropped.
        if (*s < 0x80) {
            cp = *s;
            extra = 0;
        } else if ((*s & 0xE0) == 0xC0) {
            cp = *s & 0x1F;
            extra = 1;
        } else if ((*s & 0xF0) == 0xE0) {
            cp = *s & 0x0F;
            extra = 2;
        } else {
            cp = *s & 0x07;
            extra = 3;
        }
        ++s;
        // The closing zero is not a continuation byte, so a sequence cut short stops here before
        // the end of the text. It leaves extra above 0 and sends nothing.
        for (; extra > 0 && (*s & 0xC0) == 0x80; --extra, ++s) cp = (cp << 6) | (*s & 0x3F);
        if (extra == 0 && cp < 256) push(MessageKind::Char, int32_t(cp));
    }
}

// The character a key press produces by itself (text events cover the rest).
int controlCharOf(int vk) {
    switch (vk) {
        case 0x0D:
        case 0x08:
        case 0x09:
        case 0x1B: return vk;
        default: return 0;
    }
}

void translate(const SDL_Event& e) {
    switch (e.type) {
        // Destroy only reports that closing was asked for. The window stays open until close is
        // called, and Quit comes separately from the flag set by postQuit.
        case SDL_QUIT: push(MessageKind::Destroy); break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED: push(MessageKind::Activate, 1); break;
                case SDL_WINDOWEVENT_FOCUS_LOST: push(MessageKind::Activate, 0); break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: push(MessageKind::Size, 0, 0, e.window.data1, e.window.data2); break;
                case SDL_WINDOWEVENT_EXPOSED: push(MessageKind::Paint); break;
                case SDL_WINDOWEVENT_CLOSE: push(MessageKind::Destroy); break;
                default: break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int hid = int(e.key.keysym.scancode);
            const int vk = virtualKeyOf(hid);
            const bool down = e.type == SDL_KEYDOWN;
            // KeyDown goes in before its Char, so a reader sees the press first. Repeats that SDL
            // sends for a held key are not filtered and queue both again.
            push(down ? MessageKind::KeyDown : MessageKind::KeyUp, vk, hid);
            if (down && controlCharOf(vk)) push(MessageKind::Char, controlCharOf(vk));
            break;
        }
        case SDL_TEXTINPUT: pushText(e.text.text); break;
        case SDL_MOUSEMOTION: push(MessageKind::MouseMove, 0, 0, e.motion.x, e.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            MessageKind kind;
            if (e.button.button == SDL_BUTTON_LEFT)
                kind = down ? MessageKind::LButtonDown : MessageKind::LButtonUp;
            else if (e.button.button == SDL_BUTTON_RIGHT)
                kind = down ? MessageKind::RButtonDown : MessageKind::RButtonUp;
            else if (e.button.button == SDL_BUTTON_MIDDLE)
                kind = down ? MessageKind::MButtonDown : MessageKind::MButtonUp;
            else
                break;
            // Reached only for the left, right and middle buttons: the break above leaves the
            // whole switch for others, for which `kind` has no value.
            push(kind, 0, 0, e.button.x, e.button.y);
            break;
        }
        case SDL_MOUSEWHEEL: push(MessageKind::MouseWheel, e.wheel.y); break;
        default: break;
    }
}

void setGLAttributes() {
    sdl::api.GL_ResetAttributes();
    sdl::api.GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    sdl::api.GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    sdl::api.GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// The window; with `withGL` it can take a GL context later (the GL library is
// loaded now, the driver and context only when first needed).
bool createWindow(const Config& config, bool withGL, std::string* why) {
    Uint32 flags = headlessMode ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (withGL) flags |= SDL_WINDOW_OPENGL;
    if (config.fullScreen && !headlessMode) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // SDL reads the GL attributes while it creates the window, so they must be set before
    // CreateWindow.
    if (withGL) setGLAttributes();
    window = sdl::api.CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config.width,
                                   config.height, flags);
    if (!window) {
        if (why) *why = sdl::api.GetError();
        return false;
    }
    windowHasGL = withGL;
    return true;
}

// Sanitizer builds only: marks every loaded shared library as never to be
// unloaded. Shutting the video system down unloads the GL driver, and the
// memory its globals still point to would then count as leaked at exit, with
// stacks that can no longer be named. Pinned, the driver stays mapped and the
// leak check at exit sees its globals like those of any other library.
void pinLoadedLibraries() {
#if VANTOR_ADDRESS_SANITIZER
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            // The main program is listed with an empty name and needs no pinning.
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    // Not inside the callback: it runs under the loader's lock.
    for (const std::string& name : names) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

}  // namespace

bool displayAvailable() { return hasDisplay(); }

// Takes full effect at the next open. A window already open keeps its kind and its offscreenMode.
void setHeadless(bool on) { headlessMode = on; }
bool headless() { return headlessMode; }

// Loads SDL and starts its video system: off screen when headless or when
// there is no display to show a window on.
bool startVideo(std::string* why) {
    // Repeated calls must not start video again, since close stops it only once.
    if (videoUp) return true;
    if (!sdl::load(why)) return false;
    // The driver is picked inside InitSubSystem, so the hint has to come first. The reset undoes
    // an "offscreen" left by an earlier open in the same process.
    if (offscreenMode)
        sdl::api.SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    else
        sdl::api.ResetHint(SDL_HINT_VIDEODRIVER);
    if (sdl::api.InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (why) *why = sdl::api.GetError();
        return false;
    }
    videoUp = true;
    return true;
}

bool open(const Config& config, std::string* why) {
    // Drops the previous window, context and video system first, so the driver can be chosen
    // afresh. Messages already queued survive.
    close();
    offscreenMode = headlessMode || !hasDisplay();
    if (headlessMode) {
        headlessOpen = true;
        headlessWidth = config.width;
        headlessHeight = config.height;
        return true;
    }
    if (!startVideo(why)) return false;
    // A window without GL is still usable: ensureGLContext then puts the context in a hidden
    // window. If both tries fail, `why` holds the second error and video is stopped again, as if
    // open had not been called.
    if (!createWindow(config, true, why) && !createWindow(config, false, why)) {
        sdl::api.QuitSubSystem(SDL_INIT_VIDEO);
        videoUp = false;
        return false;
    }
    sdl::api.RaiseWindow(window);
    return true;
}

void close() {
    // Must run while the driver is still loaded, before QuitSubSystem below. The context then goes
    // before the windows it was made for.
    if (videoUp) pinLoadedLibraries();
    if (context) sdl::api.GL_DeleteContext(context);
    if (contextWindow) sdl::api.DestroyWindow(contextWindow);
    if (window) sdl::api.DestroyWindow(window);
    context = nullptr;
    contextWindow = nullptr;
    window = nullptr;
    windowHasGL = false;
    headlessOpen = false;
    // The entry points belong to the deleted context; the next ensureGLContext loads them again.
    gl::functions = {};
    if (videoUp) sdl::api.QuitSubSystem(SDL_INIT_VIDEO);
    videoUp = false;
}

bool isOpen() { return window != nullptr || headlessOpen; }
bool offscreen() { return offscreenMode; }
bool hasGLContext() { return context != nullptr; }
SDL_Window* sdlWindow() { return window; }
SDL_GLContext glContext() { return context; }

// Makes the context on the first call and makes it current again on later ones, in case other code
// switched contexts in between. A failed first try leaves no context or hidden window behind, so a
// later call starts over.
bool ensureGLContext(std::string* why) {
    if (context) {
        SDL_Window* target = contextWindow ? contextWindow : window;
        if (sdl::api.GL_GetCurrentContext() != context && sdl::api.GL_MakeCurrent(target, context) != 0) {
            if (why) *why = sdl::api.GetError();
            return false;
        }
        return true;
    }
    // A headless window reaches this point without SDL, so video starts here. If that fails,
    // startVideo has already set `why`, which is kept; the general text is only for when nothing
    // is open.
    if (!videoUp && !(headlessOpen && startVideo(why))) {
        if (why && !headlessOpen) *why = "no video system";
        return false;
    }
    SDL_Window* target = window;
    if (!window || !windowHasGL) {
        setGLAttributes();
        contextWindow = sdl::api.CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        if (!contextWindow) {
            if (why) *why = sdl::api.GetError();
            return false;
        }
        target = contextWindow;
    }
    context = sdl::api.GL_CreateContext(target);
    // The order counts: gl::load runs only once the context is current.
    if (context && sdl::api.GL_MakeCurrent(target, context) == 0 && gl::load()) return true;
    if (why) *why = context ? "the GL driver lacks entry points the engine needs" : sdl::api.GetError();
    if (context) sdl::api.GL_DeleteContext(context);
    if (contextWindow) sdl::api.DestroyWindow(contextWindow);
    context = nullptr;
    contextWindow = nullptr;
    return false;
}
void addEventObserver(EventObserver observer) { observers.push_back(observer); }

void setTitle(const std::string& title) {
    if (window) sdl::api.SetWindowTitle(window, title.c_str());
}

void drawableSize(int& width, int& height) {
    // Both stay 0 when nothing is open. A headless window reports the size it was opened with,
    // even after video was started for its context.
    width = height = 0;
    if (headlessOpen) {
        width = headlessWidth;
        height = headlessHeight;
    }
    if (!window) return;
    if (windowHasGL)
        sdl::api.GL_GetDrawableSize(window, &width, &height);
    else
        sdl::api.GetWindowSize(window, &width, &height);
}

bool peekMessage(Message& out) {
    // SDL's queue also runs without video once the joystick services start
    // (they queue device events): drained here, it cannot fill up.
    if (pending.empty() && (videoUp || (sdl::loaded() && sdl::api.WasInit(SDL_INIT_EVENTS)))) {
        SDL_Event e;
        // One event may give no message or two, so polling goes on until something is queued or
        // SDL has nothing left. Observers get each polled event, including those translate
        // ignores.
        while (pending.empty() && sdl::api.PollEvent(&e)) {
            for (EventObserver observer : observers) observer(e);
            translate(e);
        }
    }
    if (!pending.empty()) {
        out = pending.front();
        pending.pop_front();
        return true;
    }
    // Quit comes only after all waiting messages, and the flag is not cleared here: each further
    // call on an empty queue returns Quit again until clearQuit or clearMessages.
    if (quit) {
        out = Message{MessageKind::Quit};
        return true;
    }
    return false;
}

void postMessage(const Message& message) { pending.push_back(message); }

void clearMessages() {
    // Events still in SDL's own queue are not touched and arrive with the next peekMessage.
    pending.clear();
    quit = 0;
}

void postQuit() { quit = 1; }
bool quitRequested() { return quit != 0; }
void clearQuit() { quit = 0; }

bool physicalKeyHeld(int hidUsage) {
    // SDL scancodes equal the HID usage ids, so the id indexes the state array directly and must
    // lie within it; 0 is SDL's unknown key.
    if (!window || offscreenMode || hidUsage <= 0 || hidUsage >= SDL_NUM_SCANCODES) return false;
    // Refreshes the key state without taking events out, so peekMessage still delivers them.
    sdl::api.PumpEvents();
    int count = 0;
    const Uint8* state = sdl::api.GetKeyboardState(&count);
    return state && hidUsage < count && state[hidUsage];
}

void showCursor(bool visible) {
    if (videoUp) sdl::api.ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void restoreArrowCursor() {
    if (!videoUp) return;
    sdl::api.SetCursor(sdl::api.GetDefaultCursor());
    sdl::api.ShowCursor(SDL_ENABLE);
}

void messageBox(const std::string& title, const std::string& text) {
    // The text goes to stderr when no box can be shown, including when SDL itself reports a
    // failure.
    if (!headlessMode && !offscreenMode && sdl::loaded() &&
        sdl::api.ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) == 0)
        return;
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

bool keyByName(std::string_view name, KeyCode& out) {
    for (const NamedKey& k : kKeys)
        if (sameName(name, k.name)) {
            out = {k.hid, k.vk};
            return true;
        }
    if (name.size() == 1) {
        const char c = char(std::toupper(static_cast<unsigned char>(name[0])));
        if (c >= 'A' && c <= 'Z') {
            // HID ids run from A = 4, so "c" gives 4 + 2 = 6 with virtual key 'C'.
            out = {4 + (c - 'A'), c};
            return true;
        }
        if (c >= '1' && c <= '9') {
            out = {30 + (c - '1'), c};
            return true;
        }
        // Zero follows nine in HID order (30 to 38 are 1 to 9), so it cannot share the range
        // above.
        if (c == '0') {
            out = {39, '0'};
            return true;
        }
    }
    if ((name.size() == 2 || name.size() == 3) && (name[0] == 'F' || name[0] == 'f')) {
        int n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        if (n >= 1 && n <= 12) {
            // "F5" gives HID 57 + 5 = 62 and virtual key 0x6F + 5 = 0x74; virtualKeyOf(62) returns
            // the same 0x70 + 4. The two functions must stay in step.
            out = {57 + n, 0x6F + n};
            return true;
        }
    }
    return false;
}

int virtualKeyOf(int hid) {
    if (hid >= 4 && hid <= 29) return 'A' + (hid - 4);
    if (hid >= 30 && hid <= 38) return '1' + (hid - 30);
    if (hid == 39) return '0';
    if (hid >= 58 && hid <= 69) return 0x70 + (hid - 58);
    for (const NamedKey& k : kKeys)
        if (k.hid == hid) return k.vk;
    // Unknown ids give 0, and translate still queues the key message with the hid filled in.
    return 0;
}

}  // namespace vantor::platform::window
