// Music: the MIDI reader on hand-made files, sound files (WAV written here,
// Ogg Vorbis and MP3 made by the ffmpeg tool) through the player, and the
// music commands driven handler by handler against the loopback output
// (checks, play states, the loop poll, pause, volume and speed).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/image.h"
#include "runtime/core/interpreter.h"
#include "runtime/media/music.h"
#include "runtime/media/sound.h"
#include "runtime/platform/audio.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/music.h"
#include "runtime/platform/music_midi.h"
#include "runtime/platform/window.h"
#include "tests/unit/scratch_dir.h"
#include "tests/unit/test_handlers.h"
#include "tests/unit/test_image.h"

using namespace vantor;
namespace audio = platform::audio;
namespace midi = platform::music::midi;
namespace fs = std::filesystem;

namespace {

// --- A small writer of standard MIDI files ---

using Bytes = std::vector<uint8_t>;

void put(Bytes& b, std::initializer_list<int> v) {
    for (int x : v) b.push_back(uint8_t(x));
}
void put32(Bytes& b, uint32_t v) { put(b, {int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)}); }
void varlen(Bytes& b, uint32_t v) {
    Bytes rev{uint8_t(v & 0x7F)};
    while (v >>= 7) rev.push_back(uint8_t(0x80 | (v & 0x7F)));
    b.insert(b.end(), rev.rbegin(), rev.rend());
}
Bytes track(const Bytes& events) {
    Bytes b{'M', 'T', 'r', 'k'};
    put32(b, uint32_t(events.size()));
    b.insert(b.end(), events.begin(), events.end());
    return b;
}
Bytes header(int format, int tracks, int division) {
    Bytes b{'M', 'T', 'h', 'd'};
    put32(b, 6);
    put(b, {0, format, tracks >> 8, tracks & 0xFF, division >> 8, division & 0xFF});
    return b;
}
// Format 0, 500 ticks per quarter at the default tempo (1 tick = 1 ms): an organ
// note from 0 to `ms`, the end of the track at `ms`.
Bytes noteFile(uint32_t ms) {
    Bytes e;
    put(e, {0, 0xC0, 19, 0, 0x90, 60, 100});
    varlen(e, ms);
    put(e, {0x80, 60, 0, 0, 0xFF, 0x2F, 0});
    Bytes f = header(0, 1, 500);
    Bytes t = track(e);
    f.insert(f.end(), t.begin(), t.end());
    return f;
}

