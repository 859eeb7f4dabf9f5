// Tests of the AQD encoder: the stream header it writes, that the ADPCM library decodes its
// streams back to the encoder's reconstruction without ever wrapping, and its quality.
#include "authoring/AqdEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "sound/Adpcm.h"

namespace {

// The bytes are combined as unsigned, lowest first, so the result does not depend on the host's
// byte order and the shift into the top bit is well defined. Bytes 22 56 00 00 (hex) give 0x5622 =
// 22050. The offset is not checked: four bytes must be there.
int32_t ReadInt32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

// Signal to noise ratio in decibels: noise energy a thousandth of the signal's gives 30. Only the
// length both share is compared, so a difference in length does not show here. An exact match
// returns 1000 instead of dividing by zero.
double Snr(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < reference.size() && i < test.size(); ++i) {
        const double e = double(reference[i]) - test[i];
        signal += double(reference[i]) * reference[i];
        noise += e * e;
    }
    return noise == 0 ? 1000.0 : 10.0 * std::log10(signal / noise);
}

// A few seconds' worth of chords with plucked envelopes and a little noise, like music.
std::vector<int16_t> MusicLike(int32_t frames, int32_t channels, int32_t rate) {
    std::vector<int16_t> samples(static_cast<size_t>(frames * channels));
    // A fixed seed repeats the same numbers on each run, so the decibel limits are measured
    // against unchanging input.
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 200.0);
    const double chords[3][3] = {{261.6, 329.6, 392.0}, {220.0, 261.6, 329.6}, {174.6, 220.0, 261.6}};
    // Four notes a second: at 22050 Hz a note is 5512 frames, and 22050 frames hold four notes and
    // two frames of a fifth.
    const int32_t noteFrames = rate / 4;
    for (int32_t f = 0; f < frames; ++f) {
        const int32_t note = f / noteFrames;
        const double t = double(f % noteFrames) / rate;
        // The second factor climbs from 0 to 1 in the first 5 ms, which avoids a click at the
        // note's start. The first has decayed to about 0.22 when the next note begins.
        const double envelope = std::exp(-6.0 * t) * std::min(1.0, t * 200.0);
        for (int32_t c = 0; c < channels; ++c) {
            double v = 0;
            // The factor c + 1 puts the second channel an octave above the first, so mixed-up
            // channels would not go unnoticed.
            for (double hz : chords[note % 3]) v += std::sin(2 * std::numbers::pi * hz * (c + 1) * f / rate);
            v = 9000.0 * envelope * v + noise(rng);
            samples[static_cast<size_t>(f * channels + c)] =
                static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
    }
    return samples;
}

}  // namespace

TEST(AqdEncoder, WritesTheStreamHeader) {
    struct Case {
        int32_t channels;
        int32_t frames;
        int32_t rate;
        size_t dataBytes;
    };
    // Two samples share a byte, rounded up: 7 mono samples need 4 bytes, 7 stereo frames are 14
    // samples in 7 bytes.
    for (const Case c :
         {Case{1, 7, 22050, 4}, Case{1, 8, 44100, 4}, Case{2, 7, 66150, 7}, Case{1, 0, 22050, 0}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.frames << " frames");
        std::vector<int16_t> samples(static_cast<size_t>(c.frames * c.channels));
        // The ramp starts at -3000, -2000, so the header's start samples are negative and differ
        // between channels. The subtraction wraps in size_t for the first three samples, and the
        // narrowing cast brings the negative value back.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(1000 * i - 3000);
        const auto stream = AqdEncoder::Encode(samples, c.channels, c.rate);
        ASSERT_TRUE(stream.has_value());
        ASSERT_EQ(stream->bytes.size(), 32 + c.dataBytes);
        EXPECT_EQ(std::memcmp(stream->bytes.data(), "TARN_AQD1.20", 12), 0);
        EXPECT_EQ(ReadInt32(stream->bytes, 12), c.frames);
        EXPECT_EQ(ReadInt32(stream->bytes, 16), c.rate);
        // The frame count is tested first because the empty case has no samples[0] to read.
        EXPECT_EQ(ReadInt32(stream->bytes, 20), c.frames ? samples[0] : 0);
        EXPECT_EQ(ReadInt32(stream->bytes, 24), c.frames && c.channels == 2 ? samples[1] : 0);
        EXPECT_EQ(ReadInt32(stream->bytes, 28), c.channels == 2 ? 1 : 0);
        EXPECT_EQ(stream->Data().size(), c.dataBytes);
        EXPECT_EQ(stream->frames, c.frames);
        // For 7 mono samples the last byte is half used; the decoded length must be 7, not 8.
        const auto decoded = AqdEncoder::Decode(*stream);
        EXPECT_EQ(decoded.size(), samples.size());
    }
}

