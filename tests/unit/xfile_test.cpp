// .X reader: the text grammar, binary tokens, compressed bodies, the typed
// views the loader uses, and the shared model files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/engine3d/xfile/model.h"
#include "runtime/engine3d/xfile/xfile.h"

namespace fs = std::filesystem;
using namespace vantor::xfile;

namespace {

// A compact rendering of values and nodes, so a case states its whole result:
// ints 3, floats 1.5, strings "s", arrays [a b], structures (a b),
// objects Template name {members; children}, references &name (or &? when unresolved).
std::string describe(const Value& v) {
    // The checks run from the simplest kind to the last one left: a value that is neither int,
    // float, string nor array is taken as a structure, and v.structure() is then used without a
    // check of its own.
    if (v.isInt()) return std::to_string(v.asInt());
    if (v.isFloat()) {
        char buf[32];
        // %g prints 1.0 as "1", which would look like an integer. If neither '.' nor 'e' is found
        // a dot is added, giving "1."; 0.5 and 1e+300 stay as they are.
        std::snprintf(buf, sizeof buf, "%g", v.asFloat());
        return std::string(buf) + (std::strpbrk(buf, ".e") ? "" : ".");
    }
    if (v.isString()) return "\"" + v.asString() + "\"";
    std::vector<std::string> parts;
    // Arrays have separate stores for integers, floats and other elements. Walking all three gives
    // the same bracketed text whichever one is filled, so expected strings need not know how the
    // numbers are stored.
    if (auto* a = v.array()) {
        for (auto i : a->ints) parts.push_back(describe(Value{i}));
        for (auto f : a->floats) parts.push_back(describe(Value{f}));
    }
    for (const Value& e : v.array() ? v.array()->items : v.structure()->members) parts.push_back(describe(e));
    std::string out(1, v.array() ? '[' : '(');
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += ' ';
        out += parts[k];
    }
    out += v.array() ? ']' : ')';
    return out;
}

std::string describe(const Node& n) {
    // Calls itself for the children, so one string holds the whole tree. The semicolon appears
    // just when there are children: "Frame A {}" has none, "Frame A {; Frame B {}}" has one.
    std::string out;
    if (n.isReference()) {
        out += '&';
        // A reference without a name was written by GUID, so guid is dereferenced here and must be
        // set.
        out += n.name.empty() ? guidText(*n.guid) : n.name;
        if (!n.target) out += '?';
        // Returning here leaves the target's contents out: an object is printed where it is
        // defined, not again at each reference to it.
        return out;
    }
    out += n.templateName;
    if (!n.name.empty()) out.append(1, ' ').append(n.name);
    out += " {";
    for (std::size_t k = 0; k < n.data.members.size(); ++k) {
        if (k) out += ' ';
        out += describe(n.data.members[k]);
    }
    if (!n.children.empty()) {
        out += ';';
        for (const Node& c : n.children) out.append(1, ' ').append(describe(c));
    }
    out += '}';
    return out;
}

std::string describe(const Document& d) {
    std::string out;
    for (const Node& n : d.objects) {
        // The separator depends on what is already written, so a document without objects gives an
        // empty string.
        if (!out.empty()) out += ' ';
        out += describe(n);
    }
    return out;
}

