// Input devices as the engine sees them: a keyboard indexed by DirectInput scan
// codes, a mouse that reports movement, joysticks with DirectInput's value
// ranges, and force-feedback effects described in DirectInput's units.
// Keyboard and mouse state comes from window messages (real or injected, fed in
// by the host); joysticks and haptics are read from SDL.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vantor::platform::input {

// --- Keyboard ---

// The DirectInput scan code of an SDL scancode (a USB HID usage id for the
// keyboard page), 0 when the key has none.
int scanCodeOf(int sdlScancode);
// The SDL scancode of a key name in SDL's naming ("A", "Left Ctrl", "Keypad 7"),
// 0 for an unknown name. For tests and scripts.
int sdlScancodeOfName(const char* name);

// A key went down or up (key: SDL scancode).
void keyEvent(int sdlScancode, bool down);
// Current key bytes: 128 while down.
void readKeyboard(std::array<uint8_t, 256>& keys);

// --- Standard input as the keyboard (when there is no window) ---

// Appends to `out` what standard input holds now, at most `limit` bytes, never
// waiting for more. Returns false once it has ended: end of file, a read
// error, or no standard input at all. A terminal that belongs to another
// process group (a background job) gives nothing and has not ended.
bool readStandardInput(std::string& out, size_t limit);
// When standard input is a terminal this process group owns, switches it to
// character mode: each byte typed can be read at once and is not echoed (the
// program's console shows what it takes); Ctrl-C and the other signal keys
// still work. The saved settings come back with restoreTerminal, which also
// runs at exit. Does nothing for a pipe, a file or a background job.
void terminalCharacterMode();
// Puts back the settings terminalCharacterMode saved, if it changed them and
// the terminal is still ours (a background job must not touch it).
// Async-signal-safe: a stop signal's handler calls it.
void restoreTerminal();

// --- Mouse ---

// The pointer moved to (x, y) in display pixels; movement is measured from the
// previous position (the first position gives no movement).
void mouseMovedTo(int32_t x, int32_t y);
// Button 0 left, 1 right, 2 middle, 3 fourth.
void mouseButton(int button, bool down);
// Wheel steps, positive away from the user.
void mouseWheel(int32_t steps);

struct MouseReading {
    int32_t dx = 0, dy = 0, dz = 0;    // since the previous reading; a wheel step is 120
    std::array<uint8_t, 4> buttons{};  // 128 while pressed
};
// Movement since the last reading (then cleared) and the buttons held now.
MouseReading readMouse();
// Forgets keys, buttons and pending movement (start of a run, lost focus).
void resetKeyboardAndMouse();

// --- Joysticks ---

// Starts the joystick and haptic services; false with `why` when they cannot run.
bool start(std::string* why = nullptr);
void stop();
// How often start() has started the services in this process (tests check
// that a run which never touches a joystick starts none).
int startCount();

struct JoystickInfo {
    std::string name;
    bool forceFeedback = false;
};
// Attached joysticks in enumeration order.
std::vector<JoystickInfo> attachedJoysticks();

// The standard 80-byte joystick record of DirectInput.
struct JoystickState {
    int32_t x = 0, y = 0, z = 0;
    int32_t rx = 0, ry = 0, rz = 0;
    std::array<int32_t, 2> sliders{};
    std::array<uint32_t, 4> pov{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::array<uint8_t, 32> buttons{};
};
static_assert(sizeof(JoystickState) == 80);

// Opens attached joystick `index` with x, y and z in -1000..1000 and the given
// dead zone (0 to 10000, in hundredths of a percent of the range around the
// centre). Returns a handle, or -1 when the device cannot be opened.
int openJoystick(int index, int deadZone);
void closeJoystick(int handle);
// Reads the current state; false (state unchanged) when the device has gone.
bool readJoystick(int handle, JoystickState& state);

// Maps an SDL axis value (-32768..32767) to -1000..1000 with a dead zone
// (0..10000): values inside it read 0, the rest scales to the full range.
int32_t axisValue(int32_t sdlValue, int deadZone);

// --- Force feedback ---

// An effect in DirectInput's units: magnitudes, levels and coefficients 0 to
// 10000 (signed where they may be), times in microseconds, -1 for infinite,
// directions in hundredths of degrees (polar) or as axis values (Cartesian).
struct EffectSpec {
    enum class Kind { Constant, Periodic, Damper } kind = Kind::Constant;
    bool cartesian = false;
    std::array<int32_t, 2> direction{};
    int64_t durationUs = 0;
    bool envelope = false;
    int32_t attackLevel = 0, fadeLevel = 0;
    int64_t attackTimeUs = 0, fadeTimeUs = 0;
    int32_t magnitude = 0;                                     // constant and periodic
    int32_t offset = 0, phase = 0;                             // periodic
    int64_t periodUs = 0;                                      // periodic
    int32_t positiveCoefficient = 0, negativeCoefficient = 0;  // damper
    int32_t positiveSaturation = 0, negativeSaturation = 0, deadBand = 0;
};

// The same effect in SDL's haptic units (milliseconds, 16-bit levels).
struct HapticParams {
    EffectSpec::Kind kind = EffectSpec::Kind::Constant;
    uint8_t directionType = 0;  // 0 polar, 1 Cartesian (SDL's numbering)
    std::array<int32_t, 3> direction{};
    uint32_t lengthMs = 0;  // 0xFFFFFFFF: infinite
    uint16_t attackLength = 0, attackLevel = 0, fadeLength = 0, fadeLevel = 0;
    int16_t level = 0;  // constant
    int16_t magnitude = 0, offset = 0;
    uint16_t phase = 0, periodMs = 0;                  // periodic
    uint16_t rightSat = 0, leftSat = 0, deadband = 0;  // damper, same on x and y
    int16_t rightCoeff = 0, leftCoeff = 0;
};
HapticParams hapticParams(const EffectSpec& spec);

// Force feedback on an open joystick; all false/-1 when it has no haptics.
bool openHaptics(int handle);
// Creates an effect, -1 when the device cannot make it.
int createEffect(int handle, const EffectSpec& spec);
void startEffect(int handle, int effect);
void stopEffect(int handle, int effect);
void destroyEffect(int handle, int effect);
void setAutoCenter(int handle, bool on);

// Adds a virtual joystick (for scripted runs); returns its attached index or -1.
int attachVirtualJoystick(const std::string& name, int axes, int buttons);
void setVirtualAxis(int index, int axis, int16_t value);
void setVirtualButton(int index, int button, bool down);

}  // namespace vantor::platform::input
