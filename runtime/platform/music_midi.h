// Standard MIDI files (formats 0 and 1) read into one timed list of channel
// messages. The reader is bounded: a damaged or hostile file is refused, never
// read past its end or expanded without limit.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantor::platform::music::midi {

struct Event {
    double ms = 0;       // from the start of the piece, at the tempo as written
    uint8_t status = 0;  // channel message status (0x80-0xEF)
    uint8_t data1 = 0, data2 = 0;
};

struct Song {
    std::vector<Event> events;  // in time order
    double lengthMs = 0;        // the time of the last event or end of track
};

// Most channel messages a song may hold (bounds memory for hostile files).
inline constexpr size_t kMaxEvents = 4'000'000;

// The song in `bytes`, or nothing with `why` set.
std::optional<Song> parse(std::span<const uint8_t> bytes, std::string* why = nullptr);

}  // namespace vantor::platform::music::midi
