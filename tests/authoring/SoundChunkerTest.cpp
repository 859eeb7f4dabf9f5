// Tests of sound chunk cutting: which rates give whole chunks, the sizes the engine derives its
// frame rate from, and that decoding the chunks as the engine does gives back the whole stream.
#include "authoring/SoundChunker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "sound/Adpcm.h"

namespace {

std::vector<int16_t> Noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> samples(n);
    for (auto& s : samples) s = static_cast<int16_t>(static_cast<int32_t>(rng() % 20001) - 10000);
    return samples;
}

// The engine's sound path: the first chunk opens the stream and asks for (d * 2) / channels
// frames, every later one for (length * 2) / channels; missing frames become zeros, and once the
// stream has ended a chunk becomes zeros of its full size.
std::vector<int16_t> DecodeLikeTheEngine(const std::vector<std::vector<uint8_t>>& chunks, int32_t channels) {
    std::vector<int16_t> pcm;
    StreamDatas record{};
    EXPECT_EQ(Adpcm_Init(180), 0);
    for (size_t i = 0; i < chunks.size(); ++i) {
        const auto& chunk = chunks[i];
        const int32_t length = static_cast<int32_t>(chunk.size());
        int32_t frames;
        if (i == 0) {
            EXPECT_EQ(Adpcm_OpenStream(chunk.data(), &record), 0);
            frames = ((length - 32) * 2) / channels;
        } else {
            frames = (length * 2) / channels;
            record.data = chunk.data();
        }
        std::vector<int16_t> block(static_cast<size_t>(frames * channels) + 1, 0);
        if (i == 0 || record.framesLeft != 0) {
            int16_t* out = block.data();
            int32_t missing = 0;
            EXPECT_EQ(Adpcm_Decode(&out, &record, frames, &missing), 0);
        }
        pcm.insert(pcm.end(), block.begin(), block.end() - 1);
    }
    return pcm;
}

}  // namespace

TEST(SoundChunker, BytesPerMovieFrameOnlyForWholeBytes) {
    struct Case {
        int32_t rate;
        int32_t channels;
        int32_t fps;
        int32_t bytes;  // 0: not allowed
    };
    const Case cases[] = {
        {22050, 2, 15, 1470}, {22050, 1, 15, 735},  {22050, 1, 30, 0}, {22050, 2, 30, 735},
        {22050, 1, 25, 441},  {22050, 2, 10, 2205}, {22050, 1, 10, 0}, {22050, 2, 24, 0},
        {44100, 1, 30, 735},  {44100, 2, 12, 3675}, {44100, 1, 20, 0}, {66150, 1, 15, 2205},
        {66150, 2, 27, 2450}, {22050, 1, 0, 0},     {22050, 3, 15, 0}, {0, 1, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, " << c.channels << " channels, " << c.fps << " fps");
        const auto bytes = SoundChunker::BytesPerMovieFrame(c.rate, c.channels, c.fps);
        if (c.bytes == 0) {
            EXPECT_FALSE(bytes.has_value());
        } else {
            ASSERT_TRUE(bytes.has_value());
            EXPECT_EQ(*bytes, c.bytes);
        }
    }
}

// The engine derives the frame rate from the first chunk as
// (rate * channels * 2) / (((size - 32) / 32) * 4.0); it must give back the rate asked for.
TEST(SoundChunker, FirstChunkGivesTheEngineTheMovieFrameRate) {
    struct Case {
        int32_t rate;
        int32_t channels;
        int32_t fps;
    };
    for (const Case c : {Case{22050, 2, 15}, Case{22050, 1, 15}, Case{22050, 1, 25}, Case{44100, 2, 30},
                         Case{44100, 1, 9}, Case{66150, 2, 18}, Case{66150, 1, 21}}) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, " << c.channels << " channels, " << c.fps << " fps");
        const auto samples = Noise(static_cast<size_t>(c.rate * c.channels * 5), 1);
        AqdEncodeOptions options;
        options.searchPaths = 1;
        const auto stream = AqdEncoder::Encode(samples, c.channels, c.rate, options);
        ASSERT_TRUE(stream);
        const auto chunks = SoundChunker::CutIntoMovieChunks(*stream, c.fps);
        ASSERT_TRUE(chunks);
        ASSERT_GE(chunks->size(), 2u);
        const int32_t d = static_cast<int32_t>((*chunks)[0].size()) - 32;
        const float fps = static_cast<float>((c.rate * c.channels * 2) / ((d / 32) * 4.0));
        EXPECT_EQ(fps, static_cast<float>(c.fps));
        // One later chunk is one movie frame: rate / fps sample frames.
        EXPECT_EQ(((*chunks)[1].size() * 2) / c.channels, static_cast<size_t>(c.rate / c.fps));
    }
    // The worked figures: 22050 Hz stereo at 15 fps gives a first chunk of 47072 bytes.
    const auto stream = AqdEncoder::Encode(Noise(22050 * 2 * 4, 2), 2, 22050);
    ASSERT_TRUE(stream);
    const auto chunks = SoundChunker::CutIntoMovieChunks(*stream, 15);
    ASSERT_TRUE(chunks);
    EXPECT_EQ((*chunks)[0].size(), 47072u);
    EXPECT_EQ((*chunks)[1].size(), 1470u);
}

