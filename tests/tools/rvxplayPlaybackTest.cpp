// rvxplay end to end on the null screen and null sound device: the records it writes, the
// modes it plays in, the pace of a movie with sound played silent, its exit status and the one
// line it prints for a movie it cannot play or whose playback ends early, and its keys (space
// pauses and resumes with the play clock stopped, q stops).
#include "authoring/AqdEncoder.h"
#include "authoring/MovieBuilder.h"
#include "authoring/MovieWriter.h"
#include "authoring/VideoEncoder.h"
#include "decoder/DecoderPlugin.h"
#include "engine/ResultCode.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/testhooks/Faults.h"
#include "platform/win32.h"
#include "stream/ChunkHeader.h"
#include "stream/MovieHeader.h"
#include "tools/rvxdemo/DemoContent.h"
#include "tools/rvxdemo/DemoMovie.h"
#include "tools/rvxplay/PlayOptions.h"
#include "tools/rvxplay/PlaySession.h"

#include <gtest/gtest.h>

#include "tests/support/RunCommand.h"

#include <zlib.h>
#include "tests/support/TempFolder.h"
#include "tests/tools/RvxplayTestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vv_test::PressKey;
using vv_test::Quote;
using vv_test::RunRvxplay;
using vv_test::WaitFor;

constexpr int32_t kFramesPerSecond = 15;

// This process's own folder for the movies and the files rvxplay writes.
std::string TempDir() {
    return vv_test::ProcessTempFolder();
}

using ToolRun = vv_test::CommandRun;

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

struct CrcLine {
    int32_t index;
    long long shownMs;
    std::string crc;
};

// "INDEX MS CRC": a decimal index, whole milliseconds and exactly 8 lowercase hex digits.
bool ParseCrcLine(const std::string& line, CrcLine& out) {
    int index = 0;
    long long ms = 0;
    char crc[16] = {};
    int used = 0;
    if (std::sscanf(line.c_str(), "%d %lld %15[0-9a-f]%n", &index, &ms, crc, &used) != 3) return false;
    if (used != static_cast<int>(line.size()) || std::strlen(crc) != 8 ||
        line.find("  ") != std::string::npos || line[0] == ' ' || line[0] == '-' ||
        line.find(" -") != std::string::npos) {
        return false;
    }
    out = {index, ms, crc};
    return true;
}

std::vector<CrcLine> ParseCrcFile(const std::string& path) {
    std::vector<CrcLine> out;
    for (const std::string& line : Lines(path)) {
        CrcLine parsed;
        EXPECT_TRUE(ParseCrcLine(line, parsed)) << "not an index, a time and 8 hex digits: '" << line << "'";
        if (ParseCrcLine(line, parsed)) out.push_back(parsed);
    }
    return out;
}

// "INDEX DUE SHOWN shown" or "INDEX DUE - skipped", times with one decimal.
struct TimingLine {
    int index = 0;
    double dueMs = 0;
    double shownMs = -1;  // -1: skipped
};

bool ParseTimingLine(const std::string& line, TimingLine& out) {
    int used = 0;
    if (std::sscanf(line.c_str(), "%d %lf %lf shown%n", &out.index, &out.dueMs, &out.shownMs, &used) == 3 &&
        used == static_cast<int>(line.size())) {
        return true;
    }
    used = 0;
    out.shownMs = -1;
    return std::sscanf(line.c_str(), "%d %lf - skipped%n", &out.index, &out.dueMs, &used) == 2 &&
           used == static_cast<int>(line.size());
}

