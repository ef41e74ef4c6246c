// Sound output as the engine sees it: one device, samples held whole in device
// memory, voices that play a sample once or looped, and one listener for the
// voices placed in space. Units are those of the sound commands: attenuation
// and pan in hundredths of a decibel, frequency in Hz, positions in a
// left-handed space (x right, y up, z ahead of an unrotated listener).
//
// The device is opened on first use, so a program that makes no sound never
// loads the audio library. Without any device the null backend stands in: the
// device is absent and no sample can be made.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace vantor::platform::audio {

struct Settings {
    // Render the mix into memory instead of a device (headless runs): the output
    // advances with platform::clock, so a virtual clock renders exactly the time
    // that passed and play states change at the same point on every run.
    bool loopback = false;
    int loopbackRate = 44100;
};
// Given by the host before the first use; later calls apply to the next open.
void configure(const Settings& settings);

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

// Sample layout of PCM data: 1 or 2 channels, 8-bit unsigned or 16-bit signed.
struct Format {
    int channels = 1;
    int bitsPerSample = 16;
    int sampleRate = 44100;
};

// A whole sample in device memory; every voice made from it shares it.
class Sample {
public:
    virtual ~Sample() = default;
    virtual const Format& format() const = 0;
};

enum class Kind {
    plain,    // panned between the two output channels
    spatial,  // placed in space relative to the listener (mono samples only)
};

// One playing instance of a sample, with its own position, volume, frequency
// and pan.
class Voice {
public:
    virtual ~Voice() = default;
    // Whether it is audible now (a one-shot voice stops by itself at its end).
    virtual bool isPlaying() = 0;
    // Plays from where the voice stands; a voice that reached its end starts over.
    virtual void play(bool looped) = 0;
    // Changes looping without interrupting a voice that plays.
    virtual void setLooping(bool looped) = 0;
    // Stops where it stands (resumed by play).
    virtual void stop() = 0;
    // Back to the start, stopped.
    virtual void rewind() = 0;
    virtual void setAttenuation(int32_t hundredthsDb) = 0;  // 0 full, -10000 silent
    virtual void setFrequency(int32_t hz) = 0;
    virtual void setPan(int32_t hundredthsDb) = 0;  // < 0 lowers the right channel, > 0 the left
    // Spatial voices only; a deferred change takes effect at commitDeferred().
    virtual void setPosition(Vec3 p, bool deferred) = 0;
    virtual void setDistances(float minDistance, float maxDistance) = 0;
};

// --- The device ---

// Opens the device (and the library) unless already open; false when there is
// no device, with the reason in `why`.
bool open(std::string* why = nullptr);
bool isOpen();
// Releases every sample, voice and stream still held, then the device.
void close();

// Null when the device is absent or the format cannot be played (`why`).
std::shared_ptr<Sample> makeSample(const Format& format, std::span<const uint8_t> pcm, Kind kind,
                                   std::string* why = nullptr);
// A new voice on a sample (a duplicate of another voice shares its sample).
std::unique_ptr<Voice> makeVoice(std::shared_ptr<Sample> sample, Kind kind);

// --- The listener (spatial voices) ---
// Values outside the ranges a listener accepts are refused (false) and leave
// the previous value: distance factor above 0, rolloff 0-10, doppler 0-10.
bool setDistanceFactor(float metresPerUnit);
bool setRolloffFactor(float factor);
bool setDopplerFactor(float factor);
void setListenerVelocity(Vec3 v);
void setListenerPosition(Vec3 p, bool deferred);
void setListenerOrientation(Vec3 front, Vec3 top, bool deferred);
// Applies every deferred listener and voice change at once.
void commitDeferred();

// --- Loopback output ---

// Renders the mix up to platform::clock::now() (loopback only; a device
// renders by itself).
void advance();
// Receives each rendered block: interleaved stereo floats.
using Capture = std::function<void(std::span<const float> stereo)>;
void setCapture(Capture capture);
int outputRate();

// --- Streams (music and video sound tracks mixed into the same output) ---

class Stream {
public:
    virtual ~Stream() = default;
    // Queues interleaved 16-bit frames; returns false when the queue is full.
    virtual bool queue(std::span<const int16_t> frames) = 0;
    // Frames queued and not yet played.
    virtual int64_t pending() = 0;
    virtual void play() = 0;
    // Holds what is queued where it stands (resumed by play).
    virtual void pause() = 0;
    virtual void stop() = 0;  // and drops what is queued
    virtual void setAttenuation(int32_t hundredthsDb) = 0;
};
// Null when there is no device.
std::unique_ptr<Stream> makeStream(int channels, int sampleRate);

// Gain of an attenuation in hundredths of a decibel; -10000 and below is silence.
float gainOf(int32_t hundredthsDb);

// --- Backends (audio_openal.cpp, audio_null.cpp) ---

class Backend {
public:
    virtual ~Backend() = default;
    virtual bool present() const = 0;
    virtual std::shared_ptr<Sample> makeSample(const Format&, std::span<const uint8_t>, Kind, std::string* why) = 0;
    virtual std::unique_ptr<Voice> makeVoice(std::shared_ptr<Sample>, Kind) = 0;
    virtual bool setDistanceFactor(float) = 0;
    virtual bool setRolloffFactor(float) = 0;
    virtual bool setDopplerFactor(float) = 0;
    virtual void setListenerVelocity(Vec3) = 0;
    virtual void setListenerPosition(Vec3, bool deferred) = 0;
    virtual void setListenerOrientation(Vec3 front, Vec3 top, bool deferred) = 0;
    virtual void commitDeferred() = 0;
    virtual void advance() = 0;
    virtual void setCapture(Capture) = 0;
    virtual int outputRate() const = 0;
    virtual std::unique_ptr<Stream> makeStream(int channels, int sampleRate) = 0;
};
// OpenAL Soft, loaded with dlopen; null with `why` when it cannot be had.
std::unique_ptr<Backend> openOpenAl(const Settings& settings, std::string* why);
// No device: nothing can be made, every listener call is accepted and dropped.
std::unique_ptr<Backend> makeNullBackend();

}  // namespace vantor::platform::audio
