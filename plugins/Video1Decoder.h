// The bundled video decoder: turns one payload of the 4x4-block codec with 15-bit colour words
// into a whole top-down picture in the frame surfaces' layout for the display depth (5-5-5,
// 5-6-5 or 32-bit X8R8G8B8), using the previous picture for the blocks the payload skips.
#pragma once

#include <cstddef>
#include <cstdint>

class Video1Decoder {
public:
    Video1Decoder() = default;

    // Sets the decoder up for pictures of width x height pixels at depth 15, 16 or 24. The width
    // and height must be multiples of 4, from 4 to 4096 and 4 to 1024 pixels. Returns 1, or 0
    // (and stays unset) for anything else.
    int32_t Init(int32_t depth, int32_t width, int32_t height);

    // Forgets the set-up; safe when never set up.
    void Release();

    // Decodes one payload into current (width x height pixels, pitch width x bytes per pixel),
    // copying skipped blocks from previous. Reads at most length bytes; with length < 0 the
    // length is unknown and the decoder reads no more than a whole picture's blocks can take.
    // Blocks the payload does not reach (it ends early) are copied from previous. A null
    // current writes nothing; a null previous (or previous == current) leaves skipped blocks
    // as they are. Does nothing while not set up.
    void Decode(const uint8_t* payload, int64_t length, const void* previous, void* current) const;

    int32_t Depth() const { return depth_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

private:
    int32_t depth_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
};
