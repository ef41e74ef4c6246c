// The video backend of builds and runs without a decoder.
#include "runtime/platform/video.h"

namespace vantor::platform::video {

namespace {

class NullDecoder final : public Decoder {
public:
    std::unique_ptr<Stream> open(const std::string&, std::string* why) override {
        if (why) *why = "no video decoding available";
        return nullptr;
    }
    std::unique_ptr<Sound> openSound(const std::string&, int, int, std::string* why) override {
        if (why) *why = "no sound decoding available";
        return nullptr;
    }
};

}  // namespace

std::unique_ptr<Decoder> makeNullDecoder() { return std::make_unique<NullDecoder>(); }

}  // namespace vantor::platform::video
