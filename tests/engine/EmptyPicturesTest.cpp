// Movies whose pictures carry no payload (video chunks of 8 bytes, a picture that repeats the one
// before) or whose sound is tiny: every picture is still taken, counted and handed to the host,
// the sound is heard to its end, and the playback ends by itself with one NOTIFY_END. Such
// chunks leave no bytes in the video ring, so the end of the data cannot tell from the ring
// alone that the presentation thread still has pictures to take; with sound, the pictures it
// would have dropped include the first, which starts the sound the end waits for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "authoring/MovieWriter.h"
#include "engine/MoviePlayer.h"
#include "platform/kernel/KernelClock.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "sound/Adpcm.h"
#include "stream/ChunkHeader.h"
#include "tests/engine/TestHost.h"

namespace {

// Which of a movie's pictures keep their payload.
enum class Pictures {
    AllEmpty,
    FirstKept,  // the first picture as made, every later one empty
    LastKept,   // every picture empty but the last
};

struct EmptyPicturesCase {
    const char* name;
    int32_t frames;     // movie frames, one video chunk each
    bool sound;         // stereo or mono sound at 22050 Hz, a sound chunk in every frame
    int32_t channels;   // 1 or 2
    Pictures pictures;  // which pictures are empty
    // >= 0: the first sound chunk's ADPCM data is cut to this many bytes and the movie has no
    // other sound chunk (the sound of a few milliseconds).
    int32_t firstSoundAdpcmBytes = -1;
    bool soundAfterVideo = false;  // each frame's sound chunk after its picture
    uint32_t startFrame = 0;       // PlayFrom's start frame
};

std::ostream& operator<<(std::ostream& out, const EmptyPicturesCase& c) {
    return out << c.name;
}

// The movie of a case, and what it holds.
struct CaseMovie {
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> soundPayloads;  // as written
    std::optional<AqdStream> stream;
    int32_t videoChunks = 0;
};

std::optional<CaseMovie> MakeMovie(const EmptyPicturesCase& c, std::string* error) {
    MovieBuildOptions options;
    options.frameCount = c.frames;
    options.width = 512;
    options.height = 16;
    options.keyframeInterval = 4;
    options.framesPerSecond = 63;  // 350 ADPCM bytes a frame in stereo at 22050 Hz
    options.sound = c.sound;
    options.channels = c.channels;
    options.sampleRate = 22050;
    const std::optional<BuiltMovie> built = MovieBuilder::Build(options, error);
    if (!built) return std::nullopt;

    CaseMovie movie;
    movie.stream = built->stream;
    MovieWriter writer;
    writer.SetHeaderBytes(
        std::span<const uint8_t, MOVIE_HEADER_BYTES>(built->bytes.data(), MOVIE_HEADER_BYTES));
    std::vector<std::vector<uint8_t>> sound = built->soundPayloads;
    if (c.firstSoundAdpcmBytes >= 0 && !sound.empty()) {
        sound.resize(1);
        sound[0].resize(static_cast<size_t>(AQD_HEADER_BYTES + c.firstSoundAdpcmBytes));
    }
    for (int32_t f = 0; f < c.frames; ++f) {
        const bool kept = (c.pictures == Pictures::FirstKept && f == 0) ||
                          (c.pictures == Pictures::LastKept && f == c.frames - 1);
        const std::vector<uint8_t> picture =
            kept ? built->videoPayloads[static_cast<size_t>(f)] : std::vector<uint8_t>();
        const bool hasSound = static_cast<size_t>(f) < sound.size();
        writer.BeginFrame();
        if (hasSound && !c.soundAfterVideo) writer.AddChunk(CHUNK_TAG_AA, sound[static_cast<size_t>(f)]);
        writer.AddChunk(CHUNK_TAG_IV, picture);
        if (hasSound && c.soundAfterVideo) writer.AddChunk(CHUNK_TAG_AA, sound[static_cast<size_t>(f)]);
        writer.EndFrame();
        ++movie.videoChunks;
    }
    movie.soundPayloads = std::move(sound);
    movie.bytes = writer.Finish();
    return movie;
}

// The PCM the engine makes of the sound chunks: the decoded stream cut to the blocks' length
// (4 bytes for each ADPCM byte), silence where the stream has no more.
std::vector<uint8_t> ExpectedPcm(const CaseMovie& movie) {
    size_t total = 0;
    for (size_t i = 0; i < movie.soundPayloads.size(); ++i) {
        total += 4 * (movie.soundPayloads[i].size() - (i == 0 ? AQD_HEADER_BYTES : 0));
    }
    const std::vector<int16_t> decoded = AqdEncoder::Decode(*movie.stream);
    std::vector<uint8_t> pcm(total, 0);
    std::memcpy(pcm.data(), decoded.data(), std::min(total, decoded.size() * sizeof(int16_t)));
    return pcm;
}

class EmptyPicturesTest : public NullDevicesTest, public ::testing::WithParamInterface<EmptyPicturesCase> {
protected:
    void SetUp() override {
        NullDevicesTest::SetUp();
        VvRecordSoundBuffers(true);
        VvClearSoundRecordings();
    }
    void TearDown() override {
        VvRecordSoundBuffers(false);
        VvClearSoundRecordings();
        NullDevicesTest::TearDown();
    }
};

TEST_P(EmptyPicturesTest, EveryPictureIsShownAndTheSoundHeardThenThePlaybackEnds) {
    const EmptyPicturesCase& c = GetParam();
    std::string error;
    const std::optional<CaseMovie> movie = MakeMovie(c, &error);
    ASSERT_TRUE(movie.has_value()) << error;
    const std::string path = TempMoviePath(std::string("empty-pictures-") + c.name + ".rvx");
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(movie->bytes.data(), 1, movie->bytes.size(), file), movie->bytes.size());
        ASSERT_EQ(std::fclose(file), 0);
    }

    // Only the order of events matters here, not the pace: the clock runs fast, but for the
    // smallest sounds, whose sound buffer of a few milliseconds would loop faster than a slow
    // (sanitized) feeder refills it, so that the recording would hold sound from a loop before.
    VvClockScaleScope fast(c.firstSoundAdpcmBytes >= 0 ? 1 : 8);
    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    params.soundEnabled = c.sound ? 1 : 0;
    params.skipLateFrames = 0;  // every picture is handed over, a late one at once
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.PlayFrom(path.c_str(), &record, c.startFrame), OK);
    if (!host.WaitForEnd(60000)) {
        // Threads that never end cannot be stopped either: leave at once instead of hanging.
        ADD_FAILURE() << "the playback did not end by itself";
        std::fprintf(stderr, "playback hung: %s\n", c.name);
        std::fflush(stderr);
        std::_Exit(1);
    }
    player.Stop();

    const PlaybackStats stats = player.Stats();
    EXPECT_EQ(stats.ended, 1);
    EXPECT_EQ(stats.endResult, OK) << ResultCodeName(stats.endResult);
    EXPECT_EQ(host.Count(NOTIFY_END), 1);
    EXPECT_EQ(stats.framesDecoded, movie->videoChunks) << "every picture is taken from the ring";
    EXPECT_EQ(stats.framesShown, movie->videoChunks - static_cast<int32_t>(c.startFrame));
    EXPECT_EQ(host.Count(NOTIFY_FRAME), stats.framesShown);

    const std::vector<VvSoundRecording> recordings = VvSoundBufferRecordings();
    if (!c.sound) {
        EXPECT_TRUE(recordings.empty());
        return;
    }
    ASSERT_EQ(recordings.size(), 1u);
    if (c.startFrame != 0) return;  // what is heard from a later frame on: StartFrameTest
    const std::vector<uint8_t> expected = ExpectedPcm(*movie);
    const std::vector<uint8_t>& played = recordings[0].bytes;
    ASSERT_GE(played.size(), expected.size()) << "all of the sound is heard before the end";
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()))
        << "the sound heard is the movie's, from its start";
}

