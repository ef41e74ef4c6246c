/*
 * Holds the table of bitmap surfaces with their sizes and flags, and carries out the bitmap
 * commands in two stages. A command handler reads its operands, updates the command-time state at
 * once and queues a record; the matching executor later checks the slot, does the pixel or file
 * work and moves the run-time state. The two current bitmaps can therefore differ while records
 * wait. Errors about slots and sizes come mostly from the executors, whereas the queries check for
 * themselves and read the table directly.
 */
#include "runtime/display/bitmaps.h"

#include <cstdio>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/strings.h"
#include "runtime/display/display.h"
#include "runtime/display/draw_queue.h"
#include "runtime/display/drawing.h"
#include "runtime/files/media_pack.h"
#include "runtime/platform/bmp.h"
#include "runtime/platform/files.h"

namespace vantor::display {

using platform::Rect;
using platform::Surface;
using platform::SurfaceResult;

namespace {

std::array<std::shared_ptr<Surface>, kBitmapCount> surfaces;  // [0] is the back buffer
std::array<BitmapInfo, kBitmapCount> info;
int32_t commandCurrent = 0, runCurrent = 0;
// These share ownership with the table, so a surface whose slot is reset lives on until the
// pointer here is replaced too.
std::shared_ptr<Surface> commandSurface, runSurface;

// Must come before an index is cast to size_t, where a negative number would turn into a huge one.
bool inRange(int32_t n) { return n >= 0 && n < kBitmapCount; }

// The file a load reads: the media pack's entry (extracted to _virtual.bmp)
// when the pack holds the name, else the name resolved on the disk.
std::string resolveFile(const char* name) { return files::pack::locate(name, "bmp"); }
// The file a save writes: the name resolved on the disk (Windows-style names).
std::string resolveTarget(const char* name) { return platform::files::resolvePath(name); }

// Opens the file only to see whether it can be read, so that LoadBitmap can tell a missing file
// (105) from a picture that fails to load (1003).
bool readable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

std::shared_ptr<Surface> bitmapSurface(int32_t n) { return inRange(n) ? surfaces[size_t(n)] : nullptr; }
// Bitmap 0 counts as existing even while its slot holds no surface, so size queries on the screen
// still answer from the info table.
bool bitmapExists(int32_t n) { return inRange(n) && (n == 0 || surfaces[size_t(n)]); }
const BitmapInfo& bitmapInfo(int32_t n) { return info[size_t(n)]; }

int32_t commandCurrentBitmap() { return commandCurrent; }
const std::shared_ptr<Surface>& commandCurrentSurface() { return commandSurface; }
int32_t runCurrentBitmap() { return runCurrent; }
const std::shared_ptr<Surface>& runCurrentSurface() { return runSurface; }

// Changes slot 0 only. The current-surface pointers keep what they held until resetCurrentBitmaps
// copies the new slot 0 into them.
void setBitmapZero(const std::shared_ptr<Surface>& back, int32_t w, int32_t h, int32_t depth) {
    surfaces[0] = back;
    info[0].width = w;
    info[0].height = h;
    info[0].depth = depth;
}

// Drops the surfaces but keeps the info and both current numbers.
void forgetBitmapSurfaces() {
    for (auto& s : surfaces) s.reset();
    commandSurface.reset();
    runSurface.reset();
}

void resetCurrentBitmaps() {
    commandCurrent = runCurrent = 0;
    commandSurface = runSurface = surfaces[0];
}

// Starts at 1 because slot 0 belongs to the display: its surface and size stay and only its flags
// are cleared.
void resetBitmaps() {
    for (size_t n = 1; n < surfaces.size(); ++n) {
        surfaces[n].reset();
        info[n] = BitmapInfo{};
    }
    info[0].mirrored = info[0].flipped = 0;
    resetCurrentBitmaps();
}

bool createBitmap(int32_t slot, int32_t width, int32_t height) {
    // The old surface is released before the size is checked, so a failed call leaves the slot
    // empty. Its info is then out of date, and the query handlers test bitmapExists before reading
    // it.
    surfaces[size_t(slot)].reset();
    if (width <= 0 || height <= 0) return false;
    std::shared_ptr<Surface> s = Surface::create(width, height, displayFormat());
    if (!s) return false;
    surfaces[size_t(slot)] = s;
    info[size_t(slot)].width = width;
    info[size_t(slot)].height = height;
    info[size_t(slot)].depth = s->format().bits;
    return true;
}

void deleteBitmap(int32_t slot) { surfaces[size_t(slot)].reset(); }

bool loadBitmapFile(int32_t slot, const std::string& path) {
    std::string error;
    // The picture is decoded before the slot is touched, so an unreadable file leaves the existing
    // bitmap as it was.
    std::unique_ptr<Surface> picture = platform::bmp::load(path, displayFormat(), error);
    if (!picture) return false;
    std::shared_ptr<Surface> target = slot == 0 ? backBufferShared() : surfaces[size_t(slot)];
    if (target) {
        if (!target->restore()) return false;
        // Only the overlap is copied, without scaling: an 800x600 picture in a 640x480 bitmap
        // loses its right and bottom parts, while a smaller picture leaves the rest of the old
        // pixels in place.
        const Rect part{0, 0, std::min(picture->width(), target->width()),
                        std::min(picture->height(), target->height())};
        if (platform::copy(*picture, part, *target, 0, 0, false) != SurfaceResult::ok) return false;
    } else {
        picture->setColorKey(screen.transparent);
        target = std::move(picture);
        surfaces[size_t(slot)] = target;
    }
    // The size comes from the target, not the picture, so loading into an existing bitmap does not
    // change its reported size.
    info[size_t(slot)].width = target->width();
    info[size_t(slot)].height = target->height();
    info[size_t(slot)].depth = target->format().bits;
    return true;
}

bool saveSurface(const Surface& s, const std::string& path) { return platform::bmp::save(s, path); }

// --- Record executors ---------------------------------------------------------

void execute(DrawRecord&, const record::SetCurrentBitmap& o) {
    const int32_t n = o.number;
    if (!inRange(n)) return core::raiseError(1001);
    // The number is taken over even when the slot is empty; the run-time surface is then null and
    // 1002 is raised.
    runCurrent = n;
    runSurface = surfaces[size_t(n)];
    if (!runSurface) core::raiseError(1002);
}

void execute(DrawRecord& r, const record::LoadBitmap& o) {
    const int32_t n = o.number;
    if (!inRange(n)) return core::raiseError(1001);
    const std::string path = resolveFile(o.file.c_str());
    if (!readable(path)) return core::raiseError(105);
    // The run-time current bitmap moves to n before the load and stays there if the load fails.
    // The command-time one follows only after success.
    runCurrent = n;
    runSurface = surfaces[size_t(n)];
    if (!loadBitmapFile(n, path)) {
        // A failed load raises the error only when the record's repeat value is 0; otherwise it
        // returns quietly.
        if (r.repeat == 0) core::raiseError(1003);
        return;
    }
    // Read again because the load may have put a new surface into a slot that was empty above.
    runSurface = surfaces[size_t(n)];
    commandCurrent = n;
    commandSurface = surfaces[size_t(n)];
}

void execute(DrawRecord&, const record::SaveBitmap& o) {
    const int32_t n = o.number;
    if (!inRange(n)) return core::raiseError(1001);
    // Saving also makes the saved bitmap the run-time current one, even if the slot is empty or
    // the write fails.
    runCurrent = n;
    runSurface = surfaces[size_t(n)];
    if (!runSurface) return core::raiseError(1002);
    const std::string path = resolveTarget(o.file.c_str());
    if (!saveSurface(*runSurface, path)) core::raiseError(1004);
}

void execute(DrawRecord&, const record::CreateBitmap& o) {
    const int32_t n = o.number;
    // Tested before the range so that the screen gets its own error; createBitmap relies on both
    // checks, as it indexes the table directly.
    if (n == 0) return core::raiseError(1009);
    if (!inRange(n)) return core::raiseError(1001);
    if (!createBitmap(n, o.width, o.height)) return core::raiseError(1005);
    runCurrent = commandCurrent = n;
    runSurface = commandSurface = surfaces[size_t(n)];
}

void execute(DrawRecord&, const record::DeleteBitmap& o) {
    const int32_t n = o.number;
    if (!inRange(n)) return core::raiseError(1001);
    if (n == 0) return core::raiseError(1006);
    if (!surfaces[size_t(n)]) return core::raiseError(1002);
    deleteBitmap(n);
    // Only the run-time side falls back to the screen here; deleteBitmapCommand has already done
    // the same for the command-time side.
    if (runCurrent == n) {
        runCurrent = 0;
        runSurface = surfaces[0];
    }
}

void execute(DrawRecord&, const record::CopyBitmap& o) {
    const bool region = o.region;
    const int32_t f = o.from, t = o.to;
    if (!inRange(f) || !inRange(t)) return core::raiseError(1001);
    if (!region && f == t) core::raiseError(1007);
    const std::shared_ptr<Surface> from = surfaces[size_t(f)], to = surfaces[size_t(t)];
    if (!from || !to) return core::raiseError(1002);
    const BitmapInfo &fi = info[size_t(f)], &ti = info[size_t(t)];
    SurfaceResult result;
    if (!region) {
        // A whole copy does not scale, so the destination must be at least as wide and as high as
        // the source; the picture lands at its top left.
        if (ti.width < fi.width || ti.height < fi.height) return core::raiseError(1008);
        result = retry(*to, [&] { return platform::copy(*from, {0, 0, fi.width, fi.height}, *to, 0, 0, false); });
    } else {
        const auto [l1, t1, r1, b1] = o.source;
        const auto [l2, t2, r2, b2] = o.destination;
        // Corners are inclusive: in a bitmap 100 wide the largest right edge is 99, since 99 + 1
        // still fits. A corner outside the bitmap is reported before a reversed one.
        if (l1 < 0 || t1 < 0 || fi.width < r1 + 1 || fi.height < b1 + 1) return core::raiseError(1010);
        if (l1 > r1 || t1 > b1) return core::raiseError(1011);
        if (l2 < 0 || t2 < 0 || ti.width < r2 + 1 || ti.height < b2 + 1) return core::raiseError(1010);
        if (l2 > r2 || t2 > b2) return core::raiseError(1011);
        result = retry(*to, [&] {
            // Adding 1 turns inclusive corners into the exclusive edges of a rectangle: 0 to 99
            // becomes 0 to 100, which is 100 pixels. Source and destination may differ in size.
            return platform::stretch(*from, {l1, t1, r1 + 1, b1 + 1}, *to, {l2, t2, r2 + 1, b2 + 1});
        });
    }
    if (result != SurfaceResult::ok) core::raiseError(1000);
}

namespace {

// The surface of a transform record's bitmap after the range and existence
// checks; null after raising.
std::shared_ptr<Surface> transformTarget(int32_t n) {
    // The comma expression raises the error and still gives the function a null pointer to return.
    if (!inRange(n)) return core::raiseError(1001), nullptr;
    std::shared_ptr<Surface> s = surfaces[size_t(n)];
    if (!s) core::raiseError(1002);
    return s;
}

}  // namespace

// Changes pixels only. The mirrored flag was already toggled by the command, so it must not be
// toggled again here.
void execute(DrawRecord&, const record::MirrorBitmap& o) {
    if (std::shared_ptr<Surface> s = transformTarget(o.number))
        retry(*s, [&] { return platform::stretch(*s, s->bounds(), *s, s->bounds(), {.mirrorX = true}); });
}

void execute(DrawRecord&, const record::FlipBitmap& o) {
    if (std::shared_ptr<Surface> s = transformTarget(o.number))
        retry(*s, [&] { return platform::stretch(*s, s->bounds(), *s, s->bounds(), {.mirrorY = true}); });
}

void execute(DrawRecord&, const record::BlurBitmap& o) {
    std::shared_ptr<Surface> s = transformTarget(o.number);
    if (!s) return;
    if (o.strength < 1 || o.strength > 8) return core::raiseError(1012);
    // Strengths 1 to 8 become windows of 2 to 9 pixels a side.
    boxBlur(*s, o.strength + 1);
}

void execute(DrawRecord&, const record::FadeBitmap& o) {
    std::shared_ptr<Surface> s = transformTarget(o.number);
    if (!s) return;
    if (o.percent < 0 || o.percent > 100) return core::raiseError(1013);
    fade(*s, o.percent);
}

// Sets each pixel to the mean of the window around it. The averages are read from a copy, because
// reading the surface being written would mix in pixels already blurred. If that copy cannot be
// made, the surface stays unchanged.
void boxBlur(Surface& s, int window) {
    if (s.lost()) return;
    std::unique_ptr<Surface> source = Surface::create(s.width(), s.height(), s.format());
    if (!source) return;
    platform::copy(s, s.bounds(), *source, 0, 0, false);
    const platform::ComponentLayout& f = readFormatFields(s);
    // Splits the window around the pixel: 3 gives -1 to 1, while an even size reaches one further
    // up and left, so 4 gives -2 to 1. Offset 0 is included for any window of 1 or more, so
    // samples cannot be 0.
    const int lo = -(window / 2), hi = window - window / 2 - 1;
    const int w = s.width(), h = s.height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t red = 0, green = 0, blue = 0, samples = 0;
            for (int j = lo; j <= hi; ++j) {
                const int yy = y + j;
                // Neighbours outside the surface are skipped, not counted as black. With a window
                // of 3 a corner pixel averages 4 samples, not 9.
                if (yy < 0 || yy >= h) continue;
                for (int i = lo; i <= hi; ++i) {
                    const int xx = x + i;
                    if (xx < 0 || xx >= w) continue;
                    const uint32_t v = source->pixel(xx, yy);
                    red += (v >> f.redShift) & f.redMax;
                    green += (v >> f.greenShift) & f.greenMax;
                    // Blue has no shift: this code takes it to lie in the lowest bits, as do the
                    // write below and fade.
                    blue += v & f.blueMax;
                    ++samples;
                }
            }
            // Each mean is at most its component's maximum, so the added fields cannot carry into
            // one another.
            s.setPixel(x, y, ((red / samples) << f.redShift) + ((green / samples) << f.greenShift) + blue / samples);
        }
    }
}

