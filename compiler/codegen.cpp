/*
 * Turns a parsed program into an image: a stream of instruction words with tables of constants,
 * DATA items and variable counts. compileSource() parses into a Workspace and runs a Generator,
 * which collects functions and arrays, emits code statement by statement, and then fills in
 * addresses and function temporaries that were not known earlier. Generating an expression returns
 * an Operand naming the cell of its value, and the operand types choose the instruction. Errors
 * are thrown, become diagnostics, and generation goes on; a single diagnostic empties the image.
 * Recursive functions may need a second run.
 */
#include "compiler/codegen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "runtime/core/cell.h"
#include "runtime/resources/operand_layout.h"
#include "compiler/include_path.h"

namespace vantor::compiler {

namespace region = core::region;
namespace code = commands::code;
using commands::Command;
using commands::kFunctionMarker;

namespace {

// The one index order for integer, float and string, shared by the per-type arrays and by
// instruction codes that follow each other, such as code::Read plus this index. None also comes
// out as 2, like a string, so code that can meet None has to test for it first, as choose() and
// choosePair() do.
int typeIndex(Type t) { return t == Type::Int ? 0 : t == Type::Float ? 1 : 2; }
// Reads one letter of a database signature. A letter other than L, F and S gives None, and
// pickOverload() rules out an overload that has such a letter for an argument.
Type typeOfLetter(char c) {
    return c == 'L' ? Type::Int : c == 'F' ? Type::Float : c == 'S' ? Type::String : Type::None;
}
const char* typeWord(Type t) {
    switch (t) {
        case Type::Int: return "integer";
        case Type::Float: return "float";
        case Type::String: return "string";
        default: return "no value";
    }
}
// How a database name reads in messages: "RND" for "RND[".
std::string shown(std::string_view name) {
    std::string n(name);
    if (!n.empty() && n.back() == '[') n.pop_back();
    return n;
}

// Thrown by fail() to leave an expression at whatever depth it is. It stays inside the generator:
// genOrPlaceholder() and genBlock() turn it into a diagnostic, while typeOf() drops it and assumes
// an integer.
struct CompileError {
    Pos pos;
    std::string message;
};

// A value the generated code can name: a cell and its type. Temporaries are
// numbered within their statement and scope and placed when the code is finished.
struct Operand {
    // Var is a lasting cell: a scalar, an array or a hidden variable. Temp is a result numbered by
    // newTemp(). Const also carries its value, so that convertType() can convert a number without
    // emitting an instruction; for a string constant only the cell counts.
    enum Kind { Var, Temp, Const };
    Type type = Type::Int;
    Kind kind = Const;
    int cell = 0;   // absolute cell for Var and Const; relative index for Temp
    int32_t i = 0;  // constant value (Const)
    float f = 0;
};

// Drops an image's contents but keeps its buffers for the next compile.
void emptyImage(ImageContents& image) {
    image.intConstants.clear();
    image.floatConstants.clear();
    image.stringConstants.clear();
    image.data.clear();
    image.code.clear();
    image.intVariables = image.floatVariables = image.stringVariables = 0;
}

// One instance makes one pass over one program: its tables, counters and pending fixes are filled
// by run() and not cleared again, so a second pass takes a new Generator. The tables indexed by
// name id get their size from pc.idents in the constructor, so names must be interned before the
// generator is built.
class Generator {
public:
    // Hidden parameter slots per function and type (learned by a previous pass).
    using SpillCounts = std::unordered_map<int, std::array<int, 3>>;  // by function name id

    // Writes into `out`, emptied first (its buffers' capacity is kept).
    Generator(ParseContext& pc, ImageContents& out, size_t sourceSize, SpillCounts spills = {})
        : pc_(pc),
          index_(*pc.names),
          out_(out),
          mainScalars_(pc.idents.size(), -1),
          arrays_(pc.idents.size()),
          spillSlots_(std::move(spills)),
          funcs_(pc.idents.size()),
          labels_(pc.idents.size()) {
        scopes_.emplace_back();  // main program
        // The loop leans on the order of Op: the operators looked up in the database run from Add
        // to Or, and Not and Neg come after them. gen() builds those two from Eq and Sub.
        for (int op = 0; op <= int(Op::Or); ++op) operators_[size_t(op)] = &index_.overloads(opName(Op(op)));
        emptyImage(out_);
        // About one stream word per three source bytes; grows past that if needed.
        out_.code.resize(sourceSize / 2 + 64);
        operands_.reserve(256);
    }

    // Slots the generated code wanted; a second pass with these gives every spill a cell.
    const SpillCounts& spillsUsed() const { return spillsUsed_; }
    // Compares the slots this pass asked for with those it was given. A first pass is given none,
    // so one spilled integer in one function (1 > 0) already makes this true.
    bool spillsMissing() const {
        for (const auto& [name, used] : spillsUsed_) {
            auto it = spillSlots_.find(name);
            for (int t = 0; t < 3; ++t)
                if (used[size_t(t)] > (it == spillSlots_.end() ? 0 : it->second[size_t(t)])) return true;
        }
        return false;
    }

    void run(const Block& program) {
        // Collection has to come first, since calls and element accesses look up the cells,
        // parameter types and call graph it records. finish() has to come last, when the label and
        // function addresses and each scope's number of temporaries are settled.
        collect(program, -1);
        genBlock(program);
        finish();
    }

private:
    ParseContext& pc_;
    // Declared ahead of the overload references below, whose initializers call it: members are
    // initialized in the order of their declaration, whatever order the constructor lists.
    const NameIndex& index_;
    ImageContents& out_;

    // The overloads the generator names itself.
    const Overloads& assign_ = index_.overloads("=");
    const Overloads& element_ = index_.overloads("@[");
    const Overloads& setElement_ = index_.overloads("@=");
    const Overloads& print_ = index_.overloads("PRINT");
    const Overloads& printJoined_ = index_.overloads("PRINTC");
    const Overloads& input_ = index_.overloads("INPUT");
    const Overloads& dim_ = index_.overloads("DIM");
    const Overloads& undim_ = index_.overloads("UNDIM");
    std::array<const Overloads*, size_t(Op::Or) + 1> operators_{};
    // The choices of the operators and of the assignment (the slot after the
    // operators) by their two operand types (Int, Float, String, None: 4 x 4).
    static constexpr size_t kAssignSlot = size_t(Op::Or) + 1;
    std::array<std::array<const Command*, 16>, kAssignSlot + 1> pairChoices_{};

    // Index of each distinct constant in the image's tables, so a value used many times takes one
    // cell.
    std::unordered_map<int32_t, int> intConsts_;
    std::unordered_map<uint32_t, int> floatConsts_;
    std::unordered_map<std::string_view, int> stringConsts_;  // views into the sources
    std::array<int, 3> varCount_{};

    // Operands of the instructions being built, innermost last; each builder
    // pops back to where it began (OperandMark), also when an error unwinds.
    std::vector<Operand> operands_;
    struct OperandMark {
        std::vector<Operand>& stack;
        size_t base;
        explicit OperandMark(std::vector<Operand>& s) : stack(s), base(s.size()) {}
        ~OperandMark() { stack.resize(base); }
    };
    std::vector<Type> types_;  // the argument types of the overload being chosen

    // Scalar cells by name id: the main program's in a table, each function's
    // (few names) in a map.
    struct Scope {
        std::unordered_map<int, int> scalars;
        // The highest value temps_ reached in a statement of this scope, by type. finish() lays
        // out the scopes' temporaries from these.
        std::array<int, 3> tempMax{};
    };
    std::vector<int> mainScalars_;
    std::vector<Scope> scopes_;
    // Index into scopes_ of the code being generated: 0 is the main program, and genFunction()
    // switches it for the length of a body.
    int scope_ = 0;
    // The next free temporary number, by type. genBlock() sets it back to 0 for each statement, so
    // a temporary holds its value within one statement at most.
    std::array<int, 3> temps_{};
    struct TempFix {
        size_t at;
        int scope;
        int type;
        int rel;
    };
    std::vector<TempFix> tempFixes_;  // function temporaries, placed by finish()
    static constexpr std::array<int, 3> kTempBase{region::kIntTemp, region::kFloatTemp, region::kStringTemp};

    // Arrays are known by name alone, without a scope, so a DIM in a function and one in the main
    // program mean the same array. A scalar of that name has its own cell, kept in the scalar
    // tables.
    struct ArrayInfo {
        Type type = Type::None;
        int dims = -1;  // -1: no array of this name
        int cell = 0;
    };
    std::vector<ArrayInfo> arrays_;  // by name id

