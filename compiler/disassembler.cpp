/*
 * Turns the bytes of a program image into a text listing in two stages. Reader::parse checks the
 * header offsets and copies the constants, DATA items and instruction words into vectors; listing
 * then works from those copies, so it needs a parse that returned true. decodeAll looks up the
 * operand layout of a code and steps over the words it describes, which is how it finds the next
 * instruction. The set of function entries, filled from call targets, carries what the first walk
 * learned into the second. Words that do not fit their expected encoding are shown with a question
 * mark, and the listing goes on.
 */
#include "compiler/disassembler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

#include "runtime/core/cell.h"
#include "runtime/resources/operand_layout.h"

namespace vantor::compiler {

namespace region = core::region;
namespace code = commands::code;
using commands::kFunctionMarker;
using commands::operandLayout;

namespace {

// Takes the lowest precision from 6 to 9 significant digits whose text reads back as the same
// float; nine are enough for any finite value. 0.1f stops at 6 digits, 16777216 needs 8. NaN never
// equals itself, so it runs through all four and keeps the last text.
std::string floatText(float f) {
    char buf[48];
    for (int prec = 6; prec <= 9; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, double(f));
        if (std::strtof(buf, nullptr) == f) break;
    }
    std::string s = buf;
    // A whole value gains ".0" so that it cannot be taken for an integer constant: 5 becomes 5.0.
    // The letters in the set leave exponents, inf and nan as they are.
    if (s.find_first_of(".eian") == std::string::npos) s += ".0";
    return s;
}

// Iterates as unsigned char so that bytes from 128 up compare as large, not negative, and print as
// two hex digits. A backslash is escaped too, as \x5C, so a literal \x in the text does not look
// like an escape.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c < 32 || c >= 127 || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

class Reader {
public:
    Reader(std::span<const uint8_t> bytes, const commands::Database& db) : bytes_(bytes), db_(db) {}

    bool parse(std::string& error) {
        // Rounds down, so one to three stray bytes at the end of the file are ignored.
        const size_t words = bytes_.size() / 4;
        if (words < 11) return bad(error, "too short for an image header");
        for (int k = 0; k < 11; ++k) h_[k] = word(size_t(k));
        if (h_[0] != 1) return bad(error, "version word is not 1");
        // Offsets count words, not bytes. One equal to the word count passes, because an empty
        // last section starts there. With the ascending order also required, every section loop
        // below stays inside the bytes.
        auto inRange = [&](int32_t v) { return v >= 11 && size_t(v) <= words; };
        if (!inRange(h_[1]) || !inRange(h_[2]) || !inRange(h_[3]) || !inRange(h_[5]) || !inRange(h_[7]) ||
            h_[1] > h_[2] || h_[2] > h_[3] || h_[3] > h_[5] || h_[5] > h_[7] || h_[4] < 0 || h_[6] < 0)
            return bad(error, "header offsets do not fit the file");
        for (int32_t k = h_[1]; k < h_[2]; ++k) ints_.push_back(word(size_t(k)));
        for (int32_t k = h_[2]; k < h_[3]; ++k) {
            int32_t v = word(size_t(k));
            float f;
            std::memcpy(&f, &v, 4);
            floats_.push_back(f);
        }
        size_t pos = size_t(h_[3]) * 4, end = size_t(h_[5]) * 4;
        // Once pos reaches the end, a count larger than the text only adds empty strings, so the
        // size limit in the loop is what stops a huge count from filling memory.
        for (int32_t k = 0; k < h_[4]; ++k) {
            std::string s;
            while (pos < end && bytes_[pos] != 0) s += char(bytes_[pos++]);
            if (pos < end) ++pos;
            strings_.push_back(std::move(s));
            if (strings_.size() > 100000) return bad(error, "too many string constants");
        }
        const size_t dataEnd = size_t(h_[7]) * 4;
        size_t types = size_t(h_[5]) * 4;
        if (types + size_t(h_[6]) > dataEnd) return bad(error, "DATA table runs past the data block");
        // Values start after the type table plus one to four bytes of padding: 3 types put them 4
        // bytes in, 4 types put them 8 bytes in. This must match the rounding in writeImage.
        size_t value = types + 4 * (size_t(h_[6]) / 4 + 1);
        for (int32_t k = 0; k < h_[6]; ++k) {
            char t = char(bytes_[types + size_t(k)]);
            std::string text;
            if (t == 'l' || t == 'f') {
                if (value + 4 > dataEnd) return bad(error, "DATA values run past the data block");
                int32_t v;
                std::memcpy(&v, bytes_.data() + value, 4);
                float f;
                std::memcpy(&f, &v, 4);
                text = t == 'l' ? std::to_string(v) : floatText(f);
                value += 4;
            } else if (t == 's') {
                std::string s;
                size_t q = value;
                while (q < dataEnd && bytes_[q] != 0) s += char(bytes_[q++]);
                text = quoted(s);
                // Text, its zero byte and padding: length 2 takes 4 bytes, length 3 takes 8. The
                // next item is read from here, so the step has to equal the writer's.
                value += 4 * ((s.size() + 1) / 4 + 1);
            } else {
                text = "?";
            }
            data_.push_back(text);
        }
        for (size_t k = size_t(h_[7]); k < words; ++k) code_.push_back(word(k));
        return true;
    }