TEST(RvxplayPlayback, FramesCrcHasOneLinePerFrameWithIndexTimeAndCrc) {
    const std::string movie = vv_test::DemoMovieFile("rvxplay-1s-silent.rvx", 1.0, false);
    const std::string crc = TempDir() + "/rvxplay-crc.txt";
    const ToolRun run =
        RunRvxplay("--headless --no-skip-late --frames-crc " + Quote(crc) + " " + Quote(movie));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<CrcLine> lines = ParseCrcFile(crc);
    ASSERT_EQ(lines.size(), 15u);
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].index, static_cast<int32_t>(i));
        if (i > 0) {
            EXPECT_GE(lines[i].shownMs, lines[i - 1].shownMs);
        }
    }
    EXPECT_LE(lines[0].shownMs, 50);  // shown as soon as it is decoded
    // Frame 14 is due 933 ms after the first; generous upper bound for a loaded machine.
    EXPECT_GE(lines.back().shownMs, 933);
    EXPECT_LE(lines.back().shownMs, 5 * 933);
    // The pictures move: consecutive frames differ.
    EXPECT_NE(lines[0].crc, lines[1].crc);
    // Not a terminal: progress lines, the last one with every frame counted.
    const std::string last = run.output.substr(run.output.rfind("rvxplay:"));
    EXPECT_NE(last.find("15 frames shown, 0 skipped"), std::string::npos) << run.output;
    std::remove(crc.c_str());
}

// The CRCs the bundled decoder's pictures have, decoding the movie's video chunks in order into
// two pictures used in turn (the one decoded before is the reference), at a display depth.
std::vector<std::string> DecodedCrcs(const std::string& moviePath, int32_t depth) {
    std::ifstream in(moviePath, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    if (file.size() < MOVIE_HEADER_BYTES) return out;
    MovieHeader header;
    std::memcpy(&header, file.data(), sizeof(header));
    if (LoadDecoder(&header, depth, 1) != OK) {
        ADD_FAILURE() << "the decoder cannot be loaded";
        return out;
    }
    const int32_t bytesPerPixel = depth == 24 ? 4 : 2;
    const size_t pictureBytes = static_cast<size_t>(header.width) * header.height * bytesPerPixel;
    std::vector<uint8_t> pictures[2] = {std::vector<uint8_t>(pictureBytes),
                                        std::vector<uint8_t>(pictureBytes)};
    int current = 1;
    auto word = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, file.data() + at, 4);
        return v;
    };
    // A frame's size counts its own 4 bytes and its chunks; a chunk occupies its size raised to a
    // multiple of 4; the payload of the writer's plain chunks is size - 8.
    const size_t dataEnd = std::min(file.size(), static_cast<size_t>(std::max(0, header.dataEnd)));
    for (size_t frame = MOVIE_DATA_START; frame + 4 <= dataEnd;) {
        const int32_t frameBytes = word(frame);
        if (frameBytes < 4 || frame + static_cast<size_t>(frameBytes) > dataEnd) break;
        const size_t frameEnd = frame + static_cast<size_t>(frameBytes);
        for (size_t chunk = frame + 4; chunk + 8 <= frameEnd;) {
            ChunkHeader ch;
            std::memcpy(&ch, file.data() + chunk, sizeof(ch));
            if (ch.size < 8 || chunk + static_cast<size_t>(ch.size) > frameEnd) break;
            if (IsVideoTag(ch.tag)) {
                DecodeVideoFrame(file.data() + chunk + 8, ch.size - 8, pictures[1 - current].data(),
                                 pictures[current].data());
                char crc[16];
                std::snprintf(crc, sizeof(crc), "%08x",
                              static_cast<unsigned>(
                                  crc32(0L, pictures[current].data(), static_cast<uInt>(pictureBytes))));
                out.push_back(crc);
                current = 1 - current;
            }
            chunk += (static_cast<size_t>(ch.size) + 3) & ~static_cast<size_t>(3);
        }
        frame = frameEnd;
    }
    (void)UnloadDecoder();  // cleanup: none may be loaded
    return out;
}

// Each shown frame's CRC is the CRC of the decoder's picture for that frame, in the display
// format the depth chose (5-5-5, 5-6-5, 32-bit).
TEST(RvxplayPlayback, FrameCrcsAreThoseOfTheDecodedPicturesAtEveryDepth) {
    const std::string movie = vv_test::DemoMovieFile("rvxplay-1s-silent.rvx", 1.0, false);
    for (const int32_t depth : {15, 16, 24}) {
        SCOPED_TRACE(depth);
        const std::string path = TempDir() + "/rvxplay-depth-" + std::to_string(depth) + ".txt";
        // The pictures matter here, not the pace: rvxplay's clock runs eight times as fast.
        const ToolRun run = RunRvxplay("--headless --no-skip-late --depth " + std::to_string(depth) +
                                           " --frames-crc " + Quote(path) + " " + Quote(movie),
                                       8);
        EXPECT_EQ(run.status, 0) << run.output;
        std::vector<std::string> shown;
        for (const CrcLine& l : ParseCrcFile(path)) shown.push_back(l.crc);
        std::remove(path.c_str());
        const std::vector<std::string> decoded = DecodedCrcs(movie, depth);
        EXPECT_EQ(decoded.size(), 15u);
        EXPECT_EQ(shown, decoded);
    }
}