    // What the calls and the body of one function must agree on. Calls pass their operands in the
    // order of paramCells, then spillCells for integer, float and string, and genFunction() lists
    // the cells in that same order at the entry. Changing the order on one side alone would put
    // values into the wrong cells.
    struct FuncInfo {
        const Stmt* decl = nullptr;
        int scope = 0;
        std::vector<int> paramCells;
        std::vector<Type> paramTypes;
        // None until resultType() has worked it out. The flag below is set while it does so, which
        // keeps a recursive function from being examined without end.
        Type result = Type::None;
        bool typing = false;
        // Position in the stream of the function's list of parameter cells, -1 until genFunction()
        // reaches the declaration.
        int entry = -1;
        std::array<std::vector<int>, 3> spillCells;  // hidden parameters, after the declared ones
        std::vector<int> callees;                    // names its body calls as functions
    };
    // The slots granted to this pass and the slots it found it needs, both by function name id.
    SpillCounts spillSlots_, spillsUsed_;
    // Slots taken by the current statement, by type. They start from 0 again with each statement,
    // so statements share the same slots.
    std::array<int, 3> spillInUse_{};
    std::unordered_map<uint64_t, bool> reachCache_;
    std::vector<std::unique_ptr<FuncInfo>> funcs_;  // by name id
    FuncInfo* currentFunc_ = nullptr;
    // Null for -1 and for a name that is not a declared function. gen() tells a call from an array
    // element by this, as the syntax tree does not.
    FuncInfo* function(int name) const { return name >= 0 ? funcs_[size_t(name)].get() : nullptr; }

    struct LabelInfo {
        int code = -1;  // -1: not defined
        // The number of DATA items that come before the label, for RESTORE.
        int data = 0;
    };
    std::vector<LabelInfo> labels_;  // by name id
    struct LabelFix {
        size_t at;
        int label;
        Pos pos;
        // Set for RESTORE, whose word takes a DATA index instead of a code address.
        bool dataIndex;
    };
    std::vector<LabelFix> labelFixes_;
    struct CallFix {
        size_t at;
        const FuncInfo* func;
    };
    std::vector<CallFix> callFixes_;
    std::vector<std::vector<size_t>> loops_;  // pending EXIT words per open loop
    // One flag per limit: 0 to 2 for integer, float and string constants, 3 to 5 for variables of
    // those types, 6 for DATA items.
    bool limitReported_[8] = {};

    // ---- diagnostics ----------------------------------------------------

    [[noreturn]] void fail(Pos pos, std::string message) { throw CompileError{pos, std::move(message)}; }
    void report(Pos pos, std::string message) { pc_.diagnostics.push_back({pos, std::move(message)}); }
    void reportOnce(int which, Pos pos, std::string message) {
        if (!limitReported_[which]) report(pos, std::move(message));
        limitReported_[which] = true;
    }

    // ---- cells ----------------------------------------------------------

    Operand intConst(int32_t v, Pos pos) {
        // A value gets the next index only the first time it appears: after the constants 5, 7 and
        // 5 again, the table holds two values and both 5s name index 0.
        auto [it, added] = intConsts_.try_emplace(v, int(out_.intConstants.size()));
        if (added) out_.intConstants.push_back(v);
        if (it->second >= 2000) {
            reportOnce(0, pos, "more than 2000 distinct integer constants");
            return constOperand(Type::Int, region::kIntConst, v, 0);
        }
        return constOperand(Type::Int, region::kIntConst + it->second, v, 0);
    }
    Operand floatConst(float v, Pos pos) {
        // The key is the bit pattern, not the value, so that 0.0 and -0.0, which compare equal,
        // keep separate cells and a NaN finds itself again.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        auto [it, added] = floatConsts_.try_emplace(bits, int(out_.floatConstants.size()));
        if (added) out_.floatConstants.push_back(v);
        if (it->second >= 2000) {
            reportOnce(1, pos, "more than 2000 distinct float constants");
            return constOperand(Type::Float, region::kFloatConst, 0, v);
        }
        return constOperand(Type::Float, region::kFloatConst + it->second, 0, v);
    }
    Operand stringConst(std::string_view v, Pos pos) {
        auto [it, added] = stringConsts_.try_emplace(v, int(out_.stringConstants.size()));
        if (added) out_.stringConstants.emplace_back(v);
        if (it->second >= 2000) {
            reportOnce(2, pos, "more than 2000 distinct string constants");
            return constOperand(Type::String, region::kStringConst, 0, 0);
        }
        Operand o = constOperand(Type::String, region::kStringConst + it->second, 0, 0);
        return o;
    }
    static Operand constOperand(Type t, int cell, int32_t i, float f) {
        Operand o;
        o.type = t;
        o.kind = Operand::Const;
        o.cell = cell;
        o.i = i;
        o.f = f;
        return o;
    }

    // Hands out the next cell of the type's region. Scalars, arrays, parameters, spill slots and
    // hidden FOR variables of all scopes draw on the same 2000 per type, and a cell is not given
    // back.
    int newVariable(Type t, Pos pos) {
        int k = typeIndex(t);
        static constexpr int base[3] = {region::kIntVar, region::kFloatVar, region::kStringVar};
        if (varCount_[size_t(k)] >= 2000) {
            reportOnce(3 + k, pos, std::string("more than 2000 ") + typeWord(t) + " variables and arrays");
            return base[k];
        }
        return base[k] + varCount_[size_t(k)]++;
    }

    // Returns the place that holds the cell number, -1 when the name has no cell in that scope
    // yet, so that scalar() can fill it in. The same name in a function and in the main program
    // thus gets two different cells.
    int& scalarCell(int scope, int name) {
        if (scope == 0) return mainScalars_[size_t(name)];
        return scopes_[size_t(scope)].scalars.try_emplace(name, -1).first->second;
    }

    // A variable comes into being at its first mention, whether read or written. The default scope
    // of -1 means the one being generated; collect() passes the scope itself, because parameters
    // get their cells before scope_ is switched to the function.
    Operand scalar(int name, Pos pos, int scope = -1) {
        const Type type = typeOfName(pc_.idents.text(name));
        int& cell = scalarCell(scope < 0 ? scope_ : scope, name);
        if (cell < 0) cell = newVariable(type, pos);
        Operand o;
        o.type = type;
        o.kind = Operand::Var;
        o.cell = cell;
        return o;
    }

    // A number is not reused within an expression, so an earlier operand stays intact while later
    // ones are computed; a call that re-enters the function is the exception spill() deals with.
    // The operand carries only the number, which emitOperand() or finish() turns into a cell.
    Operand newTemp(Type t, Pos pos) {
        int k = typeIndex(t);
        if (temps_[size_t(k)] >= 1000)
            fail(pos, std::string("more than 1000 ") + typeWord(t) + " temporaries in one statement");
        Operand o;
        o.type = t;
        o.kind = Operand::Temp;
        o.cell = temps_[size_t(k)]++;
        int& mx = scopes_[size_t(scope_)].tempMax[size_t(k)];
        if (temps_[size_t(k)] > mx) mx = temps_[size_t(k)];
        return o;
    }

    // ---- emission -------------------------------------------------------

    size_t here() const { return codeSize_; }
    // Every append to the stream. The buffer is sized ahead (and cut to the
    // words written by finish()), so an append is a store; growing it is out
    // of line.
    [[gnu::always_inline]] void emitWord(int32_t w) {
        if (codeSize_ == out_.code.size()) [[unlikely]]
            growCode();
        out_.code[codeSize_++] = w;
    }
    [[gnu::noinline]] void growCode() { out_.code.resize(out_.code.size() * 2 + 64); }
    size_t codeSize_ = 0;  // words of out_.code written
    void emitCode(int c) { emitWord(c); }
    // A temporary's cell is its scope's base plus its number. The main program's
    // temporaries come first (base 0), so only a function's wait for finish().
    void emitOperand(const Operand& o) {
        if (o.kind != Operand::Temp)
            emitWord(cellRef(o.cell));
        else if (scope_ == 0)
            emitWord(cellRef(kTempBase[size_t(typeIndex(o.type))] + o.cell));
        else
            emitFunctionTemp(o);
    }
    // Out of line: the common cases above then need no stack frame.
    [[gnu::noinline]] void emitFunctionTemp(const Operand& o) {
        // The position is taken before the word is emitted, so it points at the 0 that finish()
        // overwrites.
        tempFixes_.push_back({here(), scope_, typeIndex(o.type), o.cell});
        emitWord(0);
    }
    // Emits an address to be filled in later and returns its position for patchAddress(). A jump
    // backwards knows its target already and passes the result straight on.
    size_t emitAddressPlaceholder() {
        emitWord(codeAddress(0));
        return here() - 1;
    }
    void patchAddress(size_t at, size_t target) { out_.code[at] = codeAddress(int(target)); }

    // ---- overloads ------------------------------------------------------

    // Picks the overload of `name` for arguments of `args` types: exact match
    // first, then fewest number conversions; among equals the destination type
    // `hint` decides, then database order. `fixed` marks arguments that must
    // match exactly (array cells, variables written by the command).
    const Command* choose(const Overloads& ov, std::span<const Type> args, uint64_t fixed, Type hint, Pos pos) {
        const auto& cands = ov.list;
        // The choice depends only on the candidates and the argument shape:
        // remembered per shape, so a name is only weighed once per program.
        ChoiceKey key{&cands, 0, 0, hint};
        // With three bits per argument, 21 arguments fill 63 of the 64 bits of `types`; a longer
        // list is weighed afresh each time. An integer followed by a string gives 1 + (3 << 3) =
        // 25.
        const bool memo = args.size() <= 21;
        if (memo) {
            for (size_t k = 0; k < args.size(); ++k) {
                key.types |= uint64_t(args[k] == Type::None ? 4 : typeIndex(args[k]) + 1) << (3 * k);
                if (fixed >> k & 1) key.fixed |= 1u << k;
            }
            if (auto it = choices_.find(key); it != choices_.end()) return it->second;
        }
        const Command* best = pickOverload(ov, args, fixed, hint);
        // This throws before anything is remembered, so each faulty use gets a message with its
        // own position.
        if (!best) noOverload(ov, args, pos);
        if (memo) choices_.emplace(key, best);
        return best;
    }

