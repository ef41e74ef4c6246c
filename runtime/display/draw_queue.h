// The draw queue: 2D commands append records here; the pre-frame step carries
// them out in command order on the bitmap that was current when each command
// ran. A record that changes the screen in page-flip mode runs once into each
// of the two buffers (its repeat count is the buffer count).
#pragma once
#include <cstdint>
#include <memory>

#include "runtime/core/cell.h"
#include "runtime/display/slot_pool.h"
#include "runtime/platform/surface.h"

namespace vantor::display {

// Record kinds (the owning module carries each out).
namespace kind {
inline constexpr int32_t setCurrentBitmap = 1, loadBitmap = 2, saveBitmap = 3, createBitmap = 4, deleteBitmap = 5,
                         copyBitmap = 6, mirrorBitmap = 8, flipBitmap = 9, blurBitmap = 10, fadeBitmap = 11;
inline constexpr int32_t grabImage = 51, pasteImage = 52, pasteSprite = 54, saveImage = 55;
inline constexpr int32_t clear = 101, printText = 102, dot = 103, box = 104, line = 105, ellipse = 106, ink = 107,
                         backgroundColour = 108, point = 109, eraseText = 110;
inline constexpr int32_t textFace = 201, textSize = 202, textOpaque = 205, textTransparent = 206, textStyleNormal = 207,
                         textStyleItalic = 208, textStyleBold = 209, textStyleBoldItalic = 210, text = 212,
                         centredText = 213;
inline constexpr int32_t kLimit = 256;  // kinds are below this
}  // namespace kind

struct DrawRecord {
    int32_t kind = 0;
    int32_t a = 0, b = 0;
    uint8_t repeat = 0;                         // frames the record still runs
    int32_t targetBitmap = 0;                   // command-time current bitmap
    std::shared_ptr<platform::Surface> target;  // its surface (kept alive while queued)
    int32_t c = 0, d = 0, e = 0;
    uint8_t opaque = 0;
    int32_t more[10] = {};         // further operands (copy rectangles, values)
    core::Cell* result = nullptr;  // the point record's result cell
    char text[256] = {};           // up to 255 characters and the terminator
};

// Appends a record of `kind` carrying the command-time current bitmap and its
// surface, with repeat count 1; the caller fills in operands and repeat count.
// The reference stays valid until the next record is queued.
DrawRecord& queueRecord(int32_t kind);
// Stores text into a record, cut to 255 characters.
void setRecordText(DrawRecord& r, const char* text);

// 1 for bitmaps 1-31 (and numbers out of range), the buffer count for bitmap 0.
int32_t repeatForBitmap(int32_t number);

// Carries out every record in order (only while a back buffer exists); a
// record that still has repeats stays for the next frame.
void runQueue();
// One frame passes without drawing: repeat counts drop and spent records go.
void ageQueue();
// Records waiting (the manual-refresh limit reads it).
int32_t queueSize();
// Empties the queue (start of run).
void resetQueue();

using RecordExecutor = void (*)(DrawRecord&);
// The executor of a kind, or nullptr when no module carries that kind out.
RecordExecutor executorFor(int32_t kind);

}  // namespace vantor::display
