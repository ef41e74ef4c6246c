// The draw queue: 2D commands append records here; the pre-frame step carries
// them out in command order on the bitmap that was current when each command
// ran. A record that changes the screen in page-flip mode runs once into each
// of the two buffers (its repeat count is the buffer count).
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>

#include "runtime/core/cell.h"
#include "runtime/display/slot_pool.h"
#include "runtime/platform/surface.h"

namespace vantor::display {

// Text carried by a record: up to 255 characters and the terminator (longer
// text is cut).
struct RecordText {
    static constexpr size_t kMax = 255;
    RecordText() = default;
    explicit RecordText(std::string_view text);
    const char* c_str() const { return chars; }

private:
    char chars[kMax + 1] = {};
};

// The operands of each kind of record, by name. Bitmap number 0 is the screen.
namespace record {
// Bitmaps (bitmaps.cpp).
struct SetCurrentBitmap {
    int32_t number;
};
struct LoadBitmap {
    int32_t number;
    RecordText file;
};
struct SaveBitmap {
    int32_t number;
    RecordText file;
};
struct CreateBitmap {
    int32_t number, width, height;
};
struct DeleteBitmap {
    int32_t number;
};
// Corners as the program gives them: right and bottom are the last column and row.
struct Corners {
    int32_t left, top, right, bottom;
};
// The whole bitmap, or (region) the source corners stretched onto the destination corners.
struct CopyBitmap {
    int32_t from, to;
    bool region;
    Corners source, destination;
};
struct MirrorBitmap {
    int32_t number;
};
struct FlipBitmap {
    int32_t number;
};
struct BlurBitmap {
    int32_t number, strength;
};
struct FadeBitmap {
    int32_t number, percent;
};
// Images (images.cpp): entry is the image store index.
struct GrabImage {
    int32_t entry;
    platform::Rect area;  // right and bottom exclusive
};
struct PasteImage {
    int32_t entry, x, y;
};
struct SaveImage {
    int32_t entry;
    RecordText file;
};
// Sprites (sprites.cpp): item is the display item index.
struct PasteSprite {
    int32_t item, x, y;
};
// Drawing (drawing.cpp), in the ink colours current when the record runs.
struct Clear {};
struct Dot {
    int32_t x, y;
};
struct Box {
    Corners corners;
};
struct Line {
    int32_t x1, y1, x2, y2;
};
struct Ellipse {
    int32_t x, y;
    float radiusX, radiusY;
};
struct Ink {
    int32_t foreground, background;
};
struct BackgroundColour {
    int32_t colour;
};
// Reads one pixel into the program's result cell (which outlives the record).
struct Point {
    int32_t x, y;
    core::Cell* result;
};
// Text (text.cpp): console text in the system font, placed text in the text font.
struct PrintText {
    int32_t x, y;
    bool opaque;
    RecordText text;
};
// The text drawn once more in the background colour.
struct EraseText {
    int32_t x, y;
    RecordText text;
};
struct TextFace {
    RecordText face;
};
struct TextSize {
    int32_t size;
};
struct TextBackground {
    bool opaque;
};
struct TextStyle {
    int32_t style;  // 0 normal, 1 italic, 2 bold, 3 bold italic
};
struct Text {
    int32_t x, y;
    RecordText text;
};
struct CentredText {
    int32_t x, y;  // x is the middle of the text
    RecordText text;
};
}  // namespace record

// A record's operands; std::monostate is a free record.
using RecordOperands =
    std::variant<std::monostate, record::SetCurrentBitmap, record::LoadBitmap, record::SaveBitmap, record::CreateBitmap,
                 record::DeleteBitmap, record::CopyBitmap, record::MirrorBitmap, record::FlipBitmap, record::BlurBitmap,
                 record::FadeBitmap, record::GrabImage, record::PasteImage, record::SaveImage, record::PasteSprite,
                 record::Clear, record::Dot, record::Box, record::Line, record::Ellipse, record::Ink,
                 record::BackgroundColour, record::Point, record::PrintText, record::EraseText, record::TextFace,
                 record::TextSize, record::TextBackground, record::TextStyle, record::Text, record::CentredText>;

struct DrawRecord {
    uint8_t repeat = 0;                         // frames the record still runs
    int32_t targetBitmap = 0;                   // command-time current bitmap
    std::shared_ptr<platform::Surface> target;  // its surface (kept alive while queued)
    RecordOperands operands;
};

// Each kind of operands has an executor, declared by its module:
// void execute(DrawRecord&, const record::Kind&). A free record does nothing.
inline void execute(DrawRecord&, const std::monostate&) {}

// Appends a free record carrying the command-time current bitmap and its
// surface, with repeat count 1. The reference stays valid until the next
// record is queued.
DrawRecord& queueRecord();
// Appends a record with these operands; the caller may set the repeat count.
template <typename Operands>
DrawRecord& queueRecord(const Operands& operands) {
    DrawRecord& r = queueRecord();
    r.operands.template emplace<Operands>(operands);
    return r;
}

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

}  // namespace vantor::display
