// The sound table shared by the sound, 3D sound and speech handlers.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "runtime/media/sound.h"
#include "runtime/platform/audio.h"

namespace vantor::media::sound {

namespace audio = platform::audio;

// Error and warning codes of the sound commands.
enum Code : int {
    kRange = 3001,           // error: number outside 1-1024
    kNotLoaded = 3002,       // warning
    kAlreadyExists = 3003,   // error
    kMissing = 3004,         // warning
    kBadVolume = 3005,       // error
    kBadFrequency = 3006,    // error
    kBadPan = 3007,          // error
    kCannotClone = 3021,     // error
    kNoCloneSource = 3022,   // error
    kSameClone = 3023,       // error
    kNoSpeech = 3201,        // warning
};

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
