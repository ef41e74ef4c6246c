/*
 * Keeps the live state of keyboard, mouse and joysticks and hands it out in DirectInput's terms,
 * with SDL underneath. Key and mouse events are pushed in and update shared state that
 * readKeyboard and readMouse copy out, so these work without start(). Joysticks are polled
 * instead: start() brings up SDL's subsystems, openJoystick turns a device index into a handle,
 * and reading and force feedback go through that handle until closeJoystick or stop(). Effects
 * need openHaptics before createEffect. All of this is file-wide state without locks, so calls
 * have to come from one thread at a time.
 */
#include "runtime/platform/input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "runtime/platform/sdl_api.h"

namespace vantor::platform::input {

namespace {

// SDL scancodes (USB HID usage ids, plus SDL's own numbers for media keys) to
// DirectInput scan codes (the PC set-1 make codes, 128 added for E0-prefixed keys).
constexpr std::pair<int, uint8_t> kScanCodes[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},  // kana
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},  // ABNT C1 (/? on Brazilian keyboards, ro)
    {SDL_SCANCODE_INTERNATIONAL4, 0x79},  // convert
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},  // no convert
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D},  // yen
    {SDL_SCANCODE_KP_EQUALS, 0x8D},
    {SDL_SCANCODE_AUDIOPREV, 0x90},
    {SDL_SCANCODE_STOP, 0x95},
    {SDL_SCANCODE_AUDIONEXT, 0x99},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_AUDIOMUTE, 0xA0},
    {SDL_SCANCODE_MUTE, 0xA0},
    {SDL_SCANCODE_CALCULATOR, 0xA1},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_AC_HOME, 0xB2},
    {SDL_SCANCODE_KP_COMMA, 0xB3},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_SYSREQ, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD},
    {SDL_SCANCODE_POWER, 0xDE},
    {SDL_SCANCODE_SLEEP, 0xDF},
    {SDL_SCANCODE_AC_SEARCH, 0xE5},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xE6},
    {SDL_SCANCODE_AC_REFRESH, 0xE7},
    {SDL_SCANCODE_AC_STOP, 0xE8},
    {SDL_SCANCODE_AC_FORWARD, 0xE9},
    {SDL_SCANCODE_AC_BACK, 0xEA},
    {SDL_SCANCODE_COMPUTER, 0xEB},
    {SDL_SCANCODE_MAIL, 0xEC},
    {SDL_SCANCODE_MEDIASELECT, 0xED},
};

// Turns the pair list into an array indexed by SDL scancode, so a lookup is one read. Scancodes
// missing from the list stay 0, which scanCodeOf passes on as "no code"; the up arrow gives 0xC8,
// its make code 0x48 plus 128.
constexpr std::array<uint8_t, SDL_NUM_SCANCODES> buildScanCodeTable() {
    std::array<uint8_t, SDL_NUM_SCANCODES> t{};
    for (auto [sdl, dik] : kScanCodes) t[sdl] = dik;
    return t;
}
// Evaluated at compile time, so a pair whose scancode lies outside the array stops the build.
constexpr auto kScanCodeTable = buildScanCodeTable();

// Indexed by DirectInput code, 128 for down and 0 for up. Keys that share a code, such as the
// backslash and non-US hash keys at 0x2B, share one entry, and the latest event sets it.
std::array<uint8_t, 256> liveKeys{};

// Movement collected between two reads, plus the last known position and the buttons.
struct MouseLive {
    // False until a first position arrives; there is nothing to measure a distance from before
    // that.
    bool placed = false;
    int32_t x = 0, y = 0;
    // Sums since the last readMouse, which sets them back to zero.
    int32_t dx = 0, dy = 0, dz = 0;
    std::array<uint8_t, 4> buttons{};
};
MouseLive mouse;

bool started = false;
// Counts the starts that really brought SDL up; stop() does not reset it.
int starts = 0;

