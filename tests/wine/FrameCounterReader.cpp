// The counter's layout is rvxdemo's: font pixels scale x scale with scale = max(2, height / 60),
// the plate at (2, 2) scales from the corner and the digits at (4, 4), 6 scales apart.
#include "tests/wine/FrameCounterReader.h"

#include <algorithm>
#include <vector>

#include "tools/rvxdemo/DemoContent.h"

namespace {

constexpr int32_t kFontColumns = 5;
constexpr int32_t kFontRows = 7;

// Mean of R, G and B over a square of the picture; 0 outside it.
int32_t MeanLevel(const Picture& picture, int32_t x, int32_t y, int32_t size) {
    int64_t sum = 0;
    int64_t count = 0;
    for (int32_t py = y; py < y + size; ++py) {
        for (int32_t px = x; px < x + size; ++px) {
            if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
            const uint8_t* p = picture.At(px, py);
            sum += p[0] + p[1] + p[2];
            count += 3;
        }
    }
    return count == 0 ? 0 : static_cast<int32_t>(sum / count);
}

}  // namespace

FrameCounterReader::FrameCounterReader(int32_t movieHeight) : scale_(std::max(2, movieHeight / 60)) {
    const int32_t cellWidth = 6 * scale_;
    const int32_t cellHeight = kFontRows * scale_;
    for (int32_t digit = 0; digit < 10; ++digit) {
        Picture cell;
        cell.width = cellWidth;
        cell.height = cellHeight;
        cell.rgb.assign(static_cast<size_t>(cellWidth) * cellHeight * 3, 0);
        static constexpr uint8_t kWhite[3] = {255, 255, 255};
        DemoContent::DrawNumber(cell.rgb, cellWidth, cellHeight, 0, 0, scale_, digit, kWhite);
        glyphs_[static_cast<size_t>(digit)] = CellPattern(cell, 0, 0);
    }
}

int64_t FrameCounterReader::CellPattern(const Picture& picture, int32_t x, int32_t y) const {
    // The middle half of each font pixel, away from the blur a lossy codec leaves at its edges.
    const int32_t inset = scale_ / 4;
    const int32_t size = std::max(1, scale_ / 2);
    int64_t pattern = 0;
    for (int32_t row = 0; row < kFontRows; ++row) {
        for (int32_t col = 0; col <= kFontColumns; ++col) {
            const int32_t level =
                MeanLevel(picture, x + col * scale_ + inset, y + row * scale_ + inset, size);
            if (col == kFontColumns) {
                // The gap after a digit is the plate's: dark. Past the plate the cell is no digit.
                if (level >= 64) return -1;
                continue;
            }
            if (level > 128) pattern |= int64_t{1} << (row * kFontColumns + col);
        }
    }
    return pattern;
}

int32_t FrameCounterReader::Read(const Picture& screen, int32_t x, int32_t y) const {
    int32_t value = -1;
    for (int32_t i = 0; i < 6; ++i) {
        const int64_t pattern = CellPattern(screen, x + 4 * scale_ + i * 6 * scale_, y + 4 * scale_);
        const auto found = std::find(glyphs_.begin(), glyphs_.end(), pattern);
        if (pattern < 0 || found == glyphs_.end()) break;
        value = std::max(value, 0) * 10 + static_cast<int32_t>(found - glyphs_.begin());
    }
    return value;
}
