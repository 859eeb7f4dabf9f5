// The 64-byte record at the start of every movie file: magic, sound description, frame
// geometry, where the data ends and how many frames it holds. Read straight from the file and
// handed unchanged to the video decoder, so every byte is kept, interpreted or not.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "movie records are read straight from little-endian files");

enum : int32_t {
    MOVIE_HEADER_BYTES = 64,
    MOVIE_DATA_START = 64,  // file offset of the first frame
};

// The frame widths a movie may have, by format version. Version 6's are the widths the video
// decoder libraries are made for, one library per width.
inline constexpr int32_t kFrameWidthsVersion6[] = {512, 640, 800, 1024};
inline constexpr int32_t kFrameWidthsVersion5[] = {320, 500, 640};

// True when width is one of the frame widths of that format version (6 or 5).
constexpr bool FrameWidthAllowed(int32_t width, int32_t version = 6) {
    const auto in = [width](const auto& widths) {
        for (int32_t allowed : widths) {
            if (allowed == width) return true;
        }
        return false;
    };
    return version == 5 ? in(kFrameWidthsVersion5) : in(kFrameWidthsVersion6);
}

struct MovieHeader {
    char magic[4];           // 0: "RVX6" (version 6) or "PLQ2" (version 5), no terminator
    uint8_t reserved4;       // 4: not interpreted
    uint8_t reserved5;       // 5: not interpreted
    int8_t audioFlags;       // 6: bit 7 stereo, bits 6-5 rate code; 0 = no sound
    int8_t depth;            // 7: bits per pixel of the frames
    int16_t width;           // 8: frame width in pixels
    int16_t height;          // 10: frame height in pixels (not validated)
    int32_t dataEnd;         // 12: file offset just past the last frame
    int32_t frameCount;      // 16: number of frames
    uint32_t reserved20;     // 20: not interpreted
    uint16_t reserved24;     // 24: not interpreted
    uint16_t reserved26;     // 26: not interpreted
    uint32_t reserved28;     // 28: must be nonzero; its value is not interpreted
    uint8_t reserved32[16];  // 32: not interpreted
    uint8_t reserved48[16];  // 48: not interpreted
};

static_assert(sizeof(MovieHeader) == MOVIE_HEADER_BYTES, "MovieHeader is 64 bytes");
static_assert(offsetof(MovieHeader, audioFlags) == 6);
static_assert(offsetof(MovieHeader, depth) == 7);
static_assert(offsetof(MovieHeader, width) == 8);
static_assert(offsetof(MovieHeader, height) == 10);
static_assert(offsetof(MovieHeader, dataEnd) == 12);
static_assert(offsetof(MovieHeader, frameCount) == 16);
static_assert(offsetof(MovieHeader, reserved28) == 28);
static_assert(offsetof(MovieHeader, reserved32) == 32);
static_assert(offsetof(MovieHeader, reserved48) == 48);
