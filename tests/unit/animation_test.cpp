// Animation playback end to end: small uncompressed AVIs made at test time by
// the ffmpeg tool, played into the screen and a bitmap through the commands,
// frame by frame in the main loop's order under the virtual clock, with the
// pixels of known frames checked and the sound track heard on the loopback
// output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/display/bitmaps.h"
#include "runtime/media/animation.h"
#include "runtime/media/sound.h"
#include "runtime/platform/audio.h"
#include "runtime/platform/clock.h"
#include "tests/unit/display_program.h"
#include "tests/unit/scratch_dir.h"
#include "tests/unit/test_handlers.h"

using namespace vantor;
using namespace vantor::test;
namespace fs = std::filesystem;

namespace {

constexpr int kLoad = 2001, kDelete = 2002, kPlay = 2003, kStop = 2004, kPause = 2005, kResume = 2006, kLoop = 2007,
              kPlayAt = 2012, kPlayStretched = 2013, kPlace = 2014, kPlayInto = 2015, kLoopInto = 2016, kExist = 2051,
              kPlaying = 2052, kPaused = 2053, kLooping = 2054, kPosX = 2057, kPosY = 2058, kWidth = 2059,
              kHeight = 2060;
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;
// Frame i of clip.avi (32 x 16, 10 frames per second): left half kLeft[i], right half kRight[i].
constexpr uint32_t kLeft[] = {kRed, kGreen, kBlue, kWhite};
constexpr uint32_t kRight[] = {kGreen, kBlue, kWhite, kRed};
constexpr int kW = 32, kH = 16;
// sounding.avi: kSoundFrames frames cycling through the four above, with a sine
// tone of kToneHz all along (mono, kToneRate Hz).
constexpr int kSoundFrames = 20, kToneHz = 440, kToneRate = 22050;
// chirp.avi: twice as long, its tone rising steadily so that the pitch heard
// tells the time in the track.
constexpr double kChirpBaseHz = 200, kChirpHzPerSecond = 300;
double chirpHzAt(double seconds) { return kChirpBaseHz + kChirpHzPerSecond * seconds; }

void writeFile(const fs::path& path, const void* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

class AnimationTest : public ::testing::Test, protected test::Handlers {
protected:
    AnimationTest() : Handlers({media::animationHandlers()}) {}
    static void SetUpTestSuite() {
        dir_ = scratch_.emplace("vantor-animation").path();
        std::vector<uint8_t> raw;
        for (int f = 0; f < kSoundFrames; ++f)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const uint32_t c = x < kW / 2 ? kLeft[f % 4] : kRight[f % 4];
                    raw.insert(raw.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});  // B, G, R
                }
        writeFile(dir_ / "frames.raw", raw.data(), raw.size() / kSoundFrames * 4);
        writeFile(dir_ / "long.raw", raw.data(), raw.size());
        std::vector<int16_t> tone(size_t(kToneRate) * kSoundFrames / 10);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = int16_t(std::lround(12000 * std::sin(2 * M_PI * kToneHz * double(i) / kToneRate)));
        writeFile(dir_ / "tone.raw", tone.data(), tone.size() * sizeof(int16_t));
        std::vector<uint8_t> twice = raw;
        twice.insert(twice.end(), raw.begin(), raw.end());
        writeFile(dir_ / "twice.raw", twice.data(), twice.size());
        std::vector<int16_t> chirp(tone.size() * 2);
        for (size_t i = 0; i < chirp.size(); ++i) {
            const double t = double(i) / kToneRate;
            const double turns = kChirpBaseHz * t + kChirpHzPerSecond * t * t / 2;
            chirp[i] = int16_t(std::lround(12000 * std::sin(2 * M_PI * turns)));
        }
        writeFile(dir_ / "chirp.raw", chirp.data(), chirp.size() * sizeof(int16_t));
        auto ffmpeg = [](const std::string& inputs, const std::string& output) {
            const std::string cmd = "cd '" + dir_.string() +
                                    "' && ffmpeg -loglevel error -y -f rawvideo -pix_fmt bgr24 -s 32x16 -r 10 " +
                                    inputs + " -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le " + output + " 2>/dev/null";
            return std::system(cmd.c_str()) == 0 && fs::exists(dir_ / output);
        };
        made_ =
            ffmpeg("-i frames.raw", "clip.avi") &&
            ffmpeg("-i long.raw -f s16le -ar " + std::to_string(kToneRate) + " -ac 1 -i tone.raw", "sounding.avi") &&
            ffmpeg("-i twice.raw -f s16le -ar " + std::to_string(kToneRate) + " -ac 1 -i chirp.raw", "chirp.avi");
        if (made_) {
            // A damaged copy: the header kept, the frames cut off mid-way.
            const auto size = fs::file_size(dir_ / "clip.avi");
            fs::copy_file(dir_ / "clip.avi", dir_ / "cut.avi");
            fs::resize_file(dir_ / "cut.avi", size * 2 / 3);  // within the second frame
        }
        std::ofstream(dir_ / "text.avi") << "RIFF....AVI junk";
    }
    static void TearDownTestSuite() { scratch_.reset(); }

