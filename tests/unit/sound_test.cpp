// Sound commands driven handler by handler against the loopback output: their
// checks and state, and what reaches the mix (time, volume, pan, pitch, 3D).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/image.h"
#include "runtime/core/interpreter.h"
#include "runtime/media/sound.h"
#include "runtime/platform/audio.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/window.h"
#include "tests/unit/scratch_dir.h"
#include "tests/unit/test_handlers.h"
#include "tests/unit/test_image.h"

using namespace vantor;
namespace audio = platform::audio;
namespace fs = std::filesystem;

namespace {

// Handler codes and error codes are separate number spaces that overlap: 3001 is kLoad here, but
// the error for a sound number out of range in the check table below.
constexpr int kLoad = 3001, kDelete = 3002, kPlay = 3003, kStop = 3004, kPause = 3005, kResume = 3006, kLoop = 3007,
              kVolume = 3008, kSpeed = 3009, kPan = 3010, kLoad3d = 3011, kPosition = 3012, kListener = 3013,
              kRotate = 3014, kClone = 3021, kSay = 3041, kSayToSound = 3042, kSayToFile = 3043, kSpeechExist = 3046,
              kExist = 3051, kPlaying = 3052, kPaused = 3053, kLooping = 3054, kGetVolume = 3055, kGetSpeed = 3056,
              kGetPan = 3057, kType = 3058, kPosX = 3059, kPosZ = 3061, kListenerX = 3062, kAngleY = 3066;

// A small 16-bit PCM wave: `frames` frames at `rate`, each channel a sine of
// `hz` (silent before `silentUntil`).
std::vector<uint8_t> waveFile(int rate, int channels, int frames, double hz, int silentUntil = 0, int bits = 16) {
    // The samples are built before the header because two header fields, the RIFF size and the
    // data size, depend on their length.
    std::vector<uint8_t> data;
    for (int i = 0; i < frames; ++i) {
        const double v = i < silentUntil ? 0.0 : std::sin(2 * M_PI * hz * i / rate);
        for (int c = 0; c < channels; ++c) {
            // 8-bit PCM is unsigned with silence at 128, so the sine runs from 28 to 228, while
            // 16-bit PCM is signed around 0.
            if (bits == 8) {
                data.push_back(uint8_t(128 + std::lround(100 * v)));
            } else {
                const int16_t s = int16_t(std::lround(16000 * v));
                // Low byte first, as RIFF demands on any host: -2 is 0xFFFE and goes out as FE FF.
                data.push_back(uint8_t(s));
                data.push_back(uint8_t(uint16_t(s) >> 8));
            }
        }
    }
    std::vector<uint8_t> f;
    // Little-endian too: 22050 is 0x5622 and becomes 22 56 00 00.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        f.push_back(uint8_t(v));
        f.push_back(uint8_t(v >> 8));
    };
    // Copies exactly four characters without the terminator, so a tag must be four long; "fmt "
    // needs its trailing space.
    auto id = [&](const char* s) { f.insert(f.end(), s, s + 4); };
    id("RIFF");
    // The RIFF size counts what follows the field: 4 for WAVE, 8 + 16 for the format chunk and 8
    // for the data chunk's header make 36. For tone.wav that is 36 + 4410 = 4446.
    put32(uint32_t(36 + data.size()));
    id("WAVE");
    id("fmt ");
    put32(16);
    put16(1);
    put16(uint16_t(channels));
    put32(uint32_t(rate));
    // Bytes per second, then bytes per frame: 16-bit stereo at 22050 Hz gives 88200 and 4.
    put32(uint32_t(rate * channels * bits / 8));
    put16(uint16_t(channels * bits / 8));
    put16(uint16_t(bits));
    id("data");
    put32(uint32_t(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Root mean square of each channel in linear sample units, not decibels; both stay 0 for an empty
// mix.
struct Level {
    double left = 0, right = 0;
};

// The wave files and the loopback output are set up once for the suite, while the error state, the
// program and the captured mix are fresh for each test. Tests act through run() and ask(), move
// time with pass(), and judge the samples captured meanwhile.
class SoundTest : public ::testing::Test, protected test::Handlers {
protected:
    SoundTest() : Handlers({media::soundHandlers(), media::sound3dHandlers(), media::speechHandlers()}) {}
    static void SetUpTestSuite() {
        // With virtual time the amount of sound rendered follows from the milliseconds given to
        // pass(), not from the speed of the machine.
        platform::clock::useVirtual(true);
        audio::configure({.loopback = true});
        // dir_ must be set before the first write(), which builds its file names from it.
        dir_ = scratch_.emplace("vantor-sound").path();
        write("tone.wav", waveFile(22050, 1, 2205, 441));        // 100 ms mono, 441 Hz
        write("stereo.wav", waveFile(22050, 2, 22050, 441));     // 1 s
        // At 22050 Hz a period of 441 Hz is 50 frames, so this file holds 441 whole periods and
        // loops without a jump at the seam. Level and pitch can then be measured across it.
        write("long.wav", waveFile(22050, 1, 22050, 441));       // 1 s
        write("late.wav", waveFile(22050, 1, 4410, 441, 2205));  // 100 ms silence, 100 ms tone
        write("byte.wav", waveFile(8000, 1, 800, 400, 0, 8));    // 8-bit, 100 ms
        write("high.wav", waveFile(48000, 2, 4800, 480));        // above the output rate, 100 ms
        // Has the RIFF and WAVE tags in their places but no format or data chunk, so a loader that
        // looks only at the tags would accept it.
        std::ofstream(dir_ / "text.wav") << "RIFF....WAVEjunk";
    }
    static void TearDownTestSuite() {
        media::sound::release();
        // scratch_ is static, so without this reset the directory would stay until the process
        // ends.
        scratch_.reset();
    }
    void SetUp() override {
        test::startIdleProgram();
        core::errors = {};
        // While a program runs, warnings are ignored and run() gives 0 for them; the check test
        // switches this off to see them.
        core::errors.running = true;
        // The samples arrive as interleaved left and right floats and pile up in mix_ until pass()
        // clears it.
        audio::setCapture([this](std::span<const float> s) { mix_.insert(mix_.end(), s.begin(), s.end()); });
    }
    void TearDown() override {
        // The capture holds a pointer to this fixture, which is destroyed after the test, so it
        // must be taken out first.
        audio::setCapture({});
        core::releaseImage();
        platform::window::clearQuit();
    }
    static void write(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::string path(const char* name) { return (dir_ / name).string(); }

    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
    // on.
    void load(int32_t n, const char* file, bool is3d = false) {
        ASSERT_EQ(run(is3d ? kLoad3d : kLoad, {text(path(file)), integer(n)}), 0);
        ASSERT_EQ(ask(kExist, n), 1) << file;
    }
    // Lets `ms` of virtual time pass through a frame's sound step; returns the
    // mix rendered meanwhile.
    std::vector<float> pass(int ms) {
        // Drops what earlier calls captured, so that the result covers just this span of time.
        mix_.clear();
        platform::clock::waitUntil(platform::clock::now() + uint32_t(ms));
        // The commit comes after the wait, so spatial changes made before pass() are not yet in
        // the mix it returns; they count from the next call on.
        media::sound::commitFrame();
        return mix_;
    }
    // The level over `ms` once the changes just made are committed and have
    // taken hold (the mixer fades a gain change in over one render block).
    Level heard(int ms = 100) {
        // This commit puts pending changes into force before time moves. The 30 ms thrown away
        // outlast the fade of one 23 ms block. The clock advances by 30 + ms in all, so the sound
        // should be looping or long enough.
        media::sound::commitFrame();
        pass(30);
        return level(pass(ms));
    }
    static Level level(const std::vector<float>& m) {
        Level l;
        const size_t frames = m.size() / 2;
        for (size_t i = 0; i < frames; ++i) {
            l.left += double(m[2 * i]) * m[2 * i];
            l.right += double(m[2 * i + 1]) * m[2 * i + 1];
        }
        // Without frames the division would give NaN, which would fail the comparisons with
        // silence.
        if (frames) l.left = std::sqrt(l.left / double(frames)), l.right = std::sqrt(l.right / double(frames));
        return l;
    }
    // Sign changes of the left channel per second.
    static double crossingsPerSecond(const std::vector<float>& m) {
        // A sine changes sign twice per period, so 441 Hz counts as 882. Zero is taken as
        // positive, so silence adds no crossings. The mix must not be empty, as its length in
        // seconds is the divisor.
        int n = 0;
        for (size_t i = 2; i < m.size(); i += 2) n += (m[i - 2] < 0) != (m[i] < 0);
        return n / (double(m.size() / 2) / audio::outputRate());
    }

    // Optional, so that the directory is made in SetUpTestSuite and not during static
    // initialization.
    static inline std::optional<test::ScratchDir> scratch_;
    static inline fs::path dir_;  // scratch_'s path
    std::vector<float> mix_;
};

// 16000 / 32768 is a peak of 0.488, and divided by the root of 2 an RMS of about 0.345.
constexpr double kFull = 16000.0 / 32768.0 / std::sqrt(2.0);  // RMS of the test sine at full volume

// --- Checks: range first, then existence; errors change nothing ---

TEST_F(SoundTest, ChecksRaiseTheirErrorsAndWarnings) {
    // The table below relies on sound 1 existing and on 2, 5 and 6 being free.
    load(1, "tone.wav");
    // Warnings stop the program only before it runs, so they are seen here.
    core::errors.running = false;
    auto I = [this](int32_t v) { return integer(v); };
    auto F = [this](float v) { return real(v); };
    auto S = [this](const std::string& s) { return text(s); };
    // Some rows break two rules at once to fix the order of the checks. Volume 101 for missing
    // sound 2 gives 3004, so existence is checked before the value. Cloning 5 onto 5 gives 3023
    // although sound 5 does not exist. Speech to an existing sound gives 3003 before the general
    // 3201.
    const std::vector<std::tuple<const char*, int, std::vector<core::Cell*>, int>> cases = {
        {"load 0", kLoad, {S(path("tone.wav")), I(0)}, 3001},
        {"load 1025", kLoad, {S(path("tone.wav")), I(1025)}, 3001},
        {"3D load 1025", kLoad3d, {S(path("tone.wav")), I(1025)}, 3001},
        {"missing file", kLoad, {S(path("none.wav")), I(2)}, 3002},
        {"not a wave", kLoad, {S(path("text.wav")), I(2)}, 3002},
        {"stereo in space", kLoad3d, {S(path("stereo.wav")), I(2)}, 3002},
        {"play missing", kPlay, {I(2)}, 3004},
        {"play -1", kPlay, {I(-1)}, 3001},
        {"delete missing", kDelete, {I(2)}, 3004},
        {"volume 101", kVolume, {I(1), I(101)}, 3005},
        {"volume -1", kVolume, {I(1), I(-1)}, 3005},
        {"volume of missing", kVolume, {I(2), I(101)}, 3004},
        {"speed 99", kSpeed, {I(1), I(99)}, 3006},
        {"speed 100001", kSpeed, {I(1), I(100001)}, 3006},
        {"pan -10001", kPan, {I(1), I(-10001)}, 3007},
        {"pan 10001", kPan, {I(1), I(10001)}, 3007},
        {"position missing", kPosition, {I(2), F(1), F(2), F(3)}, 3004},
        {"clone onto itself", kClone, {I(5), I(5)}, 3023},
        {"clone of nothing", kClone, {I(5), I(6)}, 3022},
        {"clone to 0", kClone, {I(0), I(1)}, 3001},
        {"clone from 1025", kClone, {I(5), I(1025)}, 3001},
        {"exist of 0", kExist, {I(0), I(0)}, 3001},
        {"paused of missing", kPaused, {I(0), I(2)}, 3004},
        {"say", kSay, {S("hello")}, 3201},
        {"say to file", kSayToFile, {S("hello"), S("x.wav")}, 3201},
        {"say to free sound", kSayToSound, {S("hello"), I(2)}, 3201},
        {"say to existing sound", kSayToSound, {S("hello"), I(1)}, 3003},
        {"say to sound 0", kSayToSound, {S("hello"), I(0)}, 3001},
        {"speech exist", kSpeechExist, {I(0)}, 3201},
    };
    for (const auto& [name, code, operands, expected] : cases) {
        SCOPED_TRACE(name);
        // The flag is cleared for each row, or one warning would make later rows look like
        // warnings too.
        core::errors.warning = false;
        core::Cell* first = operands[0];
        const int32_t before = first->i;
        EXPECT_EQ(run(code, operands), expected);
        // Only these three codes are warnings in the table; the rest, such as 3022 for a missing
        // clone source, must leave the flag down.
        EXPECT_EQ(core::errors.warning, expected == 3002 || expected == 3004 || expected == 3201);
        if (code == kSpeechExist) {
            EXPECT_EQ(first->i, before) << "result cell left as it was";
        }
    }
    core::errors.running = true;
    // The failed checks changed nothing of sound 1, and failed loads left none.
    EXPECT_EQ(ask(kGetVolume, 1), 100);
    EXPECT_EQ(ask(kGetSpeed, 1), 11000);
    EXPECT_EQ(ask(kGetPan, 1), 0);
    // Number 2 was the target of three failed loads: a missing file, a file that is no wave, and
    // stereo in space.
    EXPECT_EQ(ask(kExist, 2), 0);
    EXPECT_EQ(ask(kExist, 5), 0);
}

TEST_F(SoundTest, LoadSetsDefaultsWhateverTheFileAndKeepsStoredPositions) {
    load(3, "byte.wav", true);
    EXPECT_EQ(ask(kGetSpeed, 3), 11000) << "not the file's 8000 Hz";
    EXPECT_EQ(ask(kGetVolume, 3), 100);
    EXPECT_EQ(ask(kType, 3), 1);
    ASSERT_EQ(run(kPosition, {integer(3), real(1.5f), real(2), real(-3)}), 0);
    // Moved away from the default so that the 100 read after the reload proves a reset, while the
    // position set above must survive.
    ASSERT_EQ(run(kVolume, {integer(3), integer(40)}), 0);
    ASSERT_EQ(run(kDelete, {integer(3)}), 0);
    EXPECT_EQ(ask(kExist, 3), 0);
    load(3, "tone.wav");
    EXPECT_EQ(ask(kType, 3), 0);
    EXPECT_EQ(ask(kGetVolume, 3), 100);
    EXPECT_FLOAT_EQ(askFloat(kPosX, 3), 1.5f) << "the position outlives the sound";
    EXPECT_FLOAT_EQ(askFloat(kPosZ, 3), -3.0f);
    // A failed reload deletes the old sound.
    ASSERT_EQ(run(kLoad, {text(path("none.wav")), integer(3)}), 0) << "a warning is ignored while running";
    EXPECT_EQ(ask(kExist, 3), 0);
}

// --- Play states over time ---

TEST_F(SoundTest, OneShotEndsAfterItsLengthAndLoopGoesOn) {
    load(1, "tone.wav");
    load(2, "tone.wav");
    run(kPlay, {integer(1)});
    run(kLoop, {integer(2)});
    EXPECT_EQ(ask(kPlaying, 1), 1);
    EXPECT_EQ(ask(kLooping, 2), 1);
    // Both sounds play the same file in step, so their amplitudes add: the peak is 2 * 0.488 =
    // 0.977, still below full scale.
    const Level during = level(pass(80));
    EXPECT_NEAR(during.left, 2 * kFull, 0.05 * kFull);
    pass(40);
    EXPECT_EQ(ask(kPlaying, 1), 0) << "a 100 ms sound has ended after 120 ms";
    EXPECT_EQ(ask(kPlaying, 2), 1);
    const Level after = level(pass(300));
    EXPECT_NEAR(after.left, kFull, 0.05 * kFull) << "only the looped sound is heard";
    run(kStop, {integer(2)});
    EXPECT_EQ(ask(kPlaying, 2), 0);
    EXPECT_EQ(ask(kLooping, 2), 0);
    // No commit lies between STOP and this rendering, so the stop must act at once and not wait
    // for the frame.
    EXPECT_LT(level(pass(50)).left, 1e-6);
}

TEST_F(SoundTest, PausedSoundResumesWhereItStoodAndAnswersPlaying) {
    load(1, "late.wav");  // 100 ms silence, then 100 ms tone
    run(kPlay, {integer(1)});
    // Stops the sound at 50 ms, in the middle of its silent half.
    pass(50);
    run(kPause, {integer(1)});
    EXPECT_EQ(ask(kPlaying, 1), 0);
    EXPECT_EQ(ask(kPaused, 1), 1);
    // The pause lasts as long as the whole 200 ms sample, so a sound that kept moving while paused
    // would have ended.
    EXPECT_LT(level(pass(200)).left, 1e-6) << "paused is silent";
    run(kResume, {integer(1)});
    EXPECT_EQ(ask(kPaused, 1), 0);
    EXPECT_EQ(ask(kPlaying, 1), 1) << "playing again after the question asked while paused";
    // Covers 50 to 90 ms of the sample. The next 60 ms cover 90 to 150 ms, of which 50 ms are
    // tone, so the level there is about 0.91 of full.
    EXPECT_LT(level(pass(40)).left, 1e-3) << "resumed in the silent half, not from the start of the tone";
    EXPECT_GT(level(pass(60)).left, 0.5 * kFull);
    // PLAY, LOOP and STOP clear the paused flag.
    for (int code : {kPlay, kLoop, kStop}) {
        run(kPause, {integer(1)});
        run(code, {integer(1)});
        EXPECT_EQ(ask(kPaused, 1), 0) << code;
    }
}

TEST_F(SoundTest, LoopOnASoundPlayingOnceLoopsFromWhereItStands) {
    load(1, "late.wav");
    run(kPlay, {integer(1)});
    pass(150);  // in the tone half
    run(kLoop, {integer(1)});
    EXPECT_EQ(ask(kLooping, 1), 1);
    // Covers 150 to 190 ms, all tone; a restart would have given 40 ms of silence instead.
    EXPECT_GT(level(pass(40)).left, 0.9 * kFull) << "not restarted into the silent half";
    pass(200);
    EXPECT_EQ(ask(kPlaying, 1), 1) << "still playing past the sample's end";
}

// --- Volume, pan, frequency ---

TEST_F(SoundTest, VolumeIsAttenuationInHundredthsOfADecibel) {
    load(1, "long.wav");
    run(kLoop, {integer(1)});
    const double full = heard().left;
    EXPECT_NEAR(full, kFull, 0.02 * kFull);
    run(kVolume, {integer(1), integer(90)});
    // Each volume step below 100 takes away 1 dB: 90 gives -10 dB, a factor of 0.316, and 50 gives
    // -50 dB.
    EXPECT_NEAR(20 * std::log10(heard().left / full), -10.0, 0.1);
    run(kVolume, {integer(1), integer(50)});
    EXPECT_NEAR(20 * std::log10(heard().left / full), -50.0, 0.5);
    run(kVolume, {integer(1), integer(0)});
    // Volume 0 must be exact silence; -100 dB would still leave a factor of 0.00001.
    EXPECT_EQ(heard().left, 0.0);
    EXPECT_EQ(ask(kGetVolume, 1), 0);
}

TEST_F(SoundTest, PanAttenuatesOneChannel) {
    load(1, "long.wav");
    run(kLoop, {integer(1)});
    const struct {
        int32_t pan;
        // The sign picks the channel to lower and the size is in hundredths of a decibel: -2000
        // takes 20 dB off the right, 600 takes 6 dB off the left.
        double leftDb, rightDb;  // relative to full; -1000 stands for silence
    } cases[] = {{0, 0, 0}, {-10000, 0, -1000}, {10000, -1000, 0}, {-2000, 0, -20}, {600, -6, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pan);
        run(kPan, {integer(1), integer(c.pan)});
        const Level l = heard();
        for (const auto& [got, db] : {std::pair{l.left, c.leftDb}, std::pair{l.right, c.rightDb}}) {
            // Silence is compared as an exact zero because its logarithm is minus infinity.
            if (db <= -1000)
                EXPECT_EQ(got, 0.0);
            else
                EXPECT_NEAR(20 * std::log10(got / kFull), db, 0.2);
        }
    }
    EXPECT_EQ(ask(kGetPan, 1), 600);
}

TEST_F(SoundTest, PanningAPlayingSoundGoesOnWhereItStands) {
    load(1, "late.wav");  // 100 ms silence, then 100 ms tone
    run(kPlay, {integer(1)});
    // Leaves the sound 5 ms into its tone.
    pass(105);
    // A form that starts fades in over one render block (23 ms): the levels
    // are taken after it.
    run(kPan, {integer(1), integer(-10000)});
    pass(25);
    // Covers 130 to 160 ms of the sample; had panning restarted it, this would be 25 to 55 ms, all
    // silent.
    Level l = level(pass(30));
    EXPECT_GT(l.left, 0.9 * kFull) << "not restarted into the silent half";
    EXPECT_LT(l.right, 1e-4);
    run(kPause, {integer(1)});
    // Panning a paused sound must neither start it nor lose its place at 160 ms.
    run(kPan, {integer(1), integer(0)});
    EXPECT_EQ(level(pass(50)).left, 0.0) << "still paused";
    run(kResume, {integer(1)});
    pass(25);
    // Covers 185 to 195 ms, just before the end at 200 ms; the right channel is back because the
    // pan is now central.
    l = level(pass(10));
    EXPECT_GT(l.right, 0.9 * kFull) << "resumed in the tone half";
    pass(100);
    EXPECT_EQ(ask(kPlaying, 1), 0) << "ended at its own end";
}

TEST_F(SoundTest, StereoChannelsReachTheirSides) {
    load(1, "stereo.wav");
    run(kLoop, {integer(1)});
    run(kPan, {integer(1), integer(-10000)});
    const Level l = heard();
    // Both file channels hold the same sine, so a right channel folded into the left would show
    // here as twice the level.
    EXPECT_NEAR(l.left, kFull, 0.02 * kFull);
    EXPECT_EQ(l.right, 0.0);
}

TEST_F(SoundTest, FrequencyShiftsThePitch) {
    load(1, "long.wav");
    run(kLoop, {integer(1)});
    const double natural = crossingsPerSecond(pass(200));
    // The pitch is the file's own although a freshly loaded sound reports a speed of 11000: the
    // default does not alter playback until SPEED is run.
    EXPECT_NEAR(natural, 2 * 441, 15);
    run(kSpeed, {integer(1), integer(44100)});  // twice the file's rate
    // 44100 / 22050 doubles the pitch to 882 Hz, or 1764 crossings. Over 200 ms a single crossing
    // more or less moves the result by 5.
    EXPECT_NEAR(crossingsPerSecond(pass(200)), 4 * 441, 20);
    run(kSpeed, {integer(1), integer(11025)});
    EXPECT_NEAR(crossingsPerSecond(pass(200)), 441, 10);
    EXPECT_EQ(ask(kGetSpeed, 1), 11025);
}

TEST_F(SoundTest, SamplesKeepTheirLengthAndPitchWhateverTheirRate) {
    const struct {
        const char* file;
        double hz;
    } cases[] = {{"tone.wav", 441}, {"byte.wav", 400}, {"high.wav", 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        load(1, c.file);
        run(kPlay, {integer(1)});
        const std::vector<float> played = pass(80);
        EXPECT_NEAR(crossingsPerSecond(played), 2 * c.hz, 0.05 * c.hz);
        // The bound is loose because the files differ in loudness: byte.wav peaks at 100 / 128 =
        // 0.78, the others at 0.488.
        EXPECT_GT(level(played).left, 0.3 * kFull);
        pass(40);
        EXPECT_EQ(ask(kPlaying, 1), 0) << "a 100 ms sound has ended after 120 ms";
        run(kDelete, {integer(1)});
    }
}

// --- Clones ---

TEST_F(SoundTest, CloneSharesTheSampleWithStateOfItsOwn) {
    load(1, "long.wav", true);
    // Lowered so that the clone's 100 shows it starts from the defaults and does not take over the
    // source's volume.
    run(kVolume, {integer(1), integer(10)});
    ASSERT_EQ(run(kClone, {integer(2), integer(1)}), 0);
    EXPECT_EQ(ask(kType, 2), 0) << "a clone is not a 3D sound";
    EXPECT_EQ(ask(kGetVolume, 2), 100);
    run(kDelete, {integer(1)});
    run(kLoop, {integer(2)});
    EXPECT_NEAR(heard().left, kFull, 0.02 * kFull) << "the sample outlives the sound it was loaded for";
    // Cloning onto an existing sound replaces it.
    load(3, "tone.wav");
    ASSERT_EQ(run(kClone, {integer(3), integer(2)}), 0);
    // Sound 2 must be silent, or the two loops would add up and hide whether sound 3 plays the
    // long sample.
    run(kStop, {integer(2)});
    run(kLoop, {integer(3)});
    EXPECT_NEAR(heard().left, kFull, 0.02 * kFull);
}

// --- 3D ---

TEST_F(SoundTest, SoundsInSpaceAreHeardFromTheirSideAndFadeWithDistance) {
    load(1, "long.wav", true);
    run(kLoop, {integer(1)});
    run(kPosition, {integer(1), real(-200), real(0), real(0)});
    Level l = heard();
    EXPECT_GT(l.left, 4 * l.right) << "to the listener's left";
    // Inverse distance from 100 units: 400 away gives half of 200 away.
    run(kPosition, {integer(1), real(-400), real(0), real(0)});
    // The gain is 100 / distance here: 0.5 at 200 units and 0.25 at 400.
    EXPECT_NEAR(heard().left / l.left, 0.5, 0.01);
    run(kPosition, {integer(1), real(0), real(0), real(400)});
    l = heard();
    EXPECT_NEAR(l.left, l.right, 1e-4) << "straight ahead";
    // Turned to face +x, a sound ahead (+z) is on the left.
    run(kRotate, {real(0), real(90), real(0)});
    l = heard();
    EXPECT_GT(l.left, 4 * l.right);
    core::Cell* angle = real(0);
    run(kAngleY, {angle});
    EXPECT_FLOAT_EQ(angle->f, 90.0f);
    // The listener moved past the sound: now it is on the right.
    run(kRotate, {real(0), real(0), real(0)});
    run(kListener, {real(-300), real(0), real(400)});
    l = heard();
    EXPECT_GT(l.right, 4 * l.left);
}

TEST_F(SoundTest, SpatialChangesWaitForTheFrameCommit) {
    load(1, "long.wav", true);
    run(kLoop, {integer(1)});
    // Commits the starting position, so that the move below is the only change still pending.
    media::sound::commitFrame();
    run(kPosition, {integer(1), real(-200), real(0), real(0)});
    Level l = level(pass(50));  // pass() commits only after rendering
    EXPECT_NEAR(l.left, l.right, 1e-4) << "still at the listener until the commit";
    l = heard();
    EXPECT_GT(l.left, 4 * l.right);
    EXPECT_FLOAT_EQ(askFloat(kPosX, 1), -200.0f);
}

TEST(SoundOrientation, RotationsGiveFrontAndTop) {
    const struct {
        float ax, ay, az;
        audio::Vec3 front, top;
    } cases[] = {
        {0, 0, 0, {0, 0, 1}, {0, 1, 0}},
        {0, 90, 0, {1, 0, 0}, {0, 1, 0}},
        {90, 0, 0, {0, -1, 0}, {0, 0, 1}},
        {0, 0, 90, {0, 0, 1}, {-1, 0, 0}},
    };
    for (const auto& c : cases) {
        // 90 * 0.017444445 is about 1.5700, some 0.0008 short of a right angle, so components that
        // should be 0 come out near 0.0008, within the tolerance of 0.001.
        const auto o = media::sound::listenerOrientation(c.ax, c.ay, c.az);
        SCOPED_TRACE(testing::Message() << c.ax << "," << c.ay << "," << c.az);
        // The factor 0.017444445 leaves 90 degrees slightly short.
        EXPECT_NEAR(o.front.x, c.front.x, 1e-3);
        EXPECT_NEAR(o.front.y, c.front.y, 1e-3);
        EXPECT_NEAR(o.front.z, c.front.z, 1e-3);
        EXPECT_NEAR(o.top.x, c.top.x, 1e-3);
        EXPECT_NEAR(o.top.y, c.top.y, 1e-3);
        EXPECT_NEAR(o.top.z, c.top.z, 1e-3);
    }
}

}  // namespace

namespace {

// Streams (music and video sound tracks) mix into the same output.
TEST_F(SoundTest, StreamsPlayWhatIsQueuedIntoTheSameMix) {
    load(1, "tone.wav");  // opens the device
    auto stream = audio::makeStream(2, 22050);
    ASSERT_TRUE(stream);
    // The vector starts at zero and the loop fills only the odd samples, which leaves the left
    // channel silent.
    std::vector<int16_t> frames(2 * 2205);  // 100 ms: a tone on the right channel only
    for (size_t i = 0; i < frames.size() / 2; ++i)
        frames[2 * i + 1] = int16_t(std::lround(16000 * std::sin(2 * M_PI * 441 * double(i) / 22050)));
    ASSERT_TRUE(stream->queue(frames));
    ASSERT_TRUE(stream->queue(frames));
    // Counted in frames, not samples: two buffers of 2205 stereo frames.
    EXPECT_EQ(stream->pending(), 4410);
    stream->play();
    const Level l = level(pass(150));
    EXPECT_EQ(l.left, 0.0);
    EXPECT_GT(l.right, 0.5 * kFull);
    // 150 of the 200 ms queued have played, leaving 50 ms or about 1102 frames; the margin of 30
    // frames is some 1.4 ms.
    EXPECT_NEAR(double(stream->pending()), 0.05 * 22050, 30);
    pass(100);
    EXPECT_EQ(stream->pending(), 0);
    EXPECT_EQ(level(pass(50)).right, 0.0) << "silent once the queue ran dry";
    stream->stop();
    EXPECT_EQ(stream->pending(), 0);
}

}  // namespace
