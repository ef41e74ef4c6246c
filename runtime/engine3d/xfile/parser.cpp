// The .X grammar over either token stream: template declarations, data
// objects decoded through their templates, references, and the header.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unordered_map>

#include "runtime/engine3d/xfile/lexers.h"
#include "runtime/engine3d/xfile/xfile.h"

namespace vantor::xfile {

using detail::fail;
using detail::Tok;
using detail::Token;

// Turns the bytes of an .X file into a Document: the 16-byte header is checked, a compressed body
// is inflated, and one parser runs over a text or binary lexer. Templates come first, because a
// data object is decoded by walking the members of its template, looked up in a table that starts
// with the standard set and grows as the file declares more. Parsing errors travel as exceptions
// inside the parser and become an Error and a false result in runParser. References are linked to
// their targets last, once the object tree has stopped growing.
std::string_view errorName(ErrorCode code) {
    switch (code) {
        case ErrorCode::None: return "none";
        case ErrorCode::BadHeader: return "bad header";
        case ErrorCode::Compression: return "bad compressed data";
        case ErrorCode::Truncated: return "truncated";
        case ErrorCode::Syntax: return "syntax";
        case ErrorCode::BadNumber: return "bad number";
        case ErrorCode::BadTemplate: return "bad template";
        case ErrorCode::TooDeep: return "nested too deep";
        case ErrorCode::TooLarge: return "too large";
        case ErrorCode::BadData: return "bad data";
    }
    // Reached only by a value outside the cases above, such as an integer cast to the enum.
    return "?";
}

// Inverse of parseGuid up to letter case: the first three groups are reassembled from
// little-endian bytes, the last eight bytes print in stored order. The text is 36 characters plus
// the terminator, so it fits the buffer.
std::string guidText(const Guid& g) {
    char buf[40];
    // The top byte is widened to unsigned before the shift, because a byte of 0x80 or more shifted
    // by 24 would run into the sign bit of int.
    const uint32_t d1 = g[0] | g[1] << 8 | g[2] << 16 | static_cast<uint32_t>(g[3]) << 24;
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", d1, g[4] | g[5] << 8,
                  g[6] | g[7] << 8, g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return buf;
}

// The length and dash test comes first, so the fixed offsets read by the helper below stay inside
// the text. Braces or angle brackets around the GUID are not accepted, while both letter cases
// are.
std::optional<Guid> parseGuid(std::string_view t) {
    // 8-4-4-4-12 hex digits; data1..data3 are stored little-endian as in binary files.
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return std::nullopt;
    // Reads a run of digits with the most significant first, and reports false at the first
    // character that is not hex. For example "cf8F" builds 0xc, 0xcf, 0xcf8, 0xcf8f.
    auto hex = [&](std::size_t at, int digits, uint64_t& out) {
        out = 0;
        for (int k = 0; k < digits; ++k) {
            const char c = t[at + k];
            int v;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            else
                return false;
            out = out << 4 | static_cast<uint64_t>(v);
        }
        return true;
    };
    Guid g{};
    uint64_t d1, d2, d3, d4a, d4b;
    if (!hex(0, 8, d1) || !hex(9, 4, d2) || !hex(14, 4, d3) || !hex(19, 4, d4a) || !hex(24, 12, d4b))
        return std::nullopt;
    // Low byte first: a first group of 3D82AB43 is stored as 43 AB 82 3D.
    for (int k = 0; k < 4; ++k) g[k] = static_cast<uint8_t>(d1 >> (8 * k));
    for (int k = 0; k < 2; ++k) g[4 + k] = static_cast<uint8_t>(d2 >> (8 * k));
    for (int k = 0; k < 2; ++k) g[6 + k] = static_cast<uint8_t>(d3 >> (8 * k));
    // The last two groups keep their written order, high byte first: AB39 becomes AB in byte 8 and
    // 39 in byte 9.
    g[8] = static_cast<uint8_t>(d4a >> 8);
    g[9] = static_cast<uint8_t>(d4a);
    for (int k = 0; k < 6; ++k) g[10 + k] = static_cast<uint8_t>(d4b >> (8 * (5 - k)));
    return g;
}

// Gives the position of the first member with that name, or -1. Structure::member and the array
// sizes in parseMember both rely on this position, which is also the index of the decoded value.
int Template::memberIndex(std::string_view memberName) const {
    for (std::size_t k = 0; k < members.size(); ++k)
        if (members[k].name == memberName) return static_cast<int>(k);
    return -1;
}

// Looks the name up in the template and uses the same index in the values. The result is null when
// there is no template, no such member, or no value decoded at that index. The pointer refers into
// this structure's own list, so it must not outlive it.
const Value* Structure::member(std::string_view name) const {
    if (!type) return nullptr;
    const int k = type->memberIndex(name);
    return k < 0 || static_cast<std::size_t>(k) >= members.size() ? nullptr : &members[static_cast<std::size_t>(k)];
}

// A double loses its fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. Strings, arrays and
// structures give 0, so a caller that must tell these from a real zero has to check the kind of
// value itself.
int64_t Value::asInt() const {
    if (auto* i = std::get_if<int64_t>(&v)) return *i;
    if (auto* f = std::get_if<double>(&v)) return static_cast<int64_t>(*f);
    return 0;
}

double Value::asFloat() const {
    if (auto* f = std::get_if<double>(&v)) return *f;
    if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    return 0;
}

// The fallback is static because a reference is returned, and a local string would be gone by the
// time the caller reads it.
const std::string& Value::asString() const {
    static const std::string empty;
    auto* s = std::get_if<std::string>(&v);
    return s ? *s : empty;
}

// Searches in the same order of precedence as the parser, standard set before the file's own
// templates. The result is null for an undeclared name.
const Template* Document::findTemplate(std::string_view name) const {
    for (auto& t : standardTemplates())
        if (t->name == name) return t.get();
    for (auto& t : templates)
        if (t->name == name) return t.get();
    return nullptr;
}

namespace {

// Pairs a type's spelling in a template declaration with its primitive. Several spellings may
// share one primitive, as the string types do.
struct PrimitiveName {
    std::string_view name;
    Primitive prim;
};
constexpr PrimitiveName kPrimitiveNames[] = {
    {"WORD", Primitive::Word},           {"DWORD", Primitive::Dword},    {"FLOAT", Primitive::Float},
    {"DOUBLE", Primitive::Double},       {"CHAR", Primitive::Char},      {"UCHAR", Primitive::Uchar},
    {"BYTE", Primitive::Byte},           {"SWORD", Primitive::Sword},    {"SDWORD", Primitive::Sdword},
    {"ULONGLONG", Primitive::Ulonglong}, {"STRING", Primitive::String},  {"LPSTR", Primitive::String},
    {"CSTRING", Primitive::String},      {"UNICODE", Primitive::String},
};

// The match is exact, including case, so "dword" is not a primitive here and parseMember goes on
// to look for a template of that name.
std::optional<Primitive> primitiveByName(std::string_view name) {
    for (auto& p : kPrimitiveNames)
        if (p.name == name) return p.prim;
    return std::nullopt;
}

// Defined by exclusion: a primitive added to the enum counts as an integer until it is listed
// here. The answer decides which members may size an array and which arrays are stored as plain
// integers.
bool isIntegral(Primitive p) {
    return p != Primitive::Float && p != Primitive::Double && p != Primitive::String && p != Primitive::Template;
}

// Values of the given integer type as the file's 32-bit words reinterpret them.
int64_t narrow(Primitive p, int64_t v) {
    // Signed types are cut to their width and sign-extended: 65535 read for an SWORD becomes -1,
    // as does 4294967295 for an SDWORD. Other types pass through unchanged.
    switch (p) {
        case Primitive::Sword: return static_cast<int16_t>(static_cast<uint16_t>(v));
        case Primitive::Sdword: return static_cast<int32_t>(static_cast<uint32_t>(v));
        default: return v;
    }
}

// Recursive descent with one token of lookahead, generic over the lexer so both formats share one
// grammar. It keeps references to the lexer and the document, which must outlive it. After a
// failure the document may hold some of the objects, so the caller has to discard it.
template <class Lexer>
class Parser {
public:
    Parser(Lexer& lex, Document& doc, std::size_t valueBudget, bool withStandard)
        : lex_(lex), doc_(doc), budget_(valueBudget) {
        // The flag is off only while the standard set itself is being built. Asking for that set
        // then would re-enter the initialization of its own static variable.
        if (withStandard)
            for (auto& t : standardTemplates()) known_.emplace(t->name, t.get());
    }

