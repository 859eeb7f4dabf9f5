// Damaged movies: each case makes a small movie with the project's writers, damages it in the way
// its row describes, plays it through the engine on the null devices and decodes it with rvxdec.
// Whatever the damage, the playback either fails to start with a code or ends with one
// NOTIFY_END, Stop returns, no handle is left behind and the host saw as many frames as the
// statistics count; rvxdec ends with status 0 and nothing on standard error, or 1 and one line,
// and no sanitizer report. Inputs the fuzz targets (fuzz/) find become rows of this table.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "authoring/MovieWriter.h"
#include "engine/MoviePlayer.h"
#include "stream/ChunkHeader.h"
#include "stream/MovieHeader.h"
#include "tests/engine/PlayerInternals.h"
#include "tests/engine/TestHost.h"

namespace {

const std::string kRvxdec = VV_RVXDEC_PATH;

// A playback that does not end leaves engine threads that nothing can stop any more: the test
// reports it and leaves the process at once instead of hanging in the player's destructor.
void FailHung(const std::string& what) {
    ADD_FAILURE() << what;
    std::fprintf(stderr, "playback hung: %s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// The movies the damage is done to: 8 frames of 512 x 16 pixels at 63 frames a second, every
// chunk size a multiple of 4 with its fill counted (so that every chunk's fill count is read),
// with stereo sound at 22050 Hz (350 ADPCM bytes a frame) or without sound.
const std::vector<uint8_t>& BaseMovie(bool sound) {
    static std::optional<std::vector<uint8_t>> movies[2];
    std::optional<std::vector<uint8_t>>& movie = movies[sound ? 1 : 0];
    if (!movie) {
        MovieBuildOptions options;
        options.frameCount = 8;
        options.width = 512;
        options.height = 16;
        options.keyframeInterval = 4;
        options.framesPerSecond = 63;
        options.sound = sound;
        options.padding = ChunkPadding::Counted;
        std::string error;
        const std::optional<BuiltMovie> built = MovieBuilder::Build(options, &error);
        EXPECT_TRUE(built.has_value()) << error;
        movie = built ? built->bytes : std::vector<uint8_t>();
    }
    return *movie;
}

// Where a chunk lies: the offset of its 8-byte header and what the header holds.
struct ChunkAt {
    size_t offset;
    ChunkHeader header;
};

// The chunks of an undamaged movie in file order, found by walking its frames.
std::vector<ChunkAt> Chunks(const std::vector<uint8_t>& movie) {
    std::vector<ChunkAt> chunks;
    size_t at = MOVIE_HEADER_BYTES;
    while (at + FRAME_SIZE_BYTES <= movie.size()) {
        int32_t frameBytes = 0;
        std::memcpy(&frameBytes, &movie[at], sizeof frameBytes);
        if (frameBytes < FRAME_SIZE_BYTES) break;
        const size_t frameEnd = at + static_cast<size_t>(frameBytes);
        at += FRAME_SIZE_BYTES;
        while (at + CHUNK_HEADER_BYTES <= frameEnd && at + CHUNK_HEADER_BYTES <= movie.size()) {
            ChunkAt chunk{at, {}};
            std::memcpy(&chunk.header, &movie[at], CHUNK_HEADER_BYTES);
            chunks.push_back(chunk);
            at += (static_cast<size_t>(chunk.header.size) + 3) & ~size_t{3};
        }
        at = frameEnd;
    }
    return chunks;
}

// The index in Chunks of the n-th chunk (0-based) whose tag is sound or video.
size_t NthChunk(const std::vector<ChunkAt>& chunks, bool sound, int32_t n) {
    for (size_t i = 0; i < chunks.size(); ++i) {
        if ((sound ? IsSoundTag(chunks[i].header.tag) : IsVideoTag(chunks[i].header.tag)) && n-- == 0)
            return i;
    }
    ADD_FAILURE() << "the movie has too few chunks of that kind";
    return 0;
}

void PutInt32(std::vector<uint8_t>& movie, size_t at, int32_t value) {
    std::memcpy(&movie[at], &value, sizeof value);
}

void PutHeaderField(std::vector<uint8_t>& movie, size_t offset, const void* value, size_t bytes) {
    std::memcpy(&movie[offset], value, bytes);
}

// Writes the movie again frame by frame with its header as it is (its end of data and frame
// count made to fit), each chunk's payload replaced by what `payload` makes of it (the chunk
// index over the whole movie, its header, its payload); a chunk for which it returns false is
// left out, and so is a frame left without chunks. At most `frames` frames are kept.
void Rewrite(std::vector<uint8_t>& movie,
             const std::function<bool(size_t index, const ChunkHeader& header,
                                      std::vector<uint8_t>& payload)>& payload,
             int32_t frames = INT32_MAX) {
    MovieWriter writer;
    writer.SetHeaderBytes(std::span<const uint8_t, MOVIE_HEADER_BYTES>(movie.data(), MOVIE_HEADER_BYTES));
    size_t index = 0;
    size_t at = MOVIE_HEADER_BYTES;
    while (at + FRAME_SIZE_BYTES <= movie.size() && writer.FramesWritten() < frames) {
        int32_t frameBytes = 0;
        std::memcpy(&frameBytes, &movie[at], sizeof frameBytes);
        if (frameBytes < FRAME_SIZE_BYTES) break;
        const size_t frameEnd = at + static_cast<size_t>(frameBytes);
        at += FRAME_SIZE_BYTES;
        bool open = false;
        while (at + CHUNK_HEADER_BYTES <= frameEnd && at + CHUNK_HEADER_BYTES <= movie.size()) {
            ChunkHeader header;
            std::memcpy(&header, &movie[at], CHUNK_HEADER_BYTES);
            const size_t dataBytes = static_cast<size_t>(header.size - CHUNK_HEADER_BYTES - header.padCount);
            std::vector<uint8_t> bytes(
                movie.begin() + static_cast<std::ptrdiff_t>(at + CHUNK_HEADER_BYTES),
                movie.begin() + static_cast<std::ptrdiff_t>(at + CHUNK_HEADER_BYTES + dataBytes));
            if (payload(index++, header, bytes)) {
                if (!open) writer.BeginFrame();
                open = true;
                writer.AddChunk(header.tag, bytes, ChunkPadding::Counted);
            }
            at += (static_cast<size_t>(header.size) + 3) & ~size_t{3};
        }
        if (open) writer.EndFrame();
        at = frameEnd;
    }
    movie = writer.Finish();
}

struct MalformedCase {
    const char* name;  // the test's name: what was done to the movie
    bool sound;        // the base movie with sound, played with sound
    std::function<void(std::vector<uint8_t>& movie)> damage;
};

void PrintTo(const MalformedCase& c, std::ostream* out) {
    *out << c.name;
}

const MalformedCase kCases[] = {
    // --- The chunk and frame records --------------------------------------------------------------
    {"AnUnknownChunkTagInTheMiddle", true,
     [](std::vector<uint8_t>& m) {
         const auto chunks = Chunks(m);
         const uint16_t tag = 0x5A5A;  // "ZZ"
         std::memcpy(&m[chunks[NthChunk(chunks, false, 4)].offset + 4], &tag, sizeof tag);
     }},
    {"AChunkSmallerThanItsOwnHeader", false,
     [](std::vector<uint8_t>& m) { PutInt32(m, Chunks(m)[3].offset, 5); }},
    {"ANegativeChunkSize", true, [](std::vector<uint8_t>& m) { PutInt32(m, Chunks(m)[5].offset, -8); }},
    {"AChunkSizeNearTheTopOfTheRange", true,
     [](std::vector<uint8_t>& m) { PutInt32(m, Chunks(m)[2].offset, 0x7FFFFFFC); }},
    {"AFillCountAboveThree", false, [](std::vector<uint8_t>& m) { m[Chunks(m)[2].offset + 7] = 7; }},
    {"AFillCountAboveThePayload", false,
     [](std::vector<uint8_t>& m) {
         const size_t at = Chunks(m)[2].offset;
         PutInt32(m, at, CHUNK_HEADER_BYTES);  // no payload, and 3 bytes of it fill; its old payload
         m[at + 7] = 3;                        // follows where the next chunk header should be
     }},
    {"AFrameSizeSmallerThanItsOwnWord", false,
     [](std::vector<uint8_t>& m) { PutInt32(m, Chunks(m)[3].offset - FRAME_SIZE_BYTES, 2); }},
    {"AFrameSizeLargerThanTheFile", true,
     [](std::vector<uint8_t>& m) { PutInt32(m, Chunks(m)[0].offset - FRAME_SIZE_BYTES, 0x7FFFFFF0); }},
    {"TheLastChunkRunningPastTheEndOfTheFile", false,
     [](std::vector<uint8_t>& m) {
         const ChunkAt last = Chunks(m).back();
         PutInt32(m, last.offset, last.header.size + 4096);
     }},
    {"TheFileCutInsideAChunk", true, [](std::vector<uint8_t>& m) { m.resize(Chunks(m)[6].offset + 20); }},
    {"TheFileCutInsideAChunkHeader", false,
     [](std::vector<uint8_t>& m) { m.resize(Chunks(m)[4].offset + 5); }},

    // --- The movie header -------------------------------------------------------------------------
    {"AnEndOfDataBeyondTheFile", true,
     [](std::vector<uint8_t>& m) {
         const int32_t dataEnd = static_cast<int32_t>(m.size()) + 100000;
         PutHeaderField(m, offsetof(MovieHeader, dataEnd), &dataEnd, sizeof dataEnd);
     }},
    {"AnEndOfDataInsideTheHeader", false,
     [](std::vector<uint8_t>& m) {
         const int32_t dataEnd = 10;
         PutHeaderField(m, offsetof(MovieHeader, dataEnd), &dataEnd, sizeof dataEnd);
     }},
    {"ANegativeFrameCount", true,
     [](std::vector<uint8_t>& m) {
         const int32_t frames = -5;
         PutHeaderField(m, offsetof(MovieHeader, frameCount), &frames, sizeof frames);
     }},
    {"AFrameHeightOfNoWholeBlockRows", false,
     [](std::vector<uint8_t>& m) {
         const int16_t height = 18;
         PutHeaderField(m, offsetof(MovieHeader, height), &height, sizeof height);
     }},
    {"SoundDeclaredInAMovieWithoutSound", false,
     [](std::vector<uint8_t>& m) { m[offsetof(MovieHeader, audioFlags)] = 0xA0; }},

    // --- Payloads ---------------------------------------------------------------------------------
    {"ABadStreamHeaderInTheFirstSoundChunk", true,
     [](std::vector<uint8_t>& m) {
         const auto chunks = Chunks(m);
         m[chunks[NthChunk(chunks, true, 0)].offset + CHUNK_HEADER_BYTES] = 'X';
     }},
    {"AVideoPayloadOfNoise", true,
     [](std::vector<uint8_t>& m) {
         const auto chunks = Chunks(m);
         const ChunkAt video = chunks[NthChunk(chunks, false, 2)];
         uint32_t state = 0x12345678u;
         for (int32_t i = 0; i < video.header.size - CHUNK_HEADER_BYTES - video.header.padCount; ++i) {
             state = state * 1664525u + 1013904223u;
             m[video.offset + CHUNK_HEADER_BYTES + static_cast<size_t>(i)] =
                 static_cast<uint8_t>(state >> 24);
         }
     }},

    // --- Where the data ends: before the frames the header declares, or without a picture -------
    // Frame 4's size word (its first chunk's header follows it; with sound each frame holds a
    // sound chunk and a video chunk).
    {"AZeroFrameSizeInMidMovie", true,
     [](std::vector<uint8_t>& m) { PutInt32(m, Chunks(m)[8].offset - FRAME_SIZE_BYTES, 0); }},
    {"ANegativeFrameSizeInMidMovie", true,
     [](std::vector<uint8_t>& m) { PutInt32(m, Chunks(m)[8].offset - FRAME_SIZE_BYTES, -40); }},
    {"AZeroChunkSizeInMidMovie", false, [](std::vector<uint8_t>& m) { PutInt32(m, Chunks(m)[4].offset, 0); }},
    {"AFrameCountAtTheBottomOfTheRange", true,
     [](std::vector<uint8_t>& m) {
         const int32_t frames = INT32_MIN;
         PutHeaderField(m, offsetof(MovieHeader, frameCount), &frames, sizeof frames);
     }},
    {"MoreFramesDeclaredThanTheDataHolds", true,
     [](std::vector<uint8_t>& m) {
         const int32_t frames = 100;
         PutHeaderField(m, offsetof(MovieHeader, frameCount), &frames, sizeof frames);
     }},
    // Every frame keeps its sound chunk alone: the movie's sound plays with no picture at all.
    {"SoundAndNoPictures", true,
     [](std::vector<uint8_t>& m) {
         std::vector<uint8_t> out(m.begin(), m.begin() + MOVIE_HEADER_BYTES);
         for (const ChunkAt& chunk : Chunks(m)) {
             if (!IsSoundTag(chunk.header.tag)) continue;
             const size_t bytes = (static_cast<size_t>(chunk.header.size) + 3) & ~size_t{3};
             const int32_t frameBytes = static_cast<int32_t>(FRAME_SIZE_BYTES + bytes);
             const uint8_t* word = reinterpret_cast<const uint8_t*>(&frameBytes);
             out.insert(out.end(), word, word + FRAME_SIZE_BYTES);
             out.insert(out.end(), m.begin() + static_cast<long>(chunk.offset),
                        m.begin() + static_cast<long>(chunk.offset + bytes));
         }
         const int32_t dataEnd = static_cast<int32_t>(out.size());
         PutHeaderField(out, offsetof(MovieHeader, dataEnd), &dataEnd, sizeof dataEnd);
         m = out;
     }},

    // --- Found by the fuzz targets ----------------------------------------------------------------
    // The movie header's channel count against the AQD stream's, both ways, and negative total
    // frame counts in the AQD header: sized for one layout and decoded as the other, or filled
    // with silence past the PCM slot, before the sound blocks checked them.
    {"MonoHeaderStereoStream", true,
     [](std::vector<uint8_t>& m) { m[offsetof(MovieHeader, audioFlags)] = 0x20; }},
    {"StereoHeaderMonoStream", true,
     [](std::vector<uint8_t>& m) {
         const auto chunks = Chunks(m);
         m[chunks[NthChunk(chunks, true, 0)].offset + CHUNK_HEADER_BYTES + 28] = 0;
     }},
    {"NegativeStreamFrameCount", true,
     [](std::vector<uint8_t>& m) {
         const auto chunks = Chunks(m);
         PutInt32(m, chunks[NthChunk(chunks, true, 0)].offset + CHUNK_HEADER_BYTES + 12, -1);
     }},
    {"StreamFrameCountNearTheBottom", true,
     [](std::vector<uint8_t>& m) {
         const auto chunks = Chunks(m);
         PutInt32(m, chunks[NthChunk(chunks, true, 0)].offset + CHUNK_HEADER_BYTES + 12, INT32_MIN + 1);
     }},

    // --- Sound whose pictures are empty, or whose sound is tiny -----------------------------------
    {"SoundWithOnlyEmptyPictures", true,
     [](std::vector<uint8_t>& m) {
         Rewrite(m, [](size_t, const ChunkHeader& h, std::vector<uint8_t>& p) {
             if (IsVideoTag(h.tag)) p.clear();
             return true;
         });
     }},
    {"ATinyFirstSoundChunkAndOneEmptyPicture", true,
     [](std::vector<uint8_t>& m) {
         Rewrite(
             m,
             [](size_t, const ChunkHeader& h, std::vector<uint8_t>& p) {
                 if (IsVideoTag(h.tag)) p.clear();
                 if (IsSoundTag(h.tag)) p.resize(AQD_HEADER_BYTES + 64);
                 return true;
             },
             1);
     }},
};

class MalformedMovieTest : public NullDevicesTest, public ::testing::WithParamInterface<MalformedCase> {
protected:
    // The damaged movie, written to a file of its own.
    std::string DamagedMovie(const std::string& suffix) {
        const MalformedCase& c = GetParam();
        std::vector<uint8_t> movie = BaseMovie(c.sound);
        if (movie.empty()) return {};
        c.damage(movie);
        const std::string path = TempMoviePath(std::string("malformed-") + c.name + suffix + ".rvx");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
        EXPECT_TRUE(out.good()) << path;
        return path;
    }
};

TEST_P(MalformedMovieTest, TheEnginePlaysItToOneEndOrRefusesIt) {
    const std::string path = DamagedMovie("");
    ASSERT_FALSE(path.empty());
    TestHost host;
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    params.soundEnabled = GetParam().sound ? 1 : 0;
    params.skipLateFrames = 0;
    params.framesPerSecond = 60.0f;
    MoviePlayer player;
    player.Configure(&params);
    const ResultCode r = player.Play(path.c_str(), &record);
    if (r == OK && !host.WaitForEnd(20000)) FailHung(std::string("a damaged movie: ") + GetParam().name);
    player.Stop();
    EXPECT_EQ(host.Count(NOTIFY_END), r == OK ? 1 : 0) << ResultCodeName(r);
    const PlaybackStats stats = player.Stats();
    EXPECT_EQ(host.Count(NOTIFY_FRAME), stats.framesShown);
    if (r == OK) {
        EXPECT_EQ(stats.ended, 1);
    }
    EXPECT_EQ(Inside(player).streamDoneEvent, nullptr);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_P(MalformedMovieTest, RvxdecDecodesItOrFailsWithOneLine) {
    const std::string path = DamagedMovie("-rvxdec");
    ASSERT_FALSE(path.empty());
    const std::string err = path + ".stderr";
    std::string command = "'" + kRvxdec + "' '" + path + "' --frame-crc '" + path + ".crc' --depth 16";
    if (GetParam().sound) command += " --wav '" + path + ".wav'";
    command += " >/dev/null 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << "rvxdec died of a signal";
    const int status = WEXITSTATUS(raw);
    const std::string message = ReadAll(err);
    EXPECT_EQ(message.find("Sanitizer"), std::string::npos) << message;
    EXPECT_EQ(message.find("runtime error"), std::string::npos) << message;
    if (status == 0) {
        EXPECT_EQ(message, "");
    } else {
        EXPECT_EQ(status, 1) << message;
        ASSERT_FALSE(message.empty());
        EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line: " << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, MalformedMovieTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MalformedCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
