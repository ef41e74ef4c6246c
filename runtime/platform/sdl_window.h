// Platform-internal view of the window (include only inside runtime/platform):
// the SDL window and its GL context, so the presenter and the 3D device draw
// into the one context the window owns.
#pragma once
#include <SDL.h>

#include <string>

namespace vantor::platform::window {

// nullptr when no window exists (headless without the offscreen driver).
SDL_Window* sdlWindow();
// nullptr until a GL context is made (ensureGLContext).
SDL_GLContext glContext();
// Makes the one GL context current, creating it on first use: on the window
// when it is GL-capable, else on a hidden window of its own (headless). Loads
// the GL entry points. False (with the reason) when no context can be had.
bool ensureGLContext(std::string* why = nullptr);

// Called with every SDL event the window takes from the queue, before it is
// turned into a message (input devices keep their state from these).
using EventObserver = void (*)(const SDL_Event& event);
void addEventObserver(EventObserver observer);

}  // namespace vantor::platform::window
