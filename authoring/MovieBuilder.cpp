// Movie building: pictures through the video encoder, sound through the AQD encoder and the
// sound chunker, interleaved into frames by the movie writer, then the fixture faults applied.
#include "authoring/MovieBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "authoring/SoundChunker.h"
#include "authoring/VideoEncoder.h"
#include "stream/ChunkHeader.h"

namespace {

constexpr uint16_t kCorruptTag = 0x5A5A;  // "ZZ"

bool Fail(std::string* error, const std::string& message) {
    if (error != nullptr) *error = message;
    return false;
}

// The sizes and rates the writer and the encoders can make a movie of.
bool OptionsInRange(const MovieBuildOptions& options, std::string* error) {
    if (options.frameCount < 1 || options.width < 4 || options.height < 4 || options.width % 4 != 0 ||
        options.height % 4 != 0 || options.framesPerSecond < 1) {
        return Fail(error, "frame count, size or rate out of range");
    }
    if (options.sound && options.channels != 1 && options.channels != 2)
        return Fail(error, "channels must be 1 or 2");
    return true;
}

// The sound: the given samples or a tone as long as the pictures, AQD-encoded and cut into one
// chunk per frame at least, the first with 32 frames of sound; then the fixture faults of the
// first chunk (a wrong stream mark, a cut-off chunk).
bool MakeSoundChunks(const MovieBuildOptions& options, BuiltMovie& built,
                     std::vector<std::vector<uint8_t>>& chunks, std::string* error) {
    const std::optional<int32_t> perFrame =
        SoundChunker::BytesPerMovieFrame(options.sampleRate, options.channels, options.framesPerSecond);
    if (!perFrame) return Fail(error, "the sample rate gives no whole ADPCM bytes per movie frame");
    built.pcm = options.pcm.empty() ? MovieBuilder::MakeTone(
                                          options.frameCount * (options.sampleRate / options.framesPerSecond),
                                          options.channels, options.sampleRate)
                                    : options.pcm;
    std::string why;
    built.stream = AqdEncoder::Encode(built.pcm, options.channels, options.sampleRate, {}, &why);
    if (!built.stream) return Fail(error, "sound: " + why);
    auto cut =
        SoundChunker::CutIntoMovieChunks(*built.stream, options.framesPerSecond, options.frameCount, &why);
    if (!cut) return Fail(error, "sound chunks: " + why);
    chunks = std::move(*cut);
    if (options.badAqdMagic && !chunks.empty() && !chunks[0].empty()) chunks[0][0] = 'X';
    if (options.firstSoundChunkBytes >= 0 && !chunks.empty() &&
        static_cast<size_t>(options.firstSoundChunkBytes) < chunks[0].size()) {
        chunks[0].resize(static_cast<size_t>(options.firstSoundChunkBytes));
    }
    return true;
}

// Every frame: its picture encoded, then its chunks in the asked order (a sound chunk while the
// sound lasts and is not held back), with the fixture's corrupt tag where it is asked for.
bool WriteFrames(const MovieBuildOptions& options, const std::vector<std::vector<uint8_t>>& soundChunks,
                 MovieWriter& writer, BuiltMovie& built, std::string* error) {
    VideoEncoder encoder;
    if (!encoder.Open(options.width, options.height, options.keyframeInterval))
        return Fail(error, "video encoder: " + encoder.Error());
    std::vector<uint8_t> rgb(static_cast<size_t>(options.width) * options.height * 3);
    int32_t chunkIndex = 0;
    size_t nextSound = 0;
    auto addChunk = [&](uint16_t tag, const std::vector<uint8_t>& payload) {
        const uint16_t written = (chunkIndex == options.corruptTagAtChunk) ? kCorruptTag : tag;
        writer.AddChunk(written, std::span<const uint8_t>(payload), options.padding);
        ++chunkIndex;
    };
    for (int32_t frame = 0; frame < options.frameCount; ++frame) {
        if (options.picture) {
            options.picture(frame, rgb);
        } else {
            MovieBuilder::DrawTestPicture(frame, options.width, options.height, rgb);
        }
        std::vector<uint8_t> payload;
        if (!encoder.Encode(rgb.data(), payload)) return Fail(error, "video encoder: " + encoder.Error());
        writer.BeginFrame();
        const bool withSound = frame >= options.soundHeldBackFrames && nextSound < soundChunks.size();
        if (options.soundAfterVideo) addChunk(CHUNK_TAG_IV, payload);
        if (withSound) {
            addChunk(CHUNK_TAG_AA, soundChunks[nextSound]);
            built.soundPayloads.push_back(soundChunks[nextSound]);
            ++nextSound;
        }
        if (!options.soundAfterVideo) addChunk(CHUNK_TAG_IV, payload);
        built.videoPayloads.push_back(std::move(payload));
        writer.EndFrame();
    }
    return true;
}

// The fixture's cut-off file: the last truncateBytes bytes gone, never the header.
void CutOffEnd(const MovieBuildOptions& options, std::vector<uint8_t>& bytes) {
    if (options.truncateBytes <= 0) return;
    const size_t cut = static_cast<size_t>(options.truncateBytes);
    const size_t keep = std::max<size_t>(MOVIE_HEADER_BYTES, bytes.size() > cut ? bytes.size() - cut : 0);
    bytes.resize(std::min(keep, bytes.size()));
}

}  // namespace