TEST(RvxplayPlayback, TimingAndAudioOutRecordEveryFrameAndTheSound) {
    const std::string movie = vv_test::DemoMovieFile("rvxplay-2s-sound.rvx", 2.0, true);
    const std::string timing = TempDir() + "/rvxplay-timing.txt";
    const std::string wav = TempDir() + "/rvxplay-audio.wav";
    const ToolRun run = RunRvxplay("--headless --timing " + Quote(timing) + " --audio-out " + Quote(wav) +
                                   " " + Quote(movie));
    ASSERT_EQ(run.status, 0) << run.output;

    const std::vector<std::string> lines = Lines(timing);
    ASSERT_EQ(lines.size(), 30u);
    int shown = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        TimingLine t;
        ASSERT_TRUE(ParseTimingLine(lines[i], t));
        EXPECT_EQ(t.index, static_cast<int>(i));
        // Due n frame periods after the first frame.
        EXPECT_NEAR(t.dueMs, i * 1000.0 / kFramesPerSecond, 0.1);
        if (t.shownMs >= 0) {
            ++shown;
            EXPECT_GE(t.shownMs + 1.0, t.dueMs);  // never shown before it is due
        }
    }
    EXPECT_GE(shown, 1);

    // The WAV holds the movie's format: PCM, 2 channels, 22050 Hz, 16 bits, and at least the
    // movie's two seconds of sound.
    std::ifstream in(wav, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 44u);
    auto u16 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8; };
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | u16(at + 2) << 16); };
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVE", 4), 0);
    EXPECT_EQ(u16(20), 1);       // PCM
    EXPECT_EQ(u16(22), 2);       // channels
    EXPECT_EQ(u32(24), 22050u);  // rate
    EXPECT_EQ(u16(34), 16);      // bits
    // Every byte of the movie's sound, in order: what the ADPCM stream decodes to, then silence.
    const DemoContent content(640, 480, kFramesPerSecond, 22050);
    const auto stream = AqdEncoder::Encode(content.RenderSound(2.0), 2, 22050, AqdEncodeOptions{1});
    ASSERT_TRUE(stream.has_value());
    const std::vector<int16_t> expected = AqdEncoder::Decode(*stream);
    ASSERT_EQ(expected.size(), 2u * 22050u * 2u);
    const size_t expectedBytes = expected.size() * 2;
    ASSERT_GE(u32(40), expectedBytes);
    ASSERT_GE(bytes.size(), 44 + expectedBytes);
    EXPECT_EQ(std::memcmp(bytes.data() + 44, expected.data(), expectedBytes), 0)
        << "the sound played differs from the movie's sound";
    std::remove(timing.c_str());
    std::remove(wav.c_str());
}

TEST(RvxplayPlayback, PlaysToTheEndInEveryMode) {
    const std::string sound = vv_test::DemoMovieFile("rvxplay-1s-sound.rvx", 1.0, true);
    const std::string silent = vv_test::DemoMovieFile("rvxplay-1s-silent.rvx", 1.0, false);
    const std::vector<std::string> cases = {
        "--headless " + Quote(sound),
        "--headless --sync " + Quote(sound),
        "--headless --no-sound " + Quote(sound),
        "--headless -f " + Quote(sound),
        "--headless -f --depth 24 " + Quote(silent),
        "--headless --depth 15 " + Quote(silent),
        "--headless --fps 30 " + Quote(silent),
    };
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        const ToolRun run = RunRvxplay(args, 8);  // how it ends matters, not its pace
        EXPECT_EQ(run.status, 0) << run.output;
        // The progress line's last state: every frame is accounted for.
        EXPECT_NE(run.output.find("frames shown"), std::string::npos) << run.output;
    }
}

