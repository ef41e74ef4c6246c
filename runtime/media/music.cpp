// The music table and its commands over the platform's music player. Each
// piece is opened under the alias "music" + its number.
//
// STOP MUSIC clears the paused flag too. SET MUSIC VOLUME and SET MUSIC SPEED
// take 0 to 100 percent (100 after loading, kept across plays).
#include "runtime/media/music.h"

#include <array>
#include <memory>
#include <string>
#include <type_traits>

#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/strings.h"
#include "runtime/files/media_pack.h"
#include "runtime/platform/files.h"
#include "runtime/platform/music.h"

namespace vantor::media::music {
namespace {

namespace err = core::error;
namespace player = platform::music;
using core::intOperand;
using core::operand;
using core::raiseError;
using core::raiseWarning;

// The table below has one slot more than there are pieces, so a number indexes it directly; 0
// fails inRange and is free to mean "no piece".
constexpr int32_t kFirst = 1, kLast = 32;
constexpr int32_t kPollEvery = 10;  // the poll runs when the counter passes this
constexpr int32_t kDefaultPercent = 100;

struct Record {
    bool exists = false, playing = false, paused = false, looping = false;
    // Both come from the player and are only compared with each other: length is read once at
    // load, position is refreshed by poll for the current piece alone.
    int64_t length = 0, position = 0;
    std::string path;  // kept to reopen the piece for looping
    int32_t volume = kDefaultPercent, speed = kDefaultPercent;
};

struct State {
    std::array<Record, kLast + 1> records;
    // Number of the piece that poll watches for its end, 0 for none; a later play takes the place
    // over.
    int32_t current = 0;
    int32_t frameCounter = 0;
    std::unique_ptr<player::Player> player;
} state;

std::string alias(int32_t n) { return "music" + std::to_string(n); }

// Makes the player on first use. deleteMusic, closeAll and poll test state.player themselves, so
// that cleaning up or polling before any load does not create one.
player::Player& thePlayer() {
    if (!state.player) state.player = player::makeFilePlayer();
    return *state.player;
}

bool inRange(int32_t n) { return n >= kFirst && n <= kLast; }

// Gives null after raising an error for a bad number or only a warning for an empty slot; callers
// just return on null.
Record* existing(int32_t n) {
    if (!inRange(n)) return raiseError(err::MusicNumberRange), nullptr;
    Record& r = state.records[size_t(n)];
    if (!r.exists) return raiseWarning(err::MusicDoesNotExist), nullptr;
    return &r;
}

// A program's name as the player opens it: a name with a drive ("C:...") or an
// absolute one (a media pack's temporary copy) as given, any other under the
// current directory.
std::string fullPath(const std::string& name) {
    if ((name.size() > 1 && name[1] == ':') || (!name.empty() && name[0] == '/'))
        return platform::files::resolvePath(name);
    return platform::files::resolvePath(platform::files::currentDir() + "/" + name);
}

// Opens the piece and applies the record's volume and speed.
bool reopen(int32_t n, const Record& r) {
    player::Player& p = thePlayer();
    if (!p.open(alias(n), r.path, nullptr)) return false;
    // The percentages live in the record, so a piece closed and reopened at its loop point keeps
    // them: a volume of 40 is still 40 on the next pass.
    p.setVolume(alias(n), r.volume);
    p.setSpeed(alias(n), r.speed);
    return true;
}

void deleteMusic(int32_t n) {
    Record& r = state.records[size_t(n)];
    if (state.player && state.player->stop(alias(n))) {
        state.player->close(alias(n));
        state.current = 0;
    }
    r = Record{};
}

void loadMusic() {
    const std::string name = core::stringOf(operand());
    const int32_t n = intOperand();
    if (!inRange(n)) return raiseError(err::MusicNumberRange);
    Record& r = state.records[size_t(n)];
    // Must come before the path is set, since deleteMusic resets the whole record. The old piece
    // is therefore gone even if the new file fails to open.
    if (r.exists) deleteMusic(n);
    r.path = fullPath(files::pack::locate(name, "mid"));
    if (!reopen(n, r)) {
        r = Record{};
        return raiseWarning(err::MusicCannotLoad);
    }
    // The length can be asked for only now that reopen has opened the alias.
    r.length = thePlayer().length(alias(n));
    r.exists = true;
}

void deleteCommand() {
    const int32_t n = intOperand();
    if (existing(n)) deleteMusic(n);
}

// Looping is only a flag here, which poll reads when the piece ends. The flags change after the
// player has accepted the play, so a refused one leaves the record as it was.
void start(bool looped) {
    const int32_t n = intOperand();
    Record* r = existing(n);
    if (!r || !thePlayer().play(alias(n), false)) return;
    state.current = n;
    r->looping = looped;
    r->playing = true;
    r->paused = false;
}

void stopMusic() {
    const int32_t n = intOperand();
    Record* r = existing(n);
    if (!r || !thePlayer().stop(alias(n))) return;
    state.current = 0;
    r->playing = r->looping = r->paused = false;
}

void pauseMusic() {
    const int32_t n = intOperand();
    Record* r = existing(n);
    if (!r) return;
    // playing stays true during a pause, so a second pause passes this test and is ignored without
    // a warning by the next one.
    if (!r->playing) return raiseWarning(err::MusicNotPlaying);
    if (r->paused || !thePlayer().pause(alias(n))) return;
    r->paused = true;
}

void resumeMusic() {
    const int32_t n = intOperand();
    Record* r = existing(n);
    if (!r || !r->paused || !thePlayer().resume(alias(n))) return;
    r->paused = false;
}

// One handler body for volume and speed: Field is where the percentage is kept, Code the error for
// a value outside 0 to 100, Apply the player's setter.
template <int32_t Record::*Field, int Code, void (player::Player::*Apply)(std::string_view, int32_t)>
void setPercent() {
    const int32_t n = intOperand();
    const int32_t value = intOperand();
    // The piece is checked before the value, so 150 percent for an empty slot gives the
    // missing-piece warning, not the range error.
    Record* r = existing(n);
    if (!r) return;
    if (value < 0 || value > 100) return raiseError(Code);
    r->*Field = value;
    (thePlayer().*Apply)(alias(n), value);
}

template <auto Field>
void query() {
    // The result operand comes before the number and must be taken first. It is left unwritten
    // when the piece does not exist.
    core::Cell& result = operand();
    Record* r = existing(intOperand());
    if (!r) return;
    if constexpr (std::is_same_v<decltype(Field), bool Record::*>)
        result.i = (r->*Field) ? 1 : 0;
    else
        result.i = r->*Field;
}

// Does not go through existing, because an empty slot is a valid answer here (0) and not a
// warning.
void musicExist() {
    core::Cell& result = operand();
    const int32_t n = intOperand();
    if (!inRange(n)) return raiseError(err::MusicNumberRange);
    result.i = state.records[size_t(n)].exists ? 1 : 0;
}

constexpr core::HandlerEntry kHandlers[] = {
    {3501, loadMusic},
    {3502, deleteCommand},
    {3503, [] { start(false); }},
    {3504, stopMusic},
    {3505, pauseMusic},
    {3506, resumeMusic},
    {3507, [] { start(true); }},
    {3508, setPercent<&Record::volume, err::MusicVolumeRange, &player::Player::setVolume>},
    {3509, setPercent<&Record::speed, err::MusicSpeedRange, &player::Player::setSpeed>},
    {3551, musicExist},
    {3552, query<&Record::playing>},
    {3553, query<&Record::paused>},
    {3554, query<&Record::looping>},
    {3555, query<&Record::volume>},
    {3556, query<&Record::speed>},
};

void closeAll() {
    if (state.player)
        for (int32_t n = 0; n <= kLast; ++n) {
            state.player->stop(alias(n));
            state.player->close(alias(n));
        }
    state.records.fill({});
    state.current = 0;
    state.frameCounter = 0;
}

}  // namespace

bool start() { return true; }

void poll() {
    if (!state.player) return;
    player::Player& p = *state.player;
    // Runs on every call, ahead of the tests for a current piece and for the counter, which limit
    // only the end check.
    p.advance();
    const int32_t n = state.current;
    if (n == 0) return;
    // Calls 1 to 10 return here; the 11th raises the counter to 11, resets it and checks the
    // position.
    if (++state.frameCounter <= kPollEvery) return;
    state.frameCounter = 0;
    Record& r = state.records[size_t(n)];
    r.position = p.position(alias(n));
    if (r.position < r.length) return;
    if (!p.stop(alias(n)) || !r.looping) return;
    // The piece is closed and opened again under the same alias from the path in its record, then
    // played from there.
    p.close(alias(n));
    if (reopen(n, r)) p.play(alias(n), false);
}

void engineStop() { closeAll(); }

void release() {
    // Pieces are closed while the player still exists; a load after this would make a new player.
    closeAll();
    state.player.reset();
}

}  // namespace vantor::media::music

namespace vantor::media {
core::HandlerTable musicHandlers() { return music::kHandlers; }
void resetMusic() { music::closeAll(); }
}  // namespace vantor::media
