// Video decoding: a 640 x 480 MPEG-4 video (made by the ffmpeg tool when the
// benchmark starts) decoded frame by frame into a 16-bit surface through the
// engine's decoder, against FFmpeg's own decode and scale of the same file
// into the same kind of buffer in the same run (the peer is linked here only).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/platform/surface.h"
#include "runtime/platform/video.h"

using namespace vantor;

namespace {

// The clip is encoded once, on the first call: 4 seconds at 30 frames per second, so 120 frames.
// Later calls return the same string. The process id in the name keeps two simultaneous runs from
// overwriting each other's file. An empty result means the command returned non-zero, and both
// benchmarks test for that before opening.
const std::string& videoPath() {
    static const std::string path = [] {
        const std::string p = "/tmp/vantor-video-bench-" + std::to_string(::getpid()) + ".avi";
        const std::string cmd =
            "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=30:duration=4 "
            "-c:v mpeg4 -q:v 4 '" +
            p + "'";
        if (std::system(cmd.c_str()) != 0) return std::string();
        // The handler rebuilds the path instead of reading the static one: it is registered before
        // that string finishes initialising, so at exit the string is destroyed first.
        std::atexit([] { std::remove(("/tmp/vantor-video-bench-" + std::to_string(::getpid()) + ".avi").c_str()); });
        return p;
    }();
    return path;
}

void BM_EngineDecoder(benchmark::State& state) {
    if (videoPath().empty()) return state.SkipWithError("ffmpeg tool missing");
    auto decoder = platform::video::makeFfmpegDecoder();
    auto stream = decoder->open(videoPath(), nullptr);
    if (!stream) return state.SkipWithError("cannot open");
    auto surface = platform::Surface::create(640, 480, platform::PixelFormat::forDepth(16));
    for (auto _ : state) {
        // A false result is taken as the end of the clip: the stream is rewound and read again, so
        // the iteration still delivers a frame.
        if (!stream->nextFrame(*surface)) {
            stream->rewind();
            stream->nextFrame(*surface);
        }
        benchmark::DoNotOptimize(surface->lockPixels());
    }
    state.SetItemsProcessed(state.iterations());
}

// FFmpeg's own loop: read, decode, scale to RGB565.
void BM_FfmpegPeer(benchmark::State& state) {
    if (videoPath().empty()) return state.SkipWithError("ffmpeg tool missing");
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, videoPath().c_str(), nullptr, nullptr) < 0) return state.SkipWithError("open");
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar);
    // Must be set before avcodec_open2, which sets up the decoder's threads.
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> out(640 * 480 * 2);
    SwsContext* sws = nullptr;
    // Asks the decoder for a finished frame first and feeds it another packet only when it has
    // none, since one packet need not yield one frame. Packets of other streams are dropped but
    // still unreferenced. False means no further packet could be read.
    auto next = [&]() -> bool {
        for (;;) {
            if (avcodec_receive_frame(ctx, frame) == 0) return true;
            if (av_read_frame(fmt, packet) < 0) return false;
            if (packet->stream_index == index) avcodec_send_packet(ctx, packet);
            av_packet_unref(packet);
        }
    };
    for (auto _ : state) {
        if (!next()) {
            av_seek_frame(fmt, index, 0, AVSEEK_FLAG_BACKWARD);
            // After the seek the decoder must forget its buffered state, or it would not accept
            // packets from the start again.
            avcodec_flush_buffers(ctx);
            next();
        }
        // The context is rebuilt only when a parameter changes, so normally just the first frame
        // pays for it. The result must be stored back, as the old context may have been freed.
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), 640, 480,
                                   AV_PIX_FMT_RGB565LE, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
        // One packed plane: 640 pixels of 2 bytes give 1280 bytes a row, and 480 rows fill the
        // buffer exactly.
        const int pitches[4] = {640 * 2, 0, 0, 0};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, pitches);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
}

BENCHMARK(BM_EngineDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegPeer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
