// Builds complete RVX6 movies for tests, benchmarks and tools: pictures (generated, or given by
// the caller) encoded with the bundled video codec, sound (a generated tone, or given PCM)
// encoded as an AQD stream and cut into sound chunks, interleaved the way the engine expects:
// a sound chunk before each frame's video chunk, the first one carrying the stream header and
// the sound of 32 frames. Optional faults make malformed fixtures.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "authoring/AqdEncoder.h"
#include "authoring/MovieWriter.h"

struct MovieBuildOptions {
    int32_t frameCount = 30;
    int32_t framesPerSecond = 15;  // with sound: must give whole ADPCM bytes per movie frame
    int32_t width = 640;           // 512, 640, 800 or 1024 for the engine; a multiple of 4
    int32_t height = 480;          // a multiple of 4
    int32_t keyframeInterval = 30;

    bool sound = true;
    int32_t channels = 2;        // 1 or 2
    int32_t sampleRate = 22050;  // 22050, 44100 or 66150
    // Interleaved 16-bit PCM to use; when empty, a tone of frameCount movie frames is made.
    std::vector<int16_t> pcm;

    // Fills a picture (RGB24, rows top-down, width x height x 3 bytes, already sized) for a
    // frame; when empty, a moving colour pattern that differs in every frame is drawn.
    std::function<void(int32_t frame, std::vector<uint8_t>& rgb24)> picture;

    ChunkPadding padding = ChunkPadding::Uncounted;
    // Each frame's sound chunk after its video chunk instead of before: the movie's last data is
    // then a sound chunk.
    bool soundAfterVideo = false;

    // Fixture faults.
    int32_t corruptTagAtChunk = -1;          // this chunk (0-based, all chunks in file order) gets tag "ZZ"
    int32_t truncateBytes = 0;               // bytes cut from the end of the file (the header is kept)
    bool badAqdMagic = false;                // the first sound chunk's stream header starts "XARN_AQD"
    int32_t soundHeldBackFrames = 0;         // the first sound chunk comes in this frame, not frame 0
    bool declareSoundWithoutChunks = false;  // sound flags set, no sound chunk written
    int32_t firstSoundChunkBytes = -1;       // >= 0: the first sound chunk is cut to this size
};

struct BuiltMovie {
    std::vector<uint8_t> bytes;                       // the movie file
    std::vector<std::vector<uint8_t>> videoPayloads;  // in file order, one per frame
    std::vector<std::vector<uint8_t>> soundPayloads;  // in file order (as written)
    std::vector<int16_t> pcm;                         // the sound that was encoded
    std::optional<AqdStream> stream;                  // the encoded sound (with sound only)
    int8_t audioFlags = 0;
};

class MovieBuilder {
public:
    // The movie, or nothing with a message in *error (when given): bad sizes, a frame rate that
    // the sample rate does not divide into whole ADPCM bytes, an encoder that cannot start.
    static std::optional<BuiltMovie> Build(const MovieBuildOptions& options, std::string* error = nullptr);
    // Build, then write the file. False with a message in *error.
    static bool BuildToFile(const MovieBuildOptions& options, const std::string& path,
                            BuiltMovie* built = nullptr, std::string* error = nullptr);
    // The header's audioFlags byte for a channel count and a sample rate (22050 x code).
    static int8_t AudioFlagsFor(int32_t channels, int32_t sampleRate);
    // The default picture of a frame (what Build draws without a picture function).
    static void DrawTestPicture(int32_t frame, int32_t width, int32_t height, std::vector<uint8_t>& rgb24);
    // A tone of `frames` sample frames (interleaved when stereo): a sum of two sines that
    // moves in pitch, never a constant, so that every block of the decoded sound differs.
    static std::vector<int16_t> MakeTone(int32_t frames, int32_t channels, int32_t sampleRate);
};
