/*
 * Passes console text to standard output when echo is on and to the screen sink when one is
 * installed, flushing each echoed write so it appears at once.
 */
#include "runtime/core/console.h"

#include <cstdio>

namespace vantor::core::console {

namespace {
bool echoOn = false;
Sink screen = nullptr;
}  // namespace

void setEcho(bool on) { echoOn = on; }
bool echo() { return echoOn; }

void write(std::string_view text, bool newline) {
    if (echoOn) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (newline) std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (screen) screen(text, newline);
}

void setScreenSink(Sink sink) { screen = sink; }

}  // namespace vantor::core::console
