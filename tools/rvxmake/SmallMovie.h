// The movie rvxmake writes: a valid RVX6 header and a number of frames, each holding one "IV"
// chunk of a given size. Kept apart from the command line so it can grow (sound, real video)
// without touching rvxmake's main.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SmallMovieOptions {
    int32_t frames = 30;        // frames in the movie
    int32_t chunkBytes = 1000;  // payload bytes of each frame's video chunk
    int32_t width = 640;        // one of 512, 640, 800, 1024
    int32_t height = 480;
    int32_t depth = 16;  // 15 or 16
};

// Checks the options; an empty string when they make a valid movie, else what is wrong.
std::string CheckSmallMovieOptions(const SmallMovieOptions& options);

// The movie's bytes. The payloads are a recognisable byte pattern, not a coded picture.
std::vector<uint8_t> BuildSmallMovie(const SmallMovieOptions& options);
