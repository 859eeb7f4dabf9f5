// rvxdec run as a program on movies made here with the project's writers and encoders: its
// pictures' CRC-32 and raw bytes against FFmpeg's decode of the same payloads, its WAV against
// the AQD stream decoded whole and cut into the engine's blocks, and its failures and usage.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/AqdEncoder.h"
#include "authoring/MovieWriter.h"
#include "authoring/SoundChunker.h"
#include "authoring/VideoEncoder.h"
#include "tests/plugins/FfmpegReference.h"
#include "tests/support/RunCommand.h"

namespace {

// The path is a macro, so the program under test is fixed when this test is compiled.
const std::string kRvxdec = VV_RVXDEC_PATH;

using vv_test::ToolRun;

// What went into a movie file, kept beside its path so that the expected pictures and sound are
// worked out from the payloads, without parsing the file again. With channels at 0, sound and
// stream stay empty.
struct Movie {
    std::string path;
    std::vector<std::vector<uint8_t>> video;  // payloads in file order
    std::vector<std::vector<uint8_t>> sound;  // payloads in file order
    AqdStream stream;
    int32_t channels = 0;
};

class RvxdecTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDirectory("vv-rvxdec-"); }
    void TearDown() override {
        // The error_code overload reports a failed removal here instead of throwing, so cleaning
        // up cannot fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    ToolRun Rvxdec(const std::string& args) { return vv_test::RunTool("'" + kRvxdec + "' " + args); }

    // A 512 x 384 movie at 15 frames a second: per frame one sound chunk (when sound is on), then
    // one video chunk; a moving pattern, and a tone of `soundFrames` movie frames (shorter than
    // the movie, so that later chunks are silence). soundLast puts one more sound chunk after the
    // last video chunk, as the movie's last data.
    Movie MakeMovie(const std::string& name, int32_t frames, int32_t channels, bool marked = true,
                    bool soundLast = false, int32_t badTagAt = -1) {
        Movie m;
        m.path = dir_ + "/" + name + ".rvx";
        m.channels = channels;
        const int32_t w = 512, h = 384, rate = 22050, fps = 15;
        MovieWriter writer;
        MovieHeader& header = writer.Header();
        header.width = w;
        header.height = h;
        header.depth = 16;
        // 0xA0 announces stereo and 0x20 mono. 0xA0 is 160, beyond the range of int8_t, hence the
        // cast. A silent movie leaves the field as the writer set it.
        if (channels > 0) header.audioFlags = static_cast<int8_t>(channels == 2 ? 0xA0 : 0x20);
        // Leaving the mark out gives the movie that the failure test expects to end in
        // ERR_DECODER_INIT.
        if (marked) MarkHeaderForBundledCodec(header);

        if (channels > 0) {
            // The tone lasts three fifths of the movie: 40 frames are 40 * 22050 / 15 = 58800
            // samples per channel, and the tone fills 35280 of them.
            const int32_t soundFrames = (frames * rate / fps) * 3 / 5;
            std::vector<int16_t> pcm(static_cast<size_t>(soundFrames) * channels);
            // Samples are interleaved by channel. The phase step is 0.03 for the first channel and
            // 0.05 for the second, so swapped or mixed channels would not compare equal.
            for (int32_t i = 0; i < soundFrames; ++i)
                for (int32_t c = 0; c < channels; ++c)
                    pcm[static_cast<size_t>(i) * channels + c] =
                        static_cast<int16_t>(9000 * std::sin(i * (0.03 + 0.02 * c)));
            auto stream = AqdEncoder::Encode(pcm, channels, rate);
            EXPECT_TRUE(stream.has_value());
            m.stream = *stream;
            // With soundLast there is one chunk more than there are video frames: 40 frames give
            // 41 chunks, and the one at index 40 is written after the loop.
            auto chunks = SoundChunker::CutIntoMovieChunks(m.stream, fps, frames + (soundLast ? 1 : 0));
            EXPECT_TRUE(chunks.has_value());
            m.sound = *chunks;
        }
        VideoEncoder encoder;
        EXPECT_TRUE(encoder.Open(w, h, 8)) << encoder.Error();
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        for (int32_t f = 0; f < frames; ++f) {
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    // Three bytes a pixel, rows from the top with no padding: x = 2, y = 1 starts
                    // at byte (512 + 2) * 3 = 1542.
                    uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                    // The box is 100 x 80 and moves 9 pixels to the right each frame. In frame 39
                    // it covers x from 391 to 490, so a 40-frame movie keeps it whole inside the
                    // 512 columns; many more frames would push it out.
                    const bool box = x >= 40 + 9 * f && x < 140 + 9 * f && y >= 100 && y < 180;
                    // Halving keeps the ramps within a byte: x reaches 511, which gives 255, and y
                    // reaches 383, which gives 191.
                    p[0] = box ? 250 : static_cast<uint8_t>(x / 2);
                    p[1] = box ? 240 : static_cast<uint8_t>(y / 2);
                    // Keeping two bits of x ^ y gives 64-pixel squares with the values 0, 64, 128
                    // and 192, so the picture has hard edges as well as smooth ramps.
                    p[2] = static_cast<uint8_t>((x ^ y) & 0xC0);
                }
            std::vector<uint8_t> payload;
            EXPECT_TRUE(encoder.Encode(rgb.data(), payload)) << encoder.Error();
            // The payload is kept even when its chunk is about to get a bad tag, so video has one
            // entry per frame and its index is the frame number.
            m.video.push_back(payload);
            writer.BeginFrame();
            if (channels > 0) writer.AddChunk(CHUNK_TAG_AA, m.sound[f]);
            // The default badTagAt of -1 equals no frame number, so every video chunk then gets
            // its proper tag.
            writer.AddChunk(f == badTagAt ? 0x5A5A : CHUNK_TAG_IV, payload, ChunkPadding::Counted);
            writer.EndFrame();
        }
        // The extra chunk carries the other sound tag, CHUNK_TAG_BB, so these movies make the tool
        // read both tags.
        if (soundLast) writer.AddFrame(CHUNK_TAG_BB, m.sound[frames]);
        std::string error;
        EXPECT_TRUE(writer.FinishToFile(m.path, &error)) << error;
        return m;
    }

    std::string dir_;
};

