#include "runtime/platform/window.h"

#include <cstdio>

namespace vantor::platform::window {

namespace {
bool quit = false;
bool headlessMode = true;
}  // namespace

void postQuit() { quit = true; }
bool quitRequested() { return quit; }
void clearQuit() { quit = false; }
void setHeadless(bool on) { headlessMode = on; }
bool headless() { return headlessMode; }

void messageBox(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

void restoreArrowCursor() {}

}  // namespace vantor::platform::window
