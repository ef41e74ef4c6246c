// DirectX .X files: the reader the model loader calls. It accepts text and
// binary bodies (format versions 0302 and 0303, 32- and 64-bit floats), the
// MSZIP-compressed forms of both, template declarations and references, and
// gives the data objects in file order as a tree of typed values.
//
// The file is outside input: any malformed byte sequence gives an error code
// and a reason, never a crash. Work and memory are bounded by the input size:
// counts are checked against the bytes left before anything is reserved, and
// the number of values, the nesting depth and the decompressed size are capped.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantor::xfile {

// Why a file was refused. The loader maps every code to its own load error;
// the reason text (with a line or byte offset) is for debug output.
enum class ErrorCode {
    None,
    BadHeader,    // not "xof ", an unknown version, format or float size
    Compression,  // a compressed body that does not inflate to its stated size
    Truncated,    // the data ends inside a token, object or array
    Syntax,       // a token where the grammar wants another
    BadNumber,    // a numeric token that is not a number of the member's type
    BadTemplate,  // a template declaration that cannot be used
    TooDeep,      // objects or structures nested deeper than kMaxDepth
    TooLarge,     // more values than the input can describe, or over the size caps
    BadData,      // a known object whose values break its rules (accessors)
};

struct Error {
    ErrorCode code = ErrorCode::None;
    std::string reason;
    explicit operator bool() const { return code != ErrorCode::None; }
};

// Name of an error code for messages ("syntax", "truncated", ...).
std::string_view errorName(ErrorCode code);

inline constexpr int kMaxDepth = 64;                      // objects and structures
inline constexpr std::size_t kMaxFileBytes = 256u << 20;  // input and inflated body

using Guid = std::array<uint8_t, 16>;  // in file order: data1 (LE), data2, data3, data4
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (lower case).
std::string guidText(const Guid& g);
std::optional<Guid> parseGuid(std::string_view text);

// Member types of a template declaration.
enum class Primitive : uint8_t {
    Word,
    Dword,
    Float,
    Double,
    Char,
    Uchar,
    Byte,
    Sword,
    Sdword,
    Ulonglong,
    String,    // STRING, LPSTR, CSTRING, UNICODE: text in the file's bytes
    Template,  // a structure of another template
};

struct Template;

struct Member {
    std::string name;
    Primitive type = Primitive::Dword;
    const Template* structure = nullptr;  // type == Template
    // Array dimensions, outermost first: a fixed size, or the index of an
    // earlier integer member of the same template that holds the size.
    struct Dim {
        uint32_t size = 0;
        int memberIndex = -1;
    };
    std::vector<Dim> dims;
    bool isArray() const { return !dims.empty(); }
};

struct Template {
    std::string name;
    Guid guid{};
    std::vector<Member> members;
    // Child objects: Closed takes none, Open any, Restricted those named.
    enum class Children { Closed, Open, Restricted } children = Children::Closed;
    std::vector<std::string> restrictions;
    int memberIndex(std::string_view memberName) const;
};

// A member value. Integers of every width are held as int64_t, FLOAT and
// DOUBLE as double, arrays and structures as lists of values.
struct Value;
using ValueList = std::vector<Value>;
struct Structure {
    const Template* type = nullptr;
    ValueList members;  // one per type->members, in declaration order
    const Value* member(std::string_view name) const;
};
// The elements of an array member. Numbers of the innermost dimension are
// packed: integer members fill `ints`, FLOAT and DOUBLE members `floats`;
// strings, structures and inner dimensions are `items`.
struct Array {
    ValueList items;
    std::vector<int64_t> ints;
    std::vector<double> floats;
};
struct Value {
    std::variant<int64_t, double, std::string, Array, Structure> v;

    bool isInt() const { return std::holds_alternative<int64_t>(v); }
    bool isFloat() const { return std::holds_alternative<double>(v); }
    bool isString() const { return std::holds_alternative<std::string>(v); }
    const Array* array() const { return std::get_if<Array>(&v); }
    const Structure* structure() const { return std::get_if<Structure>(&v); }
    // Numbers read as either type; 0 for values that are not numbers.
    int64_t asInt() const;
    double asFloat() const;
    const std::string& asString() const;  // "" when not a string
};

// A data object or a reference to one, with its children in file order.
struct Node {
    enum class Kind : uint8_t { Data, Reference };
    Kind kind = Kind::Data;
    std::string templateName;        // Data: the template; Reference: empty
    std::string name;                // Data: object name ("" if unnamed); Reference: the name referred to
    std::optional<Guid> guid;        // the object's (or the referred) GUID, if written
    const Template* type = nullptr;  // Data: its declaration; nullptr for an undeclared template
    Structure data;                  // Data of a declared template: its members
    std::vector<Node> children;
    const Node* target = nullptr;  // Reference: the object referred to, nullptr if none has the name

    bool isReference() const { return kind == Kind::Reference; }
    bool is(std::string_view templ) const { return kind == Kind::Data && templateName == templ; }
    // The object itself, or for a reference the object it names (may be nullptr).
    const Node* resolved() const { return kind == Kind::Reference ? target : this; }
    const Value* member(std::string_view memberName) const { return data.member(memberName); }
};

enum class Format : uint8_t { Text, Binary };

struct Header {
    int major = 3, minor = 3;
    Format format = Format::Text;
    bool compressed = false;
    int floatBits = 32;
};

// A parsed file. References point into the tree, so a document moves but
// does not copy.
struct Document {
    Header header;
    std::vector<std::unique_ptr<Template>> templates;  // declared by the file (not the standard ones)
    std::vector<Node> objects;                         // top-level objects in file order

    Document() = default;
    Document(Document&&) = default;
    Document& operator=(Document&&) = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // A template by name: the standard set first, then the file's own.
    const Template* findTemplate(std::string_view name) const;
};

// The standard DirectX retained-mode templates (Header ... RightHanded) with
// their GUIDs; they are known before any file is read and a file's own
// declaration of the same name does not replace them.
const std::vector<std::unique_ptr<Template>>& standardTemplates();

std::optional<Document> parse(std::span<const uint8_t> bytes, Error& error);
std::optional<Document> parseFile(const std::filesystem::path& path, Error& error);

// Inflates an MSZIP body (the bytes after the 16-byte header of a "tzip" or
// "bzip" file) into the uncompressed body that follows the header.
std::optional<std::vector<uint8_t>> inflateMsZip(std::span<const uint8_t> body, Error& error);

}  // namespace vantor::xfile