std::span<const uint8_t> bytesOf(const std::string& s) {
    // A view, not a copy, so the string has to live until parse returns. Callers pass temporaries,
    // which last to the end of that statement, and then go on using the Document; they rely on it
    // keeping no view into the input.
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::optional<Document> parseText(const std::string& body, Error& error) {
    // The header proper is 16 characters; the newline after it puts the body on the second line of
    // the file, which matters to the test that looks for a line number in the error.
    const std::string file = "xof 0303txt 0032\n" + body;
    return parse(bytesOf(file), error);
}

// ---- text grammar ----

struct TextCase {
    // Tells the reader which rule the row shows; the test itself uses the other two fields.
    const char* what;
    const char* body;
    const char* expected;
};

// The first three rows show that separators carry no meaning between numbers: counts and the
// template decide where a value belongs. In "1 0.5 -2 1e2 1 4 3 0 0 0" the first 1 announces one
// vertex, which takes the next three numbers; the second 1 announces one face, whose 4 takes the
// last four as corners. A count of 0 gives "[]". Data of a template nobody declared cannot be
// split up this way, so its values are missing from the expected text while its children remain.
const TextCase kTextCases[] = {
    {"members end with ';', array elements with ',', structures with ';;'",
     "Mesh m { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; }",
     "Mesh m {3 [(0. 0. 0.) (1. 0. 0.) (0. 1. 0.)] 1 [(3 [0 1 2])]}"},
    {"commas everywhere, no trailing separators", "Mesh m { 3, 0,0,0, 1,0,0, 0,1,0, 1, 3, 0,1,2 }",
     "Mesh m {3 [(0. 0. 0.) (1. 0. 0.) (0. 1. 0.)] 1 [(3 [0 1 2])]}"},
    {"no separators at all between numbers", "Mesh m { 1 0.5 -2 1e2 1 4 3 0 0 0 }",
     "Mesh m {1 [(0.5 -2. 100.)] 1 [(4 [3 0 0 0])]}"},
    {"n-gons of different sizes in one face list", "Mesh { 0;; 3; 3;0,1,2;, 4;0,1,2,3;, 5;4,3,2,1,0;; }",
     "Mesh {0 [] 3 [(3 [0 1 2]) (4 [0 1 2 3]) (5 [4 3 2 1 0])]}"},
    {"'//' and '#' comments, also after values and between tokens",
     "# leading comment\nFrame A { // trailing\n  FrameTransformMatrix {1,0,0,0, 0,1,0,0, 0,0,1,0, # mid-list\n "
     "5,6,7,1;;}\n}",
     "Frame A {; FrameTransformMatrix {([1. 0. 0. 0. 0. 1. 0. 0. 0. 0. 1. 0. 5. 6. 7. 1.])}}"},
    {"nested frames keep file order depth first", "Frame A { Frame B { Frame C {} } Frame D {} } Frame E {}",
     "Frame A {; Frame B {; Frame C {}} Frame D {}} Frame E {}"},
    {"references by name, with and without spaces, and by GUID",
     "Material Red <00000001-0000-0000-0000-000000000000> { 1;0;0;1;; 5; 0;0;0;; 0;0;0;; }\n"
     "MeshMaterialList { 1; 2; 0, 0;; { Red } {Red} { <00000001-0000-0000-0000-000000000000> } }",
     "Material Red {(1. 0. 0. 1.) 5. (0. 0. 0.) (0. 0. 0.)} MeshMaterialList {1 2 [0 0]; &Red &Red "
     "&00000001-0000-0000-0000-000000000000}"},
    {"a reference to a name nobody has stays unresolved", "Animation { { Missing } }", "Animation {; &Missing?}"},
    {"strings keep spaces, separators and backslashes", "TextureFilename { \"my dir\\\\skin; 2.bmp\"; }",
     "TextureFilename {\"my dir\\\\skin; 2.bmp\"}"},
    {"a declared template decodes its data: counts, float arrays, strings",
     "template Weights { <11111111-2222-3333-4444-555555555555> STRING bone; DWORD n; array FLOAT w[n]; }\n"
     "Weights { \"hip\"; 3; 0.25, 0.5, 0.25;; }",
     "Weights {\"hip\" 3 [0.25 0.5 0.25]}"},
    {"multi-dimensional arrays and a nested standard structure",
     "template Grid { <11111111-2222-3333-4444-555555555555> DWORD rows; array WORD cell[rows][2]; Vector at; }\n"
     "Grid { 2; 1,2, 3,4; 7;8;9;; }",
     "Grid {2 [[1 2] [3 4]] (7. 8. 9.)}"},
    {"restrictions of all three kinds are accepted",
     "template A { <11111111-2222-3333-4444-555555555555> [...] }\n"
     "template B { <11111111-2222-3333-4444-555555555556> DWORD x; [Material <3D82AB4D-62DA-11cf-AB39-0020AF71E433>, "
     "Frame] }\n"
     "B { 1; Frame F {} }",
     "B {1; Frame F {}}"},
    {"a file's declaration of a standard template does not replace it",
     "template Vector { <3D82AB5E-62DA-11cf-AB39-0020AF71E433> FLOAT only; }\nMesh { 1; 1;2;3;; 0;; }",
     "Mesh {1 [(1. 2. 3.)] 0 []}"},
    {"an undeclared template is kept with its children; its values are skipped",
     "Opaque thing { 1; 2.5; \"x\"; Frame Inner {} { Inner } }", "Opaque thing {; Frame Inner {} &Inner}"},
    {"whole numbers written with decimals fill integer members", "AnimationOptions { 1.000000; 0.0; }",
     "AnimationOptions {1 0}"},
    {"stray separators between top-level objects", "Frame A {} ;; , Frame B {}", "Frame A {} Frame B {}"},
    {"unnamed object with a GUID; names may contain '-' and '.'",
     "Frame <01234567-89ab-cdef-0123-456789abcdef> { Frame Bip01-L.Hand {} }", "Frame {; Frame Bip01-L.Hand {}}"},
};

// Has no state of its own; TEST_P needs a class to tie the rows of the table to.
class TextGrammar : public testing::TestWithParam<TextCase> {};

TEST_P(TextGrammar, ParsesTo) {
    Error error;
    auto doc = parseText(GetParam().body, error);
    // Has to be an ASSERT: the next statement dereferences doc.
    ASSERT_TRUE(doc) << errorName(error.code) << ": " << error.reason;
    EXPECT_EQ(describe(*doc), GetParam().expected);
}

// Makes each row a test of its own, so a failing row does not hide the ones after it and can be
// run alone.
INSTANTIATE_TEST_SUITE_P(Xfile, TextGrammar, testing::ValuesIn(kTextCases));

TEST(XfileText, ReferencesPointAtTheObjectAndGuidsAreKept) {
    Error error;
    auto doc = parseText(
        "Material Red <00112233-4455-6677-8899-aabbccddeeff> { 1;0;0;1;; 5; 0;0;0;; 0;0;0;; }\n"
        "MeshMaterialList { 1; 0;; { Red } }",
        error);
    ASSERT_TRUE(doc) << error.reason;
    // Compares addresses, not contents: the reference must lead to the very node in this
    // document's list, so the pointer is good only as long as that list stays in place.
    EXPECT_EQ(doc->objects[1].children[0].target, &doc->objects[0]);
    ASSERT_TRUE(doc->objects[0].guid);
    EXPECT_EQ(guidText(*doc->objects[0].guid), "00112233-4455-6677-8899-aabbccddeeff");
    // Binary GUIDs store data1..data3 little-endian.
    EXPECT_EQ((*doc->objects[0].guid)[0], 0x33);
    // From byte 8 on the bytes keep their written order, so this is 88, the first pair of the
    // fourth group. The first group, 00112233, is stored as 33 22 11 00, which is why byte 0 is
    // 33.
    EXPECT_EQ((*doc->objects[0].guid)[8], 0x88);
}

struct BadCase {
    const char* what;
    // Held as a std::string because some rows are put together at run time, such as the deep
    // nesting and the padded file.
    std::string file;  // whole file, header included
    ErrorCode code;
};

// Puts the same header in front as parseText, but returns the file itself, so that text rows can
// stand in one table with rows whose header is the fault.
std::string text(const std::string& body) { return "xof 0303txt 0032\n" + body; }

std::string nested(int depth) {
    // nested(2) gives "Frame {Frame {}}": all the openings first, then as many closing braces.
    std::string s;
    for (int k = 0; k < depth; ++k) s += "Frame {";
    return s + std::string(static_cast<std::size_t>(depth), '}');
}

const std::vector<BadCase>& badCases() {
    // Built at the first call and kept, so the returned reference stays good. Close pairs of rows
    // fix which code wins. A vertex list that meets '}' too early is Syntax, but one that meets
    // the end of the file is Truncated. The count 4000000000 still fits in 32 unsigned bits, so it
    // is a proper number and fails as Truncated, not as BadNumber. In the last row the dimensions
    // multiply to a million elements, while 1100 spaces keep the file longer than either dimension
    // alone.
    static const std::vector<BadCase> cases = {
        {"empty file", "", ErrorCode::BadHeader},
        {"short header", "xof 0303txt", ErrorCode::BadHeader},
        {"no signature", "xyz 0303txt 0032Frame {}", ErrorCode::BadHeader},
        {"unknown version", "xof 0304txt 0032Frame {}", ErrorCode::BadHeader},
        {"unknown format", "xof 0303abc 0032Frame {}", ErrorCode::BadHeader},
        {"unknown float size", "xof 0303txt 0016Frame {}", ErrorCode::BadHeader},
        {"array shorter than its count", text("Mesh { 3; 0;0;0;, 1;0;0;; 0;; }"), ErrorCode::Syntax},
        {"count far beyond the data", text("Mesh { 4000000000; 0;0;0;; 0;; }"), ErrorCode::Truncated},
        {"data ends inside an array", text("Mesh { 3; 0;0;0;, 1;0"), ErrorCode::Truncated},
        {"object never closed", text("Frame A { Frame B {"), ErrorCode::Truncated},
        {"one '}' too many", text("Frame A { } }"), ErrorCode::Syntax},
        {"values after the members of a known template", text("Vector { 1; 2; 3; 4; }"), ErrorCode::Syntax},
        {"nesting past the limit", text(nested(kMaxDepth + 1)), ErrorCode::TooDeep},
        {"malformed number", text("Vector { 1.2.3; 0; 0; }"), ErrorCode::BadNumber},
        {"a lone minus sign", text("Vector { -; 0; 0; }"), ErrorCode::BadNumber},
        {"integer member given a fraction", text("AnimationOptions { 1.5; 0; }"), ErrorCode::BadNumber},
        {"integer too large for any type", text("AnimationOptions { 99999999999999999999; 0; }"), ErrorCode::BadNumber},
        {"string where a number belongs", text("Vector { \"1\"; 0; 0; }"), ErrorCode::Syntax},
        {"number where a string belongs", text("TextureFilename { 12; }"), ErrorCode::Syntax},
        {"string without its closing quote", text("TextureFilename { \"abc; }"), ErrorCode::Truncated},
        {"malformed GUID", text("Frame <1234> {}"), ErrorCode::Syntax},
        {"empty reference", text("Frame A { { } }"), ErrorCode::Syntax},
        {"unexpected character", text("Frame A { @ }"), ErrorCode::Syntax},
        {"template member of an undeclared type", text("template T { <11111111-2222-3333-4444-555555555555> Nope x; }"),
         ErrorCode::BadTemplate},
        {"array sized by a later member",
         text("template T { <11111111-2222-3333-4444-555555555555> array DWORD v[n]; DWORD n; }"),
         ErrorCode::BadTemplate},
        {"array sized by a float member",
         text("template T { <11111111-2222-3333-4444-555555555555> FLOAT n; array DWORD v[n]; }"),
         ErrorCode::BadTemplate},
        {"array without a size", text("template T { <11111111-2222-3333-4444-555555555555> array DWORD v; }"),
         ErrorCode::BadTemplate},
        {"negative array count",
         text("template T { <11111111-2222-3333-4444-555555555555> SDWORD n; array DWORD v[n]; }\n"
              "T { -1; }"),
         ErrorCode::BadData},
        // Elements of an empty template take no bytes; the value cap stops the blow-up.
        {"arrays of empty structures past the value cap",
         text("template E { <11111111-2222-3333-4444-555555555555> }\n"
              "template T { <11111111-2222-3333-4444-555555555556> array E e[1000][1000]; }\nT {}" +
              std::string(1100, ' ')),
         ErrorCode::TooLarge},
    };
    return cases;
}

TEST(XfileText, MalformedFilesAreRefusedWithTheirReason) {
    for (const BadCase& c : badCases()) {
        // Made anew for each row, so a code left by the row before cannot satisfy the check. The
        // checks are EXPECTs so that one bad row does not stop the rest.
        Error error;
        auto doc = parse(bytesOf(c.file), error);
        EXPECT_FALSE(doc) << c.what;
        EXPECT_EQ(error.code, c.code) << c.what << ": " << errorName(error.code) << ": " << error.reason;
        // The code alone is not enough: a refusal also has to carry words for the user.
        EXPECT_FALSE(error.reason.empty()) << c.what;
    }
}

TEST(XfileText, ErrorsNameTheLine) {
    Error error;
    // "Frame A {" is on the second line, the third is blank and the stray x is on the fourth, so
    // the blank line has to be counted too.
    EXPECT_FALSE(parseText("Frame A {\n\n  Vector { 1; x; 0; }\n}", error));
    EXPECT_NE(error.reason.find("line 4"), std::string::npos) << error.reason;  // the header is line 1
}

TEST(XfileText, NestingUpToTheLimitIsAccepted) {
    Error error;
    // The accepted side of the boundary; the table above holds the refused side, with one level
    // more.
    auto doc = parse(bytesOf(text(nested(kMaxDepth))), error);
    ASSERT_TRUE(doc) << error.reason;
    int depth = 0;
    // Each frame here has at most one child, so stepping to the first child until there is none
    // counts the levels.
    for (const Node* n = &doc->objects[0]; n; n = n->children.empty() ? nullptr : &n->children[0]) ++depth;
    EXPECT_EQ(depth, kMaxDepth);
}

// ---- binary tokens ----

// Writes binary bodies token by token.
struct Bin {
    // Holds the body alone; file() puts the header in front. The writers append here and return
    // the object, so that calls can be chained in the order of the tokens.
    std::string bytes;
    // Set this before calling floats(), and pass file() a header that says 0064. Nothing here ties
    // the two together, and a mismatch would make the reader take values of the wrong width.
    bool doubles = false;
    // Copies the bytes as they lie in memory. The format is little-endian, so the result is right
    // on a little-endian machine.
    Bin& word(uint16_t w) { return raw(&w, 2); }
    Bin& dword(uint32_t d) { return raw(&d, 4); }
    Bin& raw(const void* p, std::size_t n) {
        bytes.append(static_cast<const char*>(p), n);
        return *this;
    }
    // Token, 32-bit length, then the characters without a terminating zero: name("Red") takes 2 +
    // 4 + 3 = 9 bytes.
    Bin& name(const std::string& s) { return word(1).dword(static_cast<uint32_t>(s.size())).raw(s.data(), s.size()); }
    Bin& str(const std::string& s) {
        // Laid out like a name, but closed by a further token, the same 0x14 that ends each member
        // in the template test below.
        return word(2).dword(static_cast<uint32_t>(s.size())).raw(s.data(), s.size()).word(0x14);
    }
    // A single integer has a token of its own and no count, unlike a list of one made by ints().
    Bin& integer(uint32_t v) { return word(3).dword(v); }
    Bin& guid(uint8_t first) {
        // The other 15 bytes are zero. The first byte is the lowest of data1, so guid(9) reads
        // back as 00000009-0000-0000-0000-000000000000.
        uint8_t g[16] = {first};
        return word(5).raw(g, 16);
    }
    Bin& ints(std::initializer_list<uint32_t> v) {
        // The count is of values, not bytes. A list need not match one member: its entries may run
        // on through several, as the mesh test below shows.
        word(6).dword(static_cast<uint32_t>(v.size()));
        for (uint32_t x : v) dword(x);
        return *this;
    }
    Bin& floats(std::initializer_list<double> v) {
        word(7).dword(static_cast<uint32_t>(v.size()));
        for (double x : v) {
            if (doubles) {
                raw(&x, 8);
            } else {
                // Narrowed first, because the first four bytes of a double are not the float of
                // the same value.
                const float f = static_cast<float>(x);
                raw(&f, 4);
            }
        }
        return *this;
    }
    Bin& open() { return word(0x0a); }
    Bin& close() { return word(0x0b); }
    // The default header announces 32-bit floats, in step with doubles being false. The returned
    // string is independent of the object, so a chain on a temporary Bin may end here.
    std::string file(const char* header = "xof 0303bin 0032") const { return header + bytes; }
};

TEST(XfileBinary, MeshFromIntegerAndFloatLists) {
    Bin b;
    // The lists cut across the members. {3} is the vertex count and the nine floats are the three
    // vertices; the last list holds the face count 1, the corner count 3 and the corners 0, 1, 2.
    b.name("Mesh").name("tri").open().ints({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).ints({1, 3, 0, 1, 2});
    // {1, 1, 0} means one material, one face, and material 0 for that face. A reference is a name
    // between open and close with no template in front; no object is called Red here, hence
    // "&Red?" in the result.
    b.name("MeshMaterialList").open().ints({1, 1, 0}).open().name("Red").close().close();
    b.close();
    Error error;
    auto doc = parse(bytesOf(b.file()), error);
    ASSERT_TRUE(doc) << error.reason;
    EXPECT_EQ(describe(*doc),
              "Mesh tri {3 [(0. 0. 0.) (1. 0. 0.) (0. 1. 0.)] 1 [(3 [0 1 2])]; MeshMaterialList {1 1 [0]; &Red?}}");
}

TEST(XfileBinary, DoublesInSixtyFourBitFiles) {
    Bin b;
    b.doubles = true;
    b.name("Vector").open().floats({0.1, 1e300, -2.5}).close();
    Error error;
    // The 0064 in this header is what tells the reader to take eight bytes for each float.
    auto doc = parse(bytesOf(b.file("xof 0302bin 0064")), error);
    ASSERT_TRUE(doc) << error.reason;
    EXPECT_EQ(doc->header.floatBits, 64);
    EXPECT_EQ(doc->objects[0].data.members[0].asFloat(), 0.1);  // exact: not squeezed through a float
    // Far above the largest float, about 3.4e38, so a detour through float would give infinity.
    EXPECT_EQ(doc->objects[0].data.members[1].asFloat(), 1e300);
}

TEST(XfileBinary, DeclaredTemplateDecodesItsObjects) {
    // template Skin { <guid> LPSTR bone; DWORD n; array FLOAT w[n]; SWORD delta; [...] }
    Bin b;
    // The declaration in the comment above, token by token. The GUID is needed by the grammar; the
    // object below finds its template by the name Skin.
    b.word(0x1f).name("Skin").open().guid(7);
    b.word(0x31).name("bone").word(0x14);
    b.word(0x29).name("n").word(0x14);
    // "array FLOAT w[n];": the size is given by the name of the earlier member n, so the reader
    // has to look up the value read for n before it can read w.
    b.word(0x34).word(0x2a).name("w").word(0x0e).name("n").word(0x0f).word(0x14);
    b.word(0x2e).name("delta").word(0x14);
    // "[...]", three dot tokens between brackets. This makes the template open, which lets the
    // object below hold a Frame.
    b.word(0x0e).word(0x12).word(0x12).word(0x12).word(0x0f);
    b.close();
    // Unnamed object written with a zero-length name, as some exporters do.
    b.name("Skin")
        .name("")
        .open()
        .str("hip")
        .ints({2})
        .floats({0.5, 0.25})
        .ints({0xffff})
        .name("Frame")
        .name("x")
        .open()
        .close()
        .close();
    Error error;
    auto doc = parse(bytesOf(b.file()), error);
    ASSERT_TRUE(doc) << error.reason;
    // The standard templates, such as the Frame used here, are not listed; only the one the file
    // declares is.
    ASSERT_EQ(doc->templates.size(), 1u);
    EXPECT_EQ(doc->templates[0]->children, Template::Children::Open);
    // The last number was written as 0xffff, but delta is a signed 16-bit member, so it comes out
    // as -1 and not 65535.
    EXPECT_EQ(describe(*doc), "Skin {\"hip\" 2 [0.5 0.25] -1; Frame x {}}");
    EXPECT_EQ(doc->objects[0].name, "");
}

TEST(XfileBinary, SingleIntegerTokensAndReferencesByGuid) {
    Bin b;
    // The GUID stands between the name and the opening token; the reference in the next statement
    // finds the frame by it.
    b.name("Frame").name("A").guid(9).open().close();
    b.name("AnimationOptions").open().integer(1).integer(2).open().guid(9).close().close();
    Error error;
    auto doc = parse(bytesOf(b.file()), error);
    ASSERT_TRUE(doc) << error.reason;
    EXPECT_EQ(describe(doc->objects[1]), "AnimationOptions {1 2; &00000009-0000-0000-0000-000000000000}");
    // The printed text would carry no '?' for any resolved target; this checks that it is the
    // right one.
    EXPECT_EQ(doc->objects[1].children[0].target, &doc->objects[0]);
}

TEST(XfileBinary, MalformedTokenStreamsAreRefused) {
    auto huge = [](uint16_t token) {
        Bin b;
        // 0x40000000 entries of four bytes make 0x100000000 bytes, which wraps to 0 in 32 bits. A
        // length check done in 32-bit arithmetic would let the list through although just one
        // entry follows.
        b.name("Vector").open().word(token).dword(0x40000000).dword(0);
        return b.file();
    };
    // The Truncated rows stop at different points: inside a list, inside a name (100 characters
    // stated, 5 present), inside a GUID (8 of 16 bytes), inside a token (one byte of two) and
    // between tokens. In the mesh row the count of 1000 vertices is a valid number, but the floats
    // that follow make up a single vertex.
    struct Case {
        const char* what;
        std::string file;
        ErrorCode code;
    } cases[] = {
        {"integer list longer than the data", huge(6), ErrorCode::Truncated},
        {"float list longer than the data", huge(7), ErrorCode::Truncated},
        {"name longer than the data", Bin().word(1).dword(100).raw("Frame", 5).file(), ErrorCode::Truncated},
        {"token cut in half", Bin().name("Frame").open().raw("\x0b", 1).file(), ErrorCode::Truncated},
        {"GUID cut short", Bin().name("Frame").word(5).raw("12345678", 8).file(), ErrorCode::Truncated},
        {"unknown token", Bin().name("Frame").open().word(0x99).file(), ErrorCode::Syntax},
        {"a paren where an object belongs", Bin().name("Frame").open().word(0x0c).close().file(), ErrorCode::Syntax},
        {"floats where a string belongs", Bin().name("TextureFilename").open().floats({1}).close().file(),
         ErrorCode::Syntax},
        {"array count beyond the list entries", Bin().name("Mesh").open().ints({1000}).floats({0, 0, 0}).close().file(),
         ErrorCode::Truncated},
        {"object never closed", Bin().name("Frame").name("A").open().file(), ErrorCode::Truncated},
    };
    for (const Case& c : cases) {
        Error error;
        EXPECT_FALSE(parse(bytesOf(c.file), error)) << c.what;
        EXPECT_EQ(error.code, c.code) << c.what << ": " << error.reason;
    }
}

// ---- compressed bodies ----

// MSZIP as writers make it: blocks of up to 32 KB, each raw deflate with the
// previous block as dictionary, after the total size of the uncompressed file.
std::string compress(const std::string& header, const std::string& body, std::size_t blockSize = 32768) {
    std::string out = header;
    // The stated size includes the 16 bytes of the header, though these are not compressed: a body
    // of 100 bytes gives 116.
    const uint32_t total = static_cast<uint32_t>(body.size() + 16);
    out.append(reinterpret_cast<const char*>(&total), 4);
    for (std::size_t at = 0; at < body.size(); at += blockSize) {
        // The last block takes what is left and may be shorter than the others.
        const std::size_t n = std::min(blockSize, body.size() - at);
        z_stream z{};
        // Negative window bits ask zlib for raw deflate, without its own header and checksum, as
        // the block format wants.
        EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        // The dictionary is the plain text of the block before, not its packed form. Each block
        // gets a new stream, so without this call it could not refer back across the boundary, and
        // the reader's handling of the dictionary would go untested. The first block has nothing
        // before it.
        if (at > 0) {
            const std::size_t d = std::min(blockSize, at);
            deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(body.data() + at - d), static_cast<uInt>(d));
        }
        // deflateBound is the most the output can take, so a single call with Z_FINISH reaches the
        // end of the stream.
        std::string packed(deflateBound(&z, static_cast<uLong>(n)), '\0');
        // zlib declares its input pointer without const but does not write through it.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + at));
        z.avail_in = static_cast<uInt>(n);
        z.next_out = reinterpret_cast<Bytef*>(packed.data());
        z.avail_out = static_cast<uInt>(packed.size());
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        // Cut to the real length before the sizes are written, because the next field is taken
        // from packed.size().
        packed.resize(z.total_out);
        deflateEnd(&z);
        // Plain size, then packed size with 2 added for the "CK" that follows. Both fields have 16
        // bits, so blockSize must stay below 65536; the usual 32768 fits.
        const uint16_t sizes[2] = {static_cast<uint16_t>(n), static_cast<uint16_t>(packed.size() + 2)};
        out.append(reinterpret_cast<const char*>(sizes), 4);
        out += "CK" + packed;
    }
    return out;
}

std::string manyFrames(int count) {
    // The running number makes each frame different, so a block that is lost, repeated or out of
    // place would change the description.
    std::string s;
    for (int k = 0; k < count; ++k)
        s += "Frame F" + std::to_string(k) + " { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }\n";
    return s;
}

TEST(XfileCompressed, TextBodyOverSeveralBlocksReadsAsThePlainFile) {
    const std::string body = manyFrames(2000);  // about 150 KB: five blocks, each leaning on the one before
    // More than four full blocks means at least five, so the dictionary is handed on several
    // times.
    ASSERT_GT(body.size(), 4u * 32768);
    Error error;
    // No newline after the header, so that the plain file has exactly the bytes the compressed one
    // unpacks to.
    auto plain = parse(bytesOf("xof 0303txt 0032" + body), error);
    ASSERT_TRUE(plain) << error.reason;
    const std::string packed = compress("xof 0303tzip0032", body);
    auto unpacked = parse(bytesOf(packed), error);
    ASSERT_TRUE(unpacked) << error.reason;
    EXPECT_TRUE(unpacked->header.compressed);
    // Comparing the descriptions covers names, nesting and values at once.
    EXPECT_EQ(describe(*unpacked), describe(*plain));
}

TEST(XfileCompressed, BrokenStreamsAreRefused) {
    // 600 frames come to about 44 KB, so there are two blocks and a fault can be put in the first
    // or at the end.
    const std::string good = compress("xof 0303tzip0032", manyFrames(600));
    // Changes one byte of a good file. The offsets follow from compress(): 0 to 15 header, 16 to
    // 19 total size, 20 and 21 plain size of the first block, 22 and 23 its packed size, 24 and 25
    // "CK", and the deflate data from 26.
    auto with = [&](std::size_t at, char c) {
        std::string s = good;
        s[at] = c;
        return s;
    };
    // Setting byte 18 to 0x7f raises the stated total to over 8 million, far more than the blocks
    // hold. In 0xff the two type bits of the first deflate block are both set, a type the format
    // reserves. The size of 3 is built with an explicit length of 4, since a plain literal would
    // end at its first zero. The last row clears both bytes of the plain size, leaving the rest of
    // the block alone.
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"size field missing", "xof 0303bzip0032\x01"},
        {"stated size below the header", good.substr(0, 16) + std::string("\x03\0\0\0", 4) + good.substr(20)},
        {"stated size larger than the blocks give", with(18, 0x7f)},
        {"block signature wrong", with(24, 'X')},
        {"block cut short", good.substr(0, good.size() - 10)},
        {"deflate block of the reserved type", with(26, static_cast<char>(0xff))},
        {"block stating no bytes", with(20, 0).substr(0, 21) + std::string(1, 0) + good.substr(22)},
    };
    for (const Case& c : cases) {
        Error error;
        EXPECT_FALSE(parse(bytesOf(c.file), error)) << c.what;
        // One code serves all rows: a fault in the packing has to be reported as such, not as a
        // syntax error in half-unpacked text.
        EXPECT_EQ(error.code, ErrorCode::Compression) << c.what << ": " << error.reason;
    }
}

