// The three tools that read a movie agree on how it ends: rvxplay plays it headless, rvxdec
// decodes it and rvxprobe walks it, and for every whole, cut or damaged movie of the table they
// give the same exit status, rvxplay and rvxdec the same words after their names (the frame the
// movie stops at, of how many its header declares, and why), and rvxprobe the same frame and
// code in its JSON. Also: the engine's debug lines reach rvxplay's stderr only with --verbose,
// and the frame rate rvxprobe reports is the one the engine paces the pictures by.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "engine/MoviePlayer.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "stream/ChunkHeader.h"
#include "stream/MovieHeader.h"
#include "tests/engine/TestHost.h"
#include "tests/support/RunCommand.h"

namespace {

const std::string kTools = VV_TOOLS_DIR;

std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// The movies of the table: 8 frames of 512 x 16 pixels at 63 frames a second, each frame a
// sound chunk (stereo, 22050 Hz, 350 ADPCM bytes) and a video chunk, as the movie builder
// makes them; with or without sound.
const BuiltMovie& Base(bool sound) {
    static std::optional<BuiltMovie> movies[2];
    std::optional<BuiltMovie>& movie = movies[sound ? 1 : 0];
    if (!movie) {
        MovieBuildOptions options;
        options.frameCount = 8;
        options.width = 512;
        options.height = 16;
        options.framesPerSecond = 63;
        options.sound = sound;
        std::string error;
        movie = MovieBuilder::Build(options, &error);
        EXPECT_TRUE(movie.has_value()) << error;
        if (!movie) movie.emplace();
    }
    return *movie;
}

// Offsets of the frame size words, and of the chunk headers in file order.
struct Layout {
    std::vector<size_t> frames;
    std::vector<size_t> chunks;
    std::vector<bool> video;  // per chunk
};

Layout LayoutOf(const std::vector<uint8_t>& movie) {
    Layout layout;
    size_t at = MOVIE_HEADER_BYTES;
    while (at + 4 <= movie.size()) {
        int32_t frameBytes = 0;
        std::memcpy(&frameBytes, &movie[at], 4);
        if (frameBytes < 4) break;
        layout.frames.push_back(at);
        const size_t end = at + static_cast<size_t>(frameBytes);
        for (size_t c = at + 4; c + CHUNK_HEADER_BYTES <= end;) {
            ChunkHeader h{};
            std::memcpy(&h, &movie[c], sizeof h);
            layout.chunks.push_back(c);
            layout.video.push_back(IsVideoTag(h.tag));
            c += (static_cast<size_t>(h.size) + 3) & ~size_t{3};
        }
        at = end;
    }
    return layout;
}

void PutInt32(std::vector<uint8_t>& movie, size_t at, int32_t value) {
    std::memcpy(&movie[at], &value, sizeof value);
}

struct EndingCase {
    const char* name;
    bool sound;
    std::function<void(std::vector<uint8_t>& movie, const Layout& layout)> damage;
    ResultCode ending;   // OK: the movie plays whole
    int32_t stopFrame;   // the first frame not played (the pictures that play)
    int32_t declared;    // the header's frame count
    bool complete;       // rvxprobe's "complete"
    bool playsOnlyUpTo;  // rvxprobe's problem ends with "it plays only up to frame N of M"
};

void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.name;
}

