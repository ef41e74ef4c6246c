// Console text, placed text, the text font records and the text queries.
#include "runtime/display/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/core/checklist.h"
#include "runtime/core/console.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/print.h"
#include "runtime/core/strings.h"
#include "runtime/display/bitmaps.h"
#include "runtime/display/display.h"
#include "runtime/display/draw_queue.h"
#include "runtime/display/drawing.h"
#include "runtime/input/input.h"
#include "runtime/platform/text.h"

namespace vantor::display {

namespace text = platform::text;

// Turns text commands into draw records and carries those records out. Command handlers read their
// operands, queue a record and return; the execute functions later draw on the record's target or
// change the text font. The console cursor moves while records are being queued, but the font
// state changes only when its record executes, so the font queries do not see a change that is
// still queued. Console text and INPUT use the fixed system font, placed text the font built from
// the font state. resetText must run at the start of a run, as it also installs the hooks.
TextCursor textCursor;

namespace {

TextFontState fontState;
// Null until first needed after a reset. Each face, size or style record replaces it, so a
// reference from currentTextFont() must not be kept across records.
std::unique_ptr<text::Font> textFont;

// The system font (the display keeps it) draws console text; the device
// context's default font moves the cursor. The bundled font serves both, at
// the same cell size.
const text::Font& defaultFont() { return systemFont(); }

void makeTextFont() {
    const int32_t s = fontState.style;
    // Styles 0 and 1 weigh 400, styles 2 and 3 weigh 700; odd styles are italic. Style 3 therefore
    // opens weight 700 with italic on. A style outside 0 to 3 passes weight 0.
    const int weight = s == 0 || s == 1 ? 400 : s == 2 || s == 3 ? 700 : 0;
    textFont = text::openFont({fontState.face, fontState.size, weight, s == 1 || s == 3});
}

const text::Font& currentTextFont() {
    if (!textFont) makeTextFont();
    return *textFont;
}

// The input line of INPUT: length -1 while no input is in progress.
struct InputLine {
    std::string text;
    // Kept apart from text.length() so that -1 (no line begun) differs from 0 (a line begun or
    // rubbed out to nothing).
    int32_t length = -1;
    int32_t startX = 0;
};
InputLine input;

uint32_t pixelOf(const platform::Surface& s, int32_t red, int32_t green, int32_t blue) {
    // Packs the channels as 0xRRGGBB, so 255, 128, 0 becomes 0xFF8000. Nothing is masked: a
    // channel outside 0 to 255 would spill into its neighbours.
    return platform::rgbToPixel(s.format(), uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue));
}
uint32_t foregroundPixel(const platform::Surface& s) {
    return pixelOf(s, ink.foregroundRed, ink.foregroundGreen, ink.foregroundBlue);
}
uint32_t backgroundPixel(const platform::Surface& s) {
    return pixelOf(s, ink.backgroundRed, ink.backgroundGreen, ink.backgroundBlue);
}

void drawWith(const text::Font& font, DrawRecord& r, int32_t x, int32_t y, const RecordText& t, bool opaque) {
    if (!r.target) return;
    platform::Surface& s = *r.target;
    // Ink is read here, when the record executes, not when it was queued. Without a paper colour
    // the font gets no background to fill.
    const std::optional<uint32_t> paper = opaque ? std::optional(backgroundPixel(s)) : std::nullopt;
    font.draw(s, x, y, t.c_str(), foregroundPixel(s), paper);
}

void refreshWhenScreen() {
    if (commandCurrentBitmap() == 0) core::requestRefresh();
}

}  // namespace

const TextFontState& textFontState() { return fontState; }

void consolePrint(std::string_view t, bool continueLine, bool opaque, bool wrap) {
    // Cut before both queueing and measuring, so that the cursor moves by the text that is really
    // queued.
    if (t.size() > core::kMaxString) t = t.substr(0, core::kMaxString);
    DrawRecord& r = queueRecord(record::PrintText{textCursor.x, textCursor.y, opaque, RecordText(t)});
    r.repeat = uint8_t(repeatForBitmap(r.targetBitmap));
    const text::Extent e = defaultFont().measure(t);
    if (continueLine) {
        textCursor.x += e.width;
    } else {
        textCursor.x = 0;
        textCursor.y += e.height;
    }
    // Wrapping moves only the text that follows; this text is already queued at its old place. At
    // x 600 with width 56 on a 640 wide display, 656 is past the edge and the cursor goes to x 0,
    // one line down.
    if (wrap && textCursor.x >= screen.width) {
        textCursor.x = 0;
        textCursor.y += e.height;
    }
}

