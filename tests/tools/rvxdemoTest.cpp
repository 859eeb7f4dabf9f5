// The demo movie's content and writing: a frame counter that changes with the frame, pictures
// that move, stereo sound with envelopes (not a flat tone), and a movie the engine accepts.
#include "engine/MoviePlayer.h"
#include "engine/PlayerParams.h"
#include "tools/rvxdemo/DemoContent.h"
#include "tools/rvxdemo/DemoMovie.h"

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// WhiteInPlate uses this width as its row length, so it can only be given pictures rendered at
// this size.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// Pixels of the counter's plate (top-left corner) that are white.
int32_t WhiteInPlate(const std::vector<uint8_t>& rgb) {
    int32_t white = 0;
    for (int32_t y = 0; y < 100; ++y) {
        for (int32_t x = 0; x < 200; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            // Only full white counts, so light background colours do not add to the digits' cells.
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) ++white;
        }
    }
    return white;
}

TEST(DemoContent, EveryFrameShowsItsCounter) {
    DemoContent content(kWidth, kHeight, 15, 22050);
    std::vector<uint8_t> a, b, again;
    content.RenderFrame(7, a);
    content.RenderFrame(8, b);
    // Frame 7 is drawn again after frame 8, so anything frame 8 left behind in the content would
    // show as a difference.
    content.RenderFrame(7, again);
    ASSERT_EQ(a.size(), static_cast<size_t>(kWidth) * kHeight * 3);
    EXPECT_EQ(a, again) << "the same frame number must give the same picture";
    // "7" and "8" are drawn with 5x7 glyphs of 8x8 blocks: 11 and 17 lit cells.
    EXPECT_EQ(WhiteInPlate(a), 11 * 64);
    // Each lit cell is 8 x 8 = 64 pixels, so the 8 must give exactly 1088 white pixels and the 7
    // above 704. An exact count also means that nothing else in the plate is pure white.
    EXPECT_EQ(WhiteInPlate(b), 17 * 64);
    EXPECT_NE(a, b);
}

TEST(DemoContent, DigitsAreDrawnWithTheBuiltInFont) {
    // "10" at scale 1 in a 11x7 picture: the one's column and the zero's outline.
    std::vector<uint8_t> rgb(11 * 7 * 3, 0);
    const uint8_t white[3] = {255, 255, 255};
    DemoContent::DrawNumber(rgb, 11, 7, 0, 0, 1, 10, white);
    std::string picture;
    for (int y = 0; y < 7; ++y) {
        // One colour byte per pixel is enough, as the digits are white on a black picture.
        for (int x = 0; x < 11; ++x) picture += rgb[(y * 11 + x) * 3] ? '#' : '.';
        picture += '\n';
    }
    EXPECT_EQ(picture,
              "..#....###.\n"
              ".##...#...#\n"
              "..#...#..##\n"
              "..#...#.#.#\n"
              "..#...##..#\n"
              "..#...#...#\n"
              ".###...###.\n");
    // A digit is 5 cells wide with a gap of 1 between digits and none after the last: 2 * 6 - 1 =
    // 11 here, and (3 * 6 - 1) * 8 = 136 below.
    EXPECT_EQ(DemoContent::NumberWidth(10, 1), 11);
    EXPECT_EQ(DemoContent::NumberWidth(299, 8), 3 * 48 - 8);
}

TEST(DemoContent, ThePictureMovesBetweenFrames) {
    DemoContent content(kWidth, kHeight, 15, 22050);
    std::vector<uint8_t> a, b;
    content.RenderFrame(0, a);
    // At 15 frames a second, frame 15 is one second after frame 0.
    content.RenderFrame(15, b);
    size_t changed = 0;
    // Counts differing colour bytes, not pixels: more than 230400 of the 921600 must change.
    for (size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i];
    EXPECT_GT(changed, a.size() / 4) << "most of the picture should change within a second";
}

TEST(DemoContent, TheSoundIsStereoMusicNotAFlatTone) {
    DemoContent content(kWidth, kHeight, 15, 22050);
    const std::vector<int16_t> pcm = content.RenderSound(4.0);
    ASSERT_EQ(pcm.size(), 4u * 22050u * 2u);
    // Loudness in windows of 50 ms: envelopes make it rise and fall.
    std::vector<double> rms;
    bool channelsDiffer = false;
    // Integer division gives 1102 frames a window. Four seconds are 88200 frames, so 80 windows
    // fit and the last 40 frames are left out.
    const size_t window = 22050 / 20;
    for (size_t start = 0; start + window <= pcm.size() / 2; start += window) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i) {
            const double l = pcm[2 * i], r = pcm[2 * i + 1];
            sum += l * l + r * r;
            channelsDiffer = channelsDiffer || l != r;
        }
        // Both channels went into the sum, so there are two samples for each frame of the window.
        rms.push_back(std::sqrt(sum / (2 * window)));
    }
    EXPECT_TRUE(channelsDiffer);
    // Skip the fade-in and fade-out; in between the level varies with the notes' envelopes.
    const auto inner = std::vector<double>(rms.begin() + 2, rms.end() - 12);
    // Of the 80 windows, 2 are dropped at the start and 12 at the end, about 0.1 and 0.6 seconds,
    // since the near silence of the fades would decide the minimum.
    const double lo = *std::min_element(inner.begin(), inner.end());
    const double hi = *std::max_element(inner.begin(), inner.end());
    EXPECT_GT(lo, 30.0) << "there is sound throughout";
    EXPECT_GT(hi / lo, 1.3) << "the level should rise and fall";
    EXPECT_LT(hi, 20000.0) << "no clipping";
}

