#include "runtime/resources/command_db.h"
#include "runtime/resources/command_codes.h"

#include <gtest/gtest.h>

using namespace vantor::commands;

TEST(CommandDb, ParsesEntriesSectionsAndOverloads) {
    Database db = parse(
        "; Control Structures\n"
        "IF%1%L\n"
        "\n"
        "; Operators\r\n"
        "RND[%390%LL  \r\n"
        "RND[%249%FL\n"
        "`%246%E\n"
        "POSITION MOUSE%246%LL\n");
    ASSERT_TRUE(db.problems.empty());
    ASSERT_EQ(db.commands.size(), 5u);
    EXPECT_EQ(db.sections, (std::vector<std::string>{"Control Structures", "Operators"}));
    EXPECT_EQ(db.commands[1].signature, "LL");
    EXPECT_EQ(db.commands[1].section, "Operators");
    auto rnd = db.overloads("rnd[");
    ASSERT_EQ(rnd.size(), 2u);
    EXPECT_EQ(rnd[0]->code, 390);
    EXPECT_EQ(rnd[1]->code, 249);
    EXPECT_TRUE(rnd[0]->isFunction());
    EXPECT_TRUE(db.commands[3].takesRestOfLine());
    EXPECT_EQ(db.byCode(246)->name, "`");
}

TEST(CommandDb, ReportsMalformedLines) {
    Database db = parse("NOPERCENT\nX%abc%L\nY%5%Q\nZ%6%0\n");
    EXPECT_EQ(db.problems.size(), 3u);
    ASSERT_EQ(db.commands.size(), 1u);
    EXPECT_EQ(db.commands[0].name, "Z");
}

TEST(CommandDb, BuiltinDatabaseParsesCleanly) {
    const Database& db = builtin();
    EXPECT_TRUE(db.problems.empty()) << db.problems.front();
    EXPECT_FALSE(db.commands.empty());
}

// The disassembler names a code by its first entry, and the compiler falls back
// to the first overload in database order: both depend on the order of lines.
TEST(CommandDb, BuiltinOrderServesDisassemblerAndOverloadFallback) {
    const Database& db = builtin();
    const Command* shared = db.byCode(246);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->name, "POSITION MOUSE");

    struct Case {
        const char* name;
        int firstCode;
        const char* firstSignature;
    };
    const Case cases[] = {
        {"RND[", 390, "LL"},  // integer result before float
        {"ABS[", 201, "LF"},  // integer result before float
        {"VAL[", 321, "FS"},  // the integer form 322 is not listed
    };
    for (const Case& c : cases) {
        auto forms = db.overloads(c.name);
        ASSERT_FALSE(forms.empty()) << c.name;
        EXPECT_EQ(forms.front()->code, c.firstCode) << c.name;
        EXPECT_EQ(forms.front()->signature, c.firstSignature) << c.name;
    }
    EXPECT_EQ(db.overloads("VAL[").size(), 1u);
}

// The generated names follow the database: the first overload of a name has
// the plain name, each overload its name with the signature; symbols and '$'
// are spelt out, the '[' of functions dropped.
TEST(CommandCodes, NamesFollowTheDatabase) {
    struct Case {
        int constant;
        const char* name;
        const char* signature;
    };
    const Case cases[] = {
        {vantor::code::SyncRate, "SYNC RATE", "L"},
        {vantor::code::Add, "+[", "LLL"},
        {vantor::code::Add_FFL, "+[", "FFL"},
        {vantor::code::Add_SSS, "+[", "SSS"},
        {vantor::code::Endfunction, "ENDFUNCTION", "0"},
        {vantor::code::Endfunction_S, "ENDFUNCTION", "S"},
        {vantor::code::LeftStr, "LEFT$[", "SSL"},
        {vantor::code::Rnd_FL, "RND[", "FL"},
        {vantor::code::Remark, "`", "E"},
        {vantor::code::Dim_LLL, "DIM", "LLL"},
        {vantor::code::Box, "BOX", "LLLL"},
    };
    const Database& db = builtin();
    for (const Case& c : cases) {
        const Command* found = nullptr;
        for (const Command* o : db.overloads(c.name))
            if (o->signature == c.signature) found = o;
        ASSERT_NE(found, nullptr) << c.name << " " << c.signature;
        EXPECT_EQ(c.constant, found->code) << c.name << " " << c.signature;
    }
}
