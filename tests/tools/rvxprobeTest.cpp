// rvxprobe and rvxmake as people run them: the binaries on movies made by the writer, their
// JSON keys and values, text output, error lines and exit statuses.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "authoring/MovieWriter.h"
#include "tests/stream/StreamTestSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempFolder.h"

using vvtest::TempFile;

namespace {

using vv_test::ToolRun;

using vv_test::RunTool;

// Makes one shell word of a path. The quotes are added without escaping, so s must not hold a
// single quote itself.
std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// The command lines of the two tools. Appended, not added: GCC 12 at -O2 warns falsely about
// the bounds of a temporary string added to a literal.
std::string ToolCommand(const char* tool, const std::string& args) {
    // The tool's path and args go in as they are, and the caller quotes what needs it. The path
    // must therefore be a single shell word, while args may hold several options or be empty,
    // which leaves a trailing space.
    std::string command = tool;
    command += ' ';
    command += args;
    return command;
}

std::string Probe(const std::string& args) {
    return ToolCommand(RVXPROBE_PATH, args);
}

std::string Rvxmake(const std::string& args) {
    return ToolCommand(RVXMAKE_PATH, args);
}

// A flat JSON object of strings, integers and booleans, keys in their order of appearance.
std::vector<std::pair<std::string, std::string>> ParseFlatJson(const std::string& text) {
    // Walks the text with one index, i, from the first brace to the closing one. It accepts
    // compact JSON only: a space before a key or a colon makes the result empty, as does text
    // without a brace. An empty result then shows up as missing keys in the test that called it.
    std::vector<std::pair<std::string, std::string>> fields;
    size_t i = text.find('{');
    if (i == std::string::npos) return fields;
    ++i;
    // Expects i on the opening quote and leaves it just past the closing one. If there is no quote
    // it returns false and does not move i.
    auto readString = [&](std::string& s) {
        if (text[i] != '"') return false;
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            // The backslash is dropped and the character after it taken literally, so an escaped
            // quote does not end the string. Escapes that stand for another character, such as a
            // newline, are not translated.
            if (text[i] == '\\') ++i;
            s += text[i];
        }
        ++i;
        return true;
    };
    while (i < text.size() && text[i] != '}') {
        std::string key, value;
        // A malformed field throws away the fields read before it, so a test cannot pass on the
        // first half of a broken object.
        if (!readString(key) || text[i] != ':') return {};
        ++i;
        if (text[i] == '"') {
            // A bare value is kept as its text up to the next comma or brace. Numbers and booleans
            // are therefore compared as strings such as "3" or "true", and a nested object or
            // array would be cut at its first comma.
            if (!readString(value)) return {};
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '}') value += text[i++];
        }
        fields.emplace_back(key, value);
        if (text[i] == ',') ++i;
    }
    return fields;
}

// For lookups by key. The order is lost and a repeated key keeps its last value, so the test of
// the key order calls ParseFlatJson itself.
std::map<std::string, std::string> JsonOf(const std::string& text) {
    std::map<std::string, std::string> m;
    for (auto& [k, v] : ParseFlatJson(text)) m[k] = v;
    return m;
}

// Filler for chunk data. The tests that use it check sizes, counts and tags, so the content does
// not have to be a real picture or sound.
std::vector<uint8_t> Bytes(size_t n) {
    return std::vector<uint8_t>(n, 0x42);
}

// Comparing the whole vector makes a missing, an additional or a moved key fail. A change of the
// JSON report therefore has to be made in this list too, at the same place.
TEST(Rvxprobe, JsonHasExactlyTheKeysInOrder) {
    MovieWriter writer;
    writer.AddFrame(CHUNK_TAG_IV, Bytes(10));
    TempFile movie(writer.Finish());
    const ToolRun run = RunTool(Probe("--json " + Quote(movie.path())));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> keys;
    for (auto& [k, v] : ParseFlatJson(run.out)) keys.push_back(k);
    const std::vector<std::string> expected = {"format",
                                               "version",
                                               "width",
                                               "height",
                                               "depth",
                                               "audioFlags",
                                               "hasSound",
                                               "channels",
                                               "sampleRate",
                                               "dataEnd",
                                               "frameCount",
                                               "framesWalked",
                                               "videoChunks",
                                               "soundChunks",
                                               "videoBytes",
                                               "soundBytes",
                                               "largestChunk",
                                               "end",
                                               "soundFramesPerSecond",
                                               "durationMs",
                                               "framesPerSecond",
                                               "codec",
                                               "playable",
                                               "problem",
                                               "complete",
                                               "framesReadable"};
    EXPECT_EQ(keys, expected) << run.out;
}