    std::string listing() {
        std::ostringstream out;
        out << "; " << ints_.size() << " integer, " << floats_.size() << " float and " << strings_.size()
            << " string constants; " << data_.size() << " DATA items; variables " << h_[8] << " integer, " << h_[9]
            << " float, " << h_[10] << " string\n";
        for (size_t k = 0; k < data_.size(); ++k) out << "; DATA " << k << ": " << data_[k] << '\n';
        // First pass finds the function entries that calls name; the second lists.
        decodeAll(nullptr);
        // A call can name a function that stands earlier in the stream, so a single walk would
        // pass that entry before learning of it.
        decodeAll(&out);
        return out.str();
    }

private:
    std::span<const uint8_t> bytes_;
    const commands::Database& db_;
    int32_t h_[11] = {};
    std::vector<int32_t> ints_;
    std::vector<float> floats_;
    std::vector<std::string> strings_;
    std::vector<std::string> data_;
    std::vector<int32_t> code_;
    std::set<size_t> entries_;

    static bool bad(std::string& error, const char* what) {
        error = what;
        return false;
    }
    int32_t word(size_t k) const {
        int32_t v;
        std::memcpy(&v, bytes_.data() + 4 * k, 4);
        return v;
    }

    static bool isCellRef(int32_t w) { return w >= core::encoding::kCellRefFirst && w <= core::encoding::kCellRefLast; }
    static bool isParamRef(int32_t w) {
        return isCellRef(w) && w - 10000 >= region::kIntVar && w - 10000 < region::kVarEnd;
    }

    // The comparisons run in ascending region order, so the first upper bound above c decides the
    // type. Names carry the whole cell number, not an offset in the region: word 13000 is
    // ivar3000. A constant whose index lies beyond its table falls back to such a name.
    std::string cell(int32_t w) const {
        if (!isCellRef(w)) return '?' + std::to_string(w);  // a char: GCC 12 PR105329, false -Wrestrict
        int c = w - 10000;
        auto named = [&](const char* prefix) { return std::string(prefix) + std::to_string(c); };
        if (c < region::kFloatTemp) return named("itmp");
        if (c < region::kStringTemp) return named("ftmp");
        if (c < region::kIntVar) return named("stmp");
        if (c < region::kFloatVar) return named("ivar");
        if (c < region::kStringVar) return named("fvar");
        if (c < region::kIntConst) return named("svar");
        if (c < region::kFloatConst) {
            size_t k = size_t(c - region::kIntConst);
            return k < ints_.size() ? std::to_string(ints_[k]) : named("iconst");
        }
        if (c < region::kStringConst) {
            size_t k = size_t(c - region::kFloatConst);
            return k < floats_.size() ? floatText(floats_[k]) : named("fconst");
        }
        size_t k = size_t(c - region::kStringConst);
        return k < strings_.size() ? quoted(strings_[k]) : named("sconst");
    }