// ---- typed views ----

Document mustParse(const std::string& body) {
    // For bodies that are expected to parse. An ASSERT cannot be used in a function that returns a
    // value, so a failure is recorded and an empty document returned; objects.at() in the caller
    // then throws instead of reading past the end.
    Error error;
    auto doc = parseText(body, error);
    EXPECT_TRUE(doc) << error.reason;
    // Moved, not copied: resolved references hold addresses of nodes, and a copy could leave them
    // pointing into the old document.
    return doc ? std::move(*doc) : Document{};
}

TEST(XfileModel, MeshWithChildrenAndFannedPolygons) {
    // The mesh brings together a quad, a triangle and a two-corner face, and a material list with
    // one material by reference and one written in place. The normals and texture coordinates have
    // counts of their own.
    Document doc = mustParse(R"(
Material Shared { 0.5;0.5;0.5;1.0;; 8.0; 0.1;0.2;0.3;; 0;0;0;; TextureFilename { "skin.tga"; } }
Mesh body {
  5; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 2;2;0;;
  3; 4;0,1,2,3;, 3;1,4,2;, 2;0,1;;
  MeshMaterialList { 2; 3; 0,1,1;; { Shared } Material { 1;0;0;1;; 1; 0;0;0;; 0;0;0;; } }
  MeshNormals { 1; 0;0;1;; 3; 4;0,0,0,0;, 3;0,0,0;, 2;0,0;; }
  MeshTextureCoords { 5; 0;0;, 1;0;, 1;1;, 0;1;, 2;2;; }
})");
    Error error;
    // Object 0 is the shared material; the mesh is the second one.
    auto mesh = readMesh(doc.objects.at(1), error);
    ASSERT_TRUE(mesh) << error.reason;
    EXPECT_EQ(mesh->name, "body");
    ASSERT_EQ(mesh->vertices.size(), 5u);
    EXPECT_EQ(mesh->vertices[4].y, 2.0f);
    std::vector<uint32_t> faceOf;
    // Quad fans to two triangles, the triangle stays, the two-corner face gives none.
    EXPECT_EQ(mesh->faces.triangles(&faceOf), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 1, 4, 2}));
    // Names the source face of each triangle: the quad is face 0 and gives two, the triangle is
    // face 1. Face 2 gives no triangle and so does not appear.
    EXPECT_EQ(faceOf, (std::vector<uint32_t>{0, 0, 1}));
    ASSERT_TRUE(mesh->materialList);
    // Stored per face, not per triangle, so faceOf is the link between them: triangles 0 and 1
    // come from face 0 and use material 0, triangle 2 comes from face 1 and uses material 1.
    EXPECT_EQ(mesh->materialList->faceMaterials, (std::vector<uint32_t>{0, 1, 1}));
    ASSERT_EQ(mesh->materialList->materials.size(), 2u);
    // Reached through the reference { Shared }, so the name, the colours and the nested texture
    // come from the top-level object.
    const Material& shared = mesh->materialList->materials[0];
    EXPECT_EQ(shared.name, "Shared");
    EXPECT_EQ(shared.textureFilename, "skin.tga");
    EXPECT_FLOAT_EQ(shared.power, 8.0f);
    EXPECT_FLOAT_EQ(shared.specular.b, 0.3f);
    // Without a TextureFilename child the field is unset, which differs from an empty name.
    EXPECT_FALSE(mesh->materialList->materials[1].textureFilename);
    ASSERT_TRUE(mesh->normals);
    EXPECT_EQ(mesh->normals->normals.size(), 1u);  // fewer normals than vertices: the loader decides
    ASSERT_TRUE(mesh->textureCoords);
    EXPECT_EQ(mesh->textureCoords->at(2).v, 1.0f);
}

