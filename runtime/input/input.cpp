// Input commands: keys and characters, the mouse and the runtime's pointer,
// joysticks and control devices, and force-feedback effects. Queries read the
// state of the last poll; the host polls once per main-loop iteration and a
// query polls again first when the interpreter says the state may be stale.
#include "runtime/input/input.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "runtime/core/checklist.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/strings.h"
#include "runtime/platform/present.h"

namespace vantor::input {

namespace {

namespace dev = platform::input;
using core::appendEntry;
using core::beginFill;
using core::checklist;
using core::ChecklistEntry;
using core::endFill;
using core::operand;
using core::raiseError;
using core::setEntryText;
using platform::window::Message;
using platform::window::MessageKind;

// An attached joystick opened by this module. A handle of -1 means none, so assigning Device{}
// forgets a device but does not close it.
struct Device {
    int handle = -1;
    std::string name;
    bool exists() const { return handle >= 0; }
};

// One slot for each Effect, whose value is the index. A larger count also needs another -1 in the
// initialiser of effects: an element left out becomes 0, which counts as a held effect.
constexpr int kEffectCount = 10;

// All that the queries answer from. poll and lookForDevices write the device readings, and the
// commands change the rest.
struct InputState {
    std::array<uint8_t, 256> keys{};
    int32_t x = 320, y = 240, z = 50;
    int32_t moveX = 0, moveY = 0, moveZ = 0;
    // Bit i is set while mouse button i is down, as poll found it.
    int32_t buttons = 0;
    dev::JoystickState joystick, control;
    // Set once a wait has seen its key or button, so that the wait completes when it goes.
    bool waitKeyLatch = false, waitMouseLatch = false;
    bool pointerShown = true;
    // The devices are started and the start-up joystick looked for when the
    // program first uses a joystick or a control device (lookedForDevices),
    // not before its first line: starting them is most of an idle start-up.
    bool lookedForDevices = false;
    // True only after dev::start succeeded, while lookedForDevices also covers a failed attempt.
    // release stops the service only when this is set.
    bool started = false;
    Device startupJoystick, selected;
    // requestedName is stored before the device is sought, currentName only once one was opened.
    // poll compares the first, controlDeviceName returns the second.
    std::string requestedName, currentName;
    bool forceFeedback = false;
    std::array<int, kEffectCount> effects{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};
InputState in;
PointerSwitch pointerSwitch = nullptr;

// Limits for the pointer in poll: x stays in 0..screenWidth - 1 and y in 0..screenHeight - 1.
int32_t screenWidth = 640, screenHeight = 480;
uint8_t latestCharacter = 0;
MessagePump messagePump = nullptr;
// The strongest demand since takeKeyDemand last collected it.
KeyDemand keyDemand = KeyDemand::None;

// The casts matter: std::tolower is undefined for a negative char, which a byte above 127 can be.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void noteRead() { noteKeyDemand(KeyDemand::Read); }

// Polls at most once per request: the flag is cleared first, and later queries reuse that reading
// until something sets it again.
void fresh() {
    if (core::interp.pollNeeded) {
        core::interp.pollNeeded = false;
        poll();
    }
}

// Bit 128 marks a key as held. The index is not checked here, so callers pass 0..255; keystate
// tests its operand first.
bool keyDown(int code) { return (in.keys[code] & 128) != 0; }

// Starts the devices and opens the first attached joystick as the start-up
// joystick, once per run, then reads it as the frame's poll would have. A
// device service that cannot start leaves no joystick and no control devices.
void lookForDevices() {
    if (in.lookedForDevices) return;
    // Set before the start is tried, so a service that fails is not tried again at each joystick
    // query.
    in.lookedForDevices = true;
    if (!dev::start()) return;
    in.started = true;
    const auto attached = dev::attachedJoysticks();
    for (int i = 0; i < int(attached.size()); ++i) {
        const int handle = dev::openJoystick(i, 1000);
        if (handle >= 0) {
            in.startupJoystick = Device{handle, attached[i].name};
            // poll does nothing while the program is inactive, so this first reading is skipped
            // then too.
            if (core::interp.active) dev::readJoystick(handle, in.joystick);
            break;
        }
    }
}

// --- Keyboard and characters ---

void inkey() {
    core::Cell& result = operand();
    noteRead();
    // Without automatic refresh a program may loop on this query, so messages are pumped here to
    // let a new character arrive.
    if (!core::interp.automaticRefresh && messagePump) messagePump();
    const char c = static_cast<char>(latestCharacter);
    // Character 0 stands for none and gives the empty string.
    core::storeString(result, c ? std::string_view(&c, 1) : std::string_view(""));
}

void scancode() {
    core::Cell& result = operand();
    noteRead();
    fresh();
    result.i = 0;
    // Gives the lowest code with a nonzero byte: with 30 and 200 both held the result is 30. With
    // no key held it stays 0.
    for (int code = 0; code < 256; ++code)
        if (in.keys[code]) {
            result.i = code;
            break;
        }
    // Makes the next query poll again, so a loop on this command sees keys change within one
    // slice.
    core::interp.pollNeeded = true;
}

void keystate() {
    // Each call takes the next operand, and the result cell comes before the code, so these two
    // lines cannot change places.
    core::Cell& result = operand();
    const int32_t code = core::intOperand();
    noteRead();
    fresh();
    // The range is tested before keyDown indexes the array; a code outside 0..255 gives 0.
    result.i = code >= 0 && code < 256 && keyDown(code) ? 1 : 0;
}

// Tests one key, or two codes that count as the same key. With B left out, A is simply tested
// twice.
template <int A, int B = A>
void namedKey() {
    core::Cell& result = operand();
    noteRead();
    fresh();
    result.i = keyDown(A) || keyDown(B) ? 1 : 0;
}

// Completes once the watched state has been seen set and has then gone;
// otherwise runs again next frame (and returns false).
bool waitFor(bool& latch, bool set) {
    // If the state reads off, on, on, off over four frames, the second sets the latch and the
    // fourth completes. A state that was never on keeps waiting.
    if (latch && !set) {
        latch = false;
        return true;
    }
    if (set) latch = true;
    // Steps back onto the command so that the next slice runs it again. The wait therefore never
    // blocks the main loop, which must go on to deliver the awaited key. The two commands that use
    // this take no operands to rewind over.
    --core::interp.cursor;
    core::endSlice();
    return false;
}

void waitKey() {
    // Wait is noted only while the command is still waiting. StdinKeyboard::afterFrame relies on
    // this to tell a program stuck at the end of its input from one that has just finished its
    // wait.
    if (!waitFor(in.waitKeyLatch, latestCharacter != 0)) noteKeyDemand(KeyDemand::Wait);
}
void suspendForMouse() { waitFor(in.waitMouseLatch, in.buttons != 0); }

// --- Mouse ---

void mouseClick() {
    core::Cell& result = operand();
    fresh();
    result.i = in.buttons;
    // The value just returned stands, but the next query that calls fresh polls anew, so a loop
    // waiting for a click sees it.
    core::interp.pollNeeded = true;
}

// One handler body for the pointer's position and its movement sums; the member pointer picks the
// field at compile time.
template <int32_t InputState::*Field>
void mouseValue() {
    core::Cell& result = operand();
    fresh();
    result.i = in.*Field;
}

// The position is stored as given. The next poll adds the mouse movement and clamps the sum to the
// screen.
void positionMouse() {
    in.x = core::intOperand();
    in.y = core::intOperand();
    core::requestRefresh();
}

void showMouse() {
    in.pointerShown = true;
    // The switch is optional; without one, only the flag that pointerShown reports changes.
    if (pointerSwitch) pointerSwitch(true);
    core::endSlice();
}

void hideMouse() {
    in.pointerShown = false;
    if (pointerSwitch) pointerSwitch(false);
    core::requestRefresh();
}

// --- Joysticks and control devices ---

template <typename Test>
void joystickTest(Test test) {
    core::Cell& result = operand();
    // The devices come first: on the first use in a run this opens the start-up joystick, which
    // poll skips until it exists.
    lookForDevices();
    fresh();
    result.i = test(in.joystick) ? 1 : 0;
}

// No threshold is applied here: any value off zero counts. Left and up are negative, right and
// down positive.
void joyLeft() {
    joystickTest([](const dev::JoystickState& s) { return s.x < 0; });
}
void joyRight() {
    joystickTest([](const dev::JoystickState& s) { return s.x > 0; });
}
void joyUp() {
    joystickTest([](const dev::JoystickState& s) { return s.y < 0; });
}
void joyDown() {
    joystickTest([](const dev::JoystickState& s) { return s.y > 0; });
}
template <int Button>
void joyFire() {
    joystickTest([](const dev::JoystickState& s) { return (s.buttons[Button] & 128) != 0; });
}

// The state comes by reference because fresh may poll after the call has begun; a copy would give
// the reading from before that poll.
template <typename Get>
void stateValue(const dev::JoystickState& state, Get get) {
    core::Cell& result = operand();
    lookForDevices();
    fresh();
    result.i = get(state);
}
void joyX() {
    stateValue(in.joystick, [](const dev::JoystickState& s) { return s.x; });
}
void joyY() {
    stateValue(in.joystick, [](const dev::JoystickState& s) { return s.y; });
}
void joyZ() {
    stateValue(in.joystick, [](const dev::JoystickState& s) { return s.z; });
}
void joySliderA() {
    stateValue(in.joystick, [](const dev::JoystickState& s) { return s.sliders[0]; });
}
void joySliderB() {
    stateValue(in.joystick, [](const dev::JoystickState& s) { return s.sliders[1]; });
}
void controlX() {
    stateValue(in.control, [](const dev::JoystickState& s) { return s.x; });
}
void controlY() {
    stateValue(in.control, [](const dev::JoystickState& s) { return s.y; });
}
void controlZ() {
    stateValue(in.control, [](const dev::JoystickState& s) { return s.z; });
}

// Effects belong to the selected device, so this must run while its handle is still open.
void releaseEffects() {
    for (int& e : in.effects) {
        if (e >= 0) dev::destroyEffect(in.selected.handle, e);
        e = -1;
    }
}

void releaseSelected() {
    releaseEffects();
    if (in.selected.exists()) dev::closeJoystick(in.selected.handle);
    in.selected = Device{};
    in.forceFeedback = false;
}

void checklistForControlDevices() {
    lookForDevices();
    beginFill(true, true);
    // Without a device service the fill that was begun is still ended, as unsuccessful.
    if (!in.started) return endFill(false);
    const auto attached = dev::attachedJoysticks();
    for (const dev::JoystickInfo& j : attached)
        if (ChecklistEntry* e = appendEntry()) {
            setEntryText(*e, j.name);
            // Field a is the force-feedback mark, cleared here and set in the second pass below.
            e->a = e->b = e->c = e->d = 0;
        }
    // Matches by name, so of two joysticks with the same name both are marked when either has
    // force feedback.
    for (const dev::JoystickInfo& j : attached)
        if (j.forceFeedback)
            for (int i = 0; i < checklist.count && i < int(checklist.entries.size()); ++i)
                if (j.name == checklist.entries[i].text) checklist.entries[i].a = 1;
    endFill(true);
}

// Opens the first attached joystick named exactly `name` (force-feedback ones
// only when asked), with x, y and z in -1000..1000, no dead zone and auto-centre off.
Device selectByName(const std::string& name, bool forceFeedbackOnly) {
    const auto attached = dev::attachedJoysticks();
    for (int i = 0; i < int(attached.size()); ++i) {
        if (attached[i].name != name || (forceFeedbackOnly && !attached[i].forceFeedback)) continue;
        const int handle = dev::openJoystick(i, 0);
        // A joystick that cannot be opened is passed over, and the search goes on to the next of
        // that name.
        if (handle < 0) continue;
        if (forceFeedbackOnly) {
            // Without haptics the device is no use to this search. It is closed before moving on,
            // or its handle would be lost.
            if (!dev::openHaptics(handle)) {
                dev::closeJoystick(handle);
                continue;
            }
            // Reached only in the force-feedback search; a device taken by the plain search keeps
            // its own setting.
            dev::setAutoCenter(handle, false);
        }
        return Device{handle, name};
    }
    return Device{};
}

// Replaces the effect in its slot, destroying the old one first. The new one is created but not
// started, and a negative result leaves the slot counting as empty for slotHolds.
void makeEffect(Effect which, int32_t magnitude, int32_t angle, int32_t duration) {
    int& slot = in.effects[static_cast<int>(which)];
    if (slot >= 0) dev::destroyEffect(in.selected.handle, slot);
    slot = dev::createEffect(in.selected.handle, effectSpec(which, magnitude, angle, duration));
}

// Selects a device by name, preferring one with force feedback and falling back to any of that
// name. The earlier device is released first, so after error 4001 none is selected.
void setControlDevice() {
    const std::string name = core::stringOf(operand());
    in.requestedName = name;
    lookForDevices();
    releaseSelected();
    if (!in.started) return raiseError(4001);
    Device taken = selectByName(name, true);
    if (!taken.exists()) {
        taken = selectByName(name, false);
        if (!taken.exists()) return raiseError(4001);
        in.selected = taken;
        in.currentName = name;
        in.forceFeedback = false;
        return;
    }
    in.selected = taken;
    in.currentName = name;
    // Creating each effect now fills the slots that force later requires; nothing plays until a
    // force command starts it.
    for (Effect e : {Effect::Up, Effect::Down, Effect::Left, Effect::Right}) makeEffect(e, 100, 0, 0);
    makeEffect(Effect::Angle, 100, 0, 100);
    for (Effect e : {Effect::Chainsaw, Effect::Shoot, Effect::Impact}) makeEffect(e, 100, 0, 100);
    makeEffect(Effect::WaterA, 100, 0, 0);
    makeEffect(Effect::WaterB, 100, 0, 0);
    in.forceFeedback = true;
}

void controlDeviceName() {
    core::Cell& result = operand();
    if (in.currentName.empty()) return raiseError(4002);
    core::storeString(result, in.currentName);
}

// --- Force feedback ---

bool slotHolds(Effect e) { return in.effects[static_cast<int>(e)] >= 0; }

// The checks and the remake of one force command; `angle` < 0 when it has none.
void force(Effect which, int32_t magnitude, int32_t angle, int32_t duration, bool hasAngle) {
    lookForDevices();
    if (!in.forceFeedback) return raiseError(4101);
    // WaterA stands for a pair: both slots must be held, and both effects are remade and started
    // together.
    const bool water = which == Effect::WaterA;
    if (!slotHolds(which) || (water && !slotHolds(Effect::WaterB))) return;
    if (magnitude < 0 || magnitude > 100) return raiseError(4102);
    if (hasAngle && (angle < 0 || angle > 360)) return raiseError(4104);
    if (duration < 0) return raiseError(4103);
    const Effect made[2] = {which, Effect::WaterB};
    for (int i = 0; i < (water ? 2 : 1); ++i) {
        makeEffect(made[i], magnitude, angle, duration);
        // The remake may have left the slot empty, so it is tested again before starting.
        if (slotHolds(made[i])) dev::startEffect(in.selected.handle, in.effects[static_cast<int>(made[i])]);
    }
}

template <Effect E>
void forceMagnitude() {
    // The zeros have no effect: effectSpec gives Up, Down, Left and Right a fixed direction and
    // 100000 microseconds.
    force(E, core::intOperand(), 0, 0, false);
}

template <Effect E>
void forceWithDuration() {
    // Read into locals because C++ does not fix the order in which arguments are evaluated; two
    // operand reads inside the call could swap magnitude and duration.
    const int32_t magnitude = core::intOperand();
    const int32_t duration = core::intOperand();
    force(E, magnitude, 0, duration, false);
}

void forceAngle() {
    const int32_t magnitude = core::intOperand();
    const int32_t angle = core::intOperand();
    const int32_t duration = core::intOperand();
    force(Effect::Angle, magnitude, angle, duration, true);
}

void forceNoEffect() {
    lookForDevices();
    if (!in.forceFeedback) return raiseError(4101);
    // Stops the effects but keeps them in their slots, so a later force command still finds them.
    for (int e : in.effects)
        if (e >= 0) dev::stopEffect(in.selected.handle, e);
}

template <bool On>
void forceAutoCenter() {
    lookForDevices();
    if (!in.forceFeedback) return raiseError(4101);
    dev::setAutoCenter(in.selected.handle, On);
}

// Command numbers and their handlers, gathered by allHandlerTables. The arguments of namedKey are
// indexes into the key array, and two of them accept either of two keys.
constexpr core::HandlerEntry kHandlers[] = {
    {228, inkey},
    {250, scancode},
    {4509, keystate},
    {4501, namedKey<200>},
    {4502, namedKey<208>},
    {4503, namedKey<203>},
    {4504, namedKey<205>},
    {4505, namedKey<29, 157>},
    {4506, namedKey<42, 54>},
    {4507, namedKey<28>},
    {4508, namedKey<57>},
    {4510, namedKey<1>},
    {263, waitKey},
    {264, waitKey},
    {265, suspendForMouse},
    {238, mouseClick},
    {239, mouseValue<&InputState::x>},
    {240, mouseValue<&InputState::y>},
    {431, mouseValue<&InputState::z>},
    {241, mouseValue<&InputState::moveX>},
    {244, mouseValue<&InputState::moveY>},
    {432, mouseValue<&InputState::moveZ>},
    {246, positionMouse},
    {253, showMouse},
    {224, hideMouse},
    {4521, joyLeft},
    {4522, joyRight},
    {4523, joyUp},
    {4524, joyDown},
    {4525, joyFire<0>},
    {4526, joyFire<1>},
    {4527, joyFire<2>},
    {4528, joyFire<3>},
    {4529, joyX},
    {4530, joyY},
    {4531, joyZ},
    {4532, joySliderA},
    {4533, joySliderB},
    {4001, checklistForControlDevices},
    {4002, setControlDevice},
    {4551, controlDeviceName},
    {4552, controlX},
    {4553, controlY},
    {4554, controlZ},
    {4101, forceMagnitude<Effect::Up>},
    {4102, forceMagnitude<Effect::Down>},
    {4103, forceMagnitude<Effect::Left>},
    {4104, forceMagnitude<Effect::Right>},
    {4105, forceAngle},
    {4106, forceWithDuration<Effect::Chainsaw>},
    {4107, forceWithDuration<Effect::Shoot>},
    {4108, forceWithDuration<Effect::Impact>},
    {4110, forceWithDuration<Effect::WaterA>},
    {4109, forceNoEffect},
    {4112, forceAutoCenter<true>},
    {4113, forceAutoCenter<false>},
};

// Duration rules: 0 is infinite; the milliseconds rule keeps the milliseconds,
// the whole-seconds rule drops them; both add 50 ms.
int64_t millisecondsRule(int32_t d) { return d == 0 ? -1 : int64_t(d) * 1000 + 50000; }
// Results are in microseconds, -1 being infinite. For 1500 this gives 1050000 where the
// milliseconds rule gives 1550000, and 999 leaves only the added 50000. Widening to 64 bits comes
// before the multiplication, so long durations do not overflow.
int64_t wholeSecondsRule(int32_t d) { return d == 0 ? -1 : int64_t(d / 1000) * 1000000 + 50000; }

}  // namespace

// Works out an effect's parameters without touching a device. It checks no ranges: force has
// already limited the magnitude to 0..100, the angle to 0..360 and the duration to 0 or more.
dev::EffectSpec effectSpec(Effect effect, int32_t magnitude, int32_t angle, int32_t duration) {
    using Kind = dev::EffectSpec::Kind;
    dev::EffectSpec s;
    // Brings 0..100 to 0..10000, so 50 becomes 5000.
    const int32_t m = magnitude * 100;
    auto envelope = [&](int32_t attackLevel, int64_t attackTime, int32_t fadeLevel, int64_t fadeTime) {
        s.envelope = true;
        s.attackLevel = attackLevel;
        s.attackTimeUs = attackTime;
        s.fadeLevel = fadeLevel;
        s.fadeTimeUs = fadeTime;
    };
    // Directions are hundredths of a degree: an angle of 90 becomes 9000, the same as Left, and
    // 180 becomes 18000, the same as Up.
    auto directional = [&](int32_t direction) {
        s.kind = Kind::Constant;
        s.durationUs = 100000;
        s.direction = {direction, 0};
        envelope(10000, 0, 100, 100000);
        s.magnitude = m;
    };
    switch (effect) {
        case Effect::Up: directional(18000); break;
        case Effect::Down: directional(0); break;
        case Effect::Left: directional(9000); break;
        case Effect::Right: directional(27000); break;
        case Effect::Angle:
            directional(angle * 100);
            // Has to follow directional, which has just set the fixed 100000.
            s.durationUs = wholeSecondsRule(duration);
            break;
        case Effect::Chainsaw:
        case Effect::Impact: {
            // Serves as both attack and fade time. With both levels 0 the effect swells from
            // nothing and dies away again.
            const int64_t t = effect == Effect::Chainsaw ? 500000 : 100000;
            s.kind = Kind::Periodic;
            s.durationUs = millisecondsRule(duration);
            envelope(0, t, 0, t);
            s.magnitude = m;
            s.periodUs = effect == Effect::Chainsaw ? 50000 : 100000;
            break;
        }
        case Effect::Shoot:
            s.kind = Kind::Constant;
            s.durationUs = millisecondsRule(duration);
            // Begins at full level with no attack time and fades to 1000 over the last 200000
            // microseconds.
            envelope(10000, 0, 1000, 200000);
            s.magnitude = m;
            break;
        case Effect::WaterA:
        case Effect::WaterB:
            s.kind = Kind::Damper;
            s.cartesian = true;
            // The two halves of the water pair oppose each other along both axes, which is why
            // force treats them as one.
            s.direction = effect == Effect::WaterA ? std::array<int32_t, 2>{1, 1} : std::array<int32_t, 2>{-1, -1};
            s.durationUs = millisecondsRule(duration);
            // Half the scale of the other effects: magnitude 100 gives 5000, while the saturation
            // stays at 10000.
            s.positiveCoefficient = magnitude * 50;
            s.positiveSaturation = 10000;
            break;
    }
    return s;
}

// Starts no device, so it cannot fail. It clears the record of the last search, and the first
// joystick or control-device command then does the real start.
bool start() {
    in.lookedForDevices = false;
    in.requestedName.clear();
    in.currentName.clear();
    in.forceFeedback = false;
    return true;
}

void runStart() {
    in.x = 320;
    in.y = 240;
    in.z = 50;
    in.buttons = 0;
}

void poll() {
    // While inactive, all readings stay as they were, including keys last seen as held.
    if (!core::interp.active) return;
    dev::readKeyboard(in.keys);
    const dev::MouseReading m = dev::readMouse();
    // The position is clamped but the movement sum is not: at x 639 on a 640 wide screen, a dx of
    // 10 leaves x at 639 and adds 10 to moveX.
    in.x = std::clamp(in.x + m.dx, 0, screenWidth - 1);
    in.moveX += m.dx;
    in.y = std::clamp(in.y + m.dy, 0, screenHeight - 1);
    in.moveY += m.dy;
    in.z = std::clamp(in.z + m.dz, 0, 99);
    in.moveZ += m.dz;
    // Rebuilt from nothing at each poll; buttons 0 and 2 together give 1 + 4 = 5.
    in.buttons = 0;
    for (int i = 0; i < 4; ++i)
        if (m.buttons[i]) in.buttons |= 1 << i;
    if (in.startupJoystick.exists()) {
        // The joystick queries follow the start-up joystick, unless the selected device was asked
        // for under that same name, ignoring case; then its handle is read instead.
        const bool fromStartup = !in.selected.exists() || !equalIgnoringCase(in.requestedName, in.startupJoystick.name);
        dev::readJoystick(fromStartup ? in.startupJoystick.handle : in.selected.handle, in.joystick);
    }
    if (in.selected.exists()) dev::readJoystick(in.selected.handle, in.control);
}

// Starts the x and y sums anew; poll adds to them until the next call.
void resetMovement() {
    in.moveX = 0;
    in.moveY = 0;
}

// Gives up only the selected device and its effects; the start-up joystick and the device service
// stay until release.
void engineStop() { releaseSelected(); }

// Closes both joysticks before stopping the service they came from. Handles and flags are cleared
// on the way, so a second call does nothing, and a later joystick command would start the devices
// again.
void release() {
    releaseSelected();
    if (in.startupJoystick.exists()) dev::closeJoystick(in.startupJoystick.handle);
    in.startupJoystick = Device{};
    if (in.started) dev::stop();
    in.started = false;
    in.lookedForDevices = false;
}

// Passes window events on to the device layer. The queries do not see them until poll reads that
// layer. Char falls to the default, since characters arrive through setLastCharacter.
void windowMessage(const Message& m) {
    switch (m.kind) {
        case MessageKind::KeyDown: dev::keyEvent(m.key, true); break;
        case MessageKind::KeyUp: dev::keyEvent(m.key, false); break;
        case MessageKind::MouseMove: {
            // Window pixels to display pixels through the picture's placement.
            const platform::present::Point p = platform::present::toDisplay(m.x, m.y);
            dev::mouseMovedTo(p.x, p.y);
            break;
        }
        case MessageKind::LButtonDown: dev::mouseButton(0, true); break;
        case MessageKind::LButtonUp: dev::mouseButton(0, false); break;
        case MessageKind::RButtonDown: dev::mouseButton(1, true); break;
        case MessageKind::RButtonUp: dev::mouseButton(1, false); break;
        case MessageKind::MButtonDown: dev::mouseButton(2, true); break;
        case MessageKind::MButtonUp: dev::mouseButton(2, false); break;
        case MessageKind::MouseWheel: dev::mouseWheel(m.value); break;
        case MessageKind::Activate:
            // A device of the foreground window loses what it held when the window goes.
            if (m.value == 0) dev::resetKeyboardAndMouse();
            break;
        default: break;
    }
}

int32_t mouseX() { return in.x; }
int32_t mouseY() { return in.y; }
bool pointerShown() { return in.pointerShown; }
void setPointerSwitch(PointerSwitch onSwitch) { pointerSwitch = onSwitch; }

// The pointer is not moved here; the next active poll brings it inside the new limits. Both sizes
// must be at least 1, as std::clamp needs a lower bound no greater than the upper.
void setScreenSize(int32_t width, int32_t height) {
    screenWidth = width;
    screenHeight = height;
}
uint8_t lastCharacter() { return latestCharacter; }
void setLastCharacter(uint8_t c) { latestCharacter = c; }
void setMessagePump(MessagePump pump) { messagePump = pump; }

// Keeps the greater of the two, so a Read noted after a Wait does not hide it. This depends on the
// order None, Read, Wait in the enumeration.
void noteKeyDemand(KeyDemand demand) { keyDemand = std::max(keyDemand, demand); }
// Taking the demand also clears it, so each answer covers only what was noted since the one
// before.
KeyDemand takeKeyDemand() { return std::exchange(keyDemand, KeyDemand::None); }

core::HandlerTable inputHandlers() { return kHandlers; }

// Run through allResetHooks. A latch left set by an earlier run would let the first wait of the
// next complete at once, with no key or button pressed.
void resetInput() {
    in.waitKeyLatch = false;
    in.waitMouseLatch = false;
    in.pointerShown = true;
    in.moveX = in.moveY = 0;
    keyDemand = KeyDemand::None;
}

}  // namespace vantor::input
