// Which source picture rvxenc puts where: a picture of another shape is padded or cropped evenly
// on both sides, and each movie frame takes the source picture nearest its time. The sources are
// made at test time with the ffmpeg command from flat colours (losslessly kept), so that every
// pixel of the movie says which part of which source picture it came from. Skipped where ffmpeg
// is not on PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

#include "tests/support/RunCommand.h"
#include "tests/support/TempFolder.h"

namespace {

const std::string kBin = VV_TOOLS_DIR;

using vv_test::ToolRun;

bool HaveFfmpeg() {
    static const bool have = vv_test::RunCommand("ffmpeg -nostdin -version >/dev/null 2>&1").status == 0;
    return have;
}

// Makes `source` from a lavfi graph (in RGB, kept exactly by FFV1), encodes it with rvxenc's
// `options` and decodes the movie's pictures as 4-byte pixels (blue, green, red, unused).
// Returns the pictures, empty on a failure (reported).
std::string EncodeAndDecode(const vv_test::TempFolder& dir, const std::string& graph,
                            const std::string& options) {
    const std::string source = dir.File("source.mkv"), movie = dir.File("movie.rvx"),
                      raw = dir.File("movie.raw");
    const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"" + graph +
                             "\" -c:v ffv1 -pix_fmt bgr0 '" + source + "'";
    const ToolRun made = vv_test::RunTool(make);
    EXPECT_EQ(made.status, 0) << make << "\n" << made.err;
    const ToolRun enc = vv_test::RunTool("'" + kBin + "/rvxenc' --quiet --no-sound " + options + " '" +
                                         source + "' '" + movie + "'");
    EXPECT_EQ(enc.status, 0) << enc.err;
    const ToolRun dec =
        vv_test::RunTool("'" + kBin + "/rvxdec' '" + movie + "' --depth 24 --video-raw '" + raw + "'");
    EXPECT_EQ(dec.status, 0) << dec.err;
    if (made.status != 0 || enc.status != 0 || dec.status != 0) return {};
    return vv_test::ReadFile(raw);
}

// The colours the sources are drawn in, as the movie shows them.
enum class Colour { Black, Red, Green, Blue, Other };

Colour ColourOf(const uint8_t* bgr0) {
    const int b = bgr0[0], g = bgr0[1], r = bgr0[2];
    if (r < 40 && g < 40 && b < 40) return Colour::Black;
    if (r > 150 && g < 40 && b < 40) return Colour::Red;
    if (g > 150 && r < 40 && b < 40) return Colour::Green;
    if (b > 150 && r < 40 && g < 40) return Colour::Blue;
    return Colour::Other;
}

const char* NameOf(Colour c) {
    switch (c) {
        case Colour::Black:
            return "black";
        case Colour::Red:
            return "red";
        case Colour::Green:
            return "green";
        case Colour::Blue:
            return "blue";
        case Colour::Other:
            break;
    }
    return "another colour";
}

struct PlacementCase {
    const char* name;
    std::string source;   // a lavfi graph in RGB: green where the movie must show the picture
    const char* options;  // rvxenc's
    int32_t width, height;
    // Where the green picture must be in the movie's frame; black around it. The bars of a
    // padded picture and the bands a crop must cut off (red before, blue after) split evenly.
    int32_t left, top, right, bottom;
};

std::ostream& operator<<(std::ostream& out, const PlacementCase& c) {
    return out << c.name;
}

// A green picture of the size given, with a red band of `band` rows (or columns) before it and a
// blue one after it, 25 pictures a second for one second.
std::string Banded(const char* size, const char* axis, int32_t from, int32_t to) {
    const std::string lo = std::to_string(from), hi = std::to_string(to);
    return std::string("color=black:size=") + size + ":rate=25:duration=1,format=rgb24,geq=r='if(lt(" + axis +
           "\\," + lo + ")\\,192\\,0)':g='if(between(" + axis + "\\," + lo + "\\," + hi +
           ")\\,192\\,0)':b='if(gt(" + axis + "\\," + hi + ")\\,192\\,0)'";
}

class RvxencPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(RvxencPlacement, PadsAndCropsEvenlyOnBothSides) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
    const PlacementCase& c = GetParam();
    vv_test::TempFolder dir("rvxenc-placement");
    const std::string pictures = EncodeAndDecode(dir, c.source, c.options);
    const size_t pictureBytes = static_cast<size_t>(c.width) * c.height * 4;
    ASSERT_GE(pictures.size(), pictureBytes);
    ASSERT_EQ(pictures.size() % pictureBytes, 0u);
    // The first and the last picture; the source's pictures are all alike.
    for (const size_t k : {size_t{0}, pictures.size() / pictureBytes - 1}) {
        SCOPED_TRACE("picture " + std::to_string(k));
        const uint8_t* picture = reinterpret_cast<const uint8_t*>(pictures.data()) + k * pictureBytes;
        int64_t wrong = 0;
        std::string first;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                const Colour want = inside ? Colour::Green : Colour::Black;
                const Colour got = ColourOf(picture + (static_cast<size_t>(y) * c.width + x) * 4);
                if (got == want) continue;
                if (wrong++ == 0) {
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + NameOf(got) +
                            ", not " + NameOf(want);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels out of place; the first: " << first;
    }
}

const PlacementCase kPlacements[] = {
    // 4:3 into 16:9: 480 x 360 with bars of 80 columns left and right.
    {"PillarboxedEvenly", "color=0x00C000:size=320x240:rate=25:duration=1,format=rgb24", "--size 640x360",
     640, 360, 80, 0, 560, 360},
    // 16:9 into 4:3: 640 x 360 with bars of 60 rows above and below.
    {"LetterboxedEvenly", "color=0x00C000:size=640x360:rate=25:duration=1,format=rgb24", "--size 640x480",
     640, 480, 0, 60, 640, 420},
    // 4:3 cropped to 16:9: the middle 180 of 240 rows; 30 rows go at the top and 30 at the bottom.
    {"CroppedTopAndBottomEvenly", Banded("320x240", "Y", 30, 209), "--size 640x360 --fit crop", 640, 360, 0,
     0, 640, 360},
    // 16:9 cropped to 4:3: the middle 480 of 640 columns; 80 go at the left and 80 at the right.
    {"CroppedLeftAndRightEvenly", Banded("640x360", "X", 80, 559), "--size 640x480 --fit crop", 640, 480, 0,
     0, 640, 480},
};

INSTANTIATE_TEST_SUITE_P(Fits, RvxencPlacement, ::testing::ValuesIn(kPlacements),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

// A source made into a movie of another rate: movie frame k (at k / movie rate) shows source
// picture round(k x source rate / movie rate), the one nearest its time, and the last picture
// shows until the end, whether the source is slower or faster than the movie. Each source picture
// is one flat colour that encodes its number (red the low three bits, green the rest), in steps
// the 15-bit colour of the movie keeps apart; two seconds of each.
struct RateCase {
    const char* name;
    int32_t sourceRate;
    int32_t movieRate;
};

class RvxencNearest : public ::testing::TestWithParam<RateCase> {};

TEST_P(RvxencNearest, EachFrameTakesTheSourcePictureNearestItsTime) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
    const RateCase c = GetParam();
    const int32_t pictures = 2 * c.sourceRate, frames = 2 * c.movieRate;
    vv_test::TempFolder dir("rvxenc-nearest");
    const std::string graph = "color=black:size=320x240:rate=" + std::to_string(c.sourceRate) +
                              ":duration=2,format=rgb24,geq=r='mod(N\\,8)*32+16':g='trunc(N/8)*32+16':b=128";
    const std::string decoded =
        EncodeAndDecode(dir, graph, "--size 512x384 --fps " + std::to_string(c.movieRate));
    const size_t pictureBytes = 512 * 384 * 4;
    ASSERT_EQ(decoded.size(), pictureBytes * static_cast<size_t>(frames)) << "2 s of frames";
    for (int32_t k = 0; k < frames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const uint8_t* centre = reinterpret_cast<const uint8_t*>(decoded.data()) + k * pictureBytes +
                                (static_cast<size_t>(192) * 512 + 256) * 4;
        const int32_t shown = static_cast<int32_t>(std::lround((centre[2] - 16) / 32.0)) +
                              8 * static_cast<int32_t>(std::lround((centre[1] - 16) / 32.0));
        const int32_t nearest = static_cast<int32_t>(std::lround(k * double(c.sourceRate) / c.movieRate));
        EXPECT_EQ(shown, std::min(nearest, pictures - 1));
    }
}

// Sources up to 32 pictures a second: the colours tell 64 pictures apart.
const RateCase kRates[] = {
    {"Source24Movie25", 24, 25},  // a little slower: one picture shown twice a second
    {"Source30Movie25", 30, 25},  // faster: one picture in six left out
    {"Source20Movie30", 20, 30},  // much slower: every other picture shown twice
};

INSTANTIATE_TEST_SUITE_P(Rates, RvxencNearest, ::testing::ValuesIn(kRates),
                         [](const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; });

}  // namespace