    void parseBody() {
        for (;;) {
            const Token& t = lex_.peek();
            if (t.kind == Tok::End) return;
            // The keyword may arrive as its own token or as a plain name spelled "template", and
            // both forms start a declaration.
            if (t.kind == Tok::Template || (t.kind == Tok::Name && t.text == "template")) {
                parseTemplate();
            } else if (t.kind == Tok::Name) {
                // Top-level objects are at depth 1, and children and nested structures count up
                // from there to kMaxDepth.
                doc_.objects.push_back(parseObject(1));
            } else if (t.kind == Tok::Semicolon || t.kind == Tok::Comma) {
                lex_.next();  // stray separators between objects are harmless
            } else {
                unexpected("a template or data object");
            }
        }
    }

private:
    // Reports the token that is next in line, so call it before consuming the offending token.
    // Running out of input is reported as Truncated, a wrong token as Syntax.
    [[noreturn]] void unexpected(std::string_view wanted) {
        const Tok got = lex_.peek().kind;
        fail(got == Tok::End ? ErrorCode::Truncated : ErrorCode::Syntax,
             lex_.where() + ": expected " + std::string(wanted) + ", found " + std::string(detail::tokenName(got)));
    }

    const Token& expect(Tok kind, std::string_view wanted) {
        if (lex_.peek().kind != kind) unexpected(wanted);
        return lex_.next();
    }

