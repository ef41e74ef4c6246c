// Video and sound decoding on FFmpeg, loaded with dlopen when a program first
// opens a video or a sound file (a program without them never loads it).
// Frames are decoded on the caller's thread, bounded per call, and scaled
// straight into the caller's surface in its pixel format; sound is decoded
// and resampled (libswresample) into interleaved 16-bit samples.
#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

#include "runtime/platform/video.h"

namespace vantor::platform::video {
namespace {

// Packets read for one frame at most: a stream that gives no picture within
// them is treated as ended (damaged files never hang the frame).
constexpr int kMaxPacketsPerFrame = 512;
constexpr int32_t kDefaultPeriodMs = 40;
// Sound a decoder may give: rates and channel counts beyond these are damage,
// and one decoded frame may not expand to more than kMaxFrameOutput frames.
constexpr int kMinSoundRate = 1000, kMaxSoundRate = 384000, kMaxSoundChannels = 64;
constexpr int kMaxFrameOutput = 1 << 20;
constexpr int64_t kMaxLengthMs = INT32_MAX;  // lengths are reported as 32-bit milliseconds
// Largest single allocation FFmpeg may make: a few header bytes can ask its
// demuxers for gigabytes (a WAV INFO tag of 1.2 GB in a 96-byte file). Frames
// of the largest videos worth playing (4K, 4 bytes a pixel) fit well within.
constexpr size_t kMaxAllocBytes = size_t(128) << 20;

#define VANTOR_AV_FUNCTIONS(X)                                                                                      \
    X(av_frame_alloc)                                                                                               \
    X(av_frame_free)                                                                                                \
    X(av_log_set_level)                                                                                             \
    X(av_max_alloc) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(avcodec_find_decoder)                 \
        X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_parameters_to_context) X(avcodec_open2)         \
            X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_flush_buffers) X(avformat_open_input)         \
                X(avformat_find_stream_info) X(av_find_best_stream) X(av_read_frame) X(av_seek_frame)               \
                    X(avformat_close_input) X(sws_getCachedContext) X(sws_scale) X(sws_freeContext)                 \
                        X(av_channel_layout_default) X(av_channel_layout_uninit) X(swr_alloc_set_opts2) X(swr_init) \
                            X(swr_convert) X(swr_get_out_samples) X(swr_free)

struct Av {
#define X(name) decltype(&::name) name = nullptr;
    VANTOR_AV_FUNCTIONS(X)
#undef X
};

