#include "runtime/core/image_check.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "runtime/core/cell_regions.h"
#include "runtime/core/image.h"
#include "runtime/resources/operand_layout.h"

namespace vantor::core {

namespace {

namespace code = commands::code;
using commands::kFunctionMarker;
using commands::kMaxParameters;

// Stored-value kinds of a word (the relocation ranges).
inline bool isCellRef(int32_t v) { return v >= encoding::kCellRefFirst && v <= encoding::kCellRefLast; }
inline bool isNumber(int32_t v) { return v >= encoding::kNumberFirst && v <= encoding::kNumberLast; }
inline bool isAddress(int32_t v) { return v >= encoding::kAddressFirst; }
inline bool isCode(int32_t v) { return !isCellRef(v) && !isNumber(v) && !isAddress(v); }

// The type letter of a cell: every cell reference names a temporary, a
// variable or a constant of one of the three types.
inline char typeOf(const Cell* c) {
    if (isIntTemporary(c) || isIntVariable(c) || isIntConstant(c)) return 'L';
    if (isFloatTemporary(c) || isFloatVariable(c) || isFloatConstant(c)) return 'F';
    return 'S';
}

const char* expected(char letter) {
    switch (letter) {
        case 'L': return "an integer cell";
        case 'F': return "a float cell";
        case 'S': return "a string cell";
        case 'C': return "a cell";
        case 'A': return "a code address";
        case 'N': return "a plain number";
        case 'P': return "an integer constant (the argument count)";
        default: return "an operand of a known layout letter";
    }
}

// Codes after which the run never goes on to the next word.
constexpr bool endsFlow(int32_t c) {
    return c == code::Stop || c == code::End || c == code::Break || c == code::Goto || c == code::Else ||
           c == code::Exit || c == code::Loop || c == code::EndWhile;
}

class Walk {
public:
    Walk(std::span<const uint8_t> stored, std::string& error)
        : stored_(stored), words_(image.code.data()), n_(image.codeWords), error_(error) {}

    bool run() {
        instruction_.assign(n_ + 1, false);
        instruction_[n_] = true;  // a jump to the end runs into the padding, which ends the run
        entry_.assign(n_ + 1, false);
        callTarget_.assign(n_ + 1, false);
        // Entries without parameters cannot be told from instructions by their
        // words; the calls that name them can.
        for (size_t k = 0; k + 1 < n_; ++k)
            if (word(k) == code::Call && isAddress(word(k + 1)))
                callTarget_[size_t(word(k + 1) - encoding::kAddressFirst)] = true;  // <= n_: relocation checked it
        const commands::LayoutTable& layouts = commands::builtinLayouts();
        bool runsOn = true;      // the previous instruction may go on to this word
        bool afterStop = false;  // the compiler puts a STOP before every entry
        size_t i = 0;
        while (i < n_) {
            if (isParameter(i)) {
                if (!entryWithParameters(i)) return false;
                runsOn = true;
                afterStop = false;
                continue;
            }
            // An entry without parameters is its marker alone; flowing into it
            // would run the marker as a code, so only a word the run never
            // flows into can be one.
            if (!runsOn && (callTarget_[i] || (afterStop && compilerMarkerAt(i)))) {
                entry_[i] = true;
                ++i;
                runsOn = true;
                afterStop = false;
                continue;
            }
            const int32_t c = word(i);
            if (!isCode(c)) return fail(i, "a command code");
            instruction_[i] = true;
            const std::string_view* layout = layouts.find(c);
            if (!layout) break;
            size_t k = i + 1;
            for (char letter : *layout)
                if (!operand(c, letter, k)) return false;
            runsOn = !endsFlow(c);
            afterStop = c == code::Stop;
            i = k;
        }
        return targets();
    }

private:
    std::span<const uint8_t> stored_;
    const Word* words_;
    size_t n_;
    std::string& error_;
    // Per word (and the end of the stream): set by the walk, read by the target check.
    std::vector<bool> instruction_;  // a code word
    std::vector<bool> entry_;        // the first word of a function entry
    std::vector<bool> callTarget_;   // named by a call code followed by an address (found before the walk)
    struct Target {
        uint32_t at;  // the address operand
        bool call;    // a call's entry (else a jump)
    };
    std::vector<Target> targets_;

