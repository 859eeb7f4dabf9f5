// The on-screen display's text: a 5x7 bitmap font of printable ASCII, drawn as boxes the screen
// blends over the picture. A font of our own rather than a TrueType library and a system font:
// the display shows a few short lines of plain ASCII, which a pixel font scaled by whole steps
// keeps sharp at every window size, and it needs no library or font file at build or run time.
#pragma once

#include "platform/screens/Screen.h"

#include <cstdint>
#include <string_view>
#include <vector>

class OsdFont {
public:
    static constexpr int32_t kGlyphWidth = 5;
    static constexpr int32_t kGlyphHeight = 7;
    static constexpr int32_t kAdvance = 6;  // a glyph and one column of space

    // The columns of a character's glyph, bit 0 the top row; a box with a cross for characters
    // outside printable ASCII.
    static const uint8_t* Glyph(char c);
    // True when the font has a glyph of its own for c.
    static bool Has(char c);

    // Width and height in pixels of a line of text at a scale (pixels per font pixel).
    static int32_t TextWidth(std::string_view text, int32_t scale);
    static int32_t TextHeight(int32_t scale) { return kGlyphHeight * scale; }

    // Appends one box per lit font pixel (runs of a column merged) of text whose top left is at
    // (x, y).
    static void Draw(std::string_view text, int32_t x, int32_t y, int32_t scale, uint32_t argb,
                     std::vector<VvOverlayBox>& out);
};
