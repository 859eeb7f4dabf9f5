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
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "tests/engine/PlayerInternals.h"
#include "tests/engine/TestHost.h"

namespace {

struct SoundCase {
    const char* name;
    int32_t channels;
    int32_t sampleRate;
    int32_t frames;
    int32_t soundSegments;
    int32_t soundBufferChunks;
    int32_t soundFrames;           // movie frames of sound: fewer than frames leaves silent chunks at the end
    bool soundAfterVideo = false;  // the movie's last data is a sound chunk
};

std::ostream& operator<<(std::ostream& out, const SoundCase& c) {
    return out << c.name;
}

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
    options.soundAfterVideo = c.soundAfterVideo;
    options.pcm = MovieBuilder::MakeTone(c.sampleRate / 15 * c.soundFrames, c.channels, c.sampleRate);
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
    const int32_t segmentBytes = Inside(player).segmentBytes;
    const PlaybackStats stats = player.Stats();
    EXPECT_FLOAT_EQ(Inside(player).params.framesPerSecond, 15.0f)
        << "the rate comes from the first sound chunk";
    player.Stop();

    const std::vector<VvSoundRecording> recordings = VvSoundBufferRecordings();
    ASSERT_EQ(recordings.size(), 1u);
    const VvSoundRecording& played = recordings[0];
    EXPECT_EQ(played.format.nChannels, c.channels);
    EXPECT_EQ(static_cast<int32_t>(played.format.nSamplesPerSec), c.sampleRate);

    const std::vector<uint8_t> expected = ExpectedPcm(built);
    // Whole segments are handed to the buffer: the last one is completed with silence, so all
    // of the sound is heard, and the end waits until it has been.
    ASSERT_GT(segmentBytes, 0);
    const size_t heard = (expected.size() + segmentBytes - 1) / segmentBytes * segmentBytes;
    ASSERT_GE(played.bytes.size(), heard);
    size_t firstDifference = heard;
    for (size_t i = 0; i < heard; ++i) {
        const uint8_t want = i < expected.size() ? expected[i] : 0;
        if (played.bytes[i] != want) {
            firstDifference = i;
            break;
        }
    }
    EXPECT_EQ(firstDifference, heard) << "the played sound differs from the decoded stream at this byte";
    // After the sound, only silence to the very end of the recording: the looping buffer must
    // not play sound left over from one loop earlier before the stop lands.
    size_t firstNoise = played.bytes.size();
    for (size_t i = heard; i < played.bytes.size(); ++i) {
        if (played.bytes[i] != 0) {
            firstNoise = i;
            break;
        }
    }
    EXPECT_EQ(firstNoise, played.bytes.size())
        << "sound after the end, " << (firstNoise - heard) << " bytes after the movie's sound, of "
        << (played.bytes.size() - heard) << " bytes played after it";
    EXPECT_EQ(stats.endResult, OK);
    EXPECT_EQ(stats.ended, 1);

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
    // The sound's end falls on a segment boundary (segments of 8 movie frames of sound in
    // stereo, 4 in mono, at these buffer sizes: 32 + 41 - 1 frames of sound blocks).
    {"stereo_22050_ends_on_a_segment_boundary", 2, 22050, 41, 8, 2, 41 + 31},
    {"mono_22050_ends_on_a_segment_boundary", 1, 22050, 41, 8, 2, 41 + 31},
    {"stereo_22050_stream_ends_early_on_a_boundary", 2, 22050, 41, 8, 2, 24},
    // Sound to the last chunk: its last, partly filled segment must still be heard.
    {"stereo_22050_sound_to_the_end", 2, 22050, 40, 8, 2, 40 + 31},
    {"mono_22050_sound_to_the_end", 1, 22050, 40, 8, 2, 40 + 31},
    // The last data of the movie is a sound chunk: it is decoded and heard too.
    {"stereo_22050_sound_chunk_last", 2, 22050, 40, 8, 2, 40 + 31, true},
    // A stream that ends early: the blocks after its end are silence of their full size.
    {"stereo_22050_stream_ends_early", 2, 22050, 40, 8, 2, 20},
    {"stereo_44100_three_segments", 2, 44100, 30, 3, 1, 30 + 31},
    // One segment cannot be refilled while it plays: the engine uses two.
    {"mono_22050_one_segment_asked", 1, 22050, 36, 1, 1, 36 + 31},
    // More buffer chunks than segments: limited to the segments, so the first segment fills
    // from the first sound chunk alone.
    {"stereo_22050_buffer_larger_than_segments", 2, 22050, 36, 2, 6, 36 + 31},
};

INSTANTIATE_TEST_SUITE_P(Movies, SoundPlaybackTest, ::testing::ValuesIn(kSoundCases),
                         [](const ::testing::TestParamInfo<SoundCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
