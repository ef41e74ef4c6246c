// Bitmap font display lists (wglUseFontBitmapsA) rendered with FreeType from the font
// linked into the library.
#include "platform_objects.h"

#include <GL/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <vector>

extern "C" const unsigned char glbridge_font_data[];
extern "C" const std::uint32_t glbridge_font_size;

namespace glbridge::platform {

namespace {

// Windows-1252 codes 0x80-0x9F; the rest of the page matches Unicode. 0 = no character.
constexpr std::uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Gives 0 for a code without a character: 0x80 becomes 0x20AC, 0x81 becomes 0, and 0x41 comes back
// unchanged.
std::uint32_t unicodeOf(std::uint32_t code) {
    if (code >= 0x80 && code < 0xA0) return kCp1252High[code - 0x80];
    return code;
}

struct Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int pixelHeight = 0;

    // The face goes first: closing the library frees its faces too, and a face closed after that
    // would be freed twice.
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// Opens the font on the first call and asks for a new size only when the height changes. All
// callers share the one face, so a call with another height also resizes a face returned earlier.
FT_Face faceOfHeight(int pixelHeight) {
    static Face font;
    if (!font.library) {
        if (FT_Init_FreeType(&font.library) != 0) {
            font.library = nullptr;
            return nullptr;
        }
        if (FT_New_Memory_Face(font.library, glbridge_font_data, static_cast<FT_Long>(glbridge_font_size), 0,
                               &font.face) != 0) {
            // The library stays open here, so later calls find no face and return null without
            // another attempt. A failed library start, in contrast, is tried again on the next
            // call.
            font.face = nullptr;
            return nullptr;
        }
    }
    if (!font.face) return nullptr;
    if (font.pixelHeight != pixelHeight) {
        // The cell height covers ascent and descent, as a Windows font height does.
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_CELL;
        // FreeType takes sizes in 64ths of a pixel, so a height of 12 is passed as 768.
        request.height = pixelHeight * 64;
        if (FT_Request_Size(font.face, &request) != 0) return nullptr;
        // Recorded only after success, so that a refused height is requested again next time.
        font.pixelHeight = pixelHeight;
    }
    return font.face;
}

}  // namespace

// Compiles one display list per code, numbered by its distance from first: with first 0 and
// listBase 1000, code 65 goes to list 1065. The lists are created in the current context, so there
// has to be one.
bool useFontBitmaps(Handle dc, std::uint32_t first, std::uint32_t count, std::uint32_t listBase) {
    int height = fontPixelHeight(dc);
    if (height == 0 || currentContext() == 0 || count > 0x10000 || first > 0xFFFF) return false;
    FT_Face face = faceOfHeight(height);
    if (!face) return false;

    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // The rows built below are packed to whole bytes without padding. The caller's alignment is
    // put back at the end.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::vector<std::uint8_t> rows;
    // Mesa takes a null bitmap in a display list for an allocation failure.
    static const GLubyte kNoPixels = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t code = first + i;
        std::uint32_t character = code < 0x20 ? 0 : unicodeOf(code);
        FT_UInt glyph = character ? FT_Get_Char_Index(face, character) : 0;
        bool drawn = character != 0 && FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0 &&
                     (face->glyph->bitmap.width == 0 || face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_MONO);
        glNewList(listBase + i, GL_COMPILE);
        if (drawn) {
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            // One bit per pixel, rounded up to whole bytes: a glyph 10 pixels wide takes 2 bytes a
            // row.
            int pitch = (static_cast<int>(bitmap.width) + 7) / 8;
            rows.assign(static_cast<std::size_t>(pitch) * bitmap.rows, 0);
            // glBitmap rows run bottom-up.
            for (unsigned r = 0; r < bitmap.rows; ++r) {
                // FreeType may pad its rows, so the source advances by its own pitch and not by
                // the packed one.
                const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
                std::copy(source, source + pitch,
                          rows.begin() + static_cast<std::ptrdiff_t>((bitmap.rows - 1 - r) * pitch));
            }
            float advance = static_cast<float>(face->glyph->advance.x) / 64.0f;
            // The origin is measured from the bitmap's lower left corner: 10 rows with a top of 8
            // give 2, which puts two rows below the baseline.
            glBitmap(static_cast<GLsizei>(bitmap.width), static_cast<GLsizei>(bitmap.rows),
                     static_cast<float>(-face->glyph->bitmap_left),
                     static_cast<float>(static_cast<int>(bitmap.rows) - face->glyph->bitmap_top), advance, 0.0f,
                     rows.empty() ? &kNoPixels : rows.data());
        } else {
            // Control codes and characters the font lacks draw nothing and do not advance.
            glBitmap(0, 0, 0.0f, 0.0f, 0.0f, 0.0f, &kNoPixels);
        }
        glEndList();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return true;
}

}  // namespace glbridge::platform
