// The audio backend on OpenAL Soft, loaded with dlopen on first use through a
// table of the entry points it needs.
//
// A plain voice plays a stereo buffer straight to the output channels (a mono
// sample is held twice, as its own channel on each side). Panned, it plays as
// two sources hard left and hard right (the left and right channel of the
// sample), so pan is an exact per-channel gain; it moves between the two
// forms where it stands. Both forms mix two channels, at the same cost. A
// spatial voice is one source in the listener's space with the
// inverse-distance law clamped between its minimum and maximum distance.
// Positions arrive left-handed and are stored with z negated (OpenAL's space
// is right-handed).
//
// Most of the mixing time goes to reading and resampling each channel, so
// samples below the output rate are brought to it once, when they are made.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "runtime/platform/audio.h"
#include "runtime/platform/clock.h"

namespace vantor::platform::audio {

namespace {

#define VANTOR_AL_FUNCTIONS(X)                                                                                      \
    X(alcOpenDevice)                                                                                                \
    X(alcCloseDevice)                                                                                               \
    X(alcCreateContext)                                                                                             \
    X(alcGetIntegerv) X(alcDestroyContext) X(alcMakeContextCurrent) X(alcIsExtensionPresent) X(alcGetProcAddress)   \
        X(alGenBuffers) X(alDeleteBuffers) X(alBufferData) X(alGenSources) X(alDeleteSources) X(alSourcei)          \
            X(alSourcef) X(alSource3f) X(alGetSourcei) X(alSourcePlayv) X(alSourcePausev) X(alSourceStopv)          \
                X(alSourceRewindv) X(alSourceQueueBuffers) X(alSourceUnqueueBuffers) X(alListenerf) X(alListener3f) \
                    X(alListenerfv) X(alDopplerFactor) X(alSpeedOfSound) X(alDistanceModel) X(alGetError)

struct Api {
#define X(name) decltype(&::name) name = nullptr;
    VANTOR_AL_FUNCTIONS(X)
#undef X
    LPALCLOOPBACKOPENDEVICESOFT alcLoopbackOpenDeviceSOFT = nullptr;
    LPALCRENDERSAMPLESSOFT alcRenderSamplesSOFT = nullptr;
    void* library = nullptr;
};

// Loaded once per process and kept: unloading a library with threads of its
// own is not safe.
const Api* loadApi(std::string* why) {
    static Api api;
    static bool tried = false;
    static bool ok = false;
    if (tried) {
        if (!ok && why) *why = "OpenAL library not available";
        return ok ? &api : nullptr;
    }
    tried = true;
    setenv("ALSOFT_LOGLEVEL", "0", 0);  // the library's own messages stay off standard error
    api.library = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!api.library) {
        if (why) *why = "OpenAL library not available";
        return nullptr;
    }
    ok = true;
#define X(name)                                                                 \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(api.library, #name)); \
    ok = ok && api.name;
    VANTOR_AL_FUNCTIONS(X)
#undef X
    if (ok) {
        api.alcLoopbackOpenDeviceSOFT =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(api.alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        api.alcRenderSamplesSOFT =
            reinterpret_cast<LPALCRENDERSAMPLESSOFT>(api.alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    }
    if (!ok && why) *why = "OpenAL library incomplete";
    return ok ? &api : nullptr;
}

constexpr float kSpeedOfSound = 343.3f;  // metres per second
constexpr int kRenderBlock = 1024;       // frames per loopback render call
constexpr int kMaxStreamBuffers = 64;
constexpr ALCint kSourceCapacity = 4096;  // 1024 sounds of two sources, and room for streams
// Samples below the output rate are brought to it when loaded if the result
// stays within this many frames (about 24 s at 44100 Hz); longer ones keep
// their rate and are resampled while mixing.
constexpr uint64_t kMaxUpsampledFrames = uint64_t(1) << 20;

// One frame's sample of `channel` as a signed 16-bit value.
int16_t sampleAt(std::span<const uint8_t> pcm, const Format& f, size_t frame, int channel) {
    const size_t at = (frame * size_t(f.channels) + size_t(channel)) * size_t(f.bitsPerSample / 8);
    if (f.bitsPerSample == 8) return int16_t((int(pcm[at]) - 128) << 8);
    return int16_t(uint16_t(pcm[at] | pcm[at + 1] << 8));
}

// `frames` frames of `pcm` brought to `rate` by linear interpolation (what the
// mixer's default resampler does), 16-bit, the same length in time. The last
// frame is held rather than interpolated towards silence or the start.
std::vector<int16_t> upsampled(std::span<const uint8_t> pcm, const Format& f, size_t frames, int rate) {
    const uint64_t outFrames =
        (uint64_t(frames) * uint64_t(rate) + uint64_t(f.sampleRate) / 2) / uint64_t(f.sampleRate);
    std::vector<int16_t> out(size_t(outFrames) * size_t(f.channels));
    for (uint64_t j = 0; j < outFrames; ++j) {
        const uint64_t position = j * uint64_t(f.sampleRate);  // in 1/rate source frames
        const size_t i = std::min(size_t(position / uint64_t(rate)), frames - 1);
        const size_t next = std::min(i + 1, frames - 1);
        const float fraction = float(position % uint64_t(rate)) / float(rate);
        for (int c = 0; c < f.channels; ++c) {
            const float a = sampleAt(pcm, f, i, c), b = sampleAt(pcm, f, next, c);
            out[size_t(j) * size_t(f.channels) + size_t(c)] = int16_t(std::lround(a + (b - a) * fraction));
        }
    }
    return out;
}

class OpenAlBackend;

class OpenAlSample final : public Sample {
public:
    OpenAlSample(const Api& al, const Format& f) : al_(al), format_(f) {}
    ~OpenAlSample() override {
        if (!buffers_.empty()) al_.alDeleteBuffers(ALsizei(buffers_.size()), buffers_.data());
    }
    const Format& format() const override { return format_; }
    // Mono: one buffer. Stereo: the left and the right channel.
    std::vector<ALuint> buffers_;
    // Both channels interleaved (a mono sample twice), for the unpanned form;
    // also in buffers_ so that it is released with them.
    ALuint stereo_ = 0;

private:
    const Api& al_;
    Format format_;
};

class OpenAlVoice final : public Voice {
public:
    OpenAlVoice(OpenAlBackend& owner, std::shared_ptr<OpenAlSample> sample, Kind kind);
    ~OpenAlVoice() override;

    bool isPlaying() override {
        ALint state = 0;
        al_.alGetSourcei(*active(), AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }
    void play(bool looped) override {
        setLooping(looped);
        if (!isPlaying()) al_.alSourcePlayv(activeCount(), active());
    }
    void setLooping(bool looped) override {
        for (int i = 0; i < count(); ++i) al_.alSourcei(sources_[i], AL_LOOPING, looped ? AL_TRUE : AL_FALSE);
    }
    void stop() override {
        if (isPlaying()) al_.alSourcePausev(activeCount(), active());
    }
    void rewind() override { al_.alSourceRewindv(activeCount(), active()); }
    void setAttenuation(int32_t hundredthsDb) override {
        volume_ = gainOf(hundredthsDb);
        applyGains();
    }
    void setFrequency(int32_t hz) override {
        const float pitch = float(hz) / float(sample_->format().sampleRate);
        for (int i = 0; i < count(); ++i) al_.alSourcef(sources_[i], AL_PITCH, pitch);
    }
    void setPan(int32_t hundredthsDb) override {
        pan_ = hundredthsDb;
        applyGains();
        if (kind_ == Kind::plain && (pan_ != 0) != paired_) switchForm(pan_ != 0);
    }
    void setPosition(Vec3 p, bool deferred) override {
        if (kind_ != Kind::spatial) return;
        if (deferred) {
            pending_ = p;
            return;
        }
        pending_.reset();
        al_.alSource3f(sources_[0], AL_POSITION, p.x, p.y, -p.z);
    }
    void setDistances(float minDistance, float maxDistance) override {
        if (kind_ != Kind::spatial) return;
        al_.alSourcef(sources_[0], AL_REFERENCE_DISTANCE, minDistance);
        al_.alSourcef(sources_[0], AL_MAX_DISTANCE, maxDistance);
    }
    void commit() {
        if (pending_) setPosition(*pending_, false);
    }
    void setRolloff(float factor) {
        if (kind_ == Kind::spatial) al_.alSourcef(sources_[0], AL_ROLLOFF_FACTOR, factor);
    }

private:
    // Plain: [0] the unpanned form, [1] and [2] the panned pair. Spatial: [0].
    ALsizei count() const { return kind_ == Kind::plain ? 3 : 1; }
    const ALuint* active() const { return paired_ ? sources_ + 1 : sources_; }
    ALsizei activeCount() const { return paired_ ? 2 : 1; }
    // Pan lowers one channel: below 0 the right, above 0 the left.
    void applyGains() {
        al_.alSourcef(sources_[0], AL_GAIN, volume_);
        if (kind_ == Kind::spatial) return;
        al_.alSourcef(sources_[1], AL_GAIN, volume_ * (pan_ > 0 ? gainOf(-pan_) : 1.0f));
        al_.alSourcef(sources_[2], AL_GAIN, volume_ * (pan_ < 0 ? gainOf(pan_) : 1.0f));
    }
    // Hands playing or paused sound over to the other form at the same sample.
    void switchForm(bool paired) {
        ALint state = 0, offset = 0;
        al_.alGetSourcei(*active(), AL_SOURCE_STATE, &state);
        al_.alGetSourcei(*active(), AL_SAMPLE_OFFSET, &offset);
        al_.alSourceStopv(activeCount(), active());
        al_.alSourceRewindv(activeCount(), active());
        paired_ = paired;
        if (state != AL_PLAYING && state != AL_PAUSED) return;
        for (int i = 0; i < activeCount(); ++i) al_.alSourcei(active()[i], AL_SAMPLE_OFFSET, offset);
        al_.alSourcePlayv(activeCount(), active());
        if (state == AL_PAUSED) al_.alSourcePausev(activeCount(), active());
    }

    OpenAlBackend& owner_;
    const Api& al_;
    std::shared_ptr<OpenAlSample> sample_;
    Kind kind_;
    ALuint sources_[3] = {0, 0, 0};
    bool paired_ = false;
    float volume_ = 1.0f;
    int32_t pan_ = 0;
    std::optional<Vec3> pending_;
};

class OpenAlStream final : public Stream {
public:
    OpenAlStream(const Api& al, int channels, int rate) : al_(al), channels_(channels), rate_(rate) {
        al_.alGenSources(1, &source_);
        al_.alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
        al_.alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
        if (channels_ == 2) al_.alSourcei(source_, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    ~OpenAlStream() override {
        stop();
        al_.alDeleteSources(1, &source_);
    }
    bool queue(std::span<const int16_t> frames) override {
        reclaim();
        if (queued_.size() >= kMaxStreamBuffers || frames.empty()) return frames.empty();
        ALuint b = 0;
        al_.alGenBuffers(1, &b);
        al_.alBufferData(b, channels_ == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, frames.data(),
                         ALsizei(frames.size_bytes()), rate_);
        al_.alSourceQueueBuffers(source_, 1, &b);
        queued_.push_back({b, int64_t(frames.size()) / channels_});
        if (playing_) {
            ALint state = 0;
            al_.alGetSourcei(source_, AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING) al_.alSourcePlayv(1, &source_);  // ran dry: go on
        }
        return true;
    }
    int64_t pending() override {
        reclaim();
        int64_t n = 0;
        for (const auto& q : queued_) n += q.frames;
        ALint offset = 0;
        al_.alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
        return std::max<int64_t>(0, n - offset);
    }
    void play() override {
        playing_ = true;
        al_.alSourcePlayv(1, &source_);
    }
    void pause() override {
        playing_ = false;
        al_.alSourcePausev(1, &source_);
    }
    void stop() override {
        playing_ = false;
        al_.alSourceStopv(1, &source_);
        al_.alSourcei(source_, AL_BUFFER, 0);  // unqueues everything
        for (const auto& q : queued_) al_.alDeleteBuffers(1, &q.buffer);
        queued_.clear();
    }
    void setAttenuation(int32_t hundredthsDb) override { al_.alSourcef(source_, AL_GAIN, gainOf(hundredthsDb)); }

private:
    void reclaim() {
        ALint done = 0;
        al_.alGetSourcei(source_, AL_BUFFERS_PROCESSED, &done);
        while (done-- > 0 && !queued_.empty()) {
            ALuint b = 0;
            al_.alSourceUnqueueBuffers(source_, 1, &b);
            al_.alDeleteBuffers(1, &b);
            queued_.erase(queued_.begin());
        }
    }
    struct Queued {
        ALuint buffer;
        int64_t frames;
    };
    const Api& al_;
    int channels_, rate_;
    ALuint source_ = 0;
    bool playing_ = false;
    std::vector<Queued> queued_;
};

class OpenAlBackend final : public Backend {
public:
    OpenAlBackend(const Api& al, ALCdevice* device, ALCcontext* context, bool loopback, int rate)
        : al_(al), device_(device), context_(context), loopback_(loopback), rate_(rate) {
        al_.alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        al_.alSpeedOfSound(kSpeedOfSound);
        lastNow_ = clock::now();
    }
    ~OpenAlBackend() override {
        al_.alcMakeContextCurrent(nullptr);
        al_.alcDestroyContext(context_);
        al_.alcCloseDevice(device_);
    }
    bool present() const override { return true; }

    std::shared_ptr<Sample> makeSample(const Format& f, std::span<const uint8_t> pcm, Kind kind,
                                       std::string* why) override {
        if ((f.channels != 1 && f.channels != 2) || (f.bitsPerSample != 8 && f.bitsPerSample != 16) ||
            f.sampleRate <= 0) {
            if (why) *why = "unsupported sample format";
            return nullptr;
        }
        if (kind == Kind::spatial && f.channels != 1) {
            if (why) *why = "a sound placed in space must be mono";
            return nullptr;
        }
        const size_t frames = pcm.size() / (size_t(f.bitsPerSample / 8) * size_t(f.channels));
        if (frames == 0) {
            if (why) *why = "no samples";
            return nullptr;
        }
        auto sample = std::make_shared<OpenAlSample>(al_, f);
        // What the buffers hold: the sample itself, or brought to the output
        // rate so that at its own frequency the mixer copies instead of
        // interpolating (a third of the mixing cost). The pitch of a voice stays
        // relative to the sample's own rate either way.
        std::vector<int16_t> atOutputRate;
        std::span<const uint8_t> data = pcm;
        Format held = f;
        if (f.sampleRate < rate_ &&
            uint64_t(frames) * uint64_t(rate_) / uint64_t(f.sampleRate) <= kMaxUpsampledFrames) {
            atOutputRate = upsampled(pcm, f, frames, rate_);
            data = {reinterpret_cast<const uint8_t*>(atOutputRate.data()), atOutputRate.size() * sizeof(int16_t)};
            held = {f.channels, 16, rate_};
        }
        const size_t bytesPerSample = size_t(held.bitsPerSample / 8);
        const size_t frameBytes = bytesPerSample * size_t(held.channels);
        const size_t heldFrames = data.size() / frameBytes;
        const ALenum monoFormat = held.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
        const ALenum stereoFormat = held.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
        al_.alGetError();
        // One channel of the sample copied out; `twice`: to both channels of a
        // stereo buffer.
        const auto copy = [&](int channel, bool twice) {
            std::vector<uint8_t> out(heldFrames * bytesPerSample * (twice ? 2 : 1));
            uint8_t* to = out.data();
            for (size_t i = 0; i < heldFrames; ++i) {
                const uint8_t* from = data.data() + i * frameBytes + size_t(channel) * bytesPerSample;
                to = std::copy_n(from, bytesPerSample, to);
                if (twice) to = std::copy_n(from, bytesPerSample, to);
            }
            return out;
        };
        // Every sample gets its stereo form: a clone of a spatial sound plays plain.
        const int count = f.channels + 1;
        sample->buffers_.resize(size_t(count));
        al_.alGenBuffers(ALsizei(count), sample->buffers_.data());
        for (int c = 0; c < f.channels; ++c) {
            const std::vector<uint8_t> channel = copy(c, false);
            al_.alBufferData(sample->buffers_[size_t(c)], monoFormat, channel.data(), ALsizei(channel.size()),
                             held.sampleRate);
        }
        sample->stereo_ = sample->buffers_.back();
        if (f.channels == 2) {
            al_.alBufferData(sample->stereo_, stereoFormat, data.data(), ALsizei(heldFrames * frameBytes),
                             held.sampleRate);
        } else {
            const std::vector<uint8_t> both = copy(0, true);
            al_.alBufferData(sample->stereo_, stereoFormat, both.data(), ALsizei(both.size()), held.sampleRate);
        }
        if (al_.alGetError() != AL_NO_ERROR) {
            if (why) *why = "the sound buffer could not be made";
            return nullptr;
        }
        return sample;
    }

    std::unique_ptr<Voice> makeVoice(std::shared_ptr<Sample> sample, Kind kind) override {
        auto own = std::dynamic_pointer_cast<OpenAlSample>(sample);
        if (!own || (kind == Kind::spatial && own->format().channels != 1)) return nullptr;
        return std::make_unique<OpenAlVoice>(*this, std::move(own), kind);
    }

    bool setDistanceFactor(float f) override {
        if (!(f > 0)) return false;
        al_.alSpeedOfSound(kSpeedOfSound / f);
        return true;
    }
    bool setRolloffFactor(float f) override {
        if (!(f >= 0 && f <= 10)) return false;
        rolloff_ = f;
        for (OpenAlVoice* v : voices_) v->setRolloff(f);
        return true;
    }
    bool setDopplerFactor(float f) override {
        if (!(f >= 0 && f <= 10)) return false;
        al_.alDopplerFactor(f);
        return true;
    }
    void setListenerVelocity(Vec3 v) override { al_.alListener3f(AL_VELOCITY, v.x, v.y, -v.z); }
    void setListenerPosition(Vec3 p, bool deferred) override {
        if (deferred) {
            pendingPosition_ = p;
            return;
        }
        pendingPosition_.reset();
        al_.alListener3f(AL_POSITION, p.x, p.y, -p.z);
    }
    void setListenerOrientation(Vec3 front, Vec3 top, bool deferred) override {
        if (deferred) {
            pendingOrientation_ = {front, top};
            return;
        }
        pendingOrientation_.reset();
        const float v[6] = {front.x, front.y, -front.z, top.x, top.y, -top.z};
        al_.alListenerfv(AL_ORIENTATION, v);
    }
    void commitDeferred() override {
        if (pendingPosition_) setListenerPosition(*pendingPosition_, false);
        if (pendingOrientation_) setListenerOrientation(pendingOrientation_->first, pendingOrientation_->second, false);
        for (OpenAlVoice* v : voices_) v->commit();
    }

    void advance() override {
        if (!loopback_) return;
        const uint32_t now = clock::now();
        elapsedMs_ += uint32_t(now - lastNow_);
        lastNow_ = now;
        const uint64_t target = elapsedMs_ * uint64_t(rate_) / 1000;
        while (rendered_ < target) {
            const int n = int(std::min<uint64_t>(target - rendered_, kRenderBlock));
            block_.resize(size_t(n) * 2);
            al_.alcRenderSamplesSOFT(device_, block_.data(), n);
            rendered_ += uint64_t(n);
            if (capture_) capture_(block_);
        }
    }
    void setCapture(Capture c) override { capture_ = std::move(c); }
    int outputRate() const override { return rate_; }

    std::unique_ptr<Stream> makeStream(int channels, int sampleRate) override {
        if ((channels != 1 && channels != 2) || sampleRate <= 0) return nullptr;
        return std::make_unique<OpenAlStream>(al_, channels, sampleRate);
    }

    const Api& al_;
    float rolloff_ = 1.0f;
    std::vector<OpenAlVoice*> voices_;  // spatial voices, for commits and rolloff

private:
    ALCdevice* device_;
    ALCcontext* context_;
    bool loopback_;
    int rate_;
    uint32_t lastNow_ = 0;
    uint64_t elapsedMs_ = 0;
    uint64_t rendered_ = 0;
    std::vector<float> block_;
    Capture capture_;
    std::optional<Vec3> pendingPosition_;
    std::optional<std::pair<Vec3, Vec3>> pendingOrientation_;
};

OpenAlVoice::OpenAlVoice(OpenAlBackend& owner, std::shared_ptr<OpenAlSample> sample, Kind kind)
    : owner_(owner), al_(owner.al_), sample_(std::move(sample)), kind_(kind) {
    al_.alGenSources(count(), sources_);
    if (kind_ == Kind::plain) {
        al_.alSourcei(sources_[0], AL_BUFFER, ALint(sample_->stereo_));
        al_.alSourcei(sources_[0], AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        const bool stereo = sample_->format().channels == 2;
        for (int i = 0; i < 3; ++i) {
            al_.alSourcei(sources_[i], AL_SOURCE_RELATIVE, AL_TRUE);
            al_.alSourcef(sources_[i], AL_ROLLOFF_FACTOR, 0.0f);
        }
        for (int i = 1; i < 3; ++i) {
            al_.alSourcei(sources_[i], AL_BUFFER, ALint(sample_->buffers_[stereo ? size_t(i - 1) : 0]));
            al_.alSource3f(sources_[i], AL_POSITION, i == 1 ? -1.0f : 1.0f, 0.0f, 0.0f);
        }
    } else {
        al_.alSourcei(sources_[0], AL_BUFFER, ALint(sample_->buffers_[0]));
        al_.alSourcef(sources_[0], AL_ROLLOFF_FACTOR, owner_.rolloff_);
        owner_.voices_.push_back(this);
    }
}

OpenAlVoice::~OpenAlVoice() {
    al_.alSourceStopv(count(), sources_);
    al_.alDeleteSources(count(), sources_);
    std::erase(owner_.voices_, this);
}

}  // namespace

std::unique_ptr<Backend> openOpenAl(const Settings& settings, std::string* why) {
    const Api* al = loadApi(why);
    if (!al) return nullptr;
    ALCdevice* device = nullptr;
    // No HRTF and no effect sends: the mix is plain stereo.
    std::vector<ALCint> attrs = {ALC_HRTF_SOFT,           ALC_FALSE, ALC_MONO_SOURCES, kSourceCapacity,
                                 ALC_MAX_AUXILIARY_SENDS, 0};
    int rate = settings.loopbackRate;
    if (settings.loopback) {
        if (!al->alcLoopbackOpenDeviceSOFT || !al->alcRenderSamplesSOFT) {
            if (why) *why = "OpenAL has no loopback device";
            return nullptr;
        }
        device = al->alcLoopbackOpenDeviceSOFT(nullptr);
        attrs.insert(attrs.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                   ALC_FREQUENCY, rate});
    } else {
        device = al->alcOpenDevice(nullptr);
    }
    if (!device) {
        if (why) *why = "no audio device";
        return nullptr;
    }
    attrs.push_back(0);
    ALCcontext* context = al->alcCreateContext(device, attrs.data());
    if (!context || !al->alcMakeContextCurrent(context)) {
        if (context) al->alcDestroyContext(context);
        al->alcCloseDevice(device);
        if (why) *why = "no audio context";
        return nullptr;
    }
    if (!settings.loopback) {
        ALCint deviceRate = 0;
        al->alcGetIntegerv(device, ALC_FREQUENCY, 1, &deviceRate);
        rate = deviceRate > 0 ? deviceRate : 0;  // 0: unknown, samples keep their rate
    }
    return std::make_unique<OpenAlBackend>(*al, device, context, settings.loopback, rate);
}

}  // namespace vantor::platform::audio
