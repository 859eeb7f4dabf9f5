// rvxenc's command line: what to read, what to write, and the choices for pictures and sound.
#pragma once

#include <cstdint>
#include <string>

enum class PictureFit {
    Pad,   // the whole picture, black bars where the aspect ratios differ
    Crop,  // the movie's frame filled, the picture's overhang cut off
};

struct EncodeOptions {
    std::string input;
    std::string output;
    int32_t width = 0;  // 0: chosen from the source
    int32_t height = 0;
    PictureFit fit = PictureFit::Pad;
    int32_t framesPerSecond = 0;  // 0: chosen from the source and the sound
    int32_t keyframeInterval = 30;
    bool sound = true;
    int32_t sampleRate = 22050;
    int32_t channels = 0;  // 0: 2 for a stereo (or wider) source, 1 for mono
    int32_t soundSearch = 32;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// The text of --help.
const char* EncodeUsage();

// Fills options from the arguments; false with a sentence in error for a command-line mistake
// (unknown option, missing or malformed value, a value outside its list, not exactly one input
// and one output). Whether a well-formed size or rate makes a movie is checked later, against
// the source.
bool ParseEncodeOptions(int argc, char** argv, EncodeOptions& options, std::string& error);
