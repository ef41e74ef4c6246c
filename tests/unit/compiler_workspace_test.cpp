// The compiler's kept working memory: the arena rewinds and keeps its blocks,
// and compiles made one after another in one workspace give exactly what
// fresh compiles give, without faulting in new pages. And the token array
// scanned up front: names that end where no token ends.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/resources/command_db.h"
#include "compiler/arena.h"
#include "compiler/codegen.h"
#include "compiler/disassembler.h"
#include "compiler/image_writer.h"
#include "compiler/scanner.h"

namespace vantor::compiler {
namespace {

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

TEST(CompilerArena, AllocationsAreAlignedApartAndReusedAfterReset) {
    Arena arena;
    struct Piece {
        size_t size, align;
    };
    // Small pieces, odd sizes, wide alignments and one larger than any block so far.
    const std::vector<Piece> pieces = {{1, 1}, {24, 8},      {3, 1},   {64, 64}, {100000, 16},
                                       {7, 4}, {1 << 20, 8}, {40, 16}, {5, 1},   {4096, 4096}};
    std::vector<std::byte*> first;
    for (const Piece& p : pieces) {
        auto* at = static_cast<std::byte*>(arena.allocate(p.size, p.align));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % p.align, 0u);
        std::memset(at, int(first.size()), p.size);  // overlapping pieces would overwrite each other
        first.push_back(at);
    }
    for (size_t k = 0; k < pieces.size(); ++k)
        for (size_t b = 0; b < pieces[k].size; b += 997) ASSERT_EQ(first[k][b], std::byte(k)) << "piece " << k;

    // The same requests after reset() get the same memory, and nothing is added.
    const size_t held = arena.capacity();
    arena.reset();
    EXPECT_EQ(arena.capacity(), held);
    for (size_t k = 0; k < pieces.size(); ++k)
        EXPECT_EQ(arena.allocate(pieces[k].size, pieces[k].align), first[k]) << "piece " << k;
    EXPECT_EQ(arena.capacity(), held);
}

TEST(CompilerArena, KeepsOnlyBoundedMemoryAfterAHugeCompile) {
    Arena arena;
    EXPECT_NE(arena.allocate(1000, 8), nullptr);
    const size_t small = arena.capacity();
    // A huge request needs a block of its own beyond what is kept.
    EXPECT_NE(arena.allocate(Arena::kKeptBytes + 1, 8), nullptr);
    EXPECT_GT(arena.capacity(), Arena::kKeptBytes);
    arena.reset();
    EXPECT_EQ(arena.capacity(), small);
    EXPECT_NE(arena.allocate(1000, 8), nullptr);
}

// Programs that use every part of a compile's state: constants, DATA, strings,
// functions with hidden parameters (two passes), includes, and errors found by
// the parser or by the code generator.
const std::map<std::string, std::string> kIncluded = {{"lib.vtr", "function twice(a$)\nendfunction a$ + a$\n"}};

const char* const kPrograms[] = {
    "x = 1 + 2 * y\nf# = 1.5 * x\ns$ = \"a\" + str$(x)\nprint s$; f#\n",
    "data 1, 2.5, \"three\"\nread a, b#, c$\nprint a, b#, c$\nstart:\nrestore start\n",
    "print fib(9)\nfunction fib(n)\nif n < 2 then exitfunction n\nendfunction fib(n - 1) + fib(n - 2)\n",
    "print 1\nprint )\nx = \n",                    // syntax errors
    "print twice(\"x\")\n#include \"lib.vtr\"\n",  // an included function
    "goto nowhere\nx$ = 1 + \"a\"\n",              // errors found generating code
    "dim a(10)\nfor i = 1 to 10\na(i) = i * i\nnext i\nprint \"done\"\n",
    "",
};

struct Outcome {
    bool ok;
    std::string diagnostics;
    std::vector<uint8_t> bytes;
};

IncludeLoader loader() {
    return [](const std::string&, const std::string& name, std::string& path, std::string& text) {
        auto it = kIncluded.find(name);
        if (it == kIncluded.end()) return false;
        path = name;
        text = it->second;
        return true;
    };
}

TEST(CompilerWorkspace, RepeatedCompilesMatchFreshOnes) {
    std::vector<Outcome> fresh;
    for (const char* src : kPrograms) {
        CompileResult r = compileSource(src, "t.vtr", commands::builtin(), loader());
        fresh.push_back({r.ok, r.diagnostics, r.ok ? writeImage(r.image) : std::vector<uint8_t>{}});
    }
    // Forwards and backwards, so every program follows a bigger and a smaller
    // one, a failing and a succeeding one.
    Workspace ws;
    std::vector<uint8_t> bytes;
    for (int round = 0; round < 2; ++round)
        for (size_t n = 0; n < std::size(kPrograms); ++n) {
            const size_t k = round == 0 ? n : std::size(kPrograms) - 1 - n;
            const CompileResult& r = compileSource(ws, kPrograms[k], "t.vtr", commands::builtin(), loader());
            SCOPED_TRACE(kPrograms[k]);
            EXPECT_EQ(r.ok, fresh[k].ok);
            EXPECT_EQ(r.diagnostics, fresh[k].diagnostics);
            if (r.ok) {
                writeImage(r.image, bytes);
                EXPECT_EQ(bytes, fresh[k].bytes);
            } else {
                // A failed compile leaves no code of an earlier one behind.
                EXPECT_TRUE(r.image.code.empty());
                EXPECT_TRUE(r.image.intConstants.empty());
            }
        }
}

// A few thousand lines: each compile works in some megabytes.
std::string bigProgram() {
    std::string src;
    for (int k = 0; k < 3000; ++k) {
        const std::string n = std::to_string(k % 1000);
        src += 'x' + std::to_string(k % 200) + " = y + " + n + " * (z - 3)\n";  // 'x': GCC 12 PR105329
        src += "s$ = \"item" + n + "\" + str$(x1)\n";
        src += "if x1 > " + n + " then print s$ else print \"no\"\n";
    }
    return src;
}

TEST(CompilerWorkspace, RepeatedCompilesFaultInNoNewPages) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator quarantines freed blocks, so "
                    "whatever the C library does, small frees fault in new pages";
#endif
    // The C library at its most giving: every free block at the top of the heap
    // and every large block goes back to the system at once, so whatever the
    // compiler frees and takes again between compiles is faulted in again.
    mallopt(M_TRIM_THRESHOLD, 0);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    const std::string src = bigProgram();
    Workspace ws;
    std::vector<uint8_t> bytes;
    for (int k = 0; k < 2; ++k) {
        const CompileResult& r = compileSource(ws, src, "big.vtr");
        ASSERT_TRUE(r.ok) << r.diagnostics;
        writeImage(r.image, bytes);
    }
    ASSERT_GT(ws.arenaCapacity(), size_t(1) << 20);
    const long before = minorFaults();
    for (int k = 0; k < 3; ++k) {
        const CompileResult& r = compileSource(ws, src, "big.vtr");
        ASSERT_TRUE(r.ok) << r.diagnostics;
        writeImage(r.image, bytes);
    }
    // Faulting the arena in again alone would be hundreds of pages per compile.
    const long faults = minorFaults() - before;
    EXPECT_LT(faults, 50);
}

