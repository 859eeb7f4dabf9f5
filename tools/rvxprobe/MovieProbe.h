// What a movie holds, without decoding it: the header values as the stream reader sees them
// and a walk over every frame and chunk to the end of the data, reading each payload the way
// the chunk buffers do. Used by rvxprobe; printable as text or as one JSON object.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ResultCode.h"

class WalkTrace;

struct MovieProbe {
    // Header (after a successful open).
    std::string magic;  // the four magic bytes, as text
    int32_t version = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t audioFlags = 0;  // the header byte, 0..255
    int32_t channels = 0;
    int32_t sampleRate = 0;  // Hz
    int32_t dataEnd = 0;
    int32_t frameCount = 0;
    // Walk.
    int64_t framesWalked = 0;  // frame size words read
    int64_t videoChunks = 0;
    int64_t soundChunks = 0;
    int64_t videoBytes = 0;  // data sizes, fill not counted
    int64_t soundBytes = 0;
    int32_t largestChunk = 0;  // largest data size of any chunk
    // How the walk ended: ERR_END_OF_DATA when the data ended complete (at its end of data or a
    // zero size word, after the frames the header declares), ERR_FILE_TRUNCATED when the file
    // ended first, ERR_DATA_ENDS_EARLY when the data ended before the declared frames,
    // ERR_BAD_CHUNK_TAG when it broke off at a malformed chunk.
    ResultCode end = OK;
    std::string endWords;        // where and how the data ended (the stream reader's note)
    bool complete = false;       // end is ERR_END_OF_DATA: every frame declared was read
    int64_t framesReadable = 0;  // pictures read whole before the end: the frames that play
    // The frame rate the first sound chunk implies, as the player works it out when that chunk
    // starts the sound; 0 without sound, without a sound chunk, or for a chunk that implies
    // none (fewer than 64 bytes).
    float soundFramesPerSecond = 0.0f;
    // What a person asks first. The frame rate the player paces pictures by, as a fraction:
    // the one the first sound chunk implies, else the player's default for a movie without
    // sound. The duration is the pictures walked at that rate.
    int64_t rateNum = 15;
    int64_t rateDen = 1;
    double framesPerSecond = 15.0;
    int64_t durationMs = 0;
    bool bundledCodec = false;  // the header carries the bundled codec's mark
    std::string codec;          // "bundled MS Video-1", or what the movie needs instead
    // Whether this machine plays the movie (the decoder library for its width takes it, its
    // data and its sound can be read); problem says why not.
    bool playable = false;
    std::string problem;
};

// Opens path and walks the whole movie, then asks the decoder loader whether a decoder library
// here takes the movie (loading it and unloading it again). Returns the open result: OK with
// probe filled in, or the failure of MovieStream::Open (the probe is then empty). A trace, when
// given, is told every frame and chunk walked and the end.
ResultCode ProbeMovie(const char* path, MovieProbe& probe, const WalkTrace* trace = nullptr);

// "end of data" for the normal end, else the name of the code that stopped the walk.
std::string ProbeEndText(ResultCode end);

std::string ProbeToText(const std::string& path, const MovieProbe& probe);
std::string ProbeToJson(const MovieProbe& probe);
