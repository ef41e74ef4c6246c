// The `type` event of input scripts: one character per frame.
#include <gtest/gtest.h>

#include "runtime/host/input_script.h"

namespace vantor::host {
namespace {

using platform::window::Message;
using platform::window::MessageKind;

// Parses a script that types `1 2` from frame 4 and presses Return at frame 7, then delivers
// frames 1 to 7 and drains the window's message queue after each. The Char messages must join to
// `1 2` plus a carriage return, at most one per frame.
TEST(InputScriptTyping, TypeSpreadsItsCharactersOverFrames) {
    platform::window::clearMessages();
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("4 type 1 2\n7 key return\n", error)) << error;
    std::string typed;
    for (int frame = 1; frame <= 7; ++frame) {
        script.deliver(frame);
        Message m;
        int chars = 0;
        while (platform::window::peekMessage(m) && m.kind != MessageKind::Quit)
            if (m.kind == MessageKind::Char) typed += char(m.value), ++chars;
        EXPECT_LE(chars, 1) << "frame " << frame;
    }
    EXPECT_EQ(typed, "1 2\r");
    EXPECT_FALSE(script.parse("1 type\n", error));
}

}  // namespace
}  // namespace vantor::host
