// Reads a source file through FFmpeg's libraries: its first video stream decoded and scaled to the
// movie's size (libswscale, RGB24, black bars or cropped), its first sound stream decoded and
// resampled to the movie's rate and channels (libswresample, 16-bit interleaved). Times are in
// seconds from the start of the earlier of the two streams.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tools/rvxenc/EncodeOptions.h"

struct SourceInfo {
    int32_t width = 0;  // decoded picture size
    int32_t height = 0;
    double displayWidth = 0;     // the width the picture is shown at (its pixel aspect applied)
    double framesPerSecond = 0;  // the stream's rate as FFmpeg guesses it; 0 when unknown
    double duration = 0;         // seconds; 0 when unknown
    bool hasSound = false;
    int32_t channels = 0;
    int32_t sampleRate = 0;
};

// Not thread-safe. Failures are false results with a sentence in the error (the file's name is
// added by the caller).
class SourceReader {
public:
    // A picture (width x height x 3 bytes, rows top-down) and its time; valid during the call.
    using PictureSink = std::function<bool(const uint8_t* rgb24, double seconds, double duration)>;
    // Interleaved samples of the sound, in order from the start (silence where the sound starts
    // later than the pictures).
    using SoundSink = std::function<bool(std::span<const int16_t> samples)>;

    SourceReader();
    ~SourceReader();
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    // Opens the file and its decoders. False with error "no video stream", or the reason the
    // file cannot be read.
    bool Open(const std::string& path, std::string& error);
    const SourceInfo& Info() const { return info_; }

    // Decodes to the end. Pictures become width x height fitted as asked; with sound, samples
    // are resampled to sampleRate and channels. A sink that returns false stops the reading
    // (Run then returns false with error empty).
    bool Run(int32_t width, int32_t height, PictureFit fit, bool sound, int32_t sampleRate, int32_t channels,
             const PictureSink& picture, const SoundSink& soundSink, std::string& error);

private:
    struct Av;
    std::unique_ptr<Av> av_;
    SourceInfo info_;
};