// The expected sizes follow from the layout. A frame is a size word of 4 bytes, a chunk header of
// 8 and the data padded to a multiple of four: 10 bytes are stored as 12, so a frame takes 24.
// Three such frames after the 64-byte header end at 64 + 3 * 24 = 136, the dataEnd of the silent
// movie. The byte totals count the data without its padding.
TEST(Rvxprobe, ReportsHeaderAndWalkOfWriterMadeMovies) {
    // Three silent frames; the worked pair of a sound and a video chunk; sound flags.
    MovieWriter silent;
    for (int i = 0; i < 3; ++i) silent.AddFrame(CHUNK_TAG_IV, Bytes(10));
    MovieWriter mixed;
    // The field is a signed byte, in which 0xA0 is negative, yet the report is expected to give
    // 160, the unsigned value.
    mixed.Header().audioFlags = static_cast<int8_t>(0xA0);
    mixed.Header().width = 1024;
    mixed.Header().height = 768;
    mixed.Header().depth = 15;
    mixed.BeginFrame();
    mixed.AddChunk(CHUNK_TAG_AA, Bytes(6));
    // The ten data bytes are what counts here as well: videoBytes is 10 + 1500 = 1510 and
    // soundBytes 6 + 33 = 39.
    mixed.AddChunk(CHUNK_TAG_IV, Bytes(10), ChunkPadding::Counted);
    mixed.EndFrame();
    mixed.BeginFrame();
    mixed.AddChunk(CHUNK_TAG_BB, Bytes(33));
    mixed.AddChunk(CHUNK_TAG_IX, Bytes(1500));
    mixed.EndFrame();
    MovieWriter corrupt;
    corrupt.AddFrame(CHUNK_TAG_IV, Bytes(10));
    // The frame with the unknown tag still counts as walked but its chunk does not count as video,
    // hence framesWalked 2 and videoChunks 1. The good frame after it is not reached.
    corrupt.AddFrame(0x5A5A, Bytes(10));
    corrupt.AddFrame(CHUNK_TAG_IV, Bytes(10));
    MovieWriter terminated;
    terminated.AddFrame(CHUNK_TAG_IX, Bytes(7));
    // The zero stands where the next frame's size word would be and ends the walk there. The 40
    // bytes after it must not change the totals: framesWalked stays 1 and videoBytes 7.
    terminated.WriteInt32(0);
    terminated.WriteRaw(Bytes(40));
    // First sound chunks that hold the 32-byte stream header and the sound of 32 movie frames:
    // 735 ADPCM bytes a frame are 30 fps in stereo at 22050 Hz (one byte a sample frame), 15 fps
    // in mono at 22050 Hz (two sample frames a byte); 1470 bytes are 15 fps in mono at 44100 Hz.
    auto withFirstSound = [](int8_t audioFlags, size_t adpcmBytesPerFrame, bool pictureFirst) {
        // With 735 bytes a frame the first sound chunk is 32 + 32 * 735 = 23552 bytes. The rate
        // comes back out of it: (23552 - 32) / 32 = 735 bytes a frame, and 22050 / 735 = 30 in
        // stereo. In mono a byte holds two sample frames, so 22050 / 1470 = 15.
        MovieWriter w;
        w.Header().audioFlags = audioFlags;
        w.BeginFrame();
        // The first sound chunk need not be the first chunk of its frame: with the picture in
        // front of it the same rate must come out.
        if (pictureFirst) w.AddChunk(CHUNK_TAG_IV, Bytes(10));
        w.AddChunk(CHUNK_TAG_AA, Bytes(32 + 32 * adpcmBytesPerFrame));
        if (!pictureFirst) w.AddChunk(CHUNK_TAG_IV, Bytes(10));
        w.EndFrame();
        w.BeginFrame();
        w.AddChunk(CHUNK_TAG_BB, Bytes(adpcmBytesPerFrame));
        w.AddChunk(CHUNK_TAG_IV, Bytes(10));
        w.EndFrame();
        return w.Finish();
    };

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // Holds just the keys a case is about. Keys that are not listed are not checked for that
        // movie.
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"silent",
         silent.Finish(),
         {{"format", "RVX6"},
          {"version", "6"},
          {"width", "640"},
          {"height", "480"},
          {"depth", "16"},
          {"audioFlags", "0"},
          {"hasSound", "false"},
          {"channels", "1"},
          {"sampleRate", "0"},
          {"dataEnd", "136"},
          {"frameCount", "3"},
          {"framesWalked", "3"},
          {"videoChunks", "3"},
          {"soundChunks", "0"},
          {"videoBytes", "30"},
          {"soundBytes", "0"},
          {"largestChunk", "10"},
          {"end", "end of data"},
          {"soundFramesPerSecond", "0"}}},
        {"mixed",
         mixed.Finish(),
         {{"width", "1024"},
          {"height", "768"},
          {"depth", "15"},
          {"audioFlags", "160"},
          {"hasSound", "true"},
          {"channels", "2"},
          {"sampleRate", "22050"},
          {"frameCount", "2"},
          {"framesWalked", "2"},
          {"videoChunks", "2"},
          {"soundChunks", "2"},
          {"videoBytes", "1510"},
          {"soundBytes", "39"},
          {"largestChunk", "1500"},
          {"end", "end of data"},
          {"soundFramesPerSecond", "0"}}},  // a first sound chunk of 6 bytes implies no rate
        {"corrupt tag",
         corrupt.Finish(),
         {{"framesWalked", "2"}, {"videoChunks", "1"}, {"end", "ERR_BAD_CHUNK_TAG"}}},
        {"zero frame size",
         terminated.Finish(),
         {{"framesWalked", "1"}, {"videoBytes", "7"}, {"end", "end of data"}}},
        {"30 fps stereo 22050 Hz",
         withFirstSound(static_cast<int8_t>(0xA0), 735, false),
         {{"soundChunks", "2"}, {"soundFramesPerSecond", "30"}}},
        {"15 fps mono 22050 Hz", withFirstSound(0x20, 735, false), {{"soundFramesPerSecond", "15"}}},
        {"15 fps mono 44100 Hz, after the picture",
         withFirstSound(0x40, 1470, true),
         {{"soundFramesPerSecond", "15"}}},
        {"sound chunks in a movie without sound",
         withFirstSound(0x00, 735, false),
         {{"soundChunks", "2"}, {"soundFramesPerSecond", "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile movie(c.bytes);
        const ToolRun run = RunTool(Probe("--json " + Quote(movie.path())));
        // Status 0 and an empty stderr are expected for the corrupt movie too. Damage in the data
        // is a finding of the report, while a movie that cannot be opened is a failure of the
        // tool.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto json = JsonOf(run.out);
        for (const auto& [key, value] : c.expected) {
            SCOPED_TRACE(key);
            // Stops the test before at() would throw on a missing key, and prints the whole output
            // with the failure.
            ASSERT_TRUE(json.count(key)) << run.out;
            EXPECT_EQ(json.at(key), value);
        }
    }
}

// The rate at the end of the list comes from a first sound chunk of 100 bytes. Without the 32-byte
// stream header 68 bytes are left, and 68 / 32 in whole numbers is 2 bytes a movie frame. In mono
// these are 4 sample frames, and 44100 / 4 = 11025.
TEST(Rvxprobe, TextOutputNamesEveryValue) {
    MovieWriter writer;
    writer.Header().audioFlags = 0x40;
    writer.AddFrame(CHUNK_TAG_AA, Bytes(100));
    writer.AddFrame(CHUNK_TAG_IV, Bytes(200));
    TempFile movie(writer.Finish());
    const ToolRun run = RunTool(Probe(Quote(movie.path())));
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line :
         {"magic:        RVX6\n", "version:      6\n", "audioFlags:   0x40 (mono, 44100 Hz)\n",
          "sampleRate:   44100\n", "frameCount:   2\n", "framesWalked: 2\n", "videoChunks:  1 (200 bytes)\n",
          "soundChunks:  1 (100 bytes)\n", "largestChunk: 200 bytes\n", "end:          end of data\n",
          "soundFramesPerSecond: 11025\n"}) {
        // The newline in the searched text pins the end of the value, so 6 does not match 60. The
        // order of the lines is not checked here.
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "in:\n" << run.out;
    }
}

