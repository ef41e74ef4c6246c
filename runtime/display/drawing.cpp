/*
 * Turns drawing commands into queued records and carries those records out as solid fills on their
 * target surfaces. A command handler reads its operands and queues a record; colours and pixels
 * are touched later, when the queue runs the matching executor. Ink is therefore state of the
 * running queue: an ink record changes the shared ink, and the shapes behind it in the queue use
 * the packed value it left. Packing and unpacking go through one shared component layout, which
 * has to describe the right pixel format before either is called.
 */
#include "runtime/display/drawing.h"

#include "runtime/core/interpreter.h"
#include "runtime/display/bitmaps.h"
#include "runtime/display/display.h"
#include "runtime/display/draw_queue.h"

namespace vantor::display {

using platform::Rect;
using platform::Surface;
using platform::SurfaceResult;

InkState ink;

namespace {

platform::ComponentLayout fields = platform::ComponentLayout::of(platform::PixelFormat::forDepth(16));

// Scales a component to 0-255, rounding down: 15 of 31 gives 255 * 15 / 31 = 123. A format without
// the component (max 0) gives 0 instead of dividing by zero.
int32_t expand(uint32_t field, uint32_t max) { return max ? int32_t(255 * field / max) : 0; }

// One pixel-format fill with the surface call retry.
bool fillRect(Surface& s, const Rect& r, uint32_t value) {
    return retry(s, [&] { return platform::fill(s, r, value); }) == SurfaceResult::ok;
}

// Width and height a record's bitmap has (the display size for bitmap 0).
Rect recordBounds(const DrawRecord& r) {
    if (r.targetBitmap == 0) return {0, 0, screen.width, screen.height};
    const BitmapInfo& i = bitmapInfo(r.targetBitmap);
    return {0, 0, i.width, i.height};
}

}  // namespace

const platform::ComponentLayout& formatFields() { return fields; }

// Replaces the shared layout as well as returning it, so later packing and unpacking follow this
// surface's format until the next change.
const platform::ComponentLayout& readFormatFields(const Surface& s) {
    fields = platform::ComponentLayout::of(s.format());
    return fields;
}

// Takes red from bits 16-23, green from 8-15 and blue from 0-7; higher bits are ignored. Blue is
// not shifted, so it must occupy the lowest bits of the pixel. With 5-6-5 fields 0x804020 becomes
// 15, 15 and 3, packed as 30720 + 480 + 3 = 31203. The returned components are the rounded ones
// (123, 60, 24), not those asked for.
PackedColour packColour(int32_t colour) {
    const uint32_t c = uint32_t(colour);
    const uint32_t r = (fields.redMax * ((c >> 16) & 255)) / 255;
    const uint32_t g = (fields.greenMax * ((c >> 8) & 255)) / 255;
    const uint32_t b = (fields.blueMax * (c & 255)) / 255;
    return {int32_t((r << fields.redShift) + (g << fields.greenShift) + b), expand(r, fields.redMax),
            expand(g, fields.greenMax), expand(b, fields.blueMax)};
}

// Undoes the packing except for the lost precision: 31203 in 5-6-5 comes back as 0x7B3C18, not
// 0x804020.
int32_t unpackPixel(uint32_t v) {
    const uint32_t r = (v >> fields.redShift) & fields.redMax;
    const uint32_t g = (v >> fields.greenShift) & fields.greenMax;
    const uint32_t b = v & fields.blueMax;
    return (expand(r, fields.redMax) << 16) + (expand(g, fields.greenMax) << 8) + expand(b, fields.blueMax);
}

namespace {

// Packs with the layout in force, so callers set that first. The unpacked colour is kept too,
// because repackInk starts from it.
void setForeground(int32_t colour) {
    const PackedColour p = packColour(colour);
    ink.foregroundColour = colour;
    ink.foregroundPacked = p.packed;
    ink.foregroundRed = p.red;
    ink.foregroundGreen = p.green;
    ink.foregroundBlue = p.blue;
}

void setBackground(int32_t colour) {
    const PackedColour p = packColour(colour);
    ink.backgroundColour = colour;
    ink.backgroundPacked = p.packed;
    ink.backgroundRed = p.red;
    ink.backgroundGreen = p.green;
    ink.backgroundBlue = p.blue;
}

}  // namespace

void resetInk() {
    fields = platform::ComponentLayout::of(displayFormat());
    ink = InkState{};
    setForeground(0xFFFFFF);
    // A full component already expands to 255; this matters only where the format has a zero
    // maximum, which expands to 0.
    ink.foregroundRed = ink.foregroundGreen = ink.foregroundBlue = 255;
}

// Packed values hold for one pixel format only, so both are recomputed from the original colours
// under the display's current layout.
void repackInk() {
    fields = platform::ComponentLayout::of(displayFormat());
    setForeground(ink.foregroundColour);
    setBackground(ink.backgroundColour);
}

// --- Record executors ---------------------------------------------------------

void execute(DrawRecord& r, const record::Ink& o) {
    if (!r.target) return;
    readFormatFields(*r.target);
    setBackground(o.background);
    setForeground(o.foreground);
}

void execute(DrawRecord& r, const record::BackgroundColour& o) {
    if (!r.target) return;
    readFormatFields(*r.target);
    setBackground(o.colour);
}

void execute(DrawRecord& r, const record::Clear&) {
    if (r.target) fillRect(*r.target, recordBounds(r), uint32_t(ink.backgroundPacked));
}

void execute(DrawRecord& r, const record::Dot& o) {
    if (r.target) fillRect(*r.target, {o.x, o.y, o.x + 1, o.y + 1}, uint32_t(ink.foregroundPacked));
}

void execute(DrawRecord& r, const record::Box& o) {
    const record::Corners& c = o.corners;
    // The corners are inclusive while a fill excludes right and bottom, hence the + 1: columns 10
    // to 19 fill ten columns, and equal corners fill one pixel.
    if (r.target) fillRect(*r.target, {c.left, c.top, c.right + 1, c.bottom + 1}, uint32_t(ink.foregroundPacked));
}

void execute(DrawRecord& r, const record::Line& o) {
    if (!r.target) return;
    Surface& s = *r.target;
    const uint32_t value = uint32_t(ink.foregroundPacked);
    // Each pixel is a fill of its own with its own loss retry, and its success is handed back to
    // the stepper.
    stepLine(o.x1, o.y1, o.x2, o.y2, [&](int32_t x, int32_t y) { return fillRect(s, {x, y, x + 1, y + 1}, value); });
}

void execute(DrawRecord& r, const record::Ellipse& o) {
    if (!r.target) return;
    Surface& s = *r.target;
    const uint32_t value = uint32_t(ink.foregroundPacked);
    stepEllipse(o.x, o.y, o.radiusX, o.radiusY, [&](int32_t x, int32_t y) {
        return fillRect(s, {x, y, x + 1, y + 1}, value);
    });
}

void execute(DrawRecord& r, const record::Point& o) {
    if (!r.target || !o.result) return;
    const Rect b = recordBounds(r);
    // A point outside the bitmap leaves the result cell as it was.
    if (o.x < 0 || o.y < 0 || o.x >= b.right || o.y >= b.bottom) return;
    Surface& s = *r.target;
    readFormatFields(s);
    // The surface's own size is checked as well, since the bounds above come from the display or
    // bitmap records.
    if (!s.lockPixels() || o.x >= s.width() || o.y >= s.height()) return;
    o.result->i = unpackPixel(s.pixel(o.x, o.y));
}

// --- Commands -------------------------------------------------------------------

namespace {

using core::Cell;
using core::intOperand;
using core::operand;

template <typename Operands>
void queueDrawing(const Operands& operands) {
    DrawRecord& r = queueRecord(operands);
    // On the screen the record must reach every buffer: with two buffers it runs in two frames,
    // otherwise flipping would alternate between pictures with and without the shape.
    r.repeat = uint8_t(repeatForBitmap(r.targetBitmap));
}

void refreshWhenScreen() {
    if (commandCurrentBitmap() == 0) core::requestRefresh();
}

void inkCommand() {
    // Separate declarators are evaluated left to right, which keeps the operands in program order;
    // as function arguments their order would be unspecified.
    const int32_t foreground = intOperand(), background = intOperand();
    queueDrawing(record::Ink{foreground, background});
}

void clearScreen() {
    queueDrawing(record::Clear{});
    if (clearScreenHook) clearScreenHook();
    refreshWhenScreen();
}

void clearScreenColour() {
    // Queued ahead of the clear so that the clear already fills with the new colour, which then
    // stays the background.
    queueDrawing(record::BackgroundColour{intOperand()});
    queueDrawing(record::Clear{});
    if (clearScreenHook) clearScreenHook();
    refreshWhenScreen();
}

void dotCommand() {
    const int32_t x = intOperand(), y = intOperand();
    queueDrawing(record::Dot{x, y});
    refreshWhenScreen();
}

void lineCommand() {
    const int32_t x1 = intOperand(), y1 = intOperand(), x2 = intOperand(), y2 = intOperand();
    queueDrawing(record::Line{x1, y1, x2, y2});
    refreshWhenScreen();
}

void boxCommand() {
    const int32_t left = intOperand(), top = intOperand(), right = intOperand(), bottom = intOperand();
    queueDrawing(record::Box{{left, top, right, bottom}});
    refreshWhenScreen();
}

void circleCommand() {
    const int32_t x = intOperand(), y = intOperand();
    const float radius = float(intOperand());
    queueDrawing(record::Ellipse{x, y, radius, radius});
    refreshWhenScreen();
}

void ellipseCommand() {
    const int32_t x = intOperand(), y = intOperand();
    const float radiusX = float(intOperand()), radiusY = float(intOperand());
    queueDrawing(record::Ellipse{x, y, radiusX, radiusY});
    refreshWhenScreen();
}

void pointFunction() {
    Cell& result = operand();
    const int32_t x = intOperand(), y = intOperand();
    // Queued directly with repeat count 1, as one read is enough. The cell is written only when
    // the record runs, not when this handler returns.
    queueRecord(record::Point{x, y, &result});
    core::endSlice();
}

void rgb() {
    Cell& result = operand();
    const int32_t red = intOperand(), green = intOperand(), blue = intOperand();
    // Components are added without clamping, so an excess carries upward: green 300 adds 76800,
    // which is one step of red and green 44. Unsigned arithmetic keeps any overflow well defined.
    result.i = int32_t(uint32_t(blue) + (uint32_t(red) << 16) + uint32_t(green) * 256u);
}
void rgbRed() {
    Cell& result = operand();
    // The mask also removes the sign bits that shifting a negative value brings in: -1 gives 255.
    result.i = (intOperand() >> 16) & 255;
}
void rgbGreen() {
    Cell& result = operand();
    result.i = (intOperand() >> 8) & 255;
}
void rgbBlue() {
    Cell& result = operand();
    result.i = intOperand() & 255;
}

constexpr core::HandlerEntry kHandlers[] = {
    {208, boxCommand}, {210, circleCommand}, {212, clearScreen},       {215, dotCommand}, {216, ellipseCommand},
    {227, inkCommand}, {235, lineCommand},   {243, pointFunction},     {391, rgb},        {392, rgbRed},
    {393, rgbGreen},   {394, rgbBlue},       {405, clearScreenColour},
};

}  // namespace

core::HandlerTable drawingHandlers() { return kHandlers; }

}  // namespace vantor::display
