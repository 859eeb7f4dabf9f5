// rvxenc's work: a source read through FFmpeg, its pictures placed on the movie's frame times
// (dropped or repeated by their time stamps) and encoded with the bundled codec, its sound
// resampled and encoded as AQD, all written as they come by the streaming movie writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "tools/rvxenc/EncodeOptions.h"
#include "tools/rvxenc/SourceReader.h"

// The movie's shape, chosen from the options and the source.
struct MoviePlan {
    int32_t width = 0;
    int32_t height = 0;
    int32_t framesPerSecond = 0;
    bool sound = false;
    int32_t channels = 0;
    int32_t sampleRate = 0;
};

// The smallest movie width that holds `displayWidth` (1024 for wider pictures).
int32_t MovieWidthFor(double displayWidth);
// The frame rate nearest `sourceRate` that sampleRate and channels allow (with sound), or the
// source's rate rounded (without); on a tie the lower.
int32_t MovieRateFor(double sourceRate, bool sound, int32_t sampleRate, int32_t channels);
// The plan, or false with a sentence in error when the options ask for a movie that cannot
// be made (a size or rate that is not allowed).
bool PlanMovie(const EncodeOptions& options, const SourceInfo& source, MoviePlan& plan, std::string& error);

class MovieEncode {
public:
    // Encodes as the options say; the exit status (0 or 1, after one line on standard error).
    // `stop` set (by a signal) ends the encoding early, leaving no movie.
    int32_t Run(const EncodeOptions& options, const std::atomic<bool>& stop);
};
