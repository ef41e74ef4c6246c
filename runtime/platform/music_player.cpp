// The music player: pieces opened under their aliases, each a MIDI piece or a
// decoded sound file chosen by the file's first bytes. Time comes from
// platform::clock, so under the virtual clock a piece ends at the same frame
// on every run.
#include <algorithm>
#include <map>

#include "runtime/platform/clock.h"
#include "runtime/platform/files.h"
#include "runtime/platform/music.h"
#include "runtime/platform/music_piece.h"

namespace vantor::platform::music {
namespace {

constexpr uint32_t kMaxCatchUpMs = 1000;  // longest stretch rendered at once

// Standard MIDI files start with their header chunk; anything else goes to the decoder.
bool isMidi(const std::string& path) {
    files::MappedFile file;
    if (!file.open(path)) return false;
    const auto b = file.bytes();
    return b.size() >= 4 && b[0] == 'M' && b[1] == 'T' && b[2] == 'h' && b[3] == 'd';
}

class FilePlayer final : public Player {
public:
    bool open(std::string_view alias, const std::string& path, std::string* why) override {
        close(alias);
        std::unique_ptr<Piece> piece = isMidi(path) ? openMidiPiece(path, why) : openDecodedPiece(path, why);
        if (!piece) return false;
        if (pieces_.empty()) last_ = clock::now();
        pieces_.emplace(std::string(alias), std::move(piece));
        return true;
    }
    int64_t length(std::string_view alias) override {
        return withPiece(alias, [](Piece& p) { return p.lengthMs(); });
    }
    int64_t position(std::string_view alias) override {
        return withPiece(alias, [](Piece& p) { return p.positionMs(); });
    }
    bool play(std::string_view alias, bool) override { return act(alias, &Piece::play); }
    bool stop(std::string_view alias) override { return act(alias, &Piece::stop); }
    bool pause(std::string_view alias) override { return act(alias, &Piece::pause); }
    bool resume(std::string_view alias) override { return act(alias, &Piece::play); }
    bool playing(std::string_view alias) override {
        return withPiece(alias, [](Piece& p) { return p.playing(); });
    }
    void close(std::string_view alias) override {
        if (auto it = pieces_.find(alias); it != pieces_.end()) pieces_.erase(it);
    }
    void setVolume(std::string_view alias, int32_t v) override {
        withPiece(alias, [v](Piece& p) { return p.setVolume(v), true; });
    }
    void setSpeed(std::string_view alias, int32_t s) override {
        withPiece(alias, [s](Piece& p) { return p.setSpeed(s), true; });
    }
    void advance() override {
        const uint32_t now = clock::now();
        const uint32_t elapsed = std::min(now - last_, kMaxCatchUpMs);
        last_ = now;
        if (elapsed == 0) return;
        for (auto& [alias, piece] : pieces_) piece->render(elapsed);
    }

private:
    template <class F>
    auto withPiece(std::string_view alias, F f) -> decltype(f(std::declval<Piece&>())) {
        auto it = pieces_.find(alias);
        if (it == pieces_.end()) return {};
        return f(*it->second);
    }
    bool act(std::string_view alias, void (Piece::*what)()) {
        return withPiece(alias, [what](Piece& p) { return (p.*what)(), true; });
    }
    std::map<std::string, std::unique_ptr<Piece>, std::less<>> pieces_;
    uint32_t last_ = 0;
};

}  // namespace

std::unique_ptr<Player> makeFilePlayer() { return std::make_unique<FilePlayer>(); }

}  // namespace vantor::platform::music
