/*
 * Turns the bytes of standard input into key and character window messages, at most one character
 * per frame. After a frame's slice, afterFrame records whether the program asked for the keyboard;
 * the next deliver tops up its buffer and posts a character only if it did. The frame after a
 * character carries just the release of its key. The two calls share asked_ and the frame numbers,
 * so each belongs once in a frame, deliver first. Once a waiting program has used up input that
 * has ended, afterFrame requests the end of the run.
 */
#include "runtime/host/stdin_keyboard.h"

#include <cstdio>

#include "runtime/input/input.h"
#include "runtime/platform/input.h"

namespace vantor::host {

namespace {

namespace window = platform::window;
using window::Message;
using window::MessageKind;

constexpr uint8_t kReturn = 13, kBackspace = 8, kDelete = 127, kLineFeed = 10;

// Keys whose character a terminal sends as it is, by their script names.
constexpr struct {
    char c;
    const char* name;
} kSymbolKeys[] = {
    {' ', "SPACE"},       {'\t', "TAB"},         {'\x1b', "ESCAPE"},  {'-', "MINUS"},     {'=', "EQUALS"},
    {'[', "LEFTBRACKET"}, {']', "RIGHTBRACKET"}, {'\\', "BACKSLASH"}, {';', "SEMICOLON"}, {'\'', "APOSTROPHE"},
    {'`', "GRAVE"},       {',', "COMMA"},        {'.', "PERIOD"},     {'/', "SLASH"},
};

}  // namespace

bool StdinKeyboard::keyOf(uint8_t c, window::KeyCode& key) {
    if (c == kReturn || c == kLineFeed) return window::keyByName("RETURN", key);
    if (c == kBackspace || c == kDelete) return window::keyByName("BACKSPACE", key);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        const char name[2] = {char(c), 0};
        return window::keyByName(name, key);
    }
    for (const auto& k : kSymbolKeys)
        if (uint8_t(k.c) == c) return window::keyByName(k.name, key);
    return false;
}

bool StdinKeyboard::deliver(int64_t frame) {
    if (frame == lastFrame_) return false;
    lastFrame_ = frame;
    // The limit counts undelivered bytes only. The buffer is emptied once everything in it has
    // gone out, and next_ then restarts at 0.
    if (!ended_ && pending_.size() - next_ < kBufferLimit) {
        if (next_ == pending_.size()) pending_.clear(), next_ = 0;
        ended_ = !platform::input::readStandardInput(pending_, kBufferLimit - (pending_.size() - next_));
    }
    // characterFrame_ starts at -1, so frame 1, which compares it with 0, cannot take this path.
    if (characterFrame_ == frame - 1) {
        // The frame after a character: its key goes up and nothing else comes.
        // The release also clears the last character, as any window message does.
        window::postMessage(Message{MessageKind::KeyUp, pressed_.vk, pressed_.hid});
        return true;
    }
    if (!asked_) return false;
    // Loops only to skip the line feed of a CR LF pair: 13, 10 gives one Return, 10, 10 gives two.
    // The flag outlives the call, so a pair split between two reads still counts once.
    while (next_ < pending_.size()) {
        uint8_t c = uint8_t(pending_[next_++]);
        const bool lineFeedOfCrLf = c == kLineFeed && afterCarriageReturn_;
        afterCarriageReturn_ = c == kReturn;
        if (lineFeedOfCrLf) continue;
        // A terminal's Return and Backspace are the window system's characters 13 and 8.
        if (c == kLineFeed) c = kReturn;
        if (c == kDelete) c = kBackspace;
        pressed_ = {};
        if (keyOf(c, pressed_)) window::postMessage(Message{MessageKind::KeyDown, pressed_.vk, pressed_.hid});
        window::postMessage(Message{MessageKind::Char, c});
        characterFrame_ = frame;
        return true;
    }
    return false;
}

StdinKeyboard::~StdinKeyboard() {
    if (terminalSwitched_) platform::input::restoreTerminal();
}

bool StdinKeyboard::afterFrame() {
    const input::KeyDemand demand = input::takeKeyDemand();
    asked_ = demand != input::KeyDemand::None;
    if (asked_ && !terminalSwitched_) {
        platform::input::terminalCharacterMode();
        terminalSwitched_ = true;
    }
    // A character sent in this very frame has still to be released, so the wait may yet complete.
    if (ranOut_ || demand != input::KeyDemand::Wait || characterFrame_ == lastFrame_) return false;
    if (!ended_ || next_ < pending_.size()) return false;
    std::fputs("vantor: the program waits for a key, but standard input has ended\n", stderr);
    window::postQuit();
    ranOut_ = true;
    return true;
}

}  // namespace vantor::host