    // The assignment of a `from` value to a `to` cell (both fixed).
    const Command* chooseAssignment(Type to, Type from, Pos pos) {
        // The callers emit both operands without converting them, so only an assignment made for
        // exactly these two types will do; the mask 0b11 sees to that.
        return choosePair(kAssignSlot, assign_, to, from, 0b11, pos);
    }
    // Operators and assignments, the most frequent choices, take two operands and
    // no hint: looked up by operand types in a table instead of the memo.
    const Command* choosePair(size_t slot, const Overloads& ov, Type a, Type b, uint64_t fixed, Pos pos) {
        // The table does not record `fixed`, so one slot has to be used with one mask throughout:
        // 0b11 for the assignment and 0 for the operators. An integer and a float give the index 0
        // * 4 + 1 = 1. The reference `c` points into the table and stays null there when choose()
        // throws.
        auto index = [](Type t) { return t == Type::None ? 3 : typeIndex(t); };
        const Command*& c = pairChoices_[slot][size_t(index(a) * 4 + index(b))];
        if (!c) {
            const std::array<Type, 2> types{a, b};
            c = choose(ov, types, fixed, Type::None, pos);
        }
        return c;
    }

    // Weighs the overloads that have the right number of operands. An exact type costs nothing and
    // a number conversion costs 1; a string against a number, or converting a fixed argument,
    // rules the overload out. For an integer and a float, an overload taking two floats costs 1
    // and one taking a float and an integer costs 2, so the first is preferred. The first letter
    // of a function's signature is its result and is skipped. Returns null when nothing fits.
    const Command* pickOverload(const Overloads& ov, std::span<const Type> args, uint64_t fixed, Type hint) const {
        const bool function = ov.function;
        const Command* best = nullptr;
        int bestCost = 1 << 30;
        bool bestHint = false;
        for (const Command* c : ov.list) {
            std::string_view sig = c->operands();
            size_t skip = function ? 1 : 0;
            if (c->takesRestOfLine() || sig.size() != args.size() + skip) continue;
            int cost = 0;
            for (size_t k = 0; k < args.size() && cost >= 0; ++k) {
                Type want = typeOfLetter(sig[k + skip]);
                if (want == Type::None)
                    cost = -1;
                else if (want == args[k])
                    continue;
                else if (want == Type::String || args[k] == Type::String || (k < 64 && (fixed >> k & 1)))
                    cost = -1;
                else
                    ++cost;
            }
            if (cost < 0) continue;
            bool hintOk = function && hint != Type::None && typeOfLetter(sig[0]) == hint;
            // The hint only breaks ties: at equal cost, an overload with the hinted result
            // replaces one without it, and otherwise the earlier entry stays.
            if (cost < bestCost || (cost == bestCost && hintOk && !bestHint)) {
                best = c;
                bestCost = cost;
                bestHint = hintOk;
            }
        }
        return best;
    }

    struct ChoiceKey {
        const std::vector<const Command*>* cands;
        uint64_t types;  // 3 bits per argument: 1 integer, 2 float, 3 string, 4 none; 0 past the last
        uint32_t fixed;
        Type hint;
        bool operator==(const ChoiceKey&) const = default;
    };
    struct ChoiceHash {
        size_t operator()(const ChoiceKey& k) const {
            return std::hash<const void*>()(k.cands) ^ (k.types * 0x9E3779B97F4A7C15ull) ^ (size_t(k.fixed) << 7) ^
                   size_t(k.hint);
        }
    };
    std::unordered_map<ChoiceKey, const Command*, ChoiceHash> choices_;

    // Builds the message from the signatures, without the result letter of functions, and lists a
    // form once. Each form keeps its brackets, so the search in `forms` matches whole forms:
    // (integer) is not found inside (integer, float).
    [[noreturn]] void noOverload(const Overloads& ov, std::span<const Type> args, Pos pos) {
        const auto& cands = ov.list;
        const std::string& name = ov.name;
        const bool function = ov.function;
        std::string forms;
        for (const Command* c : cands) {
            if (c->takesRestOfLine()) continue;
            std::string_view sig = c->operands();
            std::string f = "(";
            for (size_t k = function ? 1 : 0; k < sig.size(); ++k) {
                if (f.size() > 1) f += ", ";
                f += typeWord(typeOfLetter(sig[k]));
            }
            f += ")";
            if (forms.find(f) == std::string::npos) forms += (forms.empty() ? "" : " or ") + f;
        }
        std::string got = "(";
        for (size_t k = 0; k < args.size(); ++k) got += std::string(k ? ", " : "") + typeWord(args[k]);
        got += ")";
        if (name.size() == 2 && name[1] == '[') fail(pos, "operator " + shown(name) + " cannot combine " + got);
        fail(pos, shown(name) + " takes " + forms + ", not " + got);
    }

    // The parameter type all overloads with `count` arguments agree on at `k`.
    Type commonParamType(const Overloads& ov, size_t count, size_t k) {
        const bool function = ov.function;
        Type t = Type::None;
        // The answer is used as a hint for generating the argument, so it is given only when the
        // overloads leave no doubt: if one takes a float at `k` and another a string, the result
        // is None.
        for (const Command* c : ov.list) {
            std::string_view sig = c->operands();
            size_t skip = function ? 1 : 0;
            if (c->takesRestOfLine() || sig.size() != count + skip) continue;
            Type p = typeOfLetter(sig[k + skip]);
            if (t != Type::None && p != t) return Type::None;
            t = p;
        }
        return t;
    }

    Operand convert(const Operand& o, Type to, Pos pos) {
        if (o.type == to) return o;
        return convertType(o, to, pos);
    }
    // Out of line: most operands have their type already.
    [[gnu::noinline]] Operand convertType(const Operand& o, Type to, Pos pos) {
        if (o.type == Type::String || to == Type::String)
            fail(pos, std::string("expected ") + typeWord(to) + ", found " + typeWord(o.type));
        // A constant is converted while compiling, which may add a constant but emits no
        // instruction: 3 becomes 3.0, and 2.9 becomes 2.
        if (o.kind == Operand::Const) {
            if (to == Type::Float) return floatConst(float(o.i), pos);
            return intConst(truncate(o.f), pos);
        }
        // Other values go through an assignment to a temporary, which is an instruction of its
        // own. It must therefore be complete before the instruction that uses the result is begun.
        Operand t = newTemp(to, pos);
        const Command* c = chooseAssignment(to, o.type, pos);
        emitCode(c->code);
        emitOperand(t);
        emitOperand(o);
        return t;
    }

    // Drops the fraction and keeps the low 32 bits: -2.9 gives -2, and 3000000000 gives
    // -1294967296. The test is written as a negation so that a NaN, for which the comparison is
    // false, also gives 0. The bound keeps the value within int64_t, since casting a larger one is
    // undefined.
    static int32_t truncate(float f) {
        double d = std::trunc(double(f));
        if (!(std::fabs(d) < 9.2e18)) return 0;
        return int32_t(uint32_t(uint64_t(int64_t(d))));
    }

    // Emits a database function: result first, then the converted arguments,
    // which are operands_[base...].
    Operand emitFunction(const Overloads& ov, size_t base, Type hint, Pos pos, uint64_t fixed = 0) {
        return emitChosen(chooseFor(ov, base, fixed, hint, pos), base, pos);
    }
    // An operator applied to `a` and `b`.
    Operand emitOperator(Op o, const Operand& a, const Operand& b, Pos pos) {
        OperandMark mark(operands_);
        operands_.push_back(a);
        operands_.push_back(b);
        return emitChosen(choosePair(size_t(o), op(o), a.type, b.type, 0, pos), mark.base, pos);
    }
    // Emits function `c` on operands_[base...].
    Operand emitChosen(const Command* c, size_t base, Pos pos) {
        // The order matters: converting may emit instructions, so it comes before the code word,
        // and nothing may come between that word and its operands. The result cell is emitted
        // first, then the converted copies, which lie above the originals on operands_. The
        // caller's OperandMark removes both.
        const size_t converted = convertArguments(c->operands().substr(1), base, pos);
        Operand result = newTemp(typeOfLetter(c->operands()[0]), pos);
        emitCode(c->code);
        emitOperand(result);
        for (size_t k = converted; k < operands_.size(); ++k) emitOperand(operands_[k]);
        return result;
    }
    Operand emitFunction(const Overloads& ov, std::initializer_list<Operand> args, Type hint, Pos pos,
                         uint64_t fixed = 0) {
        OperandMark mark(operands_);
        operands_.insert(operands_.end(), args);
        return emitFunction(ov, mark.base, hint, pos, fixed);
    }

