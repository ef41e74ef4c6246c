/*
 * Turns the bytes of a standard MIDI file into one list of channel messages with times in
 * milliseconds. parse checks the header, then has readTrack collect each track's messages and
 * tempo changes in ticks into a shared list. Only when all tracks are in can the list be sorted by
 * tick and the tempo changes applied, since a tempo change in one track governs the others too.
 * Reads go through Reader, whose ok flag stays false after the first overrun, so callers may read
 * several values and check once.
 */
#include "runtime/platform/music_midi.h"

#include <algorithm>

namespace vantor::platform::music::midi {
namespace {

constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter note (120 bpm)
constexpr uint8_t kMetaTempo = 0x51;

struct Reader {
    std::span<const uint8_t> b;
    size_t at = 0;
    bool ok = true;

    // `at` never passes the end of the data, so the subtraction cannot wrap.
    bool has(size_t n) const { return ok && b.size() - at >= n; }
    uint8_t u8() {
        if (!has(1)) return ok = false, 0;
        return b[at++];
    }
    uint32_t be(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | u8();
        return v;
    }
    // Variable-length quantity: at most four bytes.
    uint32_t varlen() {
        // Seven bits per byte, high bit set while more follow: 0x81 0x48 gives 1 x 128 + 72 = 200.
        // A fourth byte that still asks for more is an error.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t c = u8();
            v = v << 7 | (c & 0x7F);
            if (!(c & 0x80)) return v;
        }
        ok = false;
        return 0;
    }
    void skip(uint64_t n) {
        if (!has(n))
            ok = false;
        else
            at += n;
    }
};

// An event in ticks, before tempo mapping; tempo changes are kept in line.
struct Raw {
    uint64_t tick;
    uint32_t order;  // keeps file order among events of the same tick
    Event e;
    uint32_t tempo;  // > 0: a tempo change (microseconds per quarter)
};

int dataBytes(uint8_t status) {
    const uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

// Times in a track are deltas, summed in `tick`. The track ends at its end-of-track event or
// simply where its data stops.
bool readTrack(Reader& r, std::vector<Raw>& out, uint64_t& endTick, std::string* why) {
    uint64_t tick = 0;
    uint8_t running = 0;
    while (r.has(1)) {
        tick += r.varlen();
        uint8_t c = r.u8();
        if (!r.ok) break;
        if (c == 0xFF) {
            const uint8_t type = r.u8();
            const uint32_t len = r.varlen();
            if (!r.has(len)) return fail(why, "truncated meta event");
            if (type == kMetaTempo && len == 3) {
                // Three bytes, high first: 07 A1 20 is 500000. A tempo of zero is dropped, as it
                // would make ticks last no time.
                const uint32_t t = uint32_t(r.b[r.at]) << 16 | uint32_t(r.b[r.at + 1]) << 8 | r.b[r.at + 2];
                if (t > 0) out.push_back({tick, uint32_t(out.size()), {}, t});
            }
            r.skip(len);
            if (type == 0x2F) break;  // end of track
            continue;
        }
        if (c == 0xF0 || c == 0xF7) {
            r.skip(r.varlen());
            running = 0;
            continue;
        }
        if (c >= 0xF0) return fail(why, "system message inside a track");
        uint8_t d1 = 0;
        // Running status: a byte below 0x80 is already the first data byte of a message that
        // repeats the last status. After 90 3C 40, the bytes 00 3E 40 mean delta 0 and another
        // note-on, for note 62.
        if (c & 0x80) {
            running = c;
            d1 = r.u8();
        } else {
            if (!running) return fail(why, "data byte without a status");
            d1 = c;
            c = running;
        }
        const uint8_t d2 = dataBytes(c) == 2 ? r.u8() : 0;
        if (!r.ok) break;
        // The list is shared, so the limit covers all tracks together.
        if (out.size() >= kMaxEvents) return fail(why, "too many events");
        out.push_back({tick, uint32_t(out.size()), {0, c, uint8_t(d1 & 0x7F), uint8_t(d2 & 0x7F)}, 0});
    }
    if (!r.ok) return fail(why, "truncated track");
    // The latest end of any track counts, including silence after its last message.
    endTick = std::max(endTick, tick);
    return true;
}

}  // namespace

std::optional<Song> parse(std::span<const uint8_t> bytes, std::string* why) {
    Reader r{bytes};
    if (r.be(4) != 0x4D546864) return fail(why, "not a MIDI file"), std::nullopt;  // "MThd"
    const uint32_t headerLen = r.be(4);
    if (!r.ok || headerLen < 6 || !r.has(headerLen)) return fail(why, "bad MIDI header"), std::nullopt;
    const size_t headerEnd = r.at + headerLen;
    const uint32_t format = r.be(2), tracks = r.be(2), division = r.be(2);
    // A header longer than the six bytes used is stepped over by its stated length.
    r.at = headerEnd;
    if (format > 1) return fail(why, "MIDI format 2 is not played"), std::nullopt;
    if (tracks == 0) return fail(why, "no tracks"), std::nullopt;
    // Milliseconds per tick at a tempo: metrical (ticks per quarter) or SMPTE time.
    double smpteMsPerTick = 0;
    if (division & 0x8000) {
        // The high byte is a negative frame rate, the low byte ticks per frame: 0xE728 is 25
        // frames of 40 ticks, so 1 ms per tick.
        const int fps = -int8_t(division >> 8), sub = int(division & 0xFF);
        if (fps <= 0 || sub == 0) return fail(why, "bad time division"), std::nullopt;
        smpteMsPerTick = 1000.0 / (fps * sub);
    } else if (division == 0) {
        return fail(why, "bad time division"), std::nullopt;
    }

    std::vector<Raw> raw;
    uint64_t endTick = 0;
    uint32_t found = 0;
    // Fewer tracks than announced are accepted, as long as one is found.
    while (found < tracks && r.has(8)) {
        const uint32_t id = r.be(4), len = r.be(4);
        if (!r.has(len)) return fail(why, "truncated chunk"), std::nullopt;
        if (id != 0x4D54726B) {  // not "MTrk": skipped
            r.skip(len);
            continue;
        }
        // The track gets a reader limited to its own chunk, so it cannot run into the next; r
        // itself moves on by the chunk length however much was read.
        Reader t{r.b.subspan(r.at, len)};
        if (!readTrack(t, raw, endTick, why)) return std::nullopt;
        r.skip(len);
        ++found;
    }
    if (found == 0) return fail(why, "no tracks"), std::nullopt;

    // Stable, so messages on the same tick keep their track and file order.
    std::stable_sort(raw.begin(), raw.end(), [](const Raw& a, const Raw& b) { return a.tick < b.tick; });
    Song song;
    song.events.reserve(raw.size());
    double ms = 0;
    uint64_t lastTick = 0;
    uint32_t tempo = kDefaultTempo;
    auto msPerTick = [&] { return smpteMsPerTick > 0 ? smpteMsPerTick : tempo / 1000.0 / division; };
    for (const Raw& e : raw) {
        // The time up to an event is counted at the old tempo before a new one takes effect. With
        // 480 ticks per quarter, 480 ticks at 500000 add 500 ms; after a change to 250000 the next
        // 480 add 250 ms.
        ms += double(e.tick - lastTick) * msPerTick();
        lastTick = e.tick;
        if (e.tempo)
            tempo = e.tempo;
        else {
            Event ev = e.e;
            ev.ms = ms;
            song.events.push_back(ev);
        }
    }
    // Adds the stretch from the last event to the end of the longest track.
    song.lengthMs = ms + double(endTick - lastTick) * msPerTick();
    return song;
}

}  // namespace vantor::platform::music::midi
