// Sprites and bobs, their frame passes, pixel collision and the mouse pointer.
#include "runtime/display/sprites.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/display/bitmaps.h"
#include "runtime/display/display.h"
#include "runtime/display/draw_queue.h"
#include "runtime/display/images.h"
#include "runtime/display/slot_pool.h"
#include "runtime/input/input.h"
#include "runtime/resources/pointer_bitmap.h"

namespace vantor::display {

using platform::Rect;
using platform::Surface;

namespace {

// Keeps sprites, bobs and the mouse pointer as display items in one pool, with a table from sprite
// number to item index. Commands change item fields directly, and the frame passes walk the pool's
// used list to put back, save and draw over the back buffer. Saved backgrounds are held per
// buffer, chosen by the low bit of screen.currentBuffer. Within a frame, old backgrounds must be
// restored before new ones are saved, and saving must come before drawing, or the saved patches
// would contain sprites. The pointer's two items are taken first at reset and occupy indices 0 and
// 1, which is why 0 in the number table can mean "no sprite".
SlotPool<DisplayItem> items;
NumberTable numbers(kMaxSpriteNumber);

// The pointer: its picture, its three images and its two items.
std::shared_ptr<Surface> pointerPicture;
int32_t pointerImages[3] = {0, 0, 0};  // arrow, bar, dot
// Unset is -1 and not 0, because 0 is a real item index and the one the first pointer item gets at
// reset.
int32_t pointerItems[2] = {-1, -1};
bool shown = false;
MousePosition mouseSource = nullptr;

constexpr int32_t kNone = SlotPool<DisplayItem>::kNone;

bool inRange(int32_t n) { return n >= 1 && n <= kMaxSpriteNumber; }

// Picture size and top-left corner of an item (the image's size times the scale).
struct Placed {
    int32_t w = 0, h = 0, left = 0, top = 0;
};
// The position is passed separately so that a paste can place the item somewhere other than its
// own x and y. Sizes truncate: a 33 pixel image at scale 0.5 is 16 wide. The offset is subtracted
// unscaled, and an item without an image has size 0.
Placed place(const DisplayItem& it, int32_t x, int32_t y) {
    Placed p;
    if (it.imageEntry > 0) {
        const ImageEntry& e = imageEntry(it.imageEntry);
        p.w = int32_t(float(e.width) * it.scaleX);
        p.h = int32_t(float(e.height) * it.scaleY);
    }
    p.left = x - it.offsetX;
    p.top = y - it.offsetY;
    return p;
}

}  // namespace

// The pointer goes straight into the pool's vector and is good only until the next takeItem, which
// may move the records.
DisplayItem* spriteItem(int32_t number) {
    if (!inRange(number) || numbers[size_t(number)] == 0) return nullptr;
    return &items[numbers[size_t(number)]];
}

DisplayItem& item(int32_t index) { return items[index]; }
int32_t firstItem() { return items.usedHead(); }
int32_t nextItem(int32_t index) { return items.next(index); }

int32_t takeItem() {
    const int32_t i = items.take();
    items[i] = DisplayItem{};
    return i;
}

// The saved-background images are freed first, since clearing the item would lose their indices.
// The number table is not touched here; the caller must clear the sprite's number.
void releaseItem(int32_t index) {
    for (int32_t& s : items[index].store)
        if (s > 0) freeImageEntry(s), s = -1;
    items[index] = DisplayItem{};
    items.giveBack(index);
}

void drawItem(Surface& target, const Rect& bounds, const DisplayItem& it, int32_t x, int32_t y) {
    if (it.is3D || it.imageEntry <= 0) return;
    const ImageEntry& e = imageEntry(it.imageEntry);
    const Placed p = place(it, x, y);
    Rect src = e.source;
    int64_t left = p.left, top = p.top, right = int64_t(p.left) + p.w, bottom = int64_t(p.top) + p.h;
    if (left < 0) {
        // Screen overhang is turned into source pixels by dividing by the scale. A 32 pixel image
        // at scale 2 and x = -10 covers -10 to 54: 5 source columns are cut, and the other 27 fill
        // 0 to 54. When mirrored, the left screen edge shows the right end of the image, so the
        // cut comes off src.right instead.
        const int32_t k = int32_t(double(-left) / it.scaleX);
        (it.mirrored ? src.right : src.left) += it.mirrored ? -k : k;
        left = 0;
    }
    if (top < 0) {
        // The same trade on the vertical axis: a flipped item has its bottom rows at the top of
        // the screen, so those rows are cut.
        const int32_t k = int32_t(double(-top) / it.scaleY);
        (it.flipped ? src.bottom : src.top) += it.flipped ? -k : k;
        top = 0;
    }
    if (right > bounds.right) {
        const int32_t k = int32_t(double(right - bounds.right) / it.scaleX);
        (it.mirrored ? src.left : src.right) += it.mirrored ? k : -k;
        right = bounds.right;
    }
    if (bottom > bounds.bottom) {
        const int32_t k = int32_t(double(bottom - bounds.bottom) / it.scaleY);
        (it.flipped ? src.top : src.bottom) += it.flipped ? k : -k;
        bottom = bounds.bottom;
    }
    // Catches items that are wholly outside the bounds or scaled to nothing, and images whose
    // pixels are not in place yet.
    if (right <= left || bottom <= top || !e.valid || !e.surface) return;
    if (src.left >= src.right || src.top >= src.bottom) return;
    const Rect dst{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    const platform::StretchOptions options{it.transparent != 0, it.mirrored != 0, it.flipped != 0};
    const Surface& from = *e.surface;
    retry(target, [&] { return platform::stretch(from, src, target, dst, options); });
}

namespace {

// How one axis of a placed picture samples its image: position p (screen) reads source
// index trunc((p - origin) x ratio), or trunc((size - 1) - (p - origin) x ratio) when
// reversed. The index never decreases (or never increases) as p grows, so each source
// index is read over one run of positions.
struct AxisSampling {
    int64_t origin;
    double ratio;
    int32_t size;
    bool reversed;

    int64_t at(int64_t p) const {
        // With size 10 drawn 20 wide the ratio is 0.5, so position 5 reads index 2, or 9 - 2.5 = 6
        // when reversed. At the last position the reversed value is 9 - 9.5 = -0.5, which
        // truncates to 0, so the index stays inside the image.
        const double u = double(p - origin) * ratio;
        return int64_t(reversed ? double(size - 1) - u : u);
    }
};

// Appends the positions in (from, to) where the source index differs from the one just
// before: at most one per source index (and the positions past either end), each found
// by bisection, so the work follows the image's size and not the overlap's.
void addRunStarts(const AxisSampling& m, int64_t from, int64_t to, std::vector<int64_t>& starts) {
    // Each turn finds where the run starting at p ends. With ratio 0.5, origin 0 and the range 1
    // to 6, position 1 reads index 0; bisection finds the change at 2, then at 4, and the last run
    // reaches the end, so 2 and 4 are appended.
    for (int64_t p = from; p < to;) {
        const int64_t index = m.at(p);
        int64_t same = p, other = to;  // m.at(same) == index; `to` ends the overlap
        // Halving works only because the index moves in one direction along the axis: once it has
        // changed, it does not return to the old value.
        while (other - same > 1) {
            const int64_t mid = same + (other - same) / 2;
            (m.at(mid) == index ? same : other) = mid;
        }
        // `to` lies outside the overlap, so reaching it ends the last run without adding a start.
        if (other < to) starts.push_back(other);
        p = other;
    }
}

// The run starts of the overlap [from, to) on one axis: every position in a run reads
// the same source index of A and the same of B as the run's first position.
std::vector<int64_t> overlapRuns(const AxisSampling& a, const AxisSampling& b, int64_t from, int64_t to) {
    std::vector<int64_t> starts{from};
    addRunStarts(a, from, to, starts);
    addRunStarts(b, from, to, starts);
    // Sorting has to come first, as unique removes only neighbouring duplicates. From 1, with
    // starts 2 and 4 for one image and 3 and 4 for the other, the result is 1, 2, 3, 4.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

}  // namespace

// Pixel test of the overlap, one overlap pixel per pair of source cells: testing every
// screen pixel of two heavily scaled sprites would test each pair of source pixels
// many times over (a 250000 % pair overlaps by billions of screen pixels).
bool itemsCollide(int32_t ia, int32_t ib) {
    const DisplayItem& a = items[ia];
    const DisplayItem& b = items[ib];
    // A deleted sprite may stay in the pool while its background is repaired; its cleared exists
    // flag keeps it out of collisions during that time.
    if (!a.exists || !b.exists || a.imageEntry <= 0 || b.imageEntry <= 0) return false;
    const Placed pa = place(a, a.x, a.y), pb = place(b, b.x, b.y);
    const int64_t leftA = pa.left, topA = pa.top, rightA = leftA + pa.w, bottomA = topA + pa.h;
    const int64_t leftB = pb.left, topB = pb.top, rightB = leftB + pb.w, bottomB = topB + pb.h;
    // A cheap rejection before any surface is looked at. Boxes that merely touch, with rightB ==
    // leftA, pass this line and are rejected below, where left >= right.
    if (rightB < leftA || bottomB < topA || leftB >= rightA || topB >= bottomA) return false;
    const ImageEntry& ea = imageEntry(a.imageEntry);
    const ImageEntry& eb = imageEntry(b.imageEntry);
    // Pixels of a missing or lost surface cannot be read, so the answer is no collision.
    if (!ea.surface || !eb.surface || ea.surface->lost() || eb.surface->lost()) return false;
    const int64_t left = std::max(leftA, leftB), top = std::max(topA, topB);
    const int64_t right = std::min(rightA, rightB), bottom = std::min(bottomA, bottomB);
    if (left >= right || top >= bottom) return false;
    const Surface& sa = *ea.surface;
    const Surface& sb = *eb.surface;
    // The ratio is source pixels per screen pixel, taken from the truncated placed size and not
    // from the scale, so the whole image is spread over the box. The divisor cannot be 0, because
    // an item of zero width or height was rejected with the empty overlap above.
    const AxisSampling colA{leftA, double(ea.width) / double(rightA - leftA), ea.width, a.mirrored != 0};
    const AxisSampling rowA{topA, double(ea.height) / double(bottomA - topA), ea.height, a.flipped != 0};
    const AxisSampling colB{leftB, double(eb.width) / double(rightB - leftB), eb.width, b.mirrored != 0};
    const AxisSampling rowB{topB, double(eb.height) / double(bottomB - topB), eb.height, b.flipped != 0};
    // Cells are counted from the surface's corner, without adding the source rectangle's origin,
    // so this relies on pictures that start at (0, 0). A cell outside the surface reads as 0,
    // which never hits.
    const auto read = [](const Surface& s, int64_t x, int64_t y) -> uint32_t {
        return x >= 0 && y >= 0 && x < s.width() && y < s.height() ? s.pixel(int(x), int(y)) : 0;
    };
    struct Columns {
        int64_t a, b;
    };
    std::vector<Columns> columns;
    // Column pairs are the same for every row, so they are worked out once and reused by the row
    // loop.
    for (const int64_t j : overlapRuns(colA, colB, left, right)) columns.push_back({colA.at(j), colB.at(j)});
    for (const int64_t i : overlapRuns(rowA, rowB, top, bottom)) {
        const int64_t ya = rowA.at(i), yb = rowB.at(i);
        // The raw pixel values are ANDed: a 0 on either side never hits, and two other values hit
        // when they share a set bit. For example, 0x30 and 0x10 hit. The first hit ends the test.
        for (const Columns& c : columns)
            if (read(sa, c.a, ya) & read(sb, c.b, yb)) return true;
    }
    return false;
}

// --- Frame passes ---------------------------------------------------------------

void positionPointer() {
    if (!shown || pointerItems[0] < 0 || !mouseSource) return;
    int32_t x = 0, y = 0;
    mouseSource(x, y);
    items[pointerItems[0]].x = x - 1;
    items[pointerItems[0]].y = y - 1;
}

void restoreBackgrounds() {
    Surface* back = backBuffer();
    if (!back) return;
    const int32_t b = screen.currentBuffer & 1;
    for (int32_t i = items.usedHead(); i != kNone; i = items.next(i)) {
        const DisplayItem& it = items[i];
        // A saved right edge of 0 is the mark saveBackgrounds leaves when it had nothing to save
        // for this buffer.
        if (!it.backSave || it.store[b] <= 0 || it.saved[b].right <= 0) continue;
        const ImageEntry& e = imageEntry(it.store[b]);
        if (!e.valid || !e.surface) continue;
        const Surface& from = *e.surface;
        // Copies the clipped patch back to where it was taken, using the stored rectangle and not
        // the item's position, which may have changed since. The copy is opaque, so black
        // background pixels are restored too.
        retry(*back, [&] { return platform::copy(from, e.source, *back, it.saved[b].left, it.saved[b].top, false); });
    }
}

void countDownDeletions() {
    for (int32_t i = items.usedHead(); i != kNone;) {
        // The next index is read before the release, because giveBack reuses the link for the free
        // list and the walk would otherwise continue there.
        const int32_t following = items.next(i);
        if (items[i].countdown > 0 && --items[i].countdown == 0) releaseItem(i);
        i = following;
    }
}

void saveBackgrounds() {
    Surface* back = backBuffer();
    if (!back) return;
    const int32_t b = screen.currentBuffer & 1;
    for (int32_t i = items.usedHead(); i != kNone; i = items.next(i)) {
        if (!items[i].backSave) continue;
        // Visibility is not tested here, so a hidden item with backSave set still has its
        // background saved.
        const Placed p = place(items[i], items[i].x, items[i].y);
        int32_t left = std::max(p.left, 0), top = std::max(p.top, 0);
        int32_t right = int32_t(std::min<int64_t>(int64_t(p.left) + p.w, screen.width));
        const int32_t bottom = int32_t(std::min<int64_t>(int64_t(p.top) + p.h, screen.height));
        if (p.w != 0 && p.h != 0 && left < right && top < bottom) {
            if (items[i].store[b] <= 0) {
                const int32_t s = takeImageEntry();  // may grow the image store, not the item list
                items[i].store[b] = s;
            }
            ImageEntry& e = imageEntry(items[i].store[b]);
            // The surface is sized for the whole placed picture and not just the part on screen,
            // so an item sliding in from an edge needs no new surface as more of it shows.
            if (!e.surface || e.allocatedWidth < p.w || e.allocatedHeight < p.h) {
                e.surface.reset();
                e.allocatedWidth = e.allocatedHeight = 0;
                if (std::shared_ptr<Surface> s = Surface::create(p.w, p.h, back->format())) {
                    s->setColorKey(screen.transparent);
                    e.surface = std::move(s);
                    e.allocatedWidth = p.w;
                    e.allocatedHeight = p.h;
                } else {
                    core::raiseError(101);
                    // Marks the patch as absent, so the copy below and the next restore for this
                    // buffer are both skipped.
                    right = 0;
                }
            }
            if (right != 0) {
                e.width = p.w;
                e.height = p.h;
                // Only the part on screen is stored. An item 64 wide at x = -10 gives left 0 and
                // right 54, so the source is 54 wide while width stays 64.
                e.source = {0, 0, right - left, bottom - top};
                e.valid = 1;
                Surface& to = *e.surface;
                retry(to, [&] { return platform::copy(*back, {left, top, right, bottom}, to, 0, 0, false); });
            }
        } else {
            right = 0;
        }
        // Written even when nothing was saved, so that an old rectangle is not restored again. A
        // real patch has right of at least 1, since left is never below 0, which leaves 0 free as
        // the mark.
        items[i].saved[b] = {left, top, right, bottom};
    }
}

void drawSprites() {
    const std::shared_ptr<Surface>& back = backBufferShared();
    if (!back) return;
    const Rect bounds{0, 0, std::min(screen.width, back->width()), std::min(screen.height, back->height())};
    // Layers 0, 1 and 2 are drawn in that order, and items within a layer in the order they were
    // taken, so later ones cover earlier ones. An item with a layer outside 0 to 2 is not drawn.
    for (int32_t layer = 0; layer <= 2; ++layer)
        for (int32_t i = items.usedHead(); i != kNone; i = items.next(i)) {
            const DisplayItem& it = items[i];
            if (it.layer == layer && it.visible && it.imageEntry > 0) drawItem(*back, bounds, it, it.x, it.y);
        }
}

// The saved rectangles stay, but a store index of -1 makes restoreBackgrounds skip them, and
// saveBackgrounds takes new entries when it next needs them.
void dropSavedBackgrounds() {
    for (int32_t i = items.usedHead(); i != kNone; i = items.next(i))
        for (int32_t& s : items[i].store)
            if (s > 0) freeImageEntry(s), s = -1;
}

// --- The mouse pointer ------------------------------------------------------------

namespace {

// The pixels are converted to the display format in force now, so the picture has to be rebuilt
// when that format changes. Returns null when no surface can be made, and cutPointerImages then
// marks the images invalid.
std::shared_ptr<Surface> makePointerPicture() {
    const platform::PixelFormat f = displayFormat();
    std::shared_ptr<Surface> s = Surface::create(resources::kPointerWidth, resources::kPointerHeight, f);
    if (!s) return s;
    for (int y = 0; y < resources::kPointerHeight; ++y)
        for (int x = 0; x < resources::kPointerWidth; ++x)
            s->setPixel(x, y, platform::rgbToPixel(f, resources::kPointerColour(resources::kPointerRows[y][x])));
    s->setColorKey(screen.transparent);
    return s;
}

void cutPointerImages() {
    constexpr Rect kCuts[3] = {{0, 0, 20, 22}, {0, 0, 2, 22}, {0, 0, 1, 1}};
    for (int k = 0; k < 3; ++k) {
        // Existing entries are kept on a rebuild, so the image indices held by the pointer items
        // remain correct.
        if (pointerImages[k] <= 0) pointerImages[k] = takeImageEntry();
        ImageEntry& e = imageEntry(pointerImages[k]);
        // The three entries share one surface and differ only in their source rectangle.
        e.surface = pointerPicture;
        e.allocatedWidth = resources::kPointerWidth;
        e.allocatedHeight = resources::kPointerHeight;
        e.source = kCuts[k];
        e.width = kCuts[k].width();
        e.height = kCuts[k].height();
        e.valid = pointerPicture ? 1 : 0;
    }
}

void makePointer() {
    pointerPicture = makePointerPicture();
    cutPointerImages();
    for (int k = 0; k < 2; ++k) {
        const int32_t i = takeItem();
        pointerItems[k] = i;
        DisplayItem& it = items[i];
        it.visible = 1;
        it.transparent = 1;
        it.backSave = 1;
        it.exists = 1;
        // Layer 2 draws the pointer after layers 0 and 1 and keeps it out of the hide-all and
        // show-all commands, which touch layer 0 only.
        it.layer = 2;
        it.imageEntry = pointerImages[0];
        it.x = k == 0 ? 320 : -256;
        it.y = k == 0 ? 100 : -256;
    }
    const int32_t buffer = screen.currentBuffer;
    // The pass picks its slot from currentBuffer, so it is run once for each value to fill both
    // background slots of the new items.
    screen.currentBuffer = 1;
    saveBackgrounds();
    screen.currentBuffer = 0;
    saveBackgrounds();
    (void)buffer;
}

}  // namespace

// Hiding moves the items to -256 rather than clearing their visible flag, and the arrow, 20 x 22,
// is then wholly off screen. Showing makes the pointer on first use and otherwise only sets the
// flag; the next positionPointer brings the arrow back.
void setPointerShown(bool on) {
    if (on) {
        shown = true;
        if (pointerItems[0] < 0) makePointer();
        return;
    }
    if (pointerItems[0] < 0) return;
    shown = false;
    for (int32_t i : pointerItems) {
        items[i].x = -256;
        items[i].y = -256;
    }
}

bool pointerShown() { return shown; }
void setMouseSource(MousePosition source) { mouseSource = source; }

// The images are cut again only if they were made before. The old surface is released once the
// entries have switched to the new picture.
void rebuildPointerImages() {
    pointerPicture = makePointerPicture();
    if (pointerImages[0] > 0) cutPointerImages();
}

// --- Paste record -------------------------------------------------------------------

void execute(DrawRecord& r, const record::PasteSprite& o) {
    if (o.item <= 0) return core::raiseError(0);
    if (!r.target) return;
    Rect bounds = bitmapBounds(r.targetBitmap);
    bounds.right = std::min(bounds.right, r.target->width());
    bounds.bottom = std::min(bounds.bottom, r.target->height());
    // The item is read when the record runs, so its image, scale and mirroring at that moment are
    // what is drawn, at the record's position.
    drawItem(*r.target, bounds, items[o.item], o.x, o.y);
}

// --- Commands -----------------------------------------------------------------------

namespace {

using core::Cell;
using core::intOperand;
using core::operand;

// The item of a sprite number after the checks: nullptr after raising 301 or 302.
DisplayItem* existing(int32_t n) {
    if (!inRange(n)) {
        core::raiseError(301);
        return nullptr;
    }
    DisplayItem* it = spriteItem(n);
    if (!it) core::raiseError(302);
    return it;
}

// The item of sprite n, made with the new-sprite defaults when it has none.
DisplayItem& made(int32_t n, bool visible) {
    if (numbers[size_t(n)] == 0) {
        const int32_t i = takeItem();
        numbers.set(size_t(n), i);
        DisplayItem& it = items[i];
        it.exists = 1;
        it.spriteNumber = n;
        it.visible = visible ? 1 : 0;
    }
    return items[numbers[size_t(n)]];
}

void spriteCommand() {
    const int32_t n = intOperand(), x = intOperand(), y = intOperand(), image = intOperand();
    if (!inRange(n)) return core::raiseError(301);
    DisplayItem& it = made(n, true);
    it.x = x;
    it.y = y;
    it.imageNumber = image;
    const int32_t e = imageIndex(image);
    // The item stores the image's pool index as it is now. If the number has no image, -1 leaves
    // the sprite undrawn, while imageNumber still reports what was asked for.
    it.imageEntry = e > 0 ? e : -1;
}

void setSprite() {
    const int32_t n = intOperand(), backSave = intOperand(), transparent = intOperand();
    if (!inRange(n)) return core::raiseError(301);
    // The item is made before the flags are checked, so a refused flag still leaves sprite n in
    // existence, hidden. The two fields change only when both values pass.
    DisplayItem& it = made(n, false);
    if (backSave != 0 && backSave != 1) return core::raiseError(303);
    if (transparent != 0 && transparent != 1) return core::raiseError(304);
    it.backSave = backSave;
    it.transparent = transparent;
}

void sizeSprite() {
    const int32_t n = intOperand(), w = intOperand(), h = intOperand();
    DisplayItem* it = existing(n);
    if (!it) return;
    if (w <= 0 || h <= 0) return core::raiseError(312);
    if (const int32_t e = imageIndex(it->imageNumber); e > 0) {
        const ImageEntry& img = imageEntry(e);
        // Guards the division. For a 64 x 32 image, a size of 128 x 16 gives the scales 2.0 and
        // 0.5; without a usable image the scales stay as they were.
        if (img.width > 0 && img.height > 0) {
            it->scaleX = float(w) / float(img.width);
            it->scaleY = float(h) / float(img.height);
        }
    }
}

// Takes a percentage, so the upper limit is a factor of 2500. Zero is accepted and gives a picture
// of no size.
bool validScale(float p) { return p >= 0.0f && p <= 250000.0f; }

void scaleSprite() {
    const int32_t n = intOperand();
    const float p = float(intOperand());
    DisplayItem* it = existing(n);
    if (!it) return;
    if (!validScale(p)) return core::raiseError(311);
    it->scaleX = it->scaleY = p / 100.0f;
}

void stretchSprite() {
    const int32_t n = intOperand();
    const float px = float(intOperand()), py = float(intOperand());
    DisplayItem* it = existing(n);
    if (!it) return;
    if (!validScale(px) || !validScale(py)) return core::raiseError(311);
    it->scaleX = px / 100.0f;
    it->scaleY = py / 100.0f;
}

void offsetSprite() {
    const int32_t n = intOperand(), x = intOperand(), y = intOperand();
    // place subtracts the offset, so positive values move the picture left and up: 16, 16 centres
    // an unscaled 32 x 32 image on the sprite's position.
    if (DisplayItem* it = existing(n)) it->offsetX = x, it->offsetY = y;
}

void mirrorSprite() {
    if (DisplayItem* it = existing(intOperand())) it->mirrored = it->mirrored == 1 ? 0 : 1;
}
void flipSprite() {
    if (DisplayItem* it = existing(intOperand())) it->flipped = it->flipped == 1 ? 0 : 1;
}

void deleteSprite() {
    const int32_t n = intOperand();
    DisplayItem* it = existing(n);
    if (!it) return;
    const int32_t i = numbers[size_t(n)];
    // The number is free at once, and a new sprite may take it while the old item is still waiting
    // to be released.
    numbers.set(size_t(n), 0);
    it->exists = 0;
    if (it->backSave) {
        // Without an image the item is no longer drawn, and saveBackgrounds sees size 0 and
        // records nothing new for it.
        it->imageEntry = -1;
        // Two countdown passes let restoreBackgrounds use the saved patches of both buffers before
        // releaseItem frees them.
        it->countdown = 2;
    } else {
        releaseItem(i);
    }
}

void pasteSprite() {
    const int32_t n = intOperand(), x = intOperand(), y = intOperand();
    if (!existing(n)) return;
    DrawRecord& r = queueRecord(record::PasteSprite{numbers[size_t(n)], x, y});
    r.repeat = uint8_t(repeatForBitmap(r.targetBitmap));
    if (commandCurrentBitmap() == 0) core::requestRefresh();
}

void hideSprite() {
    if (DisplayItem* it = existing(intOperand())) it->visible = 0;
}
void showSprite() {
    if (DisplayItem* it = existing(intOperand())) it->visible = 1;
}

// Only items whose flag equals `from` are changed, and those without an image, marked by -1, keep
// their flag.
void setAllLayerZero(int32_t from, int32_t to) {
    for (int32_t i = items.usedHead(); i != kNone; i = items.next(i)) {
        DisplayItem& it = items[i];
        if (it.layer == 0 && it.visible == from && it.imageEntry != -1) it.visible = to;
    }
}
void hideAllSprites() { setAllLayerZero(1, 0); }
void showAllSprites() { setAllLayerZero(0, 1); }

void spriteExist() {
    // The result cell is the first operand, so it has to be fetched before the number. On an error
    // it keeps its old value.
    Cell& result = operand();
    const int32_t n = intOperand();
    if (!inRange(n)) return core::raiseError(301);
    result.i = numbers[size_t(n)] != 0 ? 1 : 0;
}

// Queries: result, number; the value of the sprite's item.
template <int32_t (*value)(const DisplayItem&)>
void query() {
    Cell& result = operand();
    if (const DisplayItem* it = existing(intOperand())) result.i = value(*it);
}
int32_t xOf(const DisplayItem& it) { return it.x; }
int32_t yOf(const DisplayItem& it) { return it.y; }
int32_t offsetXOf(const DisplayItem& it) { return it.offsetX; }
int32_t offsetYOf(const DisplayItem& it) { return it.offsetY; }
// Uses the same truncated product as place, so the reported width is the one used for drawing and
// collision.
int32_t widthOf(const DisplayItem& it) {
    return it.imageEntry > 0 ? int32_t(float(imageEntry(it.imageEntry).width) * it.scaleX) : 0;
}
int32_t heightOf(const DisplayItem& it) {
    return it.imageEntry > 0 ? int32_t(float(imageEntry(it.imageEntry).height) * it.scaleY) : 0;
}
int32_t imageOf(const DisplayItem& it) { return it.imageNumber; }
int32_t scaleXOf(const DisplayItem& it) { return int32_t(it.scaleX * 100.0f); }
int32_t scaleYOf(const DisplayItem& it) { return int32_t(it.scaleY * 100.0f); }
int32_t mirroredOf(const DisplayItem& it) { return it.mirrored != 0 ? 1 : 0; }
int32_t flippedOf(const DisplayItem& it) { return it.flipped != 0 ? 1 : 0; }

// The collision value of sprite n against `other` (a number, or a scan when
// out of range); false after raising an error.
bool collision(int32_t n, int32_t other, int32_t& value) {
    if (!existing(n)) return false;
    const int32_t self = numbers[size_t(n)];
    value = 0;
    // An `other` outside the number range, such as 0, asks for a scan. The first item in used-list
    // order that overlaps ends it, and the value is that item's sprite number, or 0 if it has
    // none.
    if (!inRange(other)) {
        for (int32_t i = items.usedHead(); i != kNone; i = items.next(i)) {
            if (i == self || !itemsCollide(self, i)) continue;
            value = items[i].spriteNumber > 0 ? items[i].spriteNumber : 0;
            break;
        }
        return true;
    }
    const int32_t o = numbers[size_t(other)];
    if (o == 0) {
        core::raiseError(302);
        return false;
    }
    // Against one named sprite the value is 1 or 0, not the sprite's number.
    value = items[o].spriteNumber >= 1 && itemsCollide(self, o) ? 1 : 0;
    return true;
}

void spriteCollision() {
    Cell& result = operand();
    const int32_t n = intOperand(), other = intOperand();
    int32_t c;
    if (collision(n, other, c)) result.i = c;
}

void spriteHit() {
    Cell& result = operand();
    const int32_t n = intOperand(), other = intOperand();
    int32_t c;
    if (!collision(n, other, c)) return;
    DisplayItem& it = items[numbers[size_t(n)]];
    // Reports a collision only when the previous call for this sprite found none. Collision values
    // of 5, 5, 0, 5 on successive calls give 5, 0, 0, 5. lastHit is one field per sprite, shared
    // by calls with different `other` values.
    result.i = c > 0 && it.lastHit == 0 ? c : 0;
    it.lastHit = c;
}

// Sprite and bob codes of each handler (0: no bob code).
struct Pair {
    int32_t sprite, bob;
    core::Handler fn;
};
// Sprites and bobs run the same functions on the same number table, so sprite 1 and bob 1 are one
// item.
constexpr Pair kPairs[] = {
    {5500, 207, spriteCommand},     {5501, 251, setSprite},        {5502, 0, sizeSprite},
    {5503, 453, scaleSprite},       {5504, 454, stretchSprite},    {5511, 461, offsetSprite},
    {5512, 462, mirrorSprite},      {5513, 463, flipSprite},       {5514, 464, deleteSprite},
    {5515, 465, pasteSprite},       {5516, 0, hideSprite},         {5517, 0, showSprite},
    {5518, 0, hideAllSprites},      {5519, 0, showAllSprites},     {5520, 470, spriteExist},
    {5521, 471, query<xOf>},        {5522, 472, query<yOf>},       {5523, 473, query<offsetXOf>},
    {5524, 474, query<offsetYOf>},  {5525, 475, query<widthOf>},   {5526, 476, query<heightOf>},
    {5527, 477, query<imageOf>},    {5529, 479, query<scaleXOf>},  {5530, 480, query<scaleYOf>},
    {5533, 483, query<mirroredOf>}, {5534, 484, query<flippedOf>}, {5541, 491, spriteHit},
    {5542, 492, spriteCollision},
};

// Must count by the same rule buildHandlers fills by, since it sets the array's size. The 28 rows,
// 5 of them without a bob code, give 51 entries.
constexpr size_t countEntries() {
    size_t n = 0;
    for (const Pair& p : kPairs) n += p.bob ? 2 : 1;
    return n;
}
constexpr auto buildHandlers() {
    std::array<core::HandlerEntry, countEntries()> t{};
    size_t k = 0;
    for (const Pair& p : kPairs) {
        t[k++] = {p.sprite, p.fn};
        if (p.bob) t[k++] = {p.bob, p.fn};
    }
    return t;
}
constexpr auto kHandlers = buildHandlers();

}  // namespace

core::HandlerTable spriteHandlers() { return kHandlers; }

// resetImages must have run before this: the pointer's image indices are dropped without being
// freed, and new entries are taken that a later image reset would wipe.
void resetSprites() {
    items = SlotPool<DisplayItem>();
    numbers.clear();
    pointerPicture.reset();
    pointerImages[0] = pointerImages[1] = pointerImages[2] = 0;
    pointerItems[0] = pointerItems[1] = -1;
    shown = false;
    // Creates the pointer in the empty pool, which gives its items indices 0 and 1. It has to come
    // before any sprite is made, or a sprite could get index 0 and look absent in the number
    // table.
    setPointerShown(true);
    input::setPointerSwitch(setPointerShown);
    // Replaces any source given earlier through setMouseSource, so a custom source has to be set
    // after the reset.
    mouseSource = [](int32_t& x, int32_t& y) {
        x = input::mouseX();
        y = input::mouseY();
    };
}

}  // namespace vantor::display
