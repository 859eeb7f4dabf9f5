// rvxplay's seeking: --start through the executable, --loop and the seek keys in-process. Every
// picture shown after a jump is the picture a playback from the start shows at that frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/screens/Screen.h"
#include "platform/win32.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempFolder.h"
#include "tools/rvxdemo/DemoMovie.h"
#include "tools/rvxplay/PlayOptions.h"
#include "tools/rvxplay/PlaySession.h"

namespace {

std::string TempDir() {
    return vv_test::ProcessTempFolder();
}

std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// A movie made once per process, renamed into place whole.
std::string Movie(const std::string& name, double seconds, bool sound) {
    const std::string path = TempDir() + "/" + name;
    if (access(path.c_str(), R_OK) == 0) return path;
    DemoMovieOptions o;
    o.outPath = path + ".part" + std::to_string(getpid());
    o.seconds = seconds;
    o.sound = sound;
    o.framesPerSecond = 15;
    std::string error;
    if (!WriteDemoMovie(o, error)) {
        ADD_FAILURE() << error;
        return path;
    }
    std::rename(o.outPath.c_str(), path.c_str());
    return path;
}

struct Line {
    int32_t index = -1;
    long long shownMs = 0;
    std::string crc;
};

std::vector<Line> ReadCrcFile(const std::string& path) {
    std::vector<Line> out;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        Line l;
        char crc[16] = {};
        if (std::sscanf(text.c_str(), "%d %lld %15s", &l.index, &l.shownMs, crc) == 3) {
            l.crc = crc;
            out.push_back(l);
        } else {
            ADD_FAILURE() << "not a frame line: '" << text << "'";
        }
    }
    return out;
}

vv_test::CommandRun RunRvxplay(const std::string& args, int clockScale) {
    const std::string scale = clockScale > 1 ? "VV_CLOCK_SCALE=" + std::to_string(clockScale) + " " : "";
    return vv_test::RunCommand(scale + "'" + std::string(VV_TOOLS_DIR) + "/rvxplay' " + args +
                               " 2>&1 </dev/null");
}

// The CRC of every frame of a whole headless playback from the start, by index.
std::map<int32_t, std::string> WholeRun(const std::string& movie) {
    const std::string path = TempDir() + "/rvxplay-seek-whole.txt";
    const vv_test::CommandRun run =
        RunRvxplay("--headless --no-skip-late --frames-crc " + Quote(path) + " " + Quote(movie), 8);
    EXPECT_EQ(run.status, 0) << run.output;
    std::map<int32_t, std::string> crcs;
    for (const Line& l : ReadCrcFile(path)) crcs[l.index] = l.crc;
    std::remove(path.c_str());
    return crcs;
}

TEST(RvxplaySeek, StartBeginsAtTheFrameOfThatTimeWithItsPictureAndTime) {
    const std::string movie = Movie("rvxplay-seek-4s-sound.rvx", 4.0, true);
    const std::map<int32_t, std::string> whole = WholeRun(movie);
    ASSERT_EQ(whole.size(), 60u);
    const struct {
        const char* time;
        int32_t first;  // the frame at that time, at 15 frames a second
    } cases[] = {{"2", 30}, {"0:03.5", 52}, {"0", 0}, {"99", 59}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        const std::string path = TempDir() + "/rvxplay-seek-start.txt";
        const vv_test::CommandRun run =
            RunRvxplay(std::string("--headless --no-skip-late --start ") + c.time + " --frames-crc " +
                           Quote(path) + " " + Quote(movie),
                       4);
        EXPECT_EQ(run.status, 0) << run.output;
        const std::vector<Line> lines = ReadCrcFile(path);
        std::remove(path.c_str());
        ASSERT_EQ(lines.size(), static_cast<size_t>(60 - c.first));
        for (size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lines[i].index, c.first + static_cast<int32_t>(i));
            EXPECT_EQ(lines[i].crc, whole.at(lines[i].index));
        }
        // The play clock reads the start frame's time in the movie when it is shown.
        EXPECT_GE(lines[0].shownMs, c.first * 1000 / 15);
        EXPECT_LT(lines[0].shownMs, c.first * 1000 / 15 + 1000);
    }
}