bool installConsole() {
    core::console::setScreenSink([](std::string_view t, bool newline) { consolePrint(t, !newline, false, !newline); });
    return true;
}

// --- Record executors ---------------------------------------------------------

void execute(DrawRecord& r, const record::PrintText& o) { drawWith(systemFont(), r, o.x, o.y, o.text, o.opaque); }

void execute(DrawRecord& r, const record::EraseText& o) {
    if (!r.target) return;
    platform::Surface& s = *r.target;
    const uint32_t paper = backgroundPixel(s);
    // Same font as PrintText, so the cells match exactly; paper for both colours leaves a solid
    // blank.
    systemFont().draw(s, o.x, o.y, o.text.c_str(), paper, paper);
}

void execute(DrawRecord&, const record::TextFace& o) {
    fontState.face = o.face.c_str();
    makeTextFont();
}
void execute(DrawRecord&, const record::TextSize& o) {
    fontState.size = o.size;
    makeTextFont();
}
// No new font is needed: opacity is passed with each draw.
void execute(DrawRecord&, const record::TextBackground& o) { fontState.opaque = o.opaque ? 1 : 0; }
void execute(DrawRecord&, const record::TextStyle& o) {
    fontState.style = o.style;
    makeTextFont();
}

void execute(DrawRecord& r, const record::Text& o) {
    drawWith(currentTextFont(), r, o.x, o.y, o.text, fontState.opaque != 0);
}

void execute(DrawRecord& r, const record::CentredText& o) {
    const text::Font& font = currentTextFont();
    // Integer halving: x 320 and a width of 101 start the text at 270. Only x is centred; y is
    // used as given.
    drawWith(font, r, o.x - font.measure(o.text.c_str()).width / 2, o.y, o.text, fontState.opaque != 0);
}

// --- Commands -------------------------------------------------------------------

