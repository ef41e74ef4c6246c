// The null audio backend: stands in when no device can be had. The device is
// absent, so no sample, voice or stream is made; listener settings are
// accepted (within their ranges) and dropped.
#include "runtime/platform/audio.h"

namespace vantor::platform::audio {

namespace {

class NullBackend final : public Backend {
public:
    bool present() const override { return false; }
    std::shared_ptr<Sample> makeSample(const Format&, std::span<const uint8_t>, Kind, std::string* why) override {
        if (why) *why = "no audio device";
        return nullptr;
    }
    std::unique_ptr<Voice> makeVoice(std::shared_ptr<Sample>, Kind) override { return nullptr; }
    bool setDistanceFactor(float f) override { return f > 0; }
    bool setRolloffFactor(float f) override { return f >= 0 && f <= 10; }
    bool setDopplerFactor(float f) override { return f >= 0 && f <= 10; }
    void setListenerVelocity(Vec3) override {}
    void setListenerPosition(Vec3, bool) override {}
    void setListenerOrientation(Vec3, Vec3, bool) override {}
    void commitDeferred() override {}
    void advance() override {}
    void setCapture(Capture) override {}
    int outputRate() const override { return 0; }
    std::unique_ptr<Stream> makeStream(int, int) override { return nullptr; }
};

}  // namespace

std::unique_ptr<Backend> makeNullBackend() { return std::make_unique<NullBackend>(); }

}  // namespace vantor::platform::audio
