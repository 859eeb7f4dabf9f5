// Reads the frame counter that rvxdemo draws into each demo picture (white 5x7 digits on a dark
// plate at the top left) from a picture on the screen, so that a screenshot tells which frame
// was shown.
#pragma once

#include <array>
#include <cstdint>

#include "tests/wine/Picture.h"

class FrameCounterReader {
public:
    // For demo pictures movieHeight pixels high (the digits' size follows the height).
    explicit FrameCounterReader(int32_t movieHeight);

    // The number shown by a demo picture whose top-left corner is at (x, y) of screen, or -1 when
    // no digit reads there.
    int32_t Read(const Picture& screen, int32_t x, int32_t y) const;

private:
    // One bit a font pixel, row by row, bit 0 the top-left one; -1 when the cell is no digit.
    int64_t CellPattern(const Picture& picture, int32_t x, int32_t y) const;

    int32_t scale_;
    std::array<int64_t, 10> glyphs_{};
};
