// Facts of the bundled video codec that both its decoder and the movie builders need: the tag in
// the movie header that marks a movie as carrying this codec, and the codes of its bitstream.
// Header-only, no dependencies.
#pragma once

#include <cstdint>

namespace video1 {

// A movie carries the bundled codec when header bytes 32..39 hold this tag (bytes the container
// does not interpret; they travel to the decoder with the header).
inline constexpr int32_t kHeaderTagOffset = 32;
inline constexpr int32_t kHeaderTagBytes = 8;
inline constexpr char kHeaderTag[kHeaderTagBytes + 1] = "VVMSV1C1";

// Pictures are cut into blocks of 4 x 4 pixels.
inline constexpr int32_t kBlockSide = 4;

// Largest frame height the decoder accepts, in pixels (a multiple of kBlockSide).
inline constexpr int32_t kMaxHeight = 1024;

// Largest payload one block can take: a 2-byte code word and eight 2-byte colours.
inline constexpr int32_t kMaxBlockBytes = 18;

}  // namespace video1
