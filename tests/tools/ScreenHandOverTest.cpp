// What is reported as shown reached a real window (SDL screen under Xvfb): every picture the
// screen took into a window is counted and summed by the upload hook, and compared with the
// engine's figures and with rvxplay's records, also while the window's thread is held up on
// purpose for longer than the screen waits for it. Skipped without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/MoviePlayer.h"
#include "engine/PlaybackHost.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/testhooks/TestHooks.h"
#include "platform/win32.h"
#include "tests/engine/TestHost.h"
#include "tests/support/TempFolder.h"
#include "tools/rvxdemo/DemoMovie.h"
#include "tools/rvxplay/PlayOptions.h"
#include "tools/rvxplay/PlaySession.h"

namespace {

constexpr int32_t kFrames = 45;  // 3 s at 15 frames a second

std::string DemoMovie() {
    const std::string path = vv_test::TempPath("handover.rvx");
    std::ifstream exists(path);
    if (exists.good()) return path;
    DemoMovieOptions o;
    o.outPath = path;
    o.seconds = kFrames / 15.0;
    o.sound = false;
    std::string error;
    EXPECT_TRUE(WriteDemoMovie(o, error)) << error;
    return path;
}

struct StallCase {
    const char* name;
    int32_t fullScreen;
    size_t stallAt;
    DWORD stallMs;
};

// The pictures the screen took, in order; the window thread is held up once, at a chosen
// picture, for a chosen time. Constructed, it is the screen's upload hook, and it counts the
// pictures the screen replaced untaken from then on.
struct Uploads {
    std::mutex mutex;
    std::vector<uint32_t> crcs;
    size_t stallAt = 0;  // 0: never
    DWORD stallMs = 0;
    uint32_t replacedBefore = 0;

    explicit Uploads(const StallCase& c)
        : stallAt(c.stallAt), stallMs(c.stallMs), replacedBefore(VvScreenReplacedPictures()) {
        VvSetScreenUploadHook(Hook, this);
    }
    ~Uploads() { VvSetScreenUploadHook(nullptr, nullptr); }
    Uploads(const Uploads&) = delete;
    Uploads& operator=(const Uploads&) = delete;
    // Ends the hook; returns how many pictures the screen replaced untaken since it began.
    uint32_t Stop() {
        VvSetScreenUploadHook(nullptr, nullptr);
        return VvScreenReplacedPictures() - replacedBefore;
    }

    static void Hook(uint32_t crc, int32_t width, int32_t height, void* context) {
        (void)width;
        (void)height;
        Uploads& self = *static_cast<Uploads*>(context);
        size_t n = 0;
        {
            std::lock_guard<std::mutex> lock(self.mutex);
            self.crcs.push_back(crc);
            n = self.crcs.size();
        }
        if (n == self.stallAt) Sleep(self.stallMs);  // the window thread is busy elsewhere
    }
    std::vector<uint32_t> Taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return crcs;
    }
};

class ScreenHandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VvSelectScreen(VvScreen::Sdl)) GTEST_SKIP() << "no display for the SDL screen";
        VvSelectSoundDevice(VvSoundDevice::Null);
        movie = DemoMovie();
    }
    void TearDown() override {
        VvSetScreenUploadHook(nullptr, nullptr);
        VvSelectScreen(VvScreen::Null);
    }
    std::string movie;
};

class EngineFiguresTest : public ScreenHandOverTest, public ::testing::WithParamInterface<StallCase> {};