    void emitCommand(const Overloads& ov, size_t base, Pos pos, uint64_t fixed = 0) {
        const Command* c = chooseFor(ov, base, fixed, Type::None, pos);
        // A command has no result, so its whole signature describes arguments.
        const size_t converted = convertArguments(c->operands(), base, pos);
        emitCode(c->code);
        for (size_t k = converted; k < operands_.size(); ++k) emitOperand(operands_[k]);
    }
    void emitCommand(const Overloads& ov, std::initializer_list<Operand> args, Pos pos, uint64_t fixed = 0) {
        OperandMark mark(operands_);
        operands_.insert(operands_.end(), args);
        emitCommand(ov, mark.base, pos, fixed);
    }

    const Command* chooseFor(const Overloads& ov, size_t base, uint64_t fixed, Type hint, Pos pos) {
        // Only operands from `base` up belong to this instruction; those below wait for outer
        // instructions that are still being built.
        types_.clear();
        for (size_t k = base; k < operands_.size(); ++k) types_.push_back(operands_[k].type);
        return choose(ov, types_, fixed, hint, pos);
    }
    // Pushes operands_[base...] converted to the letters of `sig`; returns where they begin.
    size_t convertArguments(std::string_view sig, size_t base, Pos pos) {
        // Taken before the loop, which makes the stack grow. Two operands at base 4 get their
        // copies at 6 and 7, and 6 is returned.
        const size_t count = operands_.size() - base;
        for (size_t k = 0; k < count; ++k) {
            const Operand a = operands_[base + k];
            operands_.push_back(convert(a, typeOfLetter(sig[k]), pos));
        }
        return base + count;
    }

    // ---- collection pass ------------------------------------------------

    // Registers functions (with their parameter cells) and arrays before any
    // code is generated, so that calls and element accesses may precede them.
    void collect(const Block& b, int funcScope) {
        for (const StmtPtr& s : b) {
            switch (s->kind) {
                case Stmt::Function: {
                    // The first declaration stands. The body of a repeated one is not collected
                    // here, and genFunction() skips it because its statement is not the recorded
                    // one.
                    if (function(s->nameId)) {
                        report(s->pos, "function " + std::string(s->name) + " is declared twice");
                        break;
                    }
                    if (s->params.size() > 127) report(s->pos, "a function has at most 127 parameters");
                    auto fp = std::make_unique<FuncInfo>();
                    FuncInfo& f = *fp;
                    f.decl = s.get();
                    f.scope = int(scopes_.size());
                    scopes_.emplace_back();
                    for (size_t k = 0; k < s->params.size(); ++k) {
                        const int p = s->params[k];
                        // Tested before scalar() creates the entry, as otherwise each parameter
                        // would find itself. A repeated one still gets a place in paramCells, so
                        // the number of arguments stays as written.
                        if (scopes_.back().scalars.count(p))
                            report(s->paramPos[k], "parameter " + std::string(pc_.idents.text(p)) + " appears twice");
                        Operand o = scalar(p, s->paramPos[k], f.scope);
                        f.paramCells.push_back(o.cell);
                        f.paramTypes.push_back(o.type);
                    }
                    // A first pass finds nothing here. In a second pass the slots become ordinary
                    // variables, set aside for this function.
                    auto slots = spillSlots_.find(s->nameId);
                    if (slots != spillSlots_.end())
                        for (int t = 0; t < 3; ++t)
                            for (int k = 0; k < slots->second[size_t(t)]; ++k)
                                f.spillCells[size_t(t)].push_back(newVariable(t == 0   ? Type::Int
                                                                              : t == 1 ? Type::Float
                                                                                       : Type::String,
                                                                              s->pos));
                    callsIn(s->body, f.callees);
                    funcs_[size_t(s->nameId)] = std::move(fp);
                    collect(s->body, int(scopes_.size()) - 1);
                    break;
                }
                case Stmt::Dim:
                    for (const ExprPtr& t : s->targets) {
                        // The first DIM met settles the type, the number of dimensions and the
                        // cell, even when it stands inside a function or a branch. Later ones are
                        // left to genStmt(), which checks their number of dimensions.
                        ArrayInfo& a = arrays_[size_t(t->name)];
                        if (a.dims >= 0) continue;
                        a.type = typeOfName(t->s);
                        a.dims = int(t->args.size());
                        a.cell = newVariable(a.type, t->pos);
                    }
                    break;
                case Stmt::If:
                    collect(s->body, funcScope);
                    collect(s->elseBody, funcScope);
                    break;
                case Stmt::Do:
                case Stmt::While:
                case Stmt::Repeat:
                case Stmt::For: collect(s->body, funcScope); break;
                default: break;
            }
        }
        (void)funcScope;
    }

    // ---- recursion: values that must survive a call ----------------------

    static void callsIn(const Expr& e, std::vector<int>& out) {
        // Array elements look the same as calls in the tree, so their names are added too;
        // canReach() finds no function for them and goes no further.
        if (e.kind == Expr::Index) out.push_back(e.name);
        for (const ExprPtr& a : e.args)
            if (a) callsIn(*a, out);
    }
    // Conditions, loop bounds, targets and nested blocks are all searched, since a call in one of
    // them is enough to start a recursion.
    static void callsIn(const Block& b, std::vector<int>& out) {
        for (const StmtPtr& s : b) {
            if (s->target) callsIn(*s->target, out);
            for (const ExprPtr& e : s->exprs)
                if (e) callsIn(*e, out);
            for (const ExprPtr& e : s->targets)
                if (e) callsIn(*e, out);
            callsIn(s->body, out);
            callsIn(s->elseBody, out);
        }
    }

    // Whether a call to `from` can lead to another activation of `to`.
    bool canReach(int from, int to) {
        // Walks the call graph from `from` and marks the names seen, so that cycles end. If a
        // calls b and b calls a, canReach(b, a) is true. Equal names are found at once, since the
        // call itself is the new activation. The graph is complete before code is generated, so
        // answers can be kept, with both ids packed into one key.
        const uint64_t key = uint64_t(uint32_t(from)) << 32 | uint32_t(to);
        auto c = reachCache_.find(key);
        if (c != reachCache_.end()) return c->second;
        std::vector<int> work{from};
        std::vector<bool> seen(funcs_.size());
        bool found = false;
        while (!work.empty() && !found) {
            const int f = work.back();
            work.pop_back();
            if (seen[size_t(f)]) continue;
            seen[size_t(f)] = true;
            if (f == to) found = true;
            if (const FuncInfo* fi = function(f))
                for (int g : fi->callees) work.push_back(g);
        }
        reachCache_[key] = found;
        return found;
    }

    // Whether evaluating `e` may re-enter the function being compiled, whose
    // temporaries would then be overwritten.
    bool reenters(const Expr& e) {
        // The main program is not called like a function, so no second activation of it can
        // overwrite its temporaries.
        if (!currentFunc_) return false;
        if (e.kind == Expr::Index && function(e.name) && canReach(e.name, currentFunc_->decl->nameId)) return true;
        for (const ExprPtr& a : e.args)
            if (a && reenters(*a)) return true;
        return false;
    }
    // Callers pass k + 1 to ask about the operands that are evaluated after operand k, while k's
    // value has to wait.
    bool reenters(const ExprList& list, size_t from) {
        for (size_t k = from; k < list.size(); ++k)
            if (list[k] && reenters(*list[k])) return true;
        return false;
    }

    // Moves a temporary that must outlive a re-entering call into a hidden
    // parameter of the current function: calls save and restore parameters.
    Operand spill(const Operand& o, Pos pos) {
        // Constants do not change and variables already have lasting cells, so only temporaries
        // are moved, and only inside a function.
        if (o.kind != Operand::Temp || !currentFunc_) return o;
        const size_t t = size_t(typeIndex(o.type));
        const int slot = spillInUse_[t]++;
        auto& used = spillsUsed_[currentFunc_->decl->nameId];
        // Keeps the most slots that one statement takes: slots 0 and 1 used by the same statement
        // make the count 2.
        used[t] = std::max(used[t], slot + 1);
        const auto& cells = currentFunc_->spillCells[t];
        if (size_t(slot) >= cells.size()) return o;  // first pass: only counting
        Operand v;
        v.type = o.type;
        v.kind = Operand::Var;
        v.cell = cells[size_t(slot)];
        assignTo(v, o, pos);
        return v;
    }

    // ---- types without code (function results) ---------------------------

    Type resultType(FuncInfo& f) {
        // While the type is being worked out this returns None, which ends the recursion. A body
        // that returns nothing, or only values that depend on the function itself, makes it an
        // integer function. The answer is kept for later calls.
        if (f.result != Type::None || f.typing) return f.result;
        f.typing = true;
        Type t = Type::None;
        findResultType(f.decl->body, t);
        f.typing = false;
        f.result = t == Type::None ? Type::Int : t;
        return f.result;
    }