const EndingCase kEndings[] = {
    {"TheWholeMovie", true, nullptr, OK, 8, 8, true, false},
    {"TheWholeMovieWithoutSound", false, nullptr, OK, 8, 8, true, false},
    {"CutInsideAPicture", true, [](std::vector<uint8_t>& m, const Layout& l) { m.resize(l.chunks[11] + 20); },
     ERR_FILE_TRUNCATED, 5, 8, false, true},
    {"CutInsideAChunkHeader", false,
     [](std::vector<uint8_t>& m, const Layout& l) { m.resize(l.chunks[4] + 5); }, ERR_FILE_TRUNCATED, 4, 8,
     false, true},
    {"CutAtTheEndOfAFrame", true, [](std::vector<uint8_t>& m, const Layout& l) { m.resize(l.frames[6]); },
     ERR_FILE_TRUNCATED, 6, 8, false, true},
    {"TheLastChunkSizePastTheEndOfTheFile", true,
     [](std::vector<uint8_t>& m, const Layout& l) {
         int32_t size = 0;
         std::memcpy(&size, &m[l.chunks.back()], 4);
         PutInt32(m, l.chunks.back(), size + 4096);
     },
     ERR_FILE_TRUNCATED, 7, 8, false, true},
    {"AZeroFrameSizeInMidMovie", true,
     [](std::vector<uint8_t>& m, const Layout& l) { PutInt32(m, l.frames[4], 0); }, ERR_DATA_ENDS_EARLY, 4, 8,
     false, true},
    {"ANegativeFrameSizeInMidMovie", true,
     [](std::vector<uint8_t>& m, const Layout& l) { PutInt32(m, l.frames[4], -40); }, ERR_DATA_ENDS_EARLY, 4,
     8, false, true},
    {"AZeroChunkSizeInMidMovie", false,
     [](std::vector<uint8_t>& m, const Layout& l) { PutInt32(m, l.chunks[3], 0); }, ERR_DATA_ENDS_EARLY, 3, 8,
     false, true},
    {"AHeaderThatDeclaresMoreFramesThanItsData", true,
     [](std::vector<uint8_t>& m, const Layout&) { PutInt32(m, offsetof(MovieHeader, frameCount), 12); },
     ERR_DATA_ENDS_EARLY, 8, 12, false, true},
    {"AHeaderThatDeclaresOneFrameMore", true,
     [](std::vector<uint8_t>& m, const Layout&) { PutInt32(m, offsetof(MovieHeader, frameCount), 9); }, OK, 8,
     9, true, false},
    {"TheLowestFrameCount", true,
     [](std::vector<uint8_t>& m, const Layout&) {
         PutInt32(m, offsetof(MovieHeader, frameCount), INT32_MIN);
     },
     OK, 8, INT32_MIN, true, false},
    {"ACorruptChunkTag", true,
     [](std::vector<uint8_t>& m, const Layout& l) {
         const uint16_t tag = 0x5A5A;
         std::memcpy(&m[l.chunks[11] + 4], &tag, sizeof tag);
     },
     ERR_BAD_CHUNK_TAG, 5, 8, false, false},
    // Every frame holds its sound chunk alone.
    {"SoundAndNoPictures", true,
     [](std::vector<uint8_t>& m, const Layout& l) {
         std::vector<uint8_t> out(m.begin(), m.begin() + MOVIE_HEADER_BYTES);
         for (size_t i = 0; i < l.chunks.size(); ++i) {
             if (l.video[i]) continue;
             ChunkHeader h{};
             std::memcpy(&h, &m[l.chunks[i]], sizeof h);
             const size_t bytes =
                 CHUNK_HEADER_BYTES + ((static_cast<size_t>(h.size) - CHUNK_HEADER_BYTES + 3) & ~3u);
             const int32_t frameBytes = static_cast<int32_t>(4 + bytes);
             const uint8_t* size = reinterpret_cast<const uint8_t*>(&frameBytes);
             out.insert(out.end(), size, size + 4);
             out.insert(out.end(), m.begin() + static_cast<long>(l.chunks[i]),
                        m.begin() + static_cast<long>(l.chunks[i] + bytes));
         }
         const int32_t dataEnd = static_cast<int32_t>(out.size());
         std::memcpy(&out[offsetof(MovieHeader, dataEnd)], &dataEnd, 4);
         m = out;
     },
     ERR_NO_PICTURES, 0, 8, true, false},
};

// The one line each of rvxplay and rvxdec ends such a movie with, after its own name.
std::string EndWords(const EndingCase& c) {
    return "ended early at frame " + std::to_string(c.stopFrame) + " of " + std::to_string(c.declared) +
           ": " + ResultCodeMeaning(c.ending) + " (" + ResultCodeName(c.ending) + ")";
}

