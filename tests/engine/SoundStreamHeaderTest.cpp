// Sound stream headers against the movie header: a stream whose stereo flag disagrees with the
// movie's channel count ends the playback as an ADPCM error before a byte is decoded, and rvxdec
// refuses the same movie; frame counts that are negative, zero, inside a chunk or beyond the data
// are played to the end, the recording holding the stream's sound and then only silence to its
// very end, and rvxdec's WAV holds exactly the same sound.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "engine/MoviePlayer.h"
#include "platform/sounddevices/SoundDevice.h"
#include "sound/Adpcm.h"
#include "tests/engine/PlayerInternals.h"
#include "tests/engine/TestHost.h"

namespace {

constexpr int32_t kFrames = 15;       // 14 later sound chunks: the sound ends inside a segment
constexpr int32_t kSoundFrames = 44;  // movie frames of tone: 32 in the first chunk, then 12
constexpr int32_t kRate = 22050;
constexpr int32_t kPerFrame = kRate / 15;  // sample frames of one movie frame
constexpr int32_t kKeep = -7;              // the header's frame count as the encoder wrote it

struct HeaderCase {
    const char* name;
    int32_t movieChannels;  // the movie header's channel count
    int32_t streamFlags;    // the stream header's flags word
    int32_t frameCount;     // the stream header's frame count (kKeep: as encoded)
    bool refused;           // the layouts disagree: nothing is decoded
};

std::ostream& operator<<(std::ostream& out, const HeaderCase& c) {
    return out << c.name;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int32_t ReadInt32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void PutInt32(uint8_t* p, int32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// The sound every chunk stands for: the stream's frames (as far as its header and its data go),
// decoded as one stream, then silence to the end of the last chunk's block.
std::vector<uint8_t> ExpectedPcm(const std::vector<uint8_t>& header,
                                 const std::vector<std::vector<uint8_t>>& soundPayloads, int32_t channels) {
    std::vector<uint8_t> stream(header.begin(), header.end());
    for (size_t i = 0; i < soundPayloads.size(); ++i) {
        const auto& p = soundPayloads[i];
        stream.insert(stream.end(), p.begin() + (i == 0 ? AQD_HEADER_BYTES : 0), p.end());
    }
    const int32_t dataFrames = static_cast<int32_t>(stream.size() - AQD_HEADER_BYTES) * 2 / channels;
    std::vector<int16_t> samples(static_cast<size_t>(dataFrames) * channels, 0);
    EXPECT_EQ(Adpcm_Init(ADPCM_LIBRARY_VERSION), ADPCM_OK);
    StreamDatas state{};
    EXPECT_EQ(Adpcm_OpenStream(stream.data(), &state), ADPCM_OK);
    int16_t* out = samples.data();
    const int32_t decodable = std::clamp(ReadInt32(header.data() + 12), 0, dataFrames);
    EXPECT_EQ(Adpcm_Decode(&out, &state, decodable, nullptr), ADPCM_OK);
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    return std::vector<uint8_t>(bytes, bytes + samples.size() * 2);
}

class SoundStreamHeaderTest : public NullDevicesTest, public ::testing::WithParamInterface<HeaderCase> {
protected:
    void SetUp() override {
        NullDevicesTest::SetUp();
        VvRecordSoundBuffers(true);
        VvClearSoundRecordings();
    }
    void TearDown() override {
        VvRecordSoundBuffers(false);
        VvClearSoundRecordings();
        std::error_code ignored;
        for (const std::string& path : files_) std::filesystem::remove(path, ignored);
        NullDevicesTest::TearDown();
    }

    // A 512 x 64 movie of kFrames frames with kSoundFrames movie frames of tone in the movie's
    // layout, its stream header patched as the case says.
    void MakeMovie(const HeaderCase& c) {
        MovieBuildOptions options;
        options.frameCount = kFrames;
        options.width = 512;
        options.height = 64;
        options.channels = c.movieChannels;
        options.sampleRate = kRate;
        options.pcm = MovieBuilder::MakeTone(kPerFrame * kSoundFrames, c.movieChannels, kRate);
        std::string error;
        auto movie = MovieBuilder::Build(options, &error);
        ASSERT_TRUE(movie.has_value()) << error;
        built_ = std::move(*movie);
        ASSERT_EQ(built_.soundPayloads.size(), static_cast<size_t>(kFrames));
        const uint8_t magic[] = {'T', 'A', 'R', 'N', '_', 'A', 'Q', 'D'};
        const auto at =
            std::search(built_.bytes.begin(), built_.bytes.end(), std::begin(magic), std::end(magic));
        ASSERT_NE(at, built_.bytes.end());
        uint8_t* header = &*at;
        if (c.frameCount != kKeep) PutInt32(header + 12, c.frameCount);
        PutInt32(header + 28, c.streamFlags);
        header_.assign(header, header + AQD_HEADER_BYTES);
        path_ = TempMoviePath(std::string("stream-header-") + c.name + ".rvx");
        files_.push_back(path_);
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(built_.bytes.data()),
                  static_cast<std::streamsize>(built_.bytes.size()));
        ASSERT_TRUE(out.good());
    }

    BuiltMovie built_;
    std::vector<uint8_t> header_;  // the stream header as patched
    std::string path_;
    std::vector<std::string> files_;
};

// What the null screen and sound device got from the engine.
TEST_P(SoundStreamHeaderTest, TheEnginePlaysTheStreamThenSilenceOrRefusesADisagreeingLayout) {
    const HeaderCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeMovie(c));

    TestHost host;
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    params.skipLateFrames = 0;
    // The whole movie's sound fits the buffer's first loop, so nothing played after the end
    // can be sound of an earlier loop; few PCM slots, so each later block is written over an
    // earlier block's sound and a fill short of the block's end would be heard.
    params.soundBufferChunks = 4;
    params.pcmRingSlots = 4;
    MoviePlayer player;
    player.Configure(&params);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(player.Play(path_.c_str(), &record), OK);
    const bool ended = host.WaitForEnd(60000);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << "no NOTIFY_END";
    const PlaybackStats stats = player.Stats();
    const int32_t segmentBytes = Inside(player).segmentBytes;
    const int32_t feederGate = Inside(player).feederGate.load();
    player.Stop();
    EXPECT_EQ(host.Count(NOTIFY_END), 1);
    EXPECT_EQ(stats.ended, 1);
    const std::vector<VvSoundRecording> recordings = VvSoundBufferRecordings();

    if (c.refused) {
        EXPECT_EQ(stats.endResult, ERR_ADPCM);
        EXPECT_EQ(host.Count(NOTIFY_FRAME), 0);
        EXPECT_EQ(stats.framesShown, 0);
        EXPECT_NE(feederGate, THREAD_STARTED) << "no feeder for a stream that cannot be decoded";
        EXPECT_TRUE(recordings.empty()) << "no sound buffer is made for a stream that cannot be decoded";
        const std::string says = std::string("adpcm stream is ") + (c.streamFlags & 1 ? "stereo" : "mono") +
                                 " but the movie header says " + (c.movieChannels == 2 ? "stereo" : "mono") +
                                 " in SendFirstSoundBlock()\n";
        EXPECT_NE(log.find(says), std::string::npos) << log;
        return;
    }

    // Every frame shown, and the pictures on the screen are the movie's.
    EXPECT_EQ(stats.endResult, OK);
    EXPECT_EQ(stats.framesShown, kFrames);
    std::vector<uint32_t> shown;
    for (const NoticeRecord& n : host.Notices())
        if (n.code == NOTIFY_FRAME) shown.push_back(n.crc);
    EXPECT_EQ(static_cast<int32_t>(shown.size()), stats.framesShown);
    EXPECT_EQ(shown, ReferenceFrameCrcs(built_.bytes, built_.videoPayloads, 16));

    // The sound: the stream, then only silence, to the recording's very end.
    ASSERT_EQ(recordings.size(), 1u);
    const std::vector<uint8_t>& played = recordings[0].bytes;
    const std::vector<uint8_t> expected = ExpectedPcm(header_, built_.soundPayloads, c.movieChannels);
    ASSERT_GT(segmentBytes, 0);
    const size_t heard = (expected.size() + segmentBytes - 1) / segmentBytes * segmentBytes;
    ASSERT_GE(played.size(), heard) << "the end of the sound was not heard";
    const auto [differs, _] = std::mismatch(expected.begin(), expected.end(), played.begin());
    EXPECT_EQ(differs - expected.begin(), static_cast<ptrdiff_t>(expected.size()))
        << "the played sound differs from the stream at this byte";
    const auto loud = std::find_if(played.begin() + static_cast<ptrdiff_t>(expected.size()), played.end(),
                                   [](uint8_t b) { return b != 0; });
    EXPECT_EQ(loud, played.end()) << "sound at byte " << (loud - played.begin()) << " of " << played.size()
                                  << ", after the stream's " << expected.size() << " bytes";
}

// rvxdec on the same movie: the WAV holds exactly that sound, or the movie is refused with one line.
TEST_P(SoundStreamHeaderTest, RvxdecWritesTheSameSoundOrRefusesTheSameMovie) {
    const HeaderCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeMovie(c));
    const std::string wav = path_ + ".wav", err = path_ + ".err";
    files_.push_back(wav);
    files_.push_back(err);
    const std::string command =
        std::string("'") + VV_RVXDEC_PATH + "' '" + path_ + "' --wav '" + wav + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    const std::string message = ReadAll(err);
    const std::string bytes = ReadAll(wav);
    ASSERT_GE(bytes.size(), 44u);
    const std::string data = bytes.substr(44);

