// The image store and GET IMAGE, PASTE IMAGE, LOAD IMAGE, SAVE IMAGE, DELETE IMAGE.
#include "runtime/display/images.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/strings.h"
#include "runtime/display/bitmaps.h"
#include "runtime/display/display.h"
#include "runtime/display/draw_queue.h"
#include "runtime/display/slot_pool.h"
#include "runtime/files/media_pack.h"
#include "runtime/platform/bmp.h"
#include "runtime/platform/files.h"

namespace vantor::display {

using platform::Rect;
using platform::Surface;

namespace {

// Keeps numbered pictures in two layers: a pool of entries that hold the surfaces, and a table
// that maps a user number to a pool index, with 0 for none. Commands check their operands, settle
// the number's entry and queue a record that carries the pool index. The record executors then
// check areas and move pixels between the entry and the record's target or a file. resetImages has
// to run before an image is made, because it takes index 0 out of use and so lets 0 mean "no
// image".
SlotPool<ImageEntry> store;
NumberTable numbers(kMaxImageNumber);

bool inRange(int32_t n) { return n >= 1 && n <= kMaxImageNumber; }

}  // namespace

int32_t imageIndex(int32_t number) { return inRange(number) ? numbers[size_t(number)] : 0; }
ImageEntry& imageEntry(int32_t index) { return store[index]; }

// The pool hands a record back with whatever it held, so the entry is set to its defaults here.
// Taking can grow the pool's vector, which leaves earlier ImageEntry references dangling; look
// entries up again by index afterwards.
int32_t takeImageEntry() {
    const int32_t i = store.take();
    store[i] = ImageEntry{};
    return i;
}

// Clearing the entry first drops its share of the surface; a surface shared by several entries, as
// the pointer's is, lives until the last one lets go. The index must be in use, since giveBack
// relinks it without a check.
void freeImageEntry(int32_t index) {
    store[index] = ImageEntry{};
    store.giveBack(index);
}

Rect bitmapBounds(int32_t n) {
    if (n == 0) return {0, 0, screen.width, screen.height};
    const BitmapInfo& i = bitmapInfo(n);
    return {0, 0, i.width, i.height};
}

bool sizeImageSurface(ImageEntry& e, int32_t w, int32_t h) {
    // Both sides must fit. With 100 x 50 allocated, a request for 80 x 40 reuses the surface,
    // while 60 x 60 makes a new one because 50 < 60.
    if (!e.surface || e.allocatedWidth < w || e.allocatedHeight < h) {
        e.surface.reset();
        e.allocatedWidth = e.allocatedHeight = 0;
        std::shared_ptr<Surface> s = Surface::create(w, h, displayFormat());
        if (!s) {
            // The old surface is already gone here, so the entry is left plainly empty rather than
            // with a size and no pixels.
            e.valid = 0;
            e.width = e.height = 0;
            e.source = {};
            return false;
        }
        s->setColorKey(screen.transparent);
        e.surface = std::move(s);
        e.allocatedWidth = w;
        e.allocatedHeight = h;
    }
    // The picture is the top left w x h of a surface that may be larger, so later copies must use
    // this rectangle to keep out leftover pixels. Setting valid is left to the caller.
    e.source = {0, 0, w, h};
    e.width = w;
    e.height = h;
    return true;
}

void grabInto(int32_t index, const Surface& from, const Rect& area) {
    ImageEntry& e = store[index];
    if (!sizeImageSurface(e, area.width(), area.height())) return;
    e.valid = 1;
    Surface& to = *e.surface;
    retry(to, [&] { return platform::copy(from, area, to, 0, 0, false); });
    // Runs after the copy so that the texture is refreshed from the new pixels.
    if (e.texture != 0 && refreshImageTexture) refreshImageTexture(index);
}

void pasteEntry(Surface& target, const Rect& bounds, const ImageEntry& e, int32_t x, int32_t y, bool transparent) {
    if (!e.valid || !e.surface) return;
    Rect src = e.source;
    // The edges are 64-bit because x + width can pass the int32 range. Each overhang is cut from
    // the source by the same amount: a picture 32 wide at x = -10 loses its first 10 columns, and
    // the other 22 land at column 0. The left and top limits are 0, not bounds.left and
    // bounds.top.
    int64_t left = x, top = y, right = int64_t(x) + e.width, bottom = int64_t(y) + e.height;
    if (left < 0) src.left += int32_t(-left), left = 0;
    if (top < 0) src.top += int32_t(-top), top = 0;
    if (right > bounds.right) src.right -= int32_t(right - bounds.right), right = bounds.right;
    if (bottom > bounds.bottom) src.bottom -= int32_t(bottom - bounds.bottom), bottom = bounds.bottom;
    if (src.left >= src.right || src.top >= src.bottom || left >= right || top >= bottom) return;
    const Surface& from = *e.surface;
    retry(target, [&] { return platform::copy(from, src, target, int32_t(left), int32_t(top), transparent); });
}

// Width and height survive, so sprites can still be sized from an image whose pixels are gone. The
// zeroed allocation makes the next grab create a surface, and until then valid = 0 keeps
// pasteEntry from drawing.
void forgetImageSurfaces() {
    for (int32_t i = store.usedHead(); i != SlotPool<ImageEntry>::kNone; i = store.next(i)) {
        store[i].surface.reset();
        store[i].allocatedWidth = store[i].allocatedHeight = 0;
        store[i].valid = 0;
        store[i].texture = 0;
    }
}

// --- Record executors ---------------------------------------------------------

void execute(DrawRecord& r, const record::GrabImage& o) {
    if (!r.target) return;
    const Rect& a = o.area;
    // An empty or reversed area is error 504 and is tested first; an area reaching outside the
    // bitmap is 503. Right and bottom are exclusive, so right may equal the width.
    if (a.left >= a.right || a.top >= a.bottom) return core::raiseError(504);
    const Rect bounds = bitmapBounds(r.targetBitmap);
    if (a.left < 0 || a.top < 0 || a.right > bounds.right || a.bottom > bounds.bottom || a.right > r.target->width() ||
        a.bottom > r.target->height())
        return core::raiseError(503);
    grabInto(o.entry, *r.target, a);
}

void execute(DrawRecord& r, const record::PasteImage& o) {
    if (!r.target) return;
    Rect bounds = bitmapBounds(r.targetBitmap);
    bounds.right = std::min(bounds.right, r.target->width());
    bounds.bottom = std::min(bounds.bottom, r.target->height());
    pasteEntry(*r.target, bounds, store[o.entry], o.x, o.y, false);
}

void execute(DrawRecord&, const record::SaveImage& o) {
    const ImageEntry& e = store[o.entry];
    if (!e.valid || !e.surface) return core::raiseError(502);
    std::unique_ptr<Surface> scratch = Surface::create(e.width, e.height, displayFormat());
    if (!scratch) return;
    // The copy gives the file just the picture, as the entry's surface can be larger than width x
    // height.
    pasteEntry(*scratch, scratch->bounds(), e, 0, 0, false);
    // A failed write is reported as SAVE BITMAP reports it, not lost silently.
    if (!platform::bmp::save(*scratch, platform::files::resolvePath(o.file.c_str()))) core::raiseError(1004);
}

// --- Commands -------------------------------------------------------------------

namespace {

using core::intOperand;
using core::operand;

void getImage() {
    const int32_t n = intOperand(), left = intOperand(), top = intOperand(), right = intOperand(),
                  bottom = intOperand();
    if (!inRange(n)) return core::raiseError(501);
    int32_t i = numbers[size_t(n)];
    // The number gets its entry when the command runs, before the pixels exist, so that commands
    // that follow can already refer to it. A repeated grab keeps the same index.
    if (i == 0) numbers.set(size_t(n), i = takeImageEntry());
    ImageEntry& e = store[i];
    // The size is known at once, but valid stays 0 until the record has run and grabInto has
    // stored the pixels.
    e.width = right - left;
    e.height = bottom - top;
    e.valid = 0;
    queueRecord(record::GrabImage{i, {left, top, right, bottom}});
    core::requestRefresh();
}

void pasteImage() {
    const int32_t n = intOperand(), x = intOperand(), y = intOperand();
    if (!inRange(n)) return core::raiseError(501);
    if (numbers[size_t(n)] == 0) return core::raiseError(502);
    DrawRecord& r = queueRecord(record::PasteImage{numbers[size_t(n)], x, y});
    r.repeat = uint8_t(repeatForBitmap(r.targetBitmap));
    if (commandCurrentBitmap() == 0) core::requestRefresh();
}

void deleteImageNumber(int32_t n) {
    if (const int32_t i = numbers[size_t(n)]; i != 0) {
        freeImageEntry(i);
        numbers.set(size_t(n), 0);
    }
}

void loadImage() {
    const std::string name = core::stringOf(operand());
    const int32_t n = intOperand();
    if (!inRange(n)) return core::raiseError(501);
    core::requestRefresh();
    if (!files::pack::fileExists(name)) return core::raiseError(105);
    std::string why;
    std::unique_ptr<Surface> scratch = platform::bmp::load(files::pack::locate(name, "bmp"), displayFormat(), why);
    if (!scratch) return;  // not a picture: the number keeps what it had
    // The new entry is filled before the old one is deleted, so a failed load leaves the number as
    // it was. Unlike a grab, a load moves the number to a new index.
    const int32_t i = takeImageEntry();
    grabInto(i, *scratch, scratch->bounds());
    deleteImageNumber(n);
    numbers.set(size_t(n), i);
}

void saveImage() {
    const std::string name = core::stringOf(operand());
    const int32_t n = intOperand();
    if (!inRange(n)) return core::raiseError(501);
    if (numbers[size_t(n)] == 0) return core::raiseError(502);
    // An existing file is refused with 106 at command time; the write itself waits for the queued
    // record.
    if (files::pack::fileExists(name)) return core::raiseError(106);
    queueRecord(record::SaveImage{numbers[size_t(n)], RecordText(name)});
    core::requestRefresh();
}

void deleteImage() {
    const int32_t n = intOperand();
    if (!inRange(n)) return core::raiseError(501);
    if (numbers[size_t(n)] == 0) return core::raiseError(502);
    deleteImageNumber(n);
}

constexpr core::HandlerEntry kHandlers[] = {
    {219, getImage}, {242, pasteImage}, {220, loadImage}, {221, saveImage}, {406, deleteImage},
};

}  // namespace

core::HandlerTable imageHandlers() { return kHandlers; }

void resetImages() {
    store = SlotPool<ImageEntry>();
    numbers.clear();
    // A fresh pool has its free list starting at 0, so this first take returns index 0 and the
    // next one returns 1.
    takeImageEntry();  // entry 0: never a real image
}

}  // namespace vantor::display