// One joystick opened by the program. Both SDL pointers are owned here and closed by closeJoystick
// or stop(); haptic stays null until openHaptics succeeds.
struct Opened {
    SDL_Joystick* joystick = nullptr;
    int deadZone = 0;
    SDL_Haptic* haptic = nullptr;
};
// Keyed by handle. A map keeps its elements in place, so a pointer from find() holds until that
// entry is erased.
std::map<int, Opened> opened;
// Counts on even across stop(), so a handle from before a restart finds nothing instead of another
// device.
int nextHandle = 1;

std::vector<SDL_Joystick*> virtualSticks;  // kept open so their values can be set

// Null for an unknown or closed handle; each function taking a handle relies on this to ignore or
// refuse it.
Opened* find(int handle) {
    auto it = opened.find(handle);
    return it == opened.end() ? nullptr : &it->second;
}

// Scales DirectInput's 0..10000 to 0..32767: 5000 gives 16383, and negative input gives 0. The
// product is taken in 64 bits because a large 32-bit value times 32767 would overflow.
uint16_t level16(int32_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(int64_t(v) * 32767 / 10000, 0, 32767)); }
// Like level16 but keeps the sign: -10000 gives -32767 and larger magnitudes stop there, so both
// directions have the same reach.
int16_t signed16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(int64_t(v) * 32767 / 10000, -32767, 32767));
}
// Scales 0..10000 to the full unsigned range: 5000 gives 32767 and 10000 gives 65535.
uint16_t saturation16(int32_t v) {
    return static_cast<uint16_t>(std::clamp<int64_t>(int64_t(v) * 65535 / 10000, 0, 65535));
}
// Microseconds to whole milliseconds, rounded down: 1500 gives 1 and 999 gives 0. Anything above
// 65535 ms is held at that limit rather than wrapping to a short time.
uint16_t ms16(int64_t us) { return static_cast<uint16_t>(std::clamp<int64_t>(us / 1000, 0, 65535)); }

// Hat position as DirectInput's angle in hundredths of a degree, clockwise from up, so right is
// 9000. A centred hat, or a combination not listed, gives 0xFFFFFFFF.
uint32_t povOf(uint8_t hat) {
    switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        default: return 0xFFFFFFFFu;
    }
}

// The first periodic wave the device offers (DirectInput lists square first;
// SDL has none, so sine, then the other waves).
uint16_t periodicWave(SDL_Haptic* h) {
    // A bit mask of the effect types the device supports; the SDL wave constants are bits of it.
    const unsigned int offered = sdl::api.HapticQuery(h);
    for (unsigned int wave : {SDL_HAPTIC_SINE, SDL_HAPTIC_TRIANGLE, SDL_HAPTIC_SAWTOOTHUP, SDL_HAPTIC_SAWTOOTHDOWN})
        if (offered & wave) return static_cast<uint16_t>(wave);
    // No wave at all; createEffect turns this into -1.
    return 0;
}

}  // namespace

// The range test comes before the table read, so negative or too large scancodes give 0, the same
// answer as for a key without a DirectInput code.
int scanCodeOf(int sdlScancode) {
    return sdlScancode > 0 && sdlScancode < SDL_NUM_SCANCODES ? kScanCodeTable[sdlScancode] : 0;
}

// Loads SDL itself, since it may be called before start(). 0 stands both for a failed load and for
// a name SDL does not know.
int sdlScancodeOfName(const char* name) { return sdl::load() ? sdl::api.GetScancodeFromName(name) : 0; }

// Code 0 means unmapped, and such keys are dropped so that entry 0 is never set.
void keyEvent(int sdlScancode, bool down) {
    if (const int code = scanCodeOf(sdlScancode)) liveKeys[code] = down ? 128 : 0;
}

void readKeyboard(std::array<uint8_t, 256>& keys) { keys = liveKeys; }

// Turns absolute positions into movement: x going 100, 103, 101 leaves dx at 3 - 2 = 1. The first
// position after a reset just sets the reference point, otherwise it would count as a jump from
// 0,0.
void mouseMovedTo(int32_t x, int32_t y) {
    if (mouse.placed) {
        mouse.dx += x - mouse.x;
        mouse.dy += y - mouse.y;
    }
    mouse.placed = true;
    mouse.x = x;
    mouse.y = y;
}

// Buttons past the fourth are ignored, as the state has four places.
void mouseButton(int button, bool down) {
    if (button >= 0 && button < 4) mouse.buttons[button] = down ? 128 : 0;
}

