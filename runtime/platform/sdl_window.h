// Platform-internal view of the window (include only inside runtime/platform):
// the SDL window and its GL context, so the presenter and the 3D device draw
// into the one context the window owns.
#pragma once
#include <SDL.h>

namespace vantor::platform::window {

// nullptr when no window exists (headless without the offscreen driver).
SDL_Window* sdlWindow();
// nullptr when the window has no GL context.
SDL_GLContext glContext();

// Called with every SDL event the window takes from the queue, before it is
// turned into a message (input devices keep their state from these).
using EventObserver = void (*)(const SDL_Event& event);
void addEventObserver(EventObserver observer);

}  // namespace vantor::platform::window
