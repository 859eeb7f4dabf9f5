// Steady playback allocates nothing per frame: once every ring slot has held a chunk, the
// stream, presentation and sound feeder threads make no heap allocation over many frames.
// Counted by the executable's own operator new (HeapCount.h).
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "authoring/MovieBuilder.h"
#include "engine/MoviePlayer.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "tests/engine/HeapCount.h"
#include "tests/engine/PlayerInternals.h"
#include "tests/engine/TestHost.h"

namespace {

std::atomic<int32_t> g_counting{0};
std::atomic<DWORD> g_threads[3];
std::atomic<int64_t> g_allocations{0};

void CountAllocation() {
    if (g_counting.load(std::memory_order_relaxed) == 0) return;
    const DWORD self = GetCurrentThreadId();
    for (const std::atomic<DWORD>& id : g_threads) {
        if (id.load(std::memory_order_relaxed) == self) g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

namespace {

struct Window {
    MoviePlayer* player;
    int32_t from;
    int32_t to;
};

// Inside NOTIFY_FRAME: counting runs over the frames [from, to).
void Count(void* context, const NoticeRecord& record) {
    const Window* window = static_cast<const Window*>(context);
    if (record.frameIndex == window->from) {
        g_threads[0].store(Inside(*window->player).streamThreadId.load());
        g_threads[1].store(Inside(*window->player).presentationThreadId.load());
        g_threads[2].store(Inside(*window->player).feederThreadId.load());
        g_counting.store(1);
    }
    if (record.frameIndex == window->to) g_counting.store(0);
}

struct Case {
    const char* name;
    bool sound;
    int32_t framesPerSecond;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

class SteadyAllocationTest : public ::testing::TestWithParam<Case> {};

TEST_P(SteadyAllocationTest, NoHeapAllocationPerFrameOnceTheRingsHaveGrown) {
    const Case& c = GetParam();
    ASSERT_TRUE(VvSelectScreen(VvScreenSettings{}));
    VvSelectSoundDevice(VvSoundDevice::Null);
    // One picture, every frame a keyframe: every video chunk has the same size, so each slot
    // grows once, the first time it holds a chunk larger than its start size.
    MovieBuildOptions options;
    options.frameCount = 150;
    options.framesPerSecond = c.framesPerSecond;
    options.sound = c.sound;
    options.keyframeInterval = 1;
    options.picture = [](int32_t, std::vector<uint8_t>& rgb) {
        MovieBuilder::DrawTestPicture(3, 640, 480, rgb);
    };
    const std::string path = TempMoviePath(std::string("steady-") + c.name + ".rvx");
    std::string error;
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    params.soundEnabled = c.sound ? 1 : 0;
    params.framesPerSecond = static_cast<float>(c.framesPerSecond);
    MoviePlayer player;
    Window window{&player, 80, 140};  // the stream thread has filled every slot by frame 80
    host.SetFrameHook(Count, &window);
    player.Configure(&params);
    g_allocations.store(0);
    HeapObserveAllocations(CountAllocation);  // counts nothing outside the frames' window
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    ASSERT_TRUE(host.WaitForEnd(60000));
    g_counting.store(0);
    player.Stop();
    EXPECT_GE(player.Stats().framesShown, 141);
    EXPECT_EQ(g_allocations.load(), 0) << "heap allocations on the engine's threads over 60 frames";
}

INSTANTIATE_TEST_SUITE_P(Movies, SteadyAllocationTest,
                         ::testing::Values(Case{"silent_60fps", false, 60}, Case{"stereo_30fps", true, 30}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
