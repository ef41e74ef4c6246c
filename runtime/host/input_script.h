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

private:
    struct Event {
        int64_t frame;
        platform::window::Message message;
    };
    std::vector<Event> events_;
    size_t next_ = 0;
};

}  // namespace vantor::host
