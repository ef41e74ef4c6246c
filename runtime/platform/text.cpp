/*
 * Draws and measures single-line text on CPU surfaces as 1-bit glyphs, one byte per character.
 * Opening a font picks a face, either a scalable one that fontconfig finds under the asked name or
 * the font linked into the program, then selects its Unicode charmap and sizes it. Measuring and
 * drawing both go through one cache of 256 glyphs per font, filled on first use, so widths and ink
 * agree. Both libraries come from dlopen through tables of function pointers kept for the life of
 * the process; when FreeType cannot be had, a font object still results but it has no extent or
 * ink.
 */
#include "runtime/platform/text.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <type_traits>
#include <vector>

// The two symbols mark the first byte of the embedded font and the byte just past its last; their
// difference is its size.
extern "C" const unsigned char vantor_bundled_font[];
extern "C" const unsigned char vantor_bundled_font_end[];

namespace vantor::platform::text {

namespace {

// Unicode code points of the bytes 0x80-0x9F in Windows-1252 (0 where the
// code page has no character); every other byte is its own code point.
constexpr std::array<uint16_t, 32> kCp1252High = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Byte 0x80 gives 0x20AC and 0xE9 stays 0xE9. The range test keeps the table index within 0 to 31.
uint32_t codePoint(unsigned char c) { return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c; }

// fontconfig is needed only by programs that name a font face: it is loaded
// (the real library, with dlopen) when the first one does, not at start-up.
struct Fontconfig {
    // The member types are taken from the header's declarations with decltype, which does not
    // evaluate its operand, so the program gains no link dependency on the library.
    decltype(&FcInit) init;
    decltype(&FcPatternCreate) patternCreate;
    decltype(&FcPatternDestroy) patternDestroy;
    decltype(&FcPatternAddString) patternAddString;
    decltype(&FcPatternAddInteger) patternAddInteger;
    decltype(&FcPatternAddBool) patternAddBool;
    decltype(&FcPatternGetString) patternGetString;
    decltype(&FcPatternGetInteger) patternGetInteger;
    decltype(&FcPatternGetBool) patternGetBool;
    decltype(&FcConfigSubstitute) configSubstitute;
    decltype(&FcDefaultSubstitute) defaultSubstitute;
    decltype(&FcFontMatch) fontMatch;
    decltype(&FcObjectSetCreate) objectSetCreate;
    decltype(&FcObjectSetAdd) objectSetAdd;
    decltype(&FcObjectSetDestroy) objectSetDestroy;
    decltype(&FcFontList) fontList;
    decltype(&FcFontSetDestroy) fontSetDestroy;
};

// The loaded and initialised library, or null when it is missing (no face is
// then found by name and the bundled font stands in).
const Fontconfig* fontconfig() {
    // The static initialiser runs once, even with several threads calling, and its result is kept.
    // A failure is remembered too, so a missing library is not searched for again.
    static const Fontconfig* loaded = []() -> const Fontconfig* {
        void* lib = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        // Static because the returned pointer has to outlive the lambda.
        static Fontconfig fc;
        bool ok = true;
        // Looks up one symbol and stores it under the member's own pointer type; decltype(fn) is a
        // reference here, hence the remove_reference. Once a lookup fails, ok stays false through
        // the later ones.
        const auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            ok = ok && fn;
        };
        bind(fc.init, "FcInit");
        bind(fc.patternCreate, "FcPatternCreate");
        bind(fc.patternDestroy, "FcPatternDestroy");
        bind(fc.patternAddString, "FcPatternAddString");
        bind(fc.patternAddInteger, "FcPatternAddInteger");
        bind(fc.patternAddBool, "FcPatternAddBool");
        bind(fc.patternGetString, "FcPatternGetString");
        bind(fc.patternGetInteger, "FcPatternGetInteger");
        bind(fc.patternGetBool, "FcPatternGetBool");
        bind(fc.configSubstitute, "FcConfigSubstitute");
        bind(fc.defaultSubstitute, "FcDefaultSubstitute");
        bind(fc.fontMatch, "FcFontMatch");
        bind(fc.objectSetCreate, "FcObjectSetCreate");
        bind(fc.objectSetAdd, "FcObjectSetAdd");
        bind(fc.objectSetDestroy, "FcObjectSetDestroy");
        bind(fc.fontList, "FcFontList");
        bind(fc.fontSetDestroy, "FcFontSetDestroy");
        // The order matters: init may be called through its pointer only after every lookup has
        // succeeded. On success the handle is deliberately left open, since the table points into
        // the library.
        if (!ok || !fc.init()) {
            dlclose(lib);
            return nullptr;
        }
        return &fc;
    }();
    return loaded;
}

// FreeType is loaded with dlopen when a program first draws text (with it come
// libpng and brotli): a run that prints nothing never maps them.
#define VANTOR_FT_FUNCTIONS(X) \
    X(FT_Init_FreeType)        \
    X(FT_New_Face)             \
    X(FT_New_Memory_Face)      \
    X(FT_Done_Face)            \
    X(FT_Select_Charmap)       \
    X(FT_Set_Char_Size)        \
    X(FT_Get_Char_Index)       \
    X(FT_Get_Sfnt_Table)       \
    X(FT_Load_Glyph)           \
    X(FT_Render_Glyph)         \
    X(FT_GlyphSlot_Oblique)    \
    X(FT_GlyphSlot_Embolden)

struct FreeType {
// Members carry the names of the C functions, so the leading :: is needed to reach the global
// declaration instead of the member being declared.
#define VANTOR_FT_MEMBER(name) decltype(&::name) name = nullptr;
    VANTOR_FT_FUNCTIONS(VANTOR_FT_MEMBER)
#undef VANTOR_FT_MEMBER
    FT_Library library = nullptr;
};

// The loaded library with its one FT_Library, or null when it is missing or
// incomplete: fonts then have no face and draw nothing.
const FreeType* freetype() {
    static const FreeType* loaded = []() -> const FreeType* {
        void* lib = dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        static FreeType ft;
        bool ok = true;
// The same list of names drives both the members and these lookups, so a function added to
// VANTOR_FT_FUNCTIONS is declared, fetched and checked together.
#define VANTOR_FT_FETCH(name)                                         \
    ft.name = reinterpret_cast<decltype(ft.name)>(dlsym(lib, #name)); \
    ok = ok && ft.name;
        VANTOR_FT_FUNCTIONS(VANTOR_FT_FETCH)
#undef VANTOR_FT_FETCH
        if (!ok || ft.FT_Init_FreeType(&ft.library) != 0) {
            dlclose(lib);
            return nullptr;
        }
        return &ft;
    }();
    return loaded;
}

// Compares byte by byte without regard to case. The sizes are compared first because std::equal
// reads as many bytes from b as a has; the casts keep negative char values out of tolower, where
// they are undefined.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A face found through fontconfig: its file, face index, and whether it is
// already bold or italic.
struct FoundFace {
    // Stays empty until a usable match is found; findFace reports success by testing it.
    std::string file;
    int index = 0;
    std::string family;
    bool bold = false, italic = false;
};

bool findFace(const FontSpec& spec, FoundFace& found) {
    if (spec.face.empty()) return false;
    const Fontconfig* fc = fontconfig();
    if (!fc) return false;
    FcPattern* pattern = fc->patternCreate();
    if (!pattern) return false;
    fc->patternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(spec.face.c_str()));
    // Weights collapse to two classes: 600 and up ask for bold, 500 still asks for regular.
    // openFont uses the same threshold to decide on emboldening.
    fc->patternAddInteger(pattern, FC_WEIGHT, spec.weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    fc->patternAddInteger(pattern, FC_SLANT, spec.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    fc->patternAddBool(pattern, FC_SCALABLE, FcTrue);
    // fontconfig expects both substitution steps on a pattern before it is matched.
    fc->configSubstitute(nullptr, pattern, FcMatchPattern);
    fc->defaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = fc->fontMatch(nullptr, pattern, &result);
    // The match is a pattern of its own, so the query can go now; the match has to be released
    // separately.
    fc->patternDestroy(pattern);
    if (!match) return false;
    // fontconfig always offers something; only a family of the asked name counts.
    bool named = false;
    // The strings returned point into the match and are copied into found before it is destroyed.
    FcChar8* value = nullptr;
    // A font can list several family names, for instance localised ones, so each is tried until
    // the lookup runs past the last.
    for (int i = 0; fc->patternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        if (sameName(reinterpret_cast<const char*>(value), spec.face)) {
            named = true;
            found.family = reinterpret_cast<const char*>(value);
            break;
        }
    }
    FcBool scalable = FcFalse;
    fc->patternGetBool(match, FC_SCALABLE, 0, &scalable);
    if (named && scalable && fc->patternGetString(match, FC_FILE, 0, &value) == FcResultMatch) {
        found.file = reinterpret_cast<const char*>(value);
        // These defaults stand when the match lacks a property, since the getters then leave the
        // variable alone.
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        fc->patternGetInteger(match, FC_INDEX, 0, &index);
        fc->patternGetInteger(match, FC_WEIGHT, 0, &weight);
        fc->patternGetInteger(match, FC_SLANT, 0, &slant);
        found.index = index;
        // Demibold already counts as bold, and any slant but roman as italic, so openFont adds no
        // artificial style on top.
        found.bold = weight >= FC_WEIGHT_DEMIBOLD;
        found.italic = slant != FC_SLANT_ROMAN;
    }
    fc->patternDestroy(match);
    return !found.file.empty();
}

struct Glyph {
    // Set before loading is tried, so a glyph that fails to load stays blank and is not tried
    // again.
    bool ready = false;
    int advance = 0;        // pixels
    // top counts upwards from the baseline to the first bitmap row, so drawing subtracts it.
    int left = 0, top = 0;  // bitmap offset from the pen and the baseline
    int width = 0, rows = 0;
    std::vector<uint8_t> mask;  // width x rows, 1 where the glyph is inked
};

}  // namespace

struct Font::Impl {
    FT_Face face = nullptr;
    std::string family;
    bool bundled = true;
    bool emboldenGlyphs = false, slantGlyphs = false;
    int cellHeight = 0, ascentPixels = 0;
    // Indexed by the text byte, not the code point. Mutable because the const measure and draw
    // fill it, so those calls write to shared state. Entries hold bitmaps for one size and style;
    // size() and the style flags must be settled before the first lookup.
    mutable std::array<Glyph, 256> glyphs;

    ~Impl() {
        // A non-null face can only have come from the loaded library, so freetype() is not null
        // here.
        if (face) freetype()->FT_Done_Face(face);
    }

    // Sizes the face so that its cell (Windows ascent + descent) is `height`
    // pixels, or its em `-height` pixels.
    void size(int height) {
        // Without a face the cell height and ascent remain 0.
        if (!face) return;
        const FT_UShort upem = face->units_per_EM ? face->units_per_EM : 2048;
        // FreeType gives the descender as a negative number below the baseline; it is negated to
        // make a positive extent. These values serve when the font has no usable OS/2 Windows
        // metrics.
        double ascentUnits = face->ascender, descentUnits = -face->descender;
        if (const auto* os2 = static_cast<const TT_OS2*>(freetype()->FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            os2 && os2->usWinAscent + os2->usWinDescent > 0) {
            ascentUnits = os2->usWinAscent;
            descentUnits = os2->usWinDescent;
        }
        // Fonts with no vertical metrics get a cell of one em, all above the baseline, which also
        // keeps the division below from hitting zero.
        if (ascentUnits + descentUnits <= 0) ascentUnits = upem, descentUnits = 0;
        const double cellUnits = ascentUnits + descentUnits;
        double ppem;
        // With 2048 units per em, ascent 1854 and descent 434, the cell is 2288 units. Height 16
        // gives 16 * 2048 / 2288 = 14.32 pixels per em and an ascent of 13; height -16 gives an em
        // of 16, a cell of 18 and an ascent of 14.
        if (height > 0) {
            ppem = height * double(upem) / cellUnits;
            cellHeight = height;
        } else {
            ppem = double(-height);
            cellHeight = int(std::lround(cellUnits * ppem / upem));
        }
        ppem = std::clamp(ppem, 1.0, 2048.0);
        cellHeight = std::clamp(cellHeight, 1, 4096);
        ascentPixels = std::min(cellHeight, int(std::lround(ascentUnits * ppem / upem)));
        // The size is in 1/64 points, and at 72 dpi a point is a pixel: 14.32 becomes 917. A width
        // of 0 means the same as the height.
        freetype()->FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(ppem * 64)), 72, 72);
    }

    const Glyph& glyph(unsigned char c) const {
        Glyph& g = glyphs[c];
        if (g.ready || !face) return g;
        g.ready = true;
        const FT_UInt index = freetype()->FT_Get_Char_Index(face, codePoint(c));
        // Embedded bitmaps are refused so that outlines arrive, which the slant and embolden steps
        // need; the mono target hints them for 1-bit rendering.
        if (freetype()->FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return g;
        FT_GlyphSlot slot = face->glyph;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            if (slantGlyphs) freetype()->FT_GlyphSlot_Oblique(slot);
            if (emboldenGlyphs) freetype()->FT_GlyphSlot_Embolden(slot);
        }
        // Read after emboldening, which can widen the advance. Adding 32 rounds 1/64 pixels to the
        // nearest whole: 500 becomes 532 >> 6 = 8.
        g.advance = int((slot->advance.x + 32) >> 6);
        // If rendering fails the advance is already stored, so the pen still moves past a blank
        // glyph.
        if (freetype()->FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return g;
        const FT_Bitmap& bm = slot->bitmap;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = int(bm.width);
        g.rows = int(bm.rows);
        g.mask.assign(size_t(g.width) * size_t(g.rows), 0);
        for (int y = 0; y < g.rows; ++y) {
            // The pitch is signed and may exceed the width in bytes, so rows are reached through
            // it. In mono bitmaps the leftmost pixel is the high bit: x = 10 tests 0x20 in byte 1.
            const unsigned char* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
            for (int x = 0; x < g.width; ++x)
                if (bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] & (0x80 >> (x & 7))) : row[x] >= 128)
                    g.mask[size_t(y) * size_t(g.width) + size_t(x)] = 1;
        }
        return g;
    }
};

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because the unique_ptr has to delete it.
Font::~Font() = default;

const std::string& Font::family() const { return impl_->family; }
bool Font::bundled() const { return impl_->bundled; }
int Font::height() const { return impl_->cellHeight; }
int Font::ascent() const { return impl_->ascentPixels; }

// Sums the rounded advances that draw also steps by. Empty text has width 0 but the full cell
// height; line breaks get no special handling.
Extent Font::measure(std::string_view text) const {
    long width = 0;
    for (char c : text) width += impl_->glyph(static_cast<unsigned char>(c)).advance;
    return {int(std::min<long>(width, 1 << 30)), impl_->cellHeight};
}

// x and y are the top left corner of the text cell, not the baseline. Both colours are pixel
// values already in the surface's format.
void Font::draw(Surface& s, int x, int y, std::string_view text, uint32_t textPixel,
                std::optional<uint32_t> backgroundPixel) const {
    if (s.lost()) return;
    if (backgroundPixel) {
        const Extent e = measure(text);
        // fill refuses a rectangle that is not wholly inside, so it is clipped first: x = -5 with
        // a width of 40 fills columns 0 to 34. Text fully outside leaves an empty rectangle and is
        // skipped.
        Rect r{std::max(x, 0), std::max(y, 0), int(std::min<long>(long(x) + e.width, s.width())),
               int(std::min<long>(long(y) + e.height, s.height()))};
        if (r.left < r.right && r.top < r.bottom) fill(s, r, *backgroundPixel);
    }
    long pen = x;
    const long baseline = long(y) + impl_->ascentPixels;
    for (char c : text) {
        if (pen >= s.width()) break;
        const Glyph& g = impl_->glyph(static_cast<unsigned char>(c));
        // With y = 20 and an ascent of 13 the baseline is 33; a glyph whose top is 10 starts at
        // row 23.
        const long gx = pen + g.left, gy = baseline - g.top;
        for (int row = 0; row < g.rows; ++row) {
            const long py = gy + row;
            if (py < 0 || py >= s.height()) continue;
            const uint8_t* m = g.mask.data() + size_t(row) * size_t(g.width);
            for (int col = 0; col < g.width; ++col) {
                const long px = gx + col;
                // setPixel does no bounds check, so each inked pixel is tested here, which lets
                // partly visible glyphs draw.
                if (m[col] && px >= 0 && px < s.width()) s.setPixel(int(px), int(py), textPixel);
            }
        }
        pen += g.advance;
    }
}

std::unique_ptr<Font> openFont(const FontSpec& spec) {
    auto impl = std::make_unique<Font::Impl>();
    const bool wantBold = spec.weight >= 600;
    // The name "system" skips the fontconfig search and fixes the cell height, whatever height the
    // spec gives.
    const bool system = sameName(spec.face, "system");
    FoundFace found;
    const FreeType* ft = freetype();
    FT_Library lib = ft ? ft->library : nullptr;
    // The tests run left to right, so fontconfig is not loaded when FreeType is missing or no
    // named face is wanted.
    if (lib && !system && findFace(spec, found) &&
        ft->FT_New_Face(lib, found.file.c_str(), found.index, &impl->face) == 0) {
        impl->bundled = false;
        impl->family = found.family;
        // Only the styles the found file lacks are synthesised; the bundled font below gets both
        // on request.
        impl->emboldenGlyphs = wantBold && !found.bold;
        impl->slantGlyphs = spec.italic && !found.italic;
    } else {
        // FreeType reads the bundled font in place without copying it, which works because the
        // array lives as long as the program.
        impl->face = nullptr;
        if (lib)
            ft->FT_New_Memory_Face(lib, vantor_bundled_font, FT_Long(vantor_bundled_font_end - vantor_bundled_font), 0,
                                   &impl->face);
        impl->bundled = true;
        impl->family = impl->face && impl->face->family_name ? impl->face->family_name : "";
        impl->emboldenGlyphs = wantBold;
        impl->slantGlyphs = spec.italic;
    }
    // codePoint yields Unicode values, so the lookup needs the Unicode charmap.
    if (impl->face) ft->FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE);
    impl->size(system ? kSystemCellHeight : spec.height == 0 ? kSystemCellHeight : spec.height);
    return std::make_unique<Font>(std::move(impl));
}

