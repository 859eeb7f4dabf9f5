// Pacing in a host that has run for days: with the timer days past the play clock's origin,
// every frame is still due exactly n x 1000 / fps milliseconds after the first, is let go no
// earlier than that, and no two frames share a due time; the sound is heard whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "engine/MoviePlayer.h"
#include "engine/PlayClock.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/testhooks/TestHooks.h"
#include "tests/engine/TestHost.h"

namespace {

constexpr DWORD kDayMs = 24u * 60u * 60u * 1000u;

// The platform's clock, moved on by a number of days from where it stood when the test began:
// real milliseconds, so the sound device and every wait keep running in real time.
std::atomic<DWORD> g_aheadMs{0};
std::atomic<DWORD> g_startMs{0};  // the platform's clock when the test began
std::atomic<int64_t> g_steadyStartMs{0};
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
DWORD AheadClock() {
    return g_startMs.load() + static_cast<DWORD>(SteadyMs() - g_steadyStartMs.load()) + g_aheadMs.load();
}

struct PacingCase {
    const char* name;
    bool sound;
    int32_t framesPerSecond;
    int32_t frames;
    DWORD daysAhead;
};

std::ostream& operator<<(std::ostream& out, const PacingCase& c) {
    return out << c.name;
}

// What the host saw at each NOTIFY_FRAME: the frame's due time and the play clock's run since
// the first frame, both as the player reports them.
struct FrameTimes {
    MoviePlayer* player = nullptr;
    std::mutex mutex;
    std::vector<double> dueMs;
    std::vector<double> shownMs;
};

void NoteFrameTimes(void* context, const NoticeRecord& record) {
    FrameTimes& times = *static_cast<FrameTimes*>(context);
    const double shown = times.player->PlayTimeMs();
    std::lock_guard<std::mutex> lock(times.mutex);
    times.dueMs.push_back(record.dueMs);
    times.shownMs.push_back(shown);
}

class DueTimeTest : public NullDevicesTest, public ::testing::WithParamInterface<PacingCase> {
protected:
    void SetUp() override {
        NullDevicesTest::SetUp();
        // The play clock's origin is taken from the real timer, then the timer jumps days ahead,
        // as if the process had been running for that long.
        VvSetClock(nullptr);
        ClockRestart();
        g_startMs.store(timeGetTime());
        g_steadyStartMs.store(SteadyMs());
        g_aheadMs.store(GetParam().daysAhead * kDayMs);
        VvSetClock(AheadClock);
        VvRecordSoundBuffers(true);
        VvClearSoundRecordings();
    }
    void TearDown() override {
        VvRecordSoundBuffers(false);
        VvSetClock(nullptr);
        ClockRestart();
        NullDevicesTest::TearDown();
    }
};

TEST_P(DueTimeTest, EveryFrameIsDueExactlyItsPeriodsAfterTheFirst) {
    const PacingCase& c = GetParam();
    ASSERT_GE(ClockNow(), c.daysAhead * static_cast<double>(kDayMs));
    MovieBuildOptions options;
    options.frameCount = c.frames;
    options.sound = c.sound;
    options.framesPerSecond = c.sound ? c.framesPerSecond : 15;
    if (c.sound) {
        options.pcm = MovieBuilder::MakeTone(options.sampleRate / c.framesPerSecond * (c.frames + 31),
                                             options.channels, options.sampleRate);
    }
    BuiltMovie built;
    std::string error;
    const std::string path = TempMoviePath(std::string("due-") + c.name + ".rvx");
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, &built, &error)) << error;

    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    params.soundEnabled = c.sound ? 1 : 0;
    params.skipLateFrames = 0;
    params.framesPerSecond = static_cast<float>(c.framesPerSecond);
    MoviePlayer player;
    FrameTimes times;
    times.player = &player;
    host.SetFrameHook(NoteFrameTimes, &times);
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    ASSERT_TRUE(host.WaitForEnd(60000));
    EXPECT_FLOAT_EQ(player.FrameRate(), static_cast<float>(c.framesPerSecond));
    const PlaybackStats stats = player.Stats();
    player.Stop();

    std::lock_guard<std::mutex> lock(times.mutex);
    ASSERT_EQ(times.dueMs.size(), static_cast<size_t>(c.frames));
    const double periodMs = 1000.0 / c.framesPerSecond;
    for (int32_t n = 0; n < c.frames; ++n) {
        SCOPED_TRACE(n);
        const double exactMs = n * 1000.0 / c.framesPerSecond;
        EXPECT_NEAR(times.dueMs[n], exactMs, 0.01) << "due time";
        // Let go at the first clock reading not below its due time, never earlier.
        EXPECT_GE(times.shownMs[n], exactMs) << "shown before it was due";
        if (n > 0) {
            EXPECT_NEAR(times.dueMs[n] - times.dueMs[n - 1], periodMs, 0.01) << "frames due in pairs";
        }
    }
    EXPECT_NEAR(stats.lastDueMs, (c.frames - 1) * 1000.0 / c.framesPerSecond, 0.01);

    if (c.sound) {
        // The sound, read to its very end: the decoded stream, then only silence.
        const std::vector<VvSoundRecording> recordings = VvSoundBufferRecordings();
        ASSERT_EQ(recordings.size(), 1u);
        const std::vector<uint8_t>& played = recordings[0].bytes;
        const std::vector<int16_t> decoded = AqdEncoder::Decode(*built.stream);
        size_t total = 0;
        for (size_t i = 0; i < built.soundPayloads.size(); ++i) {
            total += 4 * (built.soundPayloads[i].size() - (i == 0 ? 32 : 0));
        }
        std::vector<uint8_t> expected(total, 0);
        std::memcpy(expected.data(), decoded.data(), std::min(total, decoded.size() * sizeof(int16_t)));
        ASSERT_GE(played.size(), expected.size());
        size_t firstDifference = played.size();
        for (size_t i = 0; i < played.size(); ++i) {
            if (played[i] != (i < expected.size() ? expected[i] : 0)) {
                firstDifference = i;
                break;
            }
        }
        EXPECT_EQ(firstDifference, played.size()) << "the sound played differs at this byte";
    }
}

// 60 frames per second five days ahead: a float there keeps steps of 32 ms, two periods. 30 with
// sound three days ahead: steps of 16 ms, half a period. Both lengths end inside a sound segment.
const PacingCase kPacingCases[] = {
    {"silent_60_fps_five_days_up", false, 60, 40, 5},
    {"sound_30_fps_three_days_up", true, 30, 42, 3},
};

INSTANTIATE_TEST_SUITE_P(Uptimes, DueTimeTest, ::testing::ValuesIn(kPacingCases),
                         [](const ::testing::TestParamInfo<PacingCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
