// Console text: what PRINT, PRINTC and INPUT show. The text module draws it on
// the screen; with echo on (the --echo option) it also goes to standard output,
// which is how program tests read a program's output.
#pragma once
#include <string_view>

namespace vantor::core::console {

void setEcho(bool on);
bool echo();

// Sends text to the console; `newline` ends the line (PRINT), else the cursor
// stays after the text (PRINTC).
void write(std::string_view text, bool newline);

// The screen side of the console, installed by the text module.
using Sink = void (*)(std::string_view text, bool newline);
void setScreenSink(Sink sink);

}  // namespace vantor::core::console