int32_t Pictures() {
    return static_cast<int32_t>(VvScreenRecording().size());
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// No picture for 400 ms (frames come every 67 ms): a pause holds, or a stepped frame is shown.
bool WaitQuiet() {
    int32_t last = Pictures();
    auto quietSince = std::chrono::steady_clock::now();
    return WaitFor(
        [&] {
            const int32_t now = Pictures();
            if (now != last) {
                last = now;
                quietSince = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(400);
        },
        30);
}

void PressKey(UINT key) {
    VvInjectKey(PlaySessionWindow(), key, true);
    VvInjectKey(PlaySessionWindow(), key, false);
}

// The session on this thread, keys from a helper: right jumps 75 frames ahead, left 75 back, two
// full stops while paused show one frame each, Home goes back to frame 0; every picture is that
// of its frame in a playback from the start.
TEST(RvxplaySeek, SeekKeysJumpAndStepToTheRightPictures) {
    const std::string movie = Movie("rvxplay-seek-12s-sound.rvx", 12.0, true);
    const std::map<int32_t, std::string> whole = WholeRun(movie);
    ASSERT_EQ(whole.size(), 180u);
    const std::string crc = TempDir() + "/rvxplay-seek-keys.txt";
    const PlayOptionsResult parsed = ParsePlayOptions({"--headless", "--frames-crc", crc, movie});
    ASSERT_EQ(parsed.error, "");
    VvScreenClearRecording();

    bool reached = true;
    int32_t pausedAt = 0, afterFirstStep = 0, afterSecondStep = 0;
    std::thread keys([&] {
        reached = WaitFor([] { return PlaySessionWindow() != nullptr && Pictures() >= 8; }, 30);
        PressKey(VK_RIGHT);
        const int32_t afterRight = Pictures();
        reached = reached && WaitFor([&] { return Pictures() >= afterRight + 8; }, 30);
        PressKey(VK_LEFT);
        const int32_t afterLeft = Pictures();
        reached = reached && WaitFor([&] { return Pictures() >= afterLeft + 8; }, 30);
        PressKey(VK_SPACE);
        reached = reached && WaitQuiet();
        pausedAt = Pictures();
        PressKey(VK_OEM_PERIOD);
        reached = reached && WaitFor([&] { return Pictures() > pausedAt; }, 30) && WaitQuiet();
        afterFirstStep = Pictures();
        PressKey(VK_OEM_PERIOD);
        reached = reached && WaitFor([&] { return Pictures() > afterFirstStep; }, 30) && WaitQuiet();
        afterSecondStep = Pictures();
        PressKey(VK_SPACE);
        reached = reached && WaitFor([&] { return Pictures() >= afterSecondStep + 5; }, 30);
        PressKey(VK_HOME);
        const int32_t afterHome = Pictures();
        reached = reached && WaitFor([&] { return Pictures() >= afterHome + 5; }, 30);
        PressKey('Q');
    });
    const int status = RunPlaySession(parsed.options, stderr);
    keys.join();
    ASSERT_TRUE(reached);
    EXPECT_EQ(status, 0);
    // (Each step shows one frame; the screen's own count also holds the clear of each restart,
    // so the frames are counted in the record below.)
    EXPECT_GT(afterSecondStep, afterFirstStep);
    EXPECT_GT(afterFirstStep, pausedAt);

    const std::vector<Line> lines = ReadCrcFile(crc);
    std::remove(crc.c_str());
    ASSERT_GE(lines.size(), 30u);
    bool ahead = false, back = false, stepped = false, home = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(whole.count(lines[i].index), 1u);
        EXPECT_EQ(lines[i].crc, whole.at(lines[i].index))
            << "frame " << lines[i].index << " shows another picture";
        if (i == 0) continue;
        const int32_t step = lines[i].index - lines[i - 1].index;
        if (step >= 74 && step <= 76) ahead = true;
        if (ahead && step <= -74 && step >= -76) back = true;
        // Two steps of one frame each, then the resume goes on from the frame held (shown
        // again, with its sound): k, k + 1, k + 2, k + 2.
        if (back && i >= 3 && step == 0 && lines[i - 1].index == lines[i - 2].index + 1 &&
            lines[i - 2].index == lines[i - 3].index + 1)
            stepped = true;
        if (stepped && lines[i].index == 0) home = true;
    }
    std::string indices;
    for (const Line& l : lines) indices += std::to_string(l.index) + " ";
    SCOPED_TRACE(indices);
    EXPECT_TRUE(ahead) << "no jump of 5 s ahead";
    EXPECT_TRUE(back) << "no jump of 5 s back";
    EXPECT_TRUE(stepped) << "no two single steps";
    EXPECT_TRUE(home) << "Home did not go to the first frame";
}

// --loop: the movie plays again from its start, each run with the same pictures; q ends it.
TEST(RvxplaySeek, LoopPlaysTheMovieAgainFromItsStart) {
    const std::string movie = Movie("rvxplay-seek-1s-sound.rvx", 1.0, true);
    const std::string crc = TempDir() + "/rvxplay-seek-loop.txt";
    const PlayOptionsResult parsed =
        ParsePlayOptions({"--headless", "--no-skip-late", "--loop", "--frames-crc", crc, movie});
    ASSERT_EQ(parsed.error, "");
    VvScreenClearRecording();
    bool reached = true;
    std::thread keys([&] {
        reached = WaitFor([] { return PlaySessionWindow() != nullptr && Pictures() >= 40; }, 60);
        PressKey('Q');
    });
    const int status = RunPlaySession(parsed.options, stderr);
    keys.join();
    ASSERT_TRUE(reached) << "the movie of 15 frames did not play on past 40 pictures";
    EXPECT_EQ(status, 0);
    const std::vector<Line> lines = ReadCrcFile(crc);
    std::remove(crc.c_str());
    ASSERT_GE(lines.size(), 31u) << "fewer than three runs recorded";
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].index, static_cast<int32_t>(i % 15));
        EXPECT_EQ(lines[i].crc, lines[i % 15].crc);
    }
}

}  // namespace