TEST(Rvxprobe, MoviesThatCannotBeOpenedGiveOneLineAndStatusOne) {
    MovieWriter plq;
    // This header also gets another width and depth, yet the format error is the one expected: the
    // magic decides before those fields do.
    std::memcpy(plq.Header().magic, "PLQ2", 4);
    plq.Header().width = 500;
    plq.Header().depth = 8;
    MovieWriter wide;
    wide.Header().width = 700;
    MovieWriter magic;
    std::memcpy(magic.Header().magic, "RIFF", 4);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* code;
    } cases[] = {
        {"empty file", {}, "ERR_SEEK (-34): the file is empty or cannot be positioned"},
        {"not a movie", magic.Finish(), "ERR_BAD_FORMAT (-4): not an RVX6 movie"},
        {"version 5", plq.Finish(), "ERR_BAD_FORMAT (-4): not an RVX6 movie"},
        {"width 700", wide.Finish(), "ERR_BAD_WIDTH (-14): unsupported frame width"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile movie(c.bytes);
        // With --json a failed open gives the same line on stderr and nothing on stdout, so a
        // script reading the JSON finds no half object.
        for (const char* mode : {"", "--json "}) {
            const ToolRun run = RunTool(Probe(mode + Quote(movie.path())));
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, std::string("rvxprobe: ") + movie.path() + ": " + c.code + "\n");
        }
    }
    // Names that are no movie file: the file system's words, not only the reader's code.
    const vv_test::TempFolder temp("not-a-file");
    const std::string folder = temp.Path();
    struct NotAFile {
        std::string path;
        const char* words;
    } names[] = {{"/nonexistent/movie.rvx", "no such file"}, {folder, "is a directory"}};
    for (const NotAFile& n : names) {
        SCOPED_TRACE(n.path);
        const ToolRun run = RunTool(Probe(Quote(n.path)));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // Both names give the same code, ERR_CANNOT_OPEN. The words after it are what tells a
        // missing file from a folder.
        EXPECT_EQ(run.err, "rvxprobe: " + n.path + ": ERR_CANNOT_OPEN (-7): " + n.words + "\n");
    }
}

