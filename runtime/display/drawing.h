// Ink, colour packing and the drawing primitives (dot, box, line, ellipse,
// clear, point). Every pixel is written with a colour fill in the target
// surface's own format; a fill that does not lie wholly inside draws nothing.
#pragma once
#include <cmath>
#include <cstdint>

#include "runtime/core/dispatch.h"
#include "runtime/platform/surface.h"

namespace vantor::display {

struct DrawRecord;
namespace record {
struct Ink;
struct BackgroundColour;
struct Clear;
struct Dot;
struct Box;
struct Line;
struct Ellipse;
struct Point;
}  // namespace record

// The colours as asked (0xRRGGBB) and as packed for the format they were last packed for.
struct InkState {
    int32_t foregroundPacked = 0;
    int32_t foregroundRed = 255, foregroundGreen = 255, foregroundBlue = 255;
    int32_t backgroundPacked = 0;
    int32_t backgroundRed = 0, backgroundGreen = 0, backgroundBlue = 0;
    int32_t foregroundColour = 0xFFFFFF, backgroundColour = 0;
};
extern InkState ink;

// The pixel format fields, process-wide: they keep the layout of the last
// surface they were read from.
const platform::ComponentLayout& formatFields();
const platform::ComponentLayout& readFormatFields(const platform::Surface& s);

struct PackedColour {
    int32_t packed;
    int32_t red, green, blue;  // the fields expanded back to 0-255
};
// Packs a 0xRRGGBB colour with the current format fields.
PackedColour packColour(int32_t colour);
// The 0xRRGGBB colour of a pixel value with the current format fields.
int32_t unpackPixel(uint32_t value);

// Background black, foreground white packed for the display's format.
void resetInk();
// Packs the ink's colours again for the display's format (after a display re-create),
// so that they show as asked and not as a value of the old format.
void repackInk();

// Line stepping from (x1, y1) towards (x2, y2): calls plot(x, y) for each of
// floor(length) + 1 steps, truncating the position; stops when plot returns false.
template <typename Plot>
void stepLine(double x1, double y1, double x2, double y2, Plot&& plot) {
    const double dx = x2 - x1, dy = y2 - y1;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0) {
        plot(int32_t(x1), int32_t(y1));
        return;
    }
    const double sx = dx / len, sy = dy / len;
    double px = x1, py = y1;
    for (double k = 0; k <= len; k += 1) {
        if (!plot(int32_t(px), int32_t(py))) return;
        px += sx;
        py += sy;
    }
}

// The ellipse outline as 102 segments traced clockwise from the rightmost
// point; each segment is stepped as a line, a failed plot ends that segment.
template <typename Plot>
void stepEllipse(int32_t x, int32_t y, float rx, float ry, Plot&& plot) {
    double prevX = std::cos(0.0) * rx + x + 0.5, prevY = std::sin(0.0) * ry + y + 0.5;
    for (double a = -0.06; a <= 6.33; a += 0.0628) {
        const double nx = std::cos(a) * rx + x + 0.5, ny = std::sin(a) * ry + y + 0.5;
        stepLine(prevX, prevY, nx, ny, plot);
        prevX = nx;
        prevY = ny;
    }
}

// Hook the text module sets: CLS puts its cursor home.
inline void (*clearScreenHook)() = nullptr;

// Record executors.
void execute(DrawRecord& r, const record::Ink& o);
void execute(DrawRecord& r, const record::BackgroundColour& o);
void execute(DrawRecord& r, const record::Clear& o);
void execute(DrawRecord& r, const record::Dot& o);
void execute(DrawRecord& r, const record::Box& o);
void execute(DrawRecord& r, const record::Line& o);
void execute(DrawRecord& r, const record::Ellipse& o);
void execute(DrawRecord& r, const record::Point& o);

core::HandlerTable drawingHandlers();

}  // namespace vantor::display