// Each step counts 120 units, so two steps one way and one back leave 120.
void mouseWheel(int32_t steps) { mouse.dz += steps * 120; }

// Reading consumes the movement: a second call with no events between gives zero deltas. Buttons
// are a state, not a sum, so they stay as they are.
MouseReading readMouse() {
    MouseReading r{mouse.dx, mouse.dy, mouse.dz, mouse.buttons};
    mouse.dx = mouse.dy = mouse.dz = 0;
    return r;
}

// Releases all keys and buttons and drops pending movement. It also forgets the mouse position, so
// the next move sets a new reference without producing a delta.
void resetKeyboardAndMouse() {
    liveKeys.fill(0);
    mouse = MouseLive{};
}

// Safe to repeat: once started it returns true at once and is not counted again. On failure
// started stays false, so a later call tries anew, and why, if given, receives the reason.
bool start(std::string* why) {
    if (started) return true;
    if (!sdl::load(why)) return false;
    // Whether the program is in front is the host's active flag (nothing is
    // polled while the window is inactive); SDL's own focus rule would drop
    // the input of an unfocused offscreen window.
    sdl::api.SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SDL's init calls return 0 on success.
    if (sdl::api.InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        if (why) *why = sdl::api.GetError();
        return false;
    }
    // Force feedback is optional: without haptics every device reports none.
    sdl::api.InitSubSystem(SDL_INIT_HAPTIC);
    started = true;
    ++starts;
    return true;
}

int startCount() { return starts; }

// Takes everything down from the inside out: haptics, the joysticks they were opened from, the
// virtual devices, then the subsystems. All handles and effect ids are void afterwards, and
// start() may be called again.
void stop() {
    if (!started) return;
    for (auto& [handle, o] : opened) {
        if (o.haptic) sdl::api.HapticClose(o.haptic);
        sdl::api.JoystickClose(o.joystick);
    }
    opened.clear();
    for (SDL_Joystick* j : virtualSticks) {
        // The id has to be read while the stick is still open. It then serves to find the device
        // to detach, because device indices shift as devices come and go while the instance id
        // stays the same.
        const SDL_JoystickID id = sdl::api.JoystickInstanceID(j);
        sdl::api.JoystickClose(j);
        for (int i = 0; i < sdl::api.NumJoysticks(); ++i)
            if (sdl::api.JoystickGetDeviceInstanceID(i) == id) sdl::api.JoystickDetachVirtual(i);
    }
    virtualSticks.clear();
    // Haptics may have failed to start, and quitting is needed just when they did not.
    if (sdl::api.WasInit(SDL_INIT_HAPTIC)) sdl::api.QuitSubSystem(SDL_INIT_HAPTIC);
    sdl::api.QuitSubSystem(SDL_INIT_JOYSTICK);
    started = false;
}

// A position in this list is the index openJoystick takes, so it holds only as long as the set of
// devices does not change. Empty before start().
std::vector<JoystickInfo> attachedJoysticks() {
    std::vector<JoystickInfo> list;
    if (!started) return list;
    // Lets SDL notice devices plugged in or removed since the last call.
    sdl::api.JoystickUpdate();
    for (int i = 0; i < sdl::api.NumJoysticks(); ++i) {
        JoystickInfo info;
        const char* name = sdl::api.JoystickNameForIndex(i);
        // SDL may have no name for a device, and a std::string must not be built from null. Longer
        // names are cut to 259 bytes.
        info.name = name ? std::string(name).substr(0, 259) : std::string();
        if (sdl::api.WasInit(SDL_INIT_HAPTIC)) {
            // SDL can tell about force feedback only for an open joystick, so it is opened
            // briefly. SDL counts opens per device, so this close leaves one the program already
            // holds open.
            if (SDL_Joystick* j = sdl::api.JoystickOpen(i)) {
                info.forceFeedback = sdl::api.JoystickIsHaptic(j) == SDL_TRUE;
                sdl::api.JoystickClose(j);
            }
        }
        list.push_back(std::move(info));
    }
    return list;
}