// What a person asks first, on movies made by the movie builder: the duration at the rate the
// player paces by, the codec by the header's mark, and whether the movie plays here, with the
// reason when it does not. "alone" is a copy of rvxprobe in a folder without decoder libraries.
TEST(Rvxprobe, TellsDurationCodecAndWhetherTheMoviePlaysHere) {
    // Returns a value, so it has to use EXPECT_TRUE: the ASSERT macros work only in functions that
    // return void. When a build fails it returns no bytes, and the case then fails as an empty
    // file that rvxprobe cannot open.
    auto build = [](MovieBuildOptions o) {
        std::string error;
        auto built = MovieBuilder::Build(o, &error);
        EXPECT_TRUE(built.has_value()) << error;
        return built ? built->bytes : std::vector<uint8_t>{};
    };
    // 45 frames at 30 a second last 1500 ms. The mono movie sets no rate and is expected at 15, so
    // its 20 frames last 1333.3 ms, reported as 1333. The silent one lasts 12 / 15 s = 800 ms.
    MovieBuildOptions stereo30;
    stereo30.frameCount = 45;
    stereo30.framesPerSecond = 30;
    MovieBuildOptions mono44;
    mono44.frameCount = 20;
    mono44.width = 512;
    mono44.height = 384;
    mono44.channels = 1;
    mono44.sampleRate = 44100;
    MovieBuildOptions silent;
    silent.frameCount = 12;
    silent.sound = false;
    MovieBuildOptions thirteen;  // 13 / 15 s = 866.67 ms
    thirteen.frameCount = 13;
    thirteen.sound = false;
    MovieBuildOptions broken;
    broken.frameCount = 10;
    // Chunks count from 0 here: frame n, from 0, has its sound at 2n and its picture at 2n + 1, so
    // 9 is the picture of frame 4. The expected text says "after 5 frames" because the frame with
    // the bad tag is counted as walked.
    broken.corruptTagAtChunk = 9;  // sound and video chunk a frame: the fifth frame's picture
    MovieBuildOptions badSound;
    badSound.frameCount = 10;
    badSound.badAqdMagic = true;
    std::vector<uint8_t> unmarked = build(silent);
    // Clears the codec mark in the header and nothing else. The movie is otherwise the silent one
    // above, so the change from playable to not playable comes from the mark alone.
    std::memset(unmarked.data() + 32, 0, 8);

    const std::string bundled = "bundled MS Video-1";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool alone;
        std::map<std::string, std::string> expected;
        const char* lastLine;
    } cases[] = {
        {"stereo 22050 Hz at 30 fps",
         build(stereo30),
         false,
         {{"durationMs", "1500"},
          {"framesPerSecond", "30"},
          {"codec", bundled},
          {"playable", "true"},
          {"problem", ""}},
         "playable:     yes\n"},
        {"mono 44100 Hz at 15 fps",
         build(mono44),
         false,
         {{"durationMs", "1333"}, {"framesPerSecond", "15"}, {"codec", bundled}, {"playable", "true"}},
         "playable:     yes\n"},
        {"no sound: the player's 15 fps",
         build(silent),
         false,
         {{"durationMs", "800"}, {"framesPerSecond", "15"}, {"codec", bundled}, {"playable", "true"}},
         "playable:     yes\n"},
        {"13 frames at 15 fps: the duration rounded to the nearest millisecond",
         build(thirteen),
         false,
         {{"durationMs", "867"}, {"framesPerSecond", "15"}, {"playable", "true"}},
         "playable:     yes\n"},
        {"another codec",
         unmarked,
         false,
         {{"codec", "unknown: needs a decoder library for width 640"},
          {"playable", "false"},
          {"problem",
           "its codec is not the bundled one, and the decoder library for width 640 here does not read it"}},
         "playable:     no: its codec is not the bundled one, and the decoder library for width 640 here "
         "does not "
         "read it\n"},
        {"no decoder library here",
         build(silent),
         true,
         {{"codec", bundled},
          {"playable", "false"},
          {"problem", "no decoder library for width 640 is installed here"}},
         "playable:     no: no decoder library for width 640 is installed here\n"},
        {"broken data",
         build(broken),
         false,
         {{"end", "ERR_BAD_CHUNK_TAG"},
          {"playable", "false"},
          {"problem",
           "its data breaks off after 5 frames (ERR_BAD_CHUNK_TAG: a chunk carries an unknown tag)"}},
         "playable:     no: its data breaks off after 5 frames (ERR_BAD_CHUNK_TAG: a chunk carries an "
         "unknown tag)\n"},
        {"sound that cannot be decoded",
         build(badSound),
         false,
         {{"playable", "false"},
          {"problem", "its sound cannot be decoded: the sound stream header is not an AQD 1.20 header"}},
         "playable:     no: its sound cannot be decoded: the sound stream header is not an AQD 1.20 "
         "header\n"},
    };
    const vv_test::TempFolder aloneDir("rvxprobe-alone");
    const std::string alone = aloneDir.Path() + "/rvxprobe";
    // The copy keeps the permissions of the file, so it can be run. Its folder holds nothing else,
    // which is what makes the search for a decoder library fail.
    std::filesystem::copy_file(RVXPROBE_PATH, alone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile movie(c.bytes);
        const std::string tool = c.alone ? alone : std::string(RVXPROBE_PATH);
        const ToolRun json = RunTool(ToolCommand(tool.c_str(), "--json " + Quote(movie.path())));
        ASSERT_EQ(json.status, 0) << json.err;
        auto fields = JsonOf(json.out);
        for (const auto& [key, value] : c.expected) {
            SCOPED_TRACE(key);
            // A missing key is compared as "(missing)" instead of throwing, so the remaining keys
            // of the case are still checked.
            EXPECT_EQ(fields.count(key) ? fields.at(key) : "(missing)", value) << json.out;
        }
        const ToolRun text = RunTool(ToolCommand(tool.c_str(), Quote(movie.path())));
        ASSERT_EQ(text.status, 0) << text.err;
        // The report ends with a newline, so the search starts one character before it and finds
        // the newline in front of the last line. For "a\nb\n" it starts at index 2, finds index 1,
        // and the last line is "b\n", with its newline.
        const size_t last = text.out.rfind('\n', text.out.size() - 2);
        EXPECT_EQ(text.out.substr(last + 1), c.lastLine);
        // Ties the text report to the JSON report of the same movie: codec and duration must be
        // the same in both. The duration is matched only up to " ms", so the text may go on after
        // it.
        EXPECT_NE(text.out.find("codec:        " + fields["codec"] + "\n"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("duration:     " + fields["durationMs"] + " ms"), std::string::npos)
            << text.out;
    }
}

