// How soon a pause and a resume take hold: a pause asked while a frame is awaited holds before
// that frame is due (no picture due after the request is shown until the resume), and the resume
// goes on with that very frame, due within one frame period of the clock it resumes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "engine/MoviePlayer.h"
#include "tests/engine/TestHost.h"

namespace {

struct LatencyCase {
    const char* name;
    bool sound;
    int32_t pauseAfterFrames;  // NOTIFY_FRAMEs received before the pause is asked
};

std::ostream& operator<<(std::ostream& out, const LatencyCase& c) {
    return out << c.name;
}

class PauseLatencyTest : public NullDevicesTest, public ::testing::WithParamInterface<LatencyCase> {};

TEST_P(PauseLatencyTest, APauseHoldsBeforeTheNextFrameIsDueAndTheResumeShowsThatFrame) {
    const LatencyCase& c = GetParam();
    constexpr int32_t kFrames = 30;
    MovieBuildOptions options;
    options.frameCount = kFrames;
    options.width = 512;
    options.height = 384;
    options.sound = c.sound;
    const std::string path = TempMoviePath(std::string("pause-latency-") + c.name + ".rvx");
    std::string error;
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    params.skipLateFrames = 0;
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    ASSERT_TRUE(host.WaitForFrames(c.pauseAfterFrames, 20000));

    player.Pause();
    const double askedAtMs = player.PlayTimeMs();
    ASSERT_TRUE(WaitFor([&] { return player.IsPaused() == 1; }, 5000)) << "the pause never held";
    const double heldAtMs = player.PlayTimeMs();
    const double period = 1000.0 / player.FrameRate();
    // Held well past the frame that was next: none of it may reach the host meanwhile.
    Sleep(static_cast<DWORD>(4 * period));
    EXPECT_EQ(player.PlayTimeMs(), heldAtMs) << "the play clock ran while paused";
    const std::vector<NoticeRecord> beforeResume = host.Notices();
    int32_t lastShown = -1;
    for (const NoticeRecord& n : beforeResume) {
        if (n.code != NOTIFY_FRAME) continue;
        EXPECT_LE(n.dueMs, askedAtMs)
            << "frame " << n.frameIndex << ", due after the pause was asked, was shown";
        lastShown = n.frameIndex;
    }
    ASSERT_GE(lastShown, c.pauseAfterFrames - 1);
    // The clock stopped before the frame after the last one shown was due.
    EXPECT_LT(heldAtMs, (lastShown + 1) * period + 1.0);

    player.Resume();
    ASSERT_TRUE(host.WaitForFrames(lastShown + 2, 5000));
    ASSERT_TRUE(host.WaitForEnd(20000));
    player.Stop();
    // Resumed with the very frame the pause held back, due within a frame period of the clock
    // where it stood; every frame shown once, in order.
    std::vector<NoticeRecord> frames;
    for (const NoticeRecord& n : host.Notices()) {
        if (n.code == NOTIFY_FRAME) frames.push_back(n);
    }
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    for (int32_t i = 0; i < kFrames; ++i) EXPECT_EQ(frames[i].frameIndex, i);
    EXPECT_LE(frames[lastShown + 1].dueMs, heldAtMs + period);
    const PlaybackStats stats = player.Stats();
    EXPECT_EQ(stats.framesShown, kFrames);
    EXPECT_EQ(stats.framesSkipped, 0);
    EXPECT_EQ(stats.endResult, OK);
}

const LatencyCase kLatencyCases[] = {
    {"silent_early", false, 3},
    {"silent_later", false, 12},
    {"with_sound", true, 6},
};

INSTANTIATE_TEST_SUITE_P(Moments, PauseLatencyTest, ::testing::ValuesIn(kLatencyCases),
                         [](const ::testing::TestParamInfo<LatencyCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
