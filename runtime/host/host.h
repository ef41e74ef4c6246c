// The host process: its state, the window procedure and the message services
// that code outside the main loop uses (input waits, the card selection screen).
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/dispatch.h"
#include "runtime/platform/window.h"

namespace vantor::host {

struct HostState {
    bool fullScreen = true;          // false when WINDOWMODE is "1"
    bool windowMode = false;         // true when WINDOWMODE is "1"
    std::string commandLine;         // after the program name; CL$[
    bool escapeEnds = true;          // Escape posts a quit request
    int32_t windowMouseButtons = 0;  // 1 left pressed, 2 right pressed, 0 released
    int32_t framePeriod = 25;        // milliseconds between presented frames; <= 0: no wait
    uint32_t lastPresent = 0;        // clock time when the frame wait last ended
    int32_t pumpCounter = 0;         // occasional pump calls since it last pumped
    std::string startDir;            // current directory at process start
    std::string executableDir;       // directory of the executable (of the program under `run`)
    std::string runDir;              // current directory when the display started
    int64_t framesRun = 0;           // frames the main loop ran (pre-frame, slice, post-frame)
};

extern HostState session;

// The window procedure: how each window message changes the host session.
void windowProcedure(const platform::window::Message& message);

// For code that waits or loops outside the main loop: every 50001st call
// dispatches all pending messages, stopping at a quit request (which stays
// pending for the main loop).
void pumpMessagesOccasionally();
// Dispatches pending messages up to a quit request.
void dispatchPendingMessages();
// Waits until Escape, F11 and F12 are released, then dispatches pending messages.
void keyReleaseWait();

// The frame wait of the post-frame step: waits until the frame period has
// passed since the last one ended.
void frameWait();

// SYNC RATE, DISABLE ESCAPEKEY, ENABLE ESCAPEKEY; the start-of-run reset.
core::HandlerTable hostHandlers();
void resetHost();

}  // namespace vantor::host
