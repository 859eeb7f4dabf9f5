// Sound chunk cutting for the movie builders: a first chunk of header + 32 movie frames of ADPCM
// data, then one movie frame's data per chunk, the last padded with zero bytes.
#include "authoring/SoundChunker.h"

#include <algorithm>

#include "sound/Adpcm.h"

// Works out how many ADPCM bytes one movie frame of sound takes, then slices an encoded stream
// into pieces of that size behind a larger first piece. CutIntoMovieChunks uses BytesPerMovieFrame
// both for the size and as its check on rate and channels, so no chunk is allocated until the
// division is known to be exact. The chunk count is settled before any data is copied; one running
// offset then walks through the data, so the chunks have to be filled in order. At 22050 Hz and 15
// frames per second the size is 1470 bytes for stereo and 735 for mono.
std::optional<int32_t> SoundChunker::BytesPerMovieFrame(int32_t sampleRate, int32_t channels,
                                                        int32_t movieFramesPerSecond) {
    if (sampleRate < 1 || movieFramesPerSecond < 1 || (channels != 1 && channels != 2)) return std::nullopt;
    // 44100 Hz divides by 15 into 2940, but by 24 it leaves a remainder of 12 and is refused.
    if (sampleRate % movieFramesPerSecond != 0) return std::nullopt;
    const int32_t framesPerMovieFrame = sampleRate / movieFramesPerSecond;
    if (channels == 2) return framesPerMovieFrame;
    if (framesPerMovieFrame % 2 != 0) return std::nullopt;  // mono packs 2 frames a byte
    return framesPerMovieFrame / 2;
}

std::optional<std::vector<std::vector<uint8_t>>> SoundChunker::CutIntoMovieChunks(
    const AqdStream& stream, int32_t movieFramesPerSecond, int32_t minimumChunks, std::string* error) {
    using Chunks = std::vector<std::vector<uint8_t>>;
    auto fail = [&](std::string message) -> std::optional<Chunks> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    if (stream.bytes.size() < static_cast<size_t>(AQD_HEADER_BYTES)) return fail("the stream has no header");
    const auto perFrame = BytesPerMovieFrame(stream.sampleRate, stream.channels, movieFramesPerSecond);
    if (!perFrame) {
        return fail(std::to_string(stream.sampleRate) + " Hz " + (stream.channels == 2 ? "stereo" : "mono") +
                    " does not give a whole number of ADPCM bytes per frame at " +
                    std::to_string(movieFramesPerSecond) + " frames per second");
    }
    const size_t chunkBytes = static_cast<size_t>(*perFrame);
    const size_t firstBytes = chunkBytes * kFirstChunkFrames;
    // The engine's sizes are signed 32-bit: keep the first chunk well inside them.
    if (firstBytes + static_cast<size_t>(AQD_HEADER_BYTES) > static_cast<size_t>(INT32_MAX / 8)) {
        return fail("the first sound chunk would be too large");
    }

    const auto data = stream.Data();
    // Rounds up so that a partial tail gets a chunk: at 1470 bytes a frame the first chunk takes
    // 47040, and 50000 bytes of data leave 2960, hence 3 later chunks. The size test comes first
    // because the unsigned subtraction would wrap for a short stream.
    const size_t later =
        data.size() > firstBytes ? (data.size() - firstBytes + chunkBytes - 1) / chunkBytes : 0;
    // At least 1, so chunks[0] exists even without data; a negative minimumChunks counts as 0.
    const size_t count = std::max<size_t>(1 + later, static_cast<size_t>(std::max(minimumChunks, 0)));

    Chunks chunks(count);
    chunks[0].assign(static_cast<size_t>(AQD_HEADER_BYTES) + firstBytes, 0);
    std::copy(stream.bytes.begin(), stream.bytes.begin() + AQD_HEADER_BYTES, chunks[0].begin());
    size_t offset = 0;
    // offset moves on by n even past the end of the data, so later calls copy nothing and their
    // chunks keep the zeros they were assigned.
    auto take = [&](std::vector<uint8_t>& chunk, size_t at, size_t n) {
        if (offset < data.size()) {
            const size_t available = std::min(n, data.size() - offset);
            std::copy_n(data.begin() + static_cast<ptrdiff_t>(offset), available,
                        chunk.begin() + static_cast<ptrdiff_t>(at));
        }
        offset += n;
    };
    take(chunks[0], AQD_HEADER_BYTES, firstBytes);
    for (size_t i = 1; i < count; ++i) {
        chunks[i].assign(chunkBytes, 0);
        take(chunks[i], 0, chunkBytes);
    }
    return chunks;
}