    // Takes the first return value, in source order, whose type is known; one that hinges on the
    // function itself gives None and the search goes on. genStmt() then holds the other return
    // values to that type.
    void findResultType(const Block& b, Type& t) {
        for (const StmtPtr& s : b) {
            if (t != Type::None) return;
            if ((s->kind == Stmt::EndFunction || s->kind == Stmt::ExitFunction) && !s->exprs.empty() && s->exprs[0])
                t = typeOf(*s->exprs[0]);
            findResultType(s->body, t);
            findResultType(s->elseBody, t);
        }
    }

    // The type an expression will have; None where it depends on a function
    // whose type is being worked out (recursion).
    Type typeOf(const Expr& e) {
        switch (e.kind) {
            case Expr::IntLit: return Type::Int;
            case Expr::FloatLit: return Type::Float;
            case Expr::StrLit: return Type::String;
            case Expr::Var: return typeOfName(e.s);
            case Expr::Index: {
                if (FuncInfo* f = function(e.name)) return resultType(*f);
                return typeOfName(e.s);
            }
            case Expr::Builtin: {
                std::vector<Type> args;
                for (const ExprPtr& a : e.args) {
                    Type t = typeOf(*a);
                    // An argument of unknown type counts as an integer, so that an overload can
                    // still be chosen.
                    args.push_back(t == Type::None ? Type::Int : t);
                }
                // choose() throws when nothing fits. Caught here, that leaves integer as a guess
                // instead of ending a statement that only asked for a type.
                try {
                    const Command* c = choose(*e.fn, args, 0, Type::None, e.pos);
                    return typeOfLetter(c->operands()[0]);
                } catch (const CompileError&) {
                    return Type::Int;
                }
            }
            case Expr::Unary: return e.op == Op::Not ? Type::Int : typeOf(*e.args[0]);
            case Expr::Binary: {
                // Relies on the order of Op: the comparisons, AND and OR stand from Eq onwards and
                // give integers.
                if (e.op >= Op::Eq) return Type::Int;
                Type a = typeOf(*e.args[0]), b = typeOf(*e.args[1]);
                // An unknown side takes the type of the known one: inside f, n# * f(n# - 1) has
                // None on the right, so the float on the left decides.
                if (a == Type::None) a = b;
                if (b == Type::None) b = a;
                if (a == Type::None) return Type::None;
                if (a == Type::String || b == Type::String) return Type::String;
                if (e.op == Op::Pow) return a;
                return a == Type::Float || b == Type::Float ? Type::Float : Type::Int;
            }
        }
        return Type::Int;
    }

    // ---- expressions ----------------------------------------------------

    const Overloads& op(Op o) const { return *operators_[size_t(o)]; }
    static const char* opName(Op op) {
        switch (op) {
            case Op::Add: return "+[";
            case Op::Sub: return "-[";
            case Op::Mul: return "*[";
            case Op::Div: return "/[";
            case Op::Pow: return "^[";
            case Op::Eq: return "==[";
            case Op::Ne: return "![";
            case Op::Lt: return "<[";
            case Op::Gt: return ">[";
            case Op::Le: return "<=[";
            case Op::Ge: return ">=[";
            case Op::And: return "&[";
            case Op::Or: return "|[";
            default: return "";
        }
    }
    static const char* opText(Op op) {
        switch (op) {
            case Op::Add: return "+";
            case Op::Sub: return "-";
            case Op::Mul: return "*";
            case Op::Div: return "/";
            case Op::Pow: return "^";
            case Op::Eq: return "=";
            case Op::Ne: return "<>";
            case Op::Lt: return "<";
            case Op::Gt: return ">";
            case Op::Le: return "<=";
            case Op::Ge: return ">=";
            case Op::And: return "AND";
            case Op::Or: return "OR";
            case Op::Not: return "NOT";
            case Op::Neg: return "-";
        }
        return "";
    }

    // Emits the code for `e` and returns where its value lies; a literal or scalar emits nothing
    // and only names its cell. The hint is used by database functions alone, to settle equal
    // overloads, so the result can still have another type and callers must convert or check it.
    Operand gen(const Expr& e, Type hint = Type::None) {
        switch (e.kind) {
            case Expr::IntLit:
                if (e.unsignedMax) fail(e.pos, "integer literal larger than 2147483647");
                return intConst(e.i, e.pos);
            case Expr::FloatLit: return floatConst(e.f, e.pos);
            case Expr::StrLit: return stringConst(e.s, e.pos);
            case Expr::Var: return scalar(e.name, e.pos);
            case Expr::Index: {
                if (FuncInfo* f = function(e.name)) return genCall(*f, e);
                return elementRead(e);
            }
            case Expr::Builtin: {
                OperandMark mark(operands_);
                for (size_t k = 0; k < e.args.size(); ++k) {
                    Operand a = gen(*e.args[k], commonParamType(*e.fn, e.args.size(), k));
                    if (reenters(e.args, k + 1)) a = spill(a, e.pos);
                    operands_.push_back(a);
                }
                return emitFunction(*e.fn, mark.base, hint, e.pos);
            }
            case Expr::Unary: {
                Operand a = gen(*e.args[0]);
                if (a.type == Type::String) fail(e.pos, std::string(opText(e.op)) + " needs a number, not a string");
                // Neither operator is looked up in the database: NOT x becomes x = 0, and -x
                // becomes 0 - x. The zero of the subtraction has the operand's own type, so the
                // overload is chosen for two equal types.
                if (e.op == Op::Not) return emitOperator(Op::Eq, a, intConst(0, e.pos), e.pos);
                Operand zero = a.type == Type::Float ? floatConst(0, e.pos) : intConst(0, e.pos);
                return emitOperator(Op::Sub, zero, a, e.pos);
            }
            case Expr::Binary: {
                Operand a = gen(*e.args[0]);
                // Inside f, (n + 1) * f(n - 1) holds n + 1 in a temporary while the inner f runs
                // and uses the same temporaries, so the value is moved to a hidden parameter
                // first. In n * f(n - 1) the left side is a variable, and spill() leaves it alone.
                if (reenters(*e.args[1])) a = spill(a, e.pos);
                Operand b = gen(*e.args[1]);
                const bool sa = a.type == Type::String, sb = b.type == Type::String;
                if (sa != sb)
                    fail(e.pos, std::string("cannot combine a string and a number with '") + opText(e.op) + "'");
                if (sa && e.op != Op::Add && e.op != Op::Sub && e.op != Op::Eq && e.op != Op::Ne)
                    fail(e.pos, std::string("strings cannot be combined with '") + opText(e.op) +
                                    "' (strings join with +, remove with -, compare with = and <>)");
                // These two work on integers, so both sides are converted before the overload is
                // chosen: a constant 0.5 becomes 0.
                if (e.op == Op::And || e.op == Op::Or) {
                    a = convert(a, Type::Int, e.pos);
                    b = convert(b, Type::Int, e.pos);
                }
                return emitOperator(e.op, a, b, e.pos);
            }
        }
        fail(e.pos, "unsupported expression");
    }

    // Reports an error in `e` and carries on with a placeholder of the likely type.
    Operand genOrPlaceholder(const Expr& e, Type hint = Type::None) {
        // Used where a statement can go on after a bad operand, so that one statement can yield
        // several errors. The placeholder takes the hinted type, or else the one typeOf() expects,
        // which avoids follow-on complaints about types. Its code is not handed out, since a
        // diagnostic empties the image.
        try {
            return gen(e, hint);
        } catch (const CompileError& x) {
            report(x.pos, x.message);
            Type t = hint != Type::None ? hint : typeOf(e);
            if (t == Type::Float) return floatConst(0, e.pos);
            if (t == Type::String) return stringConst("", e.pos);
            return intConst(0, e.pos);
        }
    }

    // Collection is over by now, so a DIM that stands later in the source counts as well.
    const ArrayInfo& arrayOf(const Expr& e) {
        const ArrayInfo& a = arrays_[size_t(e.name)];
        if (a.dims < 0) fail(e.pos, "'" + std::string(e.s) + "' is not an array declared with DIM, nor a function");
        return a;
    }

    Operand arrayCell(const ArrayInfo& a) {
        Operand o;
        o.type = a.type;
        o.kind = Operand::Var;
        o.cell = a.cell;
        return o;
    }

    // Pushes the subscripts of element `e` onto operands_.
    void subscripts(const Expr& e, const ArrayInfo& a) {
        // Checked before a subscript is generated. The subscripts pushed below may still be
        // floats; the overload chosen for the element access converts them.
        if (int(e.args.size()) != a.dims)
            fail(e.pos, "array " + std::string(e.s) + "() has " + std::to_string(a.dims) + " dimension" +
                            (a.dims == 1 ? "" : "s") + ", not " + std::to_string(e.args.size()));
        for (size_t k = 0; k < e.args.size(); ++k) {
            Operand s = gen(*e.args[k], Type::Int);
            if (reenters(e.args, k + 1)) s = spill(s, e.pos);
            operands_.push_back(s);
        }
    }

    Operand elementRead(const Expr& e) {
        const ArrayInfo& a = arrayOf(e);
        OperandMark mark(operands_);
        operands_.push_back(arrayCell(a));
        subscripts(e, a);
        // Bit 0 of the mask fixes operand 0, the array cell, so that it is not converted to
        // another number type as a scalar would be.
        return emitFunction(element_, mark.base, Type::None, e.pos, 1);
    }

