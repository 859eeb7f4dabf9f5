// Playing from a later frame: for a table of start frames, the pictures that reach the screen
// and the sound the null device plays from the start frame on equal those of a playback from the
// first frame, the frames count on from the start frame, and the statistics say what was shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "engine/MoviePlayer.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "tests/engine/TestHost.h"

namespace {

constexpr int32_t kFrames = 70;
constexpr int32_t kRate = 30;

struct StartCase {
    const char* name;
    uint32_t startFrame;
    bool synchronous;    // pictures through the null screen's record; otherwise NOTIFY_FRAME
    int32_t channels;    // 0: a movie without sound
    int32_t shownFirst;  // the frame the playback is expected to start at
    int32_t sampleRate = 22050;
};

std::ostream& operator<<(std::ostream& out, const StartCase& c) {
    return out << c.name;
}

// Sound that never repeats itself (noise from a fixed seed), as long as the pictures and the
// 31 frames of sound that run ahead of them: a start frame whose sound were taken a few bytes or
// frames off could not match by accident.
std::vector<int16_t> Noise(int32_t channels, int32_t sampleRate) {
    const int32_t samples = sampleRate / kRate * (kFrames + 31) * channels;
    std::vector<int16_t> pcm(static_cast<size_t>(samples));
    uint32_t state = 12345u;
    for (int16_t& s : pcm) {
        state = state * 1664525u + 1013904223u;
        s = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768) / 4;
    }
    return pcm;
}

struct PlayedRun {
    std::vector<uint32_t> pictures;  // CRCs of what was shown, in order
    std::vector<NoticeRecord> frames;
    std::vector<uint8_t> sound;
    PlaybackStats stats{};
    int32_t lastIndex = -1;
    double lastDueMs = 0.0;
    ResultCode result = OK;
};

PlayedRun PlayOnce(const std::string& path, uint32_t startFrame, bool synchronous) {
    PlayedRun run;
    VvScreenClearRecording();
    VvClearSoundRecordings();
    TestHost host(synchronous ? -1 : TestHost::kNotifyMessage);
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    params.skipLateFrames = 0;
    MoviePlayer player;
    player.Configure(&params);
    run.result = player.PlayFrom(path.c_str(), &record, startFrame);
    if (run.result != OK) return run;
    if (!synchronous) {
        EXPECT_TRUE(host.WaitForEnd(60000));
    }
    player.Stop();
    run.stats = player.Stats();
    run.lastIndex = player.CurrentFrameIndex();
    run.lastDueMs = player.CurrentFrameDueMs();
    if (synchronous) {
        for (const VvScreenPicture& p : VvScreenRecording()) run.pictures.push_back(p.crc32);
    } else {
        for (const NoticeRecord& n : host.Notices()) {
            if (n.code != NOTIFY_FRAME) continue;
            run.frames.push_back(n);
            run.pictures.push_back(n.crc);
        }
    }
    const std::vector<VvSoundRecording> sound = VvSoundBufferRecordings();
    if (!sound.empty()) run.sound = sound[0].bytes;
    return run;
}

class StartFrameTest : public NullDevicesTest, public ::testing::WithParamInterface<StartCase> {
protected:
    void SetUp() override {
        NullDevicesTest::SetUp();
        VvRecordSoundBuffers(true);
        VvScreenRecordPictures(true);
    }
    void TearDown() override {
        VvRecordSoundBuffers(false);
        NullDevicesTest::TearDown();
    }
};