// The offset of every frame size word of a movie whose frames the writer made, in file order.
std::vector<size_t> FrameOffsets(const std::vector<uint8_t>& movie) {
    // Follows the size words from the end of the header. A size includes its own four bytes, so
    // adding it to the frame's offset gives the next frame: 64 with a size of 24 leads to 88.
    std::vector<size_t> frames;
    size_t at = MOVIE_HEADER_BYTES;
    while (at + 4 <= movie.size()) {
        int32_t size = 0;
        std::memcpy(&size, &movie[at], 4);
        // A size below 4 cannot even cover its own word. Stopping here also keeps the loop moving
        // forward, since a zero would repeat the same offset for ever.
        if (size < 4) break;
        frames.push_back(at);
        at += static_cast<size_t>(size);
    }
    return frames;
}

// Overwrites four bytes in place, in the byte order FrameOffsets reads them. The length of the
// movie does not change, and at + 4 must not go past its end.
void PutInt32(std::vector<uint8_t>& movie, size_t at, int32_t value) {
    std::memcpy(&movie[at], &value, sizeof value);
}

// How the data of a cut or damaged movie ended, in the end line and the last line, and in the
// JSON keys complete and framesReadable: the movie plays only up to the frame its data reaches,
// as the player plays it. A movie whose header declares one frame more than it holds, and one
// of sound alone, are complete; the second has no pictures to play.
TEST(Rvxprobe, SaysHowTheDataEndedAndUpToWhichFrameItPlays) {
    MovieBuildOptions options;  // eight frames of one picture each, without sound
    options.frameCount = 8;
    options.width = 512;
    options.height = 16;
    options.sound = false;
    std::string error;
    const auto built = MovieBuilder::Build(options, &error);
    ASSERT_TRUE(built.has_value()) << error;
    const std::vector<uint8_t> whole = built->bytes;
    const std::vector<size_t> frames = FrameOffsets(whole);
    // The cases below index frames up to 7 and count on eight declared frames, so the test must
    // stop here if the movie came out differently.
    ASSERT_EQ(frames.size(), 8u);
    // The built movie ends exactly where its header says its data ends, so its size serves as the
    // end of data in the expected messages.
    const std::string dataEnd = std::to_string(whole.size());
    const char* cutWords = " (ERR_FILE_TRUNCATED: the file ends before the movie data it declares)";
    const char* earlyWords =
        " (ERR_DATA_ENDS_EARLY: the movie data ends before the frames its header declares)";

    // Sound alone: the built movie's sound chunks, one a frame, with its header.
    MovieBuildOptions withSound = options;
    withSound.sound = true;
    withSound.framesPerSecond = 63;  // 350 ADPCM bytes a frame at 22050 Hz
    const auto sounding = MovieBuilder::Build(withSound, &error);
    ASSERT_TRUE(sounding.has_value()) << error;
    MovieWriter soundOnly;
    // Takes over the header of the built movie as it stands, with its sound flags, so that the
    // lack of pictures is what sets this movie apart.
    soundOnly.SetHeaderBytes(
        std::span<const uint8_t, MOVIE_HEADER_BYTES>(sounding->bytes.data(), MOVIE_HEADER_BYTES));
    for (const std::vector<uint8_t>& chunk : sounding->soundPayloads) soundOnly.AddFrame(CHUNK_TAG_AA, chunk);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string end;
        bool complete;
        int32_t framesReadable;
        std::string lastLine;
        // Empty means that the end line is not checked for this case.
        std::string endLine;  // the text's end line when it matters
    };
    std::vector<Case> cases;
    {
        // Keeps the seventh frame's size word (4 bytes), its chunk header (8) and ten bytes of the
        // picture. The six frames before it are whole, hence framesReadable 6.
        std::vector<uint8_t> b(whole.begin(), whole.begin() + static_cast<long>(frames[6] + 4 + 8 + 10));
        const std::string words = "the file ends at byte " + std::to_string(b.size()) +
                                  ", before its end of data at byte " + dataEnd;
        cases.push_back({"the file cut inside the seventh picture", b, "ERR_FILE_TRUNCATED", false, 6,
                         "playable:     no: " + words + cutWords + "; it plays only up to frame 6 of 8\n",
                         "end:          ERR_FILE_TRUNCATED (" + words + ")\n"});
    }
    {
        std::vector<uint8_t> b = whole;
        int32_t size = 0;
        std::memcpy(&size, &b[frames[7] + 4], 4);
        // The chunk's size word follows the four bytes of the frame's size. Only the chunk's claim
        // grows and the file keeps its length, so the expected message names the same byte twice.
        // The last frame is lost and seven can be read.
        PutInt32(b, frames[7] + 4, size + 4096);
        cases.push_back({"the last chunk's size past the end of the file", b, "ERR_FILE_TRUNCATED", false, 7,
                         "playable:     no: the file ends at byte " + dataEnd +
                             ", before its end of data at byte " + dataEnd + cutWords +
                             "; it plays only up to frame 7 of 8\n",
                         ""});
    }
    // None of the three values can be a frame size, as each is less than the four bytes of the
    // word itself. Put in place of the third frame's size they leave two readable frames. The
    // header still declares eight, which makes this ERR_DATA_ENDS_EARLY and not a plain end of
    // data.
    for (const int32_t word : {0, -8, 2}) {
        std::vector<uint8_t> b = whole;
        PutInt32(b, frames[2], word);
        cases.push_back(
            {word == 0 ? "a frame size of 0 after two frames" : "an impossible frame size after two frames",
             b, "ERR_DATA_ENDS_EARLY", false, 2,
             "playable:     no: a frame size of " + std::to_string(word) + " at byte " +
                 std::to_string(frames[2]) + " ends its data" + earlyWords +
                 "; it plays only up to frame 2 of 8\n",
             "end:          ERR_DATA_ENDS_EARLY (a frame size of " + std::to_string(word) + " at byte " +
                 std::to_string(frames[2]) + " ends its data)\n"});
    }
    {
        std::vector<uint8_t> b = whole;
        // Here the frame's own size is intact and the zero is in its chunk. The frame counts as
        // lost, so three can be read, and the message names the chunk's byte, four after the
        // frame's.
        PutInt32(b, frames[3] + 4, 0);
        cases.push_back({"a chunk size of 0 in the fourth frame", b, "ERR_DATA_ENDS_EARLY", false, 3,
                         "playable:     no: a chunk size of 0 at byte " + std::to_string(frames[3] + 4) +
                             " ends its data" + earlyWords + "; it plays only up to frame 3 of 8\n",
                         ""});
    }
    // Changes only the declared count; the data and its end stay as built. With eight frames held,
    // a count of nine still passes as complete, while twelve ends early and plays up to frame 8.
    auto withFrameCount = [&](int32_t count) {
        std::vector<uint8_t> b = whole;
        PutInt32(b, offsetof(MovieHeader, frameCount), count);
        return b;
    };
    cases.push_back({"a header that declares twelve frames", withFrameCount(12), "ERR_DATA_ENDS_EARLY", false,
                     8,
                     "playable:     no: its data reaches its end of data at byte " + dataEnd + earlyWords +
                         "; it plays only up to frame 8 of 12\n",
                     ""});
    cases.push_back({"a header that declares nine frames", withFrameCount(9), "end of data", true, 8,
                     "playable:     yes\n", "end:          end of data\n"});
    cases.push_back({"the whole movie", whole, "end of data", true, 8, "playable:     yes\n", ""});
    // Shows that complete and playable are separate answers: the data is whole and the movie still
    // cannot be played, with framesReadable 0.
    cases.push_back(
        {"sound chunks and no picture", soundOnly.Finish(), "end of data", true, 0,
         "playable:     no: it has sound but no pictures (ERR_NO_PICTURES: the movie has no pictures)\n",
         ""});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile movie(c.bytes);
        const ToolRun json = RunTool(Probe("--json " + Quote(movie.path())));
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(json.err, "");
        const auto fields = JsonOf(json.out);
        // at() throws when the key is missing, and GoogleTest reports that as a failure of the
        // test.
        EXPECT_EQ(fields.at("end"), c.end);
        EXPECT_EQ(fields.at("complete"), c.complete ? "true" : "false");
        EXPECT_EQ(fields.at("framesReadable"), std::to_string(c.framesReadable));
        EXPECT_EQ(fields.at("playable"), c.lastLine == "playable:     yes\n" ? "true" : "false");
        const ToolRun text = RunTool(Probe(Quote(movie.path())));
        ASSERT_EQ(text.status, 0) << text.err;
        const size_t last = text.out.rfind('\n', text.out.size() - 2);
        EXPECT_EQ(text.out.substr(last + 1), c.lastLine);
        // Both sides are booleans. When the last line says no, the problem in the JSON must be the
        // very reason the text gives. When it says yes, the line made from the problem must not
        // match it.
        EXPECT_EQ("playable:     no: " + fields.at("problem") + "\n" == c.lastLine,
                  !c.lastLine.ends_with("yes\n"));
        if (!c.endLine.empty()) {
            EXPECT_NE(text.out.find(c.endLine), std::string::npos) << text.out;
        }
    }
}