// FFmpeg's pictures of the payloads, in the bytes of the depth.
std::vector<std::vector<uint8_t>> ReferencePictures(const std::vector<std::vector<uint8_t>>& payloads,
                                                    int32_t depth) {
    // One decoder takes all payloads in file order, so whatever it carries from one picture to the
    // next is kept. The size is that of MakeMovie's pictures.
    ReferenceDecoder ffmpeg;
    EXPECT_TRUE(ffmpeg.Open(512, 384));
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<uint16_t> p;
    for (const auto& payload : payloads) {
        EXPECT_TRUE(ffmpeg.Decode(payload.data(), static_cast<int32_t>(payload.size()), p));
        std::vector<uint8_t> bytes;
        for (uint16_t c : p) {
            // FFmpeg's pictures come as 15-bit pixels, five bits a colour with red on top; at
            // depth 15 they are compared unchanged.
            const uint32_t r = (c >> 10) & 31, g = (c >> 5) & 31, b = c & 31;
            uint32_t v = c;
            // Green grows from five bits to six by repeating its top bit at the bottom, so that
            // full stays full: 31 becomes 63, 16 becomes 33 and 0 stays 0.
            if (depth == 16) v = r << 11 | (g << 1 | g >> 4) << 5 | b;
            // Each colour grows from five bits to eight by repeating its top three bits: 31
            // becomes 255 and 16 becomes 132.
            if (depth == 24) v = (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
            // Bytes go out lowest first. Depth 24 takes four bytes a pixel, blue, green, red and a
            // zero; the other depths take two.
            for (int32_t i = 0; i < (depth == 24 ? 4 : 2); ++i)
                bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        pictures.push_back(bytes);
    }
    return pictures;
}

// Builds the text the tool must print for --frame-crc: the picture's index from 0, a space, and
// the CRC-32 of its bytes in eight lower-case hex digits.
std::string CrcLines(const std::vector<std::vector<uint8_t>>& pictures) {
    std::string lines;
    for (size_t i = 0; i < pictures.size(); ++i) {
        // 32 bytes are enough even for a 64-bit index: 20 digits, a space, 8 hex digits, the
        // newline and the closing null make 31.
        char line[32];
        std::snprintf(line, sizeof line, "%zu %08lx\n", i,
                      crc32(0L, pictures[i].data(), static_cast<uInt>(pictures[i].size())));
        lines += line;
    }
    return lines;
}

TEST_F(RvxdecTest, FrameCrcAndRawPicturesMatchFfmpegAtEveryDepth) {
    const Movie m = MakeMovie("pictures", 20, 2);
    for (int32_t depth : {15, 16, 24}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        const auto pictures = ReferencePictures(m.video, depth);
        const std::string crc = dir_ + "/crc.txt", raw = dir_ + "/raw.bin";
        const ToolRun r = Rvxdec("'" + m.path + "' --frame-crc '" + crc + "' --video-raw '" + raw +
                                 "' --depth " + std::to_string(depth));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(vv_test::ReadFile(crc), CrcLines(pictures));
        std::string all;
        for (const auto& p : pictures) all.append(p.begin(), p.end());
        EXPECT_TRUE(vv_test::ReadFile(raw) == all);
    }
}

// Here the options come before the movie, and no depth is given, so the expected lines at depth 15
// also fix the default. Comparing the whole of standard output means that nothing else may be
// printed there.
TEST_F(RvxdecTest, FrameCrcCanGoToStandardOutput) {
    const Movie m = MakeMovie("stdout", 6, 0);
    const ToolRun r = Rvxdec("--frame-crc - '" + m.path + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, CrcLines(ReferencePictures(m.video, 15)));
}

// The engine's blocks: the first sound chunk stands for ((length - 32) * 2) / channels frames,
// every later one for (length * 2) / channels; the stream's samples fill them in order and
// silence follows its end.
std::string ExpectedPcm(const Movie& m) {
    size_t frames = 0;
    for (size_t i = 0; i < m.sound.size(); ++i) {
        // The first chunk also carries the 32-byte stream header, which holds no samples. Each
        // remaining byte gives two samples: 1470 bytes would be 2940 samples, or 1470 frames in
        // stereo.
        const int32_t length = static_cast<int32_t>(m.sound[i].size()) - (i == 0 ? 32 : 0);
        frames += static_cast<size_t>((length * 2) / m.channels);
    }
    std::vector<int16_t> samples = AqdEncoder::Decode(m.stream);
    // Brings the decoded stream to exactly the length of the blocks, filling with zeros where the
    // stream ends before they do.
    samples.resize(frames * m.channels, 0);
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

TEST_F(RvxdecTest, WavHoldsEverySoundChunkAsTheEngineDecodesIt) {
    struct Case {
        const char* name;
        int32_t channels;
        bool soundLast;
    } cases[] = {{"mono", 1, false},
                 {"stereo", 2, false},
                 {"mono-sound-last", 1, true},
                 {"stereo-sound-last", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Movie m = MakeMovie(c.name, 40, c.channels, true, c.soundLast);
        const std::string wav = dir_ + "/" + c.name + ".wav";
        const ToolRun r = Rvxdec("'" + m.path + "' --wav '" + wav + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string bytes = vv_test::ReadFile(wav);
        ASSERT_GE(bytes.size(), 44u);
        const std::string pcm = ExpectedPcm(m);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        uint16_t channels = 0, bits = 0;
        uint32_t rate = 0, dataBytes = 0;
        std::memcpy(&channels, bytes.data() + 22, 2);
        std::memcpy(&rate, bytes.data() + 24, 4);
        std::memcpy(&bits, bytes.data() + 34, 2);
        std::memcpy(&dataBytes, bytes.data() + 40, 4);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(rate, 22050u);
        EXPECT_EQ(bits, 16);
        EXPECT_EQ(dataBytes, pcm.size());
        EXPECT_TRUE(bytes.substr(44) == pcm);
    }
}

// Runs a shell command line; its standard output, or nothing when it fails.
bool Capture(const std::string& command, std::string& out) {
    out.clear();
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    return pclose(p) == 0;
}

bool HaveFfmpegTools() {
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0 &&
           std::system("ffprobe -version >/dev/null 2>&1") == 0;
}

// The export, decoded by the ffmpeg program, gives back every picture rvxdec decodes (15-bit
// colour words; FFmpeg's decoder leaves the unused top bit as the code word had it, so it is
// cleared) and exactly rvxdec's sound, in both containers; its index marks the encoder's
// keyframes and its rate is the movie's.
TEST_F(RvxdecTest, ExportDecodedByFfmpegGivesBackEveryPictureAndTheSound) {
    if (!HaveFfmpegTools()) GTEST_SKIP() << "the ffmpeg and ffprobe programs are not installed";
    struct Case {
        const char* name;
        int32_t channels;
        const char* extension;
    } cases[] = {{"stereo", 2, "avi"}, {"mono", 1, "mkv"}, {"silent", 0, "avi"}, {"silent-mkv", 0, "mkv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Movie m = MakeMovie(c.name, 20, c.channels);
        const std::string out = dir_ + "/" + c.name + "." + c.extension;
        const std::string raw = dir_ + "/" + c.name + ".raw", wav = dir_ + "/" + c.name + ".wav";
        const ToolRun r = Rvxdec("'" + m.path + "' --export '" + out + "' --video-raw '" + raw + "'" +
                                 (c.channels > 0 ? " --wav '" + wav + "'" : std::string()));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out + ".part"));

        std::string pictures;
        ASSERT_TRUE(
            Capture("ffmpeg -v error -i '" + out + "' -map 0:v -f rawvideo -pix_fmt rgb555le -", pictures));
        const std::string ours = vv_test::ReadFile(raw);
        ASSERT_EQ(ours.size(), size_t{512} * 384 * 2 * 20);
        ASSERT_EQ(pictures.size(), ours.size());
        for (size_t i = 1; i < pictures.size(); i += 2) pictures[i] = static_cast<char>(pictures[i] & 0x7F);
        EXPECT_TRUE(pictures == ours) << "the pictures differ";

        std::string codec, rate;
        ASSERT_TRUE(
            Capture("ffprobe -v error -select_streams v -show_entries stream=codec_name,r_frame_rate -of "
                    "csv=p=0 '" +
                        out + "'",
                    codec));
        EXPECT_EQ(codec, "msvideo1,15/1\n");
        std::string flags;
        ASSERT_TRUE(
            Capture("ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 '" + out + "'",
                    flags));
        std::vector<bool> key;
        std::istringstream lines(flags);
        for (std::string line; std::getline(lines, line);) key.push_back(!line.empty() && line[0] == 'K');
        ASSERT_EQ(key.size(), 20u) << flags;
        EXPECT_TRUE(key[0] && key[8] && key[16]) << flags;  // the encoder's keyframe every 8 pictures
        EXPECT_FALSE(key[1] || key[9]) << flags;            // pictures that skip unchanged blocks

        std::string sound;
        const bool decoded = Capture("ffmpeg -v error -i '" + out + "' -map 0:a -f s16le -", sound);
        if (c.channels == 0) {
            EXPECT_FALSE(decoded && !sound.empty()) << "a movie without sound exported a sound stream";
            continue;
        }
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(sound == vv_test::ReadFile(wav).substr(44)) << "the sound differs";
        ASSERT_TRUE(Capture(
            "ffprobe -v error -select_streams a -show_entries stream=sample_rate,channels -of csv=p=0 '" +
                out + "'",
            rate));
        EXPECT_EQ(rate, "22050," + std::to_string(c.channels) + "\n");
    }
}

// A movie in another codec: its pictures, decoded by that codec's library at depth 24, come
// back from the export's lossless FFV1 stream exactly (the unused fourth byte aside).
TEST_F(RvxdecTest, ExportOfAnotherCodecKeepsItsDecodedPicturesLosslessly) {
    if (!HaveFfmpegTools()) GTEST_SKIP() << "the ffmpeg and ffprobe programs are not installed";
    const std::string tool = dir_ + "/rvxdec";
    std::filesystem::copy_file(kRvxdec, tool);
    std::filesystem::copy_file(VV_PATTERN_DECODER_PATH, dir_ + "/VV6_640x16.DLL");
    MovieWriter writer;  // 640 x 480, no sound, no codec mark
    for (int32_t f = 0; f < 6; ++f) {
        const uint8_t odd = static_cast<uint8_t>(f % 2);
        const std::vector<uint8_t> payload = {
            static_cast<uint8_t>(40 * f), static_cast<uint8_t>(7 * f), 0x5A, odd, 0, 0};
        writer.AddFrame(CHUNK_TAG_IV, payload);
    }
    const std::string movie = dir_ + "/other.rvx", out = dir_ + "/other.mkv", raw = dir_ + "/other.raw";
    ASSERT_TRUE(writer.FinishToFile(movie));
    const std::string command = "'" + tool + "' '" + movie + "' --export '" + out + "' --video-raw '" + raw +
                                "' --depth 24 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::string codec;
    ASSERT_TRUE(Capture(
        "ffprobe -v error -select_streams v -show_entries stream=codec_name -of csv=p=0 '" + out + "'",
        codec));
    EXPECT_EQ(codec, "ffv1\n");
    std::string pictures;
    ASSERT_TRUE(Capture("ffmpeg -v error -i '" + out + "' -f rawvideo -pix_fmt bgr0 -", pictures));
    std::string ours = vv_test::ReadFile(raw);
    ASSERT_EQ(ours.size(), size_t{640} * 480 * 4 * 6);
    ASSERT_EQ(pictures.size(), ours.size());
    for (size_t i = 3; i < ours.size(); i += 4) pictures[i] = ours[i] = 0;
    EXPECT_TRUE(pictures == ours) << "the pictures differ";
}

TEST_F(RvxdecTest, FailuresExitWithStatusOneAndAMessage) {
    const Movie silent = MakeMovie("silent", 3, 0);
    const Movie unmarked = MakeMovie("unmarked", 3, 1, false);
    const Movie badTag = MakeMovie("badtag", 6, 0, true, false, 4);
    // Sound announced, but the first sound chunk is too short for its stream header, or its
    // header is not an AQD stream header.
    auto soundMovie = [this](const std::string& name, size_t firstChunkBytes) {
        MovieWriter writer;
        writer.Header().width = 512;
        writer.Header().height = 384;
        writer.Header().audioFlags = 0x20;
        MarkHeaderForBundledCodec(writer.Header());
        writer.AddFrame(CHUNK_TAG_AA, std::vector<uint8_t>(firstChunkBytes, 0x41));
        const std::string path = dir_ + "/" + name + ".rvx";
        EXPECT_TRUE(writer.FinishToFile(path));
        return path;
    };
    const std::string shortSound = soundMovie("short-sound", 20);
    const std::string notAqd = soundMovie("not-aqd", 200);
    // A mono movie whose first sound chunk is an AQD stream header (flags as given) and
    // dataBytes ADPCM bytes.
    auto aqdMovie = [this](const std::string& name, int32_t flags, size_t dataBytes) {
        std::vector<uint8_t> chunk(32 + dataBytes, 0x17);
        std::memcpy(chunk.data(), "TARN_AQD1.20", 12);
        const int32_t words[] = {1000, 22050, 0, 0, flags};
        std::memcpy(chunk.data() + 12, words, sizeof words);
        MovieWriter writer;
        writer.Header().width = 512;
        writer.Header().height = 384;
        writer.Header().audioFlags = 0x20;
        MarkHeaderForBundledCodec(writer.Header());
        writer.AddFrame(CHUNK_TAG_AA, chunk);
        const std::string path = dir_ + "/" + name + ".rvx";
        EXPECT_TRUE(writer.FinishToFile(path));
        return path;
    };
    const std::string stereoInMono = aqdMovie("stereo-in-mono", 1, 2000);
    const std::string fewBytes = aqdMovie("few-bytes", 0, 31);
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"'" + silent.path + "' --wav '" + dir_ + "/x.wav'", "the movie has no sound"},
        {"'" + unmarked.path + "' --frame-crc '" + dir_ + "/x.txt'", "ERR_DECODER_INIT"},
        {"'" + dir_ + "/missing.rvx' --frame-crc -", "cannot open: ERR_CANNOT_OPEN (-7): no such file"},
        {"'" + dir_ + "' --frame-crc -", "cannot open: ERR_CANNOT_OPEN (-7): is a directory"},
        {"'" + silent.path + "' --export '" + dir_ + "/no/such/folder/x.avi'", "cannot create"},
        {"'" + badTag.path + "' --frame-crc '" + dir_ + "/bad.txt'", "ERR_BAD_CHUNK_TAG"},
        {"'" + shortSound + "' --wav '" + dir_ + "/short.wav'", "less than its 32-byte stream header"},
        {"'" + notAqd + "' --wav '" + dir_ + "/not.wav'", "bad sound stream header (ADPCM status 13)"},
        {"'" + stereoInMono + "' --wav '" + dir_ + "/layout.wav'",
         "the sound stream is stereo but the movie header says mono"},
        {"'" + fewBytes + "' --wav '" + dir_ + "/few.wav'",
         "fewer than 32 ADPCM bytes, too few to give a frame rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = Rvxdec(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("rvxdec: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The pictures before the bad chunk are still written.
    EXPECT_EQ(vv_test::ReadFile(dir_ + "/bad.txt"),
              CrcLines(ReferencePictures({badTag.video.begin(), badTag.video.begin() + 4}, 15)));
}

// A read error of the disk in the middle of the movie (VV_FAULTS makes the second read of the
// reader fail, as a bad sector would): rvxdec fails with one line saying so, after writing the
// pictures read before it (and the one it cut short).
TEST_F(RvxdecTest, AReadErrorEndsTheDecodeWithStatusOneAfterWhatWasRead) {
    const Movie m = MakeMovie("read-error", 80, 0);
    // The reader reads 128 KiB at a time: the movie must go well past the first read.
    ASSERT_GT(std::filesystem::file_size(m.path), 2u * 128 * 1024);
    const std::string crc = dir_ + "/read-error.txt";
    const ToolRun r =
        vv_test::RunTool("VV_FAULTS=ReadFile:1 '" + kRvxdec + "' '" + m.path + "' --frame-crc '" + crc + "'");
    EXPECT_EQ(r.status, 1);
    // The words rvxplay ends such a playback with.
    EXPECT_EQ(r.err.rfind("rvxdec: " + m.path + ": ended early at frame ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" of 80: a read error stopped the movie (ERR_READ)\n"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Every line but the last (the picture the error cut short) is the decoder's picture.
    const std::string written = vv_test::ReadFile(crc);
    const std::string all = CrcLines(ReferencePictures(m.video, 15));
    const size_t lastLine = written.rfind('\n', written.size() - 2);
    ASSERT_NE(lastLine, std::string::npos) << written;
    EXPECT_EQ(all.compare(0, lastLine + 1, written, 0, lastLine + 1), 0);
    EXPECT_LT(written.size(), all.size()) << "the whole movie was decoded";
}

// A mistake is named on the first line, followed by the one usage line, not the whole help.
TEST_F(RvxdecTest, BadUsageExitsWithStatusTwoAndHelpWithZero) {
    struct Case {
        const char* args;
        const char* mistake;
    } bad[] = {
        {"", "no movie given"},
        {"movie.rvx", "nothing to do: give --export, --wav, --frame-crc or --video-raw"},
        {"--frame-crc", "--frame-crc needs a value"},
        {"movie.rvx --depth 8 --frame-crc x", "--depth must be 15, 16 or 24, not 8"},
        {"movie.rvx --frobnicate --frame-crc x", "unknown option --frobnicate"},
        {"movie.rvx --frame-crc - --video-raw -", "only one output can go to standard output"},
        {"a.rvx b.rvx --frame-crc x", "more than one movie given: b.rvx"},
        {"movie.rvx --export out.mp4", "--export needs a file name ending in .avi or .mkv, not out.mp4"},
        {"movie.rvx --export -", "--export needs a file name ending in .avi or .mkv, not -"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.args);
        const ToolRun r = Rvxdec(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind(std::string("rvxdec: ") + c.mistake + "\nusage: rvxdec", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("--depth D"), std::string::npos) << "the whole help was printed";
    }
    const ToolRun help = Rvxdec("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--frame-crc"), std::string::npos);
    EXPECT_NE(help.out.find("--export"), std::string::npos);
    EXPECT_TRUE(help.err.empty());
    const ToolRun version = Rvxdec("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("rvxdec ", 0), 0u) << version.out;
}

}  // namespace
