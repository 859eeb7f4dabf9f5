// The command line of rvxdec: which movie to decode and where its sound and pictures go.
#pragma once

#include <cstdint>
#include <string>

struct DecodeOptions {
    std::string movie;
    std::string wavPath;       // --wav: the movie's sound as a WAV file ("-": standard output)
    std::string frameCrcPath;  // --frame-crc: "index crc32" per video chunk
    std::string videoRawPath;  // --video-raw: the pictures one after another
    std::string exportPath;    // --export: an AVI or Matroska file other players open
    int32_t depth = 15;        // --depth: 15, 16 or 24
    bool depthGiven = false;
    bool verbose = false;  // --verbose: a line on stderr per frame and chunk walked, and the end
    bool help = false;
    bool version = false;
};

// Parses argv (argv[0] is the program). Returns true with options filled in, or false with a
// message for the user in error (bad usage).
bool ParseDecodeOptions(int argc, char** argv, DecodeOptions& options, std::string& error);

// The --help text.
const char* DecodeUsage();

// The one usage line shown after a command-line mistake.
const char* DecodeUsageLine();

// True when this build can --export (it was built with FFmpeg's libraries).
bool DecodeCanExport();