// --verbose: a line on stderr for every frame and chunk walked and one for the end of the data;
// without it nothing but the report on stdout, which stays the same.
TEST(Rvxprobe, VerboseTracesTheWalkOnStandardError) {
    MovieWriter writer;
    writer.AddFrame(CHUNK_TAG_IV, Bytes(10));
    writer.AddFrame(CHUNK_TAG_IV, Bytes(10));
    std::vector<uint8_t> bytes = writer.Finish();
    // The movie is 64 + 2 * 24 = 112 bytes long and is cut to 106. The second frame starts at 88
    // and its picture data at 100, so six of its ten bytes remain.
    bytes.resize(bytes.size() - 6);  // inside the second picture
    TempFile movie(bytes);
    const ToolRun quiet = RunTool(Probe(Quote(movie.path())));
    const ToolRun verbose = RunTool(Probe("--verbose " + Quote(movie.path())));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(quiet.err, "");
    // The trace must not leak into the report, so that stdout can be read the same way with and
    // without --verbose.
    EXPECT_EQ(verbose.out, quiet.out);
    const std::string prefix = std::string("rvxprobe: ") + movie.path() + ": ";
    // Compares the whole of stderr, so an additional line fails too. Frame 1 is announced because
    // its size word is there, but its cut chunk gets no line and the frame is not counted as
    // walked whole: 1 of 2.
    EXPECT_EQ(verbose.err, prefix + "frame 0 at byte 64: 24 bytes\n" + prefix +
                               "chunk IV at byte 68: 10 bytes of data, 12 stored\n" + prefix +
                               "frame 1 at byte 88: 24 bytes\n" + prefix +
                               "the file ends at byte 106, before its end of data at byte 112; 1 of the 2 "
                               "declared frames walked whole: ERR_FILE_TRUNCATED\n");
}

