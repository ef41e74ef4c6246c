// The syntax tree the parser builds and the code generator walks.
#pragma once
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/resources/command_db.h"
#include "compiler/arena.h"

namespace vantor::compiler {

// A place in the source: file index into the compilation's file list, 1-based line and column.
struct Pos {
    int file = 0;
    int line = 1;
    int col = 1;
};

struct Overloads;

// Value types of the language; the letters match the database signatures.
enum class Type : char { Int = 'L', Float = 'F', String = 'S', None = 0 };

// The type a name's suffix gives: '#' float, '$' string, none integer.
inline Type typeOfName(std::string_view name) {
    if (!name.empty() && name.back() == '#') return Type::Float;
    if (!name.empty() && name.back() == '$') return Type::String;
    return Type::Int;
}

enum class Op { Add, Sub, Mul, Div, Pow, Eq, Ne, Lt, Gt, Le, Ge, And, Or, Not, Neg };

// Syntax nodes are placed in the compilation's arena (Arena), and so is
// everything they hold (lists in arena memory, views into the compilation's
// texts): dropping a node has nothing to release, and the arena releases all
// the memory at once.
struct DestroyNode {
    template <class T>
    void operator()(T*) const {}
};
template <class T>
using NodePtr = std::unique_ptr<T, DestroyNode>;

// Places syntax nodes in a compilation's arena.
class NodeArena {
public:
    explicit NodeArena(Arena& arena) : arena_(arena) {}
    std::pmr::memory_resource* memory() { return &arena_; }
    template <class T>
    NodePtr<T> make() {
        return NodePtr<T>(new (arena_.allocate(sizeof(T), alignof(T))) T(&arena_));
    }

private:
    Arena& arena_;
};

struct Expr;
using ExprPtr = NodePtr<Expr>;
// A node's list of expressions, in the arena too.
using ExprList = std::pmr::vector<ExprPtr>;

struct Expr {
    enum Kind {
        IntLit,
        FloatLit,
        StrLit,
        Var,      // scalar variable `name`
        Index,    // `name(args)`: an array element or a user function call
        Builtin,  // a database function; `name` is its database name
        Unary,
        Binary,
    };
    Kind kind{};
    Op op = Op::Add;
    // IntLit: 2147483648, waiting for a unary minus (rejected without one).
    bool unsignedMax = false;
    Pos pos;
    int32_t i = 0;
    float f = 0;
    // String literal, or the name (upper case, suffix kept); a view into the
    // compilation's texts, or the database name of a Builtin.
    std::string_view s;
    int name = -1;                  // Var, Index: the interned name
    const Overloads* fn = nullptr;  // Builtin
    ExprList args;                  // operands, subscripts or arguments

    explicit Expr(std::pmr::memory_resource* memory) : args(memory) {}
};

struct Stmt;
using StmtPtr = NodePtr<Stmt>;
using Block = std::pmr::vector<StmtPtr>;

struct Stmt {
    enum Kind {
        Assign,    // target = exprs[0]; target is Var or Index
        Label,     // name
        Command,   // database command `name` with args exprs
        UserCall,  // target is an Index expression standing alone
        Print,     // exprs; trailingSeparator
        Input,     // exprs[0] optional prompt (nullptr when absent), target
        If,        // exprs[0] condition; body; elseBody
        Do,        // body
        While,     // exprs[0]; body
        Repeat,    // body; exprs[0] condition
        For,       // target var; exprs: start, end, step (step may be nullptr); body; name of NEXT var
        Exit,
        Goto,   // name
        Gosub,  // name
        Return,
        End,
        Stop,
        Function,      // name; params; body
        EndFunction,   // exprs[0] optional
        ExitFunction,  // exprs[0] optional
        Data,          // data
        Read,          // targets
        Restore,       // name optional
        IncDec,        // name "INC"/"DEC"; target; exprs[0] optional amount
        Dim,           // targets: Index expressions with bounds
        Undim,         // targets: Index or Var expressions naming arrays
        ArrayFile,     // name "SAVE ARRAY"/"LOAD ARRAY"; exprs[0] file; arrayName
    };
    Kind kind{};
    bool trailingSeparator = false;
    bool hasElse = false;
    Pos pos;
    std::string_view name;           // a label, function or keyword name (upper case)
    int nameId = -1;                 // Label, Goto, Gosub, Restore, Function: the interned name
    const Overloads* cmd = nullptr;  // Command, IncDec, ArrayFile: the database command
    ExprPtr target;
    ExprList exprs;
    ExprList targets;
    Block body, elseBody;
    std::pmr::vector<int> params;  // interned names
    std::pmr::vector<Pos> paramPos;
    std::string_view nextName;  // FOR: the variable named by NEXT, if any
    int nextId = -1;
    Pos nextPos;
    struct DataValue {
        char type;  // 'l', 'f', 's'
        int32_t i = 0;
        float f = 0;
        std::string_view s;
    };
    std::pmr::vector<DataValue> data;

    explicit Stmt(std::pmr::memory_resource* memory)
        : exprs(memory),
          targets(memory),
          body(memory),
          elseBody(memory),
          params(memory),
          paramPos(memory),
          data(memory) {}
};

// One diagnostic: where and what.
struct Diagnostic {
    Pos pos;
    std::string message;
};

}  // namespace vantor::compiler