const Av* av(std::string* why) {
    static Av a;
    static int state = 0;  // 0 untried, 1 loaded, -1 missing
    if (state == 0) {
        state = -1;
        constexpr int kLibs = 5;
        void* libs[kLibs] = {};
        // The versions the headers describe first; the development links otherwise.
        const char* names[kLibs][2] = {{"libavutil.so.57", "libavutil.so"},
                                       {"libavcodec.so.59", "libavcodec.so"},
                                       {"libavformat.so.59", "libavformat.so"},
                                       {"libswscale.so.6", "libswscale.so"},
                                       {"libswresample.so.4", "libswresample.so"}};
        bool all = true;
        for (int i = 0; i < kLibs && all; ++i) {
            libs[i] = dlopen(names[i][0], RTLD_NOW | RTLD_LOCAL);
            if (!libs[i]) libs[i] = dlopen(names[i][1], RTLD_NOW | RTLD_LOCAL);
            all = libs[i] != nullptr;
        }
        auto find = [&](const char* name) -> void* {
            for (void* l : libs)
                if (void* p = l ? dlsym(l, name) : nullptr) return p;
            return nullptr;
        };
#define X(name) \
    if (all) all = (a.name = reinterpret_cast<decltype(a.name)>(find(#name))) != nullptr;
        VANTOR_AV_FUNCTIONS(X)
#undef X
        if (all) {
            a.av_log_set_level(AV_LOG_QUIET);
            a.av_max_alloc(kMaxAllocBytes);
            state = 1;
        }
    }
    if (state == 1) return &a;
    if (why) *why = "FFmpeg is missing";
    return nullptr;
}

AVPixelFormat formatOf(const PixelFormat& f) {
    switch (f.bits) {
        case 24: return AV_PIX_FMT_BGR24;
        case 32: return AV_PIX_FMT_BGR0;
        default: return AV_PIX_FMT_RGB565LE;
    }
}

// One stream of a file as it decodes: its own demuxer (a video's picture and
// sound are read apart, each at its own pace), its decoder and the frame last
// decoded.
class Track {
public:
    explicit Track(const Av& a) : a_(a), frame_(a.av_frame_alloc()), packet_(a.av_packet_alloc()) {}
    ~Track() {
        a_.av_packet_free(&packet_);
        a_.av_frame_free(&frame_);
        a_.avcodec_free_context(&codec_);
        a_.avformat_close_input(&fmt_);
    }
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    // Opens `path` and the decoder of its main stream of `type`; false with `why` set.
    bool open(const std::string& path, AVMediaType type, std::string* why) {
        auto fail = [why](std::string text) {
            if (why) *why = std::move(text);
            return false;
        };
        if (!frame_ || !packet_) return fail("out of memory");
        if (a_.avformat_open_input(&fmt_, path.c_str(), nullptr, nullptr) < 0) return fail("cannot open " + path);
        if (a_.avformat_find_stream_info(fmt_, nullptr) < 0) return fail("no stream information");
        const AVCodec* decoder = nullptr;
        index_ = a_.av_find_best_stream(fmt_, type, -1, -1, &decoder, 0);
        if (index_ < 0 || !decoder) return fail(type == AVMEDIA_TYPE_VIDEO ? "no video stream" : "no sound track");
        if (!(codec_ = a_.avcodec_alloc_context3(decoder))) return fail("no decoder");
        codec_->thread_count = 1;
        if (a_.avcodec_parameters_to_context(codec_, stream()->codecpar) < 0 ||
            a_.avcodec_open2(codec_, decoder, nullptr) < 0)
            return fail("the decoder cannot be opened");
        return true;
    }

    const AVStream* stream() const { return fmt_->streams[index_]; }
    bool holds(AVMediaType type) const {
        for (unsigned i = 0; i < fmt_->nb_streams; ++i)
            if (fmt_->streams[i]->codecpar->codec_type == type) return true;
        return false;
    }
    const AVFormatContext* format() const { return fmt_; }
    AVCodecContext* codec() const { return codec_; }
    AVFrame* frame() const { return frame_; }

    // The next frame of the stream into frame(); false at the end, on an
    // error, or when none comes within kMaxPacketsPerFrame packets.
    bool next() {
        for (int reads = 0; reads < kMaxPacketsPerFrame; ++reads) {
            const int got = a_.avcodec_receive_frame(codec_, frame_);
            if (got == 0) return true;
            if (got != AVERROR(EAGAIN) || draining_) return false;
            if (a_.av_read_frame(fmt_, packet_) < 0) {
                draining_ = true;
                a_.avcodec_send_packet(codec_, nullptr);
                continue;
            }
            if (packet_->stream_index == index_) a_.avcodec_send_packet(codec_, packet_);
            a_.av_packet_unref(packet_);
        }
        return false;
    }

    bool rewind() {
        if (a_.av_seek_frame(fmt_, index_, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
            a_.av_seek_frame(fmt_, -1, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE) < 0)
            return false;
        a_.avcodec_flush_buffers(codec_);
        draining_ = false;
        return true;
    }

private:
    const Av& a_;
    AVFrame* frame_;
    AVPacket* packet_;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    int index_ = -1;
    bool draining_ = false;
};

class FfmpegStream final : public Stream {
public:
    FfmpegStream(const Av& a, std::unique_ptr<Track> track, int32_t period)
        : a_(a), track_(std::move(track)), period_(period), sound_(track_->holds(AVMEDIA_TYPE_AUDIO)) {}
    ~FfmpegStream() override { a_.sws_freeContext(sws_); }
    int32_t width() const override { return track_->codec()->width; }
    int32_t height() const override { return track_->codec()->height; }
    int32_t framePeriod() const override { return period_; }
    bool hasSound() const override { return sound_; }

    bool nextFrame(Surface& into) override {
        const AVFrame* f = track_->frame();
        if (!track_->next() || f->width <= 0 || f->height <= 0) return false;
        const AVPixelFormat out = formatOf(into.format());
        sws_ = a_.sws_getCachedContext(sws_, f->width, f->height, AVPixelFormat(f->format), into.width(), into.height(),
                                       out, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* pixels = into.lockPixels();
        if (!sws_ || !pixels) return false;
        uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
        const int pitches[4] = {into.pitch(), 0, 0, 0};
        a_.sws_scale(sws_, f->data, f->linesize, 0, f->height, planes, pitches);
        return true;
    }

    bool rewind() override { return track_->rewind(); }

private:
    const Av& a_;
    std::unique_ptr<Track> track_;
    int32_t period_;
    bool sound_;
    SwsContext* sws_ = nullptr;
};

class FfmpegSound final : public Sound {
public:
    FfmpegSound(const Av& a, std::unique_ptr<Track> track, int channels, int rate)
        : a_(a), track_(std::move(track)), channels_(channels), rate_(rate) {
        const AVFormatContext* f = track_->format();
        const AVStream* st = track_->stream();
        double ms = 0;
        if (f->duration > 0)
            ms = double(f->duration) * 1000.0 / AV_TIME_BASE;
        else if (st->duration > 0 && st->time_base.num > 0 && st->time_base.den > 0)
            ms = double(st->duration) * 1000.0 * st->time_base.num / st->time_base.den;
        length_ = int64_t(std::clamp(ms, 0.0, double(kMaxLengthMs)));
    }
    ~FfmpegSound() override { a_.swr_free(&swr_); }
    int channels() const override { return channels_; }
    int rate() const override { return rate_; }
    int64_t lengthMs() const override { return length_; }

    int64_t read(int64_t frames, std::vector<int16_t>& out) override {
        int64_t given = 0;
        int idle = 0;  // frames in a row that gave no samples
        while (given < frames) {
            if (head_ == buffer_.size()) {
                if (!refill()) break;
                if (buffer_.empty() && ++idle > kMaxPacketsPerFrame) break;
                continue;
            }
            const int64_t n = std::min<int64_t>(frames - given, int64_t(buffer_.size() - head_) / channels_);
            out.insert(out.end(), buffer_.begin() + std::ptrdiff_t(head_),
                       buffer_.begin() + std::ptrdiff_t(head_ + size_t(n * channels_)));
            head_ += size_t(n * channels_);
            given += n;
        }
        return given;
    }

    bool rewind() override {
        buffer_.clear();
        head_ = 0;
        ended_ = false;
        a_.swr_free(&swr_);  // drops what the resampler held back
        return track_->rewind();
    }

private:
    // Decodes the next frame into buffer_; false at the end of the track.
    bool refill() {
        buffer_.clear();
        head_ = 0;
        if (ended_) return false;
        const AVFrame* f = track_->frame();
        if (!track_->next()) {
            ended_ = true;
            return swr_ && convert(nullptr, 0) > 0;  // what the resampler still holds
        }
        if (!fits(*f)) {
            ended_ = true;
            return false;
        }
        return convert(f->extended_data, f->nb_samples) >= 0;
    }

    // Whether `f` can be converted, making the resampler for a new input layout.
    bool fits(const AVFrame& f) {
        const int channels = f.ch_layout.nb_channels;
        if (f.sample_rate < kMinSoundRate || f.sample_rate > kMaxSoundRate || channels < 1 ||
            channels > kMaxSoundChannels || f.nb_samples < 0 || f.format < 0)
            return false;
        if (swr_ && f.format == inFormat_ && f.sample_rate == inRate_ && channels == inChannels_) return true;
        a_.swr_free(&swr_);
        AVChannelLayout in{}, out{};
        if (f.ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
            in = f.ch_layout;  // a plain mask: nothing of it is owned
        else
            a_.av_channel_layout_default(&in, channels);  // the order as written when the file gives none
        a_.av_channel_layout_default(&out, channels_);
        const bool ok = a_.swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, rate_, &in, AVSampleFormat(f.format),
                                               f.sample_rate, 0, nullptr) >= 0 &&
                        a_.swr_init(swr_) >= 0;
        a_.av_channel_layout_uninit(&in);
        a_.av_channel_layout_uninit(&out);
        if (!ok) {
            a_.swr_free(&swr_);
            return false;
        }
        inFormat_ = f.format, inRate_ = f.sample_rate, inChannels_ = channels;
        return true;
    }

    // Resamples `count` input frames (none: flushes) into buffer_; the frames made, or < 0.
    int convert(uint8_t* const* data, int count) {
        const int room = a_.swr_get_out_samples(swr_, count);
        if (room < 0 || room > kMaxFrameOutput) return -1;
        buffer_.resize(size_t(room) * size_t(channels_));
        uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(buffer_.data())};
        const int made = a_.swr_convert(swr_, planes, room, const_cast<const uint8_t**>(data), count);
        buffer_.resize(size_t(std::max(made, 0)) * size_t(channels_));
        return made;
    }

    const Av& a_;
    std::unique_ptr<Track> track_;
    int channels_, rate_;
    int64_t length_ = 0;
    SwrContext* swr_ = nullptr;
    int inFormat_ = -1, inRate_ = 0, inChannels_ = 0;
    std::vector<int16_t> buffer_;  // converted, given out from head_
    size_t head_ = 0;
    bool ended_ = false;
};

class FfmpegDecoder final : public Decoder {
public:
    std::unique_ptr<Stream> open(const std::string& path, std::string* why) override {
        const Av* a = av(why);
        if (!a) return nullptr;
        auto track = std::make_unique<Track>(*a);
        if (!track->open(path, AVMEDIA_TYPE_VIDEO, why)) return nullptr;
        const AVStream* st = track->stream();
        const int w = st->codecpar->width, h = st->codecpar->height;
        if (w <= 0 || h <= 0 || w > Surface::kMaxSide || h > Surface::kMaxSide ||
            int64_t(w) * h > Surface::kMaxPixels) {
            if (why) *why = "bad frame size";
            return nullptr;
        }
        AVRational rate =
            st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
        int32_t period = kDefaultPeriodMs;
        if (rate.num > 0 && rate.den > 0)
            period = int32_t(std::clamp<int64_t>(std::llround(1000.0 * rate.den / rate.num), 1, 10000));
        return std::make_unique<FfmpegStream>(*a, std::move(track), period);
    }

    std::unique_ptr<Sound> openSound(const std::string& path, int channels, int rate, std::string* why) override {
        if ((channels != 1 && channels != 2) || rate < kMinSoundRate || rate > kMaxSoundRate) {
            if (why) *why = "unsupported output format";
            return nullptr;
        }
        const Av* a = av(why);
        if (!a) return nullptr;
        auto track = std::make_unique<Track>(*a);
        if (!track->open(path, AVMEDIA_TYPE_AUDIO, why)) return nullptr;
        return std::make_unique<FfmpegSound>(*a, std::move(track), channels, rate);
    }
};

}  // namespace

std::unique_ptr<Decoder> makeFfmpegDecoder() { return std::make_unique<FfmpegDecoder>(); }

}  // namespace vantor::platform::video