void fade(Surface& s, int percent) {
    if (s.lost()) return;
    const platform::ComponentLayout& f = readFormatFields(s);
    const double factor = percent / 100.0;
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            const uint32_t v = s.pixel(x, y);
            // The product is cut, not rounded: a component of 31 at 50 percent gives 15. At 0
            // percent the components become 0, at 100 they keep their values.
            const uint32_t red = uint32_t(((v >> f.redShift) & f.redMax) * factor);
            const uint32_t green = uint32_t(((v >> f.greenShift) & f.greenMax) * factor);
            const uint32_t blue = uint32_t((v & f.blueMax) * factor);
            s.setPixel(x, y, (red << f.redShift) + (green << f.greenShift) + blue);
        }
    }
}

// --- Commands -------------------------------------------------------------------

namespace {

using core::Cell;
using core::intOperand;
using core::operand;

void queueLoad(const Cell& name, int32_t n) {
    queueRecord(record::LoadBitmap{n, RecordText(core::viewOf(name))}).repeat = uint8_t(repeatForBitmap(n));
    // The record runs only at the next frame, so the slice ends here rather than letting the
    // program go on at once with a bitmap not yet loaded.
    core::endSlice();
}

void loadBitmapToScreen() { queueLoad(operand(), 0); }

void loadBitmapNumbered() {
    const Cell& name = operand();
    queueLoad(name, intOperand());
}

// The screen is saved through a request to the display, not through a SaveBitmap record, and its
// path is resolved now instead of when the file is written.
void saveScreen(const Cell& name) {
    requestScreenSave(resolveTarget(core::stringOf(name)));
    core::endSlice();
}

void saveBitmapScreen() { saveScreen(operand()); }

void saveBitmapNumbered() {
    const Cell& name = operand();
    const int32_t n = intOperand();
    if (n == 0) return saveScreen(name);
    queueRecord(record::SaveBitmap{n, RecordText(core::viewOf(name))});
    core::endSlice();
}

void createBitmapCommand() {
    // Separate declarators are evaluated left to right, which keeps the operands in order; as
    // function arguments their order would not be fixed.
    const int32_t n = intOperand(), width = intOperand(), height = intOperand();
    queueRecord(record::CreateBitmap{n, width, height});
    core::endSlice();
}

void setCurrentBitmap() {
    const int32_t n = intOperand();
    // An out-of-range number leaves the command-time state alone but is still queued, so the
    // executor raises 1001. The surface taken here is null when the slot is empty.
    if (inRange(n)) {
        commandCurrent = n;
        commandSurface = surfaces[size_t(n)];
    }
    queueRecord(record::SetCurrentBitmap{n});
    core::requestRefresh();
}

// Operand order is source number, source corners, destination number, destination corners; the
// corners are present only in the region form.
void queueCopy(bool region) {
    const auto corners = [] {
        const int32_t left = intOperand(), top = intOperand(), right = intOperand(), bottom = intOperand();
        return record::Corners{left, top, right, bottom};
    };
    record::CopyBitmap o{};
    o.region = region;
    o.from = intOperand();
    if (region) o.source = corners();
    o.to = intOperand();
    if (region) o.destination = corners();
    queueRecord(o).repeat = uint8_t(repeatForBitmap(o.to));
    if (o.to == 0) core::requestRefresh();
}
void copyBitmapWhole() { queueCopy(false); }
void copyBitmapRegion() { queueCopy(true); }

void deleteBitmapCommand() {
    const int32_t n = intOperand();
    // Leaves the deleted bitmap at once, before the record is queued, so this record and later
    // ones are made with bitmap 0 as the current one.
    if (n == commandCurrent) {
        commandCurrent = 0;
        commandSurface = surfaces[0];
    }
    queueRecord(record::DeleteBitmap{n});
}

template <int32_t BitmapInfo::*Flag, typename Record>
void toggleCommand() {
    const int32_t n = intOperand();
    // The flag changes at command time, so a query sees the new value before the pixels have been
    // turned. A second call sets it back to 0. A bad number skips this and gets its error from the
    // executor.
    if (inRange(n)) info[size_t(n)].*Flag ^= 1;
    DrawRecord& r = queueRecord(Record{n});
    r.repeat = uint8_t(repeatForBitmap(n));
    if (n == 0) core::endSlice();
}

template <typename Record>
void valueCommand() {
    const int32_t n = intOperand(), v = intOperand();
    DrawRecord& r = queueRecord(Record{n, v});
    r.repeat = uint8_t(repeatForBitmap(n));
    // Only work on the screen ends the slice; for an off-screen bitmap the program runs on.
    if (n == 0) core::endSlice();
}

void bitmapExist() {
    Cell& result = operand();
    const int32_t n = intOperand();
    // A number outside 0 to 31 is an error, not a plain 0, and the result cell keeps its old
    // value.
    if (!inRange(n)) return core::raiseError(1001);
    result.i = bitmapExists(n) ? 1 : 0;
}

void currentBitmap() { operand().i = commandCurrent; }

template <int32_t BitmapInfo::*Field>
void currentQuery() {
    Cell& result = operand();
    // The command-time bitmap may have no surface, for example after selecting an empty slot, so
    // existence is checked before the info is read.
    if (!bitmapExists(commandCurrent)) return core::raiseError(1002);
    result.i = info[size_t(commandCurrent)].*Field;
}

template <int32_t BitmapInfo::*Field>
void numberedQuery() {
    Cell& result = operand();
    const int32_t n = intOperand();
    if (!inRange(n)) return core::raiseError(1001);
    if (!bitmapExists(n)) return core::raiseError(1002);
    result.i = info[size_t(n)].*Field;
}

// Each toggle entry pairs a flag with its record type; the two must match, or the queries would
// report one change while the pixels show the other.
constexpr core::HandlerEntry kHandlers[] = {
    {1001, loadBitmapToScreen},
    {1002, loadBitmapNumbered},
    {1003, saveBitmapScreen},
    {1004, saveBitmapNumbered},
    {1005, createBitmapCommand},
    {1006, setCurrentBitmap},
    {1007, copyBitmapWhole},
    {1008, copyBitmapRegion},
    {1009, deleteBitmapCommand},
    {1010, toggleCommand<&BitmapInfo::mirrored, record::MirrorBitmap>},
    {1011, toggleCommand<&BitmapInfo::flipped, record::FlipBitmap>},
    {1012, valueCommand<record::BlurBitmap>},
    {1013, valueCommand<record::FadeBitmap>},
    {1051, bitmapExist},
    {1052, currentBitmap},
    {1053, currentQuery<&BitmapInfo::width>},
    {1054, currentQuery<&BitmapInfo::height>},
    {1055, currentQuery<&BitmapInfo::depth>},
    {1056, currentQuery<&BitmapInfo::mirrored>},
    {1057, currentQuery<&BitmapInfo::flipped>},
    {1058, numberedQuery<&BitmapInfo::width>},
    {1059, numberedQuery<&BitmapInfo::height>},
    {1060, numberedQuery<&BitmapInfo::depth>},
    {1061, numberedQuery<&BitmapInfo::mirrored>},
    {1062, numberedQuery<&BitmapInfo::flipped>},
};

}  // namespace

core::HandlerTable bitmapHandlers() { return kHandlers; }

}  // namespace vantor::display
