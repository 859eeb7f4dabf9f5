// fuzz_seeds: makes the seed corpus of every fuzz target with the project's own writers, into
// OUT/<target>/ (emptied first): small movies (no sound, mono and stereo at 22050 and 44100 Hz,
// each decoder width, both padding forms, sound after the pictures, the demo movie) for the
// movie reader, rvxdec and the engine (which also gets movies of empty pictures and tiny
// sounds); their sound chunks for the sound path; video payloads of each width and a few
// heights for the decoder. Usage: fuzz_seeds OUT
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "authoring/MovieWriter.h"
#include "authoring/VideoEncoder.h"
#include "fuzz/video/VideoFuzzGeometry.h"
#include "tools/rvxdemo/DemoMovie.h"

namespace fs = std::filesystem;

namespace {

bool g_failed = false;

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", what.c_str());
    g_failed = true;
}

void WriteSeed(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail("cannot write " + (dir / name).string());
}

void PutLength(std::vector<uint8_t>& out, size_t length) {
    const uint32_t n = static_cast<uint32_t>(length);
    const auto* p = reinterpret_cast<const uint8_t*>(&n);
    out.insert(out.end(), p, p + 4);
}

struct SoundKind {
    const char* name;
    bool sound;
    int32_t channels;
    int32_t sampleRate;
    int32_t framesPerSecond;  // gives whole ADPCM bytes per movie frame, and small chunks
};

constexpr SoundKind kSoundKinds[] = {
    {"silent", false, 1, 22050, 15},  {"mono22k", true, 1, 22050, 63},    {"stereo22k", true, 2, 22050, 63},
    {"mono44k", true, 1, 44100, 126}, {"stereo44k", true, 2, 44100, 126},
};

// Header byte 5 of the engine target's seeds, in turn (fuzz/engine/EngineFuzzer.cpp): skipping
// late frames or not, the sound played or not, rings of 64, 1, 2 or 3 slots, sound buffers of 8,
// 2, 3 or 64 segments.
constexpr uint8_t kEngineParams[] = {0x00, 0x01, 0x02, 0x04, 0x10, 0x14, 0x40, 0x80, 0xC0, 0x3D, 0xFC, 0x55};

