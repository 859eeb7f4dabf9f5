// The walk's trace lines, written whole with one call each so that they never mix with other
// output on standard error.
#include "tools/common/WalkTrace.h"

#include <cstdio>

#include "tools/common/EndingWords.h"

// Formats one line of text per event of a movie walk and writes it to standard error, or does
// nothing when tracing is off. The walker calls in step with its reads: Frame and Chunk work
// backwards from the stream's current position, so they must run before the payload is read and
// the position advanced. The object keeps just the line prefix and the switch, and changes neither
// itself nor the movie.
WalkTrace::WalkTrace(const std::string& tool, const std::string& movie, bool on)
    : prefix_(tool + ": " + movie + ": "), on_(on) {}

void WalkTrace::Frame(const MovieStream& movie) const {
    if (!on_) return;
    // NextFrame has counted the frame and moved past its size word.
    const std::string line = prefix_ + "frame " + std::to_string(movie.framesBegun - 1) + " at byte " +
                             std::to_string(static_cast<int64_t>(movie.position) - FRAME_SIZE_BYTES) + ": " +
                             std::to_string(static_cast<int64_t>(movie.frameBytesLeft) + FRAME_SIZE_BYTES) +
                             " bytes\n";
    std::fputs(line.c_str(), stderr);
}

void WalkTrace::Chunk(const MovieStream& movie) const {
    if (!on_) return;
    // The tag's low byte is its first character: 0x6261 prints as "ab". The closing zero makes the
    // array a C string for the concatenation below.
    const char tag[3] = {static_cast<char>(movie.chunk.tag & 0xFF), static_cast<char>(movie.chunk.tag >> 8),
                         0};
    const std::string line = prefix_ + "chunk " + tag + " at byte " +
                             std::to_string(static_cast<int64_t>(movie.position) - CHUNK_HEADER_BYTES) +
                             ": " + std::to_string(movie.ChunkDataSize()) + " bytes of data, " +
                             std::to_string(movie.ChunkStoredSize()) + " stored\n";
    std::fputs(line.c_str(), stderr);
}

// The ending is passed in, already classified by the caller, and stands beside the count of whole
// frames, so a cut movie shows both how far it got and why it stopped.
void WalkTrace::End(const MovieStream& movie, ResultCode ending) const {
    if (!on_) return;
    const std::string line =
        prefix_ + DataEndWords(movie) + "; " + std::to_string(movie.FramesWhole()) + " of the " +
        std::to_string(movie.frameCount) +
        " declared frames walked whole: " + (ending == OK ? "complete" : ResultCodeName(ending)) + "\n";
    std::fputs(line.c_str(), stderr);
}
