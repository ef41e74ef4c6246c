#include "runtime/display/draw_queue.h"

#include <array>
#include <cstring>

#include "runtime/core/interpreter.h"
#include "runtime/display/bitmaps.h"
#include "runtime/display/display.h"
#include "runtime/display/drawing.h"
#include "runtime/display/images.h"
#include "runtime/display/sprites.h"
#include "runtime/display/text.h"

namespace vantor::display {

namespace {

SlotPool<DrawRecord> pool;

struct ExecutorEntry {
    int32_t kind;
    RecordExecutor run;
};
// Every record kind and the module function that carries it out.
constexpr ExecutorEntry kExecutors[] = {
    {kind::setCurrentBitmap, runSetCurrentBitmap},
    {kind::loadBitmap, runLoadBitmap},
    {kind::saveBitmap, runSaveBitmap},
    {kind::createBitmap, runCreateBitmap},
    {kind::deleteBitmap, runDeleteBitmap},
    {kind::copyBitmap, runCopyBitmap},
    {kind::mirrorBitmap, runMirrorBitmap},
    {kind::flipBitmap, runFlipBitmap},
    {kind::blurBitmap, runBlurBitmap},
    {kind::fadeBitmap, runFadeBitmap},
    {kind::clear, runClear},
    {kind::dot, runDot},
    {kind::box, runBox},
    {kind::line, runLine},
    {kind::ellipse, runEllipse},
    {kind::ink, runInk},
    {kind::backgroundColour, runBackgroundColour},
    {kind::point, runPoint},
    {kind::printText, runPrintText},
    {kind::eraseText, runEraseText},
    {kind::textFace, runTextFace},
    {kind::textSize, runTextSize},
    {kind::textOpaque, runTextOpaque},
    {kind::textTransparent, runTextTransparent},
    {kind::textStyleNormal, runTextStyle},
    {kind::textStyleItalic, runTextStyle},
    {kind::textStyleBold, runTextStyle},
    {kind::textStyleBoldItalic, runTextStyle},
    {kind::text, runText},
    {kind::centredText, runCentredText},
    {kind::grabImage, runGrabImage},
    {kind::pasteImage, runPasteImage},
    {kind::saveImage, runSaveImage},
    {kind::pasteSprite, runPasteSprite},
};

constexpr std::array<RecordExecutor, kind::kLimit> buildTable() {
    std::array<RecordExecutor, kind::kLimit> t{};
    for (const ExecutorEntry& e : kExecutors) t[size_t(e.kind)] = e.run;
    return t;
}
constexpr std::array<RecordExecutor, kind::kLimit> kTable = buildTable();

}  // namespace

RecordExecutor executorFor(int32_t k) { return k >= 0 && k < kind::kLimit ? kTable[size_t(k)] : nullptr; }

DrawRecord& queueRecord(int32_t k) {
    const int32_t i = pool.take();
    DrawRecord& r = pool[i];
    r = DrawRecord{};
    r.kind = k;
    r.repeat = 1;
    r.targetBitmap = commandCurrentBitmap();
    r.target = commandCurrentSurface();
    return r;
}

void setRecordText(DrawRecord& r, const char* text) {
    const size_t n = strnlen(text, sizeof r.text - 1);
    std::memcpy(r.text, text, n);
    r.text[n] = '\0';
}

int32_t repeatForBitmap(int32_t number) { return number == 0 ? screen.bufferCount : 1; }

void runQueue() {
    if (!backBuffer()) return;
    int32_t i = pool.usedHead();
    while (i != SlotPool<DrawRecord>::kNone) {
        const int32_t following = pool.next(i);
        DrawRecord& r = pool[i];
        if (r.repeat > 0) --r.repeat;
        if (RecordExecutor run = executorFor(r.kind)) run(r);
        // The executor may have queued nothing (it never does), so r is still valid.
        if (pool[i].repeat == 0) {
            pool[i] = DrawRecord{};
            pool.giveBack(i);
        }
        i = following;
    }
}

void ageQueue() {
    int32_t i = pool.usedHead();
    while (i != SlotPool<DrawRecord>::kNone) {
        const int32_t following = pool.next(i);
        DrawRecord& r = pool[i];
        if (r.repeat > 0) --r.repeat;
        if (r.repeat == 0) {
            r = DrawRecord{};
            pool.giveBack(i);
        }
        i = following;
    }
}

int32_t queueSize() { return pool.count(); }

void resetQueue() {
    pool.reset();
    core::interp.drawQueueSize = &queueSize;
}

}  // namespace vantor::display