TEST_P(StartFrameTest, PicturesAndSoundFromTheStartFrameOnAreThoseOfAPlaybackFromTheFirst) {
    const StartCase& c = GetParam();
    MovieBuildOptions options;
    options.frameCount = kFrames;
    options.framesPerSecond = kRate;
    options.width = 512;
    options.height = 384;
    options.sound = c.channels != 0;
    if (options.sound) {
        options.channels = c.channels;
        options.sampleRate = c.sampleRate;
        options.pcm = Noise(c.channels, c.sampleRate);
    }
    BuiltMovie built;
    std::string error;
    const std::string path = TempMoviePath(std::string("start-") + c.name + ".rvx");
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, &built, &error)) << error;

    const PlayedRun whole = PlayOnce(path, 0, c.synchronous);
    ASSERT_EQ(whole.result, OK);
    const PlayedRun from = PlayOnce(path, c.startFrame, c.synchronous);
    ASSERT_EQ(from.result, OK);
    const int32_t first = c.shownFirst;
    const int32_t shown = kFrames - first;

    // Pictures: the whole playback's from the start frame on. Synchronous, the screen is also
    // cleared as a playback from the first frame starts; one from a later frame leaves the window
    // as it is (a seek keeps the last picture until the new one comes, never a black screen).
    ASSERT_EQ(whole.stats.framesShown, kFrames);
    ASSERT_GE(whole.pictures.size(), static_cast<size_t>(kFrames));
    const size_t ownPictures = whole.pictures.size() - kFrames;
    ASSERT_EQ(from.pictures.size(), static_cast<size_t>(shown) + (first == 0 ? ownPictures : 0));
    EXPECT_TRUE(std::equal(from.pictures.end() - shown, from.pictures.end(), whole.pictures.end() - shown))
        << "a picture after the start frame differs from the playback from the first frame";

    // The statistics agree with what reached the screen.
    EXPECT_EQ(from.stats.framesShown, shown);
    EXPECT_EQ(from.stats.framesSkipped, 0);
    EXPECT_EQ(from.stats.framesPassed, first);
    EXPECT_EQ(from.stats.framesDecoded, kFrames);
    EXPECT_EQ(from.stats.endResult, OK);
    EXPECT_EQ(from.lastIndex, kFrames - 1);
    EXPECT_DOUBLE_EQ(from.lastDueMs, whole.lastDueMs);
    // Frames count on from the start frame, due where a playback from the first has them.
    if (!c.synchronous) {
        ASSERT_EQ(from.frames.size(), static_cast<size_t>(shown));
        for (int32_t i = 0; i < shown; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(from.frames[i].frameIndex, first + i);
            EXPECT_DOUBLE_EQ(from.frames[i].dueMs, whole.frames[first + i].dueMs);
        }
    }

    if (!options.sound) {
        EXPECT_TRUE(from.sound.empty());
        return;
    }
    // Sound: the whole playback's from the start frame's moment on (a frame period is
    // sampleRate / rate sample frames of 2 bytes a channel), then only silence to the very end.
    const size_t skip = static_cast<size_t>(first) * (c.sampleRate / kRate) * 2 * c.channels;
    size_t total = 0;  // the movie's sound: 4 PCM bytes for each ADPCM byte
    for (size_t i = 0; i < built.soundPayloads.size(); ++i)
        total += 4 * (built.soundPayloads[i].size() - (i == 0 ? 32 : 0));
    ASSERT_GE(whole.sound.size(), total);
    ASSERT_GE(from.sound.size(), total - skip) << "part of the sound after the start frame was not heard";
    size_t firstDifference = from.sound.size();
    for (size_t i = 0; i < from.sound.size(); ++i) {
        const uint8_t want = skip + i < whole.sound.size() ? whole.sound[skip + i] : 0;
        if (from.sound[i] != want) {
            firstDifference = i;
            break;
        }
    }
    EXPECT_EQ(firstDifference, from.sound.size()) << "of " << from.sound.size() << " bytes heard";
}

const StartCase kStartCases[] = {
    {"stereo_from_0", 0, true, 2, 0},
    {"stereo_from_1", 1, true, 2, 1},
    // 31, 32 and 33: around the sound of 32 frames the first sound chunk carries.
    {"stereo_from_31", 31, true, 2, 31},
    {"stereo_from_32", 32, true, 2, 32},
    {"stereo_from_33", 33, true, 2, 33},
    {"stereo_from_the_middle", kFrames / 2, true, 2, kFrames / 2},
    {"stereo_from_the_last", kFrames - 1, true, 2, kFrames - 1},
    // At or past the frame count: the last frame is shown (deliberately, rather than nothing).
    {"stereo_from_the_frame_count", kFrames, true, 2, kFrames - 1},
    {"stereo_past_the_end", kFrames + 40, true, 2, kFrames - 1},
    {"silent_notified_from_the_frame_count", kFrames, false, 0, kFrames - 1},
    {"mono_notified_from_33", 33, false, 1, 33, 44100},
    {"mono_notified_from_the_last", kFrames - 1, false, 1, kFrames - 1, 44100},
    {"silent_notified_from_the_middle", kFrames / 2, false, 0, kFrames / 2},
};

INSTANTIATE_TEST_SUITE_P(Starts, StartFrameTest, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                             return std::string(info.param.name);
                         });

// A movie whose data ends before the start frame its header promises: nothing is shown or
// heard, and the playback ends by itself with the file's early end as its result.
TEST_F(StartFrameTest, DataEndingBeforeTheStartFrameEndsThePlaybackWithoutAPicture) {
    MovieBuildOptions options;
    options.frameCount = 40;
    options.framesPerSecond = kRate;
    options.width = 512;
    options.height = 384;
    options.truncateBytes = 60000;  // several frames of the end
    const std::string path = TempMoviePath("start-truncated.rvx");
    std::string error;
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;
    const PlayedRun run = PlayOnce(path, 39, false);
    ASSERT_EQ(run.result, OK);
    EXPECT_EQ(run.stats.framesShown, 0);
    EXPECT_EQ(run.stats.ended, 1);
    EXPECT_EQ(run.stats.endResult, ERR_FILE_TRUNCATED);
    EXPECT_GT(run.stats.framesPassed, 0);
    EXPECT_TRUE(run.frames.empty());
    for (uint8_t b : run.sound) ASSERT_EQ(b, 0) << "sound was played without a picture";
}

}  // namespace
