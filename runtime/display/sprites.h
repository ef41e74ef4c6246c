// Sprites and bobs (one set of numbered items, two sets of command codes), the
// runtime's own mouse pointer, and the passes of each frame: put back the
// screen under the items, save it again, draw the items layer by layer.
#pragma once
#include <cstdint>

#include "runtime/core/dispatch.h"
#include "runtime/platform/surface.h"

namespace vantor::display {

struct DrawRecord;
namespace record {
struct PasteSprite;
}  // namespace record

inline constexpr int32_t kMaxSpriteNumber = 65535;

// The fields a 3D object's item uses (the 3D engine sets and reads them).
struct Item3D {
    int32_t culled = 0;
    int32_t depthTest = 1, depthWrite = 1;
    int32_t ghost = 0, wireframe = 0, cull = 1, filter = 1, locked = 0;
    int32_t drawn = 0;  // drawn this frame
    double depth = 0;
    int32_t objectSlot = 0;
    float x = 0, y = 0, z = 0;  // the object's position
};

// A display item: a sprite, a pointer item or (3D flag set) a 3D object's item.
// 3D items are in layer 0 with image entry 0, so HIDE ALL SPRITES and SHOW
// ALL SPRITES reach them; the sprite passes skip them.
struct DisplayItem {
    int32_t visible = 0;
    int32_t countdown = 0;    // frames left before a deleted item is released
    int32_t imageEntry = -1;  // image store index, -1 for none
    int32_t imageNumber = 0;
    int32_t is3D = 0;
    int32_t transparent = 1;
    int32_t x = 0, y = 0;
    int32_t offsetX = 0, offsetY = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
    int32_t mirrored = 0, flipped = 0;
    int32_t spriteNumber = 0;
    int32_t lastHit = 0;
    int32_t exists = 0;
    int32_t backSave = 1;
    int32_t store[2] = {-1, -1};   // background store per buffer (image entries)
    platform::Rect saved[2] = {};  // saved screen rectangle per buffer; right 0: none
    int32_t layer = 0;             // 0 sprites, 2 pointer
    Item3D d3;
};

// Item of sprite `number`, or nullptr.
DisplayItem* spriteItem(int32_t number);
// Takes a new item (appended to the list) / releases one (its stores freed).
int32_t takeItem();
void releaseItem(int32_t index);
DisplayItem& item(int32_t index);
// Walks the items in list order: first, then next until -1.
int32_t firstItem();
int32_t nextItem(int32_t index);

// Draws an item's picture with its top-left at (left, top) onto `target`,
// clipped to `bounds`, with its scale, mirroring and transparency.
void drawItem(platform::Surface& target, const platform::Rect& bounds, const DisplayItem& it, int32_t x, int32_t y);

// True when the two items' pictures share a pixel whose values have a common bit.
bool itemsCollide(int32_t a, int32_t b);

// Frame passes (the host's pre- and post-frame steps).
void positionPointer();     // pre-frame: the pointer item follows the mouse
void restoreBackgrounds();  // pre-frame, before the draw queue
void countDownDeletions();  // post-frame
void saveBackgrounds();     // post-frame, before drawing
void drawSprites();         // post-frame: layer 0, 1, then 2

// Drops every saved background (after a surface restore and a display re-create).
void dropSavedBackgrounds();

// The mouse pointer: shown at display start; SHOW MOUSE and HIDE MOUSE switch it.
void setPointerShown(bool shown);
bool pointerShown();
// Where the mouse is in display pixels (installed by the input module).
using MousePosition = void (*)(int32_t& x, int32_t& y);
void setMouseSource(MousePosition source);
// Rebuilds the pointer image and its three images (display re-create).
void rebuildPointerImages();

// Record executor.
void execute(DrawRecord& r, const record::PasteSprite& o);

core::HandlerTable spriteHandlers();
// Start of a run (display start): no items, then the pointer items.
void resetSprites();

}  // namespace vantor::display