// errorPart is only a piece of the message, so its wording can change as long as it names the
// wrong option.
struct BadOptions {
    const char* what;
    DemoMovieOptions options;
    const char* errorPart;
};

TEST(DemoMovie, RefusesSizesTheDecoderCannotShow) {
    std::vector<BadOptions> cases;
    auto make = [](int32_t width, int32_t height, double seconds, int32_t rate) {
        DemoMovieOptions o;
        // The folder is not meant to exist, so a size wrongly accepted leaves no file behind. The
        // path contains none of the expected words, so an error that merely quotes it does not
        // pass.
        o.outPath = "/nonexistent/never-written.rvx";
        o.width = width;
        o.height = height;
        o.seconds = seconds;
        o.sampleRate = rate;
        return o;
    };
    // Each case spoils one value and keeps the others at 640 x 480, one second and 22050.
    cases.push_back({"width", make(700, 480, 1, 22050), "width"});
    cases.push_back({"height", make(640, 478, 1, 22050), "height"});
    cases.push_back({"length", make(640, 480, 0, 22050), "length"});
    cases.push_back({"rate", make(640, 480, 1, 11025), "sample rate"});
    for (const BadOptions& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(WriteDemoMovie(c.options, error));
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
}

TEST(DemoMovie, TheEngineProbesItAs640x480WithSound) {
    DemoMovieOptions o;
    o.outPath = vv_test::TempPath("rvxdemo-probe.rvx");
    o.seconds = 1.0;
    std::string error;
    ASSERT_TRUE(WriteDemoMovie(o, error)) << error;
    MoviePlayer player;
    PlayerParams params;
    // Starts at 0 so that the 1 expected below can only come from Probe finding sound in the
    // movie.
    params.soundEnabled = 0;
    int32_t width = 0, height = 0;
    EXPECT_EQ(player.Probe(o.outPath.c_str(), &params, &width, &height), OK);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(params.soundEnabled, 1);
    std::remove(o.outPath.c_str());
}

// The demo's sound is exactly as long as its pictures: its stream header counts 3 s of samples,
// its sound chunks hold exactly those bytes, and they sit in the first frames, the last one in
// the frame 31 before the last picture (the first chunk carries 32 frames of sound).
TEST(DemoMovie, TheSoundEndsWithTheLastPicture) {
    DemoMovieOptions o;
    o.outPath = vv_test::TempPath("rvxdemo-length.rvx");
    o.seconds = 3.0;
    std::string error;
    ASSERT_TRUE(WriteDemoMovie(o, error)) << error;
    std::ifstream in(o.outPath, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    auto int32At = [&](size_t at) {
        return static_cast<int32_t>(uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 |
                                    uint32_t{file[at + 2]} << 16 | uint32_t{file[at + 3]} << 24);
    };
    ASSERT_GT(file.size(), 64u);
    const int32_t frames = int32At(16);
    EXPECT_EQ(frames, 45);
    int32_t frame = 0, lastSoundFrame = -1, streamFrames = -1;
    size_t soundBytes = 0;
    for (size_t at = 64; at + 4 <= file.size() && frame < frames; ++frame) {
        const size_t end = at + static_cast<size_t>(int32At(at));
        for (at += 4; at + 8 <= end;) {
            const size_t payload = static_cast<size_t>(int32At(at) - 8);
            if (file[at + 4] == 'A' && file[at + 5] == 'A') {
                if (lastSoundFrame < 0) {
                    streamFrames = int32At(at + 8 + 12);
                    soundBytes += payload - 32;
                } else {
                    soundBytes += payload;
                }
                lastSoundFrame = frame;
            }
            at += 8 + ((payload + 3) & ~size_t{3});
        }
        at = end;
    }
    EXPECT_EQ(streamFrames, 3 * 22050);
    EXPECT_EQ(soundBytes, size_t{3 * 22050});  // stereo: one byte a sample frame
    EXPECT_EQ(lastSoundFrame, frames - 32);
    std::remove(o.outPath.c_str());
}

}  // namespace
