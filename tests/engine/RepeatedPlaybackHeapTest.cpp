// Many playbacks in one process leave the heap as they found it: whatever a playback makes
// (kernel events, thread records and handles, message queues, windows and their class, the
// decoder library, the sound buffer, the rings) goes with its Stop, so a host that plays movies
// one after another for days, with the recordings off, does not grow. A table that keeps an
// entry per thread, event, window or playback stays reachable, so the leak checker is silent on
// it; the live blocks and bytes after Stop show it. Counted by the executable's own operator new
// (HeapCount.h), which the platform's tables and the engine's objects are made with.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "engine/MoviePlayer.h"
#include "platform/kernel/KernelClock.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "tests/engine/HeapCount.h"
#include "tests/engine/TestHost.h"

namespace {

constexpr int32_t kFrames = 10;
constexpr int32_t kPlaybacks = 45;
// The heap after each Stop is taken at its lowest over the playbacks of a window: a thread that
// has signalled its end to the player still drops its own record (and any message queue it
// made) a moment later, so one reading may hold what goes a moment after it. Windows of five
// playbacks, after the first warm-up and at the end, 35 playbacks apart.
constexpr int32_t kEarlyFirst = 6;
constexpr int32_t kEarlyLast = 10;
constexpr int32_t kLateFirst = kPlaybacks - 4;
// What may differ without growing per playback: a pool or free list of the kernel that reaches
// a new high-water mark once, when one playback's threads overlapped more than any before. A
// block, or a few bytes, kept per playback exceeds it over 35 playbacks.
constexpr int64_t kSlackBlocks = 2;
constexpr int64_t kSlackBytes = 256;

struct Case {
    const char* name;
    // The host's window (a new one for each playback) is notified, and the host waits for
    // NOTIFY_END; or the engine makes a window of its own and Play pumps until the end.
    bool synchronous;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

class RepeatedPlaybackHeapTest : public ::testing::TestWithParam<Case> {};

// The lowest blocks and the lowest bytes of the readings after playbacks first to last.
HeapLive Lowest(const std::vector<HeapLive>& readings, int32_t first, int32_t last) {
    HeapLive lowest = readings[static_cast<size_t>(first - 1)];
    for (int32_t playback = first; playback <= last; ++playback) {
        const HeapLive& r = readings[static_cast<size_t>(playback - 1)];
        lowest.blocks = std::min(lowest.blocks, r.blocks);
        lowest.bytes = std::min(lowest.bytes, r.bytes);
    }
    return lowest;
}

TEST_P(RepeatedPlaybackHeapTest, TheLiveHeapAfterStopDoesNotGrowWithThePlaybacks) {
    const Case& c = GetParam();
    ASSERT_TRUE(VvSelectScreen(VvScreenSettings{}));
    VvSelectSoundDevice(VvSoundDevice::Null);
    // A kiosk's host records nothing (both are off by default; other tests may have set them).
    VvScreenRecordPictures(false);
    VvRecordSoundBuffers(false);
    VvClockScaleScope fast(8);  // only the order of events matters

    MovieBuildOptions options;
    options.frameCount = kFrames;
    options.framesPerSecond = 63;  // whole ADPCM bytes per frame at 22050 Hz
    options.width = 512;
    options.height = 16;
    options.channels = 1;
    const std::string path = TempMoviePath(std::string("repeated-") + c.name + ".rvx");
    std::string error;
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

    std::vector<HeapLive> readings;
    readings.reserve(kPlaybacks);  // a vector that grows here would be counted as the heap growing
    for (int32_t playback = 1; playback <= kPlaybacks; ++playback) {
        SCOPED_TRACE(playback);
        PlayerParams params;
        {
            // As a host does before it plays: a player of its own reads the movie's sizes.
            MoviePlayer prober;
            int32_t width = 0;
            int32_t height = 0;
            ASSERT_EQ(prober.Probe(path.c_str(), &params, &width, &height), OK);
        }
        params.fullScreen = 0;
        params.skipLateFrames = 0;  // every frame shown, whatever the machine's load
        std::unique_ptr<TestHost> host;
        PlaybackHost record{};
        if (c.synchronous) {
            record.instance = GetModuleHandleA(nullptr);
            record.notifyMessage = -1;
        } else {
            host = std::make_unique<TestHost>();
            host->SetComputeCrc(false);
            record = host->Record();
        }
        {
            MoviePlayer player;
            player.Configure(&params);
            ASSERT_EQ(player.Play(path.c_str(), &record), OK);
            if (host) {
                ASSERT_TRUE(host->WaitForEnd(60000));
            }
            player.Stop();
            ASSERT_EQ(player.Stats().framesShown, kFrames);
        }
        host.reset();
        readings.push_back(HeapLiveNow());
    }

    const HeapLive early = Lowest(readings, kEarlyFirst, kEarlyLast);
    const HeapLive late = Lowest(readings, kLateFirst, kPlaybacks);
    EXPECT_LE(late.blocks - early.blocks, kSlackBlocks)
        << "blocks live after Stop: " << early.blocks << " at playbacks " << kEarlyFirst << "-" << kEarlyLast
        << ", " << late.blocks << " at playbacks " << kLateFirst << "-" << kPlaybacks;
    EXPECT_LE(late.bytes - early.bytes, kSlackBytes)
        << "bytes live after Stop: " << early.bytes << " at playbacks " << kEarlyFirst << "-" << kEarlyLast
        << ", " << late.bytes << " at playbacks " << kLateFirst << "-" << kPlaybacks;
}

INSTANTIATE_TEST_SUITE_P(Hosts, RepeatedPlaybackHeapTest,
                         ::testing::Values(Case{"notified_host_window", false},
                                           Case{"synchronous_engine_window", true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