int8_t MovieBuilder::AudioFlagsFor(int32_t channels, int32_t sampleRate) {
    const int32_t code = std::clamp(sampleRate / 22050, 0, 3);
    const uint32_t flags = (channels == 2 ? 0x80u : 0u) | (static_cast<uint32_t>(code) << 5);
    return static_cast<int8_t>(static_cast<uint8_t>(flags));
}

void MovieBuilder::DrawTestPicture(int32_t frame, int32_t width, int32_t height,
                                   std::vector<uint8_t>& rgb24) {
    rgb24.resize(static_cast<size_t>(width) * height * 3);
    // Smooth colour ramps that scroll, plus a bright bar that moves with the frame number, so
    // that consecutive pictures differ in some blocks and match in others.
    const int32_t barX = (frame * 16) % std::max(width, 1);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = rgb24.data() + static_cast<size_t>(y) * width * 3;
        for (int32_t x = 0; x < width; ++x) {
            uint8_t r = static_cast<uint8_t>((x + frame * 3) & 0xFF);
            uint8_t g = static_cast<uint8_t>((y * 2) & 0xFF);
            uint8_t b = static_cast<uint8_t>(((x / 8) * 16 + (y / 8) * 16) & 0xFF);
            if (x >= barX && x < barX + 32) r = g = b = 0xF0;
            row[x * 3 + 0] = r;
            row[x * 3 + 1] = g;
            row[x * 3 + 2] = b;
        }
    }
}

std::vector<int16_t> MovieBuilder::MakeTone(int32_t frames, int32_t channels, int32_t sampleRate) {
    std::vector<int16_t> pcm(static_cast<size_t>(std::max(frames, 0)) * channels);
    const double rate = sampleRate > 0 ? sampleRate : 22050;
    for (int32_t i = 0; i < frames; ++i) {
        const double t = i / rate;
        const double pitch = 220.0 + 110.0 * std::sin(2.0 * M_PI * 0.5 * t);
        const double left = 0.35 * std::sin(2.0 * M_PI * pitch * t) + 0.15 * std::sin(2.0 * M_PI * 660.0 * t);
        for (int32_t c = 0; c < channels; ++c) {
            const double v = c == 0 ? left : 0.3 * std::sin(2.0 * M_PI * (pitch * 1.5) * t);
            pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(v * 30000.0));
        }
    }
    return pcm;
}

std::optional<BuiltMovie> MovieBuilder::Build(const MovieBuildOptions& options, std::string* error) {
    if (!OptionsInRange(options, error)) return std::nullopt;
    BuiltMovie built;
    MovieWriter writer;
    MovieHeader& header = writer.Header();
    header.width = static_cast<int16_t>(options.width);
    header.height = static_cast<int16_t>(options.height);
    header.depth = 16;
    MarkHeaderForBundledCodec(header);

    std::vector<std::vector<uint8_t>> soundChunks;
    if (options.sound) {
        header.audioFlags = MovieBuilder::AudioFlagsFor(options.channels, options.sampleRate);
        built.audioFlags = header.audioFlags;
        if (!options.declareSoundWithoutChunks && !MakeSoundChunks(options, built, soundChunks, error))
            return std::nullopt;
    }
    if (!WriteFrames(options, soundChunks, writer, built, error)) return std::nullopt;
    built.bytes = writer.Finish();
    CutOffEnd(options, built.bytes);
    return built;
}

bool MovieBuilder::BuildToFile(const MovieBuildOptions& options, const std::string& path, BuiltMovie* built,
                               std::string* error) {
    std::optional<BuiltMovie> movie = Build(options, error);
    if (!movie) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return Fail(error, "cannot write " + path);
    const size_t written = std::fwrite(movie->bytes.data(), 1, movie->bytes.size(), file);
    const bool ok = std::fclose(file) == 0 && written == movie->bytes.size();
    if (!ok) return Fail(error, "cannot write " + path);
    if (built != nullptr) *built = std::move(*movie);
    return true;
}
