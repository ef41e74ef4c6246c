/*
 * Turns script text into a list of timed events and hands them out frame by frame. Each script
 * line is read word by word into window messages or virtual joystick changes, and the finished
 * list is sorted by frame. A cursor into the list moves forward as frames are delivered, and
 * parsing rewinds it. When a line uses the joystick, the device has to be attached between parsing
 * and the first delivery, because joystick events are sent to its index.
 */
#include "runtime/host/input_script.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/platform/input.h"

namespace vantor::host {

namespace {

// The virtual joystick: x, y, z, three rotations and two sliders; 32 buttons.
constexpr int kJoystickAxes = 8;
constexpr int kJoystickButtons = 32;

using platform::window::Message;
using platform::window::MessageKind;

// Cuts the next word off the front of rest and returns it as a view into the same text. The
// separator after the word stays in rest, which is why char and type remove one character before
// taking their text. An empty result means that no word was left.
std::string_view nextWord(std::string_view& rest) {
    size_t i = rest.find_first_not_of(" \t");
    if (i == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(i);
    size_t end = rest.find_first_of(" \t");
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return word;
}

// Accepts only a whole decimal number: from_chars must succeed and also stop at the end of the
// word, so 12x and values beyond int64_t are refused. A leading minus is allowed, a leading plus
// is not.
bool toInt(std::string_view word, int64_t& out) {
    if (word.empty()) return false;
    auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc() && p == word.data() + word.size();
}

// Folds only word, so name has to be in lower case already. The cast is needed because tolower is
// undefined for negative char values.
bool lower(std::string_view word, std::string_view name) {
    return word.size() == name.size() && std::equal(word.begin(), word.end(), name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// "left", "right" or "middle" and the message kinds of its press and release.
bool buttonKinds(std::string_view word, MessageKind& down, MessageKind& up) {
    if (lower(word, "left")) {
        down = MessageKind::LButtonDown;
        up = MessageKind::LButtonUp;
        return true;
    }
    if (lower(word, "right")) {
        down = MessageKind::RButtonDown;
        up = MessageKind::RButtonUp;
        return true;
    }
    if (lower(word, "middle")) {
        down = MessageKind::MButtonDown;
        up = MessageKind::MButtonUp;
        return true;
    }
    return false;
}

}  // namespace

bool InputScript::parse(std::string_view text, std::string& error) {
    events_.clear();
    next_ = 0;
    joystickIndex_ = kNoJoystick;
    int lineNumber = 0;
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        ++lineNumber;
        // load reads the file in binary, so a CRLF line still ends in a carriage return here,
        // which would otherwise stick to its last word.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            events_.clear();
            return false;
        };
        std::string_view rest = line;
        std::string_view first = nextWord(rest);
        if (first.empty() || first[0] == '#') continue;
        int64_t frame;
        if (!toInt(first, frame) || frame < 1) return fail("expected a frame number (1 or more)");
        const std::string_view verb = nextWord(rest);
        const auto add = [&](MessageKind kind, int32_t value = 0, int32_t key = 0, int32_t x = 0, int32_t y = 0) {
            events_.push_back({frame, Message{kind, value, key, x, y}});
        };
        if (lower(verb, "key") || lower(verb, "keydown") || lower(verb, "keyup")) {
            const std::string_view name = nextWord(rest);
            platform::window::KeyCode code;
            if (!platform::window::keyByName(name, code)) return fail("unknown key '" + std::string(name) + "'");
            // key sets both flags, keydown only press and keyup only release. With frame 5, key
            // gives a KeyDown in frame 5 and a KeyUp in frame 6, while keyup gives its KeyUp in
            // frame 5.
            const bool press = !lower(verb, "keyup"), release = !lower(verb, "keydown");
            if (press) {
                add(MessageKind::KeyDown, code.vk, code.hid);
                // The characters a window system produces for these keys by themselves.
                if (code.vk == 0x0D || code.vk == 0x08 || code.vk == 0x09 || code.vk == 0x1B)
                    add(MessageKind::Char, code.vk);
            }
            // `key` releases in the next frame, as a finger does: a release in the
            // press's own frame would clear the character before a program read it.
            if (release)
                events_.push_back({frame + (press ? 1 : 0), Message{MessageKind::KeyUp, code.vk, code.hid, 0, 0}});
        } else if (lower(verb, "char")) {
            // The rest of the line after one separator, spaces included.
            if (!rest.empty()) rest.remove_prefix(1);
            if (rest.empty()) return fail("char needs text");
            for (char c : rest) add(MessageKind::Char, static_cast<unsigned char>(c));
        } else if (lower(verb, "type")) {
            // One character per frame from this one on, as a typist gives them
            // to a program that reads the latest character once per frame.
            if (!rest.empty()) rest.remove_prefix(1);
            if (rest.empty()) return fail("type needs text");
            for (size_t i = 0; i < rest.size(); ++i)
                events_.push_back(
                    {frame + int64_t(i), Message{MessageKind::Char, static_cast<unsigned char>(rest[i]), 0, 0, 0}});
        } else if (lower(verb, "mouse")) {
            int64_t x, y;
            if (!toInt(nextWord(rest), x) || !toInt(nextWord(rest), y)) return fail("mouse needs X Y");
            add(MessageKind::MouseMove, 0, 0, int32_t(x), int32_t(y));
        } else if (lower(verb, "click") || lower(verb, "press") || lower(verb, "release")) {
            MessageKind down, up;
            if (!buttonKinds(nextWord(rest), down, up)) return fail("expected left, right or middle");
            int64_t x = 0, y = 0;
            // The position is optional, but an X requires a Y. "5 click left 10 20" queues a move,
            // a press and a release at 10, 20, all in frame 5; without a position there is no move
            // and the button messages carry 0, 0.
            const std::string_view xs = nextWord(rest);
            if (!xs.empty() && (!toInt(xs, x) || !toInt(nextWord(rest), y))) return fail("expected X Y");
            if (!xs.empty()) add(MessageKind::MouseMove, 0, 0, int32_t(x), int32_t(y));
            if (!lower(verb, "release")) add(down, 0, 0, int32_t(x), int32_t(y));
            if (!lower(verb, "press")) add(up, 0, 0, int32_t(x), int32_t(y));
        } else if (lower(verb, "wheel")) {
            int64_t steps;
            if (!toInt(nextWord(rest), steps)) return fail("wheel needs a step count");
            add(MessageKind::MouseWheel, int32_t(steps));
        } else if (lower(verb, "joystick")) {
            // joystick axis N VALUE | joystick press N | joystick release N
            const std::string_view what = nextWord(rest);
            int64_t n, v = 0;
            if (!toInt(nextWord(rest), n) || n < 0) return fail("joystick needs an axis or button number");
            if (lower(what, "axis")) {
                if (n >= kJoystickAxes) return fail("joystick axes are 0 to " + std::to_string(kJoystickAxes - 1));
                if (!toInt(nextWord(rest), v) || v < -32768 || v > 32767)
                    return fail("joystick axis needs a value from -32768 to 32767");
                // Quit is only a filler here: the target keeps deliver from posting this message,
                // which only carries the axis position in value and the axis number in key.
                events_.push_back({frame, Message{MessageKind::Quit, int32_t(v), int32_t(n)}, Target::JoystickAxis});
            } else if (lower(what, "press") || lower(what, "release")) {
                if (n >= kJoystickButtons)
                    return fail("joystick buttons are 0 to " + std::to_string(kJoystickButtons - 1));
                events_.push_back({frame, Message{MessageKind::Quit, lower(what, "press") ? 1 : 0, int32_t(n)},
                                   Target::JoystickButton});
            } else {
                return fail("expected joystick axis, press or release");
            }
            joystickIndex_ = -1;  // used; attachDevices attaches it
        } else if (lower(verb, "activate")) {
            add(MessageKind::Activate, 1);
        } else if (lower(verb, "deactivate")) {
            add(MessageKind::Activate, 0);
        } else if (lower(verb, "close")) {
            add(MessageKind::Destroy);
        } else {
            return fail("unknown event '" + std::string(verb) + "'");
        }
        // char and type have taken the rest of the line as text; the other events must have used
        // up all their words.
        if (!lower(verb, "char") && !lower(verb, "type") && !nextWord(rest).empty())
            return fail("unexpected text after the event");
    }
    // Lines may stand in any order, and key and type add events for later frames, so deliver can
    // stop at the first future event only after a sort. It is stable to keep script order within a
    // frame, such as a move before its click.
    std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return a.frame < b.frame; });
    return true;
}