    void SetUp() override {
        if (!made_) GTEST_SKIP() << "the ffmpeg tool could not make the test video";
        platform::clock::useVirtual(true);
        platform::audio::configure({.loopback = true});
        for (int i = 0; i < 400; ++i) p_.op(kSync, {});
        p_.op(kEnd, {});
        p_.start(false);
        core::errors.running = true;
    }
    void TearDown() override {
        media::animation::deleteAll();
        media::sound::release();  // the next test restarts the virtual clock: the output starts again with it
    }

    static std::string path(const char* name) { return (dir_ / name).string(); }

    // A command on integer operands, after the file name when it takes one.
    int run(int code, const std::vector<int32_t>& ints, const char* file = nullptr) {
        std::vector<core::Cell*> operands;
        if (file) operands.push_back(text(path(file)));
        for (int32_t v : ints) operands.push_back(integer(v));
        return Handlers::run(code, operands);
    }
    void load() { ASSERT_EQ(run(kLoad, {1}, "clip.avi"), 0); }
    // One display frame `ms` after the last.
    void frame(int ms = 100) {
        platform::clock::waitUntil(platform::clock::now() + uint32_t(ms));
        p_.frame();
    }

    // The output heard over `ms` of frames of `frameMs`: interleaved stereo.
    std::vector<float> hear(int ms, int frameMs = 20) {
        std::vector<float> heard;
        platform::audio::setCapture([&](std::span<const float> s) { heard.insert(heard.end(), s.begin(), s.end()); });
        for (int t = 0; t < ms; t += frameMs) frame(frameMs);
        platform::audio::setCapture({});
        return heard;
    }

    static inline std::optional<test::ScratchDir> scratch_;
    static inline fs::path dir_;  // scratch_'s path
    static inline bool made_ = false;
    DisplayProgram p_;
};

TEST_F(AnimationTest, PlaysAtItsOwnSizeFrameByFrameAndKeepsTheLastFrame) {
    load();
    EXPECT_EQ(ask(kWidth, 1), kW);
    EXPECT_EQ(ask(kHeight, 1), kH);
    frame();
    EXPECT_EQ(shown(15, 25), kBlack);  // nothing drawn before a play form
    ASSERT_EQ(run(kPlayAt, {1, 10, 20}), 0);
    EXPECT_EQ(ask(kPosX, 1), 10);
    EXPECT_EQ(ask(kPosY, 1), 20);
    frame(50);
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(shown(10, 20), kLeft[f]) << "frame " << f;
        EXPECT_EQ(shown(10 + kW - 1, 20 + kH - 1), kRight[f]) << "frame " << f;
        EXPECT_EQ(ask(kPlaying, 1), 1);
        frame();
    }
    EXPECT_EQ(shown(9, 20), kBlack);
    EXPECT_EQ(shown(10 + kW, 20), kBlack);
    frame();
    EXPECT_EQ(ask(kPlaying, 1), 0);  // ended: the last frame stays
    EXPECT_EQ(shown(10, 20), kLeft[3]);
    core::errors.running = false;  // warnings are seen only before the program runs
    EXPECT_EQ(run(kStop, {1}), 2008);
}

TEST_F(AnimationTest, StretchedDestinationsAreClippedAtTheScreen) {
    load();
    // Twice the size, half of it left of the screen: the right half of the video shows.
    ASSERT_EQ(run(kPlayStretched, {1, -kW, 0, kW, 2 * kH}), 0);
    EXPECT_EQ(ask(kPosX, 1), 0);
    EXPECT_EQ(ask(kWidth, 1), kW);
    frame(50);
    EXPECT_EQ(shown(0, 0), kRight[0]);
    EXPECT_EQ(shown(kW - 1, 2 * kH - 1), kRight[0]);
    EXPECT_EQ(shown(kW, 0), kBlack);
    // Past the right edge: cut at the screen width, the left part shown.
    ASSERT_EQ(run(kPlace, {1, 640 - kW, 100, 640 + kW, 100 + 2 * kH}), 0);
    EXPECT_EQ(ask(kWidth, 1), kW);
    frame();
    EXPECT_EQ(shown(639, 100), kLeft[1]);
    EXPECT_EQ(shown(640 - kW, 100 + 2 * kH - 1), kLeft[1]);
}

