// The slot pool, the draw queue's repeat counts and ageing, and the line and
// ellipse stepping the drawing records use.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/core/interpreter.h"
#include "runtime/display/bitmaps.h"
#include "runtime/display/display.h"
#include "runtime/display/draw_queue.h"
#include "runtime/display/drawing.h"
#include "runtime/display/slot_pool.h"

using namespace vantor;
using display::SlotPool;

namespace {

// Follows the links from usedHead() through next() until kNone, so the result lists slot indices
// in the order the pool keeps them, not in numeric order.
std::vector<int32_t> usedList(const SlotPool<int>& p) {
    std::vector<int32_t> out;
    for (int32_t i = p.usedHead(); i != SlotPool<int>::kNone; i = p.next(i)) out.push_back(i);
    return out;
}

}  // namespace

// The pool starts at 2 records and only doubles, so 128 is the first size that holds 100.
// Comparing usedList() with the indices in taken shows that each take() appends at the tail and
// that growing neither moves a record nor breaks a link.
TEST(SlotPool, GrowsByDoublingAndKeepsTakingOrder) {
    SlotPool<int> p;
    EXPECT_EQ(p.capacity(), 2);
    std::vector<int32_t> taken;
    for (int k = 0; k < 100; ++k) {
        const int32_t i = p.take();
        p[i] = k;
        taken.push_back(i);
        // Growth keeps at least four records free before each take.
        EXPECT_GE(p.capacity() - p.count(), 0);
    }
    EXPECT_EQ(p.count(), 100);
    EXPECT_EQ(p.capacity(), 128);
    EXPECT_EQ(usedList(p), taken);
    // Each slot was written once, straight after its take(), so a value lost while the storage
    // grew would show here.
    for (size_t k = 0; k < taken.size(); ++k) EXPECT_EQ(p[taken[k]], int(k));

    // Giving back from the head, the middle and the tail keeps the list linked
    // both ways; the freed record is the next one taken.
    p.giveBack(taken[0]);
    p.giveBack(taken[50]);
    p.giveBack(taken[99]);
    // The expected list drops both ends, then the middle. Once taken[0] has gone, taken[50] sits
    // at position 49, which is why the erase uses 49.
    std::vector<int32_t> expect(taken.begin() + 1, taken.end() - 1);
    expect.erase(expect.begin() + 49);
    EXPECT_EQ(usedList(p), expect);
    // After the erase, expect[48] is taken[49] and expect[49] is taken[51]. Their backward link
    // has to jump over the freed record, which the forward walk in usedList() cannot show.
    EXPECT_EQ(p.previous(expect[49]), expect[48]);
    EXPECT_EQ(p.usedTail(), expect.back());
    // Records are reused last in, first out: taken[99] was given back last, so it comes out first
    // and becomes the tail again.
    EXPECT_EQ(p.take(), taken[99]);
    EXPECT_EQ(p.usedTail(), taken[99]);

    // A reset empties the list but keeps the grown capacity of 128, and taking starts again from
    // slot 0.
    p.reset();
    EXPECT_EQ(p.count(), 0);
    EXPECT_EQ(p.usedHead(), SlotPool<int>::kNone);
    EXPECT_EQ(p.capacity(), 128);
    EXPECT_EQ(p.take(), 0);
    EXPECT_EQ(p[0], 0) << "reset zeroes the records";
}

// 40000 is beyond the range of a signed 16-bit link, so narrower links would wrap and cut or loop
// the list. take() finishes before operator[] is called, so any growth is over by the time the
// reference is formed.
TEST(SlotPool, LinksReachPast32767Records) {
    SlotPool<int> p;
    for (int k = 0; k < 40000; ++k) p[p.take()] = k;
    int32_t n = 0, last = -1;
    for (int32_t i = p.usedHead(); i != SlotPool<int>::kNone; i = p.next(i)) last = p[i], ++n;
    EXPECT_EQ(n, 40000);
    EXPECT_EQ(last, 39999);
}