    // Brings each argument to the parameter's type, adds the hidden parameters and emits the call
    // as code word, address, result cell, operand count and operands. The arguments are finished
    // before the code word, because nested calls and conversions emit instructions of their own.
    Operand genCall(FuncInfo& f, const Expr& e) {
        const size_t n = f.paramCells.size();
        if (e.args.size() != n)
            fail(e.pos, "function " + std::string(e.s) + " takes " + std::to_string(n) + " argument" +
                            (n == 1 ? "" : "s") + ", not " + std::to_string(e.args.size()));
        OperandMark mark(operands_);
        for (size_t k = 0; k < n; ++k) {
            Operand a = gen(*e.args[k], f.paramTypes[k]);
            if ((a.type == Type::String) != (f.paramTypes[k] == Type::String))
                fail(e.args[k]->pos, "argument " + std::to_string(k + 1) + " of " + std::string(e.s) + " must be " +
                                         (f.paramTypes[k] == Type::String ? "a string" : "a number"));
            a = convert(a, f.paramTypes[k], e.args[k]->pos);
            // Arguments are copied into the parameters in order: an argument that is
            // an earlier parameter of the same function must be read before that copy.
            for (size_t j = 0; j < k; ++j)
                if (a.kind == Operand::Var && a.cell == f.paramCells[j]) {
                    // Inside f(a, b), the call f(b, a) would copy b into a and then read the
                    // changed a as the second argument, so a is saved in a temporary. The first
                    // argument needs no such copy, as no parameter is written before it.
                    Operand t = newTemp(a.type, e.pos);
                    const Command* c = chooseAssignment(a.type, a.type, e.pos);
                    emitCode(c->code);
                    emitOperand(t);
                    emitOperand(a);
                    a = t;
                    break;
                }
            if (reenters(e.args, k + 1)) a = spill(a, e.args[k]->pos);
            operands_.push_back(a);
        }
        // Hidden parameters receive placeholders; their values matter only
        // inside the callee.
        for (int t = 0; t < 3; ++t)
            for (size_t k = 0; k < f.spillCells[size_t(t)].size(); ++k)
                operands_.push_back(t == 0   ? intConst(0, e.pos)
                                    : t == 1 ? floatConst(0, e.pos)
                                             : stringConst("", e.pos));
        Operand result = newTemp(resultType(f), e.pos);
        // Hidden parameters are counted too: two arguments and one spill slot give 3.
        Operand count = intConst(int32_t(operands_.size() - mark.base), e.pos);
        emitCode(code::Call);
        // The function may be declared further down and have no entry yet. The position recorded
        // is that of the address word emitted next.
        callFixes_.push_back({here(), &f});
        emitAddressPlaceholder();
        emitOperand(result);
        emitOperand(count);
        for (size_t k = mark.base; k < operands_.size(); ++k) emitOperand(operands_[k]);
        return result;
    }

    // An integer condition for IF, WHILE and UNTIL.
    Operand condition(const Expr& e) {
        Operand c = genOrPlaceholder(e);
        if (c.type == Type::String) {
            report(e.pos, "a condition must be a number, not a string");
            return intConst(0, e.pos);
        }
        return convert(c, Type::Int, e.pos);
    }

    // ---- statements -----------------------------------------------------

    void genBlock(const Block& b) {
        for (const StmtPtr& s : b) {
            if (pc_.tooManyErrors()) return;
            // Nested blocks may start from 0 as well: IF and WHILE have already emitted the
            // instruction that reads their condition, and FOR keeps no temporary for its limit or
            // step.
            temps_ = {};
            spillInUse_ = {};
            try {
                genStmt(*s);
            } catch (const CompileError& x) {
                report(x.pos, x.message);
            }
        }
    }

    // Integers and floats can be assigned to each other: an assignment instruction exists per pair
    // of types, so the value is emitted without a conversion step. Strings and numbers do not mix.
    void assignTo(const Operand& target, const Operand& value, Pos pos) {
        if ((target.type == Type::String) != (value.type == Type::String))
            fail(pos,
                 std::string("cannot assign ") + typeWord(value.type) + " to " + typeWord(target.type) + " variable");
        const Command* c = chooseAssignment(target.type, value.type, pos);
        emitCode(c->code);
        emitOperand(target);
        emitOperand(value);
    }

