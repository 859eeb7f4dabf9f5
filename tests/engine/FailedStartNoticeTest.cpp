// A start that fails after the stream thread is already running (the presentation thread cannot
// be started): Play returns the failure, the stream thread is ended on the way out, and the host
// hears nothing of it. A host counts on NOTIFY_END only after a Play that returned OK (a host
// that plays a movie again at its end would otherwise start it once more after the failure).
#include <gtest/gtest.h>

#include <string>

#include "authoring/MovieBuilder.h"
#include "engine/MoviePlayer.h"
#include "platform/kernel/KernelClock.h"
#include "platform/testhooks/Faults.h"
#include "tests/engine/TestHost.h"

namespace {

struct FailedStartCase {
    const char* name;
    bool sound;
    uint32_t startFrame;  // with sound, the presentation thread starts with the stream thread only
                          // when the playback starts at a later frame
    int32_t frames;
};

std::ostream& operator<<(std::ostream& out, const FailedStartCase& c) {
    return out << c.name;
}

class FailedStartNoticeTest : public NullDevicesTest, public ::testing::WithParamInterface<FailedStartCase> {
protected:
    void TearDown() override {
        VvResetFaults();
        NullDevicesTest::TearDown();
    }
};

TEST_P(FailedStartNoticeTest, APlayThatFailsAfterTheStreamThreadStartedSendsNoEndNotice) {
    const FailedStartCase& c = GetParam();
    MovieBuildOptions options;
    options.frameCount = c.frames;
    options.width = 512;
    options.height = 16;
    options.framesPerSecond = 63;
    options.sound = c.sound;
    std::string error;
    const std::string path = TempMoviePath(std::string("failed-start-") + c.name + ".rvx");
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

    const VvClockScaleScope fast(8);
    TestHost host;
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    MoviePlayer player;
    player.Configure(&params);
    // Thread starts: the read-ahead, the stream thread, then the presentation thread.
    VvArmFault(VvFaultPoint::ThreadStart, 2, VvFaultRepeat::OneCall);
    EXPECT_EQ(player.PlayFrom(path.c_str(), &record, c.startFrame), ERR_THREAD_START);
    EXPECT_EQ(VvFaultCount(VvFaultPoint::ThreadStart), 1) << "the presentation thread's start did not fail";
    VvResetFaults();
    // Play has ended the stream thread before returning: whatever it would send has been sent.
    EXPECT_EQ(host.Count(NOTIFY_END), 0);
    EXPECT_EQ(host.Count(NOTIFY_FRAME), 0);
    player.Stop();

    // The player plays the movie afterwards as if nothing had happened.
    ASSERT_EQ(player.PlayFrom(path.c_str(), &record, c.startFrame), OK);
    ASSERT_TRUE(host.WaitForEnd(30000));
    player.Stop();
    EXPECT_EQ(host.Count(NOTIFY_END), 1);
}

const FailedStartCase kCases[] = {
    // Data that ends at once: the stream thread drains before the start has failed.
    {"SilentMovieOfOneFrame", false, 0, 1},
    {"SilentMovie", false, 0, 12},
    {"SoundFromALaterFrame", true, 3, 12},
};

INSTANTIATE_TEST_SUITE_P(Movies, FailedStartNoticeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FailedStartCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
