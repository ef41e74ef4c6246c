// Video decoding on FFmpeg, loaded with dlopen when a program first opens a
// video (a program without animations never loads it). Frames are decoded on
// the caller's thread, bounded per call, and scaled straight into the
// caller's surface in its pixel format.
#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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

#define VANTOR_AV_FUNCTIONS(X)                                                                                     \
    X(av_frame_alloc)                                                                                              \
    X(av_frame_free) X(av_log_set_level) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref)                   \
        X(avcodec_find_decoder) X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_parameters_to_context) \
            X(avcodec_open2) X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_flush_buffers)              \
                X(avformat_open_input) X(avformat_find_stream_info) X(av_find_best_stream) X(av_read_frame)        \
                    X(av_seek_frame) X(avformat_close_input) X(sws_getCachedContext) X(sws_scale) X(sws_freeContext)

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
        void* libs[4] = {};
        // The versions the headers describe first; the development links otherwise.
        const char* names[4][2] = {{"libavutil.so.57", "libavutil.so"},
                                   {"libavcodec.so.59", "libavcodec.so"},
                                   {"libavformat.so.59", "libavformat.so"},
                                   {"libswscale.so.6", "libswscale.so"}};
        bool all = true;
        for (int i = 0; i < 4 && all; ++i) {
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

class FfmpegStream final : public Stream {
public:
    FfmpegStream(const Av& a, AVFormatContext* fmt, AVCodecContext* codec, int index, int32_t period)
        : a_(a),
          fmt_(fmt),
          codec_(codec),
          index_(index),
          period_(period),
          frame_(a.av_frame_alloc()),
          packet_(a.av_packet_alloc()) {}
    ~FfmpegStream() override {
        a_.sws_freeContext(sws_);
        a_.av_packet_free(&packet_);
        a_.av_frame_free(&frame_);
        a_.avcodec_free_context(&codec_);
        a_.avformat_close_input(&fmt_);
    }
    bool valid() const { return frame_ && packet_; }
    int32_t width() const override { return codec_->width; }
    int32_t height() const override { return codec_->height; }
    int32_t framePeriod() const override { return period_; }

    bool nextFrame(Surface& into) override {
        if (!decode()) return false;
        const AVPixelFormat out = formatOf(into.format());
        sws_ = a_.sws_getCachedContext(sws_, frame_->width, frame_->height, AVPixelFormat(frame_->format), into.width(),
                                       into.height(), out, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* pixels = into.lockPixels();
        if (!sws_ || !pixels) return false;
        uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
        const int pitches[4] = {into.pitch(), 0, 0, 0};
        a_.sws_scale(sws_, frame_->data, frame_->linesize, 0, frame_->height, planes, pitches);
        return true;
    }

    bool rewind() override {
        if (a_.av_seek_frame(fmt_, index_, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
            a_.av_seek_frame(fmt_, -1, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE) < 0)
            return false;
        a_.avcodec_flush_buffers(codec_);
        draining_ = false;
        return true;
    }

private:
    // The next picture into frame_; false at the end or when none comes soon.
    bool decode() {
        for (int reads = 0; reads < kMaxPacketsPerFrame; ++reads) {
            const int got = a_.avcodec_receive_frame(codec_, frame_);
            if (got == 0) return frame_->width > 0 && frame_->height > 0;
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

    const Av& a_;
    AVFormatContext* fmt_;
    AVCodecContext* codec_;
    int index_;
    int32_t period_;
    AVFrame* frame_;
    AVPacket* packet_;
    SwsContext* sws_ = nullptr;
    bool draining_ = false;
};

class FfmpegDecoder final : public Decoder {
public:
    std::unique_ptr<Stream> open(const std::string& path, std::string* why) override {
        const Av* a = av(why);
        if (!a) return nullptr;
        AVFormatContext* fmt = nullptr;
        if (a->avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
            if (why) *why = "cannot open " + path;
            return nullptr;
        }
        auto fail = [&](const char* text) -> std::unique_ptr<Stream> {
            a->avformat_close_input(&fmt);
            if (why) *why = text;
            return nullptr;
        };
        if (a->avformat_find_stream_info(fmt, nullptr) < 0) return fail("no stream information");
        const AVCodec* decoder = nullptr;
        const int index = a->av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (index < 0 || !decoder) return fail("no video stream");
        const AVStream* st = fmt->streams[index];
        const int w = st->codecpar->width, h = st->codecpar->height;
        if (w <= 0 || h <= 0 || w > Surface::kMaxSide || h > Surface::kMaxSide || int64_t(w) * h > Surface::kMaxPixels)
            return fail("bad frame size");
        AVCodecContext* codec = a->avcodec_alloc_context3(decoder);
        if (!codec) return fail("no decoder");
        codec->thread_count = 1;
        if (a->avcodec_parameters_to_context(codec, st->codecpar) < 0 ||
            a->avcodec_open2(codec, decoder, nullptr) < 0) {
            a->avcodec_free_context(&codec);
            return fail("the decoder cannot be opened");
        }
        AVRational rate =
            st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
        int32_t period = kDefaultPeriodMs;
        if (rate.num > 0 && rate.den > 0)
            period = int32_t(std::clamp<int64_t>(std::llround(1000.0 * rate.den / rate.num), 1, 10000));
        auto s = std::make_unique<FfmpegStream>(*a, fmt, codec, index, period);
        if (!s->valid()) return nullptr;
        return s;
    }
};

}  // namespace

std::unique_ptr<Decoder> makeFfmpegDecoder() { return std::make_unique<FfmpegDecoder>(); }

}  // namespace vantor::platform::video