const EmptyPicturesCase kCases[] = {
    // The movie of the report: one frame of 180 bytes, the first sound chunk with the smallest
    // sound that sizes a sound buffer (64 ADPCM bytes) and a picture without payload.
    {"OneEmptyPictureAndTheSmallestSound", 1, true, 2, Pictures::AllEmpty, 64},
    {"OneEmptyPictureAndTheSmallestMonoSound", 1, true, 1, Pictures::AllEmpty, 64},
    {"EightEmptyPicturesAndTheSmallestSound", 8, true, 2, Pictures::AllEmpty, 64},
    {"EightEmptyPicturesWithSound", 8, true, 2, Pictures::AllEmpty},
    {"EightEmptyPicturesWithMonoSound", 8, true, 1, Pictures::AllEmpty},
    {"EmptyPicturesEachBeforeItsSound", 8, true, 2, Pictures::AllEmpty, -1, true},
    {"EmptyPicturesAfterAFirstPicture", 8, true, 2, Pictures::FirstKept},
    {"EmptyPicturesBeforeALastPicture", 8, true, 2, Pictures::LastKept},
    {"FortyEmptyPicturesWithSound", 40, true, 2, Pictures::AllEmpty},
    {"EmptyPicturesFromALaterFrame", 8, true, 2, Pictures::AllEmpty, -1, false, 5},
    // Without sound nothing waits for the first picture, but the pictures still queued were
    // dropped when the data ended.
    {"EightEmptyPicturesWithoutSound", 8, false, 2, Pictures::AllEmpty},
    {"EmptyPicturesAfterAFirstPictureWithoutSound", 8, false, 2, Pictures::FirstKept},
};

INSTANTIATE_TEST_SUITE_P(Movies, EmptyPicturesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EmptyPicturesCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