TEST(XfileModel, ViolatedRulesGiveBadData) {
    // These bodies all parse; what they break are rules between members, which readMesh checks.
    // With three vertices the corners may be 0 to 2, so 3 is just past the end, and with one
    // normal the index 1 is. A reference to nothing is accepted by the parser but refused here,
    // because the list needs the material behind it.
    struct Case {
        const char* what;
        const char* body;
    } cases[] = {
        {"face index past the vertices", "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,3;; }"},
        {"negative face index", "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,-1,2;; }"},
        {"normal face index past the normals", "Mesh { 1; 0;0;0;; 0;; MeshNormals { 1; 0;0;1;; 1; 3;0,0,1;; } }"},
        {"material reference to nothing", "Mesh { 0;; 0;; MeshMaterialList { 1; 0;; { Nowhere } } }"},
    };
    for (const Case& c : cases) {
        Document doc = mustParse(c.body);
        Error error;
        EXPECT_FALSE(readMesh(doc.objects.at(0), error)) << c.what;
        EXPECT_EQ(error.code, ErrorCode::BadData) << c.what;
    }
    // A well-formed node of the wrong template is refused with the same code.
    Document doc = mustParse("Frame F {}");
    Error error;
    EXPECT_FALSE(readMesh(doc.objects[0], error));
    EXPECT_EQ(error.code, ErrorCode::BadData);
}

