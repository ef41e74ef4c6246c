// Keyboard, mouse, joysticks and force feedback: the state the input commands
// read, and what the host and the display take part in.
#pragma once
#include <cstdint>

#include "runtime/core/dispatch.h"
#include "runtime/platform/input.h"
#include "runtime/platform/window.h"

namespace vantor::input {

// --- Host steps ---
bool start();          // start of a run: the devices and the start-up joystick are looked for on first use
void runStart();       // mouse at (320, 240), z 50, no buttons
void poll();           // once per main-loop iteration, and on demand
void resetMovement();  // post-frame: move x and y back to 0
void engineStop();     // effects and the selected control device released
void release();        // the start-up joystick and the devices
// The window procedure passes every message on: keys, mouse and activation.
void windowMessage(const platform::window::Message& message);

// --- Handed down by the layers above ---
// The screen the mouse moves on (the display calls it whenever its size
// changes); 640 x 480 until then.
void setScreenSize(int32_t width, int32_t height);
// The character of the latest window message if it was one, else 0 (the
// host's window procedure sets it; INKEY$, WAIT KEY and INPUT read it).
uint8_t lastCharacter();
void setLastCharacter(uint8_t c);
// What INKEY$ calls under manual refresh so that typed characters still
// arrive (the host installs its occasional message pump); none by default.
using MessagePump = void (*)();
void setMessagePump(MessagePump pump);

// What the program asked of the keyboard since the host last took it: Read
// for a query (INKEY$, SCANCODE, KEYSTATE, the named keys), Wait while a
// command waits for a key (INPUT, WAIT KEY, SUSPEND FOR KEY). The keyboard of
// standard input hands characters over on demand, and ends a program that
// waits for a key once the input has ended.
enum class KeyDemand : uint8_t { None, Read, Wait };
void noteKeyDemand(KeyDemand demand);  // keeps the strongest since the last take
KeyDemand takeKeyDemand();             // returns it and clears it

// --- The runtime's own mouse pointer (drawn by the sprite engine) ---
int32_t mouseX();
int32_t mouseY();
bool pointerShown();
// Called by SHOW MOUSE and HIDE MOUSE once the sprite engine installs it.
using PointerSwitch = void (*)(bool shown);
void setPointerSwitch(PointerSwitch onSwitch);

// --- Force-feedback effects (exposed for tests) ---
enum class Effect { Up, Down, Left, Right, Angle, Chainsaw, Shoot, Impact, WaterA, WaterB };
// The effect a force command makes: magnitude 0-100, angle in degrees,
// duration in milliseconds (0: infinite).
platform::input::EffectSpec effectSpec(Effect effect, int32_t magnitude, int32_t angle, int32_t duration);

// Keys, mouse, joysticks, force feedback; the start-of-run reset.
core::HandlerTable inputHandlers();
void resetInput();

}  // namespace vantor::input
