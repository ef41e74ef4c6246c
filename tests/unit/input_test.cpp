// Input: the scan-code table, key and mouse state from window messages, the
// wait latches, joysticks through an SDL virtual joystick, and the
// force-feedback parameters.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <vector>

#include "runtime/core/checklist.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/errors.h"
#include "runtime/core/image.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/strings.h"
#include "runtime/host/host.h"
#include "runtime/host/input_script.h"
#include "runtime/input/input.h"
#include "runtime/platform/input.h"
#include "runtime/platform/window.h"
#include "tests/unit/test_image.h"

using namespace vantor;
namespace dev = platform::input;
using platform::window::Message;
using platform::window::MessageKind;

namespace {

TEST(ScanCodes, EveryPcKeyMapsToItsDirectInputCode) {
    struct Key {
        const char* sdlName;
        int code;
    };
    // SDL's key names against DirectInput's numbering, the whole 102/105-key
    // layout plus the Windows, menu and common media keys.
    const Key keys[] = {
        {"Escape", 1},
        {"1", 2},
        {"2", 3},
        {"3", 4},
        {"4", 5},
        {"5", 6},
        {"6", 7},
        {"7", 8},
        {"8", 9},
        {"9", 10},
        {"0", 11},
        {"-", 12},
        {"=", 13},
        {"Backspace", 14},
        {"Tab", 15},
        {"Q", 16},
        {"W", 17},
        {"E", 18},
        {"R", 19},
        {"T", 20},
        {"Y", 21},
        {"U", 22},
        {"I", 23},
        {"O", 24},
        {"P", 25},
        {"[", 26},
        {"]", 27},
        {"Return", 28},
        {"Left Ctrl", 29},
        {"A", 30},
        {"S", 31},
        {"D", 32},
        {"F", 33},
        {"G", 34},
        {"H", 35},
        {"J", 36},
        {"K", 37},
        {"L", 38},
        {";", 39},
        {"'", 40},
        {"`", 41},
        {"Left Shift", 42},
        {"\\", 43},
        {"Z", 44},
        {"X", 45},
        {"C", 46},
        {"V", 47},
        {"B", 48},
        {"N", 49},
        {"M", 50},
        {",", 51},
        {".", 52},
        {"/", 53},
        {"Right Shift", 54},
        {"Keypad *", 55},
        {"Left Alt", 56},
        {"Space", 57},
        {"CapsLock", 58},
        {"F1", 59},
        {"F2", 60},
        {"F3", 61},
        {"F4", 62},
        {"F5", 63},
        {"F6", 64},
        {"F7", 65},
        {"F8", 66},
        {"F9", 67},
        {"F10", 68},
        {"Numlock", 69},
        {"ScrollLock", 70},
        {"Keypad 7", 71},
        {"Keypad 8", 72},
        {"Keypad 9", 73},
        {"Keypad -", 74},
        {"Keypad 4", 75},
        {"Keypad 5", 76},
        {"Keypad 6", 77},
        {"Keypad +", 78},
        {"Keypad 1", 79},
        {"Keypad 2", 80},
        {"Keypad 3", 81},
        {"Keypad 0", 82},
        {"Keypad .", 83},
        {"F11", 87},
        {"F12", 88},
        {"F13", 100},
        {"F14", 101},
        {"F15", 102},
        {"Keypad =", 141},
        {"Keypad Enter", 156},
        {"Right Ctrl", 157},
        {"Mute", 160},
        {"Keypad /", 181},
        {"PrintScreen", 183},
        {"Right Alt", 184},
        {"Pause", 197},
        {"Home", 199},
        {"Up", 200},
        {"PageUp", 201},
        {"Left", 203},
        {"Right", 205},
        {"End", 207},
        {"Down", 208},
        {"PageDown", 209},
        {"Insert", 210},
        {"Delete", 211},
        {"Left GUI", 219},
        {"Right GUI", 220},
        {"Application", 221},
        {"Power", 222},
        {"Sleep", 223},
        {"AudioNext", 153},
        {"AudioPrev", 144},
        {"AudioPlay", 162},
        {"AudioStop", 164},
        {"VolumeDown", 174},
        {"VolumeUp", 176},
        {"Calculator", 161},
        {"Mail", 236},
        {"Computer", 235},
        {"AC Home", 178},
        {"AC Back", 234},
        {"AC Forward", 233},
    };
    // Collects the codes seen so far. An insert that fails means two names in the table share a
    // code, which comparing one key at a time would not show.
    std::set<int> codes;
    for (const Key& k : keys) {
        const int sdl = dev::sdlScancodeOfName(k.sdlName);
        // SDL answers 0 for a name it does not know. Stopping here keeps a misspelt name from
        // looking like a wrong entry in the mapping.
        ASSERT_NE(sdl, 0) << "SDL knows no key named " << k.sdlName;
        EXPECT_EQ(dev::scanCodeOf(sdl), k.code) << k.sdlName;
        EXPECT_TRUE(codes.insert(k.code).second) << "two keys give " << k.code;
    }
    // A scancode that is zero, negative or far too large gives 0, meaning no key.
    EXPECT_EQ(dev::scanCodeOf(0), 0);
    EXPECT_EQ(dev::scanCodeOf(-1), 0);
    EXPECT_EQ(dev::scanCodeOf(100000), 0);
}

// --- Handlers, driven through window messages like the host's window procedure ---

class InputCommands : public ::testing::Test {
protected:
    // Starts an idle program and then clears the input state that outlives a test: held keys,
    // mouse, movement and last character.
    void SetUp() override {
        test::startIdleProgram();
        // A fatal failure inside a called helper returns from that helper and not from here, so it
        // has to be asked for before going on.
        if (HasFatalFailure()) return;
        dev::resetKeyboardAndMouse();
        input::runStart();
        input::poll();
        // The movement is reset after the poll, so anything that poll picked up does not count in
        // the test.
        input::resetMovement();
        input::setLastCharacter(0);
    }
    void TearDown() override {
        core::releaseImage();
        // The quit state is not part of the image, so releasing the image does not clear it.
        platform::window::clearQuit();
    }
    // Hands the message straight to the input module, past the window's queue. Key, button and
    // position changes reach the commands at the next input::poll, which the tests call
    // themselves.
    void send(MessageKind kind, int32_t value = 0, int32_t key = 0, int32_t x = 0, int32_t y = 0) {
        input::windowMessage(Message{kind, value, key, x, y});
    }
    // The scancode goes in the message's `key` field, and `value` stays 0.
    void key(const char* name, bool down) {
        send(down ? MessageKind::KeyDown : MessageKind::KeyUp, 0, dev::sdlScancodeOfName(name));
    }
    // Runs one instruction `code [result] args...`; returns the raised code
    // (warnings take effect) and leaves the result in cell 0 / 2000.
    int run(int code, std::initializer_list<int32_t> args = {}, bool result = true, bool stringResult = false) {
        // Cleared so that the code read after the slice belongs to this instruction and not to an
        // earlier one.
        core::errors.code = 0;
        core::errors.running = false;
        platform::window::clearQuit();
        auto& cells = core::image.cells;
        std::vector<core::Word> words(1);
        words[0].n = code;
        // The instruction is laid out as the interpreter reads it: the code, then a word pointing
        // to the result cell if there is one, then a word for each argument.
        if (result) words.emplace_back().cell = &cells[stringResult ? 2000 : 0];
        int next = 9000;
        for (int32_t a : args) {
            // Arguments go into the integer constant cells from 9000 on, so the operand words
            // point at cells just as in a loaded program.
            cells[next].i = a;
            words.emplace_back().cell = &cells[next++];
        }
        const size_t end = words.size();
        // 259 follows the instruction. It is the SYNC that ends the slice if the instruction
        // itself has not ended it.
        words.emplace_back().n = 259;
        // The cursor is set once all words are in place. Adding a word can move the vector's
        // storage, and an earlier pointer would then dangle.
        core::interp.cursor = words.data();
        core::interp.endOfSlice = false;
        core::runSlice();
        // Counts from the word after the operands. 0 means the slice stopped there, and 1 that the
        // SYNC ran as well. For an instruction without operands, -1 means the cursor went back
        // onto it to run it again.
        cursorAfter = core::interp.cursor - words.data() - static_cast<long>(end);
        // Kept in a local before the shared state is put back, so that an error raised here does
        // not end whatever runs next.
        const int raised = core::errors.code;
        core::errors.running = true;
        platform::window::clearQuit();
        return raised;
    }
    int32_t value(int code, std::initializer_list<int32_t> args = {}) {
        // -99 marks a result that was not written. Without it, the answer of the previous query
        // could pass for a new one.
        core::image.cells[0].i = -99;
        run(code, args);
        return core::image.cells[0].i;
    }
    long cursorAfter = 0;  // cursor relative to the word after the instruction
};

TEST_F(InputCommands, KeysFollowThePollAndNamedKeysReadTheirScanCodes) {
    key("Right Ctrl", true);
    key("Up", true);
    EXPECT_EQ(value(4509, {200}), 0) << "not polled yet";
    input::poll();
    struct Case {
        int code;
        int32_t expected;
    };
    // Right Ctrl (157) and Up (200) are both held, so code 250 gives 157, the lower of the two,
    // while 4501 and 4505 read them as named keys.
    const Case cases[] = {{4501, 1}, {4502, 0}, {4503, 0}, {4504, 0}, {4505, 1},
                          {4506, 0}, {4507, 0}, {4508, 0}, {4510, 0}, {250, 157}};
    for (const Case& c : cases) EXPECT_EQ(value(c.code), c.expected) << c.code;
    EXPECT_EQ(value(4509, {157}), 1);
    // 256 and -1 lie outside the range of key codes 0 to 255. They read as not held.
    EXPECT_EQ(value(4509, {256}), 0);
    EXPECT_EQ(value(4509, {-1}), 0);
    // Right Ctrl is still held from before. Together with Space (57) and Escape (1) the lowest
    // code is now 1.
    key("Up", false);
    key("Space", true);
    key("Escape", true);
    input::poll();
    EXPECT_EQ(value(250), 1) << "SCANCODE gives the lowest code held";
    EXPECT_EQ(value(4508), 1);
    EXPECT_EQ(value(4501), 0);
    // Value 0 means the window lost the focus. No key release is sent, so the keys must be dropped
    // by this message alone.
    send(MessageKind::Activate, 0);
    input::poll();
    EXPECT_EQ(value(250), 0) << "keys are let go when the window loses the focus";
}

TEST_F(InputCommands, QueriesPollAgainOnlyWhenTheInterpreterAsks) {
    key("A", true);
    EXPECT_EQ(value(250), 0) << "a slice starts with no poll asked for";
    // Mid-slice the interpreter sets the flag (manual refresh, every 201 instructions).
    core::Word resultWord;
    // The handler is called directly, because running a slice would clear the poll flag first. The
    // cursor stands on the result word, where the handler expects it once the code word has been
    // read.
    resultWord.cell = &core::image.cells[0];
    core::interp.cursor = &resultWord;
    // The key was sent but not polled since. If the query did not poll by itself, it would still
    // answer 0 here instead of 30, the code of A.
    core::interp.pollNeeded = true;
    for (const core::HandlerEntry& e : input::inputHandlers())
        if (e.code == 250) e.fn();
    EXPECT_EQ(core::image.cells[0].i, 30) << "the flag made the query poll";
    EXPECT_TRUE(core::interp.pollNeeded) << "SCANCODE asks for a fresh poll afterwards";
}

TEST_F(InputCommands, MouseMovesByMessagesClampsToTheDisplayAndResetsMovementEachFrame) {
    // The first move sets the reference point and counts as no movement. The second differs from
    // it by 30 and -10, and the position goes from the centre (320, 240) to (350, 230).
    send(MessageKind::MouseMove, 0, 0, 100, 100);
    send(MessageKind::MouseMove, 0, 0, 130, 90);
    send(MessageKind::MouseWheel, 2);
    send(MessageKind::RButtonDown);
    input::poll();
    struct Case {
        int code;
        int32_t expected;
    };
    // Two wheel steps of 120 each make 240 for code 432. The right button is bit value 2 in code
    // 238.
    for (Case c :
         {Case{239, 350}, Case{240, 230}, Case{241, 30}, Case{244, -10}, Case{431, 99}, Case{432, 240}, Case{238, 2}})
        EXPECT_EQ(value(c.code), c.expected) << c.code;
    // Clears the movement of the frame but not the wheel position, which goes on from 240 and
    // falls by 120 with the next step.
    input::resetMovement();
    send(MessageKind::MouseWheel, -1);
    send(MessageKind::RButtonUp);
    input::poll();
    for (Case c : {Case{241, 0}, Case{244, 0}, Case{431, 0}, Case{432, 120}, Case{238, 0}})
        EXPECT_EQ(value(c.code), c.expected) << c.code << " after the frame ended";

    EXPECT_EQ(run(246, {-5, 10000}, false), 0);
    EXPECT_EQ(cursorAfter, 0) << "POSITION MOUSE ends the slice under SYNC OFF";
    EXPECT_EQ(value(239), -5) << "and stores the values as given";
    EXPECT_EQ(value(240), 10000);
    // The stored values are brought into the 640 x 480 display by this poll, not by the command:
    // -5 becomes 0 and 10000 becomes 479.
    input::poll();
    EXPECT_EQ(value(239), 0);
    EXPECT_EQ(value(240), 479);
}

TEST_F(InputCommands, WaitKeyCompletesOnceACharacterCameAndWent) {
    // Each run: cursorAfter -1 means the cursor went back onto WAIT KEY.
    run(263, {}, false);
    EXPECT_EQ(cursorAfter, -1);
    // The wait needs two things in turn, a character being seen and then being gone. A run that
    // finds the character just notes it and goes back to waiting.
    input::setLastCharacter('a');
    run(263, {}, false);
    EXPECT_EQ(cursorAfter, -1) << "held: the character is still there";
    // 264 waits in the same way. Its run while the character is held does not use up what 263 has
    // noted.
    run(264, {}, false);
    EXPECT_EQ(cursorAfter, -1);
    input::setLastCharacter(0);
    // The character has gone after being seen, so this run completes and the slice goes on through
    // the SYNC behind it.
    run(263, {}, false);
    EXPECT_EQ(cursorAfter, 1) << "completed; SYNC ran";

    send(MessageKind::LButtonDown);
    // The button goes through the same two stages. Each change needs a poll before the command can
    // see it.
    input::poll();
    run(265, {}, false);
    EXPECT_EQ(cursorAfter, -1);
    send(MessageKind::LButtonUp);
    input::poll();
    run(265, {}, false);
    EXPECT_EQ(cursorAfter, 1);
}

TEST_F(InputCommands, InkeyGivesTheLastCharacter) {
    input::setLastCharacter('Q');
    run(228, {}, true, true);
    EXPECT_STREQ(core::stringOf(core::image.cells[2000]), "Q");
    // With no character the result is overwritten by an empty string, so the earlier "Q" must not
    // remain.
    input::setLastCharacter(0);
    run(228, {}, true, true);
    EXPECT_STREQ(core::stringOf(core::image.cells[2000]), "");
}

TEST_F(InputCommands, WithoutAForceFeedbackDeviceForceCommandsRaise4101) {
    struct Case {
        int code;
        std::vector<int32_t> args;
    };
    // The operands vary widely, -3 included, and each command must still report 4101: the missing
    // device is what counts, whatever the operands are.
    const Case cases[] = {{4101, {101}},         {4102, {50}},     {4103, {50}},     {4104, {50}},
                          {4105, {50, 400, -1}}, {4106, {50, 10}}, {4107, {-3, 10}}, {4108, {50, 10}},
                          {4110, {50, 10}},      {4109, {}},       {4112, {}},       {4113, {}}};
    for (const Case& c : cases) {
        int raised = 0;
        // run takes an initializer list, which cannot be made from a vector, so each operand count
        // is spelled out. A case with more than three operands would run nothing, leave `raised`
        // at 0 and fail the check below.
        switch (c.args.size()) {
            case 0: raised = run(c.code, {}, false); break;
            case 1: raised = run(c.code, {c.args[0]}, false); break;
            case 2: raised = run(c.code, {c.args[0], c.args[1]}, false); break;
            case 3: raised = run(c.code, {c.args[0], c.args[1], c.args[2]}, false); break;
        }
        EXPECT_EQ(raised, 4101) << c.code;
        // The operands have been read although the command failed, and the error ended the slice
        // before the SYNC ran.
        EXPECT_EQ(cursorAfter, 0) << c.code << ": cursor past the operands";
    }
    // A known text goes into the result cell first, so that the check below can tell an untouched
    // cell from one that was cleared.
    core::storeString(core::image.cells[2000], "kept");
    EXPECT_EQ(run(4551, {}, true, true), 4002);
    EXPECT_STREQ(core::stringOf(core::image.cells[2000]), "kept");
}

// --- Joysticks through an SDL virtual joystick ---

class VirtualJoystick : public InputCommands {
protected:
    void SetUp() override {
        InputCommands::SetUp();
        // The order matters. Open input is released, the device layer is started so that the pad
        // can be attached, and input starts last and finds the pad in place.
        input::release();
        ASSERT_TRUE(dev::start());
        index = dev::attachVirtualJoystick("Vantor Test Pad", 8, 4);
        ASSERT_GE(index, 0);
        ASSERT_TRUE(input::start());
    }
    // Lets go of the joystick before the base class releases the image and clears the quit state.
    void TearDown() override {
        input::release();
        InputCommands::TearDown();
    }
    // Stays -1 until the pad is attached. The tests use it to set the pad's axes and buttons.
    int index = -1;
};

TEST_F(VirtualJoystick, StartUpJoystickReadsWithDeadZoneAndDirectInputRanges) {
    dev::setVirtualAxis(index, 0, -32767);
    dev::setVirtualAxis(index, 1, 1000);  // inside the 10% dead zone
    dev::setVirtualAxis(index, 2, 32767);
    dev::setVirtualAxis(index, 6, -32768);
    dev::setVirtualButton(index, 1, true);
    input::poll();
    struct Case {
        int code;
        int32_t expected;
    };
    // Axis 0 at its low end gives -1000 in code 4529 and also sets 4521, one of the four direction
    // queries. Axis 1 lies in the dead zone and reads 0 in 4530, and axis 2 at its high end gives
    // 1000 in 4531.
    const Case cases[] = {{4521, 1}, {4522, 0},     {4523, 0}, {4524, 0},    {4525, 0}, {4526, 1},    {4527, 0},
                          {4528, 0}, {4529, -1000}, {4530, 0}, {4531, 1000}, {4532, 0}, {4533, 32768}};
    for (const Case& c : cases) EXPECT_EQ(value(c.code), c.expected) << c.code;
    dev::setVirtualAxis(index, 0, 32767);
    dev::setVirtualButton(index, 1, false);
    // Button 0 is read by code 4525 and button 1 by 4526. At the same time axis 0 moves to its
    // high end, which sets 4522 in place of 4521.
    dev::setVirtualButton(index, 0, true);
    input::poll();
    EXPECT_EQ(value(4522), 1);
    EXPECT_EQ(value(4525), 1);
    EXPECT_EQ(value(4526), 0);
}

TEST_F(InputCommands, TheStartUpJoystickIsLookedForAtFirstUseSoAPadAttachedAfterStartIsFound) {
    input::release();
    // Counts device starts, so comparing it after input::start shows whether that call started
    // one.
    const int startsBefore = dev::startCount();
    ASSERT_TRUE(input::start());
    EXPECT_EQ(dev::startCount(), startsBefore) << "a run's start starts no device";
    ASSERT_TRUE(dev::start());  // the pad arrives after the run started (the script's way to attach one)
    const int pad = dev::attachVirtualJoystick("Late Pad", 8, 4);
    ASSERT_GE(pad, 0);
    dev::setVirtualAxis(pad, 0, 32767);
    // This poll comes before a joystick function has been used, so the pad is not open yet. The
    // query that follows has to open it and also read it.
    input::poll();
    EXPECT_EQ(value(4529), 1000) << "the first joystick function opens the pad and reads it at once";
    // The base fixture does not release input, so a test that opens a pad has to do it.
    input::release();
}

TEST_F(VirtualJoystick, ControlDevicesAreListedAndSelectedByExactName) {
    ASSERT_EQ(run(4001, {}, false), 0);
    ASSERT_TRUE(core::checklist.filled);
    ASSERT_GE(core::checklist.count, 1);
    bool listed = false;
    // The machine may have other devices, so the pad is searched for by name and no position in
    // the list is assumed.
    for (int i = 0; i < core::checklist.count; ++i)
        if (std::string(core::checklist.entries[i].text) == "Vantor Test Pad") {
            listed = true;
            EXPECT_EQ(core::checklist.entries[i].a, 0) << "a virtual joystick has no force feedback";
        }
    EXPECT_TRUE(listed);

    core::image.cells[13000].s = core::newString("vantor test pad");
    std::vector<core::Word> words(3);
    // run passes integers, but this command takes a string. The name is therefore stored in a
    // string constant cell and the words are built by hand, with the same state set before and
    // after as in run.
    auto setControl = [&](const char* name) {
        core::storeString(core::image.cells[13000], name);
        core::errors.code = 0;
        core::errors.running = false;
        words[0].n = 4002;
        words[1].cell = &core::image.cells[13000];
        words[2].n = 259;
        core::interp.cursor = words.data();
        core::interp.endOfSlice = false;
        core::runSlice();
        core::errors.running = true;
        platform::window::clearQuit();
        return core::errors.code;
    };
    EXPECT_EQ(setControl("vantor test pad"), 4001) << "names compare in exact case";
    // A name that does not match selects nothing, so asking for the device's name still raises
    // 4002.
    EXPECT_EQ(run(4551, {}, true, true), 4002);
    EXPECT_EQ(setControl("Vantor Test Pad"), 0);
    EXPECT_EQ(run(4551, {}, true, true), 0);
    EXPECT_STREQ(core::stringOf(core::image.cells[2000]), "Vantor Test Pad");
    dev::setVirtualAxis(index, 1, 1000);  // the control device has no dead zone
    input::poll();
    // 1000 of 32767 on a scale of 1000 is 30.5, rounded to 31. The start-up joystick alone gives 0
    // for the same position, as it lies in its dead zone.
    EXPECT_EQ(value(4553), 31);
    EXPECT_EQ(value(4530), 31) << "selected under the start-up joystick's name: read without dead zone";
    EXPECT_EQ(run(4101, {50}, false), 4101) << "selected, but without force feedback";
}

// --- Force-feedback parameters ---

TEST(ForceEffects, ProgramValuesBecomeDirectInputEffects) {
    using input::Effect;
    using Kind = dev::EffectSpec::Kind;
    struct Case {
        Effect effect;
        int32_t magnitude, angle, duration;
        Kind kind;
        int32_t direction0;
        int64_t durationUs;
    };
    // Durations go in as milliseconds and come out as microseconds with 50 ms added: 10 gives
    // 60000 and 300 gives 350000. For Angle, 1999 counts as 1000 before the 50 is added, while
    // Shoot keeps it and gets 2049000. A duration of 0 means endless for Angle and Impact, shown
    // as -1. Directions are hundredths of a degree, so 90 becomes 9000.
    const Case cases[] = {
        {Effect::Up, 50, 0, 0, Kind::Constant, 18000, 100000},
        {Effect::Down, 50, 0, 0, Kind::Constant, 0, 100000},
        {Effect::Left, 50, 0, 0, Kind::Constant, 9000, 100000},
        {Effect::Right, 50, 0, 0, Kind::Constant, 27000, 100000},
        {Effect::Angle, 50, 90, 1999, Kind::Constant, 9000, 1050000},
        {Effect::Angle, 50, 90, 0, Kind::Constant, 9000, -1},
        {Effect::Shoot, 50, 0, 1999, Kind::Constant, 0, 2049000},
        {Effect::Chainsaw, 50, 0, 10, Kind::Periodic, 0, 60000},
        {Effect::Impact, 50, 0, 0, Kind::Periodic, 0, -1},
        {Effect::WaterA, 50, 0, 300, Kind::Damper, 1, 350000},
        {Effect::WaterB, 50, 0, 300, Kind::Damper, -1, 350000},
    };
    for (const Case& c : cases) {
        const dev::EffectSpec s = input::effectSpec(c.effect, c.magnitude, c.angle, c.duration);
        // The loop variable is a reference into the array, so the distance between the addresses
        // is the index of the case.
        const int i = int(&c - cases);
        EXPECT_EQ(s.kind, c.kind) << i;
        EXPECT_EQ(s.direction[0], c.direction0) << i;
        EXPECT_EQ(s.durationUs, c.durationUs) << i;
        // A damper works with coefficients instead of a magnitude, so it is left out here. For the
        // others 50 percent becomes 5000 of 10000.
        if (c.kind != Kind::Damper) {
            EXPECT_EQ(s.magnitude, 5000) << i;
        }
    }
    const auto chainsaw = input::effectSpec(Effect::Chainsaw, 100, 0, 10);
    EXPECT_EQ(chainsaw.periodUs, 50000);
    EXPECT_TRUE(chainsaw.envelope);
    // Attack and fade are fixed at half a second each, although this effect lasts just 60 ms: the
    // envelope is not fitted to the duration.
    EXPECT_EQ(chainsaw.attackTimeUs, 500000);
    EXPECT_EQ(chainsaw.fadeTimeUs, 500000);
    const auto shoot = input::effectSpec(Effect::Shoot, 100, 0, 10);
    EXPECT_EQ(shoot.attackLevel, 10000);
    EXPECT_EQ(shoot.fadeLevel, 1000);
    EXPECT_EQ(shoot.fadeTimeUs, 200000);
    const auto water = input::effectSpec(Effect::WaterA, 40, 0, 10);
    EXPECT_TRUE(water.cartesian);
    EXPECT_FALSE(water.envelope);
    // A strength of 40 gives 2000, so the coefficient grows by 50 per percent, half as fast as the
    // magnitude of the other effects. The negative side stays at 0.
    EXPECT_EQ(water.positiveCoefficient, 2000);
    EXPECT_EQ(water.negativeCoefficient, 0);
    EXPECT_EQ(water.positiveSaturation, 10000);
    EXPECT_EQ(water.negativeSaturation, 0);
}

TEST(ForceEffects, DirectInputUnitsBecomeSdlHapticUnits) {
    using input::Effect;
    const dev::HapticParams up = dev::hapticParams(input::effectSpec(Effect::Up, 100, 0, 0));
    EXPECT_EQ(up.directionType, 0) << "polar";
    EXPECT_EQ(up.direction[0], 18000) << "both count hundredths of degrees clockwise from north";
    EXPECT_EQ(up.lengthMs, 100u);
    // Levels go from a scale of 10000 to one of 32767, and fractions are dropped: 10000 becomes
    // 32767, and the fade level 327 is what 100 becomes.
    EXPECT_EQ(up.level, 32767);
    EXPECT_EQ(up.attackLevel, 32767);
    EXPECT_EQ(up.attackLength, 0);
    EXPECT_EQ(up.fadeLevel, 327);
    EXPECT_EQ(up.fadeLength, 100);

    const dev::HapticParams half = dev::hapticParams(input::effectSpec(Effect::Angle, 50, 360, 0));
    // 5000 of 10000 would be 16383.5 and is cut to 16383.
    EXPECT_EQ(half.level, 16383);
    // 360 degrees is passed on as 36000 and is not wrapped round to 0.
    EXPECT_EQ(half.direction[0], 36000);
    EXPECT_EQ(half.lengthMs, 0xFFFFFFFFu) << "infinite";

    const dev::HapticParams saw = dev::hapticParams(input::effectSpec(Effect::Chainsaw, 100, 0, 1999));
    // 1999 ms plus the added 50 gives 2049 ms. Times are converted from microseconds back to
    // milliseconds here.
    EXPECT_EQ(saw.lengthMs, 2049u);
    EXPECT_EQ(saw.periodMs, 50);
    EXPECT_EQ(saw.magnitude, 32767);
    EXPECT_EQ(saw.attackLength, 500);
    EXPECT_EQ(saw.fadeLength, 500);

    const dev::HapticParams water = dev::hapticParams(input::effectSpec(Effect::WaterB, 100, 0, 0));
    EXPECT_EQ(water.directionType, 1) << "Cartesian";
    EXPECT_EQ(water.direction[0], -1);
    EXPECT_EQ(water.direction[1], -1);
    // The positive side becomes SDL's right and the negative side its left. The two scales differ:
    // a coefficient of 5000 goes to 16383 on the scale of 32767, while the full saturation of
    // 10000 goes to 65535.
    EXPECT_EQ(water.rightCoeff, 16383);
    EXPECT_EQ(water.leftCoeff, 0);
    EXPECT_EQ(water.rightSat, 65535);
    EXPECT_EQ(water.leftSat, 0);
}

TEST(JoystickAxes, DeadZoneReadsZeroAndTheRestScalesToTheFullRange) {
    struct Case {
        int32_t sdl;
        int deadZone;
        int32_t expected;
    };
    // The dead zone is given in ten-thousandths of the range, so 1000 covers the first 3276 steps
    // each way. Beyond it the scale starts again from 0: 18022 is halfway between 3276.7 and 32767
    // and gives 500. -32768 still gives -1000, and a zone of 10000 leaves no range to scale, so
    // the answer is 0.
    const Case cases[] = {{0, 1000, 0},        {3276, 1000, 0},       {-3276, 1000, 0},
                          {32767, 1000, 1000}, {-32768, 1000, -1000}, {18022, 1000, 500},
                          {16384, 0, 500},     {-16384, 0, -500},     {32767, 10000, 0}};
    for (const Case& c : cases) EXPECT_EQ(dev::axisValue(c.sdl, c.deadZone), c.expected) << c.sdl << " " << c.deadZone;
}

}  // namespace

