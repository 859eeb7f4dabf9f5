// A sound buffer that will not play (its Play fails at the first frame, or when a pause ends):
// nothing would ever free a segment of it, so the sound is given up and the pictures go on.
// Every picture is still shown, the playback ends by itself with one NOTIFY_END, and Stop
// leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "authoring/MovieBuilder.h"
#include "engine/MoviePlayer.h"
#include "platform/kernel/KernelClock.h"
#include "platform/testhooks/Faults.h"
#include "tests/engine/TestHost.h"

namespace {

struct PlayFailureCase {
    const char* name;
    int32_t frames;    // 8: all the sound fits the buffer and the PCM ring; 60: far more
    int32_t channels;  // 1 or 2
    bool atResume;     // the Play that ends a pause fails, not the first one
};

std::ostream& operator<<(std::ostream& out, const PlayFailureCase& c) {
    return out << c.name;
}

class SoundPlayFailureTest : public NullDevicesTest, public ::testing::WithParamInterface<PlayFailureCase> {
protected:
    void TearDown() override {
        VvResetFaults();
        NullDevicesTest::TearDown();
    }
};

TEST_P(SoundPlayFailureTest, ThePicturesGoOnAndThePlaybackEndsByItself) {
    const PlayFailureCase& c = GetParam();
    MovieBuildOptions options;
    options.frameCount = c.frames;
    options.width = 512;
    options.height = 16;
    options.keyframeInterval = 4;
    options.framesPerSecond = 63;
    options.channels = c.channels;
    std::string error;
    const std::string path = TempMoviePath(std::string("play-failure-") + c.name + ".rvx");
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

    VvClockScaleScope fast(4);  // only the order of events matters
    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    params.skipLateFrames = 0;
    MoviePlayer player;
    player.Configure(&params);
    if (!c.atResume) VvArmFault(VvFaultPoint::SoundPlay, 0);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    if (c.atResume) {
        // The first frame starts the sound; a pause held after it stops the sound, and the Play
        // that ends the pause fails.
        ASSERT_TRUE(host.WaitForFrames(2, 20000));
        player.Pause();
        ASSERT_TRUE(WaitFor([&] { return player.IsPaused() == 1; }, 20000))
            << "the pause was not carried out";
        VvArmFault(VvFaultPoint::SoundPlay, 0);
        player.Resume();
    }
    if (!host.WaitForEnd(60000)) {
        // Threads that never end cannot be stopped either: leave at once instead of hanging.
        ADD_FAILURE() << "the playback did not end by itself";
        std::fprintf(stderr, "playback hung: %s\n", c.name);
        std::fflush(stderr);
        std::_Exit(1);
    }
    player.Stop();
    EXPECT_GE(VvFaultCount(VvFaultPoint::SoundPlay), 1) << "the sound buffer's Play never failed";

    const PlaybackStats stats = player.Stats();
    EXPECT_EQ(stats.ended, 1);
    EXPECT_EQ(host.Count(NOTIFY_END), 1);
    EXPECT_EQ(stats.framesShown, c.frames) << "every picture is shown without the sound";
    EXPECT_EQ(host.Count(NOTIFY_FRAME), stats.framesShown);
}

const PlayFailureCase kCases[] = {
    {"AtTheFirstFrameWithAllTheSoundInTheBuffer", 8, 2, false},
    {"AtTheFirstFrameWithMoreSoundThanTheRingsHold", 60, 2, false},
    {"AtTheFirstFrameMono", 60, 1, false},
    {"WhenAPauseEnds", 120, 2, true},
};

INSTANTIATE_TEST_SUITE_P(Movies, SoundPlayFailureTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlayFailureCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