// Must follow parse, which decides whether a joystick is used. If the input layer cannot start,
// the index stays -1, so usesJoystick still answers true.
bool InputScript::attachDevices() {
    if (!usesJoystick()) return true;
    joystickIndex_ = -1;
    if (!platform::input::start()) return false;
    joystickIndex_ = platform::input::attachVirtualJoystick(kJoystickName, kJoystickAxes, kJoystickButtons);
    return joystickIndex_ >= 0;
}

bool InputScript::load(const std::string& path, std::string& error) {
    std::error_code ec;
    // Opening a directory as a stream can succeed on POSIX systems, and the script would then look
    // empty. With ec, a missing path throws nothing here and fails at the open below.
    if (std::filesystem::is_directory(path, ec)) {
        error = "is a directory, not an input script";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), error);
}

// Sends events from next_ onward and stops at the first one for a later frame. A true result makes
// the main loop handle the new messages before it runs the frame; the next call for the same frame
// then finds nothing left and returns false.
bool InputScript::deliver(int64_t frame) {
    bool any = false;
    while (next_ < events_.size() && events_[next_].frame <= frame) {
        const Event& e = events_[next_];
        switch (e.target) {
            case Target::Window: platform::window::postMessage(e.message); break;
            case Target::JoystickAxis:
                platform::input::setVirtualAxis(joystickIndex_, e.message.key, int16_t(e.message.value));
                break;
            case Target::JoystickButton:
                platform::input::setVirtualButton(joystickIndex_, e.message.key, e.message.value != 0);
                break;
        }
        ++next_;
        any = true;
    }
    return any;
}

}  // namespace vantor::host