// Header variations that the engine refuses, written with the movie writer.
std::string BadMovie(const std::string& name, void (*change)(MovieWriter&)) {
    MovieWriter writer;
    writer.Header().width = 640;
    writer.Header().height = 480;
    MarkHeaderForBundledCodec(writer.Header());
    change(writer);
    const std::vector<uint8_t> payload(64, 0);
    writer.AddFrame(CHUNK_TAG_IV, payload);
    const std::string path = TempDir() + "/rvxplay-bad-" + name + ".rvx";
    EXPECT_TRUE(writer.FinishToFile(path));
    return path;
}

struct BadCase {
    const char* name;
    const char* code;  // the result code's name the line must carry
};

TEST(RvxplayPlayback, AMovieThatCannotBePlayedGivesOneLineAndExitStatus1) {
    std::vector<std::pair<std::string, BadCase>> cases;
    cases.push_back({TempDir() + "/rvxplay-no-such-movie.rvx", {"missing", "ERR_CANNOT_OPEN"}});
    {
        const std::string empty = TempDir() + "/rvxplay-empty.rvx";
        std::ofstream(empty).close();
        cases.push_back({empty, {"empty", "ERR_SEEK"}});
    }
    {
        const std::string text = TempDir() + "/rvxplay-text.rvx";
        std::ofstream(text) << std::string(200, 'x');
        cases.push_back({text, {"text", "ERR_BAD_FORMAT"}});
    }
    cases.push_back({BadMovie("plq2",
                              [](MovieWriter& w) {
                                  std::memcpy(w.Header().magic, "PLQ2", 4);
                                  w.Header().depth = 8;
                              }),
                     {"old version", "ERR_BAD_FORMAT"}});
    cases.push_back({BadMovie("field28", [](MovieWriter& w) { w.Header().reserved28 = 0; }),
                     {"field 28", "ERR_BAD_HEADER"}});
    cases.push_back({BadMovie("codec",
                              [](MovieWriter& w) {
                                  for (uint8_t& b : w.Header().reserved32) b = 0;
                              }),
                     {"another codec", "ERR_DECODER_INIT"}});
    cases.push_back(
        {BadMovie("width", [](MovieWriter& w) { w.Header().width = 700; }), {"width", "ERR_BAD_WIDTH"}});
    cases.push_back(
        {BadMovie("depth", [](MovieWriter& w) { w.Header().depth = 8; }), {"depth", "ERR_BAD_DEPTH"}});
    for (const auto& [path, c] : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = RunRvxplay("--headless " + Quote(path));
        EXPECT_EQ(run.status, 1) << run.output;
        ASSERT_FALSE(run.output.empty());
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "more than one line: " << run.output;
        EXPECT_NE(run.output.find("rvxplay: cannot play"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.code), std::string::npos) << run.output;
        std::remove(path.c_str());
    }
}