    // Consumes the token only on a match, which lets callers test for optional parts without
    // having to put anything back.
    bool accept(Tok kind) {
        if (lex_.peek().kind != kind) return false;
        lex_.next();
        return true;
    }

    void skipSeparators() {
        while (lex_.peek().kind == Tok::Comma || lex_.peek().kind == Tok::Semicolon) lex_.next();
    }

    // Charges values against a budget tied to the input size. Limits on single arrays are not
    // enough, since nested arrays of structures without members would multiply while consuming no
    // input. The comparison comes before the subtraction because the unsigned budget would
    // otherwise wrap around to a huge value.
    void count(std::size_t n = 1) {
        if (n > budget_) fail(ErrorCode::TooLarge, lex_.where() + ": more values than the file can hold");
        budget_ -= n;
    }

    // template Name { <guid> members... [restriction] }
    void parseTemplate() {
        lex_.next();
        // Built on the heap so that its address stays fixed. The table of known templates, members
        // of other templates and decoded data all point to it by raw pointer, even after ownership
        // moves into the document.
        auto tmpl = std::make_unique<Template>();
        tmpl->name = std::string(expect(Tok::Name, "a template name").text);
        expect(Tok::OBrace, "'{'");
        // The GUID may be absent, and templates are looked up by name alone when data is decoded.
        if (lex_.peek().kind == Tok::Guid) tmpl->guid = lex_.next().guid;
        for (;;) {
            const Token& t = lex_.peek();
            if (t.kind == Tok::CBrace) {
                lex_.next();
                break;
            }
            if (t.kind == Tok::OBracket) {
                parseRestriction(*tmpl);
                continue;
            }
            parseMember(*tmpl);
        }
        // The first declaration of a name holds (the standard set comes first),
        // so templates never change under data that uses them and cannot recurse.
        if (known_.count(tmpl->name)) return;
        // Registration waits until the whole body is read, so a member that names its own template
        // fails as an undeclared type. A repeated declaration has been read to its closing brace
        // by now, which leaves the stream in the right place even though the result is dropped.
        known_.emplace(tmpl->name, tmpl.get());
        doc_.templates.push_back(std::move(tmpl));
    }

    // Handles "[...]" for open templates and "[A, B <guid>]" for restricted ones. The outcome is
    // recorded on the template for users of the document; parseObject accepts children without
    // consulting it.
    void parseRestriction(Template& tmpl) {
        lex_.next();
        if (lex_.peek().kind == Tok::Dot) {
            // The first dot was only peeked at, so three are still to be consumed.
            for (int k = 0; k < 3; ++k) expect(Tok::Dot, "'...'");
            tmpl.children = Template::Children::Open;
        } else {
            tmpl.children = Template::Children::Restricted;
            for (;;) {
                tmpl.restrictions.emplace_back(expect(Tok::Name, "a template name").text);
                // A GUID after the name is read past and not kept; the restriction is stored by
                // name.
                accept(Tok::Guid);
                if (!accept(Tok::Comma)) break;
            }
        }
        expect(Tok::CBracket, "']'");
    }