// Instruction lines of `source` compiled with the built-in commands and `extra`.
std::string listingWith(const std::string& extra, const std::string& source) {
    const commands::Database db = commands::parse(std::string(commands::builtinText()) + extra);
    CompileResult r = compileSource(source, "t.vtr", db);
    EXPECT_TRUE(r.ok) << r.diagnostics;
    std::string text, error, out;
    EXPECT_TRUE(disassemble(writeImage(r.image), db, text, error)) << error;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (text[at] != ';') out += text.substr(at, end - at + 1);
    }
    return out;
}

TEST(CompilerTokens, NamesEndingInsideATokenOrACommentScanOnFromTheirEnd) {
    // The built-in commands have no such names; a database may. The tokens were
    // scanned before the name was known: "1.5" is one number and "rem 5" a
    // comment, but after the names "BEEP 1" and "HUM REM" the text goes on
    // with ".5" and "5". Only the tokens up to the first that comes out as
    // before are scanned again; each program compiles as its spelling with the
    // cut made plain.
    const std::string extra = "BEEP 1%9980%F\nHUM REM%9981%L\nHUSH REM%9982%0\n";
    struct Case {
        const char* what;
        const char* source;
        const char* plain;
    };
    const Case cases[] = {
        {"a number and a comment cut", "beep 1.5\nhum rem 5\nprint 2\n", "beep 1 .5\nhum rem  5\nprint 2\n"},
        {"several cuts on a line and on following lines", "beep 1.5 : beep 1.25e1 : beep 1.5\nbeep 1.5\nbeep 1.5\n",
         "beep 1 .5 : beep 1 .25e1 : beep 1 .5\nbeep 1 .5\nbeep 1 .5\n"},
        {"a block comment after the cut, on its line", "beep 1.5 remstart\nx\nremend : print 1\n",
         "beep 1 .5 remstart\nx\nremend : print 1\n"},
        {"a block comment hidden by a line comment before the cut, over three lines",
         "hush rem remstart\nx = 1\nremend print 1\nprint 2\n", "hush rem\nprint 1\nprint 2\n"},
        {"a cut at the end of the text", "print 2 : beep 1.5", "print 2 : beep 1 .5"},
    };
    for (const Case& c : cases) EXPECT_EQ(listingWith(extra, c.source), listingWith(extra, c.plain)) << c.what;
    EXPECT_EQ(listingWith(extra, "beep 1.5 : hum rem 5 : beep 1.25\nprint 2 rem note\n"),
              "0: BEEP 1 0.5\n"
              "2: HUM REM 5\n"
              "4: BEEP 1 0.25\n"
              "6: PRINT 2\n");
    // A cut that adds many tokens, first in the file and later on: the
    // statement moves to make room and compiles as a built-in of its shape.
    const std::string grown = "hum rem 1 + 2 * (3 - 4)\nprint 2 : hum rem 5 + 6 + 7 + 8 + 9\n";
    std::string asCls = listingWith(extra, grown);
    for (size_t at; (at = asCls.find("HUM REM")) != std::string::npos;) asCls.replace(at, 7, "CLS");
    EXPECT_EQ(asCls, listingWith("", "cls 1 + 2 * (3 - 4)\nprint 2 : cls 5 + 6 + 7 + 8 + 9\n"));
    // Errors after cuts recover at the next line as elsewhere.
    const commands::Database db = commands::parse(std::string(commands::builtinText()) + extra);
    const CompileResult r =
        compileSource("hum rem 1 2 3\nprint 2\nbeep 1.5 )\nprint 3 : hum rem 4 5\nprint 4\n", "t.vtr", db);
    EXPECT_FALSE(r.ok);
    std::vector<std::string> lines;
    for (size_t at = 0; (at = r.diagnostics.find("t.vtr:", at)) != std::string::npos; at += 6)
        lines.push_back(r.diagnostics.substr(at + 6, r.diagnostics.find(':', at + 6) - at - 6));
    EXPECT_EQ(lines, (std::vector<std::string>{"1", "3", "4"})) << r.diagnostics;
}

