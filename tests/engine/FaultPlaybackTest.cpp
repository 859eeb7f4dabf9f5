// Malformed movies and movies whose sound cannot be played: each playback ends promptly with
// NOTIFY_END, shows what was read before the damage, tells the host why it ended, Stop returns,
// and nothing is left behind.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "decoder/DecoderPlugin.h"
#include "engine/MoviePlayer.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "tests/engine/PlayerInternals.h"
#include "tests/engine/TestHost.h"

namespace {

struct FaultCase {
    const char* name;
    void (*shape)(MovieBuildOptions& options);
    bool soundEnabled;
    int32_t maxFrames;     // frames that may be shown before the end (-1: any number)
    ResultCode endResult;  // what the statistics say ended the playback
    int32_t framesTaken;   // frames decoded (shown or skipped) before the end (-1: any number)
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
    return out << c.name;
}

class FaultPlaybackTest : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(VvSelectScreen(VvScreenSettings{}));
        VvSelectSoundDevice(VvSoundDevice::Null);
    }
};

TEST_P(FaultPlaybackTest, EndsPromptlyWithOneEndNoticeAndStopLeavesNothingBehind) {
    const FaultCase& c = GetParam();
    MovieBuildOptions options;
    options.frameCount = 24;
    c.shape(options);
    std::string error;
    const std::string path = TempMoviePath(std::string("fault-") + c.name + ".rvx");
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

    const int32_t handlesBefore = LiveHandles();
    const int32_t soundObjectsBefore = VvLiveSoundObjectCount();
    {
        TestHost host;
        host.SetComputeCrc(false);
        PlaybackHost record = host.Record();
        PlayerParams params;
        params.fullScreen = 0;
        params.soundEnabled = c.soundEnabled ? 1 : 0;
        params.videoRingSlots = 16;
        MoviePlayer player;
        player.Configure(&params);
        ASSERT_EQ(player.Play(path.c_str(), &record), OK);
        ASSERT_TRUE(host.WaitForEnd(20000)) << "no NOTIFY_END";
        // The engine's threads have ended when the host hears of the end, so the figures are
        // final and every frame counted as shown reached the host.
        const PlaybackStats stats = player.Stats();
        EXPECT_EQ(stats.ended, 1);
        EXPECT_EQ(stats.endResult, c.endResult)
            << ResultCodeName(stats.endResult) << " instead of " << ResultCodeName(c.endResult);
        EXPECT_EQ(Inside(player).presentationFinished.load() != 0 ||
                      Inside(player).presentationGate.load() != THREAD_STARTED,
                  true)
            << "the presentation thread outlives NOTIFY_END";
        EXPECT_EQ(host.Count(NOTIFY_FRAME), stats.framesShown);
        EXPECT_EQ(stats.framesShown + stats.framesSkipped, stats.framesDecoded);
        if (c.framesTaken >= 0) {
            EXPECT_EQ(stats.framesDecoded, c.framesTaken);
        }
        const DWORD stopAt = timeGetTime();
        player.Stop();
        EXPECT_LT(timeGetTime() - stopAt, 5000u) << "Stop waited too long";
        EXPECT_EQ(Inside(player).streamDoneEvent, nullptr);
        Sleep(20);
        EXPECT_EQ(host.Count(NOTIFY_END), 1);
        if (c.maxFrames >= 0) {
            EXPECT_LE(host.Count(NOTIFY_FRAME), c.maxFrames);
        }
        EXPECT_EQ(g_decoderPlugin.loaded, 0) << "Stop unloads the decoder";
    }
    EXPECT_EQ(VvLiveSoundObjectCount(), soundObjectsBefore);
    if (handlesBefore >= 0) {
        EXPECT_TRUE(WaitFor([&] { return LiveHandles() <= handlesBefore; }, 2000))
            << "handles left: " << LiveHandles() - handlesBefore;
    }
}

