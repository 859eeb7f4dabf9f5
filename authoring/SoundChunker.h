// Cuts an AQD stream into the sound chunk payloads of a movie, sized so that the engine derives
// the movie's frame rate from the first chunk and every later chunk carries one frame's sound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authoring/AqdEncoder.h"

class SoundChunker {
public:
    // Movie frames of sound in the first chunk (behind the 32-byte stream header).
    static constexpr int32_t kFirstChunkFrames = 32;

    // ADPCM bytes holding one movie frame of sound: sampleRate / movieFramesPerSecond sample
    // frames at 2 frames a byte (mono) or 1 (stereo). Nothing when that is not a whole, positive
    // number of bytes: the engine would then pace the pictures at another rate than asked.
    static std::optional<int32_t> BytesPerMovieFrame(int32_t sampleRate, int32_t channels,
                                                     int32_t movieFramesPerSecond);

    // The payloads of the movie's sound chunks, in order: the first holds the stream header and
    // the ADPCM data of the first 32 movie frames, every later one the data of one movie frame.
    // The data is padded with zero bytes to whole chunks (a stream shorter than 32 frames still
    // gets a full first chunk); the header's frame count stays that of the real sound, so the
    // decoder delivers silence for the padding. With minimumChunks, whole chunks of padding are
    // added until there are that many (e.g. one sound chunk per video frame).
    // Returns nothing and sets *error (when given) when the rate does not allow whole chunks or
    // the stream is malformed.
    static std::optional<std::vector<std::vector<uint8_t>>> CutIntoMovieChunks(const AqdStream& stream,
                                                                               int32_t movieFramesPerSecond,
                                                                               int32_t minimumChunks = 0,
                                                                               std::string* error = nullptr);
};