    // Reads one declaration such as "array DWORD faceIndexes[nFaceIndexes];". The member joins the
    // template only at the end, so the sizes in its brackets can refer to earlier members but not
    // to itself.
    void parseMember(Template& tmpl) {
        Member m;
        // Here too the keyword may be a token of its own or a name. The comma expression consumes
        // that name and then yields true.
        bool isArray =
            accept(Tok::Array) || (lex_.peek().kind == Tok::Name && lex_.peek().text == "array" && (lex_.next(), true));
        const Token type = lex_.next();
        if (type.kind == Tok::Type) {
            m.type = type.prim;
        } else if (type.kind == Tok::Name) {
            // Primitive names are tried first, so a template that shares a primitive's name cannot
            // be used as a member type.
            if (auto p = primitiveByName(type.text)) {
                m.type = *p;
            } else {
                auto it = known_.find(std::string(type.text));
                if (it == known_.end())
                    fail(ErrorCode::BadTemplate,
                         lex_.where() + ": template " + tmpl.name + " uses undeclared type " + std::string(type.text));
                m.type = Primitive::Template;
                // The table holds finished templates only, so following structure pointers leads
                // to earlier declarations and always ends.
                m.structure = it->second;
            }
        } else {
            fail(type.kind == Tok::End ? ErrorCode::Truncated : ErrorCode::Syntax,
                 lex_.where() + ": expected a member type in template " + tmpl.name);
        }
        // The name is optional. A member without one still decodes, but cannot be named as the
        // size of an array.
        if (lex_.peek().kind == Tok::Name) m.name = std::string(lex_.next().text);
        // Each bracket pair adds a dimension, outermost first. Brackets are read even without the
        // array keyword, so "FLOAT m[4];" is an array as well.
        while (accept(Tok::OBracket)) {
            Member::Dim d;
            const Token t = lex_.next();
            if (t.kind == Tok::Int && t.i >= 0 && t.i <= UINT32_MAX) {
                d.size = static_cast<uint32_t>(t.i);
            } else if (t.kind == Tok::Name) {
                // Stores the position of the sizing member rather than its name. In Mesh,
                // vertices[nVertices] stores 0, and faces[nFaces] stores 2. An array is refused as
                // a size because reading it as an integer would give 0.
                d.memberIndex = tmpl.memberIndex(t.text);
                if (d.memberIndex < 0 || !isIntegral(tmpl.members[static_cast<std::size_t>(d.memberIndex)].type) ||
                    tmpl.members[static_cast<std::size_t>(d.memberIndex)].isArray())
                    fail(ErrorCode::BadTemplate, lex_.where() + ": array size " + std::string(t.text) +
                                                     " is not an earlier integer member of " + tmpl.name);
            } else {
                fail(ErrorCode::BadTemplate, lex_.where() + ": bad array size in template " + tmpl.name);
            }
            m.dims.push_back(d);
            expect(Tok::CBracket, "']'");
        }
        if (isArray && m.dims.empty())
            fail(ErrorCode::BadTemplate, lex_.where() + ": array member without a size in " + tmpl.name);
        expect(Tok::Semicolon, "';' after a member");
        tmpl.members.push_back(std::move(m));
    }

    // TemplateName [name] [<guid>] { members... children... }
    Node parseObject(int depth) {
        // Recursion follows the nesting in the file, so this limit protects the call stack,
        // including that of the recursive walks in resolveReferences.
        if (depth > kMaxDepth)
            fail(ErrorCode::TooDeep, lex_.where() + ": objects nested deeper than " + std::to_string(kMaxDepth));
        Node node;
        node.templateName = std::string(expect(Tok::Name, "a template name").text);
        if (lex_.peek().kind == Tok::Name) node.name = std::string(lex_.next().text);
        if (lex_.peek().kind == Tok::Guid) node.guid = lex_.next().guid;
        expect(Tok::OBrace, "'{' to open " + node.templateName);
        count();
        auto it = known_.find(node.templateName);
        // With a known template the members must come first and in full, before the children. With
        // an unknown one the type stays unset, and the loop below keeps child objects and
        // references but drops loose values.
        if (it != known_.end()) {
            node.type = it->second;
            node.data = parseStructure(*node.type, depth);
        }
        for (;;) {
            // Text files put varying numbers of semicolons and commas after members and between
            // children, so any run of them is passed over.
            skipSeparators();
            const Token& t = lex_.peek();
            if (t.kind == Tok::CBrace) {
                lex_.next();
                return node;
            }
            if (t.kind == Tok::OBrace) {
                // An opening brace without a template name before it can only start a reference,
                // since an object begins with its name.
                node.children.push_back(parseReference());
            } else if (t.kind == Tok::Name) {
                node.children.push_back(parseObject(depth + 1));
            } else if (!node.type &&
                       (t.kind == Tok::Int || t.kind == Tok::Float || t.kind == Tok::String || t.kind == Tok::Guid)) {
                lex_.next();  // data of an undeclared template: its layout is unknown, so it is skipped
            } else {
                unexpected("a child object or '}' in " + node.templateName);
            }
        }
    }

    // { Name } or { Name <guid> } or { <guid> }
    Node parseReference() {
        lex_.next();
        Node ref;
        ref.kind = Node::Kind::Reference;
        count();
        if (lex_.peek().kind == Tok::Name) ref.name = std::string(lex_.next().text);
        if (lex_.peek().kind == Tok::Guid) ref.guid = lex_.next().guid;
        // Guarantees that a reference without a name has a GUID, which resolveReferences
        // dereferences without a check.
        if (ref.name.empty() && !ref.guid) unexpected("a name in a reference");
        expect(Tok::CBrace, "'}' to close a reference");
        return ref;
    }