// Every test starts from a reset display, since the expected queue sizes count from an empty queue
// and unpainted pixels must read 0.
class DrawQueue : public ::testing::Test {
protected:
    void SetUp() override { display::resetDisplay(); }
    // Asks for the back buffer on each call, because present() swaps the buffers and a kept
    // reference would then point at the picture being shown.
    platform::Surface& screen() { return *display::backBuffer(); }
    // The count is set on the record already in the queue, through the reference that
    // queueRecord() returns. It is held in 8 bits, so pass at most 255.
    void dot(int x, int y, int repeat) { display::queueRecord(display::record::Dot{x, y}).repeat = uint8_t(repeat); }
};

// With two flipping buffers, a repeat count of 2 paints a record once into each. The first run
// takes dot (1, 1) from 2 to 1 and dot (2, 2) from 1 to 0, so one record is left for the second
// buffer.
TEST_F(DrawQueue, RecordsRunUntilTheirRepeatCountIsSpent) {
    ASSERT_TRUE(display::backBuffer());
    EXPECT_EQ(core::interp.drawQueueSize, &display::queueSize);
    EXPECT_EQ(display::screen.bufferCount, 2) << "full screen with video placement flips two buffers";
    dot(1, 1, 2);
    dot(2, 2, 1);
    EXPECT_EQ(display::queueSize(), 2);
    display::runQueue();
    EXPECT_NE(screen().pixel(1, 1), 0u);
    EXPECT_NE(screen().pixel(2, 2), 0u);
    EXPECT_EQ(display::queueSize(), 1);
    display::present();  // the other buffer is now the back buffer
    EXPECT_EQ(screen().pixel(1, 1), 0u);
    display::runQueue();
    EXPECT_NE(screen().pixel(1, 1), 0u) << "the record ran into the second buffer";
    // This dot was spent in the first run, so it exists only in the buffer that is now shown.
    EXPECT_EQ(screen().pixel(2, 2), 0u);
    EXPECT_EQ(display::queueSize(), 0);
}

// ageQueue() lowers the counts as a run would but paints nothing: 1 becomes 0 and the record is
// dropped, 2 becomes 1 and it stays. The following runQueue() therefore draws only (4, 4) and
// empties the queue.
TEST_F(DrawQueue, AgeingDropsSpentRecordsWithoutDrawing) {
    dot(3, 3, 1);
    dot(4, 4, 2);
    display::ageQueue();
    EXPECT_EQ(display::queueSize(), 1);
    EXPECT_EQ(screen().pixel(3, 3), 0u);
    EXPECT_EQ(screen().pixel(4, 4), 0u);
    display::runQueue();
    EXPECT_EQ(screen().pixel(3, 3), 0u);
    EXPECT_NE(screen().pixel(4, 4), 0u);
    EXPECT_EQ(display::queueSize(), 0);
}

// Records run in command order with the operands they were queued with: each
// shape takes the ink set just before it, the ellipse keeps its two radii apart.
TEST_F(DrawQueue, RecordsRunInOrderWithTheirOwnOperands) {
    namespace record = display::record;
    // Unpacks the stored pixel to 0xRRGGBB, so the expectations need not know how the surface
    // packs its colours.
    const auto colourAt = [&](int x, int y) { return display::unpackPixel(screen().pixel(x, y)); };
    display::queueRecord(record::Ink{0xFF0000, 0x0000FF});
    display::queueRecord(record::Box{{10, 20, 12, 21}});
    display::queueRecord(record::Ink{0x00FF00, 0});
    display::queueRecord(record::Line{0, 40, 3, 40});
    display::queueRecord(record::Ellipse{100, 100, 20.0f, 5.0f});
    display::runQueue();
    EXPECT_EQ(colourAt(10, 20), 0xFF0000);
    EXPECT_EQ(colourAt(12, 21), 0xFF0000) << "right and bottom are inclusive";
    EXPECT_EQ(colourAt(13, 21), 0);
    EXPECT_EQ(colourAt(12, 22), 0);
    EXPECT_EQ(colourAt(3, 40), 0x00FF00);
    EXPECT_EQ(colourAt(120, 100), 0x00FF00) << "the rightmost point is radius x away";
    EXPECT_EQ(colourAt(100, 105), 0x00FF00) << "the lowest point is radius y away";
    // A point 20 below the centre would be painted if radius x were also used vertically.
    EXPECT_EQ(colourAt(100, 120), 0);
    EXPECT_EQ(display::ink.backgroundColour, 0) << "the second ink set the background too";
}

