// PRINT (new line after the text) and PRINTC (the cursor stays on the line).
#include "runtime/core/print.h"

#include <string_view>

#include "runtime/core/console.h"
#include "runtime/core/handler_tables.h"
#include "runtime/core/number_format.h"
#include "runtime/core/strings.h"

namespace vantor::core {

namespace {

bool (*bitmapIsScreen)() = nullptr;

// Every print handler ends here. Text past 255 characters is dropped before it reaches the
// console, and the refresh is requested only after the write.
void show(std::string_view text, bool newline) {
    console::write(text.substr(0, kMaxString), newline);
    if (!bitmapIsScreen || bitmapIsScreen()) requestRefresh();
}

template <bool newline>
void printInt() {
    // The buffer is local and the view carries the length that formatInt returns, so the text
    // needs no NUL.
    char text[kNumberTextSize];
    show({text, formatInt(intOperand(), text)}, newline);
}
template <bool newline>
void printFloat() {
    char text[kNumberTextSize];
    show({text, formatFloat(double(floatOperand()), text)}, newline);
}
template <bool newline>
void printString() {
    show(viewOf(operand()), newline);
}
// A single space followed by a new line, so the console shows an otherwise blank line.
void printSpace() { show(" ", true); }

constexpr HandlerEntry kHandlers[] = {
    {301, printInt<true>},  {302, printFloat<true>},  {303, printString<true>},  {304, printSpace},
    {305, printInt<false>}, {306, printFloat<false>}, {307, printString<false>},
};

}  // namespace

void setCurrentBitmapIsScreen(bool (*query)()) { bitmapIsScreen = query; }

HandlerTable printHandlers() { return kHandlers; }

}  // namespace vantor::core
