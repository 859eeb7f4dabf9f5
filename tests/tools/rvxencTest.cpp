// rvxenc run as a program on sources made at test time with the ffmpeg command (lavfi test
// patterns with a tone): what the movie probes as, its length in pictures and sound against the
// source's, its pictures against the source scaled by FFmpeg, its sound against the source
// resampled by FFmpeg, a flash and a click that stay together, and its failures. Skipped where
// ffmpeg is not on PATH.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunCommand.h"
#include "tests/support/TempFolder.h"

namespace {

const std::string kBin = VV_TOOLS_DIR;

using vv_test::ToolRun;

bool HaveFfmpeg() {
    static const bool have = vv_test::RunCommand("ffmpeg -version >/dev/null 2>&1").status == 0;
    return have;
}

ToolRun Rvxenc(const std::string& args) {
    return vv_test::RunTool("'" + kBin + "/rvxenc' " + args);
}

// One number of rvxprobe's JSON line.
double JsonNumber(const std::string& json, const std::string& key) {
    const std::string mark = "\"" + key + "\":";
    const size_t at = json.find(mark);
    if (at == std::string::npos) return -1;
    return std::atof(json.c_str() + at + mark.size());
}

bool JsonTrue(const std::string& json, const std::string& key) {
    return json.find("\"" + key + "\":true") != std::string::npos;
}

// The samples of a 16-bit PCM WAV file (its data chunk).
std::vector<int16_t> WavSamples(const std::string& path) {
    const std::string bytes = vv_test::ReadFile(path);
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            std::vector<int16_t> samples(n);
            std::memcpy(samples.data(), bytes.data() + at + 8, n * 2);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

std::vector<int16_t> RawSamples(const std::string& path) {
    const std::string bytes = vv_test::ReadFile(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// PSNR of two pictures of 4-byte pixels (blue, green, red, unused), over the colours.
double PicturePsnr(const uint8_t* a, const uint8_t* b, size_t pixels) {
    double noise = 0;
    for (size_t i = 0; i < pixels; ++i) {
        for (size_t c = 0; c < 3; ++c) {
            const double e = double(a[i * 4 + c]) - b[i * 4 + c];
            noise += e * e;
        }
    }
    noise /= double(pixels) * 3;
    return noise == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / noise);
}

// SNR of `test` against `reference`, the two aligned from their first samples.
double SoundSnr(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < reference.size() && i < test.size(); ++i) {
        const double e = double(reference[i]) - test[i];
        signal += double(reference[i]) * reference[i];
        noise += e * e;
    }
    return noise == 0 ? 100.0 : 10.0 * std::log10(signal / noise);
}

struct SourceCase {
    const char* name;
    const char* video;           // a lavfi source
    const char* sound;           // a lavfi source, or "" for none
    const char* codecs;          // ffmpeg output options
    const char* file;            // the source's name (its container)
    const char* options;         // rvxenc's options
    int32_t width, height, fps;  // what the movie should be (fps 0: not checked)
    int32_t channels, rate;      // 0 channels: no sound
    double seconds;              // the source's length
    // FFmpeg's filters that make the reference pictures of the movie's size from the source's;
    // empty: plain scaling (the aspect ratios agree).
    const char* fit = "";
};

const SourceCase kCases[] = {
    {"Pattern4x3At25StereoPcm", "testsrc=size=320x240:rate=25", "sine=frequency=440:sample_rate=44100",
     "-ac 2 -c:v libx264 -preset ultrafast -c:a pcm_s16le", "in.mkv", "", 512, 384, 25, 2, 22050, 2.0},
    {"Bars16x9At30MonoAac", "smptebars=size=640x360:rate=30", "sine=frequency=330:sample_rate=48000",
     "-ac 1 -c:v libx264 -preset ultrafast -c:a aac", "in.mp4", "", 640, 360, 25, 1, 22050, 2.0},
    {"Pattern16x9At24Stereo48k", "testsrc=size=854x480:rate=24", "sine=frequency=550:sample_rate=48000",
     "-ac 2 -c:v libx264 -preset ultrafast -c:a pcm_s16le", "in.mkv", "", 1024, 576, 25, 2, 22050, 2.0},
    {"MonoAt44100Asked", "testsrc=size=640x480:rate=25", "sine=frequency=660:sample_rate=48000",
     "-ac 2 -c:v libx264 -preset ultrafast -c:a pcm_s16le", "in.mkv", "--rate 44100 --channels 1", 640, 480,
     25, 1, 44100, 2.0},
    {"WithoutSoundAt30", "testsrc=size=640x480:rate=30", "", "-c:v libx264 -preset ultrafast", "in.mp4", "",
     640, 480, 30, 0, 0, 2.0},
    {"VariableFrameRate", "testsrc=size=320x240:rate=30,select='not(mod(n\\,3))+eq(mod(n\\,7)\\,1)'",
     "sine=frequency=440:sample_rate=44100",
     "-ac 2 -fps_mode vfr -c:v libx264 -preset ultrafast -c:a pcm_s16le", "in.mkv", "--fps 15", 512, 384, 15,
     2, 22050, 3.0},
    {"PaddedIntoAskedSize", "testsrc=size=640x360:rate=25", "sine=frequency=440:sample_rate=44100",
     "-ac 2 -c:v libx264 -preset ultrafast -c:a pcm_s16le", "in.mkv", "--size 640x480", 640, 480, 25, 2,
     22050, 2.0, "scale=640:360:flags=bicubic,pad=640:480:0:60:black"},
    {"CroppedToAskedSize", "testsrc=size=640x360:rate=25", "sine=frequency=440:sample_rate=44100",
     "-ac 2 -c:v libx264 -preset ultrafast -c:a pcm_s16le", "in.mkv", "--size 640x480 --fit crop", 640, 480,
     25, 2, 22050, 2.0, "crop=480:360,scale=640:480:flags=bicubic"},
};

class RvxencSource : public ::testing::TestWithParam<SourceCase> {};

// Floors from one measurement on these sources (pictures 30.7 to 42.4 dB, sound 37.3 to 43.7 dB
// against FFmpeg's own scaling and resampling), set a little below the lowest so that an FFmpeg
// update does not fail them.
constexpr double kPictureFloorDb = 28.0;
constexpr double kSoundFloorDb = 33.0;

TEST_P(RvxencSource, ProbesAsExpectedAndKeepsLengthPicturesAndSound) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
    const SourceCase& c = GetParam();
    vv_test::TempFolder dir("rvxenc");
    const std::string source = dir.File(c.file);
    std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"" + std::string(c.video) + "\"";
    if (*c.sound) make += " -f lavfi -i \"" + std::string(c.sound) + "\"";
    make += " -t " + std::to_string(c.seconds) + " " + c.codecs + " '" + source + "'";
    ASSERT_EQ(vv_test::RunTool(make).status, 0) << make;

    const std::string movie = dir.File("out.rvx");
    const ToolRun enc = Rvxenc(std::string(c.options) + " '" + source + "' '" + movie + "'");
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_TRUE(enc.err.empty()) << "no progress line when standard error is not a terminal: " << enc.err;
    EXPECT_NE(enc.out.find(std::to_string(c.width) + "x" + std::to_string(c.height)), std::string::npos)
        << enc.out;
    EXPECT_FALSE(std::filesystem::exists(movie + ".part"));

    const ToolRun probe = vv_test::RunTool("'" + kBin + "/rvxprobe' --json '" + movie + "'");
    ASSERT_EQ(probe.status, 0) << probe.err;
    const std::string& json = probe.out;
    EXPECT_EQ(JsonNumber(json, "width"), c.width) << json;
    EXPECT_EQ(JsonNumber(json, "height"), c.height) << json;
    EXPECT_NE(json.find("\"end\":\"end of data\""), std::string::npos) << json;
    EXPECT_EQ(JsonNumber(json, "framesWalked"), JsonNumber(json, "frameCount")) << json;
    EXPECT_EQ(JsonNumber(json, "videoChunks"), JsonNumber(json, "frameCount")) << json;
    EXPECT_EQ(JsonTrue(json, "hasSound"), c.channels > 0) << json;
    const double frames = JsonNumber(json, "frameCount");
    const double fps = c.fps;
    if (c.channels > 0) {
        EXPECT_EQ(JsonNumber(json, "channels"), c.channels) << json;
        EXPECT_EQ(JsonNumber(json, "sampleRate"), c.rate) << json;
        EXPECT_EQ(JsonNumber(json, "soundFramesPerSecond"), c.fps) << json;
    }
    // Pictures: as long as the source within one frame.
    EXPECT_NEAR(frames / fps, c.seconds, 1.0 / fps + 1e-9) << json;

    const std::string raw = dir.File("movie.raw"), wav = dir.File("movie.wav");
    const ToolRun dec =
        vv_test::RunTool("'" + kBin + "/rvxdec' '" + movie + "' --depth 24 --video-raw '" + raw + "'" +
                         (c.channels > 0 ? " --wav '" + wav + "'" : std::string()));
    ASSERT_EQ(dec.status, 0) << dec.err;

    // A picture from the middle against FFmpeg's scaling of the source at the movie's rate; the
    // best of the neighbouring source pictures, since two tools may round a time to different
    // pictures.
    const std::string ref = dir.File("ref.raw");
    const std::string scale =
        "ffmpeg -nostdin -loglevel error -y -i '" + source + "' -vf fps=" + std::to_string(c.fps) + "," +
        (*c.fit ? std::string(c.fit)
                : "scale=" + std::to_string(c.width) + ":" + std::to_string(c.height) + ":flags=bicubic") +
        " -pix_fmt bgr0 -f rawvideo '" + ref + "'";
    ASSERT_EQ(vv_test::RunTool(scale).status, 0) << scale;
    const std::string moviePictures = vv_test::ReadFile(raw), refPictures = vv_test::ReadFile(ref);
    const size_t pixels = static_cast<size_t>(c.width) * c.height;
    const size_t pictureBytes = pixels * 4;
    ASSERT_EQ(moviePictures.size(), static_cast<size_t>(frames) * pictureBytes);
    const size_t middle = static_cast<size_t>(frames) / 2;
    double best = 0;
    for (size_t k = middle - 1; k <= middle + 1 && (k + 1) * pictureBytes <= refPictures.size(); ++k) {
        best = std::max(
            best,
            PicturePsnr(reinterpret_cast<const uint8_t*>(moviePictures.data()) + middle * pictureBytes,
                        reinterpret_cast<const uint8_t*>(refPictures.data()) + k * pictureBytes, pixels));
    }
    EXPECT_GT(best, kPictureFloorDb) << "picture " << middle;

    if (c.channels == 0) return;
    // Sound: as long as the source within one frame, and close to FFmpeg's resampling of it.
    const std::vector<int16_t> sound = WavSamples(wav);
    EXPECT_NEAR(double(sound.size()) / c.channels / c.rate, c.seconds, 1.0 / fps) << sound.size();
    const std::string pcm = dir.File("ref.pcm");
    const std::string resample = "ffmpeg -nostdin -loglevel error -y -i '" + source + "' -vn -ar " +
                                 std::to_string(c.rate) + " -ac " + std::to_string(c.channels) +
                                 " -f s16le '" + pcm + "'";
    ASSERT_EQ(vv_test::RunTool(resample).status, 0) << resample;
    EXPECT_GT(SoundSnr(RawSamples(pcm), sound), kSoundFloorDb);
}

INSTANTIATE_TEST_SUITE_P(Sources, RvxencSource, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

// A white flash of one picture and a click at the same time, 1.2 s into a black, silent source
// at a frame rate the movie must change (24 to 25): in the movie the brightest picture and the
// click are within one frame of each other.
TEST(Rvxenc, FlashAndClickStayTogether) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
    vv_test::TempFolder dir("rvxenc");
    const std::string source = dir.File("flash.mkv");
    const std::string make =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"color=black:size=320x240:rate=24:duration=2.5,"
        "drawbox=color=white:thickness=fill:enable='between(n,29,29)'\" -f lavfi -i "
        "\"aevalsrc='if(between(t,29/24,29/"
        "24+0.004),0.8*sin(2*PI*1000*t),0)':sample_rate=48000:duration=2.5\" "
        "-ac 2 -c:v libx264 -preset ultrafast -c:a pcm_s16le '" +
        source + "'";
    ASSERT_EQ(vv_test::RunTool(make).status, 0) << make;
    const std::string movie = dir.File("flash.rvx");
    const ToolRun enc = Rvxenc("--quiet '" + source + "' '" + movie + "'");
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_TRUE(enc.out.empty()) << "--quiet prints no summary: " << enc.out;
    const std::string raw = dir.File("flash.raw"), wav = dir.File("flash.wav");
    ASSERT_EQ(vv_test::RunTool("'" + kBin + "/rvxdec' '" + movie + "' --depth 24 --video-raw '" + raw +
                               "' --wav '" + wav + "'")
                  .status,
              0);
    const double fps = 25;  // 24 is not allowed with 22050 Hz stereo; 25 is the nearest
    const std::string pictures = vv_test::ReadFile(raw);
    const size_t pictureBytes = 512 * 384 * 4;
    ASSERT_GT(pictures.size(), pictureBytes);
    size_t brightest = 0;
    double brightness = -1;
    for (size_t k = 0; (k + 1) * pictureBytes <= pictures.size(); ++k) {
        double sum = 0;
        for (size_t i = 0; i < pictureBytes; i += 4)
            sum += static_cast<uint8_t>(pictures[k * pictureBytes + i + 1]);
        if (sum > brightness) {
            brightness = sum;
            brightest = k;
        }
    }
    const std::vector<int16_t> sound = WavSamples(wav);
    size_t click = 0;
    while (click < sound.size() && std::abs(sound[click]) < 8000) ++click;
    ASSERT_LT(click, sound.size()) << "no click in the movie's sound";
    const double clickAt = double(click / 2) / 22050;
    const double flashAt = double(brightest) / fps;
    EXPECT_NEAR(flashAt, 29.0 / 24, 1.0 / fps) << "flash in picture " << brightest;
    EXPECT_NEAR(clickAt, flashAt, 1.0 / fps) << "click at " << clickAt << " s, flash at " << flashAt << " s";
}

struct FailureCase {
    const char* name;
    const char* args;  // $IN: a good source, $OUT: the movie
    int status;
    const char* message;  // part of the error line
};

const FailureCase kFailures[] = {
    {"MissingInput", "'$DIR/none.mkv' '$OUT'", 1, "none.mkv: no such file"},
    {"InputIsADirectory", "'$DIR' '$OUT'", 1, ": is a directory"},
    {"InputNotAMovie", "'$DIR/text.mkv' '$OUT'", 1, "text.mkv: "},
    {"SoundOnlyInput", "'$DIR/tone.wav' '$OUT'", 1, "tone.wav: no video stream"},
    {"WidthNotAllowed", "--size 700x480 '$IN' '$OUT'", 1, "the width must be 512, 640, 800 or 1024"},
    {"HeightNotAllowed", "--size 640x1030 '$IN' '$OUT'", 1, "the height must be a multiple of 4 up to 1024"},
    {"RateTheSoundDoesNotAllow", "--fps 24 '$IN' '$OUT'", 1, "allows 21 or 25 frames per second"},
    {"OutputNotWritable", "'$IN' '$DIR/no/such/folder/out.rvx'", 1,
     "out.rvx: cannot create (no such folder)"},
    {"MalformedSize", "--size 640 '$IN' '$OUT'", 2, "--size must be WIDTHxHEIGHT"},
    {"UnknownFit", "--fit stretch '$IN' '$OUT'", 2, "--fit must be pad or crop"},
    {"RateNotInList", "--rate 48000 '$IN' '$OUT'", 2, "--rate must be 22050, 44100 or 66150"},
    {"NoOutput", "'$IN'", 2, "no OUTPUT given"},
    {"UnknownOption", "--loud '$IN' '$OUT'", 2, "unknown option --loud"},
};

class RvxencFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RvxencFailure, ExitStatusAndOneLineNamingTheCause) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
    const FailureCase& c = GetParam();
    vv_test::TempFolder dir("rvxenc");
    ASSERT_EQ(
        vv_test::RunTool(
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=0.5 "
            "-f lavfi -i sine=sample_rate=22050:duration=0.5 -c:v libx264 -preset ultrafast -c:a pcm_s16le "
            "'" +
            dir.File("in.mkv") +
            "' && ffmpeg -nostdin -loglevel error -y -f lavfi -i "
            "sine=duration=0.5 '" +
            dir.File("tone.wav") + "'")
            .status,
        0);
    std::ofstream(dir.File("text.mkv")) << "not a movie at all\n";
    std::string args = c.args;
    const std::pair<std::string, std::string> names[] = {
        {"$IN", dir.File("in.mkv")}, {"$OUT", dir.File("out.rvx")}, {"$DIR", dir.Path()}};
    for (const auto& [from, to] : names) {
        for (size_t at = args.find(from); at != std::string::npos; at = args.find(from, at + to.size()))
            args.replace(at, from.size(), to);
    }
    const ToolRun r = Rvxenc(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("rvxenc: ", 0), 0u) << r.err;
    if (c.status == 1) {
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.rvx")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.rvx.part")));
}