// rvxplay's lines but for its progress lines.
std::vector<std::string> ReasonLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" frames shown, ") == std::string::npos) lines.push_back(line);
    }
    return lines;
}

// A flat JSON object's values by key, as text (strings without their quotes).
std::map<std::string, std::string> JsonFields(const std::string& text) {
    std::map<std::string, std::string> fields;
    size_t i = text.find('{');
    while (i != std::string::npos && i < text.size()) {
        const size_t keyStart = text.find('"', i);
        if (keyStart == std::string::npos) break;
        const size_t keyEnd = text.find('"', keyStart + 1);
        const std::string key = text.substr(keyStart + 1, keyEnd - keyStart - 1);
        size_t v = keyEnd + 2;
        std::string value;
        if (text[v] == '"') {
            for (++v; v < text.size() && text[v] != '"'; ++v) {
                if (text[v] == '\\') ++v;
                value += text[v];
            }
            ++v;
        } else {
            while (v < text.size() && text[v] != ',' && text[v] != '}') value += text[v++];
        }
        fields[key] = value;
        i = v;
    }
    return fields;
}

std::string WriteMovie(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = TempMoviePath(name + ".rvx");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
    return path;
}

class ToolAgreementTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(ToolAgreementTest, RvxplayRvxdecAndRvxprobeAgreeOnTheEnding) {
    const EndingCase& c = GetParam();
    std::vector<uint8_t> bytes = Base(c.sound).bytes;
    ASSERT_FALSE(bytes.empty());
    if (c.damage) c.damage(bytes, LayoutOf(Base(c.sound).bytes));
    const std::string path = WriteMovie(std::string("agree-") + c.name, bytes);
    const int status = c.ending == OK ? 0 : 1;

    const vv_test::CommandRun play =
        vv_test::RunCommand(Quote(kTools + "/rvxplay") + " --headless " + Quote(path) + " 2>&1 </dev/null");
    EXPECT_EQ(play.status, status) << play.output;
    const std::vector<std::string> reasons = ReasonLines(play.output);
    if (status == 0) {
        EXPECT_TRUE(reasons.empty()) << play.output;
    } else {
        ASSERT_EQ(reasons.size(), 1u) << play.output;
        EXPECT_EQ(reasons[0], "rvxplay: " + path + " " + EndWords(c));
    }

    const vv_test::ToolRun dec =
        vv_test::RunTool(Quote(kTools + "/rvxdec") + " " + Quote(path) + " --frame-crc /dev/null" +
                         (c.sound ? " --wav /dev/null" : ""));
    EXPECT_EQ(dec.status, status) << dec.err;
    EXPECT_EQ(dec.err, status == 0 ? std::string() : "rvxdec: " + path + ": " + EndWords(c) + "\n");

    const vv_test::ToolRun probe = vv_test::RunTool(Quote(kTools + "/rvxprobe") + " --json " + Quote(path));
    ASSERT_EQ(probe.status, 0) << probe.err;
    std::map<std::string, std::string> json = JsonFields(probe.out);
    EXPECT_EQ(json["playable"], status == 0 ? "true" : "false") << probe.out;
    EXPECT_EQ(json["complete"], c.complete ? "true" : "false") << probe.out;
    EXPECT_EQ(json["framesReadable"], std::to_string(c.stopFrame)) << probe.out;
    if (c.ending == OK || c.ending == ERR_NO_PICTURES) {
        EXPECT_EQ(json["end"], "end of data");
    } else {
        EXPECT_EQ(json["end"], ResultCodeName(c.ending));
    }
    if (status != 0) {
        EXPECT_NE(json["problem"].find(ResultCodeName(c.ending)), std::string::npos) << json["problem"];
    }
    if (c.playsOnlyUpTo) {
        const std::string upTo = "; it plays only up to frame " + std::to_string(c.stopFrame) + " of " +
                                 std::to_string(c.declared);
        EXPECT_TRUE(json["problem"].ends_with(upTo)) << json["problem"];
    }
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Endings, ToolAgreementTest, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<EndingCase>& info) {
                             return std::string(info.param.name);
                         });