TEST(SoundChunker, ChunksHoldTheWholeStreamPaddedWithZeros) {
    struct Case {
        int32_t channels;
        int32_t frames;
        int32_t minimumChunks;
        size_t chunks;
    };
    // 22050 Hz at 15 fps: a movie frame is 1470 sample frames (735 bytes mono, 1470 stereo).
    const Case cases[] = {
        {2, 1470 * 40, 0, 9},       // exactly 32 + 8 movie frames
        {2, 1470 * 40 + 1, 0, 10},  // one frame more starts a chunk of its own
        {1, 1470 * 33 - 1, 0, 2},   // mono, odd frame count: last nibble in the last chunk
        {1, 100, 0, 1},             // shorter than the first chunk: one full first chunk
        {2, 0, 0, 1},               // no sound at all still makes a first chunk
        {1, 1470 * 34, 5, 5},       // padded with whole chunks of silence up to 5
        {1, 1470 * 34, 2, 3},       // a minimum below the count changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.channels << " channels, " << c.frames << " frames, min " << c.minimumChunks);
        const auto samples = Noise(static_cast<size_t>(c.frames * c.channels), 4);
        AqdEncodeOptions options;
        options.searchPaths = 2;
        const auto stream = AqdEncoder::Encode(samples, c.channels, 22050, options);
        ASSERT_TRUE(stream);
        const auto chunks = SoundChunker::CutIntoMovieChunks(*stream, 15, c.minimumChunks);
        ASSERT_TRUE(chunks);
        ASSERT_EQ(chunks->size(), c.chunks);
        const size_t perFrame = c.channels == 2 ? 1470 : 735;
        EXPECT_EQ((*chunks)[0].size(), 32 + 32 * perFrame);
        EXPECT_TRUE(std::equal(stream->bytes.begin(), stream->bytes.begin() + 32, (*chunks)[0].begin()));
        std::vector<uint8_t> joined((*chunks)[0].begin() + 32, (*chunks)[0].end());
        for (size_t i = 1; i < chunks->size(); ++i) {
            EXPECT_EQ((*chunks)[i].size(), perFrame);
            joined.insert(joined.end(), (*chunks)[i].begin(), (*chunks)[i].end());
        }
        const auto data = stream->Data();
        ASSERT_GE(joined.size(), data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), joined.begin()));
        EXPECT_TRUE(std::all_of(joined.begin() + static_cast<ptrdiff_t>(data.size()), joined.end(),
                                [](uint8_t b) { return b == 0; }));

        // Decoded chunk by chunk as the engine does: the stream's sound, then silence to the
        // full size of the chunks.
        const auto pcm = DecodeLikeTheEngine(*chunks, c.channels);
        auto expected = AqdEncoder::Decode(*stream);
        ASSERT_EQ(expected.size(), samples.size());
        expected.resize(joined.size() * 2, 0);
        EXPECT_EQ(pcm, expected);
    }
}

TEST(SoundChunker, RefusesRatesWithoutWholeChunks) {
    const auto stream = AqdEncoder::Encode(Noise(22050, 5), 1, 22050);
    ASSERT_TRUE(stream);
    std::string error;
    EXPECT_FALSE(SoundChunker::CutIntoMovieChunks(*stream, 30, 0, &error));
    EXPECT_NE(error.find("30 frames per second"), std::string::npos) << error;
    AqdStream headerless;
    headerless.sampleRate = 22050;
    EXPECT_FALSE(SoundChunker::CutIntoMovieChunks(headerless, 15, 0, &error));
}
