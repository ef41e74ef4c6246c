// The music backend of builds and runs without a synthesiser or decoder.
#include "runtime/platform/music.h"

namespace vantor::platform::music {

namespace {

// Playback that never starts: open() fails with a fixed reason, and the other overrides ignore the
// alias and answer as for a piece that is not open. The Player members not overridden here run
// their base versions.
class NullPlayer final : public Player {
public:
    bool open(std::string_view, const std::string&, std::string* why) override {
        // The reason is optional, so a caller may pass null.
        if (why) *why = "no music playback available";
        return false;
    }
    int64_t length(std::string_view) override { return 0; }
    int64_t position(std::string_view) override { return 0; }
    bool play(std::string_view, bool) override { return false; }
    bool stop(std::string_view) override { return false; }
    bool pause(std::string_view) override { return false; }
    bool resume(std::string_view) override { return false; }
    bool playing(std::string_view) override { return false; }
    void close(std::string_view) override {}
};

}  // namespace

std::unique_ptr<Player> makeNullPlayer() { return std::make_unique<NullPlayer>(); }

}  // namespace vantor::platform::music
