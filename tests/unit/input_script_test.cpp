// Input scripts: what each event line posts and which lines are refused.
#include <gtest/gtest.h>

#include "runtime/host/input_script.h"

namespace vantor {
namespace {

using platform::window::Message;
using platform::window::MessageKind;

// Takes messages until the queue is empty or a Quit comes up. The Quit is not part of the result.
std::vector<Message> drain() {
    std::vector<Message> out;
    Message m;
    while (platform::window::peekMessage(m) && m.kind != MessageKind::Quit) out.push_back(m);
    return out;
}

TEST(InputScript, EventsArePostedBeforeTheirFrameInScriptOrder) {
    // The message queue does not belong to the script, so messages left by earlier tests would
    // otherwise turn up in the first drain.
    platform::window::clearMessages();
    host::InputScript script;
    std::string error;
    ASSERT_TRUE(
        script.parse("# comment\n"
                     "3 key escape\n"
                     "  2 char a b\r\n"
                     "3 click right 10 20\n"
                     "5 keydown F11\n"
                     "6 keyup f11\n"
                     "6 press left\n"
                     "6 release left 1 2\n"
                     "7 mouse -5 7\n"
                     "7 wheel -2\n"
                     "8 deactivate\n"
                     "8 activate\n"
                     "9 close\n",
                     error))
        << error;
    EXPECT_FALSE(script.deliver(1));
    ASSERT_TRUE(script.deliver(2));
    std::vector<Message> two = drain();
    // "a b" gives three characters: the blank inside the text counts, the carriage return at the
    // end does not.
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[1].kind, MessageKind::Char);
    EXPECT_EQ(two[1].value, ' ');

    ASSERT_TRUE(script.deliver(3));
    struct Expect {
        MessageKind kind;
        int32_t value, key, x, y;
    };
    // A key event posts the press and its character but holds back the release. A click posts a
    // move to its position, then press and release, all in the same frame. 27 is Escape both as
    // key value and as character, and 41 is its SDL scancode.
    const std::vector<Expect> three = {
        {MessageKind::KeyDown, 27, 41, 0, 0},   {MessageKind::Char, 27, 0, 0, 0},
        {MessageKind::MouseMove, 0, 0, 10, 20}, {MessageKind::RButtonDown, 0, 0, 10, 20},
        {MessageKind::RButtonUp, 0, 0, 10, 20},
    };
    std::vector<Message> got = drain();
    ASSERT_EQ(got.size(), three.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, three[i].kind) << i;
        EXPECT_EQ(got[i].value, three[i].value) << i;
        EXPECT_EQ(got[i].key, three[i].key) << i;
        EXPECT_EQ(got[i].x, three[i].x) << i;
        EXPECT_EQ(got[i].y, three[i].y) << i;
    }
    // A late delivery brings everything due up to that frame, first the
    // release of `key escape`, which comes in the frame after its press.
    ASSERT_TRUE(script.deliver(9));
    std::vector<Message> rest = drain();
    // The eleven are the late Escape release, F11 down and up, the left press, a move and the left
    // release, the mouse move, the wheel, two activations and the close. The press has no
    // coordinates and so brings no move, while the release has them and does.
    ASSERT_EQ(rest.size(), 11u);
    EXPECT_EQ(rest[0].kind, MessageKind::KeyUp);
    EXPECT_EQ(rest[0].value, 27);
    EXPECT_EQ(rest[1].kind, MessageKind::KeyDown);
    // 0x7A is the Windows virtual-key code of F11. The key name is accepted in either case.
    EXPECT_EQ(rest[1].value, 0x7A);
    EXPECT_EQ(rest[3].kind, MessageKind::LButtonDown);
    EXPECT_EQ(rest[6].kind, MessageKind::MouseMove);
    EXPECT_EQ(rest[6].x, -5);
    EXPECT_EQ(rest[7].value, -2);
    EXPECT_EQ(rest[8].value, 0);
    EXPECT_EQ(rest[9].value, 1);
    EXPECT_EQ(rest[10].kind, MessageKind::Destroy);
    // Nothing is left to post, so even a much later frame reports no delivery.
    EXPECT_FALSE(script.deliver(100));
}

TEST(InputScript, BadLinesAreRefusedWithTheirLineNumber) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"0 key A\n", "line 1: expected a frame number (1 or more)"},
        {"x key A\n", "line 1: expected a frame number (1 or more)"},
        {"\n1 key NOSUCHKEY\n", "line 2: unknown key 'NOSUCHKEY'"},
        {"1 jump\n", "line 1: unknown event 'jump'"},
        {"1 mouse 5\n", "line 1: mouse needs X Y"},
        {"1 click up\n", "line 1: expected left, right or middle"},
        {"1 click left 5\n", "line 1: expected X Y"},
        {"1 char\n", "line 1: char needs text"},
        {"1 close now\n", "line 1: unexpected text after the event"},
    };
    for (const Case& c : cases) {
        host::InputScript script;
        std::string error;
        EXPECT_FALSE(script.parse(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // A refused script holds no events that a later delivery could post.
        EXPECT_TRUE(script.empty());
    }
}

}  // namespace
}  // namespace vantor
