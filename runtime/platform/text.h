// Fonts and text: fonts chosen by face name, height, weight and italic flag,
// text extents, and drawing text into a surface in a text colour with an
// optional opaque background. Glyphs are drawn without anti-aliasing, so text
// is made only of the text colour's pixel value (and the background's).
//
// The face "system" and every face the machine does not offer are served by
// the font bundled with the runtime, so console text looks the same on every
// machine. Text is a string of bytes in the Windows-1252 character set.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/surface.h"

namespace vantor::platform::text {

// The cell height of the "system" face, whatever height is asked for: it
// stands for a raster font that comes in one size only.
inline constexpr int kSystemCellHeight = 16;

struct FontSpec {
    std::string face = "system";
    // > 0: cell height (ascent + descent) in pixels; < 0: character height
    // (the em size) in pixels; 0: a default size.
    int height = 0;
    int weight = 400;  // 0 means 400; 600 and above are drawn bold
    bool italic = false;
};

struct Extent {
    int width = 0;
    int height = 0;
};

class Font {
public:
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The family that actually draws the text (the bundled font's family when
    // the face was "system" or is not offered).
    const std::string& family() const;
    // True when the bundled font serves this font.
    bool bundled() const;
    // Cell height and ascent in pixels.
    int height() const;
    int ascent() const;

    // Width (sum of the characters' advances) and height (the cell height).
    Extent measure(std::string_view text) const;
    // Draws `text` with the top-left corner of its cell at (x, y), clipped to
    // the surface. With a background value the text's cell rectangle (its
    // measured extent) is filled with it first.
    void draw(Surface& s, int x, int y, std::string_view text, uint32_t textPixel,
              std::optional<uint32_t> backgroundPixel) const;

    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// Never null: a face that cannot be found or opened falls back to the bundled font.
std::unique_ptr<Font> openFont(const FontSpec& spec);

// The families of the machine's fonts, without repeats, sorted by name
// (letter case ignored), at most `limit` of them.
std::vector<std::string> families(size_t limit);

}  // namespace vantor::platform::text