TEST_F(AnimationTest, LoopsIntoABitmap) {
    ASSERT_TRUE(display::createBitmap(1, 64, 64));
    load();
    ASSERT_EQ(run(kLoopInto, {1, 1, 0, 0, 64, 32}), 0);
    EXPECT_EQ(ask(kLooping, 1), 1);
    auto at = [](int x, int y) {
        const platform::Surface& s = *display::bitmapSurface(1);
        return platform::pixelToRgb(s.format(), s.pixel(x, y));
    };
    frame(50);
    EXPECT_EQ(at(0, 0), kLeft[0]);
    EXPECT_EQ(at(63, 31), kRight[0]);
    for (int i = 0; i < 5; ++i) frame();  // the end, the restart, frame 0 again
    EXPECT_EQ(at(0, 0), kLeft[0]);
    frame();
    EXPECT_EQ(at(0, 0), kLeft[1]);
    EXPECT_EQ(ask(kPlaying, 1), 1);
    EXPECT_EQ(shown(0, 0), kBlack);  // nothing on the screen
}

TEST_F(AnimationTest, PauseResumeAndStop) {
    load();
    ASSERT_EQ(run(kPlay, {1}), 0);
    frame(50);
    core::errors.running = false;
    EXPECT_EQ(run(kResume, {1}), 2010);  // running, not paused
    ASSERT_EQ(run(kPause, {1}), 0);
    EXPECT_EQ(ask(kPaused, 1), 1);
    EXPECT_EQ(ask(kPlaying, 1), 1);
    EXPECT_EQ(run(kPause, {1}), 2008);
    for (int i = 0; i < 6; ++i) frame();
    EXPECT_EQ(shown(0, 0), kLeft[0]);  // held on its frame
    ASSERT_EQ(run(kResume, {1}), 0);
    EXPECT_EQ(ask(kPaused, 1), 0);
    frame();
    EXPECT_EQ(shown(0, 0), kLeft[1]);  // goes on from where it stood
    // A paused animation can be stopped.
    ASSERT_EQ(run(kPause, {1}), 0);
    EXPECT_EQ(run(kStop, {1}), 0);
    EXPECT_EQ(ask(kPaused, 1), 0);
    EXPECT_EQ(ask(kPlaying, 1), 0);
    EXPECT_EQ(run(kResume, {1}), 2010);  // nothing open
    EXPECT_EQ(run(kLoop, {1}), 0);
    frame(50);
    EXPECT_EQ(shown(0, 0), kLeft[0]);
}

TEST_F(AnimationTest, ChecksRaiseTheirErrorsAndWarnings) {
    load();
    core::errors.running = false;
    const std::vector<std::tuple<const char*, int, std::vector<int32_t>, const char*, int>> cases = {
        {"load 0", kLoad, {0}, "clip.avi", 2001},
        {"load 33", kLoad, {33}, "clip.avi", 2001},
        {"exist 33", kExist, {0, 33}, nullptr, 2001},
        {"play missing", kPlay, {2}, nullptr, 2004},
        {"delete missing", kDelete, {2}, nullptr, 2004},
        {"bitmap 32", kPlayInto, {1, 32, 0, 0, 0, 0}, nullptr, 1001},
        {"bitmap -1", kLoopInto, {1, -1, 0, 0, 0, 0}, nullptr, 1001},
        {"bitmap 5 absent", kPlayInto, {1, 5, 0, 0, 0, 0}, nullptr, 1002},
        {"stop never played", kStop, {1}, nullptr, 2008},
        {"pause never played", kPause, {1}, nullptr, 2008},
        {"missing file", kLoad, {3}, "none.avi", 2002},
        {"not a video", kLoad, {3}, "text.avi", 2002},
    };
    for (const auto& [name, code, ints, file, expected] : cases) EXPECT_EQ(run(code, ints, file), expected) << name;
    EXPECT_EQ(ask(kExist, 3), 0);
}

TEST_F(AnimationTest, ADamagedVideoEndsEarlyWithoutHarm) {
    ASSERT_EQ(run(kLoad, {2}, "cut.avi"), 0);
    ASSERT_EQ(run(kPlay, {2}), 0);
    frame(50);
    EXPECT_EQ(shown(0, 0), kLeft[0]);
    for (int i = 0; i < 8; ++i) frame();
    EXPECT_EQ(ask(kPlaying, 2), 0);
    EXPECT_EQ(shown(0, 0), kLeft[0]);
}

