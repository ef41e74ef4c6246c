// MIDI pieces: the song is read by music_midi, its messages are sent to a
// FluidSynth synthesiser at their times, and the synthesiser's output is queued
// on an audio stream. FluidSynth is loaded with dlopen when a piece is first
// opened.
#include <dlfcn.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "runtime/platform/audio.h"
#include "runtime/platform/files.h"
#include "runtime/platform/music_midi.h"
#include "runtime/platform/music_piece.h"

namespace vantor::platform::music {
namespace {

constexpr uint64_t kMaxMidiBytes = 16u << 20;
constexpr int kBlockFrames = 64;  // messages are placed to this many frames
constexpr double kSynthGain = 0.6;
constexpr const char* kSoundFonts[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                                       "/usr/share/sounds/sf2/FluidR3_GM.sf2"};

// One list drives both the member declarations in Fluid and the dlsym lookups in fluid(), so a
// FluidSynth function added here gets its pointer and its loading together.
#define VANTOR_FLUID_FUNCTIONS(X)                                                                                  \
    X(new_fluid_settings)                                                                                          \
    X(delete_fluid_settings) X(fluid_settings_setnum) X(fluid_settings_setint) X(new_fluid_synth)                  \
        X(delete_fluid_synth) X(fluid_synth_sfload) X(fluid_synth_noteon) X(fluid_synth_noteoff) X(fluid_synth_cc) \
            X(fluid_synth_program_change) X(fluid_synth_pitch_bend) X(fluid_synth_channel_pressure)                \
                X(fluid_synth_key_pressure) X(fluid_synth_write_float) X(fluid_synth_all_sounds_off)               \
                    X(fluid_set_log_function)

struct Fluid {
// decltype only takes the type from the FluidSynth header and never uses the function, so no
// link-time dependency arises; each member bears the exact symbol name that dlsym looks up.
#define X(name) decltype(&::name) name = nullptr;
    VANTOR_FLUID_FUNCTIONS(X)
#undef X
    std::string soundFont;
};

// The library, loaded once; null when it or a SoundFont is missing.
const Fluid* fluid(std::string* why) {
    static Fluid f;
    static int state = 0;  // 0 untried, 1 loaded, -1 missing
    if (state == 0) {
        // Set before trying, so a failure is remembered: later calls report it again without
        // another dlopen, even if a SoundFont has been installed meanwhile.
        state = -1;
        void* lib = dlopen("libfluidsynth.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!lib) lib = dlopen("libfluidsynth.so", RTLD_NOW | RTLD_LOCAL);
        bool all = lib != nullptr;
// The first symbol that cannot be found turns `all` false and the remaining lookups are skipped,
// so state 1 means that every pointer in the list is set.
#define X(name) \
    if (all) all = (f.name = reinterpret_cast<decltype(f.name)>(dlsym(lib, #name))) != nullptr;
        VANTOR_FLUID_FUNCTIONS(X)
#undef X
        if (const char* env = std::getenv("VANTOR_SOUNDFONT"); env && *env) f.soundFont = env;
        // A path from the environment wins and is not checked here; otherwise the first listed
        // file that is not empty is taken.
        for (const char* sf : kSoundFonts)
            if (f.soundFont.empty() && files::fileSize(sf) > 0) f.soundFont = sf;
        if (all && !f.soundFont.empty()) {
            // A null handler silences that log level, which keeps the library's messages off the
            // program's console. This is the first call through the loaded pointers, hence after
            // the check of `all`.
            for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
                f.fluid_set_log_function(level, nullptr, nullptr);
            state = 1;
        }
    }
    if (state == 1) return &f;
    if (why) *why = "FluidSynth or a General MIDI SoundFont is missing";
    return nullptr;
}

// Owns one synthesiser with its settings and walks the song with two values that must agree:
// songMs_, the time reached, and next_, the first event not yet sent. Only render moves them
// forward, and only seek0 takes them back.
class MidiPiece final : public Piece {
public:
    MidiPiece(const Fluid& fl, midi::Song song, fluid_settings_t* settings, fluid_synth_t* synth,
              std::unique_ptr<audio::Stream> stream, int rate)
        : fl_(fl),
          song_(std::move(song)),
          settings_(settings),
          synth_(synth),
          stream_(std::move(stream)),
          rate_(rate) {}
    // The synthesiser goes first because it was built on the settings object and may still refer
    // to it.
    ~MidiPiece() override {
        fl_.delete_fluid_synth(synth_);
        fl_.delete_fluid_settings(settings_);
    }
    MidiPiece(const MidiPiece&) = delete;
    MidiPiece& operator=(const MidiPiece&) = delete;

    int64_t lengthMs() const override { return int64_t(song_.lengthMs); }
    // The song time advances in whole blocks and can overshoot the end, so it is capped at the
    // length.
    int64_t positionMs() const override { return int64_t(std::min(songMs_, song_.lengthMs)); }
    bool playing() const override { return playing_ && songMs_ < song_.lengthMs; }

    // Rewinds only when the song has run out; otherwise playing goes on from songMs_.
    void play() override {
        if (songMs_ >= song_.lengthMs) seek0();
        playing_ = true;
        stream_->play();
    }
    // Channel -1 means all channels. The sounding notes are cut here, or they would be heard again
    // at the next render.
    void stop() override {
        playing_ = false;
        fl_.fluid_synth_all_sounds_off(synth_, -1);
        stream_->stop();
    }
    // render returns early from now on, so the synthesiser keeps its sounding notes frozen and
    // they carry on when playing continues.
    void pause() override { playing_ = false; }
    void setVolume(int32_t v) override { gain_ = float(v) / 100.0f; }
    void setSpeed(int32_t s) override { speed_ = s; }

    // Renders `ms` of output while playing; the song moves on by ms x speed.
    void render(uint32_t ms) override {
        if (!playing()) return;
        const int64_t frames = int64_t(ms) * rate_ / 1000;
        std::vector<float> left(kBlockFrames), right(kBlockFrames);
        std::vector<int16_t> out;
        out.reserve(size_t(frames) * 2);
        // Speed changes how fast song time passes per output frame, not the pitch. At 48000 Hz and
        // speed 200 a frame is worth 0.0417 ms, so a block of 64 moves the song 2.67 ms. At speed
        // 0 time stands still while held notes go on sounding.
        const double msPerFrame = 1000.0 / rate_ * speed_ / 100.0;
        // With 10 ms at 44100 Hz there are 441 frames: six blocks of 64 and a last one of 57.
        for (int64_t done = 0; done < frames; done += kBlockFrames) {
            const int n = int(std::min<int64_t>(kBlockFrames, frames - done));
            // Messages due by the start of the block must reach the synthesiser before it renders;
            // one that falls inside the block waits for the next.
            dispatchUpTo(songMs_);
            fl_.fluid_synth_write_float(synth_, n, left.data(), 0, 1, right.data(), 0, 1);
            for (int i = 0; i < n; ++i) {
                out.push_back(toPcm(left[size_t(i)]));
                out.push_back(toPcm(right[size_t(i)]));
            }
            songMs_ += msPerFrame * n;
        }
        stream_->queue(out);
    }

private:
    // Clamping comes before the conversion, so a loud sample clips instead of wrapping round: 0.8
    // at gain 1.5 is 1.2, held to 1.0, giving 32767.
    int16_t toPcm(float v) const { return int16_t(std::lround(std::clamp(v * gain_, -1.0f, 1.0f) * 32767.0f)); }
    // Undoes what the song's earlier messages left in the synthesiser, so a second pass does not
    // start with the controllers, programs and bends of the ending. 8192 is the centre of the
    // 14-bit pitch wheel.
    void seek0() {
        fl_.fluid_synth_all_sounds_off(synth_, -1);
        for (int ch = 0; ch < 16; ++ch) {
            fl_.fluid_synth_cc(synth_, ch, 121, 0);  // reset controllers
            fl_.fluid_synth_program_change(synth_, ch, 0);
            fl_.fluid_synth_pitch_bend(synth_, ch, 8192);
        }
        songMs_ = 0;
        next_ = 0;
    }
    // Relies on the events being in time order, as midi::parse leaves them: the loop stops at the
    // first one still to come.
    void dispatchUpTo(double ms) {
        for (; next_ < song_.events.size() && song_.events[next_].ms <= ms; ++next_) {
            const midi::Event& e = song_.events[next_];
            const int ch = e.status & 0x0F;
            switch (e.status & 0xF0) {
                case 0x80: fl_.fluid_synth_noteoff(synth_, ch, e.data1); break;
                // By MIDI convention a note-on with velocity 0 is a note-off.
                case 0x90:
                    if (e.data2)
                        fl_.fluid_synth_noteon(synth_, ch, e.data1, e.data2);
                    else
                        fl_.fluid_synth_noteoff(synth_, ch, e.data1);
                    break;
                case 0xA0: fl_.fluid_synth_key_pressure(synth_, ch, e.data1, e.data2); break;
                case 0xB0: fl_.fluid_synth_cc(synth_, ch, e.data1, e.data2); break;
                case 0xC0: fl_.fluid_synth_program_change(synth_, ch, e.data1); break;
                case 0xD0: fl_.fluid_synth_channel_pressure(synth_, ch, e.data1); break;
                // Low seven bits first: data1 0 and data2 64 give 64 x 128 = 8192, no bend.
                case 0xE0: fl_.fluid_synth_pitch_bend(synth_, ch, e.data1 | e.data2 << 7); break;
                default: break;
            }
        }
    }

    const Fluid& fl_;
    midi::Song song_;
    fluid_settings_t* settings_;
    fluid_synth_t* synth_;
    std::unique_ptr<audio::Stream> stream_;
    int rate_;
    size_t next_ = 0;
    double songMs_ = 0;
    bool playing_ = false;
    float gain_ = 1.0f;
    int32_t speed_ = 100;
};

}  // namespace

std::unique_ptr<Piece> openMidiPiece(const std::string& path, std::string* why) {
    std::vector<uint8_t> bytes;
    if (!files::readFile(path, bytes, kMaxMidiBytes)) {
        if (why) *why = "cannot read " + path;
        return nullptr;
    }
    // Parsed before the library and the audio output are touched, so a bad file fails without
    // loading either.
    std::optional<midi::Song> song = midi::parse(bytes, why);
    if (!song) return nullptr;
    const Fluid* fl = fluid(why);
    if (!fl || !audio::open(why)) return nullptr;
    const int rate = audio::outputRate();
    std::unique_ptr<audio::Stream> stream = audio::makeStream(2, rate);
    if (!stream) return nullptr;
    fluid_settings_t* settings = fl->new_fluid_settings();
    if (!settings) return nullptr;
    // Must equal the stream's rate, or pitch and timing would shift. The settings are filled in
    // before the synthesiser is created from them.
    fl->fluid_settings_setnum(settings, "synth.sample-rate", rate);
    fl->fluid_settings_setnum(settings, "synth.gain", kSynthGain);
    fl->fluid_settings_setint(settings, "synth.reverb.active", 0);
    fl->fluid_settings_setint(settings, "synth.chorus.active", 0);
    fl->fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_synth_t* synth = fl->new_fluid_synth(settings);
    // Until MidiPiece takes them over, both raw pointers have to be freed by hand on failure.
    if (!synth || fl->fluid_synth_sfload(synth, fl->soundFont.c_str(), 1) == FLUID_FAILED) {
        if (synth) fl->delete_fluid_synth(synth);
        fl->delete_fluid_settings(settings);
        if (why) *why = "the SoundFont cannot be loaded";
        return nullptr;
    }
    return std::make_unique<MidiPiece>(*fl, std::move(*song), settings, synth, std::move(stream), rate);
}

}  // namespace vantor::platform::music
