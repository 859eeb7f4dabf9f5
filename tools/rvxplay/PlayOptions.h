// rvxplay's command line: what to play, how (headless or in a window, notification or
// synchronous mode, display depth, sound or not) and which records to write.
#pragma once

#include "tools/rvxplay/Osd.h"

#include <optional>
#include <string>
#include <vector>

struct PlayOptions {
    std::string movie;          // the movie file to play
    bool headless = false;      // null screen and null sound device, no window on screen
    bool fullscreen = false;    // full-screen set-up (a desktop-sized window on the SDL screen)
    bool sound = true;          // play the movie's sound
    bool skipLate = true;       // late frames are decoded but not shown
    bool sync = false;          // synchronous mode: the engine presents frames itself
    int depth = 16;             // display pixel format: 15 (5-5-5), 16 (5-6-5), 24 (X8R8G8B8)
    std::optional<float> fps;   // frame rate when no sound is played
    std::string framesCrcPath;  // --frames-crc: one line per shown frame
    std::string audioOutPath;   // --audio-out: every byte the sound device played, as WAV
    std::string timingPath;     // --timing: due and shown time of every frame
    bool help = false;          // --help: print the usage and exit 0
    bool version = false;       // --version: print the version and exit 0
    bool checkDisplay = false;  // --check-display: exit 0 when a window can be opened, else 1

    // --osd: when the on-screen display shows the time line (auto: after a key or the mouse)
    OsdMode osd = OsdMode::Auto;
    double startSeconds = 0.0;  // --start: where the playback begins, seconds into the movie
    bool loop = false;          // --loop: play again from the start at the end
    bool verbose = false;       // --verbose: the engine's debug lines on stderr too
};

struct PlayOptionsResult {
    PlayOptions options;
    std::string error;  // empty when the command line was understood
};

// Parses the arguments after the program name. Never throws; a problem is described in error.
PlayOptionsResult ParsePlayOptions(const std::vector<std::string>& args);

// A time given as seconds ("90", "12.5") or minutes and seconds ("1:30", "01:30.5"): digits
// and one decimal point only; false for anything else (a sign, "-0:30" too, spaces, exponents,
// hexadecimal, empty parts, seconds of 60 or more after a colon).
bool ParseStartTime(const std::string& text, double& seconds);

// The text --help prints.
const char* PlayUsage();
