// The frame sizes of the video decoder fuzz target and how its selector byte names them, shared
// with the seed maker so that a seed names the size its payload was made for.
#pragma once

#include <cstdint>

#include "plugins/Video1Format.h"
#include "stream/MovieHeader.h"

namespace video_fuzz {

// Selector bits 0-1: the movie frame widths.
inline constexpr const int32_t (&kWidths)[4] = kFrameWidthsVersion6;
// Selector bits 2-4. The largest height the decoder takes, and one it refuses: 6 is not a whole
// number of block rows.
inline constexpr int32_t kHeights[] = {4, 8, 12, 60, 100, 240, video1::kMaxHeight, 6};
inline constexpr int32_t kRefusedHeight = 6;
inline constexpr int32_t kWidthCount = sizeof kWidths / sizeof kWidths[0];
inline constexpr int32_t kHeightCount = sizeof kHeights / sizeof kHeights[0];

// Selector bits 5-7 modulo 3: how the previous picture is passed.
enum class Previous : int32_t {
    Own = 0,      // a surface of its own, holding the picture before
    Null = 1,     // a null address: skipped blocks keep what the current surface holds
    Current = 2,  // the current surface itself
};

inline int32_t WidthOf(uint8_t selector) {
    return kWidths[selector & 3];
}
inline int32_t HeightOf(uint8_t selector) {
    return kHeights[(selector >> 2) & 7];
}
inline Previous PreviousOf(uint8_t selector) {
    return static_cast<Previous>((selector >> 5) % 3);
}
inline uint8_t Selector(int32_t widthIndex, int32_t heightIndex, Previous previous) {
    return static_cast<uint8_t>((widthIndex & 3) | (heightIndex & 7) << 2 |
                                static_cast<int32_t>(previous) << 5);
}

}  // namespace video_fuzz
