// Operand layouts of instructions: what follows each code word in the stream.
// The code generator emits these layouts and the disassembler reads them back;
// both take them from here.
#pragma once
#include <string>
#include <string_view>

#include "runtime/resources/command_db.h"

namespace vantor::compiler {

// Layout letters: L F S a cell of that type; C a cell of any type (a call's
// result); A a code address; N a plain number; P the call's count cell followed by
// that many argument cells.
struct ControlCode {
    int code;
    const char* name;    // shown by the disassembler
    const char* layout;  // every operand word, including those the database signature does not show
};

// Codes whose operands the compiler adds beyond the database signature (jump
// targets, loop limits, call frames) or that the database does not list.
inline constexpr ControlCode kControlCodes[] = {
    {1, "IF", "LA"},
    {2, "ELSE", "A"},
    {5, "EXIT", "A"},
    {6, "LOOP", "A"},
    {7, "FOR", "LLLA"},
    {8, "NEXT", "LA"},
    {9, "WHILE", "LA"},
    {10, "ENDWHILE", "A"},
    {12, "UNTIL", "LA"},
    {21, "FUNCTION", "ACP"},
    {22, "ENDFUNCTION", ""},
    {23, "ENDFUNCTION", "L"},
    {24, "ENDFUNCTION", "F"},
    {25, "ENDFUNCTION", "S"},
    {26, "STOP", ""},
    {27, "EXITFUNCTION", ""},
    {28, "EXITFUNCTION", "L"},
    {29, "EXITFUNCTION", "F"},
    {30, "EXITFUNCTION", "S"},
    {31, "RESTORE", "N"},
    {32, "RESTORE", ""},
    {33, "READ", "L"},
    {34, "READ", "F"},
    {35, "READ", "S"},
    {41, "GOSUB", "A"},
    {42, "GOTO", "A"},
    {43, "RETURN", ""},
    {213, "END", ""},
    {322, "VAL[", "LS"},  // the integer VAL, handled by the runtime but absent from the database
};

// Codes the code generator uses by number.
namespace code {
inline constexpr int If = 1, Else = 2, Exit = 5, Loop = 6, For = 7, Next = 8, While = 9, EndWhile = 10,
                     Until = 12, Call = 21, EndFunction = 22, Stop = 26, ExitFunction = 27, RestoreAt = 31,
                     Restore = 32, Read = 33, Gosub = 41, Goto = 42, Return = 43, End = 213, IntVal = 322;
}  // namespace code

// The word that follows a function's parameter words; calls step over it.
inline constexpr int kFunctionMarker = 21;

inline const ControlCode* controlCode(int c) {
    for (const ControlCode& cc : kControlCodes)
        if (cc.code == c) return &cc;
    return nullptr;
}

// The full operand layout of a code: the control table first, else the database
// signature (a function's result cell first). Returns false for unknown codes.
inline bool operandLayout(const commands::Database& db, int c, std::string& name, std::string& layout) {
    if (const ControlCode* cc = controlCode(c)) {
        const commands::Command* cmd = db.byCode(c);
        name = cmd ? cmd->name : cc->name;
        layout = cc->layout;
        return true;
    }
    const commands::Command* cmd = db.byCode(c);
    if (!cmd || cmd->takesRestOfLine()) return false;
    name = cmd->name;
    layout = std::string(cmd->operands());
    return true;
}

}  // namespace vantor::compiler