TEST(AqdEncoder, RefusesBadArguments) {
    const std::vector<int16_t> three = {1, 2, 3};
    struct Case {
        int32_t channels;
        int32_t rate;
    };
    // Three samples divide evenly by three channels, so that case fails on the channel count
    // itself. With two channels the rate is fine but the last frame is incomplete.
    for (const Case c : {Case{0, 22050}, Case{3, 22050}, Case{2, 22050}, Case{1, 0}, Case{1, -5}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
        std::string error;
        EXPECT_FALSE(AqdEncoder::Encode(three, c.channels, c.rate, {}, &error).has_value());
        EXPECT_FALSE(error.empty());
    }
}

// The decoder never clamps, so the encoder must keep every predictor a 16-bit sample, even for
// input that slams from one end of the range to the other.
TEST(AqdEncoder, DecodedPredictorNeverLeavesThe16BitRange) {
    std::mt19937 rng(11);
    std::vector<std::vector<int16_t>> inputs;
    std::vector<int16_t> square(4000);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 3) % 2 ? 32767 : -32768;
    inputs.push_back(square);
    std::vector<int16_t> noise(4000);
    for (auto& s : noise) s = static_cast<int16_t>(rng());
    inputs.push_back(noise);
    std::vector<int16_t> railed(4000);
    // A single full-scale drop in the middle, with 2000 samples on each side for the decoder to
    // catch up.
    for (size_t i = 0; i < railed.size(); ++i) railed[i] = i < 2000 ? 32767 : -32768;
    inputs.push_back(railed);

    for (size_t k = 0; k < inputs.size(); ++k) {
        for (int32_t paths : {1, 32, 256}) {
            SCOPED_TRACE(testing::Message() << "input " << k << " paths " << paths);
            AqdEncodeOptions options;
            options.searchPaths = paths;
            options.codeSpread = paths == 256 ? 15 : 1;  // every code tried, out-of-range ones too
            const auto stream = AqdEncoder::Encode(inputs[k], 1, 22050, options);
            ASSERT_TRUE(stream.has_value());
            ASSERT_EQ(Adpcm_Init(180), 0);
            StreamDatas record{};
            ASSERT_EQ(Adpcm_OpenStream(stream->bytes.data(), &record), 0);
            std::vector<int16_t> decoded(inputs[k].size());
            // Nothing here moves this pointer between calls, so the decode call has to advance it
            // for the samples to land one after another.
            int16_t* out = decoded.data();
            int32_t missing = 0;
            for (size_t i = 0; i < inputs[k].size(); ++i) {
                // One frame per call, so that the predictor can be looked at after every sample; a
                // larger request would show only its last value.
                ASSERT_EQ(Adpcm_Decode(&out, &record, 1, &missing), 0);
                ASSERT_GE(record.leftPredictor, -32768) << "sample " << i;
                ASSERT_LE(record.leftPredictor, 32767) << "sample " << i;
            }
            EXPECT_EQ(decoded, AqdEncoder::Decode(*stream));
            // Where the input rests at a rail, the decoded sound gets there too.
            if (k == 2) {
                // Samples 1999 and 3999 are the last of each half, where the predictor has had the
                // longest time to reach the rail.
                EXPECT_GT(decoded[1999], 32000);
                EXPECT_LT(decoded[3999], -32000);
            }
        }
    }
}

TEST(AqdEncoder, QualityOnToneAndMusicAndLookAheadHelps) {
    struct Case {
        const char* name;
        int32_t channels;
        std::vector<int16_t> samples;
        double minimumDb;
    };
    std::vector<int16_t> tone(22050);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * i / 22050.0));
    std::vector<Case> cases;
    // The limits are 30 dB for the plain tone and 20 dB, noise at a hundredth of the signal's
    // energy, for the noisier music.
    cases.push_back({"tone", 1, tone, 30.0});
    cases.push_back({"music mono", 1, MusicLike(22050, 1, 22050), 20.0});
    cases.push_back({"music stereo", 2, MusicLike(22050, 2, 22050), 20.0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AqdEncodeOptions greedy;
        greedy.searchPaths = 1;
        const auto fast = AqdEncoder::Encode(c.samples, c.channels, 22050, greedy);
        const auto searched = AqdEncoder::Encode(c.samples, c.channels, 22050);
        ASSERT_TRUE(fast && searched);
        const double fastDb = Snr(c.samples, AqdEncoder::Decode(*fast));
        const double searchedDb = Snr(c.samples, AqdEncoder::Decode(*searched));
        // Only the single-path result is held to the limit; the next check then carries it over to
        // the default search, which may tie but not do worse.
        EXPECT_GT(fastDb, c.minimumDb);
        EXPECT_GE(searchedDb, fastDb);
    }
}