// A read error of the disk in the middle of the movie (VV_FAULTS makes the second read of the
// reader fail, as a bad sector would): the walk says where reading failed and up to which frame
// the movie plays, as for a cut file, rather than passing for a movie whose data ends there.
TEST(Rvxprobe, AReadErrorIsWhyTheDataBreaksOff) {
    MovieBuildOptions options;
    options.frameCount = 40;
    options.width = 512;
    options.height = 384;
    std::string error;
    auto built = MovieBuilder::Build(options, &error);
    ASSERT_TRUE(built.has_value()) << error;
    // The reader reads 128 KiB at a time: the movie must go well past the first read.
    ASSERT_GT(built->bytes.size(), 3u * 128 * 1024);
    TempFile movie(built->bytes);
    // The same file without the fault is the control: it plays, so what the second run reports
    // comes from the failed read.
    const ToolRun whole = RunTool(Probe("--json " + Quote(movie.path())));
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(JsonOf(whole.out)["playable"], "true") << whole.out;
    // The assignment in front of the command sets the variable for this one run only.
    const ToolRun run = RunTool("VV_FAULTS=ReadFile:1 " + Probe("--json " + Quote(movie.path())));
    ASSERT_EQ(run.status, 0) << run.err;
    auto fields = JsonOf(run.out);
    EXPECT_EQ(fields["end"], "ERR_READ") << run.out;
    EXPECT_EQ(fields["playable"], "false");
    EXPECT_EQ(fields["complete"], "false");
    // The reference stays valid although fields["framesReadable"] below may insert a key, because
    // a std::map does not move its elements.
    const std::string& problem = fields["problem"];
    // rfind with position 0 tests for a prefix. The byte that follows it is left open, since it
    // depends on how the reader splits the file into reads.
    EXPECT_EQ(problem.rfind("a read of the file failed at byte ", 0), 0u) << problem;
    const std::string why = "(ERR_READ: a read error stopped the movie); it plays only up to frame " +
                            fields["framesReadable"] + " of 40";
    // Guards the subtraction below: the sizes are unsigned, so a shorter problem would wrap round
    // and make substr throw.
    ASSERT_GT(problem.size(), why.size());
    EXPECT_EQ(problem.substr(problem.size() - why.size()), why) << problem;
    EXPECT_LT(std::stoi(fields["framesWalked"]), 40);
}

