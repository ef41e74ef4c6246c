// Operand layouts of instructions: what follows each code word in the stream.
// The code generator emits these layouts, the disassembler reads them back and
// the loader checks program images against them; all three take them from here.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/resources/command_codes.h"
#include "runtime/resources/command_db.h"

namespace vantor::commands {

// Layout letters: L F S a cell of that type; C a cell of any type (a call's
// result, a target whose region the handler checks); A a code address; N a plain number; P the call's count cell
// followed by that many argument cells.
struct ControlCode {
    int code;
    const char* name;    // shown by the disassembler
    const char* layout;  // every operand word, including those the database signature does not show
};

// Codes whose operands the compiler adds beyond the database signature (jump
// targets, loop limits, call frames), that the database does not list, or
// whose target cell may be of any type because the handler checks its region
// itself (READ stores 0 into a cell of another type, INC and DEC raise an
// error for anything but a variable of their type).
inline constexpr ControlCode kControlCodes[] = {
    {1, "IF", "LA"},           {2, "ELSE", "A"},          {5, "EXIT", "A"},          {6, "LOOP", "A"},
    {7, "FOR", "LLLA"},        {8, "NEXT", "LA"},         {9, "WHILE", "LA"},        {10, "ENDWHILE", "A"},
    {12, "UNTIL", "LA"},       {21, "FUNCTION", "ACP"},   {22, "ENDFUNCTION", ""},   {23, "ENDFUNCTION", "L"},
    {24, "ENDFUNCTION", "F"},  {25, "ENDFUNCTION", "S"},  {26, "STOP", ""},          {27, "EXITFUNCTION", ""},
    {28, "EXITFUNCTION", "L"}, {29, "EXITFUNCTION", "F"}, {30, "EXITFUNCTION", "S"}, {31, "RESTORE", "N"},
    {32, "RESTORE", ""},       {33, "READ", "C"},         {34, "READ", "C"},         {35, "READ", "C"},
    {41, "GOSUB", "A"},        {42, "GOTO", "A"},         {43, "RETURN", ""},        {213, "END", ""},
    {411, "INC", "C"},         {412, "INC", "C"},         {413, "INC", "CF"},        {414, "INC", "CF"},
    {421, "DEC", "C"},         {422, "DEC", "C"},         {423, "DEC", "CF"},        {424, "DEC", "CF"},
    {322, "VAL[", "LS"},  // the integer VAL, handled by the runtime but absent from the database
};

// Codes the code generator and the loader use by number. A call is the
// database's FUNCTION code.
namespace code {
inline constexpr int If = 1, Else = 2, Exit = 5, Loop = 6, For = 7, Next = 8, While = 9, EndWhile = 10, Until = 12,
                     Call = vantor::code::Function, EndFunction = 22, Stop = 26, ExitFunction = 27, RestoreAt = 31,
                     Restore = 32, Read = 33, Gosub = 41, Goto = 42, Return = 43, End = 213, Break = 217, IntVal = 322;
}  // namespace code

// The word the compiler puts after a function's parameter words; calls step
// over it whatever it holds.
inline constexpr int kFunctionMarker = code::Call;
// A call's count is kept in 8 signed bits at run time.
inline constexpr int kMaxParameters = 127;

inline constexpr const ControlCode* controlCode(int c) {
    for (const ControlCode& cc : kControlCodes)
        if (cc.code == c) return &cc;
    return nullptr;
}

// The full operand layout of a code: the control table first, else the
// signature of the database's first entry for the code (a function's result
// cell first). Returns false for unknown codes and rest-of-line entries.
bool operandLayout(const Database& db, int c, std::string& name, std::string& layout);

// Codes the layout table covers: every database and control code is below this.
inline constexpr int kLayoutCodes = 10000;

// The layouts of codes 0 .. kLayoutCodes - 1 under one database, by the rule
// of operandLayout: an index per code into the layouts of the entries.
class LayoutTable {
public:
    explicit LayoutTable(const Database& db);
    // The layout letters of `code`, or null when the code has no layout.
    const std::string_view* find(int32_t code) const {
        if (code < 0 || code >= kLayoutCodes || slot_[size_t(code)] == 0) return nullptr;
        return &layouts_[slot_[size_t(code)] - 1];
    }

private:
    std::array<uint16_t, kLayoutCodes> slot_{};  // 0: no layout; else 1 + index into layouts_
    std::vector<std::string_view> layouts_;
};

// The table of the built-in database, made on first use.
const LayoutTable& builtinLayouts();

}  // namespace vantor::commands
