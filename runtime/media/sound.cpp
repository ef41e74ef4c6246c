// Numbered sounds: loading from wave files, play states, volume, frequency,
// pan, cloning, and the host's sound steps.
//
// SOUND PLAYING[ answers whether the sound is audible now, LOOP SOUND makes a
// sound that plays once go on looped from where it stands, and PLAY, LOOP and
// STOP SOUND clear the paused flag.
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/strings.h"
#include "runtime/files/media_pack.h"
#include "runtime/media/sound_slots.h"
#include "runtime/media/wave_file.h"
#include "runtime/platform/files.h"

namespace vantor::media::sound {

using core::intOperand;
using core::operand;
using core::raiseError;
using core::raiseWarning;

// Slots and positions are indexed directly by sound number, so no range-checked number reaches
// entry 0. A slot whose exists flag is set always holds a voice, which is why handlers use it
// untested.
SoundState state;

// Listener defaults given when the device opens. The doppler factor 100 lies
// outside what a listener accepts (0-10), so the default 1 stays in effect.
constexpr float kDistanceFactor = 1.0f, kRolloffFactor = 1.0f, kDopplerFactor = 100.0f;
constexpr int32_t kMinVolume = 0, kMaxVolume = 100;
constexpr int32_t kMinFrequency = 100, kMaxFrequency = 100000;
constexpr int32_t kMinPan = -10000, kMaxPan = 10000;
// A wave file is read whole; nothing larger than the largest sample plus its
// headers is read at all.
constexpr uint64_t kMaxWaveFileBytes = uint64_t(wave::kMaxDataBytes) + (1u << 20);

Slot* existing(int32_t n) {
    if (!inRange(n)) return raiseError(kRange), nullptr;
    Slot& s = state.slots[size_t(n)];
    if (!s.exists) return raiseWarning(kMissing), nullptr;
    return &s;
}

bool ensureDevice() {
    if (audio::isOpen()) return true;
    // A failed open is tried and reported just once; later loads end here without a second engine
    // error until release() clears the flag.
    if (state.deviceTried) return false;
    state.deviceTried = true;
    std::string why;
    if (!audio::open(&why)) {
        core::reportEngineError("Failed to create DirectSound Interface");
        return false;
    }
    audio::setDistanceFactor(kDistanceFactor);
    audio::setRolloffFactor(kRolloffFactor);
    audio::setListenerVelocity({});
    audio::setDopplerFactor(kDopplerFactor);
    // Listener commands may have stored a position and angles while the device was closed. They
    // are applied now, not deferred, so the first sound is already heard from there.
    audio::setListenerPosition(state.listenerPosition, false);
    const Orientation o = listenerOrientation(state.listenerAngles.x, state.listenerAngles.y, state.listenerAngles.z);
    audio::setListenerOrientation(o.front, o.top, false);
    return true;
}

void sync() {
    if (audio::isOpen()) audio::advance();
}

// n must already be in range; an empty slot may be passed. A sample shared with clones lives until
// its last holder lets go, and volume, speed and pan stay stale until settle().
void deleteSound(int32_t n) {
    Slot& s = state.slots[size_t(n)];
    s.voice.reset();
    s.sample.reset();
    s.exists = false;
}

namespace {

// The slot as after a load: exists, flags clear, volume, speed and pan at their
// defaults. The stored position is kept.
void settle(Slot& s, bool is3d) {
    s.exists = true;
    s.is3d = is3d;
    s.playing = s.paused = s.looping = false;
    s.volume = kDefaultVolume;
    s.speed = kDefaultSpeed;
    s.pan = kDefaultPan;
}

// Reads and checks the wave file and makes its sample; null when it cannot.
std::shared_ptr<audio::Sample> loadSample(const std::string& name, audio::Kind kind) {
    std::vector<uint8_t> bytes;
    if (!platform::files::readFile(files::pack::locate(name, "dat"), bytes, kMaxWaveFileBytes)) return nullptr;
    // The parsed wave's samples are a view into bytes, so bytes has to stay alive until makeSample
    // has returned.
    const std::optional<wave::Wave> w = wave::parse(bytes);
    if (!w || !wave::playable(*w)) return nullptr;
    const audio::Format format{w->channels, w->bitsPerSample, int(w->sampleRate)};
    return audio::makeSample(format, w->samples, kind);
}

void load(bool is3d) {
    const std::string name = core::stringOf(operand());
    const int32_t n = intOperand();
    if (!inRange(n)) return raiseError(kRange);
    sync();
    // The old sound goes before the new one is tried, so a load that fails leaves the number
    // empty.
    deleteSound(n);
    if (!ensureDevice()) return raiseWarning(kNotLoaded);
    const audio::Kind kind = is3d ? audio::Kind::spatial : audio::Kind::plain;
    std::shared_ptr<audio::Sample> sample = loadSample(name, kind);
    // makeVoice gives null for a null sample, so the one test below covers an unreadable file as
    // well as a voice that cannot be made.
    std::unique_ptr<audio::Voice> voice = audio::makeVoice(sample, kind);
    if (!voice) return raiseWarning(kNotLoaded);
    Slot& s = state.slots[size_t(n)];
    s.sample = std::move(sample);
    s.voice = std::move(voice);
    if (is3d) {
        s.voice->setDistances(100.0f, 5000.0f);
        s.voice->setPosition({}, true);
    }
    settle(s, is3d);
}

void loadSound() { load(false); }

void deleteSoundCommand() {
    const int32_t n = intOperand();
    if (!existing(n)) return;
    sync();
    deleteSound(n);
}

void playSound() {
    Slot* s = existing(intOperand());
    if (!s) return;
    sync();
    // Rewinding first makes a sound that is already playing, or paused halfway, begin again from
    // its start; loopSound() leaves this out to keep the position.
    s->voice->stop();
    s->voice->rewind();
    s->voice->play(false);
    s->playing = true;
    s->looping = false;
    s->paused = false;
}

void stopSound() {
    Slot* s = existing(intOperand());
    if (!s) return;
    sync();
    s->voice->stop();
    s->voice->rewind();
    s->playing = s->looping = s->paused = false;
}

void pauseSound() {
    Slot* s = existing(intOperand());
    if (!s) return;
    sync();
    // No rewind here, and the looping flag is kept: resumeSound() needs both the position and the
    // flag to go on as before.
    s->voice->stop();
    s->paused = true;
}

void resumeSound() {
    Slot* s = existing(intOperand());
    if (!s) return;
    sync();
    // The paused flag is not tested, so a stopped sound is started too. A voice that already plays
    // is left alone.
    if (!s->voice->isPlaying()) s->voice->play(s->looping);
    s->paused = false;
}

// A sound that plays once goes on looped from where it stands; a stopped or
// paused one starts looped from where its position stands.
void loopSound() {
    Slot* s = existing(intOperand());
    if (!s) return;
    sync();
    s->voice->play(true);
    s->playing = s->looping = true;
    s->paused = false;
}

// One body for volume, speed and pan: the template arguments give the slot field, its limits, the
// error and the voice call. A refused value changes neither voice nor slot.
template <int32_t Slot::*Field, int32_t low, int32_t high, int error, void (audio::Voice::*apply)(int32_t)>
void setValue() {
    Slot* s = existing(intOperand());
    const int32_t v = intOperand();
    if (!s) return;
    if (v < low || v > high) return raiseError(error);
    sync();
    // Volume is turned into attenuation in hundredths of a decibel: 100 gives 0 (full), 75 gives
    // -2500 and 0 gives -10000 (silent). The slot keeps the number as given, so the query answers
    // in the command's own scale.
    if constexpr (Field == &Slot::volume)
        (s->voice.get()->*apply)((kMaxVolume - v) * -100);
    else
        (s->voice.get()->*apply)(v);
    s->*Field = v;
}

void cloneSound() {
    const int32_t dest = intOperand();
    const int32_t source = intOperand();
    if (!inRange(dest) || !inRange(source)) return raiseError(kRange);
    // Without this test deleteSound(dest) would destroy the very sound being copied, since from is
    // a reference into the table.
    if (dest == source) return raiseError(kSameClone);
    const Slot& from = state.slots[size_t(source)];
    if (!from.exists) return raiseError(kNoCloneSource);
    sync();
    deleteSound(dest);
    // The clone is a plain voice even when the source is a 3D sound. By now dest has been deleted,
    // so a failure here leaves it empty.
    std::unique_ptr<audio::Voice> voice = audio::isOpen() ? audio::makeVoice(from.sample, audio::Kind::plain) : nullptr;
    if (!voice) return raiseError(kCannotClone);
    Slot& to = state.slots[size_t(dest)];
    to.sample = from.sample;
    to.voice = std::move(voice);
    settle(to, false);
}

void soundExist() {
    core::Cell& result = operand();
    const int32_t n = intOperand();
    if (!inRange(n)) return raiseError(kRange);
    result.i = state.slots[size_t(n)].exists ? 1 : 0;
}

void soundPlaying() {
    core::Cell& result = operand();
    Slot* s = existing(intOperand());
    if (!s) return;
    sync();
    // A sound played once ends by itself without a handler running, so the flag is refreshed from
    // the voice before it is answered.
    s->playing = s->voice->isPlaying();
    result.i = s->playing ? 1 : 0;
}

template <auto Field>
void query() {
    core::Cell& result = operand();
    Slot* s = existing(intOperand());
    if (!s) return;
    if constexpr (std::is_same_v<decltype(Field), bool Slot::*>)
        result.i = (s->*Field) ? 1 : 0;
    else
        result.i = s->*Field;
}

constexpr core::HandlerEntry kHandlers[] = {
    {3001, loadSound},
    {3002, deleteSoundCommand},
    {3003, playSound},
    {3004, stopSound},
    {3005, pauseSound},
    {3006, resumeSound},
    {3007, loopSound},
    {3008, setValue<&Slot::volume, kMinVolume, kMaxVolume, kBadVolume, &audio::Voice::setAttenuation>},
    {3009, setValue<&Slot::speed, kMinFrequency, kMaxFrequency, kBadFrequency, &audio::Voice::setFrequency>},
    {3010, setValue<&Slot::pan, kMinPan, kMaxPan, kBadPan, &audio::Voice::setPan>},
    {3011, [] { load(true); }},
    {3021, cloneSound},
    {3051, soundExist},
    {3052, soundPlaying},
    {3053, query<&Slot::paused>},
    {3054, query<&Slot::looping>},
    {3055, query<&Slot::volume>},
    {3056, query<&Slot::speed>},
    {3057, query<&Slot::pan>},
    {3058, query<&Slot::is3d>},
};

void deleteAll() {
    for (int32_t n = kFirstSound; n <= kLastSound; ++n) deleteSound(n);
}

}  // namespace

bool start() { return true; }

void commitFrame() {
    if (!audio::isOpen()) return;
    // Loopback sound up to now is rendered with the old positions before the frame's deferred
    // moves are applied; the reverse order would move sounds too early.
    audio::advance();
    audio::commitDeferred();
}

void engineStop() {
    sync();
    for (Slot& s : state.slots)
        if (s.exists) {
            s.voice->stop();
            s.voice->rewind();
        }
    deleteAll();
}

void release() {
    deleteAll();
    audio::close();
    state.deviceTried = false;
}

}  // namespace vantor::media::sound

namespace vantor::media {

core::HandlerTable soundHandlers() { return sound::kHandlers; }

void resetSound() {
    using namespace sound;
    // deleteSound() keeps positions, so they are cleared separately. The device stays open if it
    // was; if not, ensureDevice() later applies the zeroed listener values.
    for (int32_t n = kFirstSound; n <= kLastSound; ++n) deleteSound(n);
    state.positions.fill({});
    state.listenerPosition = state.listenerAngles = {};
    if (audio::isOpen()) {
        audio::setListenerPosition({}, false);
        const Orientation o = listenerOrientation(0, 0, 0);
        audio::setListenerOrientation(o.front, o.top, false);
    }
}

}  // namespace vantor::media