    int32_t word(size_t k) const {
        int32_t v;
        std::memcpy(&v, stored_.data() + 4 * k, 4);
        return v;
    }

    [[gnu::cold]] bool fail(size_t k, std::string_view what) {
        error_ = "word " + std::to_string(k) + ": " + std::string(what);
        return false;
    }

    bool isParameter(size_t k) const { return isCellRef(word(k)) && isVariable(words_[k].cell); }

    // The compiler's marker of an entry without parameters; followed by an
    // address it is a call instead.
    bool compilerMarkerAt(size_t i) const {
        return word(i) == kFunctionMarker && !(i + 1 < n_ && isAddress(word(i + 1)));
    }

    // Parameter variable cells, then the marker word (any word but a variable
    // cell): a variable cell never stands where a code does, so such a run is
    // an entry wherever it stands. Flowing into it runs a cell as a code,
    // which ends the run.
    bool entryWithParameters(size_t& i) {
        entry_[i] = true;
        size_t k = i;
        while (k < n_ && k - i < size_t(kMaxParameters) && isParameter(k)) ++k;
        if (k >= n_) return fail(k, "the function marker (the stream ends)");
        if (isParameter(k)) return fail(k, "the function marker after at most 127 parameter cells");
        i = k + 1;
        return true;
    }

    bool operand(int32_t c, char letter, size_t& k) {
        if (k >= n_) return fail(k, std::string(expected(letter)) + " (the stream ends)");
        const int32_t v = word(k);
        switch (letter) {
            case 'L':
            case 'F':
            case 'S':
                if (!isCellRef(v) || typeOf(words_[k].cell) != letter) return fail(k, expected(letter));
                break;
            case 'C':
                if (!isCellRef(v)) return fail(k, expected(letter));
                break;
            case 'A':
                if (!isAddress(v)) return fail(k, expected(letter));
                targets_.push_back({uint32_t(k), c == code::Call});
                break;
            case 'N':
                if (!isNumber(v)) return fail(k, expected(letter));
                break;
            case 'P': return arguments(k);
            default: return fail(k, expected(letter));
        }
        ++k;
        return true;
    }

    // A call's count cell and its argument cells.
    bool arguments(size_t& k) {
        if (!isCellRef(word(k)) || !isIntConstant(words_[k].cell)) return fail(k, expected('P'));
        const int32_t count = words_[k].cell->i;
        if (count < 0 || count > kMaxParameters) return fail(k, "an argument count of 0 to 127");
        ++k;
        for (int32_t a = 1; a <= count; ++a, ++k) {
            if (k >= n_)
                return fail(
                    k, "argument cell " + std::to_string(a) + " of " + std::to_string(count) + " (the stream ends)");
            if (!isCellRef(word(k))) return fail(k, "an argument cell");
        }
        return true;
    }

    // Jumps land on instructions; calls on entries that take their arguments.
    bool targets() {
        for (const Target& t : targets_) {
            const size_t k = t.at;
            const size_t target = size_t(word(k) - encoding::kAddressFirst);  // <= n_: relocation checked it
            if (!t.call) {
                if (!instruction_[target]) return fail(k, "the address of an instruction");
            } else if (!entry_[target]) {
                return fail(k, "the address of a function entry");
            } else if (!argumentsFit(k, target)) {
                return false;
            }
        }
        return true;
    }

    // The call whose entry operand is word `site` against the entry at `entry`.
    bool argumentsFit(size_t site, size_t entry) {
        size_t marker = entry;
        while (isParameter(marker)) ++marker;  // the walk found the marker
        const size_t parameters = marker - entry;
        if (size_t(words_[site + 2].cell->i) != parameters)
            return fail(site + 2,
                        "an argument count equal to the function's " + std::to_string(parameters) + " parameters");
        for (size_t a = 0; a < parameters; ++a) {
            const char type = typeOf(words_[entry + a].cell);
            if (typeOf(words_[site + 3 + a].cell) != type)
                return fail(site + 3 + a, std::string(expected(type)) + " for parameter " + std::to_string(a + 1));
        }
        return true;
    }
};

}  // namespace

bool checkStream(std::span<const uint8_t> stored, std::string& error) { return Walk(stored, error).run(); }

}  // namespace vantor::core