TEST(RvxplayPlayback, CommandLineMistakesGiveStatus2AndHelpStatus0) {
    EXPECT_EQ(RunRvxplay("").status, 2);
    // Each mistake is refused before any movie is opened, in one line naming the option.
    for (const char* args : {"--depth 8 x.rvx", "--start -1:30 x.rvx", "--start -0:30 x.rvx",
                             "--start 1:-30 x.rvx", "--start 0x10 x.rvx"}) {
        SCOPED_TRACE(args);
        const ToolRun run = RunRvxplay(args);
        EXPECT_EQ(run.status, 2) << run.output;
        ASSERT_FALSE(run.output.empty());
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "more than one line: " << run.output;
        EXPECT_NE(run.output.find(std::string(args).substr(0, 7)), std::string::npos) << run.output;
    }
    const ToolRun help = RunRvxplay("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("usage: rvxplay"), std::string::npos);
}

// A movie with sound played silent keeps the pace its sound sets: a 30 fps movie is not paced
// at the 15 frames a second of a movie without sound. --fps sets the rate of a silent playback,
// and is ignored (and says so) when the sound is played. The due times are the engine's.
TEST(RvxplayPlayback, AMovieWithSoundPlayedSilentKeepsTheRateOfItsSound) {
    const std::string sound30 = vv_test::DemoMovieFile("rvxplay-1s-sound-30fps.rvx", 1.0, true, 30);
    const std::string silent = vv_test::DemoMovieFile("rvxplay-1s-silent.rvx", 1.0, false);
    struct Case {
        const char* args;
        const std::string* movie;
        double framesPerSecond;  // the rate the due times follow
        int32_t frames;
        bool ignoredLine;  // "--fps ignored" is said
    };
    const Case cases[] = {
        {"--no-sound", &sound30, 30.0, 30, false},
        {"--no-sound --fps 20", &sound30, 20.0, 30, false},
        {"", &sound30, 30.0, 30, false},
        {"--fps 20", &sound30, 30.0, 30, true},
        {"", &silent, 15.0, 15, false},
        {"--fps 24", &silent, 24.0, 15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " " + *c.movie);
        const std::string timing = TempDir() + "/rvxplay-rate.txt";
        const ToolRun run = RunRvxplay(std::string("--headless --no-skip-late ") + c.args + " --timing " +
                                       Quote(timing) + " " + Quote(*c.movie));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("--fps ignored") != std::string::npos, c.ignoredLine) << run.output;
        const std::vector<std::string> lines = Lines(timing);
        std::remove(timing.c_str());
        ASSERT_EQ(lines.size(), static_cast<size_t>(c.frames));
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            TimingLine t;
            ASSERT_TRUE(ParseTimingLine(lines[i], t));
            EXPECT_EQ(t.index, static_cast<int>(i));
            EXPECT_NEAR(t.dueMs, i * 1000.0 / c.framesPerSecond, 0.1);
        }
    }
}

// In-process: the session runs on this thread, a helper presses the keys. While paused no
// picture reaches the screen, and the play clock stops: the frames' shown times carry no gap
// of the pause's length. q then ends the playback early with status 0.
TEST(RvxplayPlayback, SpacePausesAndResumesAndQStops) {
    const std::string movie = vv_test::DemoMovieFile("rvxplay-4s-silent.rvx", 4.0, false);
    const std::string crc = TempDir() + "/rvxplay-pause.txt";
    const PlayOptionsResult parsed = ParsePlayOptions({"--headless", "--frames-crc", crc, movie});
    ASSERT_EQ(parsed.error, "");
    VvScreenClearRecording();

    int32_t beforePause = 0, duringPause = 0, afterPause = 0;
    bool reached = true;
    std::thread keys([&] {
        reached = WaitFor([] { return PlaySessionWindow() != nullptr && vv_test::PicturesShown() >= 8; }, 30);
        PressKey(VK_SPACE);
        // The pause has taken hold once no picture has come for a while (frames come every 67 ms).
        int32_t last = vv_test::PicturesShown();
        auto quietSince = std::chrono::steady_clock::now();
        reached = reached && WaitFor(
                                 [&] {
                                     const int32_t now = vv_test::PicturesShown();
                                     if (now != last) {
                                         last = now;
                                         quietSince = std::chrono::steady_clock::now();
                                     }
                                     return std::chrono::steady_clock::now() - quietSince >
                                            std::chrono::milliseconds(400);
                                 },
                                 30);
        beforePause = vv_test::PicturesShown();
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        duringPause = vv_test::PicturesShown();
        PressKey(VK_SPACE);
        reached = reached && WaitFor([&] { return vv_test::PicturesShown() >= duringPause + 5; }, 30);
        afterPause = vv_test::PicturesShown();
        PressKey('Q');
    });
    const auto started = std::chrono::steady_clock::now();
    const int status = RunPlaySession(parsed.options, stderr);
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    keys.join();

    ASSERT_TRUE(reached);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(duringPause, beforePause) << "pictures were shown while paused";
    EXPECT_GT(afterPause, duringPause);
    const std::vector<CrcLine> lines = ParseCrcFile(crc);
    ASSERT_GE(lines.size(), 13u);
    EXPECT_LT(lines.size(), 60u) << "q did not stop the playback early";
    long long largestGap = 0;
    for (size_t i = 1; i < lines.size(); ++i)
        largestGap = std::max(largestGap, lines[i].shownMs - lines[i - 1].shownMs);
    // The pause lasted well over 2 s of wall time; on the play clock no step between frames
    // comes near.
    EXPECT_LT(largestGap, 1200) << "the play clock ran on during the pause";
    EXPECT_GT(wallMs - lines.back().shownMs, 2000.0) << "the pause did not hold the playback";
    std::remove(crc.c_str());
}