namespace {

// A scripted run drives the joystick through SDL's virtual joystick, so the
// start-up joystick path is the real one.
TEST_F(InputCommands, InputScriptJoystickEventsReachTheStartUpJoystick) {
    // The input opened by the fixture is released first, because the pad has to be attached before
    // input starts.
    input::release();
    host::InputScript script;
    std::string error;
    ASSERT_TRUE(
        script.parse("2 joystick axis 0 -32768\n2 joystick press 0\n3 joystick axis 0 32767\n"
                     "3 joystick release 0\n",
                     error))
        << error;
    // The script is asked whether it uses a joystick at all, and the pad is attached in a separate
    // step.
    ASSERT_TRUE(script.usesJoystick());
    ASSERT_TRUE(script.attachDevices());
    ASSERT_TRUE(input::start());
    // Delivery moves the virtual pad's axis and button. The commands see the change after the poll
    // that follows.
    script.deliver(2);
    input::poll();
    EXPECT_EQ(value(4521), 1);
    EXPECT_EQ(value(4525), 1);
    script.deliver(3);
    input::poll();
    EXPECT_EQ(value(4521), 0);
    EXPECT_EQ(value(4522), 1);
    EXPECT_EQ(value(4525), 0);
    input::release();

    // The first three are out of range: axis 8, value 40000 and button 32. The fourth names no
    // known action, and the last lacks the axis value.
    for (const char* bad : {"1 joystick axis 8 0", "1 joystick axis 0 40000", "1 joystick press 32",
                            "1 joystick wiggle 0", "1 joystick axis 0"}) {
        EXPECT_FALSE(script.parse(bad, error)) << bad;
        // Searching backwards from position 0 can match at the start of the text alone, so this
        // checks that the message begins with the line number.
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
    }
}

}  // namespace