namespace {

using core::Cell;
using core::intOperand;
using core::operand;

void setCursor() {
    // Operands are read from the program in order, so x must be taken before y.
    textCursor.x = intOperand();
    textCursor.y = intOperand();
}

enum class InputKind { integer, real, string };

bool accepted(InputKind k, uint8_t c) {
    if (c == 8) return true;
    if (k == InputKind::string) return c >= 32;
    // Position is not checked, so "1-2" can be typed; atoi then stops at the second sign and
    // stores 1. Integers also take the point: "3.7" stores 3.
    return (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The erase record: the text drawn once more, opaque, in the background colour.
void queueErase(std::string_view t, int32_t x) {
    DrawRecord& r = queueRecord(record::EraseText{x, textCursor.y, RecordText(t)});
    r.repeat = uint8_t(repeatForBitmap(r.targetBitmap));
}

template <InputKind k>
void inputCommand() {
    // Taken before operand() moves the cursor on; the command word is the one just passed.
    core::Word* const self = core::interp.cursor - 1;
    Cell& variable = operand();
    const uint8_t c = vantor::input::lastCharacter();
    // INPUT runs again on each pass, so a key left here would be handled twice.
    vantor::input::setLastCharacter(0);
    core::endSlice();
    if (c == 13) {
        // The entered line is console text too: echoed like PRINT's.
        if (core::console::echo()) std::printf("%s\n", input.text.c_str()), std::fflush(stdout);
        if (input.length >= 0) {
            textCursor.x = input.startX;
            // The two blanks, drawn opaque, cover the underscore that ended the line on screen.
            consolePrint(input.text + "  ", false, true, false);
        } else {
            consolePrint("", false, true, false);
        }
        // An empty line stores 0, or an empty string for the string kind.
        if constexpr (k == InputKind::integer)
            variable.i = std::atoi(input.text.c_str());
        else if constexpr (k == InputKind::real)
            variable.f = float(std::atof(input.text.c_str()));
        else
            core::storeString(variable, input.text);
        input = InputLine{};
        refreshWhenScreen();
        return;
    }
    if (c != 0 && accepted(k, c)) {
        // The first accepted key begins the line, even a backspace, and fixes the column that
        // every redraw starts from.
        if (input.length < 0) {
            input.startX = textCursor.x;
            input.length = 0;
            consolePrint("_", true, true, false);
        }
        if (c != 8) {
            // At the limit further characters are dropped, and the underscore goes too, since
            // consolePrint cuts the longer text.
            if (input.length < int32_t(core::kMaxString)) {
                input.text += char(c);
                ++input.length;
            }
        } else if (input.length > 0) {
            textCursor.x = input.startX;
            // The shorter line would leave the old last cell on screen, so the old line is blanked
            // first: "cat_" is erased, then "ca_" is drawn. This must come before pop_back.
            queueErase(input.text + "_", input.startX);
            input.text.pop_back();
            --input.length;
        }
        textCursor.x = input.startX;
        // The whole line is redrawn without wrapping, which keeps y unchanged for the next erase
        // or redraw.
        consolePrint(input.text + "_", true, true, false);
        refreshWhenScreen();
    }
    vantor::input::noteKeyDemand(vantor::input::KeyDemand::Wait);
    // Waits without blocking: putting the cursor back on the command makes the interpreter run
    // this INPUT again. Only the return key's path leaves the cursor past it.
    core::interp.cursor = self;
}

template <typename Record>
void queueText() {
    // Placed text neither reads nor moves the console cursor.
    const int32_t x = intOperand(), y = intOperand();
    DrawRecord& r = queueRecord(Record{x, y, RecordText(core::viewOf(operand()))});
    r.repeat = uint8_t(repeatForBitmap(r.targetBitmap));
    refreshWhenScreen();
}
void textCommand() { queueText<record::Text>(); }
void centerTextCommand() { queueText<record::CentredText>(); }

void setTextFont() {
    // Queued rather than applied at once, so that text queued earlier still draws in the old font.
    queueRecord(record::TextFace{RecordText(core::viewOf(operand()))});
    core::requestRefresh();
}
void setTextSize() {
    queueRecord(record::TextSize{intOperand()});
    core::requestRefresh();
}
void setTextOpaque() { queueRecord(record::TextBackground{true}); }
void setTextTransparent() { queueRecord(record::TextBackground{false}); }
template <int32_t style>
void setTextStyle() {
    queueRecord(record::TextStyle{style});
    core::requestRefresh();
}

void textFontQuery() { core::storeString(operand(), fontState.face); }
void textSizeQuery() { operand().i = fontState.size; }
void textBackgroundQuery() { operand().i = fontState.opaque; }
void textStyleQuery() { operand().i = fontState.style; }
void textWidthQuery() {
    // The result cell comes before the text in the operand order, so it is taken first.
    Cell& result = operand();
    result.i = currentTextFont().measure(core::viewOf(operand()).substr(0, core::kMaxString)).width;
}
void textHeightQuery() {
    Cell& result = operand();
    result.i = currentTextFont().measure(core::viewOf(operand()).substr(0, core::kMaxString)).height;
}

void checklistForFonts() {
    core::beginFill(false, true);
    bool added = false;
    for (const std::string& name : text::families(255)) {
        core::appendEntry(name);
        added = true;
    }
    // Tells the checklist whether at least one family was appended.
    core::endFill(added);
}

void cursorHome() { textCursor = {}; }

constexpr core::HandlerEntry kHandlers[] = {
    {252, setCursor},
    {351, inputCommand<InputKind::integer>},
    {355, inputCommand<InputKind::real>},
    {352, inputCommand<InputKind::string>},
    {6001, checklistForFonts},
    {6002, setTextFont},
    {6003, setTextSize},
    {6004, setTextOpaque},
    {6005, setTextTransparent},
    {6006, setTextStyle<0>},
    {6007, setTextStyle<1>},
    {6008, setTextStyle<2>},
    {6009, setTextStyle<3>},
    {6010, textCommand},
    {6011, centerTextCommand},
    {6501, textFontQuery},
    {6502, textSizeQuery},
    {6503, textBackgroundQuery},
    {6504, textStyleQuery},
    {6505, textWidthQuery},
    {6506, textHeightQuery},
};

}  // namespace

core::HandlerTable textHandlers() { return kHandlers; }

void resetText() {
    textCursor = {};
    input = InputLine{};
    fontState = TextFontState{};
    // Dropped along with the state; otherwise text would go on using the last run's font until a
    // font record arrived.
    textFont.reset();
    // Clearing the screen homes the cursor through this hook.
    clearScreenHook = cursorHome;
    core::setCurrentBitmapIsScreen([] { return commandCurrentBitmap() == 0; });
}

}  // namespace vantor::display