// Root mean square of the device recording (16-bit stereo) between two timeGetTime readings.
double LevelBetween(const VvSoundRecording& r, DWORD fromMs, DWORD toMs) {
    const int32_t frameBytes = r.format.nBlockAlign;
    const double bytesPerMs = r.format.nAvgBytesPerSec / 1000.0;
    auto offset = [&](DWORD ms) {
        const double at = (static_cast<double>(ms) - r.firstByteMs) * bytesPerMs;
        const size_t frames = static_cast<size_t>(std::max(0.0, at)) / frameBytes;
        return std::min(frames * frameBytes, r.bytes.size());
    };
    const size_t from = offset(fromMs), to = offset(toMs);
    double sum = 0;
    size_t count = 0;
    for (size_t i = from; i + 1 < to; i += 2) {
        const int16_t v = static_cast<int16_t>(r.bytes[i] | r.bytes[i + 1] << 8);
        sum += static_cast<double>(v) * v;
        ++count;
    }
    return count == 0 ? -1.0 : std::sqrt(sum / count);
}

// In-process: ten presses of "down" take the master volume 30 dB lower, m mutes.
TEST(RvxplayPlayback, DownLowersTheVolumeAndMMutes) {
    const std::string movie = vv_test::DemoMovieFile("rvxplay-7s-sound.rvx", 7.0, true);
    const PlayOptionsResult parsed = ParsePlayOptions({"--headless", movie});
    ASSERT_EQ(parsed.error, "");
    VvScreenClearRecording();
    VvClearSoundRecordings();
    VvRecordSoundDeviceInMemory(true);  // the levels are read from the device's output

    DWORD loudFrom = 0, quietFrom = 0, muteFrom = 0, end = 0;
    bool reached = true;
    std::thread keys([&] {
        reached = WaitFor([] { return PlaySessionWindow() != nullptr && vv_test::PicturesShown() >= 5; }, 30);
        loudFrom = timeGetTime();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        for (int i = 0; i < 10; ++i) PressKey(VK_DOWN);
        quietFrom = timeGetTime();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        PressKey('M');
        muteFrom = timeGetTime();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        end = timeGetTime();
        PressKey('Q');
    });
    const int status = RunPlaySession(parsed.options, stderr);
    keys.join();
    const VvSoundRecording device = VvSoundDeviceRecording();
    VvRecordSoundDeviceInMemory(false);
    ASSERT_TRUE(reached);
    EXPECT_EQ(status, 0);

    ASSERT_GT(device.bytes.size(), 0u);
    // Leave the device's buffering time (a few hundred ms, generously) around each change.
    constexpr DWORD kSettleMs = 500;
    const double loud = LevelBetween(device, loudFrom + 100, quietFrom);
    const double quiet = LevelBetween(device, quietFrom + kSettleMs, muteFrom);
    const double muted = LevelBetween(device, muteFrom + kSettleMs, end);
    EXPECT_GT(loud, 300.0);
    EXPECT_GE(quiet, 0.0);
    EXPECT_LT(quiet, loud / 10) << "ten steps down should take the level about 30 dB lower";
    EXPECT_EQ(muted, 0.0) << "muted sound should be silent";
}

// A movie made by the movie builder for the endings below (8 small frames at 15 fps, sound).
std::string BuiltMovie(const std::string& name, void (*shape)(MovieBuildOptions&)) {
    const std::string path = TempDir() + "/rvxplay-end-" + name + ".rvx";
    MovieBuildOptions options;
    options.frameCount = 8;
    options.height = 48;
    shape(options);
    std::string error;
    if (!MovieBuilder::BuildToFile(options, path, nullptr, &error)) ADD_FAILURE() << error;
    return path;
}

