// An 8-bit RGB picture, rows top-down: a screenshot read from a binary PPM file, or a picture
// the decoder wrote in one of the display's pixel formats, widened to 8 bits a channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Picture {
public:
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // width x height x 3 bytes

    // Reads a binary PPM (P6, 8 or 16 bits a channel), as `import -window root ppm:FILE` writes it. False
    // with error set when the file is missing or not such a PPM.
    bool LoadPpm(const std::string& path, std::string& error);

    // Widens one decoded picture: depth 15 rgb555le, 16 rgb565le, 24 bgr0 (4 bytes a pixel).
    // pixels holds exactly width x height pixels of that format.
    void FromDecoded(const uint8_t* pixels, int32_t pictureWidth, int32_t pictureHeight, int32_t depth);

    // Bytes a decoded picture of this size takes at depth.
    static size_t DecodedBytes(int32_t pictureWidth, int32_t pictureHeight, int32_t depth);

    const uint8_t* At(int32_t x, int32_t y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};