    if (c.refused) {
        EXPECT_EQ(WEXITSTATUS(raw), 1);
        const std::string says = std::string("rvxdec: ") + path_ + ": the sound stream is " +
                                 (c.streamFlags & 1 ? "stereo" : "mono") + " but the movie header says " +
                                 (c.movieChannels == 2 ? "stereo" : "mono") + "\n";
        EXPECT_EQ(message, says);
        EXPECT_TRUE(data.empty()) << "nothing decoded";
        return;
    }
    EXPECT_EQ(WEXITSTATUS(raw), 0) << message;
    EXPECT_TRUE(message.empty()) << message;
    const std::vector<uint8_t> expected = ExpectedPcm(header_, built_.soundPayloads, c.movieChannels);
    ASSERT_EQ(data.size(), expected.size());
    EXPECT_EQ(std::memcmp(data.data(), expected.data(), expected.size()), 0)
        << "rvxdec's sound differs from the stream";
}

// Frame counts that end the stream inside the first chunk (at an odd frame), inside a later chunk,
// beyond the data, or announce no sound at all.
const HeaderCase kCases[] = {
    {"stereo_as_encoded", 2, 1, kKeep, false},
    {"stereo_ends_inside_the_first_chunk", 2, 1, kPerFrame * 10 + 7, false},
    {"stereo_ends_inside_a_later_chunk", 2, 1, kPerFrame * 35 + 11, false},
    {"stereo_more_frames_than_the_data", 2, 1, kPerFrame*(kFrames + 40), false},
    {"stereo_INT_MAX_frames", 2, 1, INT_MAX, false},
    {"stereo_no_frames", 2, 1, 0, false},
    {"stereo_minus_1_frames", 2, 1, -1, false},
    // Made the silence fill run over the segment records behind the first PCM slot: the feeder
    // ended before it started the pictures, and the drain waited for them for ever.
    {"stereo_minus_100_frames", 2, 1, -100, false},
    {"stereo_INT_MIN_frames", 2, 1, INT_MIN, false},
    {"stereo_flags_3", 2, 3, kKeep, false},
    {"mono_as_encoded", 1, 0, kKeep, false},
    {"mono_ends_inside_the_first_chunk", 1, 0, kPerFrame * 10 + 7, false},
    {"mono_ends_inside_a_later_chunk", 1, 0, kPerFrame * 35 + 11, false},
    {"mono_more_frames_than_the_data", 1, 0, kPerFrame*(kFrames + 40), false},
    {"mono_no_frames", 1, 0, 0, false},
    {"mono_minus_1_frames", 1, 0, -1, false},
    {"mono_minus_100_frames", 1, 0, -100, false},
    {"mono_INT_MIN_frames", 1, 0, INT_MIN, false},
    {"mono_flags_2", 1, 2, kKeep, false},
    // The layouts disagree.
    {"stereo_stream_in_a_mono_movie", 1, 1, kKeep, true},
    {"stereo_stream_in_a_mono_movie_minus_1_frames", 1, 1, -1, true},
    {"mono_stream_in_a_stereo_movie", 2, 0, kKeep, true},
    {"mono_stream_in_a_stereo_movie_INT_MIN_frames", 2, 2, INT_MIN, true},
};

INSTANTIATE_TEST_SUITE_P(Headers, SoundStreamHeaderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
