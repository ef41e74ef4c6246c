// Decoded pieces: a sound file (WAV, MP3, Ogg Vorbis, whatever the video
// decoder opens) decoded to 16-bit stereo at the output rate and queued on an
// audio stream as the player renders. Speed plays the samples faster or slower
// (a tape running faster: the pitch moves with it); speed 0 holds the piece.
#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/platform/audio.h"
#include "runtime/platform/music_piece.h"
#include "runtime/platform/video.h"

namespace vantor::platform::music {
namespace {

constexpr int kChannels = 2;
// A file that gives no length is measured by decoding it once, up to this long.
constexpr int64_t kMaxMeasuredMs = 60 * 60 * 1000;
constexpr int64_t kMeasureChunkMs = 1000;

class DecodedPiece final : public Piece {
public:
    DecodedPiece(std::unique_ptr<video::Sound> sound, std::unique_ptr<audio::Stream> stream, int64_t lengthMs)
        : sound_(std::move(sound)), stream_(std::move(stream)), rate_(sound_->rate()), length_(lengthMs) {}

    int64_t lengthMs() const override { return length_; }
    int64_t positionMs() const override {
        if (ended_) return length_;
        return std::min(int64_t(consumed_ * 1000 / rate_), std::max<int64_t>(length_ - 1, 0));
    }
    bool playing() const override { return playing_ && !ended_; }

    void play() override {
        if (ended_ && sound_->rewind()) {
            ended_ = false;
            consumed_ = 0;
            phase_ = 0;
        }
        playing_ = true;
        stream_->play();
    }
    void stop() override {
        playing_ = false;
        stream_->stop();
    }
    void pause() override { playing_ = false; }
    void setVolume(int32_t v) override { gain_ = float(v) / 100.0f; }
    void setSpeed(int32_t s) override { step_ = double(s) / 100.0; }

    void render(uint32_t ms) override {
        if (!playing()) return;
        owed_ += double(ms) * rate_ / 1000.0;
        const auto frames = int64_t(owed_);
        owed_ -= double(frames);
        if (frames <= 0) return;
        // Output frame i plays source frame floor(phase + i x step) of this block.
        const double span = phase_ + double(frames) * step_;
        const auto need = int64_t(span);
        source_.clear();
        const int64_t got = need > 0 ? sound_->read(need, source_) : 0;
        consumed_ += got;
        ended_ = got < need;
        out_.assign(size_t(frames) * kChannels, 0);
        for (int64_t i = 0; i < frames; ++i) {
            const auto from = int64_t(phase_ + double(i) * step_);
            if (from >= got) break;
            for (int c = 0; c < kChannels; ++c)
                out_[size_t(i * kChannels + c)] =
                    int16_t(std::lround(float(source_[size_t(from * kChannels + c)]) * gain_));
        }
        phase_ = span - double(need);
        stream_->queue(out_);
    }

private:
    std::unique_ptr<video::Sound> sound_;
    std::unique_ptr<audio::Stream> stream_;
    int rate_;
    int64_t length_;
    int64_t consumed_ = 0;  // source frames played since the start
    double phase_ = 0;      // where the next block starts within its first source frame
    double owed_ = 0;       // output frames due but not yet whole
    double step_ = 1.0;     // source frames per output frame
    float gain_ = 1.0f;
    bool playing_ = false, ended_ = false;
    std::vector<int16_t> source_, out_;
};

// Decodes the whole track once (bounded) to learn its length, then rewinds.
int64_t measure(video::Sound& sound) {
    const int64_t chunk = kMeasureChunkMs * sound.rate() / 1000;
    std::vector<int16_t> scratch;
    int64_t frames = 0;
    for (int64_t ms = 0; ms < kMaxMeasuredMs; ms += kMeasureChunkMs) {
        scratch.clear();
        const int64_t got = sound.read(chunk, scratch);
        frames += got;
        if (got < chunk) break;
    }
    return sound.rewind() ? frames * 1000 / sound.rate() : -1;
}

}  // namespace

std::unique_ptr<Piece> openDecodedPiece(const std::string& path, std::string* why) {
    if (!audio::open(why)) return nullptr;
    const int rate = audio::outputRate();
    std::unique_ptr<video::Sound> sound = video::makeFfmpegDecoder()->openSound(path, kChannels, rate, why);
    if (!sound) return nullptr;
    int64_t length = sound->lengthMs();
    if (length <= 0 && (length = measure(*sound)) < 0) {
        if (why) *why = "the file cannot be read from its start again";
        return nullptr;
    }
    std::unique_ptr<audio::Stream> stream = audio::makeStream(kChannels, rate);
    if (!stream) {
        if (why) *why = "no audio stream";
        return nullptr;
    }
    return std::make_unique<DecodedPiece>(std::move(sound), std::move(stream), length);
}

}  // namespace vantor::platform::music