    void genStmt(const Stmt& s) {
        switch (s.kind) {
            case Stmt::Assign: {
                const Expr& t = *s.target;
                if (t.kind == Expr::Var) {
                    Operand v = scalar(t.name, t.pos);
                    Operand val = genOrPlaceholder(*s.exprs[0], v.type);
                    assignTo(v, val, s.exprs[0]->pos);
                    return;
                }
                if (function(t.name)) fail(t.pos, "cannot assign to the function " + std::string(t.s));
                const ArrayInfo& a = arrayOf(t);
                OperandMark mark(operands_);
                operands_.push_back(arrayCell(a));
                subscripts(t, a);
                // The subscripts are already computed and wait while the value is evaluated. The
                // operand at mark.base is the array cell, which is no temporary, so the loop
                // starts after it.
                if (reenters(*s.exprs[0]))
                    for (size_t k = mark.base + 1; k < operands_.size(); ++k) operands_[k] = spill(operands_[k], t.pos);
                Operand val = genOrPlaceholder(*s.exprs[0], a.type);
                // Checked here so that the message can name the array; otherwise choosing the
                // overload would fail with a message about operand types.
                if ((val.type == Type::String) != (a.type == Type::String))
                    fail(s.exprs[0]->pos, std::string("cannot assign ") + typeWord(val.type) + " to an element of " +
                                              typeWord(a.type) + " array " + std::string(t.s) + "()");
                operands_.push_back(val);
                emitCommand(setElement_, mark.base, t.pos, 1);
                return;
            }
            case Stmt::Label: {
                LabelInfo& l = labels_[size_t(s.nameId)];
                if (l.code >= 0) fail(s.pos, "label " + std::string(s.name) + " is defined twice");
                // Both positions are kept, since a label can serve jumps and RESTORE alike. With
                // two DATA items before it, a label gets data 2, the index of the third item.
                l = LabelInfo{int(here()), int(out_.data.size())};
                return;
            }
            case Stmt::Command: {
                OperandMark mark(operands_);
                for (size_t k = 0; k < s.exprs.size(); ++k) {
                    Operand a = genOrPlaceholder(*s.exprs[k], commonParamType(*s.cmd, s.exprs.size(), k));
                    if (reenters(s.exprs, k + 1)) a = spill(a, s.pos);
                    operands_.push_back(a);
                }
                emitCommand(*s.cmd, mark.base, s.pos);
                return;
            }
            case Stmt::UserCall: {
                FuncInfo* f = function(s.target->name);
                // Without a function the name can still be an array; the test below only picks the
                // clearer message.
                if (!f) {
                    if (arrays_[size_t(s.target->name)].dims >= 0) fail(s.pos, "an array element is not a statement");
                    fail(s.pos, "unknown command or function '" + std::string(s.target->s) + "'");
                }
                // The call still writes its result to a temporary, which nothing reads.
                genCall(*f, *s.target);
                return;
            }
            case Stmt::Print: {
                if (s.exprs.empty()) {
                    emitCommand(print_, {}, s.pos);
                    return;
                }
                for (size_t k = 0; k < s.exprs.size(); ++k) {
                    Operand v = genOrPlaceholder(*s.exprs[k]);
                    // Each value is an instruction of its own: for the values a and b, PRINTC
                    // prints a and PRINT prints b. With a separator at the end, PRINTC prints
                    // both.
                    bool last = k + 1 == s.exprs.size() && !s.trailingSeparator;
                    emitCommand(last ? print_ : printJoined_, {v}, s.exprs[k]->pos);
                    // The value has been printed, so the next one may use the same temporaries.
                    temps_ = {};
                }
                return;
            }
            case Stmt::Input: {
                if (s.exprs[0]) emitCommand(printJoined_, {gen(*s.exprs[0])}, s.exprs[0]->pos);
                if (s.target->kind != Expr::Var) fail(s.target->pos, "INPUT needs a variable, not an array element");
                // The mask fixes the variable's type. The command writes to this cell, and with a
                // conversion it would write to a temporary copy instead.
                emitCommand(input_, {scalar(s.target->name, s.target->pos)}, s.target->pos, 1);
                return;
            }
            case Stmt::IncDec: {
                if (s.target->kind != Expr::Var)
                    fail(s.target->pos, std::string(s.name) + " needs a variable (array elements cannot be " +
                                            (s.name == "INC" ? "incremented)" : "decremented)"));
                Operand v = scalar(s.target->name, s.target->pos);
                if (v.type == Type::String) fail(s.target->pos, std::string(s.name) + " needs a number variable");
                OperandMark mark(operands_);
                operands_.push_back(v);
                if (!s.exprs.empty()) operands_.push_back(genOrPlaceholder(*s.exprs[0], Type::Float));
                emitCommand(*s.cmd, mark.base, s.pos, 1);
                return;
            }
            case Stmt::If: {
                Operand c = condition(*s.exprs[0]);
                emitCode(code::If);
                emitOperand(c);
                // The words are If, condition, address and body, and with an ELSE also Else, a
                // second address and elseBody. The first address leads to the start of elseBody,
                // behind the Else and its address; the second leads past elseBody, so that it is
                // skipped after the body has run.
                size_t elseAt = emitAddressPlaceholder();
                genBlock(s.body);
                if (s.hasElse) {
                    emitCode(code::Else);
                    size_t endAt = emitAddressPlaceholder();
                    patchAddress(elseAt, here());
                    genBlock(s.elseBody);
                    patchAddress(endAt, here());
                } else {
                    patchAddress(elseAt, here());
                }
                return;
            }
            case Stmt::Do: {
                size_t top = here();
                loops_.emplace_back();
                genBlock(s.body);
                emitCode(code::Loop);
                patchAddress(emitAddressPlaceholder(), top);
                closeLoop();
                return;
            }
            case Stmt::While: {
                // Taken before the condition is generated, so that jumping back evaluates it again
                // for each pass.
                size_t top = here();
                Operand c = condition(*s.exprs[0]);
                emitCode(code::While);
                emitOperand(c);
                size_t exitAt = emitAddressPlaceholder();
                loops_.emplace_back();
                genBlock(s.body);
                emitCode(code::EndWhile);
                patchAddress(emitAddressPlaceholder(), top);
                patchAddress(exitAt, here());
                closeLoop();
                return;
            }
            case Stmt::Repeat: {
                size_t top = here();
                loops_.emplace_back();
                genBlock(s.body);
                // The body's statements are finished with their temporaries, so the condition can
                // number its own from 0.
                temps_ = {};
                Operand c = condition(*s.exprs[0]);
                emitCode(code::Until);
                emitOperand(c);
                patchAddress(emitAddressPlaceholder(), top);
                closeLoop();
                return;
            }
            case Stmt::For: genFor(s); return;
            case Stmt::Exit: {
                if (loops_.empty()) fail(s.pos, "EXIT outside a loop");
                emitCode(code::Exit);
                // Belongs to the innermost open loop. genFunction() sets the surrounding loops
                // aside, so an EXIT in a function body cannot refer to a loop around the
                // declaration.
                loops_.back().push_back(emitAddressPlaceholder());
                return;
            }
            case Stmt::Goto:
            case Stmt::Gosub:
                emitCode(s.kind == Stmt::Goto ? code::Goto : code::Gosub);
                // The label may come later in the source, so the address is looked up in finish().
                // The position in the source is kept in case the label is missing.
                labelFixes_.push_back({here(), s.nameId, s.pos, false});
                emitAddressPlaceholder();
                return;
            case Stmt::Return: emitCode(code::Return); return;
            case Stmt::End: emitCode(code::End); return;
            case Stmt::Stop: emitCode(code::Stop); return;
            case Stmt::Function: genFunction(s); return;
            case Stmt::EndFunction:
            case Stmt::ExitFunction: {
                const int base = s.kind == Stmt::EndFunction ? code::EndFunction : code::ExitFunction;
                if (!currentFunc_) fail(s.pos, "EXITFUNCTION outside a function");
                if (s.exprs.empty() || !s.exprs[0]) {
                    emitCode(base);
                    return;
                }
                Type want = resultType(*currentFunc_);
                Operand v = genOrPlaceholder(*s.exprs[0], want);
                // The types must be equal, integer against float included: the value is emitted
                // without conversion, under a code made for the function's type.
                if (v.type != want)
                    fail(s.exprs[0]->pos, "function " + std::string(currentFunc_->decl->name) + " returns " +
                                              typeWord(want) + " elsewhere; this value is " + typeWord(v.type));
                // The codes for returning an integer, a float and a string follow the one without
                // a value, so a float uses base + 2.
                emitCode(base + 1 + typeIndex(want));
                emitOperand(v);
                return;
            }
            case Stmt::Data:
                for (const Stmt::DataValue& d : s.data) {
                    if (out_.data.size() >= size_t(region::kDataCapacity)) {
                        reportOnce(6, s.pos, "more than 14000 DATA items");
                        return;
                    }
                    DataItem item;
                    item.type = d.type;
                    item.i = d.i;
                    item.f = d.f;
                    item.s = d.s;
                    out_.data.push_back(std::move(item));
                }
                return;
            case Stmt::Read:
                for (const ExprPtr& t : s.targets) {
                    temps_ = {};
                    // Caught for each target, so that an error in one does not keep the others
                    // from being checked.
                    try {
                        Operand v = t->kind == Expr::Var ? scalar(t->name, t->pos) : elementRead(*t);
                        emitCode(code::Read + typeIndex(v.type));
                        emitOperand(v);
                    } catch (const CompileError& x) {
                        report(x.pos, x.message);
                    }
                }
                return;
            case Stmt::Restore:
                if (s.nameId < 0) {
                    emitCode(code::Restore);
                } else {
                    emitCode(code::RestoreAt);
                    labelFixes_.push_back({here(), s.nameId, s.pos, true});
                    emitWord(plainNumber(0));
                }
                return;
            case Stmt::Dim:
                for (const ExprPtr& t : s.targets) {
                    temps_ = {};
                    const ArrayInfo& a = arrayOf(*t);
                    // The first DIM of an array set a.dims itself, so only a later one can differ.
                    // Other bounds are fine as long as their number is the same.
                    if (int(t->args.size()) != a.dims) {
                        report(t->pos, "array " + std::string(t->s) + "() was declared with " + std::to_string(a.dims) +
                                           " dimension" + (a.dims == 1 ? "" : "s") + "; DIM keeps that number");
                        continue;
                    }
                    OperandMark mark(operands_);
                    operands_.push_back(arrayCell(a));
                    for (const ExprPtr& b : t->args) operands_.push_back(genOrPlaceholder(*b, Type::Int));
                    emitCommand(dim_, mark.base, t->pos, 1);
                }
                return;
            case Stmt::Undim:
                for (const ExprPtr& t : s.targets) {
                    const ArrayInfo& a = arrayOf(*t);
                    emitCommand(undim_, {arrayCell(a)}, t->pos, 1);
                }
                return;
            case Stmt::ArrayFile: {
                // The file name is evaluated first, so that its code does not fall between the
                // element read and the instruction. For the same reason the mask 0b10 below fixes
                // the element, the second operand: converting it would emit an instruction in
                // between.
                Operand file = genOrPlaceholder(*s.exprs[0], Type::String);
                if (file.type != Type::String) fail(s.exprs[0]->pos, std::string(s.name) + " needs a file name string");
                const ArrayInfo& a = arrayOf(*s.target);
                // The runtime finds the array in the element read just before the
                // instruction; read element (0, ...) with the declared subscripts.
                OperandMark mark(operands_);
                operands_.push_back(arrayCell(a));
                for (int k = 0; k < a.dims; ++k) operands_.push_back(intConst(0, s.pos));
                Operand elem = emitFunction(element_, mark.base, Type::None, s.pos, 1);
                emitCommand(*s.cmd, {file, elem}, s.pos, 0b10);
                return;
            }
        }
    }

    // To be called when the loop's last word has been emitted: each pending EXIT is sent to the
    // position reached now, just past the loop.
    void closeLoop() {
        for (size_t at : loops_.back()) patchAddress(at, here());
        loops_.pop_back();
    }

    // A FOR limit or step: an integer variable or constant is used as it is;
    // anything else is computed once into a hidden variable.
    Operand forOperand(const Expr* e, Pos pos) {
        if (!e) return intConst(1, pos);
        // A literal is converted while compiling, so a limit of 2.7 becomes the constant 2 and
        // needs no hidden variable.
        if (e->kind == Expr::IntLit || e->kind == Expr::FloatLit) return convert(gen(*e), Type::Int, e->pos);
        // The instruction gets the variable's own cell here, not a copy.
        if (e->kind == Expr::Var && typeOfName(e->s) == Type::Int) return scalar(e->name, e->pos);
        Operand v = genOrPlaceholder(*e, Type::Int);
        if (v.type == Type::String) fail(e->pos, "FOR needs numbers, not strings");
        Operand hidden;
        hidden.type = Type::Int;
        hidden.kind = Operand::Var;
        // A temporary would not do: the statements of the body number theirs from 0 again and
        // could overwrite it before the next pass.
        hidden.cell = newVariable(Type::Int, e->pos);
        assignTo(hidden, v, e->pos);
        return hidden;
    }