    // Decodes one value per template member, in declared order. The depth limit applies here too,
    // because templates can nest through their members without any nested object.
    Structure parseStructure(const Template& tmpl, int depth) {
        if (depth > kMaxDepth)
            fail(ErrorCode::TooDeep, lex_.where() + ": structures nested deeper than " + std::to_string(kMaxDepth));
        Structure s;
        s.type = &tmpl;
        s.members.reserve(tmpl.members.size());
        // Values are appended in step with the template's members, so index k means the same in
        // both lists. Array sizes and Structure::member depend on it, so a member must not be
        // skipped or reordered.
        for (const Member& m : tmpl.members) {
            if (m.isArray())
                s.members.push_back(parseArray(m, 0, s.members, depth));
            else
                s.members.push_back(parseSingle(m, depth));
        }
        return s;
    }

    // Decodes dimension `dim` of the member and calls itself for the next one. `earlier` holds the
    // values already read in the same structure, where variable sizes are found: for the MeshFace
    // text "3;0,1,2;" member 0 gives 3, and then three indices are read.
    Value parseArray(const Member& m, std::size_t dim, const ValueList& earlier, int depth) {
        const Member::Dim& d = m.dims[dim];
        int64_t n = d.size;
        if (d.memberIndex >= 0) {
            n = earlier[static_cast<std::size_t>(d.memberIndex)].asInt();
            // A signed size member can be negative, and the cast to unsigned below would turn that
            // into an enormous count.
            if (n < 0)
                fail(ErrorCode::BadData,
                     lex_.where() + ": negative size " + std::to_string(n) + " for array " + m.name);
        }
        // Every element takes at least one byte (text) or one list entry (binary).
        if (static_cast<uint64_t>(n) > lex_.unitsLeft())
            fail(ErrorCode::Truncated, lex_.where() + ": array " + m.name + " of " + std::to_string(n) +
                                           " elements is longer than the data left");
        // Charges the elements plus one for the array itself, so an empty array still costs
        // something. A 2 by 3 array costs 3 for the outer level and 4 for each row, 11 in all.
        // This and the check above come before the reserve calls, so a false size cannot cause a
        // large allocation.
        count(static_cast<std::size_t>(n) + 1);
        Array a;
        const std::size_t size = static_cast<std::size_t>(n);
        // Outer dimensions hold arrays as items; only the innermost one holds the actual values.
        if (dim + 1 < m.dims.size()) {
            a.items.reserve(size);
            for (std::size_t k = 0; k < size; ++k) a.items.push_back(parseArray(m, dim + 1, earlier, depth + 1));
        } else if (m.type == Primitive::Float || m.type == Primitive::Double) {
            // Numbers go into flat typed lists instead of one Value each, which keeps large arrays
            // compact. The f field is read for integer tokens too, so a lexer has to fill it for
            // both kinds.
            a.floats.reserve(size);
            for (std::size_t k = 0; k < size; ++k) a.floats.push_back(number(m).f);
        } else if (isIntegral(m.type)) {
            a.ints.reserve(size);
            for (std::size_t k = 0; k < size; ++k) a.ints.push_back(integer(m, number(m)));
        } else {
            a.items.reserve(size);
            // Calls element rather than parseSingle, because the elements were already charged
            // above.
            for (std::size_t k = 0; k < size; ++k) a.items.push_back(element(m, depth));
        }
        return Value{std::move(a)};
    }

    // The next number of a numeric member, after any separators.
    const Token& number(const Member& m) {
        // Separators are not matched against the template's layout, so "1.0;2.0;3.0;," and
        // "1.0,2.0,3.0" read alike.
        skipSeparators();
        const Token& t = lex_.next();
        if (t.kind != Tok::Int && t.kind != Tok::Float) wrongValue(t, m, "a number");
        return t;
    }

    int64_t integer(const Member& m, const Token& t) {
        if (t.kind == Tok::Int) return narrow(m.type, t.i);
        // Some writers print whole numbers with decimals.
        if (!(t.f >= -9.2e18 && t.f <= 9.2e18) || t.f != static_cast<double>(static_cast<int64_t>(t.f)))
            fail(ErrorCode::BadNumber, lex_.where() + ": member " + m.name + " wants an integer");
        return static_cast<int64_t>(t.f);
    }

    Value parseSingle(const Member& m, int depth) {
        // Charges for the value here, as no enclosing array has done so.
        count();
        return element(m, depth);
    }

