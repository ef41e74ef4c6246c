// The process's audio device: the backend chosen at the first open (OpenAL
// Soft, or the null backend when there is no device).
#include <cmath>

#include "runtime/platform/audio.h"

namespace vantor::platform::audio {

namespace {
Settings settings;
Capture capture;  // kept here so that it reaches a device opened later
// Null until the first open. Deleted only by close(): voices still held in
// static tables at exit may outlive any static owner.
Backend* backend = nullptr;
Backend* const absent = makeNullBackend().release();

// The device in use: calls before an open, or after a failed one, go to the
// null backend.
Backend& current() { return backend ? *backend : *absent; }
}  // namespace

void configure(const Settings& s) { settings = s; }

bool open(std::string* why) {
    if (backend) return backend->present();
    backend = openOpenAl(settings, why).release();
    if (!backend) {
        backend = makeNullBackend().release();
        return false;
    }
    backend->setCapture(capture);
    return true;
}

bool isOpen() { return backend && backend->present(); }

void close() {
    delete backend;
    backend = nullptr;
}

std::shared_ptr<Sample> makeSample(const Format& format, std::span<const uint8_t> pcm, Kind kind, std::string* why) {
    return current().makeSample(format, pcm, kind, why);
}
std::unique_ptr<Voice> makeVoice(std::shared_ptr<Sample> sample, Kind kind) {
    return sample ? current().makeVoice(std::move(sample), kind) : nullptr;
}

bool setDistanceFactor(float f) { return current().setDistanceFactor(f); }
bool setRolloffFactor(float f) { return current().setRolloffFactor(f); }
bool setDopplerFactor(float f) { return current().setDopplerFactor(f); }
void setListenerVelocity(Vec3 v) { current().setListenerVelocity(v); }
void setListenerPosition(Vec3 p, bool deferred) { current().setListenerPosition(p, deferred); }
void setListenerOrientation(Vec3 front, Vec3 top, bool deferred) {
    current().setListenerOrientation(front, top, deferred);
}
void commitDeferred() { current().commitDeferred(); }
void advance() { current().advance(); }
void setCapture(Capture c) {
    capture = std::move(c);
    current().setCapture(capture);
}
int outputRate() { return current().outputRate(); }
std::unique_ptr<Stream> makeStream(int channels, int sampleRate) { return current().makeStream(channels, sampleRate); }

float gainOf(int32_t hundredthsDb) {
    if (hundredthsDb <= -10000) return 0.0f;
    if (hundredthsDb >= 0) return 1.0f;
    return float(std::pow(10.0, double(hundredthsDb) / 2000.0));
}

}  // namespace vantor::platform::audio
