// The main loop, the window procedure, frame pacing and the host's commands.
#include <chrono>
#include <thread>

#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/host/frame_steps.h"
#include "runtime/host/host.h"
#include "runtime/host/main_loop.h"
#include "runtime/host/options.h"
#include "runtime/input/input.h"
#include "runtime/platform/clock.h"
#include "runtime/resources/command_codes.h"

namespace vantor::host {

HostState session;
RunOptions options;

namespace {

namespace window = platform::window;
using window::Message;
using window::MessageKind;

constexpr int32_t kPumpEvery = 50000;

// Only a full-screen session can win back its active state here, through the first reactivate step
// that succeeds; a windowed one waits for an Activate message. After a successful restore the
// pre-frame steps run in the same call.
void preFrameStep() {
    if (!core::interp.active) {
        bool restored = false;
        if (session.fullScreen)
            for (steps::StartStep tryRestore : steps::reactivate())
                if (tryRestore()) {
                    restored = true;
                    break;
                }
        if (!restored) return;
        core::interp.active = true;
    }
    steps::runAll(steps::preFrame());
}

void postFrameStep() {
    if (!core::interp.active) return;
    steps::runAll(steps::postFrame());
}

void syncRate() {
    const int32_t rate = core::intOperand();
    if (rate < 0 || rate > 1000) {
        core::raiseError(core::error::SyncRateRange);
        return;
    }
    // The period is in whole milliseconds, rounded down: a rate of 60 gives 16. Rate 0 turns
    // pacing off and must not reach the division.
    session.framePeriod = rate == 0 ? 0 : 1000 / rate;
}

void disableEscapeKey() { session.escapeEnds = false; }
void enableEscapeKey() { session.escapeEnds = true; }

constexpr core::HandlerEntry kHandlers[] = {
    {code::SyncRate, syncRate},
    {code::DisableEscapekey, disableEscapeKey},
    {code::EnableEscapekey, enableEscapeKey},
};

}  // namespace

core::HandlerTable hostHandlers() { return kHandlers; }

void resetHost() {
    session.escapeEnds = true;
    session.framePeriod = 25;
}

void windowProcedure(const Message& m) {
    // Each message clears the last character first, and only Char sets a new one, so a character
    // lasts no longer than until the next message of any kind.
    input::setLastCharacter(0);
    input::windowMessage(m);
    switch (m.kind) {
        case MessageKind::Destroy: window::postQuit(); break;
        case MessageKind::Size: steps::runAll(steps::windowSized()); break;
        case MessageKind::Activate: core::interp.active = m.value != 0; break;
        case MessageKind::Paint: steps::runAll(steps::windowPaint()); break;
        case MessageKind::KeyDown:
            if (m.value == window::kVkEscape && session.escapeEnds) window::postQuit();
            break;
        case MessageKind::Char: input::setLastCharacter(uint8_t(m.value)); break;
        case MessageKind::LButtonDown: session.windowMouseButtons = 1; break;
        case MessageKind::RButtonDown: session.windowMouseButtons = 2; break;
        case MessageKind::LButtonUp:
        case MessageKind::RButtonUp: session.windowMouseButtons = 0; break;
        default: break;
    }
}

void dispatchPendingMessages() {
    Message m;
    while (window::peekMessage(m) && m.kind != MessageKind::Quit) windowProcedure(m);
}

void pumpMessagesOccasionally() {
    // The counter has to exceed the limit, so the queue is drained on every 50001st call and the
    // other calls cost one increment.
    if (++session.pumpCounter <= kPumpEvery) return;
    session.pumpCounter = 0;
    dispatchPendingMessages();
}

// Waits for Escape, F11 and F12 in turn by polling their physical state, then handles the messages
// that came in meanwhile.
void keyReleaseWait() {
    for (int key : {window::kHidEscape, window::kHidF11, window::kHidF12})
        while (window::physicalKeyHeld(key)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    dispatchPendingMessages();
}

void frameWait() {
    namespace clock = platform::clock;
    if (session.framePeriod > 0) {
        // Unsigned 32-bit subtraction keeps the elapsed time right when the counter wraps: from
        // 0xFFFFFFF0 to 0x00000009 it gives 25. The loop checks again in case the wait ends early.
        const uint32_t period = uint32_t(session.framePeriod);
        while (uint32_t(clock::now() - session.lastPresent) < period) clock::waitUntil(session.lastPresent + period);
    }
    session.lastPresent = clock::now();
}

int64_t runMainLoop(InputScript* script, StdinKeyboard* keyboard) {
    core::resetForRun();
    steps::runAll(steps::runStart());
    pumpMessagesOccasionally();
    keyReleaseWait();
    input::setLastCharacter(0);
    int64_t& frames = session.framesRun;
    frames = 0;
    bool closing = false;
    for (;;) {
        steps::runAll(steps::poll());
        Message m;
        // Takes one message per turn and runs the poll steps again before the next; a frame starts
        // only once the queue is empty.
        if (window::peekMessage(m)) {
            if (m.kind == MessageKind::Quit) {
                keyReleaseWait();
                return frames;
            }
            windowProcedure(m);
            continue;
        }
        // frames counts finished frames, so the coming one is frames + 1. After a delivery the
        // loop starts over, so that the new input is handled before that frame runs.
        if (script && script->deliver(frames + 1)) continue;
        if (keyboard && keyboard->deliver(frames + 1)) continue;
        // closing keeps the Destroy from being posted twice. windowProcedure answers it with a
        // quit request, which ends the loop above. A limit of 0 gets here before the first frame.
        if (options.maxFrames >= 0 && frames >= options.maxFrames && !closing) {
            // The frame budget is spent: end as if the window were closed.
            window::postMessage(Message{MessageKind::Destroy});
            closing = true;
            continue;
        }
        preFrameStep();
        // Called and counted even while the program is inactive and both frame steps do nothing,
        // so a frame limit is still reached.
        core::runSlice();
        postFrameStep();
        ++frames;
        if (keyboard) keyboard->afterFrame();
    }
}

}  // namespace vantor::host