    // One value of member `m` (counted by the caller).
    Value element(const Member& m, int depth) {
        // The added level makes nested structures count toward the same limit as nested objects.
        if (m.type == Primitive::Template) return Value{parseStructure(*m.structure, depth + 1)};
        if (m.type == Primitive::String) {
            skipSeparators();
            const Token& t = lex_.next();
            if (t.kind != Tok::String) wrongValue(t, m, "a string");
            // Copied into a string of its own, because the parsed bytes may sit in the temporary
            // inflated buffer of parse.
            return Value{std::string(t.text)};
        }
        const Token& t = number(m);
        if (m.type == Primitive::Float || m.type == Primitive::Double) return Value{t.f};
        return Value{integer(m, t)};
    }

    // Counterpart of unexpected for a token that was already consumed, which is why the token is
    // passed in instead of peeked at.
    [[noreturn]] void wrongValue(const Token& t, const Member& m, std::string_view wanted) {
        fail(t.kind == Tok::End ? ErrorCode::Truncated : ErrorCode::Syntax,
             lex_.where() + ": member " + m.name + " wants " + std::string(wanted) + ", found " +
                 std::string(detail::tokenName(t.kind)));
    }

    Lexer& lex_;
    Document& doc_;
    std::size_t budget_;
    std::unordered_map<std::string, const Template*> known_;
};

// Points every reference at the first object in file order with its name
// (or, for a reference by GUID alone, with its GUID).
void resolveReferences(Document& doc) {
    // The keys view the nodes' own names and the values point at the nodes, so the tree must not
    // gain, lose or rename nodes while these tables are in use. Linking changes nothing but the
    // target field.
    std::unordered_map<std::string_view, const Node*> byName;
    std::vector<std::pair<Guid, const Node*>> byGuid;
    // The lambda receives itself as an argument because it has no name to recurse by. Parents are
    // visited before their children, and emplace keeps an existing entry, so the first object in
    // file order wins a shared name.
    auto index = [&](auto&& self, const Node& n) -> void {
        if (n.kind == Node::Kind::Data) {
            if (!n.name.empty()) byName.emplace(n.name, &n);
            if (n.guid) byGuid.emplace_back(*n.guid, &n);
        }
        for (const Node& c : n.children) self(self, c);
    };
    for (const Node& n : doc.objects) index(index, n);
    auto link = [&](auto&& self, Node& n) -> void {
        if (n.kind == Node::Kind::Reference) {
            if (!n.name.empty()) {
                // A reference with both a name and a GUID is matched by name alone. If nothing
                // matches, the target is left unset and parsing still succeeds, so users must
                // check it.
                if (auto it = byName.find(n.name); it != byName.end()) n.target = it->second;
            } else {
                // The list is in file order, so stopping at the first match gives the same
                // precedence as for names.
                for (auto& [g, node] : byGuid)
                    if (g == *n.guid) {
                        n.target = node;
                        break;
                    }
            }
        }
        for (Node& c : n.children) self(self, c);
    };
    for (Node& n : doc.objects) link(link, n);
}

// Reads four fields of four characters each: "xof 0303txt 0032" is the signature, version 3.3,
// plain text and 32-bit floats. On failure the header may be partly filled in.
bool parseHeader(std::span<const uint8_t> bytes, Header& h, Error& error) {
    auto bad = [&](std::string why) {
        error = {ErrorCode::BadHeader, std::move(why)};
        return false;
    };
    if (bytes.size() < 16) return bad("file shorter than the 16-byte header");
    const std::string_view s(reinterpret_cast<const char*>(bytes.data()), 16);
    if (s.substr(0, 4) != "xof ") return bad("not an .X file (no \"xof \" signature)");
    const std::string_view version = s.substr(4, 4), format = s.substr(8, 4), floats = s.substr(12, 4);
    if (version != "0302" && version != "0303") return bad("unsupported format version " + std::string(version));
    h.major = 3;
    h.minor = version[3] - '0';
    // Each branch rewrites the whole header, so the version set above is passed back in. The 32 is
    // only a placeholder until the float field is read below.
    if (format == "txt ")
        h = {h.major, h.minor, Format::Text, false, 32};
    else if (format == "bin ")
        h = {h.major, h.minor, Format::Binary, false, 32};
    else if (format == "tzip")
        h = {h.major, h.minor, Format::Text, true, 32};
    else if (format == "bzip")
        h = {h.major, h.minor, Format::Binary, true, 32};
    else
        return bad("unknown format '" + std::string(format) + "'");
    if (floats == "0032")
        h.floatBits = 32;
    else if (floats == "0064")
        h.floatBits = 64;
    else
        return bad("unknown float size '" + std::string(floats) + "'");
    return true;
}

// The boundary between exceptions and error values: parse failures and exhausted memory become an
// Error, while other exceptions pass through.
template <class Lexer>
bool runParser(Lexer& lex, Document& doc, std::size_t size, bool withStandard, Error& error) {
    try {
        // The budget grows with the body and has a fixed base for tiny files: 1000 bytes allow
        // 12096 values. For compressed files the size is that of the inflated body.
        Parser<Lexer> parser(lex, doc, 8 * size + 4096, withStandard);
        parser.parseBody();
    } catch (const detail::ParseFailure& f) {
        error = {f.code, f.reason};
        return false;
    } catch (const std::bad_alloc&) {
        error = {ErrorCode::TooLarge, "out of memory"};
        return false;
    }
    return true;
}

// The standard templates, in the order DirectX registers them.
constexpr std::string_view kStandardTemplates = R"(xof 0302txt 0032
template Header { <3D82AB43-62DA-11cf-AB39-0020AF71E433> WORD major; WORD minor; DWORD flags; }
template Vector { <3D82AB5E-62DA-11cf-AB39-0020AF71E433> FLOAT x; FLOAT y; FLOAT z; }
template Coords2d { <F6F23F44-7686-11cf-8F52-0040333594A3> FLOAT u; FLOAT v; }
template Matrix4x4 { <F6F23F45-7686-11cf-8F52-0040333594A3> array FLOAT matrix[16]; }
template ColorRGBA { <35FF44E0-6C7C-11cf-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; FLOAT alpha; }
template ColorRGB { <D3E16E81-7835-11cf-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; }
template IndexedColor { <1630B820-7842-11cf-8F52-0040333594A3> DWORD index; ColorRGBA indexColor; }
template Boolean { <4885AE61-78E8-11cf-8F52-0040333594A3> WORD truefalse; }
template Boolean2d { <4885AE63-78E8-11cf-8F52-0040333594A3> Boolean u; Boolean v; }
template MaterialWrap { <4885AE60-78E8-11cf-8F52-0040333594A3> Boolean u; Boolean v; }
template TextureFilename { <A42790E1-7810-11cf-8F52-0040333594A3> STRING filename; }
template Material { <3D82AB4D-62DA-11cf-AB39-0020AF71E433> ColorRGBA faceColor; FLOAT power;
  ColorRGB specularColor; ColorRGB emissiveColor; [...] }
template MeshFace { <3D82AB5F-62DA-11cf-AB39-0020AF71E433> DWORD nFaceVertexIndices;
  array DWORD faceVertexIndices[nFaceVertexIndices]; }
template MeshFaceWraps { <4885AE62-78E8-11cf-8F52-0040333594A3> DWORD nFaceWrapValues;
  array Boolean2d faceWrapValues[nFaceWrapValues]; }
template MeshTextureCoords { <F6F23F40-7686-11cf-8F52-0040333594A3> DWORD nTextureCoords;
  array Coords2d textureCoords[nTextureCoords]; }
template MeshMaterialList { <F6F23F42-7686-11cf-8F52-0040333594A3> DWORD nMaterials; DWORD nFaceIndexes;
  array DWORD faceIndexes[nFaceIndexes]; [Material] }
template MeshNormals { <F6F23F43-7686-11cf-8F52-0040333594A3> DWORD nNormals; array Vector normals[nNormals];
  DWORD nFaceNormals; array MeshFace faceNormals[nFaceNormals]; }
template MeshVertexColors { <1630B821-7842-11cf-8F52-0040333594A3> DWORD nVertexColors;
  array IndexedColor vertexColors[nVertexColors]; }
template Mesh { <3D82AB44-62DA-11cf-AB39-0020AF71E433> DWORD nVertices; array Vector vertices[nVertices];
  DWORD nFaces; array MeshFace faces[nFaces]; [...] }
template FrameTransformMatrix { <F6F23F41-7686-11cf-8F52-0040333594A3> Matrix4x4 frameMatrix; }
template Frame { <3D82AB46-62DA-11cf-AB39-0020AF71E433> [...] }
template FloatKeys { <10DD46A9-775B-11cf-8F52-0040333594A3> DWORD nValues; array FLOAT values[nValues]; }
template TimedFloatKeys { <F406B180-7B3B-11cf-8F52-0040333594A3> DWORD time; FloatKeys tfkeys; }
template AnimationKey { <10DD46A8-775B-11cf-8F52-0040333594A3> DWORD keyType; DWORD nKeys;
  array TimedFloatKeys keys[nKeys]; }
template AnimationOptions { <E2BF56C0-840F-11cf-8F52-0040333594A3> DWORD openclosed; DWORD positionquality; }
template Animation { <3D82AB4F-62DA-11cf-AB39-0020AF71E433> [...] }
template AnimationSet { <3D82AB50-62DA-11cf-AB39-0020AF71E433> [Animation] }
template InlineData { <3A23EEA0-94B1-11d0-AB39-0020AF71E433> [BINARY] }
template Url { <3A23EEA1-94B1-11d0-AB39-0020AF71E433> DWORD nUrls; array STRING urls[nUrls]; }
template ProgressiveMesh { <8A63C360-997D-11d0-941C-0080C80CFA7B> [Url, InlineData] }
template Guid { <A42790E0-7810-11cf-8F52-0040333594A3> DWORD data1; WORD data2; WORD data3; array UCHAR data4[8]; }
template StringProperty { <7F0F21E0-BFE1-11d1-82C0-00A0C9697271> STRING key; STRING value; }
template PropertyBag { <7F0F21E1-BFE1-11d1-82C0-00A0C9697271> [StringProperty] }
template ExternalVisual { <98116AA0-BDBA-11d1-82C0-00A0C9697271> Guid guidExternalVisual; [...] }
template RightHanded { <7F5D5EA0-D53A-11d1-82C0-00A0C9697271> DWORD bRightHanded; }
)";

}  // namespace

