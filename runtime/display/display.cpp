/*
 * Owns the front and back surfaces and the state in `screen`, and brings frames from the back
 * surface to the visible picture. Starting picks card and depth, checks the full-screen mode,
 * builds the surfaces and requests the 3D device; presenting then flips or copies back to front
 * and shows the front. A change of mode, emulation or card releases all this and builds it again,
 * falling back to the previous mode if needed. The mode's depth decides the surfaces' pixel
 * format, so it is set first, and the ink is packed again before the new back surface is cleared.
 */
#include "runtime/display/display.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "runtime/core/checklist.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/display/bitmaps.h"
#include "runtime/display/card_selection.h"
#include "runtime/display/device3d.h"
#include "runtime/display/draw_queue.h"
#include "runtime/display/drawing.h"
#include "runtime/display/images.h"
#include "runtime/display/sprites.h"
#include "runtime/input/input.h"
#include "runtime/platform/bmp.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/present.h"

namespace vantor::display {

using platform::PixelFormat;
using platform::Surface;
using platform::SurfaceResult;

DisplayState screen;

namespace {

// Both set or both empty once createSurfaces returns: the pair is never left half made. Code that
// tests primary alone before using back, such as present, depends on this.
std::shared_ptr<Surface> primary, back;
bool configuredFullScreen = true, configuredWindowMode = false;
std::string exitScreenshot;  // written at exit when not empty
bool exitScreenshotFailed = false;
bool started = false;
// Set by startDisplayStep and used up by the first resetDisplay, which then leaves the fresh
// display alone instead of building it twice.
bool startedByHost = false;
int32_t modeDepth = 16;  // depth of the full-screen mode last set
bool screenSavePending = false;
std::unique_ptr<platform::text::Font> systemFontHandle;

void createSystemFont() {
    systemFontHandle.reset();
    systemFontHandle = platform::text::openFont({"system", 10, 400, false});
}
std::string screenSavePath;

// The pixel format surfaces take: the mode set in full-screen, the desktop's
// in window mode.
PixelFormat surfaceFormat() {
    return PixelFormat::forDepth(screen.fullScreen ? modeDepth : platform::present::desktop().bits);
}

void forgetSurfaces() {
    primary.reset();
    back.reset();
    forgetBitmapSurfaces();
    forgetImageSurfaces();
}

bool createDriver() {
    forgetSurfaces();
    noteDisplayCreated(screen.fullScreen, screen.emulation);
    screen.deviceCreated = true;
    screen.blit3DAvailable = true;
    return true;
}

// Only checks and records: on success modeDepth changes, and the next full-screen surfaces are
// made in that depth. In window mode the answer is false with no engine error.
bool setDisplayMode(int32_t width, int32_t height, int32_t depth) {
    if (!screen.fullScreen) return false;
    if (!platform::present::offersMode(width, height, depth)) {
        char text[96];
        std::snprintf(text, sizeof text, "Could not set a display mode of %dx%dx%d", width, height, depth);
        core::reportEngineError(text);
        return false;
    }
    modeDepth = depth;
    return true;
}

// The product is formed in 64 bits, as width x height x depth could pass the 32-bit range before
// the division by 8. 640 x 480 x 16 gives 614400 bytes.
uint32_t displayBytes(int32_t w, int32_t h, int32_t depth) { return uint32_t(int64_t(w) * h * depth / 8); }

bool videoMemoryCheck(int32_t w, int32_t h) {
    return uint64_t(platform::present::kVideoMemoryTotal) >= 3ull * displayBytes(w, h, screen.depth);
}

// Tries video memory first when 3D is wanted, emulation is off and the budget allows it, and
// otherwise takes system memory. Surface::create is the same call for both; the difference lies in
// the flags left in screen, which decide between flip and copy and what the memory commands
// answer.
bool createSurfaces(bool want3D) {
    const int32_t w = screen.width, h = screen.height;
    const PixelFormat format = surfaceFormat();
    const bool video = want3D && !screen.emulation && videoMemoryCheck(w, h);
    primary.reset();
    back.reset();
    screen.pageFlip = true;
    bool system = !video;
    if (video) {
        primary = Surface::create(w, h, format);
        if (primary) back = Surface::create(w, h, format);
        if (!screen.fullScreen) screen.pageFlip = false;
        // A surface that could not be made is no error yet: the system branch keeps a front
        // surface that exists and tries the back one again.
        if (!primary || !back) {
            system = true;
        } else if (want3D && !device3d::createZBuffer(true, w, h)) {
            primary.reset();
            back.reset();
            core::reportEngineError("Failed to create a Z-Buffer in video memory");
            return false;
        }
    }
    if (system) {
        if (!primary) primary = Surface::create(w, h, format);
        if (!primary) {
            core::reportEngineError("Failed to create a Primary Surface");
            return false;
        }
        back = Surface::create(w, h, format);
        if (!back) {
            primary.reset();
            core::reportEngineError("Failed to create a BackBuffer in system memory");
            return false;
        }
        if (want3D && !device3d::createZBuffer(false, w, h)) {
            primary.reset();
            back.reset();
            core::reportEngineError("Failed to create a Z-Buffer in system memory");
            return false;
        }
        screen.pageFlip = false;
    }
    screen.systemMemory = system;
    screen.bufferCount = screen.pageFlip ? 2 : 1;
    screen.transparent = platform::rgbToPixel(format, 0);
    primary->setColorKey(screen.transparent);
    back->setColorKey(screen.transparent);
    setBitmapZero(back, back->width(), back->height(), back->format().bits);
    return true;
}

bool createSurfacesAnd3D(int32_t width, int32_t height, bool want3D) {
    screen.width = width;
    screen.height = height;
    input::setScreenSize(width, height);
    if (!createSurfaces(want3D)) return false;
    // createDevice only notes the request and the size; GL is opened at the first use of 3D. A
    // failure to open it therefore shows later, in realise, and not here.
    if (want3D && !device3d::createDevice(width, height)) {
        primary.reset();
        back.reset();
        setBitmapZero(nullptr, 0, 0, 0);
        return false;
    }
    return true;
}

void countFrame() {
    ++screen.frames;
    const uint32_t now = platform::clock::now();
    const uint32_t elapsed = now - screen.measureTime;
    // The rate is refreshed once more than 1000 ms have passed, over the true span: 75 frames in
    // 1250 ms give 75 * 1000 / 1250 = 60. The product is 64 bits wide.
    if (elapsed > 1000) {
        screen.fps = uint32_t(uint64_t(screen.frames - screen.framesAtMeasure) * 1000 / elapsed);
        screen.framesAtMeasure = screen.frames;
        screen.measureTime = now;
    }
}

// With page flipping two buffers take turns, and a single round would leave the old picture in one
// of them.
void clearAndPresentTwice() {
    for (int i = 0; i < 2; ++i) {
        clearBackBuffer();
        present();
    }
}

}  // namespace

const platform::text::Font& systemFont() {
    if (!systemFontHandle) createSystemFont();
    return *systemFontHandle;
}

Surface* backBuffer() { return back.get(); }
const std::shared_ptr<Surface>& backBufferShared() { return back; }
Surface* primarySurface() { return primary.get(); }
PixelFormat displayFormat() { return back ? back->format() : surfaceFormat(); }

int32_t rememberedBestDepth() { return rememberedDepth(); }

void configure(bool fullScreen, bool windowMode) {
    configuredFullScreen = fullScreen;
    configuredWindowMode = windowMode;
}

void setExitScreenshot(const std::string& path) {
    exitScreenshot = path;
    exitScreenshotFailed = false;
}

bool exitScreenshotMissing() { return exitScreenshotFailed; }

// With restart set, card choice, driver and mode check are skipped and the remembered depth is
// used as it stands. The startup error tells which stage failed: 10003 driver, 10004 mode, 10005
// surfaces.
bool startDisplay(bool fullScreen, bool windowMode, bool restart) {
    if (!restart) selectCardAtStart();
    const int32_t best = rememberedBestDepth();
    screen.fullScreen = fullScreen;
    screen.reportedWidth = 640;
    screen.reportedHeight = 480;
    screen.reportedDepth = best;
    modeDepth = best;
    if (!restart && !createDriver()) {
        core::setStartupError(10003);
        return false;
    }
    if (!windowMode && !restart && !setDisplayMode(640, 480, best)) {
        core::setStartupError(10004);
        return false;
    }
    screen.emulation = false;
    screen.depth = best;
    screen.active = true;
    screen.currentBuffer = 0;
    if (!createSurfacesAnd3D(640, 480, true)) {
        core::setStartupError(10005);
        return false;
    }
    resetInk();
    resetQueue();
    resetBitmaps();
    device3d::resetTextures();
    clearAndPresentTwice();
    started = true;
    return true;
}

namespace {
void (*modeChangeHook)() = nullptr;
}  // namespace

void setModeChangeHook(void (*hook)()) { modeChangeHook = hook; }

// Callers pass screen.emulation by reference and its previous value as a copy, so forcing
// emulation here reaches createSurfaces at once while the copy still allows going back. Forcing
// emulation alone still returns true; falling back to the previous mode returns false.
bool recreateDisplay(int32_t width, int32_t height, int32_t depth, bool& emulation, int32_t previousWidth,
                     int32_t previousHeight, int32_t previousDepth, bool previousEmulation) {
    if (modeChangeHook) modeChangeHook();
    ageQueue();
    releaseDisplay(false);
    if (!createDriver()) {
        core::raiseError(10003);
        return false;
    }
    bool result = true;
    // Say 800 x 600 x 16 is not offered and 640 x 480 x 16 was in use: the rest of the function
    // goes on with 640 x 480 x 16, warns 1503 and returns false, and setDisplayModeCommand leaves
    // the reported size alone.
    if (!setDisplayMode(width, height, depth)) {
        width = previousWidth;
        height = previousHeight;
        depth = previousDepth;
        emulation = previousEmulation;
        setDisplayMode(width, height, depth);
        core::raiseWarning(1503);
        result = false;
    }
    if (!createSurfacesAnd3D(width, height, true)) {
        // Emulation makes createSurfaces go straight to system memory. Only when that fails too do
        // the previous mode and emulation come back, with warning 1504.
        emulation = true;
        if (!createSurfacesAnd3D(width, height, true)) {
            emulation = previousEmulation;
            setDisplayMode(previousWidth, previousHeight, previousDepth);
            core::raiseWarning(1504);
            result = false;
            createSurfacesAnd3D(previousWidth, previousHeight, true);
        }
    }
    // The surfaces may now have another pixel format, so packed colours are made again before the
    // clear below uses them.
    repackInk();
    device3d::clearZBuffer();
    dropSavedBackgrounds();
    rebuildPointerImages();
    resetCurrentBitmaps();
    clearAndPresentTwice();
    return result;
}

void releaseDisplay(bool keepDriver) {
    forgetSurfaces();
    setBitmapZero(nullptr, 0, 0, 0);
    device3d::release();
    if (!keepDriver) screen.deviceCreated = false;
}

void clearBackBuffer() {
    if (back) retry(*back, [] { return platform::fill(*back, back->bounds(), uint32_t(ink.backgroundPacked)); });
}

bool restoreSurfaces() {
    // Front first: the back surface is not tried when the front cannot be restored. On failure
    // screen and interpreter are both marked inactive, and in full-screen preFrameRestore can wake
    // them again.
    if (primary && primary->restore() && back && back->restore()) {
        dropSavedBackgrounds();
        return true;
    }
    screen.active = false;
    core::interp.active = false;
    return false;
}

// A lost surface gets one restore and one more try. Anything but ok after that leaves without
// showing the picture or counting the frame, and currentBuffer changes sides only after a flip
// that worked.
void present() {
    if (!primary) return;
    if (screen.pageFlip) {
        SurfaceResult r = platform::flip(*primary, *back);
        if (r == SurfaceResult::lost) {
            if (!restoreSurfaces()) return;
            r = platform::flip(*primary, *back);
        }
        if (r != SurfaceResult::ok) return;
        screen.currentBuffer = 1 - screen.currentBuffer;
    } else {
        SurfaceResult r = platform::copy(*back, back->bounds(), *primary, 0, 0, false);
        if (r == SurfaceResult::lost) {
            if (!restoreSurfaces()) return;
            r = platform::copy(*back, back->bounds(), *primary, 0, 0, false);
        }
        if (r != SurfaceResult::ok) return;
    }
    platform::present::show(*primary, screen.fullScreen);
    countFrame();
}

bool preFrameRestore() {
    if (screen.active) return true;
    if (!screen.fullScreen || !primary || !primary->restore()) return false;
    screen.active = true;
    core::interp.active = true;
    return true;
}

void setActive(bool active) {
    screen.active = active;
    core::interp.active = active;
}

void requestScreenSave(const std::string& path) {
    screenSavePending = true;
    screenSavePath = path;
}

void runPendingScreenSave() {
    if (!screenSavePending) return;
    // Cleared before the work, so a save that fails is dropped, not tried again each frame.
    screenSavePending = false;
    if (!primary) return;
    std::unique_ptr<Surface> copy = Surface::create(screen.width, screen.height, primary->format());
    if (!copy) return;
    if (platform::stretch(*primary, primary->bounds(), *copy, copy->bounds()) != SurfaceResult::ok) return;
    platform::bmp::save(*copy, screenSavePath);
}

bool saveScreenshot(const std::string& path) { return primary && platform::bmp::save(*primary, path); }

bool startDisplayStep() {
    systemFontHandle.reset();  // a fresh system font, opened when first drawn with
    screen.frames = screen.framesAtMeasure = screen.fps = 0;
    screen.measureTime = platform::clock::now();
    startedByHost = startDisplay(configuredFullScreen, configuredWindowMode, false);
    return startedByHost;
}

bool reactivateDisplay() {
    if (!primary || !primary->restore()) return false;
    screen.active = true;
    return true;
}

void runQueueStep() {
    // The interpreter's flag wins: a change made to it since the last frame reaches the display
    // before the queue runs.
    screen.active = core::interp.active;
    runQueue();
}

void presentStep() {
    present();
    runPendingScreenSave();
}

void releaseDisplayAtExit() {
    // The picture is taken before releaseDisplay drops the front surface. Failure is noted only
    // when a path was set.
    exitScreenshotFailed = !exitScreenshot.empty() && !saveScreenshot(exitScreenshot);
    releaseDisplay(false);
    platform::present::shutdown();
    systemFontHandle.reset();
    started = startedByHost = false;
}

void resetDisplay() {
    if (startedByHost) {
        startedByHost = false;
        return;
    }
    if (started) releaseDisplay(false);
    screen.frames = screen.framesAtMeasure = screen.fps = 0;
    screen.measureTime = platform::clock::now();
    screenSavePending = false;
    startDisplay(configuredFullScreen && !configuredWindowMode, configuredWindowMode, false);
}

// --- Commands ---------------------------------------------------------------

namespace {

using core::Cell;
using core::intOperand;
using core::operand;

bool validDepth(int32_t d) { return d == 16 || d == 24 || d == 32; }

void performChecklistForDisplayModes() {
    core::beginFill(true, true);
    for (const platform::present::Mode& m : platform::present::displayModes()) {
        if (m.bits < 16) continue;
        core::ChecklistEntry* e = core::appendEntry();
        if (!e) break;
        e->a = m.width;
        e->b = m.height;
        e->c = m.bits;
        char text[64];
        std::snprintf(text, sizeof text, "%dx%dx%d", m.width, m.height, m.bits);
        core::setEntryText(*e, text);
    }
    core::endFill(true);
}

void setDisplayModeCommand() {
    const int32_t w = intOperand(), h = intOperand(), d = intOperand();
    core::endSlice();
    if (!validDepth(d)) return core::raiseError(1502);
    if (w <= 0 || h <= 0) return core::raiseError(1501);
    // Reported values move only on success, so a refused mode leaves the answers of the screen
    // commands, and the next fallback, at the mode still in use.
    if (recreateDisplay(w, h, d, screen.emulation, screen.reportedWidth, screen.reportedHeight, screen.reportedDepth,
                        screen.emulation)) {
        screen.reportedWidth = w;
        screen.reportedHeight = h;
        screen.reportedDepth = d;
        screen.depth = d;
    }
}

void screenWidth() { operand().i = screen.reportedWidth; }
void screenHeight() { operand().i = screen.reportedHeight; }
void screenDepth() { operand().i = screen.reportedDepth; }
void screenType() { operand().i = screen.systemMemory ? 0 : 1; }
void screenFps() { operand().i = int32_t(screen.fps); }

void checkDisplayMode() {
    // Operands come in order, so the result cell has to be taken before the three arguments.
    Cell& result = operand();
    const int32_t w = intOperand(), h = intOperand(), d = intOperand();
    if (!validDepth(d)) return core::raiseError(1502);
    if (w == 0 || h == 0) return core::raiseError(1501);
    result.i = platform::present::offersMode(w, h, d) ? 1 : 0;
}

void setEmulation(bool on) {
    // Set before the rebuild, because createDriver and createSurfaces both read it from screen.
    screen.emulation = on;
    recreateDisplay(screen.reportedWidth, screen.reportedHeight, screen.reportedDepth, screen.emulation,
                    screen.reportedWidth, screen.reportedHeight, screen.reportedDepth, !on);
}
void setEmulationOn() { setEmulation(true); }
void setEmulationOff() { setEmulation(false); }

// Free video memory: the budget minus the display surfaces placed in it
// (front, back and Z-buffer).
int32_t freeVideoMemory() {
    const uint64_t used =
        screen.systemMemory || !back ? 0 : 3ull * displayBytes(screen.width, screen.height, back->format().bits);
    const uint64_t total = platform::present::kVideoMemoryTotal;
    return int32_t(used >= total ? 0 : total - used);
}
void textureMemory() { operand().i = freeVideoMemory(); }
void displayMemory() { operand().i = freeVideoMemory(); }
// The answer is a signed 32-bit value, so 2 GB or more is reported as 0x7FFFFFFF.
void systemMemory() { operand().i = int32_t(std::min<uint64_t>(platform::present::physicalMemory(), 0x7FFFFFFF)); }
void emulationMode() { operand().i = screen.emulation ? 1 : 0; }

constexpr core::HandlerEntry kHandlers[] = {
    {1500, performChecklistForDisplayModes},
    {1501, setDisplayModeCommand},
    {1551, screenWidth},
    {1552, screenHeight},
    {1553, screenDepth},
    {1554, screenType},
    {1555, screenFps},
    {1571, checkDisplayMode},
    {9001, setEmulationOn},
    {9002, setEmulationOff},
    {9051, textureMemory},
    {9052, displayMemory},
    {9053, systemMemory},
    {9054, emulationMode},
};

}  // namespace

core::HandlerTable displayHandlers() { return kHandlers; }

}  // namespace vantor::display
