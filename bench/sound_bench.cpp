// Sound mixing load: 64 looping sounds (panned or not) and 8 sounds placed in space, playing
// at once, their 3D positions moved and committed every frame (60 frames per
// second of sound). Measured as processor time per second of rendered output
// (the "core %" counter: 3 means 3 % of one core), through the engine's audio
// layer on OpenAL Soft's loopback device. The peer, in the same run, is
// OpenAL Soft driven directly with one source per sound and no engine: the
// least the same mix can cost on that library.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "runtime/platform/audio.h"
#include "runtime/platform/clock.h"

using namespace vantor::platform;

namespace {

constexpr int kLooping = 64, kSpatial = 8, kRate = 22050, kFrames = kRate / 2;  // half-second samples
constexpr int kOutputRate = 44100, kFramesPerSecond = 60;

std::vector<int16_t> tone(double hz) {
    std::vector<int16_t> s(kFrames);
    for (int i = 0; i < kFrames; ++i) s[size_t(i)] = int16_t(8000 * std::sin(2 * M_PI * hz * i / kRate));
    return s;
}

std::span<const uint8_t> bytesOf(const std::vector<int16_t>& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size() * 2};
}

// Processor time per second of output, in percent of one core: each
// iteration renders one second.
benchmark::Counter corePercent(const benchmark::State& state) {
    return benchmark::Counter(double(state.iterations()) / 100.0,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void EngineMix(benchmark::State& state) {
    clock::useVirtual(true);
    audio::configure({.loopback = true, .loopbackRate = kOutputRate});
    if (!audio::open()) {
        state.SkipWithError("no OpenAL loopback device");
        return;
    }
    std::vector<std::unique_ptr<audio::Voice>> voices;
    std::vector<audio::Voice*> spatial;
    for (int i = 0; i < kLooping + kSpatial; ++i) {
        const bool inSpace = i >= kLooping;
        const auto kind = inSpace ? audio::Kind::spatial : audio::Kind::plain;
        auto sample = audio::makeSample({1, 16, kRate}, bytesOf(tone(200 + 7 * i)), kind);
        voices.push_back(audio::makeVoice(sample, kind));
        audio::Voice& v = *voices.back();
        if (inSpace) {
            v.setDistances(100, 5000);
            spatial.push_back(&v);
        } else {
            if (state.range(0)) v.setPan((i % 5 - 2) * 1000);
            v.setAttenuation(-600);
        }
        v.play(true);
    }
    int frame = 0;
    for (auto _ : state) {
        const uint32_t second = clock::now();
        for (int f = 0; f < kFramesPerSecond; ++f, ++frame) {
            for (size_t k = 0; k < spatial.size(); ++k) {
                const float a = 0.05f * float(frame) + float(k);
                spatial[k]->setPosition({300 * std::cos(a), 0, 300 * std::sin(a)}, true);
            }
            // Frames of 16 or 17 ms: each iteration renders exactly one second.
            clock::waitUntil(second + uint32_t((f + 1) * 1000 / kFramesPerSecond));
            audio::advance();
            audio::commitDeferred();
        }
    }
    state.counters["core %"] = corePercent(state);
    voices.clear();
    audio::close();
}

void PeerOpenAlDirect(benchmark::State& state) {
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                            ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,
                            ALC_FLOAT_SOFT,
                            ALC_FREQUENCY,
                            kOutputRate,
                            ALC_HRTF_SOFT,
                            ALC_FALSE,
                            0};
    ALCcontext* context = device ? alcCreateContext(device, attrs) : nullptr;
    if (!context) {
        state.SkipWithError("no OpenAL loopback device");
        return;
    }
    alcMakeContextCurrent(context);
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    std::vector<ALuint> buffers(kLooping + kSpatial), sources(kLooping + kSpatial);
    alGenBuffers(ALsizei(buffers.size()), buffers.data());
    alGenSources(ALsizei(sources.size()), sources.data());
    for (size_t i = 0; i < sources.size(); ++i) {
        const auto s = tone(200 + 7 * double(i));
        alBufferData(buffers[i], AL_FORMAT_MONO16, s.data(), ALsizei(s.size() * 2), kRate);
        alSourcei(sources[i], AL_BUFFER, ALint(buffers[i]));
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        if (i < kLooping) {
            alSourcei(sources[i], AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(sources[i], AL_POSITION, float(int(i % 5) - 2) * 0.5f, 0, 0);
        } else {
            alSourcef(sources[i], AL_REFERENCE_DISTANCE, 100);
            alSourcef(sources[i], AL_MAX_DISTANCE, 5000);
        }
    }
    alSourcePlayv(ALsizei(sources.size()), sources.data());
    std::vector<float> block(size_t(kOutputRate / kFramesPerSecond) * 2);
    int frame = 0;
    for (auto _ : state) {
        for (int f = 0; f < kFramesPerSecond; ++f, ++frame) {
            for (size_t k = kLooping; k < sources.size(); ++k) {
                const float a = 0.05f * float(frame) + float(k);
                alSource3f(sources[k], AL_POSITION, 300 * std::cos(a), 0, -300 * std::sin(a));
            }
            alcRenderSamplesSOFT(device, block.data(), kOutputRate / kFramesPerSecond);
        }
    }
    state.counters["core %"] = corePercent(state);
    alDeleteSources(ALsizei(sources.size()), sources.data());
    alDeleteBuffers(ALsizei(buffers.size()), buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

}  // namespace

// Argument 1: four sounds in five panned (each then mixes as two sources);
// 0: none panned.
BENCHMARK(EngineMix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(PeerOpenAlDirect)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_MAIN();
