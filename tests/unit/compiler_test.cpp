// The compiler front to back: source text -> image -> disassembly, and its errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "runtime/core/image.h"
#include "runtime/resources/command_db.h"
#include "runtime/resources/operand_layout.h"
#include "compiler/codegen.h"
#include "compiler/disassembler.h"
#include "compiler/image_writer.h"

namespace vantor::compiler {
namespace {

using commands::ControlCode;
using commands::kControlCodes;
namespace code = commands::code;

// Instruction lines of the disassembly of `source` (header comments dropped).
std::string listing(const std::string& source, IncludeLoader loader = {}) {
    CompileResult r = compileSource(source, "t.vtr", commands::builtin(), std::move(loader));
    EXPECT_TRUE(r.ok) << r.diagnostics;
    // EXPECT_TRUE records the failure but lets the function go on, so the early return keeps a
    // failed result away from writeImage. The caller then compares an empty listing with its
    // expected text and fails too, which adds the name of the case to the report.
    if (!r.ok) return "";
    // The result goes through the written bytes instead of being read from r.image directly. A
    // wrong operand, a wrong jump target or a fault in the image layout therefore shows up as a
    // text difference in the same comparison.
    std::vector<uint8_t> bytes = writeImage(r.image);
    std::string text, error;
    EXPECT_TRUE(disassemble(bytes, commands::builtin(), text, error)) << error;
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != ';') out += line + "\n";
    return out;
}

// Counterpart of listing() for sources that must be refused. It checks the refusal itself and
// returns the diagnostics, so callers only search the text for the message they want. An
// unexpected success is reported with the source that caused it.
std::string errors(const std::string& source) {
    CompileResult r = compileSource(source, "t.vtr");
    EXPECT_FALSE(r.ok) << "compiled without errors:\n" << source;
    return r.diagnostics;
}

// One table row: `what` is printed when the comparison fails, and `expected` must equal the whole
// listing, line ends included. An extra or missing instruction fails the case as surely as a wrong
// one.
struct LayoutCase {
    const char* what;
    const char* source;
    const char* expected;
};

// Each construct compiles to the operand layout the runtime's handlers read.
TEST(CompilerLayout, ControlStructuresRoundTrip) {
    // The number before each colon counts words: an instruction takes one word for its code and
    // one for each operand. In the first case -[ has three operands, so the next instruction
    // stands at 4, and FOR at 7 has four, so PRINT stands at 12. @ marks a jump target in the same
    // count, which means that adding one operand moves later offsets and targets too. Cells are
    // named by region and number: itmp, ftmp and stmp are temporaries, ivar, fvar and svar are
    // variables. For names ending in [ the first operand is the result cell.
    const LayoutCase cases[] = {
        {"FOR with constant limits: v = start - step, then FOR var, end, step, exit; NEXT jumps to FOR",
         "for i = 1 to 10\nprint i\nnext i\n",
         "0: -[ itmp0, 1, 1\n"
         "4: = ivar3000, itmp0\n"
         "7: FOR ivar3000, 10, 1, @17\n"
         "12: PRINT ivar3000\n"
         "14: NEXT ivar3000, @7\n"},
        {"FOR with a variable limit passes its cell; an expression step goes to a hidden cell once",
         "n = 5\nfor i = n to 1 step 0 - 1\nnext\n",
         "0: = ivar3000, 5\n"
         "3: -[ itmp0, 0, 1\n"
         "7: = ivar3002, itmp0\n"
         "10: -[ itmp1, ivar3000, ivar3002\n"
         "14: = ivar3001, itmp1\n"
         "17: FOR ivar3001, 1, ivar3002, @25\n"
         "22: NEXT ivar3001, @17\n"},
        {"WHILE re-evaluates its condition: ENDWHILE jumps back to the condition code",
         "while x < 3\ninc x\nendwhile\n",
         "0: <[ itmp0, ivar3000, 3\n"
         "4: WHILE itmp0, @11\n"
         "7: INC ivar3000\n"
         "9: ENDWHILE @0\n"},
        {"REPEAT ... UNTIL jumps back to the loop start while the condition is 0", "repeat\ninc x, 2\nuntil x >= 10\n",
         "0: INC ivar3000, 2.0\n"
         "3: >=[ itmp0, ivar3000, 10\n"
         "7: UNTIL itmp0, @0\n"},
        {"DO ... LOOP with EXIT to the instruction after LOOP", "do\nif x then exit\nloop\nend\n",
         "0: IF ivar3000, @5\n"
         "3: EXIT @7\n"
         "5: LOOP @0\n"
         "7: END\n"},
        {"block IF with ELSE: IF jumps to the else part, ELSE past ENDIF",
         "if a = 1\nprint 1\nelse\nprint 2\nendif\nend\n",
         "0: ==[ itmp0, ivar3000, 1\n"
         "4: IF itmp0, @11\n"
         "7: PRINT 1\n"
         "9: ELSE @13\n"
         "11: PRINT 2\n"
         "13: END\n"},
        {"one-line IF without ELSE", "if a then b = 2 : c = 3\nend\n",
         "0: IF ivar3000, @9\n"
         "3: = ivar3001, 2\n"
         "6: = ivar3002, 3\n"
         "9: END\n"},
        {"function: STOP word, parameter words, marker, body; call: entry, result, count, arguments",
         "print twice(21)\nend\nfunction twice(n)\nendfunction n * 2\n",
         "0: FUNCTION @9, itmp0, 1, 21\n"
         "5: PRINT itmp0\n"
         "7: END\n"
         "8: STOP\n"
         "9: PARAMETERS ivar3000\n"
         "11: *[ itmp1, ivar3000, 2\n"
         "15: ENDFUNCTION itmp1\n"},
        {"string function with several parameters and EXITFUNCTION",
         "s$ = pick$(\"a\", 2.5)\nfunction pick$(a$, x)\nif x > 1 then exitfunction a$\nendfunction \"\"\n",
         "0: FUNCTION @10, stmp2000, 2, \"a\", 2\n"
         "6: = svar7001, stmp2000\n"
         "9: STOP\n"
         "10: PARAMETERS svar7000, ivar3000\n"
         "13: >[ itmp0, ivar3000, 1\n"
         "17: IF itmp0, @22\n"
         "20: EXITFUNCTION svar7000\n"
         "22: ENDFUNCTION \"\"\n"},
        {"READ into scalars and array elements (element read first, then READ of the temporary)",
         "dim a$(3)\nread n, a$(n)\ndata 2, \"x\"\n",
         "0: DIM svar7000, 3\n"
         "3: READ ivar3000\n"
         "5: @[ stmp2000, svar7000, ivar3000\n"
         "9: READ stmp2000\n"},
        {"RESTORE with a label gives the index of the first DATA item after it",
         "data 1, 2\nsecond:\ndata 3\nrestore second\nrestore\n",
         "0: RESTORE #2\n"
         "2: RESTORE\n"},
        {"GOTO and GOSUB resolve labels defined later", "gosub s\ngoto e\ns:\nreturn\ne:\nend\n",
         "0: GOSUB @4\n"
         "2: GOTO @5\n"
         "4: RETURN\n"
         "5: END\n"},
        {"SAVE ARRAY reads element (0, 0) of a two-dimensional array first",
         "dim g#(2, 3)\nsave array \"g.dat\", g#()\nload array \"g.dat\", g#()\n",
         "0: DIM fvar5000, 2, 3\n"
         "4: @[ ftmp1000, fvar5000, 0, 0\n"
         "9: SAVE ARRAY \"g.dat\", ftmp1000\n"
         "12: @[ ftmp1000, fvar5000, 0, 0\n"
         "17: LOAD ARRAY \"g.dat\", ftmp1000\n"},
        {"PRINT items: PRINTC for all but the last; a trailing ';' keeps the line", "print \"a\"; 1, 2.5;\nprint\n",
         "0: PRINTC \"a\"\n"
         "2: PRINTC 1\n"
         "4: PRINTC 2.5\n"
         "6: PRINT\n"},
        {"INPUT prints its prompt with PRINTC", "input \"Name? \"; n$\n",
         "0: PRINTC \"Name? \"\n"
         "2: INPUT svar7000\n"},
        {"element write of a float array from an integer uses the converting form", "dim f#(4)\nf#(1) = 3\n",
         "0: DIM fvar5000, 4\n"
         "3: @= fvar5000, 1, 3\n"},
    };
    // EXPECT_EQ instead of ASSERT_EQ lets the remaining rows run after a failure, so one run shows
    // which constructs a code generator change has touched.
    for (const LayoutCase& c : cases) {
        EXPECT_EQ(listing(c.source), c.expected) << c.what;
    }
}

TEST(CompilerLayout, OperatorsAndOverloads) {
    // Overloads print under the same name, so the region of the result cell is what reveals the
    // choice. RND[ into itmp0 is the integer form and into ftmp1000 the float form. PRINT gives no
    // destination type, and there the integer form is expected because it is the first RND[ entry
    // in the database; reordering those lines changes this listing. Temporaries start again at
    // itmp0 for the next statement, as the last assignment of the unary minus case shows, while
    // variables keep their numbers.
    const LayoutCase cases[] = {
        {"integer division stays integer; a float operand selects the mixed form", "a = 7 / 2\nb# = a / 2.0\n",
         "0: /[ itmp0, 7, 2\n"
         "4: = ivar3000, itmp0\n"
         "7: /[ ftmp1000, ivar3000, 2.0\n"
         "11: = fvar5000, ftmp1000\n"},
        {"float exponent is truncated (the FFL form converts the float exponent)", "x# = 2.0 ^ 2.5\n",
         "0: ^[ ftmp1000, 2.0, 2\n"
         "4: = fvar5000, ftmp1000\n"},
        {"unary minus folds into literals; -2^2 is -(2^2)", "a = -5 : b = -2 ^ 2 : c = -a\n",
         "0: = ivar3000, -5\n"
         "3: ^[ itmp0, 2, 2\n"
         "7: -[ itmp1, 0, itmp0\n"
         "11: = ivar3001, itmp1\n"
         "14: -[ itmp0, 0, ivar3000\n"
         "18: = ivar3002, itmp0\n"},
        {"NOT compares with 0; AND/OR on floats truncate first; comparisons bind tighter than NOT",
         "a = not x = 1 and y# \n",
         "0: ==[ itmp0, ivar3001, 1\n"
         "4: ==[ itmp1, itmp0, 0\n"
         "8: = itmp2, fvar5000\n"
         "11: &[ itmp3, itmp1, itmp2\n"
         "15: = ivar3000, itmp3\n"},
        {"string join, removal and comparison", "a$ = b$ + \"x\" - \"y\" : c = a$ <> b$\n",
         "0: +[ stmp2000, svar7001, \"x\"\n"
         "4: -[ stmp2001, stmp2000, \"y\"\n"
         "8: = svar7000, stmp2001\n"
         "11: ![ itmp0, svar7000, svar7001\n"
         "15: = ivar3000, itmp0\n"},
        {"the destination type picks between overloads that differ only in result",
         "a = rnd(10) : b# = rnd(10) : print rnd(10)\n",
         "0: RND[ itmp0, 10\n"
         "3: = ivar3000, itmp0\n"
         "6: RND[ ftmp1000, 10\n"
         "9: = fvar5000, ftmp1000\n"
         "12: RND[ itmp0, 10\n"
         "15: PRINT itmp0\n"},
        {"integer VAL, which the database does not list, serves integer destinations",
         "a = val(\"12\") : b# = val(\"1.5\")\n",
         "0: VAL[ itmp0, \"12\"\n"
         "3: = ivar3000, itmp0\n"
         "6: VAL[ ftmp1000, \"1.5\"\n"
         "9: = fvar5000, ftmp1000\n"},
        {"assignment converts with its own codes; integer <- float truncates", "a = 2.9 : b# = a\n",
         "0: = ivar3000, 2.9\n"
         "3: = fvar5000, ivar3000\n"},
        {"number literals: hex, binary, exponent, leading dot, the smallest integer",
         "a = 0x1F + %101 : b# = .5 + 2e-2 + 2. : c = -2147483648\n",
         "0: +[ itmp0, 31, 5\n"
         "4: = ivar3000, itmp0\n"
         "7: +[ ftmp1000, 0.5, 0.02\n"
         "11: +[ ftmp1001, ftmp1000, 2.0\n"
         "15: = fvar5000, ftmp1001\n"
         "18: = ivar3001, -2147483648\n"},
    };
    for (const LayoutCase& c : cases) EXPECT_EQ(listing(c.source), c.expected) << c.what;
}

TEST(CompilerNames, CommandsAreMatchedLongestFirstAndBeforeVariables) {
    // These rows pin the order of the checks on a name. The test for '=' has to come before the
    // command lookup, or sync = 1 would be read as the command SYNC with = 1 left over. Among
    // commands the longest match has to win, or READ BYTE would become READ with a variable called
    // BYTE. A match must also end at a word boundary, or printer = 2 would start with PRINT. For
    // functions the opening parenthesis decides, so timer and timer() can stand in one expression.
    const LayoutCase cases[] = {
        {"multi-word names with any spacing and case; SYNC ON beats SYNC", "Sync   On\nsync\nsync rate 60\n",
         "0: SYNC ON\n"
         "1: SYNC\n"
         "2: SYNC RATE 60\n"},
        {"a name followed by '=' is an assignment even when it is a command",
         "sync = 1\ntext$ = \"t\"\ntext 1, 2, text$\n",
         "0: = ivar3000, 1\n"
         "3: = svar7000, \"t\"\n"
         "6: TEXT 1, 2, svar7000\n"},
        {"names beginning with a digit and multi-word functions",
         "3ds2x \"a.3ds\", \"a.x\"\nprint 3dblit available()\n",
         "0: 3DS2X \"a.3ds\", \"a.x\"\n"
         "3: 3DBLIT AVAILABLE[ itmp0\n"
         "5: PRINT itmp0\n"},
        {"a function name without '(' is a variable", "timer = 3 : print timer + timer()\n",
         "0: = ivar3000, 3\n"
         "3: TIMER[ itmp0\n"
         "5: +[ itmp1, ivar3000, itmp0\n"
         "9: PRINT itmp1\n"},
        {"READ BYTE is a command, READ the statement; comments of every kind",
         "read byte 1, b ` note\nread b rem note\nremstart\nprint 1\nremend\nend\n",
         "0: READ BYTE 1, ivar3000\n"
         "3: READ ivar3000\n"
         "5: END\n"},
        {"a label may share its line with statements", "top: print 1 : goto top\n",
         "0: PRINT 1\n"
         "2: GOTO @0\n"},
        {"a name is one cell whatever its case; blanks before '='; a name that begins with a command word",
         "Score\t= 1 : print SCORE + score\nprinter = 2\nGoto Done\ndone:\n",
         "0: = ivar3000, 1\n"
         "3: +[ itmp0, ivar3000, ivar3000\n"
         "7: PRINT itmp0\n"
         "9: = ivar3001, 2\n"
         "12: GOTO @14\n"},
    };
    for (const LayoutCase& c : cases) EXPECT_EQ(listing(c.source), c.expected) << c.what;
}

// Parameters are numbered before other variables even when the function comes last in the source:
// a is ivar3000, main's x and y are ivar3001 and ivar3002, and the x inside f is ivar3003. Main
// uses itmp0 to itmp2, so f starts at itmp3. If f started again at itmp0, its a + 1 would destroy
// x * 2, which main adds only after the call returns. The entry @21 is the PARAMETERS word, one
// past the STOP at 20.
TEST(CompilerScopes, FunctionsHaveTheirOwnScalarsAndTemporaries) {
    // `x` in main and in f are different cells; f's temporaries do not overlap
    // main's, so the call in the middle of main's expression keeps itmp0 intact.
    EXPECT_EQ(listing("x = 1\ny = x * 2 + f(3)\nend\nfunction f(a)\nx = a + 1\nendfunction x * 2\n"),
              "0: = ivar3001, 1\n"
              "3: *[ itmp0, ivar3001, 2\n"
              "7: FUNCTION @21, itmp1, 1, 3\n"
              "12: +[ itmp2, itmp0, itmp1\n"
              "16: = ivar3002, itmp2\n"
              "19: END\n"
              "20: STOP\n"
              "21: PARAMETERS ivar3000\n"
              "23: +[ itmp3, ivar3000, 1\n"
              "27: = ivar3003, itmp3\n"
              "30: *[ itmp3, ivar3003, 2\n"
              "34: ENDFUNCTION itmp3\n");
}

// With a = 3 and b = 5 the call f(b - 1, a) must pass 4 and 3. Writing 4 into a first and then
// reading a for the second argument would pass 4 and 4, so the old a is saved in itmp1 at word 15.
// The first argument is already in a temporary and needs no further copy. The call still names a
// result cell, itmp2, although the statement drops the result.
TEST(CompilerScopes, SwappedParametersAreCopiedBeforeTheCallOverwritesThem) {
    // f(b, a) inside f: argument 2 is parameter 1, which argument 1 overwrites first.
    EXPECT_EQ(listing("function f(a, b)\nif a > 0 then f(b - 1, a)\nendfunction\n"),
              "0: STOP\n"
              "1: PARAMETERS ivar3000, ivar3001\n"
              "4: >[ itmp0, ivar3000, 0\n"
              "8: IF itmp0, @24\n"
              "11: -[ itmp0, ivar3001, 1\n"
              "15: = itmp1, ivar3000\n"
              "18: FUNCTION @1, itmp2, 2, itmp0, itmp1\n"
              "24: ENDFUNCTION\n");
}

// The operand count is 2 although fib declares one parameter, since the hidden one is counted too.
// Trace fib(3): the call at 25 returns fib(2) = 1, which word 31 stores in ivar3001. The call at
// 38 runs fib(1) with its own ivar3001 of 0, and afterwards the 1 is back, so word 44 adds 1 + 1 =
// 2. The second result may stay in itmp4, because no call comes between it and the addition. In
// the f and g pair, itmp0 survives the call because g never leads back to f.
TEST(CompilerScopes, ResultsHeldAcrossARecursiveCallLiveInHiddenParameters) {
    // The first fib() result would sit in a temporary that the second call's
    // activation overwrites; it is kept in a hidden parameter instead, which the
    // runtime saves and restores around the nested call. Callers pass 0 for it.
    EXPECT_EQ(listing("print fib(9)\nfunction fib(n)\nif n < 2 then exitfunction n\n"
                      "endfunction fib(n - 1) + fib(n - 2)\n"),
              "0: FUNCTION @9, itmp0, 2, 9, 0\n"
              "6: PRINT itmp0\n"
              "8: STOP\n"
              "9: PARAMETERS ivar3000, ivar3001\n"
              "12: <[ itmp1, ivar3000, 2\n"
              "16: IF itmp1, @21\n"
              "19: EXITFUNCTION ivar3000\n"
              "21: -[ itmp1, ivar3000, 1\n"
              "25: FUNCTION @9, itmp2, 2, itmp1, 0\n"
              "31: = ivar3001, itmp2\n"
              "34: -[ itmp3, ivar3000, 2\n"
              "38: FUNCTION @9, itmp4, 2, itmp3, 0\n"
              "44: +[ itmp5, ivar3001, itmp4\n"
              "48: ENDFUNCTION itmp5\n");
    // A call to a function that cannot come back needs no hidden parameter.
    EXPECT_EQ(listing("function f(n)\nendfunction n * 2 + g(n)\nfunction g(m)\nendfunction m\n"),
              "0: STOP\n"
              "1: PARAMETERS ivar3000\n"
              "3: *[ itmp0, ivar3000, 2\n"
              "7: FUNCTION @19, itmp1, 1, ivar3000\n"
              "12: +[ itmp2, itmp0, itmp1\n"
              "16: ENDFUNCTION itmp2\n"
              "18: STOP\n"
              "19: PARAMETERS ivar3001\n"
              "21: ENDFUNCTION ivar3001\n");
}

TEST(CompilerIncludes, IncludedTextIsCompiledInPlaceOncePerFile) {
    // lib.vtr includes itself, so a file must count as included while its own text is still being
    // compiled. Otherwise the include would repeat without end instead of giving the single PRINT
    // "lib" expected below.
    std::map<std::string, std::string> files = {
        {"lib.vtr", "#include \"lib.vtr\"\nprint \"lib\"\n"},
        {"other.vtr", "print \"other\"\n"},
        // Names and strings of an included file outlive its reading: a function
        // declared there is called from the including file, with its own text.
        {"twice.vtr", "function Twice(a$)\nendfunction a$ + \"twice\"\n"},
    };
    int reads = 0;
    // Stands in for reading from disk: it finds the name in the map, hands back path and text
    // through the two references and returns false for an unknown name. It captures by reference,
    // so it must not outlive the locals of this test.
    IncludeLoader loader = [&](const std::string&, const std::string& name, std::string& path, std::string& text) {
        auto it = files.find(name);
        if (it == files.end()) return false;
        ++reads;
        path = name;
        text = it->second;
        return true;
    };
    // The second include of lib.vtr adds no words: PRINT "other" at 4 is followed directly by
    // PRINT 2 at 6. The spelling #INCLUDE shows that the directive ignores letter case.
    EXPECT_EQ(listing("print 1\n#include \"lib.vtr\"\n#INCLUDE \"other.vtr\"\n#include \"lib.vtr\"\nprint 2\n", loader),
              "0: PRINT 1\n"
              "2: PRINT \"lib\"\n"
              "4: PRINT \"other\"\n"
              "6: PRINT 2\n");
    // The call stands before the include that declares the function, and the name has no '$', yet
    // the result cell is stmp2000. The result type therefore comes from the ENDFUNCTION value and
    // must be known by the time the earlier call is emitted.
    EXPECT_EQ(listing("print twice(\"x\")\n#include \"twice.vtr\"\n", loader),
              "0: FUNCTION @8, stmp2000, 1, \"x\"\n"
              "5: PRINT stmp2000\n"
              "7: STOP\n"
              "8: PARAMETERS svar7000\n"
              "10: +[ stmp2001, svar7000, \"twice\"\n"
              "14: ENDFUNCTION stmp2001\n");
    // A failed load is reported at the directive, with the file, line and column of the including
    // source, because there is no included text to point into.
    CompileResult r = compileSource("print 1\n#include \"missing.vtr\"\n", "main.vtr", commands::builtin(), loader);
    EXPECT_NE(r.diagnostics.find("main.vtr:2:1: error: cannot read the included file \"missing.vtr\""),
              std::string::npos)
        << r.diagnostics;
    CompileResult bad = compileSource("#include \"b.vtr\"\n", "main.vtr", commands::builtin(),
                                      [](const std::string&, const std::string&, std::string& path, std::string& text) {
                                          path = "b.vtr";
                                          text = "print 1\nprint )\n";
                                          return true;
                                      });
    EXPECT_NE(bad.diagnostics.find("b.vtr:2:7: error:"), std::string::npos) << bad.diagnostics;
}

struct ErrorCase {
    const char* source;
    const char* expected;  // a substring of the diagnostics
};

TEST(CompilerErrors, NameFileLineColumnAndWhatWasExpected) {
    // Lines and columns count from 1, and the column is that of the offending token: in x = "a" +
    // 1 it is the '+' at 9. When the line ends too early, the column is one past its last
    // character, so the 12 characters of "for i = 1 to" give 13. Names appear in capitals whatever
    // the source used. The literal with leading zeros is judged by length as well as value: eleven
    // digits pass, while twelve are refused even though the value is 12.
    const ErrorCase cases[] = {
        {"x = \"a\" + 1\n", "t.vtr:1:9: error: cannot combine a string and a number with '+'"},
        {"x$ = 5\n", "t.vtr:1:6: error: cannot assign integer to string variable"},
        {"if a < \"b\" then end\n", "t.vtr:1:6: error: cannot combine a string and a number with '<'"},
        {"a = b$ < c$\n", "t.vtr:1:8: error: strings cannot be combined with '<'"},
        {"for i = 1 to\n", "t.vtr:1:13: error: expected a value, found the end of the line"},
        {"for f# = 1 to 2\nnext\n", "t.vtr:1:5: error: the FOR variable must be an integer variable"},
        {"for i = 1 to 3\nnext j\n", "t.vtr:2:6: error: NEXT J does not match FOR I"},
        {"print 1\nwhile 1\nprint 2\n", "t.vtr:2:1: error: WHILE without ENDWHILE"},
        {"if 1\nprint 2\n", "t.vtr:1:1: error: IF without ENDIF"},
        {"endif\n", "t.vtr:1:1: error: ENDIF without a matching opening statement"},
        {"exit\n", "t.vtr:1:1: error: EXIT outside a loop"},
        {"goto nowhere\n", "t.vtr:1:1: error: label NOWHERE is not defined"},
        {"a:\na:\n", "t.vtr:2:1: error: label A is defined twice"},
        {"print a(1)\n", "t.vtr:1:7: error: 'A' is not an array declared with DIM, nor a function"},
        {"dim a(2, 2)\na(1) = 3\n", "t.vtr:2:1: error: array A() has 2 dimensions, not 1"},
        {"x = f(1, 2)\nfunction f(a)\nendfunction a\n", "t.vtr:1:5: error: function F takes 1 argument, not 2"},
        {"function f(a)\nif a then exitfunction 1.5\nendfunction 1\n",
         "t.vtr:3:13: error: function F returns float elsewhere; this value is integer"},
        {"text 1, 2\n", "t.vtr:1:1: error: TEXT takes (integer, integer, string), not (integer, integer)"},
        {"print left$(1, 2)\n", "t.vtr:1:7: error: LEFT$ takes (string, integer), not (integer, integer)"},
        {"dim a(3)\ninc a(1)\n", "t.vtr:2:5: error: INC needs a variable (array elements cannot be incremented)"},
        {"x = 2147483648\n", "t.vtr:1:5: error: integer literal larger than 2147483647"},
        {"x = 99999999999\n", "t.vtr:1:5: error: integer literal larger than 2147483647"},
        {"print \"abc\n", "t.vtr:1:7: error: expected a closing '\"' before the end of the line"},
        {"print 1 2\n", "t.vtr:1:9: error: expected the end of the statement, found a number"},
        {"frobnicate 3\n", "t.vtr:1:1: error: unknown command 'FROBNICATE'"},
        // '=' behind a comment does not make an assignment.
        {"score rem = 1\n", "t.vtr:1:1: error: unknown command 'SCORE'"},
        {"score ` = 1\n", "t.vtr:1:1: error: unknown command 'SCORE'"},
        {"x = (1 + 2\n", "t.vtr:1:11: error: expected ')', found the end of the line"},
        {"x = 1 + not 2\n", "t.vtr:1:9: error: expected a value, found the keyword NOT"},
        {"remstart\nprint 1\n", "t.vtr:1:1: error: REMSTART without REMEND"},
        {"data 1, x\n", "t.vtr:1:9: error: DATA holds only numbers and strings in quotes, found 'X'"},
        {"function f(a)\nendfunction\nfunction f(b)\nendfunction\n", "t.vtr:3:1: error: function F is declared twice"},
        {"input a(1)\n", "error: INPUT needs a variable"},
        {"go(1, 2)\nfunction go(a#, b$)\nendfunction\n", "t.vtr:1:7: error: argument 2 of GO must be a string"},
        // Scanning: lines and columns after comments and a REMSTART block, names in any
        // letter case, the integer literal's digit limit, hexadecimal range, stray characters.
        {"remstart\nnothing here\nremend : print 1 2\n", "t.vtr:3:18: error: expected the end of the statement"},
        {"x = 1 ` note\nprint 1 2\n", "t.vtr:2:9: error: expected the end of the statement"},
        {"x = 1 rem note\n  print 1 2\n", "t.vtr:2:11: error: expected the end of the statement"},
        {"PRINT 1 2\n", "t.vtr:1:9: error: expected the end of the statement, found a number"},
        {"Print Left$(1, 2)\n", "t.vtr:1:7: error: LEFT$ takes (string, integer), not (integer, integer)"},
        {"x = 000000000012\n", "t.vtr:1:5: error: integer literal larger than 2147483647"},
        {"x = 00000000012 : print 1 2\n", "t.vtr:1:27: error: expected the end of the statement"},
        {"x = 0x1FFFFFFFF\n", "t.vtr:1:5: error: hexadecimal literal does not fit in 32 bits"},
        {"x = 3 @ 4\n", "t.vtr:1:7: error: expected the end of the statement, found '@'"},
    };
    for (const ErrorCase& c : cases) {
        std::string d = errors(c.source);
        // A substring search lets other diagnostics stand beside the expected one, so a row fixes
        // the position and the wording it names, but not the number of messages.
        EXPECT_NE(d.find(c.expected), std::string::npos) << "source:\n" << c.source << "got:\n" << d;
    }
    // A NUL would end the string early in the image and shift every later string.
    EXPECT_NE(errors(std::string("x$ = \"a\0b\"\n", 12)).find("t.vtr:1:6: error: string literal contains a NUL byte"),
              std::string::npos);
    // Scanning errors on the first token of a statement are reported like any other.
    EXPECT_NE(errors("print 1\n\"abc\nprint 2 +\n").find("t.vtr:2:1: error: expected a closing"), std::string::npos);
    // The length 4 covers quote, NUL, quote and line end. Without it the std::string would stop at
    // the NUL, and the compiler would see an unclosed quote instead.
    EXPECT_NE(errors(std::string("\"\0\"\n", 4)).find("t.vtr:1:1: error: string literal contains a NUL byte"),
              std::string::npos);
    // Deep nesting and long operator chains are refused instead of exhausting the stack.
    std::string deep;
    for (int k = 0; k < 300; ++k) deep += "if 1\n";
    // Every IF gets its ENDIF, so the depth of 300 is the only thing wrong with this source and
    // the message cannot come from an unclosed block. The parentheses below are balanced for the
    // same reason.
    for (int k = 0; k < 300; ++k) deep += "endif\n";
    EXPECT_NE(errors(deep).find("nested too deeply"), std::string::npos);
    std::string parens = "x = " + std::string(300, '(') + "1" + std::string(300, ')') + "\n";
    EXPECT_NE(errors(parens).find("nested too deeply"), std::string::npos);
    std::string chain = "x = 1";
    // The chain has no parentheses or blocks, so a limit on visible nesting would not catch it;
    // the length of the statement has to be limited as well. That limit must still admit the 1200
    // operators used in the temporaries test further down, which expects a different message.
    for (int k = 0; k < 100000; ++k) chain += "+1";
    EXPECT_NE(errors(chain + "\n").find("statement too long"), std::string::npos);
    // 256 characters are one more than the limit, so this also catches a comparison that is off by
    // one. The reported column is that of the opening quote.
    std::string longString = "print \"" + std::string(256, 'a') + "\"\n";
    EXPECT_NE(errors(longString).find("t.vtr:1:7: error: string literal longer than 255 characters"),
              std::string::npos);
}

TEST(CompilerErrors, SeveralErrorsAreReportedInOneRun) {
    std::string d = errors("x = \"a\" * 2\nprint 1\ny$ = 3\nfor i = 1 to 2\nnext k\nzap 1\n");
    EXPECT_NE(d.find("t.vtr:1:"), std::string::npos) << d;
    EXPECT_NE(d.find("t.vtr:3:"), std::string::npos) << d;
    EXPECT_NE(d.find("t.vtr:5:"), std::string::npos) << d;
    EXPECT_NE(d.find("t.vtr:6:"), std::string::npos) << d;
    EXPECT_EQ(d.find("t.vtr:2:"), std::string::npos) << d;

    // An error found at the line end must not swallow the next line's error.
    d = errors("x = \nprint 1 +\nprint 2\n");
    // Both errors sit on the line end itself: "x = " has 4 characters and "print 1 +" has 9, which
    // gives columns 5 and 10. Recovery must not consume that line end and then skip to the next
    // one, or the second error would be lost.
    EXPECT_NE(d.find("t.vtr:1:5:"), std::string::npos) << d;
    EXPECT_NE(d.find("t.vtr:2:10:"), std::string::npos) << d;
}

TEST(CompilerErrors, LimitsOfConstantsVariablesAndTemporaries) {
    // The limits match the spacing of the cell regions seen in the listings. Variables start at
    // 3000, 5000 and 7000, so a 2001st integer variable would land on 5000, the first float
    // variable. Temporaries start at 0, 1000 and 2000, which leaves 1000 integer ones. Each source
    // here exceeds one limit and stays far below the others: this one assigns 2001 different
    // constants to the same x.
    std::string many;
    for (int k = 0; k < 2001; ++k) many += "x = " + std::to_string(100000 + k) + "\n";
    EXPECT_NE(errors(many).find("more than 2000 distinct integer constants"), std::string::npos);
    // The reverse of the constants case: 2001 different names all receive 1.5, so the variables
    // run out and not the constants.
    std::string vars;
    // 'v', a char: "v" + string meets a false -Wrestrict in GCC 12 (PR105329).
    for (int k = 0; k < 2001; ++k) vars += 'v' + std::to_string(k) + "# = 1.5\n";
    EXPECT_NE(errors(vars).find("more than 2000 float variables"), std::string::npos);
    // It must be a single statement, because temporaries are reused from one statement to the
    // next. The same operators spread over several lines would stay within the limit.
    std::string expr = "x = 1";
    for (int k = 0; k < 600; ++k) expr += " + y * 2";  // 1200 operators, one temporary each
    EXPECT_NE(errors(expr + "\n").find("more than 1000 integer temporaries in one statement"), std::string::npos);
}

TEST(CompilerImage, HeaderDataAndVariablesLoadIntoTheRuntime) {
    // READ c uses the c already assigned, so each type ends up with one variable. The empty string
    // must still count as a DATA item; dropping it would move the READ position of anything after
    // it.
    CompileResult r = compileSource("a$ = \"hi\" : b# = 1.5 : c = 2\ndata 7, -2.5, \"abc\", \"\"\nread c\n", "t.vtr");
    ASSERT_TRUE(r.ok) << r.diagnostics;
    // ASSERT stops the test here when the count is wrong, since the lines below index data up to
    // 3.
    ASSERT_EQ(r.image.data.size(), 4u);
    EXPECT_EQ(r.image.data[0].type, 'l');
    EXPECT_EQ(r.image.data[0].i, 7);
    EXPECT_EQ(r.image.data[1].type, 'f');
    EXPECT_FLOAT_EQ(r.image.data[1].f, -2.5f);
    EXPECT_EQ(r.image.data[2].s, "abc");
    EXPECT_EQ(r.image.data[3].type, 's');
    EXPECT_EQ(r.image.stringVariables, 1);
    EXPECT_EQ(r.image.floatVariables, 1);
    EXPECT_EQ(r.image.intVariables, 1);
    std::vector<uint8_t> bytes = writeImage(r.image);
    std::string error;
    // loadImageBytes fills the global core::image, so the written bytes are checked by the
    // runtime's own loader and not just by the disassembler. The release below keeps this image
    // from reaching other tests in the same process.
    ASSERT_TRUE(core::loadImageBytes(bytes, error)) << error;
    EXPECT_EQ(core::image.dataTypes.size(), 4u);
    core::releaseImage();
}

TEST(CompilerLayoutTable, ControlLayoutsExtendTheDatabaseSignatures) {
    // The database shows the operands a user writes; the layout adds what the
    // compiler fills in. RESTORE's label becomes a plain DATA index; a C
    // stands for a typed cell whose region the handler checks itself.
    for (const ControlCode& cc : kControlCodes) {
        const commands::Command* c = commands::builtin().byCode(cc.code);
        // The layout table may hold codes that the database does not list. They have no user
        // signature to compare with, so they are passed over.
        if (!c) continue;
        std::string shownOps(c->operands());
        std::string layout = cc.layout;
        if (cc.code == code::RestoreAt) {
            EXPECT_EQ(shownOps, "A");
            EXPECT_EQ(layout, "N");
            continue;
        }
        if (cc.code == code::Call) continue;  // the call's operands are all added
        // The loop below indexes the layout by the positions of the shown operands, so a shorter
        // layout has to stop the test first. Comparing position by position also means that
        // operands added by the compiler may only follow the shown ones, never stand between them.
        ASSERT_GE(layout.size(), shownOps.size()) << cc.name << " " << cc.code;
        for (size_t k = 0; k < shownOps.size(); ++k)
            EXPECT_TRUE(layout[k] == shownOps[k] ||
                        (layout[k] == 'C' && std::string("LFS").find(shownOps[k]) != std::string::npos))
                << cc.name << " " << cc.code << " operand " << k;
    }
}

// Every example program in the user guide compiles (blocks that show compile
// errors are left out).
TEST(CompilerDocs, GuideExamplesCompile) {
    // The path is built from the source directory fixed at compile time, so the test finds the
    // guide whatever directory it is started from.
    const auto guide = std::filesystem::path(VANTOR_SOURCE_DIR) / "docs/language.md";
    std::ifstream in(guide);
    ASSERT_TRUE(in) << guide;
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // Answers any include with a harmless remark, so guide examples may name files that do not
    // exist on disk.
    IncludeLoader loader = [](const std::string&, const std::string&, std::string& path, std::string& body) {
        path = "library.vtr";
        body = "rem an included file\n";
        return true;
    };
    int blocks = 0;
    for (size_t at = text.find("```\n"); at != std::string::npos;) {
        // An opening fence is three marks and a line end, hence the 4 that leads to the block's
        // text. The search at the end of the loop starts 3 past the closing fence, so that fence
        // is not taken for the next opening one.
        size_t end = text.find("```", at + 4);
        ASSERT_NE(end, std::string::npos);
        std::string code = text.substr(at + 4, end - at - 4);
        if (code.find("error:") == std::string::npos) {
            CompileResult r = compileSource(code, "guide.vtr", commands::builtin(), loader);
            EXPECT_TRUE(r.ok) << code << r.diagnostics;
            ++blocks;
        }
        at = text.find("```\n", end + 3);
    }
    // Without a lower bound the test would pass with nothing compiled, for instance after the
    // guide changed the way it marks its blocks.
    EXPECT_GT(blocks, 10);
}

TEST(Disassembler, RejectsMalformedImages) {
    std::string text, error;
    // 20 bytes cannot hold the header, whose word 7 alone ends at byte 32. The size has to be
    // checked before any header field is read.
    std::vector<uint8_t> tiny(20, 0);
    EXPECT_FALSE(disassemble(tiny, commands::builtin(), text, error));
    ImageContents c;
    c.code = {259};
    std::vector<uint8_t> good = writeImage(c);
    // The unchanged image must pass first. Each rejected copy below differs from it in one header
    // field, so its refusal can be put down to that field.
    ASSERT_TRUE(disassemble(good, commands::builtin(), text, error)) << error;
    EXPECT_NE(text.find("0: SYNC\n"), std::string::npos) << text;
    std::vector<uint8_t> badVersion = good;
    badVersion[0] = 2;
    EXPECT_FALSE(disassemble(badVersion, commands::builtin(), text, error));
    std::vector<uint8_t> badOffsets = good;
    // Word 7 of the header starts at byte 28. Setting its two low bytes gives an offset of at
    // least 65535, far beyond an image that holds one instruction.
    badOffsets[7 * 4] = 0xFF;  // instruction stream starts past the end
    badOffsets[7 * 4 + 1] = 0xFF;
    EXPECT_FALSE(disassemble(badOffsets, commands::builtin(), text, error));
    // Unknown codes and truncated operands are shown, not trusted.
    c.code = {9999, 7, cellRef(3000)};
    // Unlike a bad header, a bad instruction does not make the call fail. The unknown 9999 is
    // taken as one word, so decoding goes on at word 1. There 7 is FOR, which wants four operands;
    // the stream ends after the first, and the next is printed as missing instead of being read
    // past the end.
    ASSERT_TRUE(disassemble(writeImage(c), commands::builtin(), text, error));
    EXPECT_NE(text.find("0: ?9999\n1: FOR ivar3000, <missing>"), std::string::npos) << text;
}

}  // namespace
}  // namespace vantor::compiler