// The movie has 24 frames; each frame is a sound chunk and a video chunk (chunks 2n and 2n + 1),
// or a video chunk alone without sound.
const FaultCase kFaults[] = {
    {"corrupt_tag_first_chunk", [](MovieBuildOptions& o) { o.corruptTagAtChunk = 0; }, true, 0,
     ERR_BAD_CHUNK_TAG, 0},
    {"corrupt_tag_first_video_chunk", [](MovieBuildOptions& o) { o.corruptTagAtChunk = 1; }, true, 0,
     ERR_BAD_CHUNK_TAG, 0},
    // The damage ends the data at frame 10: the ten frames before it are all shown.
    {"corrupt_tag_mid_movie", [](MovieBuildOptions& o) { o.corruptTagAtChunk = 21; }, true, 10,
     ERR_BAD_CHUNK_TAG, 10},
    {"corrupt_tag_silent_movie",
     [](MovieBuildOptions& o) {
         o.sound = false;
         o.corruptTagAtChunk = 10;
     },
     false, 10, ERR_BAD_CHUNK_TAG, 10},
    {"truncated_mid_chunk", [](MovieBuildOptions& o) { o.truncateBytes = 5000; }, true, -1,
     ERR_FILE_TRUNCATED, -1},
    {"truncated_to_the_header", [](MovieBuildOptions& o) { o.truncateBytes = 100000000; }, true, 0,
     ERR_FILE_TRUNCATED, 0},
    {"truncated_silent_movie",
     [](MovieBuildOptions& o) {
         o.sound = false;
         o.truncateBytes = 3000;
     },
     false, -1, ERR_FILE_TRUNCATED, -1},
    {"bad_aqd_magic", [](MovieBuildOptions& o) { o.badAqdMagic = true; }, true, 0, ERR_ADPCM, 0},
    {"bad_aqd_magic_sound_off", [](MovieBuildOptions& o) { o.badAqdMagic = true; }, false, -1, OK, 24},
    {"first_sound_chunk_of_40_bytes", [](MovieBuildOptions& o) { o.firstSoundChunkBytes = 40; }, true, 0,
     ERR_ADPCM, 0},
    {"first_sound_chunk_of_63_bytes", [](MovieBuildOptions& o) { o.firstSoundChunkBytes = 63; }, true, 0,
     ERR_ADPCM, 0},
    {"first_sound_chunk_of_20_bytes", [](MovieBuildOptions& o) { o.firstSoundChunkBytes = 20; }, true, 0,
     ERR_ADPCM, 0},
    {"sound_declared_none_written", [](MovieBuildOptions& o) { o.declareSoundWithoutChunks = true; }, true, 0,
     ERR_ADPCM, 0},
    {"sound_held_back_past_the_video_ring", [](MovieBuildOptions& o) { o.soundHeldBackFrames = 20; }, true, 0,
     ERR_ADPCM, 0},
    {"sound_held_back_within_the_ring", [](MovieBuildOptions& o) { o.soundHeldBackFrames = 8; }, true, -1, OK,
     -1},
};

INSTANTIATE_TEST_SUITE_P(Movies, FaultPlaybackTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// What a host reads at each NOTIFY_FRAME (presentation thread).
struct StatsAtFrames {
    MoviePlayer* player = nullptr;
    std::mutex mutex;
    std::vector<PlaybackStats> seen;
};

void NoteStats(void* context, const NoticeRecord&) {
    StatsAtFrames& at = *static_cast<StatsAtFrames*>(context);
    const PlaybackStats stats = at.player->Stats();
    std::lock_guard<std::mutex> lock(at.mutex);
    at.seen.push_back(stats);
}

class EarlyEndStatsTest : public FaultPlaybackTest {};

// The stream thread meets the damage while frames read before it are still to be shown: the
// statistics a host reads at each of those frames say that the playback runs and that nothing
// has gone wrong (OK), until it has ended; then they give the cause.
TEST_P(EarlyEndStatsTest, StatisticsReadAtEachFrameSayOKUntilThePlaybackHasEnded) {
    const FaultCase& c = GetParam();
    MovieBuildOptions options;
    options.frameCount = 24;
    c.shape(options);
    std::string error;
    const std::string path = TempMoviePath(std::string("early-end-") + c.name + ".rvx");
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    params.soundEnabled = c.soundEnabled ? 1 : 0;
    params.skipLateFrames = 0;
    params.videoRingSlots = 16;  // the stream reads far ahead of the pictures
    MoviePlayer player;
    StatsAtFrames at;
    at.player = &player;
    host.SetFrameHook(NoteStats, &at);
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    ASSERT_TRUE(host.WaitForEnd(20000)) << "no NOTIFY_END";
    host.SetFrameHook(nullptr, nullptr);
    const PlaybackStats end = player.Stats();
    player.Stop();

    EXPECT_EQ(end.ended, 1);
    EXPECT_EQ(end.endResult, c.endResult) << ResultCodeName(end.endResult);
    std::lock_guard<std::mutex> lock(at.mutex);
    ASSERT_GE(static_cast<int32_t>(at.seen.size()), 5) << "too few frames to see the statistics run";
    for (size_t i = 0; i < at.seen.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(at.seen[i].ended, 0);
        EXPECT_EQ(at.seen[i].endResult, OK) << ResultCodeName(at.seen[i].endResult);
    }
}

const FaultCase kEarlyEnds[] = {
    {"corrupt_tag_mid_movie", [](MovieBuildOptions& o) { o.corruptTagAtChunk = 21; }, true, 10,
     ERR_BAD_CHUNK_TAG, 10},
    {"corrupt_tag_silent_movie",
     [](MovieBuildOptions& o) {
         o.sound = false;
         o.corruptTagAtChunk = 10;
     },
     false, 10, ERR_BAD_CHUNK_TAG, 10},
    {"truncated_mid_chunk", [](MovieBuildOptions& o) { o.truncateBytes = 5000; }, true, -1,
     ERR_FILE_TRUNCATED, -1},
};

INSTANTIATE_TEST_SUITE_P(Movies, EarlyEndStatsTest, ::testing::ValuesIn(kEarlyEnds),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
