// libSDL2, loaded with dlopen on first need (a window, the 3D device's
// context, joysticks, a BMP decode, a key name). Nothing links SDL, so a run
// that needs none of these never maps it or its window-system libraries.
#pragma once
#include <string>

namespace vantor::platform::sdl {

// Loads the library and all its entry points once per process (it is never
// unloaded: it starts threads of its own). False, with the reason, when the
// library is missing or lacks an entry point; every later call then fails the
// same way without trying again.
bool load(std::string* why = nullptr);
// True once load() has succeeded.
bool loaded();

// The file load() opens (tests name a missing one); only before the first load().
void setLibraryName(std::string name);

}  // namespace vantor::platform::sdl