// The engine shows the frames itself (synchronous mode); its host thread, the screen's, takes
// the pictures inside its message loop, where the hook holds it up.
TEST_P(EngineFiguresTest, FramesCountedAsShownAreThePicturesTheScreenTook) {
    const StallCase& c = GetParam();
    Uploads uploads(c);
    TestHost host(-1);
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = c.fullScreen;
    params.skipLateFrames = 0;
    params.soundEnabled = 0;
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(movie.c_str(), &record), OK);
    // The last picture is taken at the next turn of the window thread.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    const PlaybackStats stats = player.Stats();
    player.Stop();
    const uint32_t replaced = uploads.Stop();
    const std::vector<uint32_t> taken = uploads.Taken();

    EXPECT_EQ(stats.framesDecoded, kFrames);
    EXPECT_EQ(stats.framesShown + stats.framesSkipped, kFrames);
    if (c.stallMs > 0) {
        EXPECT_GT(replaced, 0u) << "the stall was meant to outlast the hand-over";
        EXPECT_GT(stats.framesSkipped, 0);
    } else {
        EXPECT_EQ(stats.framesSkipped, 0);
    }
    // Every frame counted as shown was taken by the screen, the first one too; a cleared picture
    // before the first frame may come on top.
    ASSERT_GE(taken.size(), static_cast<size_t>(stats.framesShown));
    EXPECT_LE(taken.size(), static_cast<size_t>(stats.framesShown) + 3)
        << "extra " << taken.size() - stats.framesShown;
}

const StallCase kStallCases[] = {
    {"windowed", 0, 0, 0},
    {"windowed_window_thread_stalled", 0, 10, 600},
    {"full_screen", 1, 0, 0},
    {"full_screen_window_thread_stalled", 1, 10, 600},
};

INSTANTIATE_TEST_SUITE_P(Cases, EngineFiguresTest, ::testing::ValuesIn(kStallCases),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return info.param.name; });

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class RecordsTest : public ScreenHandOverTest, public ::testing::WithParamInterface<StallCase> {};

// rvxplay in a window: the CRCs of its --frames-crc file are those of the pictures the screen
// took, in order, and its --timing file calls shown exactly those frames.
TEST_P(RecordsTest, FramesCrcListsThePicturesTheScreenTook) {
    const StallCase& c = GetParam();
    Uploads uploads(c);
    const std::string crcPath = vv_test::TempPath(std::string("crc-") + c.name + ".txt");
    const std::string timingPath = vv_test::TempPath(std::string("timing-") + c.name + ".txt");
    std::vector<std::string> args = {"--no-sound", "--frames-crc", crcPath, "--timing", timingPath, movie};
    if (c.fullScreen) args.insert(args.begin(), "--fullscreen");
    const PlayOptionsResult parsed = ParsePlayOptions(args);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    ASSERT_EQ(RunPlaySession(parsed.options, stderr), 0);
    const uint32_t replaced = uploads.Stop();

    std::vector<uint32_t> recorded;
    for (const std::string& line : Lines(crcPath)) {
        unsigned crc = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%*d %*d %8x", &crc), 1) << line;
        recorded.push_back(crc);
    }
    int32_t shown = 0;
    int32_t skipped = 0;
    for (const std::string& line : Lines(timingPath)) {
        if (line.find(" shown") != std::string::npos) ++shown;
        if (line.find(" skipped") != std::string::npos) ++skipped;
    }
    EXPECT_EQ(shown, static_cast<int32_t>(recorded.size()));
    EXPECT_EQ(shown + skipped, kFrames);
    if (c.stallMs > 0) {
        EXPECT_GT(replaced, 0u);
        EXPECT_GT(skipped, 0);
    }
    // Windowed, the client area is the frame; full screen, the display mode is the frame's size.
    // Pictures before the first frame (the cleared window or flip chain) are not frames.
    std::vector<uint32_t> taken = uploads.Taken();
    ASSERT_FALSE(recorded.empty());
    const auto first = std::find(taken.begin(), taken.end(), recorded.front());
    ASSERT_NE(first, taken.end()) << "the first frame never reached the screen";
    taken.erase(taken.begin(), first);
    EXPECT_EQ(taken, recorded);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordsTest, ::testing::ValuesIn(kStallCases),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return info.param.name; });

}  // namespace
