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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/screens/Screen.h"
#include "platform/win32.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/RvxplayTestSupport.h"
#include "tools/rvxdemo/DemoMovie.h"
#include "tools/rvxplay/PlayOptions.h"
#include "tools/rvxplay/PlaySession.h"

namespace {

using vv_test::PressKey;
using vv_test::Quote;
using vv_test::RunRvxplay;
using vv_test::WaitFor;

std::string TempDir() {
    return vv_test::ProcessTempFolder();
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
    const std::string movie = vv_test::DemoMovieFile("rvxplay-seek-4s-sound.rvx", 4.0, true);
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

// No picture for 400 ms (frames come every 67 ms): a pause holds, or a stepped frame is shown.
bool WaitQuiet() {
    int32_t last = vv_test::PicturesShown();
    auto quietSince = std::chrono::steady_clock::now();
    return WaitFor(
        [&] {
            const int32_t now = vv_test::PicturesShown();
            if (now != last) {
                last = now;
                quietSince = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(400);
        },
        30);
}

// The session on this thread, keys from a helper: right jumps 75 frames ahead, left 75 back, two
// full stops while paused show one frame each, Home goes back to frame 0; every picture is that
// of its frame in a playback from the start.
TEST(RvxplaySeek, SeekKeysJumpAndStepToTheRightPictures) {
    const std::string movie = vv_test::DemoMovieFile("rvxplay-seek-12s-sound.rvx", 12.0, true);
    const std::map<int32_t, std::string> whole = WholeRun(movie);
    ASSERT_EQ(whole.size(), 180u);
    const std::string crc = TempDir() + "/rvxplay-seek-keys.txt";
    const PlayOptionsResult parsed = ParsePlayOptions({"--headless", "--frames-crc", crc, movie});
    ASSERT_EQ(parsed.error, "");
    VvScreenClearRecording();

    // Which frame a picture on the screen is: its CRC is that of the frame in the whole run. A
    // seek key is handled when the session's thread reads it, while the frames before the jump
    // may still come; each wait after a jump therefore waits for a picture of the frame jumped to.
    std::map<uint32_t, int32_t> frameOf;
    for (const auto& [index, text] : whole)
        frameOf[static_cast<uint32_t>(std::stoul(text, nullptr, 16))] = index;
    const auto shownSince = [&](int32_t from, const std::function<bool(int32_t)>& wanted) {
        return WaitFor(
            [&] {
                const std::vector<VvScreenPicture> pictures = VvScreenRecording();
                for (size_t i = static_cast<size_t>(from); i < pictures.size(); ++i) {
                    const auto found = frameOf.find(pictures[i].crc32);
                    if (found != frameOf.end() && wanted(found->second)) return true;
                }
                return false;
            },
            30);
    };
    bool reached = true;
    int32_t pausedAt = 0, afterFirstStep = 0, afterSecondStep = 0;
    std::thread keys([&] {
        reached = WaitFor([] { return PlaySessionWindow() != nullptr && vv_test::PicturesShown() >= 8; }, 30);
        const int32_t beforeRight = vv_test::PicturesShown();
        PressKey(VK_RIGHT);
        reached = reached && shownSince(beforeRight, [](int32_t frame) { return frame >= 75; });
        const int32_t afterRight = vv_test::PicturesShown();
        reached = reached && WaitFor([&] { return vv_test::PicturesShown() >= afterRight + 7; }, 30);
        const int32_t beforeLeft = vv_test::PicturesShown();
        PressKey(VK_LEFT);
        reached = reached && shownSince(beforeLeft, [](int32_t frame) { return frame < 60; });
        const int32_t afterLeft = vv_test::PicturesShown();
        reached = reached && WaitFor([&] { return vv_test::PicturesShown() >= afterLeft + 7; }, 30);
        PressKey(VK_SPACE);
        reached = reached && WaitQuiet();
        pausedAt = vv_test::PicturesShown();
        PressKey(VK_OEM_PERIOD);
        reached = reached && WaitFor([&] { return vv_test::PicturesShown() > pausedAt; }, 30) && WaitQuiet();
        afterFirstStep = vv_test::PicturesShown();
        PressKey(VK_OEM_PERIOD);
        reached =
            reached && WaitFor([&] { return vv_test::PicturesShown() > afterFirstStep; }, 30) && WaitQuiet();
        afterSecondStep = vv_test::PicturesShown();
        PressKey(VK_SPACE);
        reached = reached && WaitFor([&] { return vv_test::PicturesShown() >= afterSecondStep + 5; }, 30);
        const int32_t beforeHome = vv_test::PicturesShown();
        PressKey(VK_HOME);
        reached = reached && shownSince(beforeHome, [](int32_t frame) { return frame == 0; });
        const int32_t afterHome = vv_test::PicturesShown();
        reached = reached && WaitFor([&] { return vv_test::PicturesShown() >= afterHome + 4; }, 30);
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
        // A jump is 75 frames from the frame shown when the session reads the key. The stop that
        // starts it ends the sound feeder before the presentation thread, which can show a few
        // more frames meanwhile on a loaded machine (7 seen on 2 cores): the step between the
        // last frame before the jump and the first after it is then shorter ahead, longer back.
        constexpr int32_t kRunOn = 20;
        const int32_t step = lines[i].index - lines[i - 1].index;
        if (step >= 75 - kRunOn && step <= 76) ahead = true;
        if (ahead && step <= -74 && step >= -75 - kRunOn) back = true;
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

// A start at the last frame of a movie whose sound ends with its last picture: the data ends
// while that picture waits for the sound from there on, and the end must not take the picture's
// thread away before it is shown (the playback then waited for ever for a sound that starts with
// the picture). A race, so many playbacks at once, each bounded by a time limit.
TEST(RvxplaySeek, AStartAtTheLastFrameShowsItAndEndsEveryTime) {
    const std::string movie = vv_test::DemoMovieFile("rvxplay-seek-4s-sound.rvx", 4.0, true);
    constexpr int kRuns = 24;
    std::string script;
    for (int i = 0; i < kRuns; ++i) {
        script += "(VV_CLOCK_SCALE=4 timeout 60 '" + std::string(VV_TOOLS_DIR) +
                  "/rvxplay' --headless --no-skip-late --start 99 --frames-crc " +
                  Quote(TempDir() + "/rvxplay-last-" + std::to_string(i) + ".txt") + " " + Quote(movie) +
                  " >/dev/null 2>&1 </dev/null; echo \"" + std::to_string(i) + " $?\") & ";
    }
    script += "wait";
    const vv_test::CommandRun run = vv_test::RunCommand(script);
    std::istringstream statuses(run.output);
    int32_t index = 0, status = 0, seen = 0;
    while (statuses >> index >> status) {
        ++seen;
        SCOPED_TRACE(index);
        EXPECT_EQ(status, 0) << (status == 124 ? "the playback never ended" : "the playback failed");
        const std::string path = TempDir() + "/rvxplay-last-" + std::to_string(index) + ".txt";
        const std::vector<Line> lines = ReadCrcFile(path);
        std::remove(path.c_str());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].index, 59);
    }
    EXPECT_EQ(seen, kRuns) << run.output;
}

// --loop: the movie plays again from its start, each run with the same pictures; q ends it.
TEST(RvxplaySeek, LoopPlaysTheMovieAgainFromItsStart) {
    const std::string movie = vv_test::DemoMovieFile("rvxplay-seek-1s-sound.rvx", 1.0, true);
    const std::string crc = TempDir() + "/rvxplay-seek-loop.txt";
    const PlayOptionsResult parsed =
        ParsePlayOptions({"--headless", "--no-skip-late", "--loop", "--frames-crc", crc, movie});
    ASSERT_EQ(parsed.error, "");
    VvScreenClearRecording();
    bool reached = true;
    std::thread keys([&] {
        reached =
            WaitFor([] { return PlaySessionWindow() != nullptr && vv_test::PicturesShown() >= 40; }, 60);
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
