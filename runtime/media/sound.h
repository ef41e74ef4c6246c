// Sound and speech: numbered sounds 1-1024 loaded from wave files, played once
// or looped, optionally placed in space around one listener; the speech
// commands, for which no engine exists.
#pragma once
#include <cstdint>

#include "runtime/core/dispatch.h"
#include "runtime/platform/audio.h"

namespace vantor::media {
core::HandlerTable soundHandlers();    // load, play, stop, volume, speed, pan, clone, queries
core::HandlerTable sound3dHandlers();  // 3D sounds and the listener
core::HandlerTable speechHandlers();   // SAY, SAY TO SOUND, SAY TO FILE, SPEECH EXIST[
void resetSound();                     // start of a run: no sounds, positions and listener at 0
}  // namespace vantor::media

namespace vantor::media::sound {

inline constexpr int32_t kFirstSound = 1, kLastSound = 1024;

// --- Host steps ---
bool start();        // start-up: the device itself opens when a sound first needs it
void commitFrame();  // post-frame: render the loopback output, commit deferred 3D settings
void engineStop();   // end of the program: every sound stopped, rewound and deleted
void release();      // shut-down: the device

// The listener's front and top vectors for angles in degrees (x, then y, then z
// rotation applied to the unrotated front (0, 0, 1) and top (0, 1, 0)).
struct Orientation {
    platform::audio::Vec3 front, top;
};
Orientation listenerOrientation(float ax, float ay, float az);

}  // namespace vantor::media::sound