// A 16-bit mono WAV file of a sine tone.
Bytes toneWav(int ms, int hz, int rate) {
    const auto frames = uint32_t(int64_t(rate) * ms / 1000);
    auto le = [](Bytes& b, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    Bytes b{'R', 'I', 'F', 'F'};
    le(b, 36 + frames * 2, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(b, 16, 4), le(b, 1, 2), le(b, 1, 2), le(b, uint32_t(rate), 4), le(b, uint32_t(rate) * 2, 4), le(b, 2, 2),
        le(b, 16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    le(b, frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i)
        le(b, uint32_t(uint16_t(int16_t(std::lround(12000 * std::sin(2 * M_PI * hz * i / rate))))), 2);
    return b;
}

// --- The reader ---

TEST(MidiReader, TimesFollowTheTempoMapAcrossTracks) {
    // Track 0 halves the tempo at tick 1000; track 1 has notes at ticks 500 and
    // 1500 (the second in running status).
    Bytes t0, t1;
    varlen(t0, 1000);
    put(t0, {0xFF, 0x51, 3, 0x0F, 0x42, 0x40});  // 1,000,000 us per quarter
    put(t0, {0, 0xFF, 0x2F, 0});
    varlen(t1, 500);
    put(t1, {0x90, 60, 100});
    varlen(t1, 1000);
    put(t1, {61, 90});                  // running status
    put(t1, {0, 0xF0, 2, 0x7E, 0xF7});  // sysex skipped
    put(t1, {100, 0xFF, 0x2F, 0});
    Bytes f = header(1, 2, 500);
    for (const Bytes& t : {track(t0), track(t1)}) f.insert(f.end(), t.begin(), t.end());
    const auto song = midi::parse(f);
    ASSERT_TRUE(song);
    ASSERT_EQ(song->events.size(), 2u);
    EXPECT_DOUBLE_EQ(song->events[0].ms, 500);
    EXPECT_EQ(song->events[1].status, 0x90);
    EXPECT_EQ(song->events[1].data1, 61);
    EXPECT_DOUBLE_EQ(song->events[1].ms, 1000 + 500 * 2);  // 500 ticks at 2 ms
    EXPECT_DOUBLE_EQ(song->lengthMs, 2000 + 100 * 2);
}

TEST(MidiReader, SmpteDivisionCountsTicksPerSecond) {
    Bytes e;
    varlen(e, 250);
    put(e, {0xFF, 0x2F, 0});
    Bytes f = header(0, 1, 0xE728);  // -25 frames, 40 ticks: 1000 ticks per second
    Bytes t = track(e);
    f.insert(f.end(), t.begin(), t.end());
    const auto song = midi::parse(f);
    ASSERT_TRUE(song);
    EXPECT_DOUBLE_EQ(song->lengthMs, 250);
}

TEST(MidiReader, DamagedFilesAreRefused) {
    const Bytes good = noteFile(100);
    auto with = [&](size_t at, std::initializer_list<int> bytes) {
        Bytes b = good;
        size_t i = at;
        for (int x : bytes) b[i++] = uint8_t(x);
        return b;
    };
    Bytes truncated(good.begin(), good.end() - 3);
    Bytes longChunk = with(18, {0, 0, 0x10, 0});  // track length beyond the file
    Bytes noStatus = with(22, {0, 0x40});         // data byte first
    Bytes format2 = with(9, {2});
    Bytes zeroDivision = with(12, {0, 0});
    Bytes smpteZero = with(12, {0xE7, 0});
    Bytes longVarlen = noteFile(100);
    longVarlen.resize(22);
    put(longVarlen, {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100});
    longVarlen[21] = 8;  // track length
    const std::vector<std::tuple<const char*, Bytes>> cases = {
        {"empty", {}},
        {"not midi", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0}},
        {"header only", header(0, 1, 500)},
        {"truncated track", truncated},
        {"chunk past the end", longChunk},
        {"data without status", noStatus},
        {"format 2", format2},
        {"zero division", zeroDivision},
        {"smpte zero", smpteZero},
        {"five-byte number", longVarlen},
    };
    for (const auto& [name, bytes] : cases) {
        std::string why;
        EXPECT_FALSE(midi::parse(bytes, &why)) << name;
        EXPECT_FALSE(why.empty()) << name;
    }
    EXPECT_TRUE(midi::parse(good));
}

// --- The commands ---

constexpr int kLoad = 3501, kDelete = 3502, kPlay = 3503, kStop = 3504, kPause = 3505, kResume = 3506, kLoop = 3507,
              kSetVolume = 3508, kSetSpeed = 3509, kExist = 3551, kPlaying = 3552, kPaused = 3553, kLooping = 3554,
              kVolume = 3555, kSpeed = 3556;
constexpr int kFrameMs = 20;
constexpr int kToneMs = 1000, kToneHz = 440;

class MusicTest : public ::testing::Test, protected test::Handlers {
protected:
    MusicTest() : Handlers({media::musicHandlers()}) {}
    static void SetUpTestSuite() {
        platform::clock::useVirtual(true);
        audio::configure({.loopback = true});
        dir_ = scratch_.emplace("vantor-music").path();
        write("half.mid", noteFile(500));
        write("second.mid", noteFile(1000));
        Bytes damaged = noteFile(500);
        damaged.resize(damaged.size() - 4);
        write("damaged.mid", damaged);
        write("text.mid", {'h', 'e', 'l', 'l', 'o'});
        write("tone.wav", toneWav(kToneMs, kToneHz, 22050));
        Bytes cut = toneWav(kToneMs, kToneHz, 22050);
        cut.resize(30);  // within the format chunk
        write("cut.wav", cut);
        // The same tone in compressed formats, when the tool can make them.
        for (const char* name : {"tone.ogg", "tone.mp3"}) {
            const std::string cmd =
                "cd '" + dir_.string() + "' && ffmpeg -loglevel error -y -i tone.wav " + name + " 2>/dev/null";
            if (std::system(cmd.c_str()) != 0) fs::remove(dir_ / name);
        }
    }
    static void TearDownTestSuite() {
        media::music::release();
        media::sound::release();
        scratch_.reset();
    }
    void SetUp() override {
        test::startIdleProgram();
        media::resetMusic();
        core::errors = {};
        core::errors.running = true;
        audio::setCapture([this](std::span<const float> s) { mix_.insert(mix_.end(), s.begin(), s.end()); });
    }
    void TearDown() override {
        audio::setCapture({});
        media::resetMusic();
        core::releaseImage();
        platform::window::clearQuit();
    }
    static void write(const char* name, const Bytes& bytes) {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::string path(const char* name) { return (dir_ / name).string(); }

    int cmd(int code, int32_t n) { return run(code, {integer(n)}); }
    void load(int32_t n, const char* file) {
        ASSERT_EQ(run(kLoad, {text(path(file)), integer(n)}), 0) << file;
        ASSERT_EQ(ask(kExist, n), 1) << file;
    }
    // Runs frames for `ms` of virtual time, as the post-frame step does (the
    // sound step renders the mix, then the music poll); returns the RMS heard.
    double frames(int ms) {
        mix_.clear();
        for (int t = 0; t < ms; t += kFrameMs) {
            platform::clock::waitUntil(platform::clock::now() + kFrameMs);
            media::sound::commitFrame();
            media::music::poll();
        }
        double sum = 0;
        for (float v : mix_) sum += double(v) * v;
        return mix_.empty() ? 0 : std::sqrt(sum / double(mix_.size()));
    }

    // The tone heard in the last frames, from the crossings of zero on the left channel.
    double heardHz() const {
        int crossings = 0;
        for (size_t i = 2; i < mix_.size(); i += 2)
            if ((mix_[i - 2] < 0) != (mix_[i] < 0)) ++crossings;
        return crossings / 2.0 / (double(mix_.size() / 2) / audio::outputRate());
    }

    static inline std::optional<test::ScratchDir> scratch_;
    static inline fs::path dir_;  // scratch_'s path
    std::vector<float> mix_;
};

constexpr double kSilent = 1e-4;

TEST_F(MusicTest, ChecksRaiseTheirErrorsAndWarnings) {
    load(1, "half.mid");
    core::errors.running = false;  // warnings are seen only before the program runs
    auto I = [this](int32_t v) { return integer(v); };
    auto S = [this](const std::string& s) { return text(s); };
    const std::vector<std::tuple<const char*, int, std::vector<core::Cell*>, int>> cases = {
        {"load 0", kLoad, {S(path("half.mid")), I(0)}, 3501},
        {"load 33", kLoad, {S(path("half.mid")), I(33)}, 3501},
        {"exist 33", kExist, {I(0), I(33)}, 3501},
        {"play 0", kPlay, {I(0)}, 3501},
        {"volume of 33", kSetVolume, {I(33), I(50)}, 3501},
        {"play missing", kPlay, {I(2)}, 3504},
        {"delete missing", kDelete, {I(2)}, 3504},
        {"playing missing", kPlaying, {I(0), I(2)}, 3504},
        {"speed of missing", kSetSpeed, {I(2), I(50)}, 3504},
        {"pause never played", kPause, {I(1)}, 3507},
        {"resume not paused", kResume, {I(1)}, 0},
        {"volume 101", kSetVolume, {I(1), I(101)}, 3505},
        {"volume -1", kSetVolume, {I(1), I(-1)}, 3505},
        {"speed 101", kSetSpeed, {I(1), I(101)}, 3506},
        {"missing file", kLoad, {S(path("none.mid")), I(3)}, 3502},
        {"damaged file", kLoad, {S(path("damaged.mid")), I(3)}, 3502},
        {"not midi", kLoad, {S(path("text.mid")), I(3)}, 3502},
        {"damaged sound file", kLoad, {S(path("cut.wav")), I(3)}, 3502},
    };
    for (const auto& [name, code, ops, expected] : cases) EXPECT_EQ(run(code, ops), expected) << name;
    EXPECT_EQ(ask(kExist, 3), 0);
    EXPECT_EQ(ask(kVolume, 1), 100);
    EXPECT_EQ(ask(kSpeed, 1), 100);
}

TEST_F(MusicTest, OneShotPlaySoundsEndsAndKeepsThePlayingFlag) {
    load(1, "half.mid");
    EXPECT_LT(frames(100), kSilent);  // loaded, not played
    ASSERT_EQ(cmd(kPlay, 1), 0);
    EXPECT_GT(frames(300), 0.005);
    frames(600);
    EXPECT_LT(frames(500), kSilent);  // ended and stopped by the poll
    EXPECT_EQ(ask(kPlaying, 1), 1);
    EXPECT_EQ(ask(kLooping, 1), 0);
}

TEST_F(MusicTest, LoopRestartsOnThePollUntilAnotherMusicStarts) {
    load(1, "half.mid");
    load(2, "second.mid");
    ASSERT_EQ(cmd(kLoop, 1), 0);
    EXPECT_EQ(ask(kLooping, 1), 1);
    frames(600);
    EXPECT_GT(frames(300), 0.005);  // heard again after its end
    frames(200);
    EXPECT_GT(frames(300), 0.005);
    // Another music becomes current: music 1 plays to its end and stays silent.
    ASSERT_EQ(cmd(kPlay, 2), 0);
    ASSERT_EQ(cmd(kStop, 2), 0);
    frames(800);
    EXPECT_LT(frames(500), kSilent);
}

TEST_F(MusicTest, PauseHoldsThePositionAndResumeGoesOn) {
    load(1, "second.mid");
    ASSERT_EQ(cmd(kPlay, 1), 0);
    frames(400);
    ASSERT_EQ(cmd(kPause, 1), 0);
    EXPECT_EQ(ask(kPaused, 1), 1);
    EXPECT_EQ(cmd(kPause, 1), 0);  // already paused: nothing
    frames(100);
    EXPECT_LT(frames(2000), kSilent);
    ASSERT_EQ(cmd(kResume, 1), 0);
    EXPECT_EQ(ask(kPaused, 1), 0);
    EXPECT_GT(frames(300), 0.005);  // the rest of the piece is still to come
    // STOP MUSIC clears the paused flag as well.
    ASSERT_EQ(cmd(kPause, 1), 0);
    ASSERT_EQ(cmd(kStop, 1), 0);
    EXPECT_EQ(ask(kPaused, 1), 0);
    EXPECT_EQ(ask(kPlaying, 1), 0);
}

TEST_F(MusicTest, VolumeAndSpeedAreKeptAndHeard) {
    load(1, "second.mid");
    ASSERT_EQ(run(kSetVolume, {integer(1), integer(0)}), 0);
    ASSERT_EQ(run(kSetSpeed, {integer(1), integer(0)}), 0);
    ASSERT_EQ(cmd(kPlay, 1), 0);
    EXPECT_LT(frames(300), kSilent);  // silent at volume 0
    ASSERT_EQ(run(kSetVolume, {integer(1), integer(100)}), 0);
    // Speed 0 holds the piece at its first note: it sounds on well past its length.
    frames(1500);
    EXPECT_GT(frames(200), 0.001);
    ASSERT_EQ(run(kSetSpeed, {integer(1), integer(50)}), 0);
    frames(1600);  // 800 ms of the piece at half speed: not at its end yet
    EXPECT_GT(frames(200), 0.001);
    EXPECT_EQ(ask(kSpeed, 1), 50);
    EXPECT_EQ(ask(kVolume, 1), 100);
}

// --- Sound files ---

// The player on each format: the length the file gives, the tone at its pitch,
// the position moving with the output, and the end.
TEST_F(MusicTest, SoundFilesPlayAtTheirPitchAndEndAtTheirLength) {
    for (const char* name : {"tone.wav", "tone.ogg", "tone.mp3"}) {
        SCOPED_TRACE(name);
        if (!fs::exists(dir_ / name)) continue;  // the tool could not make it
        auto player = platform::music::makeFilePlayer();
        ASSERT_TRUE(player->open("a", path(name), nullptr));
        EXPECT_NEAR(double(player->length("a")), kToneMs, 80);  // MP3 pads to whole frames
        ASSERT_TRUE(player->play("a", false));
        auto run = [&](int ms) {
            mix_.clear();
            for (int t = 0; t < ms; t += kFrameMs) {
                platform::clock::waitUntil(platform::clock::now() + kFrameMs);
                audio::advance();
                player->advance();
            }
        };
        run(100);
        run(400);
        EXPECT_NEAR(heardHz(), kToneHz, 8);
        EXPECT_NEAR(double(player->position("a")), 500, 30);
        EXPECT_TRUE(player->playing("a"));
        run(700);
        EXPECT_FALSE(player->playing("a"));
        EXPECT_EQ(player->position("a"), player->length("a"));
        // Played again after its end: from the start.
        ASSERT_TRUE(player->play("a", false));
        run(200);
        EXPECT_TRUE(player->playing("a"));
        EXPECT_LT(player->position("a"), 300);
    }
}

TEST_F(MusicTest, ASoundFileLoopsPausesAndFollowsVolumeAndSpeed) {
    load(1, "tone.wav");
    ASSERT_EQ(cmd(kLoop, 1), 0);
    frames(100);
    EXPECT_GT(frames(300), 0.1);
    EXPECT_NEAR(heardHz(), kToneHz, 8);
    frames(800);
    EXPECT_GT(frames(300), 0.1);  // restarted by the poll after its end
    ASSERT_EQ(cmd(kPause, 1), 0);
    frames(100);
    EXPECT_LT(frames(500), kSilent);
    ASSERT_EQ(cmd(kResume, 1), 0);
    EXPECT_GT(frames(200), 0.1);
    // Half speed: the tone an octave down; volume 0: silent.
    ASSERT_EQ(run(kSetSpeed, {integer(1), integer(50)}), 0);
    frames(100);
    EXPECT_GT(frames(300), 0.1);
    EXPECT_NEAR(heardHz(), kToneHz / 2, 8);
    ASSERT_EQ(run(kSetVolume, {integer(1), integer(0)}), 0);
    frames(100);
    EXPECT_LT(frames(300), kSilent);
}

// A 96-byte WAV (found by the video fuzz target) whose INFO tag claims 1.2 GB:
// refused without the decoder taking that memory.
TEST_F(MusicTest, AHeaderClaimingGigabytesIsRefusedWithoutTakingThem) {
    const Bytes b = {
        0x52, 0x49, 0x46, 0x46, 0x66, 0x03, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74, 0x20,
        0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x09, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x40, 0x1F, 0x10, 0x69,
        0x63, 0x68, 0x08, 0x00, 0x4C, 0x49, 0x53, 0x54, 0x1A, 0x00, 0x00, 0x5D, 0x49, 0x4E, 0x46, 0x4F,
        0x49, 0x53, 0x46, 0x54, 0x00, 0x0E, 0x00, 0x4C, 0x00, 0x61, 0x76, 0x66, 0x31, 0x39, 0x2E, 0x32,
        0x37, 0x2E, 0xC3, 0x48, 0x30, 0x00, 0x64, 0x61, 0x74, 0x61, 0x20, 0x2A, 0x8A, 0x03, 0x85, 0x2A,
        0x80, 0x00, 0x00, 0x2A, 0x2A, 0x2A, 0x2A, 0x2E, 0x2E, 0x00, 0x00, 0x70, 0x70, 0x72, 0x75, 0x7A,
    };
    write("huge_tag.wav", b);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(run(kLoad, {text(path("huge_tag.wav")), integer(1)}), 0);  // a warning: not seen while running
    EXPECT_EQ(ask(kExist, 1), 0);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes";
}

}  // namespace
