// Builds the demo movie: DemoContent's pictures encoded with the bundled codec and its sound
// encoded as AQD, interleaved as the engine reads them (each frame: its sound chunk, if any,
// then its video chunk), written as they are made by the streaming movie writer; the sound ends
// with the last picture.
#pragma once

#include <cstdint>
#include <string>

struct DemoMovieOptions {
    std::string outPath;
    int32_t width = 640;   // one of the decoder widths: 512, 640, 800, 1024
    int32_t height = 480;  // a multiple of 4
    int32_t framesPerSecond = 15;
    int32_t sampleRate = 22050;  // 22050, 44100 or 66150 (what the header can name)
    double seconds = 20.0;
    bool sound = true;
    bool showProgress = false;  // the progress line on standard error (on a terminal)
};

// Writes the movie; false with a sentence in error when it cannot be made or written.
bool WriteDemoMovie(const DemoMovieOptions& options, std::string& error);
