// The keyboard of a run without a window: characters read from standard input
// become key presses and character messages, so a text program can be played
// in a terminal or fed from a pipe. The format is described in docs/cli.md.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/platform/window.h"

namespace vantor::host {

class StdinKeyboard {
public:
    StdinKeyboard() = default;
    StdinKeyboard(const StdinKeyboard&) = delete;
    StdinKeyboard& operator=(const StdinKeyboard&) = delete;
    // Puts a terminal switched to character mode back as it was.
    ~StdinKeyboard();

    // Posts the messages of frame `frame` (frames count from 1); true when any
    // were posted. A character goes only to a program that asked for the
    // keyboard in the frame before (nothing typed ahead is lost), one per
    // frame, and its key is released in the next frame, in which no other
    // character comes (so WAIT KEY sees the key go before the next one).
    bool deliver(int64_t frame);
    // After each frame's slice: notes what the program asked of the keyboard.
    // The first time it asks, a terminal on standard input is switched to
    // character mode (keys without Enter, no echo) for the rest of the run.
    // When it waits for a key, nothing came in this frame and standard input
    // has ended, says so on standard error, requests the end of the run and
    // returns true.
    bool afterFrame();
    bool ranOut() const { return ranOut_; }

    // The key pressed for a character, false when no key gives it by itself
    // (a shifted symbol, a byte above 127: the character message only).
    static bool keyOf(uint8_t c, platform::window::KeyCode& key);

    // Bytes read ahead of the program at most (the rest waits in the pipe).
    static constexpr size_t kBufferLimit = 64 * 1024;

private:
    std::string pending_;  // read, not yet delivered
    size_t next_ = 0;      // first byte of pending_ not yet delivered
    bool ended_ = false;
    bool ranOut_ = false;
    int64_t lastFrame_ = 0;                // the last frame delivered to
    int64_t characterFrame_ = -1;          // the frame the last character went out in
    platform::window::KeyCode pressed_{};  // its key, to release in the next frame (hid 0: none)
    bool afterCarriageReturn_ = false;     // a line feed right after CR is the same Return
    bool asked_ = false;                   // the program asked for the keyboard in the last slice
    bool terminalSwitched_ = false;        // a terminal was asked to give keys as they are typed
};

}  // namespace vantor::host
