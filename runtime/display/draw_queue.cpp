#include "runtime/display/draw_queue.h"

#include <algorithm>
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

// Drops the record's surface and operands and gives its slot back.
void freeRecord(int32_t i) {
    DrawRecord& r = pool[i];
    r.target.reset();
    r.operands.emplace<std::monostate>();
    pool.giveBack(i);
}

// Hands a record to the executor of its operands (each module declares its
// own; operands without an executor do not compile).
void runRecord(DrawRecord& r) {
    std::visit([&r](const auto& operands) { execute(r, operands); }, r.operands);
}

}  // namespace

RecordText::RecordText(std::string_view text) {
    const size_t n = std::min(text.size(), kMax);
    std::memcpy(chars, text.data(), n);
    chars[n] = '\0';
}

DrawRecord& queueRecord() {
    // A slot the pool hands out is always free: freeRecord cleared it.
    DrawRecord& r = pool[pool.take()];
    r.repeat = 1;
    r.targetBitmap = commandCurrentBitmap();
    r.target = commandCurrentSurface();
    return r;
}

int32_t repeatForBitmap(int32_t number) { return number == 0 ? screen.bufferCount : 1; }

void runQueue() {
    if (!backBuffer()) return;
    int32_t i = pool.usedHead();
    while (i != SlotPool<DrawRecord>::kNone) {
        const int32_t following = pool.next(i);
        DrawRecord& r = pool[i];
        if (r.repeat > 0) --r.repeat;
        runRecord(r);
        // The executor may have queued nothing (it never does), so r is still valid.
        if (pool[i].repeat == 0) freeRecord(i);
        i = following;
    }
}

void ageQueue() {
    int32_t i = pool.usedHead();
    while (i != SlotPool<DrawRecord>::kNone) {
        const int32_t following = pool.next(i);
        DrawRecord& r = pool[i];
        if (r.repeat > 0) --r.repeat;
        if (r.repeat == 0) freeRecord(i);
        i = following;
    }
}

int32_t queueSize() { return pool.count(); }

void resetQueue() {
    pool.reset();
    core::interp.drawQueueSize = &queueSize;
}

}  // namespace vantor::display