TEST(Rvxprobe, UsageAndHelp) {
    const ToolRun version = RunTool(Probe("--version"));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("rvxprobe ") + VV_VERSION + "\n");
    const ToolRun help = RunTool(Probe("--help"));
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--json"), std::string::npos);
    EXPECT_NE(help.out.find("largestChunk"), std::string::npos);
    // No file, an unknown option, two files, and an option without a file. These are usage errors
    // with status 2, apart from status 1 for a movie that cannot be opened.
    for (const char* args : {"", "--bogus x.rvx", "a.rvx b.rvx", "--json"}) {
        SCOPED_TRACE(args);
        const ToolRun run = RunTool(Probe(args));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("rvxprobe: ", 0), 0u) << run.err;
    }
}

// Checks the two tools against each other: what rvxmake is told to write is what rvxprobe must
// read back. Without options the 30 frames hold 30000 bytes, so a chunk is 1000 by default. In the
// second case 13 bytes are stored as 16, which puts dataEnd at 64 + 5 * 28 = 204, while videoBytes
// counts the data alone, 5 * 13 = 65.
TEST(Rvxmake, WritesAMovieThatRvxprobeWalksToTheEnd) {
    struct Case {
        std::string args;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"",
         {{"width", "640"},
          {"height", "480"},
          {"depth", "16"},
          {"hasSound", "false"},
          {"frameCount", "30"},
          {"framesWalked", "30"},
          {"videoChunks", "30"},
          {"videoBytes", "30000"},
          {"end", "end of data"}}},
        {"--frames 5 --chunk-bytes 13 --width 1024 --height 16 --depth 15",
         {{"width", "1024"},
          {"height", "16"},
          {"depth", "15"},
          {"framesWalked", "5"},
          {"videoBytes", "65"},
          {"dataEnd", std::to_string(64 + 5 * (4 + 8 + 16))},
          {"end", "end of data"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        TempFile movie;
        const ToolRun made = RunTool(Rvxmake("--out " + Quote(movie.path()) + " " + c.args));
        ASSERT_EQ(made.status, 0) << made.err;
        const ToolRun run = RunTool(Probe("--json " + Quote(movie.path())));
        ASSERT_EQ(run.status, 0) << run.err;
        const auto json = JsonOf(run.out);
        for (const auto& [key, value] : c.expected) {
            SCOPED_TRACE(key);
            EXPECT_EQ(json.count(key) ? json.at(key) : "(missing)", value);
        }
    }
    for (const char* args :
         {"", "--frames 0 --out x.rvx", "--width 700 --out x.rvx", "--out", "--frames ten --out x"}) {
        SCOPED_TRACE(args);
        // Arguments that make no sense give status 2: no output name, a count of 0, a width
        // rvxprobe would refuse, an option without its value, a word for a number.
        EXPECT_EQ(RunTool(Rvxmake(args)).status, 2);
    }
    // The arguments are in order here and the write itself fails, which gives status 1, as a
    // failed open does in rvxprobe.
    EXPECT_EQ(RunTool(Rvxmake("--out /nonexistent/dir/x.rvx")).status, 1);
    EXPECT_EQ(RunTool(Rvxmake("--help")).status, 0);
}

}  // namespace
