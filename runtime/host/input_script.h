// Timed input for scripted runs (`vantor run --input SCRIPT`): window events
// posted before given frames. The format is described in docs/cli.md.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/window.h"

namespace vantor::host {

class InputScript {
public:
    // Parses script text; on failure `error` holds "line N: reason".
    bool parse(std::string_view text, std::string& error);
    bool load(const std::string& path, std::string& error);

    // Posts the messages scheduled for frame `frame` (frames count from 1) and
    // those of earlier frames not yet posted; true when any were posted.
    bool deliver(int64_t frame);
    bool empty() const { return events_.empty(); }

    // Name of the virtual joystick that joystick events drive.
    static constexpr const char* kJoystickName = "Vantor Virtual Joystick";
    bool usesJoystick() const { return joystickIndex_ != kNoJoystick; }
    // Attaches the virtual joystick when the script uses one; call before the
    // input devices start, so that it is found as the start-up joystick.
    bool attachDevices();

private:
    enum class Target : uint8_t { Window, JoystickAxis, JoystickButton };
    struct Event {
        int64_t frame;
        platform::window::Message message;
        Target target = Target::Window;  // joystick events: value, key = axis or button
    };
    static constexpr int kNoJoystick = -2;
    int joystickIndex_ = kNoJoystick;  // -1 after a failed attach
    std::vector<Event> events_;
    size_t next_ = 0;
};

}  // namespace vantor::host