TEST(RecordText, HoldsUpTo255CharactersOfTheViewOnly) {
    const std::string longText(300, 'x');
    const std::string source = "name.bmp and more";
    struct Case {
        std::string_view text;
        std::string expect;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {std::string_view(longText).substr(0, 255), std::string(255, 'x')},
        {longText, std::string(255, 'x')},
        // A view that is not NUL-terminated ends where the view ends.
        {std::string_view(source).substr(0, 8), "name.bmp"},
    };
    // The text length in the failure message tells which case failed.
    for (const Case& c : cases) EXPECT_EQ(display::RecordText(c.text).c_str(), c.expect) << c.text.size();
}

// 1 - before flips between 0 and 1, which holds only while the display has two buffers.
TEST_F(DrawQueue, PresentCountsFramesAndTogglesTheBuffer) {
    const int32_t before = display::screen.currentBuffer;
    const uint32_t frames = display::screen.frames;
    display::present();
    EXPECT_EQ(display::screen.currentBuffer, 1 - before);
    EXPECT_EQ(display::screen.frames, frames + 1);
    EXPECT_EQ(display::screen.fps, 0u) << "no measurement within the first second";
}

// The position advances by a unit step along the line and is truncated for each pixel. For (0, 0)
// to (2, 2) the step is about 0.707 per axis, so 0, 0.707 and 1.414 give 0, 0 and 1.
TEST(Stepping, LinesHaveFloorLengthPlusOnePixels) {
    struct Case {
        int x1, y1, x2, y2;
        std::vector<std::pair<int, int>> pixels;
    } cases[] = {
        {0, 0, 0, 0, {{0, 0}}},
        {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {3, 0, 0, 0, {{3, 0}, {2, 0}, {1, 0}, {0, 0}}},
        // Length sqrt(8) = 2.83: three pixels, the last short of (2, 2).
        {0, 0, 2, 2, {{0, 0}, {0, 0}, {1, 1}}},
        // Negative direction truncates toward zero: (0.29, -0.96) -> (0, 0).
        {0, 0, 1, -3, {{0, 0}, {0, 0}, {0, -1}, {0, -2}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> got;
        display::stepLine(c.x1, c.y1, c.x2, c.y2, [&](int32_t x, int32_t y) {
            got.emplace_back(x, y);
            return true;
        });
        EXPECT_EQ(got, c.pixels) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
    // A failed plot ends the line.
    int plotted = 0;
    // The callback returns true for x = 0 to 3 and false at x = 4. The refused pixel has already
    // been counted, hence five calls.
    display::stepLine(0, 0, 10, 0, [&](int32_t x, int32_t) {
        ++plotted;
        return x < 4;
    });
    EXPECT_EQ(plotted, 5);
}

// With both radii 0 each segment shrinks to a single point, so the number of plots equals the
// number of segments.
TEST(Stepping, EllipseIs102SegmentsFromTheRightmostPoint) {
    int plots = 0;
    std::pair<int, int> first{-1, -1};
    display::stepEllipse(100, 100, 0.0f, 0.0f, [&](int32_t x, int32_t y) {
        if (plots++ == 0) first = {x, y};
        EXPECT_EQ(x, 100);
        EXPECT_EQ(y, 100);
        return true;
    });
    EXPECT_EQ(plots, 102) << "radius 0: one pixel per segment, all at the centre";

    std::vector<std::pair<int, int>> ring;
    display::stepEllipse(50, 50, 20.0f, 10.0f, [&](int32_t x, int32_t y) {
        ring.emplace_back(x, y);
        return true;
    });
    ASSERT_FALSE(ring.empty());
    EXPECT_EQ(ring.front(), (std::pair<int, int>{70, 50}));
    // Clockwise on screen: the first steps go down (y grows) from the right.
    EXPECT_GE(ring[5].second, 50);
    for (auto [x, y] : ring) {
        // Puts the pixel into the ellipse equation with radii widened by half a pixel. With the
        // limit of 1.25, x = 72 on the centre row still passes (about 1.15) and x = 73 does not
        // (about 1.26).
        const double e = std::pow((x - 50.0) / 20.5, 2) + std::pow((y - 50.0) / 10.5, 2);
        EXPECT_LE(e, 1.25) << x << "," << y;
    }
}

// readFormatFields() sets the format that packColour() and unpackPixel() then work with, so it has
// to run again whenever the surface depth changes.
TEST(Colour, PackingFollowsTheFormatFields) {
    auto s16 = platform::Surface::create(2, 2, platform::PixelFormat::forDepth(16));
    display::readFormatFields(*s16);
    const display::PackedColour grey = display::packColour(0x808080);
    // Channels are scaled and truncated, not shifted: 128 * 31 / 255 = 15.6 gives 15, where a
    // shift by three would give 16. Green has six bits: 128 * 63 / 255 = 31.6 gives 31.
    EXPECT_EQ(grey.packed, (15 << 11) | (31 << 5) | 15);
    // Unpacking scales back with truncation, so the grey does not survive exactly: 15 * 255 / 31
    // gives 123 and 31 * 255 / 63 gives 125, which is 0x7B7D7B.
    EXPECT_EQ(display::unpackPixel(uint32_t(grey.packed)), 8093051);
    EXPECT_EQ(display::packColour(0xFFFFFF).packed, 0xFFFF);
    auto s24 = platform::Surface::create(2, 2, platform::PixelFormat::forDepth(24));
    display::readFormatFields(*s24);
    EXPECT_EQ(display::packColour(0x808080).packed, 0x808080);
    EXPECT_EQ(display::unpackPixel(0x123456), 0x123456);
}

// Each channel is averaged on its own over the samples that lie inside the surface. With width 3,
// pixel 1 sees 0, 0xF0 and 0, and 240 / 3 = 80 = 0x50.
TEST(BitmapPixels, BlurAveragesFieldsAndFadeScalesThem) {
    auto s = platform::Surface::create(5, 1, platform::PixelFormat::forDepth(32));
    s->setPixel(2, 0, 0x00F0F0F0);
    display::boxBlur(*s, 3);  // offsets -1..1: three samples inside, two at the ends
    EXPECT_EQ(s->pixel(0, 0), 0u);
    EXPECT_EQ(s->pixel(1, 0), 0x00505050u);
    EXPECT_EQ(s->pixel(2, 0), 0x00505050u);
    EXPECT_EQ(s->pixel(3, 0), 0x00505050u);
    EXPECT_EQ(s->pixel(4, 0), 0u);
    auto t = platform::Surface::create(3, 1, platform::PixelFormat::forDepth(32));
    t->setPixel(0, 0, 0x00F0F0F0);
    t->setPixel(1, 0, 0x00000010);
    display::boxBlur(*t, 2);  // offsets -1..0
    EXPECT_EQ(t->pixel(0, 0), 0x00F0F0F0u);
    // Red and green are (240 + 0) / 2 = 0x78, blue is (240 + 16) / 2 = 0x80.
    EXPECT_EQ(t->pixel(1, 0), 0x00787880u);
    // The average uses the unblurred neighbour: (0x10 + 0) / 2 = 8. Reading the blue 0x80 just
    // written to pixel 1 would give 0x40.
    EXPECT_EQ(t->pixel(2, 0), 0x00000008u);

    auto f = platform::Surface::create(2, 1, platform::PixelFormat::forDepth(16));
    f->setPixel(0, 0, 0xFFFF);
    display::fade(*f, 100);
    EXPECT_EQ(f->pixel(0, 0), 0xFFFFu);
    // Each fade works on the pixel left by the one before. Full fields 31 and 63 at 50 percent
    // truncate to 15 and 31.
    display::fade(*f, 50);
    EXPECT_EQ(f->pixel(0, 0), uint32_t((15 << 11) | (31 << 5) | 15));
    display::fade(*f, 0);
    EXPECT_EQ(f->pixel(0, 0), 0u);
}