// Built once on first use and kept for the life of the program, so decoded data may point into it
// freely. The text is read by the same parser as any file, so each template in it must come after
// those it uses.
const std::vector<std::unique_ptr<Template>>& standardTemplates() {
    static const std::vector<std::unique_ptr<Template>> set = [] {
        Document doc;
        Error error;
        auto* b = reinterpret_cast<const uint8_t*>(kStandardTemplates.data());
        // The lexer expects the body only, so the 16 header characters at the start of the text
        // are stepped over.
        detail::TextLexer lex(b + 16, b + kStandardTemplates.size());
        if (!runParser(lex, doc, kStandardTemplates.size(), false, error)) std::abort();  // fixed text above
        return std::move(doc.templates);
    }();
    return set;
}

// Works on a complete file in memory. Every path that returns nullopt leaves the reason in
// `error`, which is cleared first so that an old failure does not linger after success.
std::optional<Document> parse(std::span<const uint8_t> bytes, Error& error) {
    error = {};
    if (bytes.size() > kMaxFileBytes) {
        error = {ErrorCode::TooLarge, "file larger than " + std::to_string(kMaxFileBytes >> 20) + " MB"};
        return std::nullopt;
    }
    Document doc;
    if (!parseHeader(bytes, doc.header, error)) return std::nullopt;
    // Declared outside the branch because the body span and the lexer read from it until parsing
    // ends.
    std::vector<uint8_t> inflated;
    std::span<const uint8_t> body = bytes.subspan(16);
    if (doc.header.compressed) {
        auto out = inflateMsZip(body, error);
        if (!out) return std::nullopt;
        inflated = std::move(*out);
        body = inflated;
    }
    const uint8_t* b = body.data();
    const uint8_t* e = b + body.size();
    bool ok;
    // The two lexers are different types, so each branch instantiates its own parser. Only the
    // binary one needs the float width, as text numbers carry their own digits.
    if (doc.header.format == Format::Text) {
        detail::TextLexer lex(b, e);
        ok = runParser(lex, doc, body.size(), true, error);
    } else {
        detail::BinaryLexer lex(b, e, doc.header.floatBits);
        ok = runParser(lex, doc, body.size(), true, error);
    }
    if (!ok) return std::nullopt;
    // Runs last because targets are raw pointers to nodes, and parseObject still moves nodes into
    // their parents while the tree is being built.
    resolveReferences(doc);
    return doc;
}

std::optional<Document> parseFile(const std::filesystem::path& path, Error& error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // Checked before the buffer is allocated. The size means something only when no error was
    // reported, hence the order of the two conditions.
    if (!ec && size > kMaxFileBytes) {
        error = {ErrorCode::TooLarge, path.string() + " is larger than " + std::to_string(kMaxFileBytes >> 20) + " MB"};
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    // A failed size query ends here too, so the unusable size does not reach the allocation below.
    if (ec || !in) {
        error = {ErrorCode::BadHeader, "cannot open " + path.string()};
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    // Fails when fewer bytes arrive than the size promised, for instance if the file shrank in the
    // meantime. An empty file passes and is then turned down by the header check in parse.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        error = {ErrorCode::Truncated, "cannot read " + path.string()};
        return std::nullopt;
    }
    return parse(bytes, error);
}

}  // namespace vantor::xfile