// Three frames holding only sound chunks, in a movie that declares no sound: nothing to show.
std::string MovieWithoutPictures() {
    const std::string path = TempDir() + "/rvxplay-end-no-picture.rvx";
    MovieWriter writer;
    MarkHeaderForBundledCodec(writer.Header());
    for (int i = 0; i < 3; ++i) writer.AddFrame(CHUNK_TAG_AA, std::vector<uint8_t>(100, 0x11));
    EXPECT_TRUE(writer.FinishToFile(path));
    return path;
}

std::string EmptyFile() {
    const std::string path = TempDir() + "/rvxplay-end-empty.rvx";
    std::ofstream(path).close();
    return path;
}

std::string ReadAll(FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
    return text;
}

struct EndingCase {
    const char* name;
    std::function<std::string()> movie;  // makes the movie; returns its path
    std::vector<std::string> options;    // before the movie (--headless is always given)
    int32_t stopAfterPictures;           // > 0: q is pressed once this many pictures were shown
    int status;                          // exit status
    // The one line that says why it ended or cannot play, "%s" standing for the movie; null:
    // no such line (only the progress lines).
    const char* line;
};

// How a playback ended decides rvxplay's exit status: 0 after the whole movie or a stop asked
// for, 1 (with exactly one line naming the file, where it stopped and why) when the movie cannot
// be played or its playback ended early. In-process, so that a key can stop a playback.
TEST(RvxplayPlayback, TheExitStatusAndOneLineTellHowThePlaybackEnded) {
    const EndingCase cases[] = {
        {"the whole movie, with sound",
         [] { return vv_test::DemoMovieFile("rvxplay-1s-sound.rvx", 1.0, true); },
         {},
         0,
         0,
         nullptr},
        {"the whole movie, played silent",
         [] { return vv_test::DemoMovieFile("rvxplay-1s-sound.rvx", 1.0, true); },
         {"--no-sound"},
         0,
         0,
         nullptr},
        {"the whole movie, synchronous mode",
         [] { return vv_test::DemoMovieFile("rvxplay-1s-silent.rvx", 1.0, false); },
         {"--sync"},
         0,
         0,
         nullptr},
        {"stopped with q",
         [] { return vv_test::DemoMovieFile("rvxplay-4s-silent.rvx", 4.0, false); },
         {},
         5,
         0,
         nullptr},
        {"a first sound chunk whose stream header is not AQD",
         [] { return BuiltMovie("bad-aqd", [](MovieBuildOptions& o) { o.badAqdMagic = true; }); },
         {},
         0,
         1,
         "rvxplay: %s ended early at frame 0 of 8: the movie's sound could not be decoded (ERR_ADPCM)"},
        // Frame 5's video chunk (chunk 2 x 5 + 1) is damaged: the five frames before it play.
        {"a damaged chunk",
         [] { return BuiltMovie("bad-chunk", [](MovieBuildOptions& o) { o.corruptTagAtChunk = 11; }); },
         {},
         0,
         1,
         "rvxplay: %s ended early at frame 5 of 8: a chunk carries an unknown tag (ERR_BAD_CHUNK_TAG)"},
        // The last frame's video chunk is cut short by the end of the file.
        {"a truncated file",
         [] { return BuiltMovie("truncated", [](MovieBuildOptions& o) { o.truncateBytes = 8; }); },
         {},
         0,
         1,
         "rvxplay: %s ended early at frame 7 of 8: the file ends before the movie data it declares "
         "(ERR_FILE_TRUNCATED)"},
        {"a movie without pictures",
         MovieWithoutPictures,
         {},
         0,
         1,
         "rvxplay: %s ended early at frame 0 of 3: the movie has no pictures (ERR_NO_PICTURES)"},
        {"a missing file",
         [] { return TempDir() + "/rvxplay-end-no-such-movie.rvx"; },
         {},
         0,
         1,
         "rvxplay: cannot play %s: ERR_CANNOT_OPEN (no such file)"},
        {"a folder",
         [] { return TempDir(); },
         {},
         0,
         1,
         "rvxplay: cannot play %s: ERR_CANNOT_OPEN (is a directory)"},
        {"an empty file",
         EmptyFile,
         {},
         0,
         1,
         "rvxplay: cannot play %s: ERR_SEEK (the file is empty or cannot be positioned)"},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string movie = c.movie();
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(movie);
        const PlayOptionsResult parsed = ParsePlayOptions(args);
        ASSERT_EQ(parsed.error, "");
        VvScreenClearRecording();

        bool stopped = true;
        std::thread keys;
        if (c.stopAfterPictures > 0) {
            keys = std::thread([&] {
                stopped = WaitFor(
                    [&] {
                        return PlaySessionWindow() != nullptr &&
                               vv_test::PicturesShown() >= c.stopAfterPictures;
                    },
                    30);
                PressKey('Q');
            });
        }
        FILE* err = std::tmpfile();
        ASSERT_NE(err, nullptr);
        const int status = RunPlaySession(parsed.options, err);
        if (keys.joinable()) keys.join();
        const std::string output = ReadAll(err);
        std::fclose(err);
        EXPECT_TRUE(stopped) << "no picture came to stop at";

        EXPECT_EQ(status, c.status) << output;
        if (c.stopAfterPictures > 0) {
            EXPECT_LT(vv_test::PicturesShown(), 40) << "q did not stop the playback early";
        }
        // Every line is a progress line, but for the one that says why.
        std::vector<std::string> reasons;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" frames shown, ") == std::string::npos) reasons.push_back(line);
        }
        if (c.line == nullptr) {
            EXPECT_TRUE(reasons.empty()) << output;
        } else {
            char expected[1024];
            std::snprintf(expected, sizeof(expected), c.line, movie.c_str());
            EXPECT_EQ(reasons.size(), 1u) << output;
            if (!reasons.empty()) {
                EXPECT_EQ(reasons[0], expected);
            }
            EXPECT_EQ(output.substr(output.rfind('\n', output.size() - 2) + 1), std::string(expected) + "\n")
                << "the reason is not the last line";
        }
        if (movie.find("rvxplay-end-") != std::string::npos) std::remove(movie.c_str());
    }
}

