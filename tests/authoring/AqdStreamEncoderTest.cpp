// The streaming AQD encoder against the whole-stream one: fed the same sound in pieces of any
// size it writes the same header and the same bytes.
#include "authoring/AqdStreamEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "authoring/AqdEncoder.h"

namespace {

std::vector<int16_t> Sound(int32_t frames, int32_t channels) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t c = 0; c < channels; ++c) {
            const double t = f / 22050.0;
            // A sweep with a step in it, so that the search's paths differ from block to block.
            const double v = 0.6 * std::sin(2 * M_PI * (200 + 900 * t) * t * (c + 1)) + (f % 5000 < 40 ? 0.3 : 0.0);
            pcm[static_cast<size_t>(f) * channels + c] = static_cast<int16_t>(std::lround(v * 32000));
        }
    }
    return pcm;
}

struct PieceCase {
    int32_t channels;
    int32_t frames;
    int32_t piece;  // frames per push
};

class AqdStreamEncoderPieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(AqdStreamEncoderPieces, SameBytesAsTheWholeStreamEncoder) {
    const PieceCase& c = GetParam();
    const std::vector<int16_t> pcm = Sound(c.frames, c.channels);
    const AqdEncodeOptions options{8, 1};
    const auto whole = AqdEncoder::Encode(pcm, c.channels, 22050, options);
    ASSERT_TRUE(whole);

    AqdStreamEncoder stream(c.channels, 22050, options);
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at < pcm.size();) {
        const size_t n = std::min(pcm.size() - at, static_cast<size_t>(c.piece) * c.channels);
        stream.Push(std::span<const int16_t>(pcm).subspan(at, n));
        at += n;
        // Take some of what is ready now and then, as a writer does.
        const auto pending = stream.Pending();
        const size_t take = pending.size() / 2;
        bytes.insert(bytes.end(), pending.begin(), pending.begin() + static_cast<ptrdiff_t>(take));
        stream.Consume(take);
    }
    stream.Finish();
    const auto rest = stream.Pending();
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    stream.Consume(rest.size());
    EXPECT_TRUE(stream.Pending().empty());
    EXPECT_EQ(stream.Frames(), c.frames);

    const auto header = stream.Header();
    EXPECT_EQ(std::vector<uint8_t>(header.begin(), header.end()),
              std::vector<uint8_t>(whole->bytes.begin(), whole->bytes.begin() + AQD_HEADER_BYTES));
    const auto data = whole->Data();
    ASSERT_EQ(bytes.size(), data.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), data.begin()));
}

// Pieces of one frame, smaller than a search block, not dividing it, exactly one block, and
// the whole; mono with an odd frame count (a half-used last byte) and stereo.
INSTANTIATE_TEST_SUITE_P(Pieces, AqdStreamEncoderPieces,
                         ::testing::Values(PieceCase{1, 9001, 1}, PieceCase{1, 9001, 777}, PieceCase{1, 9001, 4096},
                                           PieceCase{1, 9001, 9001}, PieceCase{2, 10000, 1},
                                           PieceCase{2, 10000, 1470}, PieceCase{2, 10000, 10000},
                                           PieceCase{2, 3, 2}));

}  // namespace
