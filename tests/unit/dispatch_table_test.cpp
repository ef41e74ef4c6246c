// The command set database against the dispatch table: which codes must have
// handlers, which must not, and the shape of the names the compiler relies on.
// Handlers land module by module; the progress figure is reported, never failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "runtime/core/interpreter.h"
#include "runtime/resources/command_db.h"

namespace {

using vantor::commands::Command;
using vantor::commands::Database;

// Database entries that never get a handler: structure words resolved into
// jumps, comments and DATA (nothing reaches the stream).
const std::set<int> kUnhandled = {3, 4, 11, 36, 247, 308, 401, 402};
// The back-quote comment marker: an `E` entry whose code belongs to POSITION MOUSE.
constexpr int kCommentTwinCode = 246;
const std::string kCommentTwinName = "`";
// The integer form of VAL[: handled, but the compiler never emits it by name.
constexpr int kHandledOutsideDatabase = 322;
constexpr size_t kHandledDatabaseCodes = 696;

const Database& db() { return vantor::commands::builtin(); }

std::set<int> databaseCodes() {
    std::set<int> codes;
    for (const Command& c : db().commands) codes.insert(c.code);
    return codes;
}

std::set<int> handledDatabaseCodes() {
    std::set<int> codes = databaseCodes();
    for (int c : kUnhandled) codes.erase(c);
    return codes;
}

class DispatchTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vantor::core::buildDispatchTable(); }
};

TEST_F(DispatchTable, DatabaseParsesWithoutProblems) {
    for (const std::string& p : db().problems) ADD_FAILURE() << p;
    EXPECT_FALSE(db().commands.empty());
}

TEST_F(DispatchTable, HandledCodesNumber696) {
    const std::set<int> all = databaseCodes();
    for (int c : kUnhandled) EXPECT_TRUE(all.count(c)) << "unhandled code " << c << " is not in the database";
    EXPECT_EQ(handledDatabaseCodes().size(), kHandledDatabaseCodes);
    EXPECT_FALSE(all.count(kHandledOutsideDatabase)) << "code 322 must stay out of the database";
}

TEST_F(DispatchTable, UnhandledCodesHaveNoHandler) {
    for (int c : kUnhandled)
        EXPECT_FALSE(vantor::core::hasHandler(c)) << "code " << c << " must reach the unknown-code path";
}

TEST_F(DispatchTable, EveryHandlerBelongsToADatabaseCode) {
    const std::set<int> handled = handledDatabaseCodes();
    for (int c = 1; c < vantor::core::kCodeCount; ++c) {
        if (!vantor::core::hasHandler(c)) continue;
        EXPECT_TRUE(handled.count(c) || c == kHandledOutsideDatabase)
            << "handler for code " << c << " has no database entry";
    }
}

TEST_F(DispatchTable, ReportsHandlerProgress) {
    std::set<int> expected = handledDatabaseCodes();
    expected.insert(kHandledOutsideDatabase);
    const auto present =
        std::count_if(expected.begin(), expected.end(), [](int c) { return vantor::core::hasHandler(c); });
    RecordProperty("handlers_present", static_cast<int>(present));
    RecordProperty("handlers_expected", static_cast<int>(expected.size()));
    std::cout << "handlers present: " << present << " of " << expected.size() << '\n';
}

// Rest-of-line entries are exactly the comments, DATA and #INCLUDE; each is
// either without handler or the comment twin of POSITION MOUSE.
TEST_F(DispatchTable, RestOfLineEntriesAreCommentsDataAndInclude) {
    std::set<std::string> restOfLine;
    for (const Command& c : db().commands) {
        if (!c.takesRestOfLine()) continue;
        restOfLine.insert(c.name);
        if (c.code == kCommentTwinCode) {
            EXPECT_EQ(c.name, kCommentTwinName);
        } else {
            EXPECT_TRUE(kUnhandled.count(c.code)) << c.name << " takes the rest of the line but is handled";
        }
    }
    EXPECT_EQ(restOfLine, (std::set<std::string>{"`", "REM", "REMSTART", "REMEND", "DATA", "#INCLUDE"}));
}

TEST_F(DispatchTable, NamesAreUpperCaseAndFunctionsHaveAResult) {
    for (const Command& c : db().commands) {
        SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.name);
        EXPECT_FALSE(std::any_of(c.name.begin(), c.name.end(), [](unsigned char ch) { return std::islower(ch); }));
        EXPECT_EQ(c.name.find("  "), std::string::npos);
        EXPECT_NE(c.name.front(), ' ');
        EXPECT_NE(c.name.back(), ' ');
        // '[' marks a function and only ends a name.
        const size_t bracket = c.name.find('[');
        EXPECT_TRUE(bracket == std::string::npos || bracket == c.name.size() - 1);
        // A function's first signature letter is its result: never an address,
        // never "no operands" or "rest of line".
        if (c.isFunction()) {
            EXPECT_FALSE(c.operands().empty());
            if (!c.operands().empty()) {
                EXPECT_NE(c.operands().front(), 'A');
            }
        }
    }
}

TEST_F(DispatchTable, OverloadsAreDistinctAndCodesBelongToOneName) {
    std::map<std::pair<std::string, std::string>, int> seen;
    std::map<int, std::string> nameOfCode;
    for (const Command& c : db().commands) {
        auto [it, fresh] = seen.emplace(std::make_pair(c.name, c.signature), c.code);
        EXPECT_TRUE(fresh) << c.name << " " << c.signature << " listed for codes " << it->second << " and " << c.code;
        auto [codeIt, newCode] = nameOfCode.emplace(c.code, c.name);
        if (newCode) continue;
        if (c.code == kCommentTwinCode) {
            EXPECT_EQ((std::set<std::string>{codeIt->second, c.name}),
                      (std::set<std::string>{"POSITION MOUSE", kCommentTwinName}));
        } else {
            ADD_FAILURE() << "code " << c.code << " used by " << codeIt->second << " and " << c.name;
        }
    }
}

}  // namespace
