// The bundled codec's encoder: its payloads decode (with the bundled decoder) to the picture
// given, the right way up; keyframes come at the interval asked and decode on their own; bad
// sizes and calls out of order fail with a message; and the header tag goes where the decoder
// looks for it.
#include "authoring/VideoEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "plugins/Video1Decoder.h"
#include "plugins/Video1Format.h"
#include "stream/MovieHeader.h"

namespace {

// Feeds synthetic RGB pictures to VideoEncoder and runs the payloads through Video1Decoder, which
// returns 16-bit pixels with five bits per colour. Each decode is given the previous decoded
// picture, because payloads between keyframes build on it, so the tests must carry that picture
// along in order. The remaining tests cover the encoder's states (before Open, after a failed
// Open, after Close) and the tag written into a movie header. The size 64 x 48 is shared by the
// pictures, the encoder and the decoder.
constexpr int32_t kW = 64, kH = 48;

std::vector<uint8_t> Picture(int32_t shift) {
    std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * kW + x) * 3];
            p[0] = static_cast<uint8_t>(y < kH / 2 ? 240 : 16);  // red on top
            // Green climbs by 4 per pixel and wraps after exactly 64, the picture's width, so each
            // shift moves the whole ramp one pixel sideways and gives every picture something new
            // to encode.
            p[1] = static_cast<uint8_t>(((x + shift) * 4) & 0xFF);
            p[2] = static_cast<uint8_t>(y < kH / 2 ? 16 : 240);  // blue below
        }
    return rgb;
}

// The output has the size of previous, so the caller must pass a full picture even for a keyframe.
std::vector<uint16_t> Decode(const Video1Decoder& d, const std::vector<uint8_t>& payload,
                             const std::vector<uint16_t>& previous) {
    std::vector<uint16_t> out(previous.size(), 0);
    d.Decode(payload.data(), static_cast<int64_t>(payload.size()), previous.data(), out.data());
    return out;
}

TEST(VideoEncoder, PayloadsDecodeToThePictureTheRightWayUp) {
    VideoEncoder e;
    ASSERT_TRUE(e.Open(kW, kH, 10)) << e.Error();
    Video1Decoder d;
    ASSERT_EQ(d.Init(15, kW, kH), 1);
    std::vector<uint16_t> prev(static_cast<size_t>(kW) * kH, 0);
    for (int32_t f = 0; f < 4; ++f) {
        const std::vector<uint8_t> rgb = Picture(f);
        std::vector<uint8_t> payload;
        ASSERT_TRUE(e.Encode(rgb.data(), payload)) << e.Error();
        const std::vector<uint16_t> got = Decode(d, payload, prev);
        double error2 = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            // Red is in bits 10 to 14, green in 5 to 9, blue in 0 to 4. The source bytes are
            // divided by 8 to reach the same 0 to 31 scale, so 240 becomes 30 and 16 becomes 2.
            const int32_t r = (got[i] >> 10) & 31, g = (got[i] >> 5) & 31, b = got[i] & 31;
            error2 += std::pow(r - rgb[i * 3] / 8, 2) + std::pow(g - rgb[i * 3 + 1] / 8, 2) +
                      std::pow(b - rgb[i * 3 + 2] / 8, 2);
        }
        const double rms = std::sqrt(error2 / (3.0 * got.size()));
        // An upside-down picture would be 28 steps off in red and in blue, an rms of about 22.9,
        // far over this limit.
        EXPECT_LT(rms, 2.0) << "picture " << f << ": rms error in 5-bit steps";
        // Red stays on top and blue below.
        EXPECT_GT((got[0] >> 10) & 31, 25);
        // The first pixel of the bottom row, index 47 * 64 = 3008.
        EXPECT_GT(got[static_cast<size_t>(kH - 1) * kW] & 31, 25);
        // The next payload may refer to the picture as decoded, losses included, not to the source
        // picture.
        prev = got;
    }
}

TEST(VideoEncoder, KeyframesComeAtTheIntervalAndDecodeWithoutThePreviousPicture) {
    for (int32_t interval : {1, 2, 5}) {
        VideoEncoder e;
        ASSERT_TRUE(e.Open(kW, kH, interval)) << e.Error();
        Video1Decoder d;
        ASSERT_EQ(d.Init(15, kW, kH), 1);
        const std::vector<uint8_t> still = Picture(0);
        std::vector<uint16_t> prev(static_cast<size_t>(kW) * kH, 0);
        // A previous picture that is wrong on purpose: a payload that takes anything from it
        // decodes differently.
        const std::vector<uint16_t> junk(prev.size(), 0x5555);
        for (int32_t f = 0; f < 12; ++f) {
            SCOPED_TRACE("interval " + std::to_string(interval) + ", picture " + std::to_string(f));
            std::vector<uint8_t> payload;
            ASSERT_TRUE(e.Encode(still.data(), payload)) << e.Error();
            const std::vector<uint16_t> right = Decode(d, payload, prev);
            const bool key = f % interval == 0;
            // Checks both directions: a keyframe must ignore the junk, and any other payload must
            // depend on it. With interval 5, pictures 0, 5 and 10 are the keyframes.
            EXPECT_EQ(Decode(d, payload, junk) == right, key);
            // A still picture between keyframes is all skips: a few bytes.
            if (!key) {
                EXPECT_LT(payload.size(), 16u);
            }
            prev = right;
        }
    }
}

TEST(VideoEncoder, RefusesBadSizesAndPicturesBeforeOpen) {
    VideoEncoder e;
    std::vector<uint8_t> payload;
    const std::vector<uint8_t> rgb = Picture(0);
    EXPECT_FALSE(e.Encode(rgb.data(), payload));
    EXPECT_FALSE(e.Error().empty());
    // 62 and 46 are even but not divisible by 4; the other two pairs have a zero or negative
    // width.
    for (auto [w, h] : {std::pair{62, 48}, std::pair{64, 46}, std::pair{0, 48}, std::pair{-64, 48}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        EXPECT_FALSE(e.Open(w, h));
        EXPECT_FALSE(e.Error().empty());
    }
    // The refused sizes must leave the encoder able to open with a good one.
    ASSERT_TRUE(e.Open(kW, kH));
    EXPECT_FALSE(e.Encode(nullptr, payload));
    e.Close();
    // A second Close must do no harm.
    e.Close();
    EXPECT_FALSE(e.Encode(rgb.data(), payload));
}

TEST(VideoEncoder, MarkSetsOnlyTheCodecTagBytes) {
    uint8_t header[64];
    // Fills the header with 0xC0 to 0xFF, a different value in each byte, so any byte changed
    // outside the tag is caught.
    for (int i = 0; i < 64; ++i) header[i] = static_cast<uint8_t>(0xC0 + i);
    EXPECT_EQ(HeaderHasBundledCodec(header), 0);
    MarkHeaderForBundledCodec(header);
    EXPECT_EQ(HeaderHasBundledCodec(header), 1);
    for (int i = 0; i < 64; ++i) {
        if (i >= video1::kHeaderTagOffset && i < video1::kHeaderTagOffset + video1::kHeaderTagBytes) {
            EXPECT_EQ(header[i], static_cast<uint8_t>(video1::kHeaderTag[i - video1::kHeaderTagOffset]));
        } else {
            EXPECT_EQ(header[i], static_cast<uint8_t>(0xC0 + i)) << i;
        }
    }
    MovieHeader h{};
    MarkHeaderForBundledCodec(h);
    // The MovieHeader overload must put the same tag in the reserved32 field.
    EXPECT_EQ(std::memcmp(h.reserved32, video1::kHeaderTag, 8), 0);
}

}  // namespace