// Gives a handle of 1 or more, or -1 when not started or when the device cannot be opened. The
// dead zone belongs to the handle and is kept within 0..10000, ten-thousandths of the axis range.
int openJoystick(int index, int deadZone) {
    if (!started) return -1;
    SDL_Joystick* j = sdl::api.JoystickOpen(index);
    if (!j) return -1;
    const int handle = nextHandle++;
    opened[handle] = Opened{j, std::clamp(deadZone, 0, 10000), nullptr};
    return handle;
}

void closeJoystick(int handle) {
    if (Opened* o = find(handle)) {
        // The haptic device was opened from the joystick, so it goes first.
        if (o->haptic) sdl::api.HapticClose(o->haptic);
        sdl::api.JoystickClose(o->joystick);
        opened.erase(handle);
    }
}

// Maps an SDL axis value to -1000..1000 with a dead zone around the centre. What lies outside the
// zone is stretched over the full range, so the value grows from 0 at its edge instead of jumping:
// with deadZone 2000, 16384 is about 0.5 and gives (0.5 - 0.2) / 0.8 * 1000 = 375, and full
// deflection still gives 1000.
int32_t axisValue(int32_t sdlValue, int deadZone) {
    // SDL's lowest value is -32768; holding it at -32767 makes both ends reach exactly 1.
    const double v = std::clamp(sdlValue, -32767, 32767) / 32767.0;  // -1..1
    const double dz = std::clamp(deadZone, 0, 10000) / 10000.0;
    const double magnitude = std::fabs(v);
    if (magnitude <= dz || dz >= 1.0) return 0;
    const double scaled = (magnitude - dz) / (1.0 - dz) * 1000.0;
    const int32_t r = static_cast<int32_t>(std::lround(scaled));
    return v < 0 ? -r : r;
}

// Polls the device and fills state just on success; for an unknown handle or an unplugged device
// it returns false and leaves state untouched.
bool readJoystick(int handle, JoystickState& state) {
    Opened* o = find(handle);
    if (!o) return false;
    sdl::api.JoystickUpdate();
    if (!sdl::api.JoystickGetAttached(o->joystick)) return false;
    JoystickState s;
    const int axes = sdl::api.JoystickNumAxes(o->joystick);
    // An axis the device lacks reads as 0, the centre.
    auto axis = [&](int i) { return i < axes ? int32_t(sdl::api.JoystickGetAxis(o->joystick, i)) : 0; };
    s.x = axisValue(axis(0), o->deadZone);
    s.y = axisValue(axis(1), o->deadZone);
    s.z = axisValue(axis(2), o->deadZone);
    // Rotations and sliders keep DirectInput's default range 0..65535.
    auto unsignedAxis = [&](int i) { return i < axes ? axis(i) + 32768 : 32768; };
    s.rx = unsignedAxis(3);
    s.ry = unsignedAxis(4);
    s.rz = unsignedAxis(5);
    // A missing slider reads 0, not the middle, hence the extra tests around unsignedAxis.
    s.sliders = {axes > 6 ? unsignedAxis(6) : 0, axes > 7 ? unsignedAxis(7) : 0};
    // Extra hats and buttons are left out, so the loops stay within the 4 and 32 entries reported.
    const int hats = std::min(sdl::api.JoystickNumHats(o->joystick), 4);
    for (int i = 0; i < hats; ++i) s.pov[i] = povOf(sdl::api.JoystickGetHat(o->joystick, i));
    const int buttons = std::min(sdl::api.JoystickNumButtons(o->joystick), 32);
    for (int i = 0; i < buttons; ++i) s.buttons[i] = sdl::api.JoystickGetButton(o->joystick, i) ? 128 : 0;
    state = s;
    return true;
}

