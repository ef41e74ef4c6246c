// Showing finished pictures in the window, and what the screen offers: the
// display modes, the video memory budget and the physical memory.
//
// The picture is uploaded into a texture of the window's GL context (the one
// the host made current) and drawn scaled: in full-screen mode as large as the
// window allows with its aspect kept (black bars), in window mode centred at
// its own size. Without a current GL context (headless) nothing is shown.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/platform/surface.h"

namespace vantor::platform::present {

struct Mode {
    int32_t width, height, bits;
    friend bool operator==(const Mode&, const Mode&) = default;
};

// The desktop size: the real one with a window system, 1920 x 1080 headless.
Mode desktop();
// Display modes offered, in enumeration order: the desktop's own size and the
// common sizes that fit on it (640 x 480, 800 x 600 and 1024 x 768 always),
// ascending by width, then height, each at 16, 24 and 32 bits.
std::vector<Mode> displayModes();
bool offersMode(int32_t width, int32_t height, int32_t bits);

// Total video memory this platform reports (texture and off-screen alike).
inline constexpr uint32_t kVideoMemoryTotal = 128u << 20;
// Total physical memory in bytes.
uint64_t physicalMemory();

// Shows `picture` in the window (no-op without a current GL context).
void show(const Surface& picture, bool fullScreen);

struct Point {
    int32_t x, y;
};
// A window pixel position mapped back to display pixels through the placement
// of the last picture shown (identity before the first, and when headless).
Point toDisplay(int32_t windowX, int32_t windowY);
// Top-left corner of the last picture in window pixels (the picture origin).
Point pictureOrigin();

// Where a picture of w x h goes in a drawable of dw x dh (pure arithmetic,
// shared by show() and the mouse mapping).
struct Placement {
    int32_t x, y, width, height;
};
Placement placementFor(int32_t w, int32_t h, int32_t dw, int32_t dh, bool fullScreen);

// Frees the GL objects (before the context goes).
void shutdown();

}  // namespace vantor::platform::present