INSTANTIATE_TEST_SUITE_P(Cases, RvxencFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// On a terminal (made by `script`) standard error shows the progress line and the summary
// follows; --quiet shows neither.
TEST(Rvxenc, ProgressLineOnATerminalOnly) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
    if (vv_test::RunCommand("script --version >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "no script command";
    vv_test::TempFolder dir("rvxenc");
    const std::string source = dir.File("in.mkv");
    ASSERT_EQ(
        vv_test::RunTool(
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
            "-f lavfi -i sine=sample_rate=22050:duration=2 -c:v libx264 -preset ultrafast -c:a pcm_s16le '" +
            source + "'")
            .status,
        0);
    auto onTerminal = [&](const std::string& args) {
        const std::string command =
            "'" + kBin + "/rvxenc' " + args + " '" + source + "' '" + dir.File("out.rvx") + "'";
        return vv_test::RunTool("script -qec \"" + command + "\" /dev/null");
    };
    const ToolRun shown = onTerminal("");
    ASSERT_EQ(shown.status, 0) << shown.out;
    for (const char* part :
         {"100%", " of 0:02.0", "pictures/s", " left", "\n", "512x384, 50 frames at 25 fps, 2.00 s"}) {
        EXPECT_NE(shown.out.find(part), std::string::npos) << part << " in " << shown.out;
    }
    const ToolRun quiet = onTerminal("--quiet");
    ASSERT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out, "");
}

// A signal in the middle of an encoding (or before it starts writing) leaves no file under
// either name and exits 1 with one line.
TEST(Rvxenc, InterruptedEncodingLeavesNoFile) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
    vv_test::TempFolder dir("rvxenc");
    const std::string source = dir.File("long.mkv");
    ASSERT_EQ(vv_test::RunTool(
                  "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=1024x768:rate=25:duration=20 "
                  "-c:v libx264 -preset ultrafast '" +
                  source + "'")
                  .status,
              0);
    const std::string movie = dir.File("long.rvx");
    const ToolRun r = vv_test::RunTool("timeout --preserve-status -s INT 1 '" + kBin + "/rvxenc' '" + source +
                                       "' '" + movie + "'");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("long.rvx: interrupted; no movie written"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(movie));
    EXPECT_FALSE(std::filesystem::exists(movie + ".part"));
}

TEST(Rvxenc, VersionAndHelp) {
    vv_test::TempFolder dir("rvxenc");
    const ToolRun version = Rvxenc("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("rvxenc ", 0), 0u) << version.out;
    const ToolRun help = Rvxenc("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--size", "--fit", "--fps", "--keyframes", "--rate", "--channels",
                               "--sound-search", "--no-sound", "--quiet", "--version"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
