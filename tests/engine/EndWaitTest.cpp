// The end of a playback sleeps while nothing happens: with the Manual sound device the sound's
// tail plays only as the test advances it, so after the last picture the stream thread has
// nothing to do until then, and its finishing state must not run again meanwhile.
#include <gtest/gtest.h>

#include <string>

#include "authoring/MovieBuilder.h"
#include "engine/MoviePlayer.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "tests/engine/PlayerInternals.h"
#include "tests/engine/TestHost.h"

namespace {

class EndWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(VvSelectScreen(VvScreenSettings{}));
        VvSelectSoundDevice(VvSoundDevice::Manual);
    }
    void TearDown() override { VvSelectSoundDevice(VvSoundDevice::Null); }
};

TEST_F(EndWaitTest, TheFinishingStateSleepsUntilTheSoundTailIsPlayed) {
    constexpr int32_t kFrames = 6;
    MovieBuildOptions options;
    options.frameCount = kFrames;
    options.sound = true;
    options.channels = 1;
    options.sampleRate = 22050;
    std::string error;
    const std::string path = TempMoviePath("end-wait.rvx");
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.soundEnabled = 1;
    params.skipLateFrames = 0;
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    MoviePlayerInternals inside(player);

    // Every picture is shown on the clock; the sound, held by the device, is all queued by then
    // and the stream thread waits in its finishing state for the device to play it.
    ASSERT_TRUE(host.WaitForFrames(kFrames, 10000));
    ASSERT_FALSE(host.WaitForEnd(100)) << "the tail cannot end before the device plays it";
    ASSERT_EQ(inside.schedStatus.load(), SCHED_DRAIN);
    const int32_t before = inside.finishPasses.load();
    EXPECT_FALSE(host.WaitForEnd(300));
    // 300 ms of nothing: a look on a timer would have run the state again many times.
    EXPECT_LE(inside.finishPasses.load() - before, 1);

    // Played in steps of 50 ms of sound, the tail ends the playback.
    bool ended = false;
    for (int32_t step = 0; step < 400 && !ended; ++step) {
        VvSoundAdvance(22050 / 20);
        ended = host.WaitForEnd(5);
    }
    EXPECT_TRUE(ended);
    player.Stop();
    EXPECT_EQ(player.Stats().framesShown, kFrames);
}

}  // namespace