// A read error of the disk in mid-playback ends it as other early ends do: status 1 and one line
// saying where and why. The probe before the playback reads up to four times (its read-ahead of
// 512 KiB in reads of 128 KiB); the sixth read fails, well inside the playback's own reading.
TEST(RvxplayPlayback, AReadErrorEndsThePlaybackWithOneLineAndStatus1) {
    const std::string movie = vv_test::DemoMovieFile("rvxplay-4s-sound.rvx", 4.0, true);
    struct stat info {};
    ASSERT_EQ(stat(movie.c_str(), &info), 0);
    ASSERT_GT(info.st_size, 8 * 128 * 1024) << "the movie must go well past the failing read";
    const PlayOptionsResult parsed = ParsePlayOptions({"--headless", movie});
    ASSERT_EQ(parsed.error, "");
    VvArmFault(VvFaultPoint::ReadFile, 5, VvFaultRepeat::OneCall);
    FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    const int status = RunPlaySession(parsed.options, err);
    VvResetFaults();
    const std::string output = ReadAll(err);
    std::fclose(err);
    EXPECT_EQ(status, 1) << output;
    std::vector<std::string> reasons;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" frames shown, ") == std::string::npos) reasons.push_back(line);
    }
    ASSERT_EQ(reasons.size(), 1u) << output;
    const std::string head = "rvxplay: " + movie + " ended early at frame ";
    const std::string tail = " of 60: a read error stopped the movie (ERR_READ)";
    ASSERT_GT(reasons[0].size(), head.size() + tail.size()) << reasons[0];
    EXPECT_EQ(reasons[0].substr(0, head.size()), head) << reasons[0];
    EXPECT_EQ(reasons[0].substr(reasons[0].size() - tail.size()), tail) << reasons[0];
    const int frame = std::atoi(reasons[0].c_str() + head.size());
    EXPECT_GT(frame, 0);
    EXPECT_LT(frame, 60);
}

}  // namespace
