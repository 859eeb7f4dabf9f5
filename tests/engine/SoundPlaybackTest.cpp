// The sound of a playback: what the null device played from the sound buffer equals the decoded
// stream, byte for byte, followed by silence after the stream's end, and it starts together
// with the first frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "engine/MoviePlayer.h"
#include "platform/Screen.h"
#include "platform/SoundDevice.h"
#include "tests/engine/TestHost.h"

namespace {

struct SoundCase {
    const char* name;
    int32_t channels;
    int32_t sampleRate;
    int32_t frames;
    int32_t soundSegments;
    int32_t soundBufferChunks;
};

class SoundPlaybackTest : public ::testing::TestWithParam<SoundCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(VvSelectScreen(VvScreenSettings{}));
        VvSelectSoundDevice(VvSoundDevice::Null);
        VvRecordSoundBuffers(true);
        VvClearSoundRecordings();
    }
    void TearDown() override { VvRecordSoundBuffers(false); }
};

// The PCM the engine makes of the movie's sound chunks: the decoded stream, then silence, as
// long as every chunk's block together (the first block 4 x its ADPCM bytes, each later one
// 4 x its size).
std::vector<uint8_t> ExpectedPcm(const BuiltMovie& built) {
    const std::vector<int16_t> decoded = AqdEncoder::Decode(*built.stream);
    size_t total = 0;
    for (size_t i = 0; i < built.soundPayloads.size(); ++i) {
        const size_t adpcm = built.soundPayloads[i].size() - (i == 0 ? 32 : 0);
        total += 4 * adpcm;
    }
    std::vector<uint8_t> pcm(total, 0);
    std::memcpy(pcm.data(), decoded.data(), std::min(total, decoded.size() * sizeof(int16_t)));
    return pcm;
}

TEST_P(SoundPlaybackTest, TheSoundPlayedIsTheDecodedStreamThenSilenceStartingWithTheFirstFrame) {
    const SoundCase& c = GetParam();
    MovieBuildOptions options;
    options.frameCount = c.frames;
    options.channels = c.channels;
    options.sampleRate = c.sampleRate;
    // A stream shorter than the movie's sound chunks, so that blocks after its end are silence.
    options.pcm = MovieBuilder::MakeTone(c.sampleRate / 15 * (c.frames / 2), c.channels, c.sampleRate);
    BuiltMovie built;
    std::string error;
    const std::string path = TempMoviePath(std::string("sound-") + c.name + ".rvx");
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, &built, &error)) << error;
    ASSERT_TRUE(built.stream.has_value());

    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    params.soundSegments = c.soundSegments;
    params.soundBufferChunks = c.soundBufferChunks;
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    ASSERT_TRUE(host.WaitForEnd(60000));
    const int32_t segmentBytes = player.segmentBytes;
    EXPECT_FLOAT_EQ(player.params.framesPerSecond, 15.0f) << "the rate comes from the first sound chunk";
    EXPECT_EQ(player.Stop(), OK);

    const std::vector<VvSoundRecording> recordings = VvSoundBufferRecordings();
    ASSERT_EQ(recordings.size(), 1u);
    const VvSoundRecording& played = recordings[0];
    EXPECT_EQ(played.format.nChannels, c.channels);
    EXPECT_EQ(static_cast<int32_t>(played.format.nSamplesPerSec), c.sampleRate);

    const std::vector<uint8_t> expected = ExpectedPcm(built);
    // Only whole segments are handed to the buffer; the end waits until all of them are heard.
    ASSERT_GT(segmentBytes, 0);
    const size_t committed = expected.size() / segmentBytes * segmentBytes;
    ASSERT_GE(played.bytes.size(), committed);
    size_t firstDifference = committed;
    for (size_t i = 0; i < committed; ++i) {
        if (played.bytes[i] != expected[i]) {
            firstDifference = i;
            break;
        }
    }
    EXPECT_EQ(firstDifference, committed) << "the played sound differs from the decoded stream at this byte";

    // Picture and sound start together: the first frame is handed over when the sound starts.
    std::vector<NoticeRecord> notices = host.Notices();
    DWORD firstFrameMs = 0;
    for (const NoticeRecord& n : notices) {
        if (n.code == NOTIFY_FRAME) {
            firstFrameMs = n.timeMs;
            break;
        }
    }
    ASSERT_NE(firstFrameMs, 0u);
    EXPECT_LT(std::abs(static_cast<int32_t>(played.firstByteMs - firstFrameMs)), 150);
}

const SoundCase kSoundCases[] = {
    {"stereo_22050_defaults", 2, 22050, 40, 8, 2},
    {"mono_22050_defaults", 1, 22050, 40, 8, 2},
    {"stereo_44100_three_segments", 2, 44100, 30, 3, 1},
    // One segment cannot be refilled while it plays: the engine uses two.
    {"mono_22050_one_segment_asked", 1, 22050, 36, 1, 1},
    // More buffer chunks than segments: limited to the segments, so the first segment fills
    // from the first sound chunk alone.
    {"stereo_22050_buffer_larger_than_segments", 2, 22050, 36, 2, 6},
};

INSTANTIATE_TEST_SUITE_P(Movies, SoundPlaybackTest, ::testing::ValuesIn(kSoundCases),
                         [](const ::testing::TestParamInfo<SoundCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
