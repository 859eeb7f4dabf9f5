// Builds rvxmake's movie with the movie writer.
#include "tools/rvxmake/SmallMovie.h"

#include "authoring/MovieWriter.h"
#include "stream/MovieHeader.h"

// Returns the first failed rule as a message, or an empty string when the options can be built. It
// must come before BuildSmallMovie, which narrows the sizes without checking them.
std::string CheckSmallMovieOptions(const SmallMovieOptions& o) {
    if (o.frames < 1 || o.frames > 100000) return "--frames must be between 1 and 100000";
    if (o.chunkBytes < 0 || o.chunkBytes > 4 * 1024 * 1024)
        return "--chunk-bytes must be between 0 and 4194304";
    if (!FrameWidthAllowed(o.width)) return "--width must be 512, 640, 800 or 1024";
    if (o.height < 1 || o.height > 32767) return "--height must be between 1 and 32767";
    if (o.depth != 15 && o.depth != 16) return "--depth must be 15 or 16";
    // Sizes and offsets in a movie are signed 32-bit.
    const int64_t total = 64 + int64_t{o.frames} * (4 + 8 + ((int64_t{o.chunkBytes} + 3) & ~int64_t{3}));
    // A frame costs 12 bytes plus its payload rounded up to 4, so 5-byte chunks take 20 each. The
    // sum is 64-bit because the largest options allowed above go far beyond 32 bits.
    if (total > INT32_MAX) return "the movie would be 2 GiB or more";
    return "";
}

std::vector<uint8_t> BuildSmallMovie(const SmallMovieOptions& o) {
    MovieWriter writer;
    writer.Header().width = static_cast<int16_t>(o.width);
    writer.Header().height = static_cast<int16_t>(o.height);
    writer.Header().depth = static_cast<int8_t>(o.depth);
    std::vector<uint8_t> payload(static_cast<size_t>(o.chunkBytes));
    for (int32_t f = 0; f < o.frames; ++f) {
        // Byte i of frame f is (31f + i) mod 256, so frame 2 starts 62, 63, 64 and neighbouring
        // frames differ.
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<uint8_t>(f * 31 + static_cast<int32_t>(i));
        writer.AddFrame(CHUNK_TAG_IV, payload);
    }
    return writer.Finish();
}
