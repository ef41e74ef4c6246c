// The sound table shared by the sound, 3D sound and speech handlers.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "runtime/core/errors.h"
#include "runtime/media/sound.h"
#include "runtime/platform/audio.h"

namespace vantor::media::sound {

namespace audio = platform::audio;

// Error (e) and warning (w) codes of the sound commands, under short names.
namespace err = core::error;
inline constexpr int kRange = err::SoundNumberRange;            // e
inline constexpr int kNotLoaded = err::SoundCannotLoad;         // w
inline constexpr int kAlreadyExists = err::SoundAlreadyExists;  // e
inline constexpr int kMissing = err::SoundDoesNotExist;         // w
inline constexpr int kBadVolume = err::SoundVolumeRange;        // e
inline constexpr int kBadFrequency = err::SoundFrequencyRange;  // e
inline constexpr int kBadPan = err::SoundPanRange;              // e
inline constexpr int kCannotClone = err::SoundCannotClone;      // e
inline constexpr int kNoCloneSource = err::SoundCloneNoSource;  // e
inline constexpr int kSameClone = err::SoundCloneNeedsBoth;     // e
inline constexpr int kNoSpeech = err::SpeechEngineNotFound;     // w

inline constexpr int32_t kDefaultVolume = 100, kDefaultSpeed = 11000, kDefaultPan = 0;

struct Slot {
    bool exists = false;
    bool is3d = false;
    bool playing = false, paused = false, looping = false;
    int32_t volume = kDefaultVolume, speed = kDefaultSpeed, pan = kDefaultPan;
    std::shared_ptr<audio::Sample> sample;  // shared with clones
    std::unique_ptr<audio::Voice> voice;
};

struct SoundState {
    std::array<Slot, kLastSound + 1> slots;
    std::array<audio::Vec3, kLastSound + 1> positions{};  // kept across loads and deletes
    audio::Vec3 listenerPosition, listenerAngles;
    bool deviceTried = false;
};
extern SoundState state;

inline bool inRange(int32_t n) { return n >= kFirstSound && n <= kLastSound; }

// The slot of an existing sound, or null after raising 3001 or 3004.
Slot* existing(int32_t n);
// Opens the audio device on first need (listener defaults applied); false
// without one (reported once as an engine error).
bool ensureDevice();
// Brings the loopback output up to the present before a play state is changed or read.
void sync();
void deleteSound(int32_t n);

}  // namespace vantor::media::sound