// With the built-in commands the scanner never scans again: a name (word
// characters only, a word matched only where a non-word character follows)
// ends where a token ends unless a word ends in a digit (a number goes on
// over ".5"), is digits and E (over "+5"), or, after the first, starts a
// comment (REM, REMSTART). A database entry breaking this must be looked at.
TEST(CompilerTokens, NoBuiltInNameEndsInsideAToken) {
    for (const commands::Command& c : commands::builtin().commands) {
        std::string name = c.name;
        if (!name.empty() && name.back() == '[') name.pop_back();
        if (!std::all_of(name.begin(), name.end(), [](char ch) { return ch == ' ' || isWordChar(ch); })) continue;
        std::istringstream words(name);
        std::string word;
        for (bool first = true; words >> word; first = false) {
            for (char& ch : word) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            const bool digitsAndE =
                word.size() > 1 && word.back() == 'E' &&
                std::all_of(word.begin(), word.end() - 1, [](char ch) { return ch >= '0' && ch <= '9'; });
            const bool comment = !first && (word == "REM" || word == "REMSTART");
            EXPECT_FALSE((word.back() >= '0' && word.back() <= '9') || digitsAndE || comment) << c.name;
        }
    }
}

TEST(CompilerTokens, FloatLiteralsRoundAsTheCLibraryReadsThem) {
    // Short decimals take a quicker way than strtod; every literal must still
    // come out as the float of strtod's double.
    const char* const literals[] = {
        "0.1",
        "1.5",
        "25.25",
        ".5",
        "1.",
        "0.3",
        "2.675",
        "16777217.0",
        "16777219.0",
        "3.14159265358979",    // 15 digits: the quick way
        "3.141592653589793",   // 16 digits: strtod
        "0.000000000000001",   // 16 digits with the zeros
        "123456789012345.",    // the largest digit string the quick way takes
        "9007199254740993.0",  // beyond a double's integers
        "2.5E-3",
        "1e5",
        "7.0e+2",  // exponents: strtod
    };
    for (const char* literal : literals) {
        CompileResult r = compileSource(std::string("print ") + literal + "\n", "t.vtr");
        ASSERT_TRUE(r.ok) << literal << ": " << r.diagnostics;
        ASSERT_EQ(r.image.floatConstants.size(), 1u) << literal;
        const float expected = float(std::strtod(literal, nullptr));
        uint32_t got, want;
        std::memcpy(&got, &r.image.floatConstants[0], 4);
        std::memcpy(&want, &expected, 4);
        EXPECT_EQ(got, want) << literal;
    }
}

}  // namespace
}  // namespace vantor::compiler
