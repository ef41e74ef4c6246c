// Music: numbered pieces 1-32 loaded from MIDI or sound files, played once or looped
// (the loop is the engine's own: a poll every eleventh frame restarts the
// current piece at its end), paused, resumed, with volume and tempo.
#pragma once
#include "runtime/core/dispatch.h"

namespace vantor::media {
core::HandlerTable musicHandlers();  // load, play, loop, stop, pause, resume, volume, speed, queries
void resetMusic();                   // start of a run: no music, no current music
}  // namespace vantor::media

namespace vantor::media::music {
// --- Host steps ---
bool start();       // start-up: nothing is opened until a program loads music
void poll();        // post-frame: render what played, watch the current music for its end
void engineStop();  // end of the program: every piece stopped and closed
void release();     // shut-down: the player
}  // namespace vantor::media::music