std::vector<std::string> families(size_t limit) {
    std::vector<std::string> names;
    const Fontconfig* fc = fontconfig();
    if (!fc) return names;
    // A pattern with no properties matches every font, and the object set limits what is returned
    // to the family name.
    FcPattern* pattern = fc->patternCreate();
    FcObjectSet* objects = fc->objectSetCreate();
    if (objects && !fc->objectSetAdd(objects, FC_FAMILY)) {
        fc->objectSetDestroy(objects);
        objects = nullptr;
    }
    FcFontSet* set = pattern && objects ? fc->fontList(nullptr, pattern, objects) : nullptr;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* value = nullptr;
            // Takes the first family name of each font and copies it, as the string belongs to the
            // set freed below.
            if (fc->patternGetString(set->fonts[i], FC_FAMILY, 0, &value) == FcResultMatch && value)
                names.emplace_back(reinterpret_cast<const char*>(value));
        }
        fc->fontSetDestroy(set);
    }
    if (objects) fc->objectSetDestroy(objects);
    if (pattern) fc->patternDestroy(pattern);
    const auto lessNoCase = [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    };
    // Sorting without regard to case puts names such as "Arial" and "arial" side by side, which
    // unique needs to drop repeats.
    std::sort(names.begin(), names.end(), lessNoCase);
    names.erase(std::unique(names.begin(), names.end(),
                            [](const std::string& a, const std::string& b) { return sameName(a, b); }),
                names.end());
    // Cut last, so the limit counts distinct names and keeps the first ones in sorted order.
    if (names.size() > limit) names.resize(limit);
    return names;
}

}  // namespace vantor::platform::text
