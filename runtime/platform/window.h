// The program's window as the engine sees it: one window, its events as window
// messages, quit requests, the cursor and the message box. The window's one
// OpenGL context is made when first needed (presenting in a visible window, or
// the 3D device). A headless window is only its size: SDL is not even loaded
// until the 3D device asks for a context, which is then made with SDL's
// offscreen driver. Without SDL or that driver there is no context; messages
// then come only from injection.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::platform::window {

// The messages the host's window procedure handles. Everything else a window
// system reports (mouse movement, wheel, key release) arrives as its own kind so
// that the procedure still sees a message (it clears the last character).
enum class MessageKind : uint8_t {
    Quit,       // the quit request reached the front of the queue
    Destroy,    // the window was closed
    Size,       // the window's client size changed
    Activate,   // value: 1 activated, 0 deactivated
    Paint,      // the window needs repainting
    KeyDown,    // value: Windows virtual-key code; key: USB HID usage id
    KeyUp,      // as KeyDown
    Char,       // value: character byte (Latin-1)
    MouseMove,  // x, y: client coordinates
    LButtonDown,
    LButtonUp,
    RButtonDown,
    RButtonUp,
    MButtonDown,
    MButtonUp,
    MouseWheel,  // value: wheel steps, positive away from the user
};

struct Message {
    MessageKind kind = MessageKind::Quit;
    int32_t value = 0;
    int32_t key = 0;
    int32_t x = 0, y = 0;
};

// Headless: no visible window (offscreen video); the message box becomes one
// line "TITLE: TEXT" on standard error. Set before open().
void setHeadless(bool on);
bool headless();
// True when an X11 or Wayland display is there to open a window on.
bool displayAvailable();

struct Config {
    std::string title;
    int width = 640;
    int height = 480;
    bool fullScreen = false;
};

// Creates the window (its GL context comes later, on first need). Headless:
// never fails and touches no library. Otherwise false when no window can be
// created at all (no SDL library, no video system); `why` receives the
// reason. The created window counts as activated.
bool open(const Config& config, std::string* why = nullptr);
// Destroys the window and shuts the video system down. Safe to call twice.
void close();
bool isOpen();
// True when the window is not on a screen (headless, or no display to use).
bool offscreen();
// True once the GL context has been made.
bool hasGLContext();
void setTitle(const std::string& title);
// Drawable size in pixels (0, 0 without a window).
void drawableSize(int& width, int& height);

// Next pending message, removed from the queue: injected messages first, then
// the window system's events. When nothing else is pending and a quit was
// requested, a Quit message (the request stays set).
bool peekMessage(Message& out);
// Appends a message as if the window system had sent it (input scripts, tests).
void postMessage(const Message& message);
// Drops pending messages and the quit request (start of a fresh run in tests).
void clearMessages();

// Queues a quit request; the main loop ends when it reaches it. Safe to call
// from a signal handler.
void postQuit();
bool quitRequested();
void clearQuit();

// Whether a key (USB HID usage id) is held down on the physical keyboard right
// now. Injected keys do not count; without a window nothing is held.
bool physicalKeyHeld(int hidUsage);

// Cursor over the window: shown or hidden.
void showCursor(bool visible);
// Makes the standard arrow cursor current and visible.
void restoreArrowCursor();

// A modal message box with the error icon and no owner.
void messageBox(const std::string& title, const std::string& text);

// Key names for scripts and tests: "ESCAPE", "A", "F11", "RETURN"... (any
// letter case). Returns false for an unknown name.
struct KeyCode {
    int hid = 0;  // USB HID usage id
    int vk = 0;   // Windows virtual-key code
};
bool keyByName(std::string_view name, KeyCode& out);
// The virtual-key code of a HID usage id, 0 when it has none.
int virtualKeyOf(int hidUsage);

inline constexpr int kHidEscape = 41;
inline constexpr int kHidF11 = 68;
inline constexpr int kHidF12 = 69;
inline constexpr int kVkEscape = 27;

}  // namespace vantor::platform::window
