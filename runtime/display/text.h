// Text on the current bitmap: the console (PRINT, PRINTC, INPUT, SET CURSOR)
// with its cursor and the fixed system font, and placed text (TEXT, CENTER
// TEXT) in the text font the font records set. Both draw through the queue.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/dispatch.h"

namespace vantor::display {

struct DrawRecord;
namespace record {
struct PrintText;
struct EraseText;
struct TextFace;
struct TextSize;
struct TextBackground;
struct TextStyle;
struct Text;
struct CentredText;
}  // namespace record

struct TextCursor {
    int32_t x = 0, y = 0;
};
extern TextCursor textCursor;

// The text font state as the font records last set it.
struct TextFontState {
    std::string face = "system";
    int32_t size = 10;
    int32_t opaque = 0;  // 1 opaque background, 0 transparent
    int32_t style = 0;   // 0 normal, 1 italic, 2 bold, 3 bold italic
};
const TextFontState& textFontState();

// Console print: queues a print record at the cursor and moves the cursor by
// the default font's extent of `text` (continue: along the line; else to the
// start of the next line; wrap: back to the next line at the display width).
void consolePrint(std::string_view text, bool continueLine, bool opaque, bool wrap);
// Makes the console's screen side draw PRINT and PRINTC text (host start;
// always true).
bool installConsole();

// Record executors.
void execute(DrawRecord& r, const record::PrintText& o);
void execute(DrawRecord& r, const record::EraseText& o);
void execute(DrawRecord& r, const record::TextFace& o);
void execute(DrawRecord& r, const record::TextSize& o);
void execute(DrawRecord& r, const record::TextBackground& o);
void execute(DrawRecord& r, const record::TextStyle& o);
void execute(DrawRecord& r, const record::Text& o);
void execute(DrawRecord& r, const record::CentredText& o);

core::HandlerTable textHandlers();
// Start of a run: cursor home, no input in progress, text font "system", 10,
// transparent, normal.
void resetText();

}  // namespace vantor::display