// Converts an effect from DirectInput units to SDL's without touching a device; createEffect then
// copies the result into SDL's structure.
HapticParams hapticParams(const EffectSpec& e) {
    HapticParams p;
    p.kind = e.kind;
    p.directionType = e.cartesian ? SDL_HAPTIC_CARTESIAN : SDL_HAPTIC_POLAR;
    p.direction = {e.direction[0], e.direction[1], 0};
    // A negative duration means endless. Finite ones are capped one below SDL_HAPTIC_INFINITY, so
    // a very long effect cannot turn into an endless one; 1500000 us gives 1500 ms.
    p.lengthMs = e.durationUs < 0 ? SDL_HAPTIC_INFINITY
                                  : static_cast<uint32_t>(std::min<int64_t>(e.durationUs / 1000, 0xFFFFFFFEu));
    if (e.envelope) {
        p.attackLength = ms16(e.attackTimeUs);
        p.attackLevel = level16(e.attackLevel);
        p.fadeLength = ms16(e.fadeTimeUs);
        p.fadeLevel = level16(e.fadeLevel);
    }
    switch (e.kind) {
        case EffectSpec::Kind::Constant: p.level = signed16(e.magnitude); break;
        case EffectSpec::Kind::Periodic:
            p.magnitude = signed16(e.magnitude);
            p.offset = signed16(e.offset);
            // Held at the end rather than wrapped: 36000 becomes 35999, not 0.
            p.phase = static_cast<uint16_t>(std::clamp(e.phase, 0, 35999));
            p.periodMs = ms16(e.periodUs);
            break;
        case EffectSpec::Kind::Damper:
            // The positive side of the axis goes to SDL's right values, the negative side to its
            // left ones.
            p.rightCoeff = signed16(e.positiveCoefficient);
            p.leftCoeff = signed16(e.negativeCoefficient);
            p.rightSat = saturation16(e.positiveSaturation);
            p.leftSat = saturation16(e.negativeSaturation);
            p.deadband = saturation16(e.deadBand);
            break;
    }
    return p;
}

// Opens force feedback on first use and keeps it with the handle; later calls return true without
// reopening.
bool openHaptics(int handle) {
    Opened* o = find(handle);
    if (!o || !sdl::api.WasInit(SDL_INIT_HAPTIC)) return false;
    if (!o->haptic) {
        if (sdl::api.JoystickIsHaptic(o->joystick) != SDL_TRUE) return false;
        o->haptic = sdl::api.HapticOpenFromJoystick(o->joystick);
        if (!o->haptic) return false;
        // Full device gain, so the levels set in the effects are not scaled down.
        if (sdl::api.HapticQuery(o->haptic) & SDL_HAPTIC_GAIN) sdl::api.HapticSetGain(o->haptic, 100);
    }
    return true;
}

// Uploads an effect without playing it. Returns SDL's effect id, which is valid only with this
// handle's device, or -1 when haptics are not open or the device lacks the effect type.
int createEffect(int handle, const EffectSpec& spec) {
    Opened* o = find(handle);
    if (!o || !o->haptic) return -1;
    const HapticParams p = hapticParams(spec);
    SDL_HapticEffect effect;
    // The effect is a union, and fields not set below, such as the start delay and trigger button,
    // must be zero.
    std::memset(&effect, 0, sizeof effect);
    SDL_HapticDirection direction{};
    direction.type = p.directionType;
    direction.dir[0] = p.direction[0];
    direction.dir[1] = p.direction[1];
    direction.dir[2] = p.direction[2];
    const unsigned int offered = sdl::api.HapticQuery(o->haptic);
    switch (p.kind) {
        case EffectSpec::Kind::Constant:
            if (!(offered & SDL_HAPTIC_CONSTANT)) return -1;
            effect.constant.type = SDL_HAPTIC_CONSTANT;
            effect.constant.direction = direction;
            effect.constant.length = p.lengthMs;
            effect.constant.level = p.level;
            effect.constant.attack_length = p.attackLength;
            effect.constant.attack_level = p.attackLevel;
            effect.constant.fade_length = p.fadeLength;
            effect.constant.fade_level = p.fadeLevel;
            break;
        case EffectSpec::Kind::Periodic: {
            const uint16_t wave = periodicWave(o->haptic);
            if (!wave) return -1;
            effect.periodic.type = wave;
            effect.periodic.direction = direction;
            effect.periodic.length = p.lengthMs;
            effect.periodic.period = p.periodMs;
            effect.periodic.magnitude = p.magnitude;
            effect.periodic.offset = p.offset;
            effect.periodic.phase = p.phase;
            effect.periodic.attack_length = p.attackLength;
            effect.periodic.attack_level = p.attackLevel;
            effect.periodic.fade_length = p.fadeLength;
            effect.periodic.fade_level = p.fadeLevel;
            break;
        }
        case EffectSpec::Kind::Damper:
            if (!(offered & SDL_HAPTIC_DAMPER)) return -1;
            // SDL's condition effects have no attack or fade fields, so an envelope has no
            // influence on a damper.
            effect.condition.type = SDL_HAPTIC_DAMPER;
            effect.condition.direction = direction;
            effect.condition.length = p.lengthMs;
            // The same values go to the first two axes; the third stays zero.
            for (int axis = 0; axis < 2; ++axis) {
                effect.condition.right_sat[axis] = p.rightSat;
                effect.condition.left_sat[axis] = p.leftSat;
                effect.condition.right_coeff[axis] = p.rightCoeff;
                effect.condition.left_coeff[axis] = p.leftCoeff;
                effect.condition.deadband[axis] = p.deadband;
            }
            break;
    }
    return sdl::api.HapticNewEffect(o->haptic, &effect);
}

