// Platform-internal (include only inside runtime/platform): the table of the
// libSDL2 entry points the platform calls. SDL's headers give the types and
// constants; the functions come from the library loaded by sdl::load().
#pragma once
#include <SDL.h>

#include "runtime/platform/sdl_library.h"

namespace vantor::platform::sdl {

// Every SDL function the platform calls, without its SDL_ prefix: the list
// makes both the table's members and the loader's lookups.
#define VANTOR_SDL_FUNCTIONS(X)    \
    X(GetError)                    \
    X(SetHint)                     \
    X(ResetHint)                   \
    X(InitSubSystem)               \
    X(QuitSubSystem)               \
    X(WasInit)                     \
    X(PollEvent)                   \
    X(PumpEvents)                  \
    X(GetKeyboardState)            \
    X(GetScancodeFromName)         \
    X(CreateWindow)                \
    X(DestroyWindow)               \
    X(RaiseWindow)                 \
    X(SetWindowTitle)              \
    X(GetWindowSize)               \
    X(GetDesktopDisplayMode)       \
    X(ShowCursor)                  \
    X(SetCursor)                   \
    X(GetDefaultCursor)            \
    X(ShowSimpleMessageBox)        \
    X(GL_ResetAttributes)          \
    X(GL_SetAttribute)             \
    X(GL_CreateContext)            \
    X(GL_DeleteContext)            \
    X(GL_MakeCurrent)              \
    X(GL_GetCurrentContext)        \
    X(GL_GetDrawableSize)          \
    X(GL_SwapWindow)               \
    X(GL_GetProcAddress)           \
    X(RWFromConstMem)              \
    X(LoadBMP_RW)                  \
    X(ConvertSurfaceFormat)        \
    X(FreeSurface)                 \
    X(LockSurface)                 \
    X(UnlockSurface)               \
    X(NumJoysticks)                \
    X(JoystickNameForIndex)        \
    X(JoystickGetDeviceInstanceID) \
    X(JoystickOpen)                \
    X(JoystickClose)               \
    X(JoystickInstanceID)          \
    X(JoystickUpdate)              \
    X(JoystickGetAttached)         \
    X(JoystickNumAxes)             \
    X(JoystickNumHats)             \
    X(JoystickNumButtons)          \
    X(JoystickGetAxis)             \
    X(JoystickGetHat)              \
    X(JoystickGetButton)           \
    X(JoystickIsHaptic)            \
    X(JoystickAttachVirtualEx)     \
    X(JoystickDetachVirtual)       \
    X(JoystickSetVirtualAxis)      \
    X(JoystickSetVirtualButton)    \
    X(HapticOpenFromJoystick)      \
    X(HapticClose)                 \
    X(HapticQuery)                 \
    X(HapticSetGain)               \
    X(HapticSetAutocenter)         \
    X(HapticNewEffect)             \
    X(HapticRunEffect)             \
    X(HapticStopEffect)            \
    X(HapticDestroyEffect)

struct Api {
#define VANTOR_SDL_MEMBER(name) decltype(&::SDL_##name) name = nullptr;
    VANTOR_SDL_FUNCTIONS(VANTOR_SDL_MEMBER)
#undef VANTOR_SDL_MEMBER
};

// The entry points; all null until load() has succeeded. Call through it only
// after load() returned true, or where something that needed it (a window, an
// open joystick) already exists.
extern Api api;

}  // namespace vantor::platform::sdl
