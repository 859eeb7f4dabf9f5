// --verbose of the tools that walk a movie themselves (rvxdec, rvxprobe): a line on standard
// error for every frame and chunk the walk reads and one for the end of the data, so that a
// person sees how far a damaged movie goes and what ended it. Silent unless turned on.
#pragma once

#include <string>

#include "engine/ResultCode.h"
#include "stream/MovieStream.h"

class WalkTrace {
public:
    // Lines start with "tool: movie: ".
    WalkTrace(const std::string& tool, const std::string& movie, bool on);

    void Frame(const MovieStream& movie) const;  // after NextFrame returned OK
    void Chunk(const MovieStream& movie) const;  // after NextChunk returned OK
    // After the walk: how the data ended, and the classification of that end (ending).
    void End(const MovieStream& movie, ResultCode ending) const;

private:
    std::string prefix_;
    bool on_;
};