// The movie reader's and rvxdec's seeds (rvxdec's with header byte 4 picking each depth in
// turn), and the sound path's seeds from the same movies' sound chunks.
void MakeMovieSeeds(const fs::path& out) {
    int32_t index = 0;
    for (const int32_t width : video_fuzz::kWidths) {
        for (const SoundKind& kind : kSoundKinds) {
            for (const int32_t variant : {0, 1}) {
                MovieBuildOptions o;
                o.width = width;
                o.height = 8;
                o.frameCount = 4;
                o.keyframeInterval = 2;
                o.sound = kind.sound;
                o.channels = kind.channels;
                o.sampleRate = kind.sampleRate;
                o.framesPerSecond = kind.framesPerSecond;
                // The second variant: fill counted in the chunk sizes, the sound after each picture.
                o.padding = variant == 0 ? ChunkPadding::Uncounted : ChunkPadding::Counted;
                o.soundAfterVideo = variant == 1;
                std::string error;
                const std::optional<BuiltMovie> movie = MovieBuilder::Build(o, &error);
                if (!movie) {
                    Fail("cannot build a movie: " + error);
                    continue;
                }
                const std::string name =
                    std::to_string(width) + "-" + kind.name + "-" + std::to_string(variant);
                WriteSeed(out / "movie", name + ".rvx", movie->bytes);
                std::vector<uint8_t> forRvxdec = movie->bytes;
                forRvxdec[4] = static_cast<uint8_t>(index % 3);
                WriteSeed(out / "rvxdec", name + ".rvx", forRvxdec);
                // The engine's seeds: each movie with the next of the player parameters and
                // start frames its target reads from header bytes 5 and 4.
                std::vector<uint8_t> forEngine = movie->bytes;
                forEngine[5] = kEngineParams[static_cast<size_t>(index) % std::size(kEngineParams)];
                forEngine[4] = static_cast<uint8_t>(index % 8);
                WriteSeed(out / "engine", name + ".rvx", forEngine);
                ++index;

                if (!kind.sound || width != 512 || variant != 0) continue;
                // The sound path: the header's sound byte, then each chunk with its length. A
                // second, longer movie gives later chunks past the first 32 frames' sound.
                for (const int32_t frames : {4, 40}) {
                    o.frameCount = frames;
                    const std::optional<BuiltMovie> long_ = MovieBuilder::Build(o, &error);
                    if (!long_) {
                        Fail("cannot build a movie: " + error);
                        continue;
                    }
                    std::vector<uint8_t> seed{static_cast<uint8_t>(long_->audioFlags)};
                    for (const std::vector<uint8_t>& chunk : long_->soundPayloads) {
                        PutLength(seed, chunk.size());
                        seed.insert(seed.end(), chunk.begin(), chunk.end());
                    }
                    WriteSeed(out / "sound", std::string(kind.name) + "-" + std::to_string(frames) + "f",
                              seed);
                }
            }
        }
    }

    // The demo movie, short and small.
    DemoMovieOptions demo;
    demo.outPath = (out / "movie" / "demo.rvx").string();
    demo.width = 512;
    demo.height = 32;
    demo.framesPerSecond = 63;
    demo.seconds = 0.2;
    std::string error;
    if (!WriteDemoMovie(demo, error)) {
        Fail("cannot make the demo movie: " + error);
        return;
    }
    std::ifstream in(demo.outPath, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WriteSeed(out / "rvxdec", "demo.rvx", bytes);
    WriteSeed(out / "engine", "demo.rvx", bytes);
}

// Movies whose pictures carry no payload (video chunks of 8 bytes) or whose sound is tiny, for
// the engine: one frame with the smallest sound that sizes a sound buffer, eight empty pictures
// with their sound in stereo and in mono, empty pictures after a first one, and without sound.
void MakeEngineSeeds(const fs::path& out) {
    struct EmptyPictures {
        const char* name;
        int32_t frames;
        bool sound;
        int32_t channels;
        bool keepFirstPicture;
        int32_t firstSoundAdpcmBytes;  // >= 0: the only sound chunk, cut to this many ADPCM bytes
    };
    static constexpr EmptyPictures kMovies[] = {
        {"one-empty-picture-smallest-sound", 1, true, 2, false, 64},
        {"eight-empty-pictures-smallest-sound", 8, true, 1, false, 64},
        {"eight-empty-pictures-stereo", 8, true, 2, false, -1},
        {"eight-empty-pictures-mono", 8, true, 1, false, -1},
        {"empty-pictures-after-the-first", 8, true, 2, true, -1},
        {"eight-empty-pictures-silent", 8, false, 1, false, -1},
    };
    for (const EmptyPictures& m : kMovies) {
        MovieBuildOptions o;
        o.width = 512;
        o.height = 8;
        o.frameCount = m.frames;
        o.keyframeInterval = 4;
        o.sound = m.sound;
        o.channels = m.channels;
        o.framesPerSecond = 63;
        std::string error;
        const std::optional<BuiltMovie> built = MovieBuilder::Build(o, &error);
        if (!built) {
            Fail("cannot build a movie: " + error);
            continue;
        }
        std::vector<std::vector<uint8_t>> sound = built->soundPayloads;
        if (m.firstSoundAdpcmBytes >= 0 && !sound.empty()) {
            sound.resize(1);
            sound[0].resize(static_cast<size_t>(32 + m.firstSoundAdpcmBytes));
        }
        MovieWriter writer;
        writer.SetHeaderBytes(
            std::span<const uint8_t, MOVIE_HEADER_BYTES>(built->bytes.data(), MOVIE_HEADER_BYTES));
        for (int32_t f = 0; f < m.frames; ++f) {
            writer.BeginFrame();
            if (static_cast<size_t>(f) < sound.size())
                writer.AddChunk(CHUNK_TAG_AA, sound[static_cast<size_t>(f)]);
            const bool keep = m.keepFirstPicture && f == 0;
            writer.AddChunk(CHUNK_TAG_IV, keep ? built->videoPayloads[0] : std::vector<uint8_t>());
            writer.EndFrame();
        }
        WriteSeed(out / "engine", std::string(m.name) + ".rvx", writer.Finish());
    }
}

// The decoder's seeds: for each width and the three smallest heights, a keyframe (every block
// coded) and the next picture (blocks skipped where nothing moved), each behind the selector
// byte for its size, with each way of passing the previous picture in turn.
void MakeVideoSeeds(const fs::path& out) {
    int32_t index = 0;
    for (int32_t w = 0; w < video_fuzz::kWidthCount; ++w) {
        for (int32_t h = 0; h < 3; ++h) {
            const int32_t width = video_fuzz::kWidths[w];
            const int32_t height = video_fuzz::kHeights[h];
            VideoEncoder encoder;
            if (!encoder.Open(width, height, 2)) {
                Fail("cannot open the video encoder: " + encoder.Error());
                continue;
            }
            std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
            for (int32_t frame = 0; frame < 2; ++frame) {
                MovieBuilder::DrawTestPicture(frame, width, height, rgb);
                std::vector<uint8_t> payload;
                if (!encoder.Encode(rgb.data(), payload)) {
                    Fail("cannot encode a picture: " + encoder.Error());
                    continue;
                }
                const auto previous = static_cast<video_fuzz::Previous>(index++ % 3);
                std::vector<uint8_t> seed{video_fuzz::Selector(w, h, previous)};
                seed.insert(seed.end(), payload.begin(), payload.end());
                WriteSeed(out / "video",
                          std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(frame),
                          seed);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUT\n");
        return 2;
    }
    const fs::path out = argv[1];
    for (const char* target : {"engine", "movie", "sound", "video", "rvxdec"}) {
        std::error_code error;
        fs::remove_all(out / target, error);
        fs::create_directories(out / target, error);
        if (error) Fail("cannot make " + (out / target).string() + ": " + error.message());
    }
    MakeMovieSeeds(out);
    MakeEngineSeeds(out);
    MakeVideoSeeds(out);
    return g_failed ? 1 : 0;
}
