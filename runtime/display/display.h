// The display device: the primary surface (what is shown), the back buffer
// (the screen programs draw on, bitmap 0), the presentation mode (page flip or
// blit), display modes, the memory queries and the frame rate counter.
//
// This platform's answers: every surface is a CPU surface; "video memory" is a
// fixed budget (platform::present::kVideoMemoryTotal) that the display
// surfaces take from while they are placed there. Full-screen with video
// placement flips a two-buffer chain (the buffers swap at every present);
// window mode or system placement (emulation) copies the back buffer into the
// primary surface. Presenting then shows the primary surface in the window.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/core/dispatch.h"
#include "runtime/platform/surface.h"
#include "runtime/platform/text.h"

namespace vantor::display {

struct DisplayState {
    int32_t width = 640, height = 480;  // back buffer size
    int32_t depth = 16;                 // bits per pixel of the mode last set
    int32_t reportedWidth = 640, reportedHeight = 480, reportedDepth = 16;
    bool fullScreen = true;
    bool emulation = false;
    bool systemMemory = false;
    bool pageFlip = false;
    int32_t bufferCount = 1;
    int32_t currentBuffer = 0;
    bool active = true;
    uint32_t transparent = 0;  // the back buffer's pixel value for black
    uint32_t frames = 0, framesAtMeasure = 0, measureTime = 0, fps = 0;
    bool blit3DAvailable = false;
    bool deviceCreated = false;  // the display driver object exists
};
extern DisplayState screen;

// The system font (face "system", height 10, weight 400): it draws the
// console text of PRINT, PRINTC and INPUT. Made with the display's first
// start, released at exit; never null in between.
const platform::text::Font& systemFont();

// Surfaces of the display (null while absent).
platform::Surface* backBuffer();
const std::shared_ptr<platform::Surface>& backBufferShared();
platform::Surface* primarySurface();
// The display's pixel format (the back buffer's).
platform::PixelFormat displayFormat();

// The depth remembered by the card selection; 16 when nothing is remembered.
int32_t rememberedBestDepth();

// Host start: full-screen flag F, window-mode flag W, restart flag R. On
// failure the start-up error code is set and false returned.
bool startDisplay(bool fullScreen, bool windowMode, bool restart);
// Re-creates every display object at a new mode; false when the new mode was
// not taken (the previous one is back).
bool recreateDisplay(int32_t width, int32_t height, int32_t depth, bool& emulation, int32_t previousWidth,
                     int32_t previousHeight, int32_t previousDepth, bool previousEmulation);
// Called by every display mode change before the display objects go (the host
// installs what must not outlive a mode, such as animations).
void setModeChangeHook(void (*hook)());
// Releases the display objects (and the driver object unless `keepDriver`).
void releaseDisplay(bool keepDriver);
// Fills the back buffer with the background colour.
void clearBackBuffer();
// Restores the primary surface and back buffer after a loss.
bool restoreSurfaces();

// Shows the finished back buffer: a flip or a copy, then the window, then the
// frame counter. Nothing without a primary surface.
void present();
// Start of a frame: false when the frame must not be drawn (inactive display
// that cannot be restored yet).
bool preFrameRestore();
// After the present: carries out a pending screen save.
void runPendingScreenSave();
// Marks the screen for saving after the next present.
void requestScreenSave(const std::string& path);
// Writes the last presented picture (the primary surface) as BMP.
bool saveScreenshot(const std::string& path);

// Window activation (host): clears or sets the active flag.
void setActive(bool active);

// Host steps. Start-up: starts the display with the host's window settings.
bool startDisplayStep();
// While inactive in full-screen mode: restores the primary surface.
bool reactivateDisplay();
// Pre-frame: carries out the draw queue. Post-frame: present, pending save.
void runQueueStep();
void presentStep();
// Exit: writes the --screenshot picture, then releases the display.
void releaseDisplayAtExit();

// The start-of-run reset: starts the display with the configured mode unless
// the host's start-up step just did (runs without a host, such as unit tests,
// get a fresh display every run).
void resetDisplay();
// What the next start uses: full-screen and window-mode flags (host settings).
void configure(bool fullScreen, bool windowMode);
// Where the exit writes the last presented frame (BMP); "" for nowhere.
void setExitScreenshot(const std::string& path);
// True when the exit screenshot could not be written (the host reports it).
bool exitScreenshotMissing();

// Display modes, screen queries, emulation, memory.
core::HandlerTable displayHandlers();

// Surface call retry for calls that write `target` (fills, blits): a lost
// target is restored and the call repeated; a target that cannot be restored
// clears the active flag. A call still reporting a loss after that (a lost
// source) gives up.
platform::SurfaceResult retry(platform::Surface& target, auto&& call) {
    platform::SurfaceResult r = call();
    for (int attempt = 0; r == platform::SurfaceResult::lost && attempt < 2; ++attempt) {
        if (!target.restore()) {
            screen.active = false;
            return r;
        }
        r = call();
    }
    return r;
}

}  // namespace vantor::display