// A cut movie exported: the decode reports the cut, so the export is a failure too.
TEST(ToolAgreement, AnExportOfACutMovieFails) {
    const vv_test::ToolRun help = vv_test::RunTool(Quote(kTools + "/rvxdec") + " --help");
    if (help.out.find("cannot export") != std::string::npos)
        GTEST_SKIP() << "rvxdec is built without --export";
    std::vector<uint8_t> bytes = Base(true).bytes;
    const Layout layout = LayoutOf(bytes);
    bytes.resize(layout.chunks[11] + 20);
    const std::string path = WriteMovie("agree-export-cut", bytes);
    const std::string out = TempMoviePath("agree-export-cut.mkv");
    const vv_test::ToolRun dec =
        vv_test::RunTool(Quote(kTools + "/rvxdec") + " " + Quote(path) + " --export " + Quote(out));
    EXPECT_EQ(dec.status, 1) << dec.err;
    EXPECT_NE(dec.err.find("rvxdec: " + path +
                           ": ended early at frame 5 of 8: the file ends before the movie data it declares "
                           "(ERR_FILE_TRUNCATED)\n"),
              std::string::npos)
        << dec.err;
    std::remove(path.c_str());
    std::remove(out.c_str());
}

// The engine's debug lines (a sound stream it refuses) stay off rvxplay's stderr, which holds
// rvxplay's own line alone (besides its progress lines); --verbose adds them.
TEST(ToolAgreement, TheEngineLinesReachRvxplaysStderrOnlyWithVerbose) {
    struct Case {
        const char* name;
        std::function<void(MovieBuildOptions&)> shape;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* engineLine;
    } cases[] = {
        {"a first sound chunk whose stream header is not AQD",
         [](MovieBuildOptions& o) { o.badAqdMagic = true; }, nullptr, "adpcm error in SendFirstSoundBlock()"},
        {"a mono header over a stereo stream", nullptr,
         [](std::vector<uint8_t>& m) { m[offsetof(MovieHeader, audioFlags)] = 0x20; },
         "adpcm stream is stereo but the movie header says mono in SendFirstSoundBlock()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieBuildOptions options;
        options.frameCount = 8;
        options.width = 512;
        options.height = 16;
        options.framesPerSecond = 63;
        if (c.shape) c.shape(options);
        std::string error;
        std::optional<BuiltMovie> built = MovieBuilder::Build(options, &error);
        ASSERT_TRUE(built.has_value()) << error;
        if (c.damage) c.damage(built->bytes);
        const std::string path = WriteMovie("agree-verbose", built->bytes);
        const std::string reason =
            "rvxplay: " + path +
            " ended early at frame 0 of 8: the movie's sound could not be decoded (ERR_ADPCM)";
        for (const bool verbose : {false, true}) {
            SCOPED_TRACE(verbose ? "--verbose" : "without --verbose");
            const vv_test::CommandRun run =
                vv_test::RunCommand(Quote(kTools + "/rvxplay") + " --headless" +
                                    (verbose ? " --verbose " : " ") + Quote(path) + " 2>&1 </dev/null");
            EXPECT_EQ(run.status, 1) << run.output;
            const std::vector<std::string> lines = ReasonLines(run.output);
            const std::vector<std::string> expected =
                verbose ? std::vector<std::string>{c.engineLine, reason} : std::vector<std::string>{reason};
            EXPECT_EQ(lines, expected) << run.output;
        }
        std::remove(path.c_str());
    }
}

// rvxdec's --verbose: its walk traced on stderr, a line a frame and a chunk and one for the
// end of the data, before its one error line; without it the error line alone.
TEST(ToolAgreement, RvxdecTracesItsWalkOnlyWithVerbose) {
    std::vector<uint8_t> bytes = Base(false).bytes;
    const Layout layout = LayoutOf(bytes);
    bytes.resize(layout.chunks[2] + 20);  // inside the third picture
    const std::string path = WriteMovie("agree-rvxdec-verbose", bytes);
    const std::string error =
        "rvxdec: " + path +
        ": ended early at frame 2 of 8: the file ends before the movie data it declares "
        "(ERR_FILE_TRUNCATED)\n";
    const std::string command = Quote(kTools + "/rvxdec") + " " + Quote(path) + " --frame-crc /dev/null";
    const vv_test::ToolRun quiet = vv_test::RunTool(command);
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.err, error);
    const vv_test::ToolRun verbose = vv_test::RunTool(command + " --verbose");
    EXPECT_EQ(verbose.status, 1);
    const std::string prefix = "rvxdec: " + path + ": ";
    std::vector<std::string> lines;
    std::istringstream in(verbose.err);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    ASSERT_EQ(lines.size(), 7u) << verbose.err;  // 3 frames, 2 whole chunks, the end, the error
    EXPECT_EQ(lines[0], prefix + "frame 0 at byte 64: " +
                            std::to_string(layout.frames[1] - layout.frames[0]) + " bytes\n");
    EXPECT_EQ(lines[1].rfind(prefix + "chunk IV at byte 68: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[5], prefix + "the file ends at byte " + std::to_string(bytes.size()) +
                            ", before its end of data at byte " + std::to_string(Base(false).bytes.size()) +
                            "; 2 of the 8 declared frames walked whole: ERR_FILE_TRUNCATED\n");
    EXPECT_EQ(lines[6], error);
    std::remove(path.c_str());
}

// The frame rate rvxprobe reports for a movie with sound is the one the engine paces its
// pictures by, also when the first sound chunk's ADPCM bytes are no multiple of 32 (the rate
// takes a thirty-second of them, rounded down, as the engine does).
TEST(ToolAgreement, TheProbedFrameRateIsTheOneTheEnginePlaysAt) {
    ASSERT_TRUE(VvSelectScreen(VvScreenSettings{}));
    VvSelectSoundDevice(VvSoundDevice::Null);
    // Stereo at 22050 Hz, 15 frames a second: the first sound chunk holds the 32-byte stream
    // header and 32 x 1470 ADPCM bytes, cut here to fewer.
    for (const int32_t adpcmBytes : {23535, 47020, 2017}) {
        SCOPED_TRACE(adpcmBytes);
        ASSERT_NE(adpcmBytes % 32, 0);
        MovieBuildOptions options;
        options.frameCount = 40;
        options.width = 512;
        options.height = 16;
        options.firstSoundChunkBytes = 32 + adpcmBytes;
        std::string error;
        const std::string path = TempMoviePath("agree-rate-" + std::to_string(adpcmBytes) + ".rvx");
        ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

        float enginePaces = 0.0f;
        {
            TestHost host;
            host.SetComputeCrc(false);
            PlaybackHost record = host.Record();
            PlayerParams params;
            params.fullScreen = 0;
            MoviePlayer player;
            player.Configure(&params);
            ASSERT_EQ(player.Play(path.c_str(), &record), OK);
            EXPECT_TRUE(host.WaitForFrames(1, 20000));
            enginePaces = player.Stats().framesPerSecond;
            player.RequestStop();
            player.Stop();
        }
        const vv_test::ToolRun probe =
            vv_test::RunTool(Quote(kTools + "/rvxprobe") + " --json " + Quote(path));
        ASSERT_EQ(probe.status, 0) << probe.err;
        std::map<std::string, std::string> json = JsonFields(probe.out);
        const float expected = 88200.0f / static_cast<float>((adpcmBytes / 32) * 4);
        EXPECT_FLOAT_EQ(enginePaces, expected);
        // rvxprobe prints six significant digits.
        EXPECT_NEAR(std::stod(json["framesPerSecond"]), enginePaces, enginePaces * 1e-5) << probe.out;
        EXPECT_NEAR(std::stod(json["soundFramesPerSecond"]), enginePaces, enginePaces * 1e-5) << probe.out;
        std::remove(path.c_str());
    }
}

}  // namespace
