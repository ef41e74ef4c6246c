// MIDI reader: any bytes give a song or a refusal, never a crash; a song's
// events are in time order within its length and are channel messages.
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/platform/music_midi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor::platform::music;
    const auto song = midi::parse(std::span<const uint8_t>(data, size));
    if (!song) return 0;
    if (song->events.size() > midi::kMaxEvents) __builtin_trap();
    double last = 0;
    for (const midi::Event& e : song->events) {
        if (e.ms < last || e.ms > song->lengthMs || e.status < 0x80 || e.status > 0xEF) __builtin_trap();
        last = e.ms;
    }
    return 0;
}