    // The value of an integer constant cell, or -1.
    int32_t constValue(int32_t w) const {
        if (!isCellRef(w)) return -1;
        int c = w - 10000;
        if (c < region::kIntConst || c >= region::kFloatConst) return -1;
        size_t k = size_t(c - region::kIntConst);
        return k < ints_.size() ? ints_[k] : -1;
    }

    // Parameter words then the marker: the length of the entry block, or 0.
    size_t entryLength(size_t i) const {
        size_t k = i;
        while (k < code_.size() && isParamRef(code_[k]) && k - i < 128) ++k;
        // The result counts the marker, so two parameters give 3 and none gives 1. Zero tells
        // decodeAll to read the word as an ordinary instruction.
        if (k >= code_.size() || code_[k] != kFunctionMarker) return 0;
        if (k + 1 < code_.size() && code_[k + 1] >= core::encoding::kAddressFirst) return 0;  // a call, not a marker
        return k - i + 1;
    }

    void decodeAll(std::ostringstream* out) {
        size_t i = 0;
        bool afterStop = false;
        while (i < code_.size()) {
            // Parameter words are not instructions, so an entry block is tried only where one can
            // be expected: right after a Stop, or at an index some call names.
            if (afterStop || entries_.count(i)) {
                if (size_t n = entryLength(i)) {
                    if (out) {
                        *out << i << ": PARAMETERS";
                        for (size_t k = 0; k + 1 < n; ++k) *out << (k ? ", " : " ") << cell(code_[i + k]);
                        *out << '\n';
                    }
                    i += n;
                    afterStop = false;
                    continue;
                }
            }
            const int32_t c = code_[i];
            std::string name, layout;
            if (!operandLayout(db_, c, name, layout)) {
                if (out) *out << i << ": ?" << c << '\n';
                // With no layout the operand count is unknown, so only this word is skipped and
                // the next is tried as a code.
                ++i;
                afterStop = false;
                continue;
            }
            std::string ops;
            size_t k = i + 1;
            auto add = [&](const std::string& s) { ops += (ops.empty() ? " " : ", ") + s; };
            for (char letter : layout) {
                if (k >= code_.size()) {
                    add("<missing>");
                    break;
                }
                int32_t w = code_[k];
                if (letter == 'A') {
                    if (w >= core::encoding::kAddressFirst) {
                        add('@' + std::to_string(int64_t(w) - core::encoding::kAddressFirst));
                        // Only calls add entries; other jump targets are ordinary instructions. A
                        // target beyond the stream is harmless here, since i never reaches it.
                        if (c == code::Call) entries_.insert(size_t(w - core::encoding::kAddressFirst));
                    } else {
                        add('?' + std::to_string(w));
                    }
                    ++k;
                } else if (letter == 'N') {
                    add(w >= core::encoding::kNumberFirst && w <= core::encoding::kNumberLast
                            ? '#' + std::to_string(w - core::encoding::kNumberFirst)
                            : '?' + std::to_string(w));
                    ++k;
                } else if (letter == 'P') {
                    int32_t n = constValue(w);
                    add(cell(w));
                    ++k;
                    // A count that is not a known constant from 0 to 127 is taken as no arguments,
                    // and decoding resumes right after the count word. A count of 2 prints the
                    // count, then two cells, and moves k on by three.
                    if (n < 0 || n > 127) n = 0;
                    for (int32_t a = 0; a < n && k < code_.size(); ++a, ++k) add(cell(code_[k]));
                } else {
                    add(cell(w));
                    ++k;
                }
            }
            if (out) *out << i << ": " << name << ops << '\n';
            // Holds for the next position only; any instruction other than Stop clears it.
            afterStop = c == code::Stop;
            i = k;
        }
    }
};

}  // namespace

// On failure only error is set and listing keeps its old value. The Reader refers to image and db
// without copying them, which is enough because it ends with this call.
bool disassemble(std::span<const uint8_t> image, const commands::Database& db, std::string& listing,
                 std::string& error) {
    Reader r(image, db);
    if (!r.parse(error)) return false;
    listing = r.listing();
    return true;
}

}  // namespace vantor::compiler