// Plays the effect once for its length; an endless one runs until stopEffect. The test for
// negative ids lets callers pass on a -1 from createEffect without harm.
void startEffect(int handle, int effect) {
    if (Opened* o = find(handle); o && o->haptic && effect >= 0) sdl::api.HapticRunEffect(o->haptic, effect, 1);
}

void stopEffect(int handle, int effect) {
    if (Opened* o = find(handle); o && o->haptic && effect >= 0) sdl::api.HapticStopEffect(o->haptic, effect);
}

// The id must not be used again after this.
void destroyEffect(int handle, int effect) {
    if (Opened* o = find(handle); o && o->haptic && effect >= 0) sdl::api.HapticDestroyEffect(o->haptic, effect);
}

// Does nothing on devices without autocentering; otherwise full strength or off.
void setAutoCenter(int handle, bool on) {
    if (Opened* o = find(handle); o && o->haptic && (sdl::api.HapticQuery(o->haptic) & SDL_HAPTIC_AUTOCENTER))
        sdl::api.HapticSetAutocenter(o->haptic, on ? 100 : 0);
}

// Adds a software joystick and returns its device index, not a handle: openJoystick takes it like
// any other. Axes and buttons are limited to 8 and 32, as many as readJoystick reads.
int attachVirtualJoystick(const std::string& name, int axes, int buttons) {
    if (!started) return -1;
    SDL_VirtualJoystickDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = static_cast<Uint16>(std::clamp(axes, 0, 8));
    desc.nbuttons = static_cast<Uint16>(std::clamp(buttons, 0, 32));
    desc.nhats = 1;
    desc.name = name.c_str();
    const int index = sdl::api.JoystickAttachVirtualEx(&desc);
    if (index < 0) return -1;
    SDL_Joystick* j = sdl::api.JoystickOpen(index);
    if (!j) {
        // Without an open stick its values could not be set, so the device is taken away again.
        sdl::api.JoystickDetachVirtual(index);
        return -1;
    }
    virtualSticks.push_back(j);
    return index;
}

// Finds the stick by instance id, so an index belonging to a physical device matches none and
// changes nothing. The value shows up in readJoystick, which updates SDL before reading.
void setVirtualAxis(int index, int axis, int16_t value) {
    if (!started) return;
    const SDL_JoystickID id = sdl::api.JoystickGetDeviceInstanceID(index);
    for (SDL_Joystick* j : virtualSticks)
        if (sdl::api.JoystickInstanceID(j) == id) sdl::api.JoystickSetVirtualAxis(j, axis, value);
}

// Looks the stick up the same way as setVirtualAxis.
void setVirtualButton(int index, int button, bool down) {
    if (!started) return;
    const SDL_JoystickID id = sdl::api.JoystickGetDeviceInstanceID(index);
    for (SDL_Joystick* j : virtualSticks)
        if (sdl::api.JoystickInstanceID(j) == id) sdl::api.JoystickSetVirtualButton(j, button, down ? 1 : 0);
}

}  // namespace vantor::platform::input
