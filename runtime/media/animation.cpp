// The animation table and its commands over the platform's video decoder.
//
// Frames fall due by the clock at the video's own rate (under the virtual
// clock the same frame shows at the same display frame on every run); at most
// kMaxFramesPerStep are decoded in one display frame. STOP ANIMATION stops a
// paused animation as it stops a running one.
//
// A video's sound track is decoded apart and queued on an audio stream in
// step with the frames: each step queues the sound up to the time played plus
// a short lead, so the output never waits on the frame rate (under the
// virtual clock the loopback output hears the same samples at the same frame
// on every run). After a stall the late part of the track is skipped.
// Pausing holds the queued sound; stopping, the end of a one-shot play and
// every restart drop it.
#include "runtime/media/animation.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/strings.h"
#include "runtime/files/media_pack.h"
#include "runtime/platform/audio.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/files.h"
#include "runtime/platform/video.h"

namespace vantor::media::animation {
namespace {

namespace err = core::error;
namespace video = platform::video;
namespace audio = platform::audio;
using core::intOperand;
using core::operand;
using core::raiseError;
using core::raiseWarning;
using platform::Rect;
using platform::Surface;

constexpr int32_t kFirst = 1, kLast = 32;
constexpr int32_t kBitmapFirst = 0, kBitmapLast = 31;
constexpr int kBitmapRange = 1001, kBitmapMissing = 1002;
constexpr int kMaxFramesPerStep = 4;
constexpr int kSoundChannels = 2;
constexpr int64_t kSoundLeadMs = 100;     // queued ahead of the time played
constexpr int64_t kMaxSoundStepMs = 500;  // decoded in one step at most

struct Record {
    std::string path;
    bool exists = false, playing = false, paused = false, looping = false;
    std::shared_ptr<Surface> target;
    std::unique_ptr<video::Stream> stream;  // open (running, paused or ended)
    bool running = false;                   // frames are being decoded
    std::unique_ptr<Surface> frame;         // the current frame, at the video's size
    Rect destination, source, unclipped;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // placement
    bool copy = false, restart = false;
    // Timing of a running stream: time played and frames decoded since its start.
    int64_t playedMs = 0, decoded = 0;
    uint32_t lastClock = 0;
    // The sound track, opened at the first step that runs the stream.
    std::unique_ptr<video::Sound> sound;
    std::unique_ptr<audio::Stream> voice;
    bool soundTried = false;
    int64_t soundMs = 0, soundQueued = 0;  // time played and frames decoded since the sound's start
    std::vector<int16_t> soundHeld;        // decoded while the queue was full
};

struct State {
    std::array<Record, kLast + 1> records;
    DisplayServices display;
    std::unique_ptr<video::Decoder> decoder;
} state;

video::Decoder& decoder() {
    if (!state.decoder) state.decoder = video::makeFfmpegDecoder();
    return *state.decoder;
}

bool inRange(int32_t n) { return n >= kFirst && n <= kLast; }

Record* existing(int32_t n) {
    if (!inRange(n)) return raiseError(err::AnimationNumberRange), nullptr;
    Record& r = state.records[size_t(n)];
    if (!r.exists) return raiseError(err::AnimationDoesNotExist), nullptr;
    return &r;
}

std::string fullPath(const std::string& name) {
    if ((name.size() > 1 && name[1] == ':') || (!name.empty() && name[0] == '/'))
        return platform::files::resolvePath(name);
    return platform::files::resolvePath(platform::files::currentDir() + "/" + name);
}

std::unique_ptr<video::Stream> openStream(const std::string& path) { return decoder().open(path, nullptr); }

void dropSound(Record& r) {
    r.voice.reset();
    r.sound.reset();
    r.soundTried = false;
    r.soundHeld.clear();
}

// The sound track of a running stream, unless the file has none or there is
// no audio output (the video then plays silent).
void openSound(Record& r) {
    if (r.soundTried || !r.stream->hasSound()) return;
    r.soundTried = true;
    if (!audio::open()) return;
    const int rate = audio::outputRate();
    r.sound = decoder().openSound(r.path, kSoundChannels, rate, nullptr);
    if (r.sound) r.voice = audio::makeStream(kSoundChannels, rate);
    if (!r.voice) return r.sound.reset();
    r.soundMs = r.soundQueued = 0;
    r.voice->play();
}

// Back to the start of the sound with the stream.
void restartSound(Record& r) {
    if (!r.voice) return;
    r.voice->stop();
    r.sound->rewind();
    r.soundHeld.clear();
    r.soundMs = r.soundQueued = 0;
    r.voice->play();
}

// After a stall longer than the lead, everything queued is already late: drops
// it and skips the track to the time played, so the sound goes on in step with
// the picture instead of lagging it by the stall. Nothing is dropped once the
// track has ended.
void skipLateSound(Record& r) {
    const int64_t rate = r.sound->rate();
    int64_t late = r.soundMs * rate / 1000 - r.soundQueued;
    if (late <= 0) return;
    int64_t skipped = 0;
    std::vector<int16_t> pcm;
    for (int64_t n = 1; late > 0 && n > 0; late -= n, skipped += n) {
        pcm.clear();
        n = r.sound->read(std::min(late, kMaxSoundStepMs * rate / 1000), pcm);
    }
    if (skipped == 0) return;
    r.soundQueued += skipped;
    r.soundHeld.clear();
    r.voice->stop();
    r.voice->play();
}

// Queues the sound due `elapsedMs` after the last step (and the lead).
void feedSound(Record& r, int64_t elapsedMs) {
    if (!r.voice) return;
    r.soundMs += elapsedMs;
    skipLateSound(r);
    if (!r.soundHeld.empty()) {
        if (!r.voice->queue(r.soundHeld)) return;
        r.soundHeld.clear();
    }
    const int64_t rate = r.sound->rate();
    const int64_t due =
        std::min((r.soundMs + kSoundLeadMs) * rate / 1000 - r.soundQueued, kMaxSoundStepMs * rate / 1000);
    if (due <= 0) return;
    std::vector<int16_t> pcm;
    r.soundQueued += r.sound->read(due, pcm);
    if (!pcm.empty() && !r.voice->queue(pcm)) r.soundHeld = std::move(pcm);
}

// Stops decoding; the frame surface stays and is copied every frame. A pause
// holds the queued sound, the end of a play drops it.
void stopStream(Record& r, bool pause) {
    r.running = false;
    if (!r.voice) return;
    if (pause)
        r.voice->pause();
    else
        r.voice->stop();
}

void releaseAll(Record& r) {
    r.running = false;
    dropSound(r);
    r.stream.reset();
    r.frame.reset();
    r.copy = false;
}

// Cuts the destination at the screen's edges and moves the source in
// proportion. A destination without width or height shows nothing.
void clip(Record& r) {
    const Rect screen = state.display.screen ? state.display.screen() : Rect{};
    Rect& d = r.destination;
    Rect& s = r.source;
    s = r.unclipped;
    const float kx = d.width() != 0 ? float(r.unclipped.width()) / float(d.width()) : 0.0f;
    const float ky = d.height() != 0 ? float(r.unclipped.height()) / float(d.height()) : 0.0f;
    if (d.left < 0) s.left += int(float(-d.left) * kx), d.left = 0;
    if (d.top < 0) s.top += int(float(-d.top) * ky), d.top = 0;
    if (d.right > screen.right) s.right -= int(kx * float(d.right - screen.right)), d.right = screen.right;
    if (d.bottom > screen.bottom) s.bottom -= int(ky * float(d.bottom - screen.bottom)), d.bottom = screen.bottom;
}

struct Placement {
    bool given = false;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

bool start(Record& r, const Placement& p, std::shared_ptr<Surface> target, bool fresh) {
    if (target) r.target = std::move(target);
    if (r.running) {
        if (!r.stream->rewind()) return false;
        restartSound(r);
    } else if (r.stream && fresh) {
        releaseAll(r);
    }
    if (p.given) r.x1 = p.x1, r.y1 = p.y1, r.x2 = p.x2, r.y2 = p.y2;
    if (!r.stream && !(r.stream = openStream(r.path))) return false;
    const int32_t w = r.stream->width(), h = r.stream->height();
    r.unclipped = r.source = {0, 0, w, h};
    r.destination = (r.x2 != 0 || r.y2 != 0) ? Rect{r.x1, r.y1, r.x2, r.y2} : Rect{r.x1, r.y1, r.x1 + w, r.y1 + h};
    r.frame.reset();
    clip(r);
    const platform::PixelFormat format =
        state.display.format ? state.display.format() : platform::PixelFormat::forDepth(16);
    if (!(r.frame = Surface::create(w, h, format))) {
        releaseAll(r);
        return false;
    }
    r.copy = true;
    r.running = true;
    r.playedMs = r.decoded = 0;
    r.lastClock = platform::clock::now();
    if (r.voice) r.voice->play();
    return true;
}

void copyFrame(Record& r) {
    if (!r.copy || !r.frame || !r.target) return;
    if (r.target->lost() && !r.target->restore()) return;
    platform::stretch(*r.frame, r.source, *r.target, r.destination);
}

// Decodes the frames due by now; false at the end of the stream.
bool advance(Record& r) {
    const uint32_t now = platform::clock::now();
    const int64_t elapsed = r.decoded == 0 ? 0 : int64_t(now - r.lastClock);  // frame 0 shows at once
    r.playedMs = r.decoded == 0 ? 0 : r.playedMs + elapsed;
    r.lastClock = now;
    openSound(r);
    feedSound(r, elapsed);
    const int64_t period = r.stream->framePeriod();
    for (int i = 0; i < kMaxFramesPerStep && (r.decoded == 0 || r.decoded * period <= r.playedMs); ++i) {
        if (!r.stream->nextFrame(*r.frame)) return false;
        ++r.decoded;
    }
    return true;
}

void update(Record& r) {
    if (r.running) {
        if (!advance(r)) {
            if (r.restart) {
                r.stream->rewind();
                restartSound(r);
                r.playedMs = r.decoded = 0;
            } else {
                stopStream(r, false);
                r.playing = false;
            }
            return;
        }
    }
    copyFrame(r);
}

std::shared_ptr<Surface> screenSurface() { return state.display.surface ? state.display.surface(0) : nullptr; }

// The target of a bitmap form, or null after raising the bitmap's error.
std::shared_ptr<Surface> bitmapTarget(int32_t bitmap) {
    if (bitmap < kBitmapFirst || bitmap > kBitmapLast) return raiseError(kBitmapRange), nullptr;
    std::shared_ptr<Surface> s = state.display.surface ? state.display.surface(bitmap) : nullptr;
    if (!s) raiseError(kBitmapMissing);
    return s;
}

void loadAnimation() {
    const std::string name = core::stringOf(operand());
    const int32_t n = intOperand();
    if (!inRange(n)) return raiseError(err::AnimationNumberRange);
    Record& r = state.records[size_t(n)];
    r = Record{};
    const std::string path = fullPath(files::pack::locate(name, "avi"));
    if (!openStream(path)) return raiseError(err::AnimationCannotLoad);
    r.path = path;
    start(r, {true, 0, 0, 0, 0}, screenSurface(), true);
    releaseAll(r);
    r.exists = true;
}

void deleteAnimation() {
    const int32_t n = intOperand();
    if (Record* r = existing(n)) *r = Record{};
}

void play(Record* r, const Placement& p, std::shared_ptr<Surface> target) {
    if (!r) return;
    if (!start(*r, p, std::move(target), true)) return raiseWarning(err::AnimationAlreadyPlaying);
    r->restart = false;
    r->playing = true;
    r->looping = r->paused = false;
}

void loop(Record* r, const Placement& p, std::shared_ptr<Surface> target) {
    if (!r) return;
    start(*r, p, std::move(target), false);
    r->restart = true;
    r->looping = r->playing = true;
    r->paused = false;
}

void playAnimation() { play(existing(intOperand()), {}, screenSurface()); }
void playAt() {
    const int32_t n = intOperand(), x = intOperand(), y = intOperand();
    play(existing(n), {true, x, y, 0, 0}, screenSurface());
}
void playStretched() {
    const int32_t n = intOperand(), x1 = intOperand(), y1 = intOperand(), x2 = intOperand(), y2 = intOperand();
    play(existing(n), {true, x1, y1, x2, y2}, screenSurface());
}
template <bool Looped>
void intoBitmap() {
    const int32_t n = intOperand(), bitmap = intOperand();
    const int32_t x1 = intOperand(), y1 = intOperand(), x2 = intOperand(), y2 = intOperand();
    Record* r = existing(n);
    if (!r) return;
    std::shared_ptr<Surface> target = bitmapTarget(bitmap);
    if (!target) return;
    if (Looped)
        loop(r, {true, x1, y1, x2, y2}, std::move(target));
    else
        play(r, {true, x1, y1, x2, y2}, std::move(target));
}
void loopAnimation() { loop(existing(intOperand()), {}, screenSurface()); }

void stopAnimation() {
    Record* r = existing(intOperand());
    if (!r) return;
    if (!r->running && !(r->paused && r->stream)) return raiseWarning(err::AnimationNotPlaying);
    releaseAll(*r);
    r->playing = r->looping = r->paused = false;
}

void pauseAnimation() {
    Record* r = existing(intOperand());
    if (!r) return;
    if (!r->running) return raiseWarning(err::AnimationNotPlaying);
    stopStream(*r, true);
    if (r->paused) return raiseWarning(err::AnimationAlreadyPaused);
    r->paused = true;
}

void resumeAnimation() {
    Record* r = existing(intOperand());
    if (!r) return;
    if (r->running || !r->stream) return raiseWarning(err::AnimationNotPaused);
    start(*r, {}, nullptr, false);
    r->paused = false;
}

void placeAnimation() {
    const int32_t n = intOperand(), x1 = intOperand(), y1 = intOperand(), x2 = intOperand(), y2 = intOperand();
    Record* r = existing(n);
    if (!r) return;
    r->x1 = x1, r->y1 = y1, r->x2 = x2, r->y2 = y2;
    r->destination = {x1, y1, x2, y2};
    clip(*r);
}

template <auto Get>
void query() {
    core::Cell& result = operand();
    if (Record* r = existing(intOperand())) result.i = Get(*r);
}

void animationExist() {
    core::Cell& result = operand();
    const int32_t n = intOperand();
    if (!inRange(n)) return raiseError(err::AnimationNumberRange);
    result.i = state.records[size_t(n)].exists ? 1 : 0;
}

constexpr core::HandlerEntry kHandlers[] = {
    {2001, loadAnimation},
    {2002, deleteAnimation},
    {2003, playAnimation},
    {2012, playAt},
    {2013, playStretched},
    {2015, intoBitmap<false>},
    {2007, loopAnimation},
    {2016, intoBitmap<true>},
    {2004, stopAnimation},
    {2005, pauseAnimation},
    {2006, resumeAnimation},
    {2014, placeAnimation},
    {2051, animationExist},
    {2052, query<[](const Record& r) { return int32_t(r.playing); }>},
    {2053, query<[](const Record& r) { return int32_t(r.paused); }>},
    {2054, query<[](const Record& r) { return int32_t(r.looping); }>},
    {2057, query<[](const Record& r) { return r.destination.left; }>},
    {2058, query<[](const Record& r) { return r.destination.top; }>},
    {2059, query<[](const Record& r) { return r.destination.width(); }>},
    {2060, query<[](const Record& r) { return r.destination.height(); }>},
};

}  // namespace

void setDisplayServices(DisplayServices services) { state.display = std::move(services); }

void step() {
    for (Record& r : state.records)
        if (r.exists) update(r);
}

void deleteAll() {
    for (Record& r : state.records) r = Record{};
}

void release() {
    deleteAll();
    state.decoder.reset();
}

}  // namespace vantor::media::animation

namespace vantor::media {
core::HandlerTable animationHandlers() { return animation::kHandlers; }
void resetAnimation() { animation::deleteAll(); }
}  // namespace vantor::media
