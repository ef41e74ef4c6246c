// Every 3D command checks its operands in order and raises the error of the
// first that fails: a table of commands run after a common scene (cube 1
// with limb 1, so the backdrop exists too) with the code each must raise.
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "tests/unit/display_program.h"

namespace vantor::test {
namespace {

using Operand = std::variant<int32_t, float>;
struct Instruction {
    int code;
    std::vector<Operand> operands;
    char result = 0;  // a function: 'L' or 'F', the type of the result cell that comes first
};

// Command codes.
constexpr int kMakeObject = 7008, kMakeCube = 7043, kAddLimb = 7011, kLinkLimb = 7016, kOffsetLimb = 7013,
              kRotateLimb = 7014, kTextureLimb = 7012, kPositionObject = 7021, kRotateObject = 7022,
              kXRotateObject = 7028, kFadeObject = 7034, kTextureObject = 7035, kObjectExist = 7511, kLimbExist = 7521,
              kLimbPositionX = 7533, kDeleteMesh = 7002, kMakeMeshFromObject = 7004, kChangeMesh = 7027,
              kTurnCameraLeft = 7058, kSetCameraRange = 7081, kRotateCamera = 7053, kSetAmbientLight = 7911,
              kTextureBackdrop = 7923, kScrollLimbTexture = 7202, kHideLimb = 7019;

// Appends one instruction to the program's code: the command code, then one cell reference per
// operand. Literals become constant cells of their own type.
void emit(DisplayProgram& p, const Instruction& in) {
    std::vector<int> cells;
    // A function's result cell has to precede its operands. 'F' selects the float variable and any
    // other nonzero letter the integer one; 0 marks a plain command, which gets no result cell.
    if (in.result) cells.push_back(in.result == 'F' ? kFloatVar : kIntVar);
    for (const Operand& o : in.operands)
        cells.push_back(std::holds_alternative<int32_t>(o) ? p.intConst(std::get<int32_t>(o))
                                                           : p.floatConst(std::get<float>(o)));
    p.contents.code.push_back(in.code);
    for (int c : cells) p.contents.code.push_back(compiler::cellRef(c));
}

// `what` labels the row in a failure message. `extraSetup` runs after the common scene and before
// `failing`, and `error` is the code expected at the end, 0 for none.
struct Case {
    const char* what;
    std::vector<Instruction> extraSetup;
    Instruction failing;
    int error;
};

// Leaves object 1 with limbs 0 and 1 and nothing else, so the tables can use object 2, limb 2 or
// mesh 1 as numbers in range but not yet made.
const std::vector<Instruction> kScene = {
    {kMakeCube, {1, 10.0f}},
    {kAddLimb, {1, 1, 0}},
};

// Builds and runs a fresh program for the row, so nothing a row adds to its program carries over
// to the next. The error code is read once, after the run, and does not say which instruction
// raised it: the setup commands must succeed themselves for the result to belong to `failing`.
int runCase(const Case& c) {
    DisplayProgram p;
    for (const Instruction& in : kScene) emit(p, in);
    for (const Instruction& in : c.extraSetup) emit(p, in);
    emit(p, c.failing);
    p.op(kEnd, {});
    p.start();
    p.runToEnd();
    return errorCode();
}

// Numbers out of range and numbers merely not in use have separate codes: object 65536 gives 7006,
// object 2 gives 7008. Some rows break two rules at once to pin the order of the checks: texturing
// missing limb 9 with image 70000 gives the image's 501, and a camera range of 1 to 0 gives 110
// for the zero rather than 7912 for far not exceeding near. Links must not form a loop: with limb
// 2 under limb 1, putting 1 under 2 gives 7025.
TEST(SceneErrors, FirstFailingCheckRaisesItsCode) {
    const Case cases[] = {
        {"object 0", {}, {kObjectExist, {0}, 'L'}, 7006},
        {"object 65536", {}, {kPositionObject, {65536, 0.0f, 0.0f, 0.0f}}, 7006},
        {"object not made", {}, {kPositionObject, {2, 0.0f, 0.0f, 0.0f}}, 7008},
        {"object made twice", {}, {kMakeCube, {1, 5.0f}}, 7007},
        {"angle below 0", {}, {kRotateObject, {1, -1.0f, 0.0f, 0.0f}}, 7019},
        {"angle above 360", {}, {kRotateObject, {1, 0.0f, 360.5f, 0.0f}}, 7019},
        {"one-axis angle", {}, {kXRotateObject, {1, 361.0f}}, 7019},
        {"fade above 100", {}, {kFadeObject, {1, 101}}, 7031},
        {"fade below 0", {}, {kFadeObject, {1, -1}}, 7031},
        {"make object: mesh range", {}, {kMakeObject, {3, 70000, 0}}, 7001},
        {"make object: mesh missing", {}, {kMakeObject, {3, 4, 0}}, 7003},
        {"make object: image range", {}, {kMakeObject, {3, 0, 70000}}, 501},
        {"make object: image missing", {}, {kMakeObject, {3, 0, 5}}, 502},
        {"texture object: image missing", {}, {kTextureObject, {1, 5}}, 502},
        {"add limb after a gap", {}, {kAddLimb, {1, 3, 0}}, 7026},
        {"add limb 0", {}, {kAddLimb, {1, 0, 0}}, 7022},
        {"add limb past the table", {}, {kAddLimb, {1, 32, 0}}, 7022},
        {"add limb twice", {}, {kAddLimb, {1, 1, 0}}, 7024},
        {"add limb: mesh missing", {}, {kAddLimb, {1, 2, 9}}, 7003},
        {"link limb to itself", {}, {kLinkLimb, {1, 1, 1}}, 7021},
        {"link to a limb outside the table", {}, {kLinkLimb, {1, 1, 40}}, 7021},
        {"link to a missing limb", {}, {kLinkLimb, {1, 1, 5}}, 7023},
        {"link the root under its child", {}, {kLinkLimb, {1, 0, 1}}, 7025},
        {"link a parent under its own child",
         {{kAddLimb, {1, 2, 0}}, {kLinkLimb, {1, 2, 1}}},
         {kLinkLimb, {1, 1, 2}},
         7025},
        {"link twice", {{kAddLimb, {1, 2, 0}}, {kLinkLimb, {1, 2, 1}}}, {kLinkLimb, {1, 2, 0}}, 7027},
        {"offset a missing limb", {}, {kOffsetLimb, {1, 2, 0.0f, 0.0f, 0.0f}}, 7023},
        {"offset limb -1", {}, {kOffsetLimb, {1, -1, 0.0f, 0.0f, 0.0f}}, 7021},
        {"rotate limb past 360", {}, {kRotateLimb, {1, 1, 361.0f, 0.0f, 0.0f}}, 7019},
        {"hide a missing limb", {}, {kHideLimb, {1, 2}}, 7023},
        {"texture limb: image before limb", {}, {kTextureLimb, {1, 9, 70000}}, 501},
        {"limb exist outside the table", {}, {kLimbExist, {1, 32}, 'L'}, 7021},
        {"limb position of a missing limb", {}, {kLimbPositionX, {1, 3}, 'F'}, 7023},
        {"scroll limb texture: object missing", {}, {kScrollLimbTexture, {2, 0, 0.0f, 0.0f}}, 7008},
        {"delete mesh 0", {}, {kDeleteMesh, {0}}, 7001},
        {"delete a missing mesh", {}, {kDeleteMesh, {1}}, 7003},
        {"mesh from a missing object", {}, {kMakeMeshFromObject, {1, 9}}, 7008},
        {"change mesh: missing mesh", {}, {kChangeMesh, {1, 0, 1}}, 7003},
        {"change mesh: missing limb", {{kMakeMeshFromObject, {1, 1}}}, {kChangeMesh, {1, 5, 1}}, 7023},
        {"turn camera by 0", {}, {kTurnCameraLeft, {0.0f}}, 110},
        {"camera range: near below 1", {}, {kSetCameraRange, {0.5f, 100.0f}}, 7912},
        {"camera range: near = far", {}, {kSetCameraRange, {10.0f, 10.0f}}, 7912},
        {"camera range: far 0", {}, {kSetCameraRange, {1.0f, 0.0f}}, 110},
        {"rotate camera past 360", {}, {kRotateCamera, {0.0f, 400.0f, 0.0f}}, 7019},
        {"ambient light above 100", {}, {kSetAmbientLight, {101}}, 7911},
        {"texture backdrop 0", {}, {kTextureBackdrop, {0}}, 501},
        {"texture backdrop: image missing", {}, {kTextureBackdrop, {3}}, 502},
    };
    for (const Case& c : cases) EXPECT_EQ(runCase(c), c.error) << c.what;
}

// The accepted side of the limits above. An angle of exactly 360 passes where 360.5 raises 7019,
// and limb 3 can be added once limb 2 exists, where the same command straight after the common
// scene raises 7026. Scrolling a texture ignores a limb that is missing or past the table,
// although a missing object still raises 7008.
TEST(SceneErrors, CommandsThatOnlyActWhenTheirTargetExistsRaiseNothing) {
    const Case cases[] = {
        {"scroll a missing limb", {}, {kScrollLimbTexture, {1, 7, 0.1f, 0.0f}}, 0},
        {"scroll a limb index past the table", {}, {kScrollLimbTexture, {1, 900, 0.1f, 0.0f}}, 0},
        {"rotate object 360", {}, {kRotateObject, {1, 360.0f, 0.0f, 0.0f}}, 0},
        {"add limb with mesh 0 and in sequence", {}, {kAddLimb, {1, 2, 0}}, 0},
        {"grow the limb table at 29", {{kAddLimb, {1, 2, 0}}}, {kAddLimb, {1, 3, 0}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(runCase(c), c.error) << c.what;
}

}  // namespace
}  // namespace vantor::test