TEST(XfileModel, AnimationSetWithKeysAndFrameBinding) {
    // In the first key "0; 2;" is the type and the number of entries. Each entry is a time, a
    // value count and the values, so "0; 4; 1,0,0,0" is time 0 with four values and "10; 4;
    // 0,1,0,0" is time 10. The two animations name their frames differently: the first by a
    // reference, the second by a Frame written inside it.
    Document doc = mustParse(R"(
AnimationSet Walk {
  Animation A1 {
    { Hip }
    AnimationOptions { 1; 0; }
    AnimationKey { 0; 2; 0; 4; 1,0,0,0;;, 10; 4; 0,1,0,0;;; }
    AnimationKey { 2; 1; 5; 3; 1,2,3;;; }
  }
  Animation { Frame Knee {} AnimationKey { 4; 1; 0; 16; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;;; } }
}
AnimTicksPerSecond { 4800; }
AnimationKey { 0; 1; 0; 3; 1,0,0;;; })");
    Error error;
    auto set = readAnimationSet(doc.objects.at(0), error);
    ASSERT_TRUE(set) << error.reason;
    EXPECT_EQ(set->name, "Walk");
    ASSERT_EQ(set->animations.size(), 2u);
    const Animation& a = set->animations[0];
    // No frame called Hip exists in this document, so the reference is unresolved; its name has to
    // be kept all the same.
    EXPECT_EQ(a.frameName, "Hip");
    EXPECT_EQ(a.options, (std::array<uint32_t, 2>{1, 0}));
    ASSERT_EQ(a.keys.size(), 2u);
    EXPECT_EQ(a.keys[0].keyType, 0u);
    ASSERT_EQ(a.keys[0].keys.size(), 2u);
    EXPECT_EQ(a.keys[0].keys[1].time, 10u);
    EXPECT_EQ(a.keys[0].keys[1].values, (std::vector<float>{0, 1, 0, 0}));
    EXPECT_EQ(a.keys[1].keys[0].values, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(set->animations[1].frameName, "Knee");
    EXPECT_EQ(set->animations[1].keys[0].keys[0].values.size(), 16u);
    // AnimTicksPerSecond is not a standard template: undeclared, it has no value.
    EXPECT_FALSE(readTicksPerSecond(doc.objects.at(1), error));
    // A rotation key needs four values.
    EXPECT_FALSE(readAnimationKey(doc.objects.at(2), error));
    // The key is of type 0 with three values. The same three are fine in the type 2 key above, so
    // the number needed depends on the type.
    EXPECT_EQ(error.code, ErrorCode::BadData);
}

// ---- shared model files ----

fs::path fixtures() { return fs::path(VANTOR_FIXTURES_DIR) / "x"; }

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the helper and the test would run on. The static_assert takes up the semicolon written
// after the macro.
#define NEED_FIXTURES()                                                                       \
    if (!fs::is_directory(fixtures())) GTEST_SKIP() << "no model fixtures at " << fixtures(); \
    static_assert(true)

std::optional<Document> load(const char* name) {
    // A failure is recorded here but does not end the test, so the caller has to check the result
    // before using it.
    Error error;
    auto doc = parseFile(fixtures() / name, error);
    EXPECT_TRUE(doc) << name << ": " << errorName(error.code) << ": " << error.reason;
    return doc;
}

void collectFrames(const Node& n, std::vector<std::string>& out, int depth, int& maxDepth) {
    // depth counts frames only: a node of another kind hands its own depth on to its children
    // unchanged. Callers start with depth 1 and maxDepth 0, so three nested frames give 3. Names
    // are added parent first, in file order.
    if (n.is("Frame")) {
        out.push_back(n.name);
        maxDepth = std::max(maxDepth, depth);
    }
    for (const Node& c : n.children) collectFrames(c, out, n.is("Frame") ? depth + 1 : depth, maxDepth);
}

TEST(XfileFixtures, EveryFileParses) {
    NEED_FIXTURES();
    // Takes each entry directly in the folder, whatever its extension, so anything put there has
    // to parse.
    for (auto& entry : fs::directory_iterator(fixtures())) {
        Error error;
        EXPECT_TRUE(parseFile(entry.path(), error)) << entry.path() << ": " << error.reason;
    }
}

TEST(XfileFixtures, BinaryCompressedAndTextCubeAgree) {
    NEED_FIXTURES();
    auto text = load("test_cube_text.x");
    auto binary = load("test_cube_binary.x");
    auto compressed = load("test_cube_compressed.x");
    // Checked after all three loads, so that one run reports every file that fails.
    ASSERT_TRUE(text && binary && compressed);
    EXPECT_TRUE(compressed->header.compressed);
    // Equal text is demanded here, unlike for the text file below, since packing must not change a
    // value.
    EXPECT_EQ(describe(*compressed), describe(*binary));
    // Text and binary differ only in float rounding, so compare the structure and counts.
    Error error;
    // The way to the mesh in these cubes: third top-level object, its second child, and that one's
    // second child. If a file is laid out differently, at() throws.
    auto meshOf = [&](const Document& d) { return readMesh(d.objects.at(2).children.at(1).children.at(1), error); };
    auto tm = meshOf(*text);
    auto bm = meshOf(*binary);
    ASSERT_TRUE(tm && bm) << error.reason;
    EXPECT_EQ(tm->vertices.size(), bm->vertices.size());
    // Indices are whole numbers, so rounding cannot excuse a difference; the coordinate after this
    // gets a tolerance.
    EXPECT_EQ(tm->faces.indices, bm->faces.indices);
    EXPECT_NEAR(tm->vertices[4].x, bm->vertices[4].x, 1e-6);
    ASSERT_TRUE(bm->materialList);
    EXPECT_EQ(bm->materialList->materials.at(0).name, "Material");  // the top-level Material, by reference
}

TEST(XfileFixtures, TinyHasItsFrameTreeAndMatrixKeys) {
    NEED_FIXTURES();
    auto doc = load("tiny.x");
    ASSERT_TRUE(doc);
    std::vector<std::string> frames;
    int depth = 0;
    // depth is handed over as the running maximum, so it ends up as the deepest level over all the
    // top-level objects.
    for (const Node& n : doc->objects) collectFrames(n, frames, 1, depth);
    EXPECT_EQ(frames.size(), 48u);
    EXPECT_EQ(depth, 17);
    const Node* setNode = nullptr;
    for (const Node& n : doc->objects)
        if (n.is("AnimationSet")) setNode = &n;
    ASSERT_TRUE(setNode);
    Error error;
    auto set = readAnimationSet(*setNode, error);
    ASSERT_TRUE(set) << error.reason;
    EXPECT_EQ(set->animations.size(), 47u);
    for (const Animation& a : set->animations) {
        EXPECT_FALSE(a.frameName.empty());
        // An animation is tied to its frame by name, so a name missing from the tree would leave
        // it moving nothing.
        EXPECT_NE(std::find(frames.begin(), frames.end(), a.frameName), frames.end()) << a.frameName;
        for (const AnimationKey& k : a.keys) EXPECT_EQ(k.keyType, 4u);
    }
}

TEST(XfileFixtures, SphereAnimationAndSubfolderTexture) {
    NEED_FIXTURES();
    auto doc = load("sphere.x");
    ASSERT_TRUE(doc);
    Error error;
    std::optional<AnimationSet> set;
    std::optional<Mesh> mesh;
    // A lambda has no name for itself, so it is passed in as self to be able to call itself on the
    // children. If there were several sets or meshes, the last one visited would be kept.
    auto visit = [&](auto&& self, const Node& n) -> void {
        if (n.is("AnimationSet")) set = readAnimationSet(n, error);
        if (n.is("Mesh")) mesh = readMesh(n, error);
        for (const Node& c : n.children) self(self, c);
    };
    for (const Node& n : doc->objects) visit(visit, n);
    ASSERT_TRUE(set && mesh) << error.reason;
    ASSERT_EQ(set->animations.size(), 1u);
    std::vector<uint32_t> types;
    for (const AnimationKey& k : set->animations[0].keys) {
        types.push_back(k.keyType);
        EXPECT_EQ(k.keys.size(), 61u);
    }
    // Also fixes the order: the keys have to come out as they stand in the file.
    EXPECT_EQ(types, (std::vector<uint32_t>{0, 1, 2}));
    ASSERT_TRUE(mesh->materialList);
    // The literal stands for two backslashes between the folder and the file name. The reader does
    // not fold them into one, so whoever opens the texture has to cope with both.
    EXPECT_EQ(mesh->materialList->materials.at(0).textureFilename, "earth\\\\earth.bmp");  // as written in the file
}

}  // namespace
