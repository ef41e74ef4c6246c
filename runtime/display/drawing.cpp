#include "runtime/display/drawing.h"

#include <bit>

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

const platform::ComponentLayout& readFormatFields(const Surface& s) {
    fields = platform::ComponentLayout::of(s.format());
    return fields;
}

PackedColour packColour(int32_t colour) {
    const uint32_t c = uint32_t(colour);
    const uint32_t r = (fields.redMax * ((c >> 16) & 255)) / 255;
    const uint32_t g = (fields.greenMax * ((c >> 8) & 255)) / 255;
    const uint32_t b = (fields.blueMax * (c & 255)) / 255;
    return {int32_t((r << fields.redShift) + (g << fields.greenShift) + b), expand(r, fields.redMax),
            expand(g, fields.greenMax), expand(b, fields.blueMax)};
}

int32_t unpackPixel(uint32_t v) {
    const uint32_t r = (v >> fields.redShift) & fields.redMax;
    const uint32_t g = (v >> fields.greenShift) & fields.greenMax;
    const uint32_t b = v & fields.blueMax;
    return (expand(r, fields.redMax) << 16) + (expand(g, fields.greenMax) << 8) + expand(b, fields.blueMax);
}

namespace {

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
    ink.foregroundRed = ink.foregroundGreen = ink.foregroundBlue = 255;
}

void repackInk() {
    fields = platform::ComponentLayout::of(displayFormat());
    setForeground(ink.foregroundColour);
    setBackground(ink.backgroundColour);
}

// --- Record executors ---------------------------------------------------------

void runInk(DrawRecord& r) {
    if (!r.target) return;
    readFormatFields(*r.target);
    setBackground(r.d);
    setForeground(r.c);
}

void runBackgroundColour(DrawRecord& r) {
    if (!r.target) return;
    readFormatFields(*r.target);
    setBackground(r.c);
}

void runClear(DrawRecord& r) {
    if (r.target) fillRect(*r.target, recordBounds(r), uint32_t(ink.backgroundPacked));
}

void runDot(DrawRecord& r) {
    if (r.target) fillRect(*r.target, {r.a, r.b, r.a + 1, r.b + 1}, uint32_t(ink.foregroundPacked));
}

void runBox(DrawRecord& r) {
    if (r.target) fillRect(*r.target, {r.a, r.b, r.c + 1, r.d + 1}, uint32_t(ink.foregroundPacked));
}

void runLine(DrawRecord& r) {
    if (!r.target) return;
    Surface& s = *r.target;
    const uint32_t value = uint32_t(ink.foregroundPacked);
    stepLine(r.a, r.b, r.c, r.d, [&](int32_t x, int32_t y) { return fillRect(s, {x, y, x + 1, y + 1}, value); });
}

void runEllipse(DrawRecord& r) {
    if (!r.target) return;
    Surface& s = *r.target;
    const uint32_t value = uint32_t(ink.foregroundPacked);
    stepEllipse(r.a, r.b, std::bit_cast<float>(r.c), std::bit_cast<float>(r.d), [&](int32_t x, int32_t y) {
        return fillRect(s, {x, y, x + 1, y + 1}, value);
    });
}

void runPoint(DrawRecord& r) {
    if (!r.target || !r.result) return;
    const Rect b = recordBounds(r);
    if (r.a < 0 || r.b < 0 || r.a >= b.right || r.b >= b.bottom) return;
    Surface& s = *r.target;
    readFormatFields(s);
    if (!s.lockPixels() || r.a >= s.width() || r.b >= s.height()) return;
    r.result->i = unpackPixel(s.pixel(r.a, r.b));
}

// --- Commands -------------------------------------------------------------------

namespace {

using core::Cell;
using core::intOperand;
using core::operand;

DrawRecord& queueDrawing(int32_t k) {
    DrawRecord& r = queueRecord(k);
    r.repeat = uint8_t(repeatForBitmap(r.targetBitmap));
    return r;
}

void refreshWhenScreen() {
    if (commandCurrentBitmap() == 0) core::requestRefresh();
}

void inkCommand() {
    DrawRecord& r = queueDrawing(kind::ink);
    r.c = intOperand();
    r.d = intOperand();
}

void clearScreen() {
    queueDrawing(kind::clear);
    if (clearScreenHook) clearScreenHook();
    refreshWhenScreen();
}

void clearScreenColour() {
    queueDrawing(kind::backgroundColour).c = intOperand();
    queueDrawing(kind::clear);
    if (clearScreenHook) clearScreenHook();
    refreshWhenScreen();
}

void dotCommand() {
    DrawRecord& r = queueDrawing(kind::dot);
    r.a = intOperand();
    r.b = intOperand();
    refreshWhenScreen();
}

void fourOperands(int32_t k) {
    DrawRecord& r = queueDrawing(k);
    r.a = intOperand();
    r.b = intOperand();
    r.c = intOperand();
    r.d = intOperand();
    refreshWhenScreen();
}
void lineCommand() { fourOperands(kind::line); }
void boxCommand() { fourOperands(kind::box); }

void circleCommand() {
    DrawRecord& r = queueDrawing(kind::ellipse);
    r.a = intOperand();
    r.b = intOperand();
    r.c = r.d = std::bit_cast<int32_t>(float(intOperand()));
    refreshWhenScreen();
}

void ellipseCommand() {
    DrawRecord& r = queueDrawing(kind::ellipse);
    r.a = intOperand();
    r.b = intOperand();
    r.c = std::bit_cast<int32_t>(float(intOperand()));
    r.d = std::bit_cast<int32_t>(float(intOperand()));
    refreshWhenScreen();
}

void pointFunction() {
    Cell& result = operand();
    DrawRecord& r = queueRecord(kind::point);
    r.result = &result;
    r.a = intOperand();
    r.b = intOperand();
    core::endSlice();
}

void rgb() {
    Cell& result = operand();
    const int32_t red = intOperand(), green = intOperand(), blue = intOperand();
    result.i = int32_t(uint32_t(blue) + (uint32_t(red) << 16) + uint32_t(green) * 256u);
}
void rgbRed() {
    Cell& result = operand();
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