TEST_F(AnimationTest, AModeChangeDeletesEveryAnimation) {
    load();
    ASSERT_EQ(run(kPlay, {1}), 0);
    frame(50);
    bool emulation = display::screen.emulation;
    display::recreateDisplay(800, 600, 16, emulation, 640, 480, 16, emulation);
    EXPECT_EQ(ask(kExist, 1), 0);
    frame();
}

// The level of a stretch of output and the tone it holds, from the crossings
// of zero on the left channel.
struct Heard {
    double rms = 0, hz = 0;
};
Heard measure(const std::vector<float>& stereo) {
    Heard h;
    if (stereo.size() < 4) return h;
    int crossings = 0;
    for (size_t i = 0; i < stereo.size(); i += 2) {
        h.rms += double(stereo[i]) * stereo[i];
        if (i >= 2 && (stereo[i - 2] < 0) != (stereo[i] < 0)) ++crossings;
    }
    const double frames = double(stereo.size() / 2);
    h.rms = std::sqrt(h.rms / frames);
    h.hz = crossings / 2.0 / (frames / platform::audio::outputRate());
    return h;
}
constexpr double kSilent = 1e-4;

TEST_F(AnimationTest, TheSoundTrackPlaysInStepWithTheFramesAndStopsWithThem) {
    ASSERT_EQ(run(kLoad, {1}, "sounding.avi"), 0);
    EXPECT_LT(measure(hear(200)).rms, kSilent);  // loading plays nothing
    ASSERT_EQ(run(kPlay, {1}), 0);
    const Heard playing = measure(hear(400));
    EXPECT_GT(playing.rms, 0.1);
    EXPECT_NEAR(playing.hz, kToneHz, 10);  // resampled to the output rate, not sped up
    // Paused: silent at once, the position held; resumed: heard again.
    ASSERT_EQ(run(kPause, {1}), 0);
    EXPECT_LT(measure(hear(300)).rms, kSilent);
    ASSERT_EQ(run(kResume, {1}), 0);
    EXPECT_GT(measure(hear(200)).rms, 0.1);
    // Stopped: silent at once.
    ASSERT_EQ(run(kStop, {1}), 0);
    EXPECT_LT(measure(hear(300)).rms, kSilent);
    // A one-shot play runs 2 s of frames and sound, then both end together.
    ASSERT_EQ(run(kPlay, {1}), 0);
    const std::vector<float> whole = hear(2600, 100);
    const auto rate = size_t(platform::audio::outputRate());
    EXPECT_EQ(ask(kPlaying, 1), 0);
    auto stretch = [&](int fromMs, int toMs) {
        return std::vector<float>(whole.begin() + std::ptrdiff_t(2 * rate * size_t(fromMs) / 1000),
                                  whole.begin() + std::ptrdiff_t(2 * rate * size_t(toMs) / 1000));
    };
    EXPECT_GT(measure(stretch(0, 1900)).rms, 0.1);
    EXPECT_LT(measure(stretch(2200, 2600)).rms, kSilent);
}

TEST_F(AnimationTest, ALoopedSoundTrackStartsOverWithItsFrames) {
    ASSERT_EQ(run(kLoad, {1}, "sounding.avi"), 0);
    ASSERT_EQ(run(kLoop, {1}), 0);
    hear(2100, 100);  // past the end and the restart
    EXPECT_EQ(ask(kPlaying, 1), 1);
    EXPECT_GT(measure(hear(500)).rms, 0.1);
    ASSERT_EQ(run(kStop, {1}), 0);
    EXPECT_LT(measure(hear(200)).rms, kSilent);
}

TEST_F(AnimationTest, AfterAStallTheSoundSkipsToThePictureInsteadOfLagging) {
    ASSERT_EQ(run(kLoad, {1}, "chirp.avi"), 0);
    ASSERT_EQ(run(kPlay, {1}), 0);
    hear(200);
    // One display frame 2 s late: the picture's time is then 2.2 s; the sound
    // queued at that frame is heard from the start of its output.
    const std::vector<float> stalled = hear(2000, 2000);
    const auto rate = size_t(platform::audio::outputRate());
    constexpr int kWindowMs = 40;
    const std::vector<float> first(stalled.begin(), stalled.begin() + std::ptrdiff_t(2 * rate * kWindowMs / 1000));
    const double pictureSeconds = 2.2 + kWindowMs / 2000.0;
    const double frameSeconds = 0.1;  // the video's frame period
    EXPECT_NEAR(measure(first).hz, chirpHzAt(pictureSeconds), kChirpHzPerSecond * frameSeconds);
    EXPECT_GT(measure(hear(400)).rms, 0.1);  // and goes on
}

}  // namespace