    void genFor(const Stmt& s) {
        Operand var = scalar(s.target->name, s.target->pos);
        if (s.nextId >= 0 && s.nextId != s.target->name)
            report(s.nextPos, "NEXT " + std::string(s.nextName) + " does not match FOR " + std::string(s.target->s));
        // The loop variable is assigned only after the three expressions have been generated, so a
        // limit such as i + 3 in a loop over i uses the old value of i.
        Operand end = forOperand(s.exprs[1].get(), s.pos);
        Operand step = forOperand(s.exprs[2].get(), s.pos);
        Operand start = genOrPlaceholder(*s.exprs[0], Type::Int);
        if (start.type == Type::String) fail(s.exprs[0]->pos, "FOR needs numbers, not strings");
        // The FOR instruction adds the step before every pass, the first included.
        Operand first = emitOperator(Op::Sub, start, step, s.pos);
        // With start 1 and step 2 this stores 1 - 2 = -1, which the first pass raises to 1.
        assignTo(var, first, s.pos);
        // NEXT jumps here, behind the assignment above, so the start value is set only once.
        size_t top = here();
        emitCode(code::For);
        emitOperand(var);
        emitOperand(end);
        emitOperand(step);
        size_t exitAt = emitAddressPlaceholder();
        loops_.emplace_back();
        genBlock(s.body);
        emitCode(code::Next);
        emitOperand(var);
        patchAddress(emitAddressPlaceholder(), top);
        patchAddress(exitAt, here());
        closeLoop();
    }

    void genFunction(const Stmt& s) {
        FuncInfo* fp = function(s.nameId);
        if (!fp || fp->decl != &s) return;  // duplicate, reported
        FuncInfo& f = *fp;
        // Flowing into a declaration stops the program.
        emitCode(code::Stop);
        // The entry is the start of the list of cells, not of the body: the marker word ends the
        // list and the first instruction comes after it.
        f.entry = int(here());
        for (int cell : f.paramCells) emitWord(cellRef(cell));
        for (const auto& cells : f.spillCells)
            for (int cell : cells) emitWord(cellRef(cell));
        emitCode(kFunctionMarker);
        const int saveScope = scope_;
        FuncInfo* saveFunc = currentFunc_;
        // Set aside for the length of the body and put back below, so that loops around the
        // declaration stay open for the code that follows.
        auto saveLoops = std::move(loops_);
        loops_.clear();
        scope_ = f.scope;
        currentFunc_ = &f;
        genBlock(s.body);
        scope_ = saveScope;
        currentFunc_ = saveFunc;
        loops_ = std::move(saveLoops);
    }

    // ---- finishing ------------------------------------------------------

    void finish() {
        out_.code.resize(codeSize_);
        for (const LabelFix& fx : labelFixes_) {
            const LabelInfo& l = labels_[size_t(fx.label)];
            if (l.code < 0) {
                report(fx.pos, "label " + std::string(pc_.idents.text(fx.label)) + " is not defined");
                continue;
            }
            if (fx.dataIndex) {
                if (l.data > 9999)
                    report(fx.pos, "RESTORE reaches only the first 10000 DATA items");
                else
                    out_.code[fx.at] = plainNumber(l.data);
            } else {
                out_.code[fx.at] = codeAddress(l.code);
            }
        }
        // An entry of -1 is left alone. It means the body was not generated, for instance because
        // genBlock() stopped at too many errors, and the image is then emptied.
        for (const CallFix& fx : callFixes_)
            if (fx.func->entry >= 0) out_.code[fx.at] = codeAddress(fx.func->entry);
        // Each scope gets its own temporaries when they all fit, so a call made in
        // the middle of an expression cannot overwrite the caller's partial results.
        std::vector<std::array<int, 3>> base(scopes_.size());
        // If the main program needs 3 integer temporaries, one function 4 and the next 2, the
        // bases are 0, 3 and 7. When the sum is above 1000, each scope starts at 0. The main
        // program's base is 0 in both cases, which emitOperand() relies on when it writes those
        // cells at once.
        for (int t = 0; t < 3; ++t) {
            int total = 0;
            for (const Scope& sc : scopes_) total += sc.tempMax[size_t(t)];
            int next = 0;
            for (size_t k = 0; k < scopes_.size(); ++k) {
                base[k][size_t(t)] = total <= 1000 ? next : 0;
                next += scopes_[k].tempMax[size_t(t)];
            }
        }
        for (const TempFix& fx : tempFixes_)
            out_.code[fx.at] = cellRef(kTempBase[size_t(fx.type)] + base[size_t(fx.scope)][size_t(fx.type)] + fx.rel);
        out_.intVariables = varCount_[0];
        out_.floatVariables = varCount_[1];
        out_.stringVariables = varCount_[2];
    }
};

// The index of the built-in database is built at the first compile and shared by later ones in the
// process; C++ runs the initialization of a local static once, even with several threads. An index
// for another database is owned by `local`, which has to outlive the use of the returned
// reference.
const NameIndex& namesFor(const commands::Database& db, std::unique_ptr<NameIndex>& local) {
    if (&db == &commands::builtin()) {
        static const NameIndex builtinNames(db);
        return builtinNames;
    }
    local = std::make_unique<NameIndex>(db);
    return *local;
}

}  // namespace

namespace {

// A UTF-8 byte-order mark some editors put at the start of a file is not text.
std::string_view withoutByteOrderMark(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

// Control bytes of the source quoted in a message are shown escaped (`\x00`),
// so that a NUL cannot cut off the diagnostics printed after it.
std::string printable(std::string_view message) {
    std::string out;
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable. A line break turns into
        // \x0a, which keeps a message on one line, and 0x1b gives the digits 1 and b.
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

}  // namespace

// Compiles into the workspace, whose arena and buffers serve again on the next call. The returned
// reference is to the workspace's own result, so it holds this outcome only until the same
// workspace compiles again. Resetting the arena is allowed at the start because the tree of the
// last call was a local of that call and is gone.
const CompileResult& compileSource(Workspace& ws, std::string_view text, const std::string& fileName,
                                   const commands::Database& db, IncludeLoader loader) {
    ws.arena_.reset();
    CompileResult& r = ws.result_;
    // Past a huge program's size the buffers are not worth keeping for the next compile.
    if (r.image.code.capacity() > Arena::kKeptBytes / sizeof(int32_t)) r.image.code = {};
    for (std::vector<Token>& tokens : ws.tokens_)
        if (tokens.capacity() > Arena::kKeptBytes / sizeof(Token)) tokens = {};
    text = withoutByteOrderMark(text);
    std::unique_ptr<NameIndex> local;
    ParseContext pc(namesFor(db, local), ws.arena_, ws.tokens_);
    pc.loader = std::move(loader);
    pc.files.push_back(fileName);
    pc.included.insert(fileName);
    Block program = parseSource(text, 0, pc);
    // Marks where the parser's errors end, so that those of a discarded first pass can be cut off
    // below and are not shown twice.
    const size_t parseErrors = pc.diagnostics.size();
    if (!pc.tooManyErrors()) {
        auto g = std::make_unique<Generator>(pc, r.image, text.size());
        g->run(program);
        // Recursive functions that keep values across calls need hidden
        // parameters; their number is known after one pass, so generate again.
        if (g->spillsMissing()) {
            // A copy, because the counts belong to the generator that is about to be replaced. One
            // more pass is enough, as with these slots it asks for no more than the first did.
            Generator::SpillCounts spills = g->spillsUsed();
            pc.diagnostics.resize(parseErrors);
            g = std::make_unique<Generator>(pc, r.image, text.size(), std::move(spills));
            g->run(program);
        }
    }
    // Syntax errors and those found generating code, together in line order.
    std::stable_sort(pc.diagnostics.begin(), pc.diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
        // Files are ordered by their index in pc.files. Errors at the same position keep the order
        // in which they were found.
        return std::tie(a.pos.file, a.pos.line, a.pos.col) < std::tie(b.pos.file, b.pos.line, b.pos.col);
    });
    std::ostringstream diag;
    for (const Diagnostic& d : pc.diagnostics)
        diag << pc.files[size_t(d.pos.file)] << ':' << d.pos.line << ':' << d.pos.col
             << ": error: " << printable(d.message) << '\n';
    if (pc.tooManyErrors()) diag << fileName << ": too many errors, stopping\n";
    r.diagnostics = diag.str();
    r.ok = pc.diagnostics.empty();
    // Code generated around errors is not handed out. This also clears what an earlier compile
    // left in the workspace when the parser gave up and no generator was built.
    if (!r.ok) emptyImage(r.image);
    return r;
}

CompileResult compileSource(std::string_view text, const std::string& fileName, const commands::Database& db,
                            IncludeLoader loader) {
    // The workspace lives for this call only, so its result is moved out and belongs to the
    // caller, and no buffers are kept for another compile.
    Workspace ws;
    compileSource(ws, text, fileName, db, std::move(loader));
    return std::move(ws.result_);
}

IncludeLoader diskIncludeLoader() {
    return [](const std::string& from, const std::string& name, std::string& path, std::string& text) {
        namespace fs = std::filesystem;
        const fs::path p = includePath(from, name);
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) return false;
        std::ifstream in(p, std::ios::binary);
        if (!in) return false;
        std::ostringstream ss;
        ss << in.rdbuf();
        // The string is made within the same statement because the view points into the temporary
        // that str() returns.
        text = std::string(withoutByteOrderMark(ss.str()));
        // Resolves dots and links, so that one file reached under two names gives the same path.
        // If that fails, the path is returned as it was built.
        fs::path canon = fs::weakly_canonical(p, ec);
        path = ec ? p.string() : canon.string();
        return true;
    };
}

}  // namespace vantor::compiler
