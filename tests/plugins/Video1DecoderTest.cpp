// The bundled video decoder, loaded as the engine loads it, against FFmpeg's Video-1 decoder:
// every picture of FFmpeg-made clips pixel for pixel at depths 15, 16 and 24; payloads cut
// short or replaced by noise; the codec tag, depth and size checks of "RVXPI_Init"; null
// pixel addresses; and the block layout on a hand-made payload.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "authoring/VideoEncoder.h"
#include "decoder/DecoderPlugin.h"
#include "plugins/Video1Decoder.h"
#include "stream/MovieHeader.h"
#include "tests/plugins/FfmpegReference.h"

namespace {

// Feeds the same payloads to the bundled decoder and to ReferenceDecoder and compares the
// pictures. MarkedHeader builds the header that LoadDecoder checks, and DecodeVideoFrame then
// works on previous and current surfaces owned by the test, while FFmpeg keeps its previous
// picture inside the decoder and so must be given the payloads in order. The loaded decoder is
// global state, as DecodeVideoFrame takes no handle, so the fixtures unload it in TearDown. The
// last tests cover the header checks and, on Video1Decoder directly, the order of blocks and
// pixels.
MovieHeader MarkedHeader(int16_t width, int16_t height) {
    MovieHeader h;
    // Clearing the whole struct first gives the fields not set below a known value.
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, "RVX6", 4);
    h.depth = 16;
    h.width = width;
    h.height = height;
    h.reserved28 = 1;
    MarkHeaderForBundledCodec(h);
    return h;
}

// FFmpeg's 15-bit pixels in the layout our decoder writes for the depth, as bytes.
std::vector<uint8_t> Expected(const std::vector<uint16_t>& rgb555, int32_t depth) {
    std::vector<uint8_t> out;
    out.reserve(rgb555.size() * (depth == 24 ? 4 : 2));
    for (uint16_t c : rgb555) {
        const uint32_t r = (c >> 10) & 31, g = (c >> 5) & 31, b = c & 31;
        if (depth == 15) {
            // Low byte first, matching a 16-bit word in the memory of a little-endian machine.
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(static_cast<uint8_t>(c >> 8));
        } else if (depth == 16) {
            // Green grows from 5 to 6 bits by repeating its top bit, so 16 becomes 33 and 31
            // becomes 63, keeping full intensity full.
            const uint32_t g6 = g << 1 | g >> 4;
            const uint16_t w = static_cast<uint16_t>(r << 11 | g6 << 5 | b);
            out.push_back(static_cast<uint8_t>(w));
            out.push_back(static_cast<uint8_t>(w >> 8));
        } else {
            // Five bits become eight by repeating the top three below them: 16 gives 132 and 31
            // gives 255. The byte order is blue, green, red, then a zero byte.
            out.push_back(static_cast<uint8_t>(b << 3 | b >> 2));
            out.push_back(static_cast<uint8_t>(g << 3 | g >> 2));
            out.push_back(static_cast<uint8_t>(r << 3 | r >> 2));
            out.push_back(0);
        }
    }
    return out;
}

// Where two pictures first differ, for failure messages.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int32_t width,
                            int32_t bytesPerPixel) {
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (got[i] != want[i]) {
            // Turns a byte index into a pixel index. With width 640 and 2 bytes per pixel, byte
            // 1285 is pixel 642, reported as x=2 y=1.
            const size_t pixel = i / bytesPerPixel;
            return "first difference at x=" + std::to_string(pixel % width) +
                   " y=" + std::to_string(pixel / width);
        }
    }
    return got.size() == want.size() ? "same" : "sizes differ";
}

struct Clip {
    // Used in file names and as the GoogleTest parameter name, so it must be unique and hold only
    // letters, digits or underscores.
    const char* name;
    const char* source;
    int32_t frames;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Clip.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const Clip& clip, std::ostream* os) {
    *os << clip.name;
}

class Video1AgainstFfmpeg : public ::testing::TestWithParam<Clip> {
protected:
    // The folder is made once and shared by the tests of this suite, so each test must write a
    // file name of its own; the skip test adds "-skip" for that reason.
    static void SetUpTestSuite() { dir_ = MakeTempDirectory("vv-video1-"); }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // A failed ASSERT leaves the test body before its own unload, which would otherwise leave a
    // decoder loaded for the next test.
    void TearDown() override { (void)UnloadDecoder(); }  // none may be loaded

    static std::string dir_;
};
std::string Video1AgainstFfmpeg::dir_;

TEST_P(Video1AgainstFfmpeg, EveryPictureMatchesAtEveryDepth) {
    const Clip& clip = GetParam();
    // An empty name means the folder could not be made, and the paths below would then start at
    // the file system root.
    ASSERT_FALSE(dir_.empty());
    const std::string path = dir_ + "/" + clip.name + ".avi";
    std::string error;
    ASSERT_TRUE(MakeVideo1Avi(clip.source, clip.frames, 12, path, error)) << error;
    Video1Clip v;
    ASSERT_TRUE(ReadVideo1Avi(path, v, error)) << error;
    ASSERT_EQ(static_cast<int32_t>(v.payloads.size()), clip.frames);

    // FFmpeg's pictures, once.
    std::vector<std::vector<uint16_t>> reference(v.payloads.size());
    ReferenceDecoder ffmpeg;
    ASSERT_TRUE(ffmpeg.Open(v.width, v.height));
    int32_t predicted = 0;
    for (size_t i = 0; i < v.payloads.size(); ++i) {
        ASSERT_TRUE(
            ffmpeg.Decode(v.payloads[i].data(), static_cast<int32_t>(v.payloads[i].size()), reference[i]));
        if (!v.keyframes[i]) ++predicted;
    }
    // With keyframes at pictures 0, 12 and 24, a clip of 36 has 33 predicted pictures, well over
    // the 18 required here. A clip made up mostly of keyframes would hardly test block skipping.
    ASSERT_GT(predicted, clip.frames / 2) << "the clip must have pictures that skip blocks";

    const MovieHeader header = MarkedHeader(static_cast<int16_t>(v.width), static_cast<int16_t>(v.height));
    for (int32_t depth : {15, 16, 24}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        ASSERT_EQ(LoadDecoder(&header, depth), OK);
        const int32_t bpp = depth == 24 ? 4 : 2;
        const size_t bytes = static_cast<size_t>(v.width) * v.height * bpp;
        // The two surfaces start with different junk, so a pixel the decoder fails to write in the
        // first picture shows up as a mismatch.
        std::vector<uint8_t> surfaces[2] = {std::vector<uint8_t>(bytes, 0xA5),
                                            std::vector<uint8_t>(bytes, 0x5A)};
        for (size_t i = 0; i < v.payloads.size(); ++i) {
            // The surfaces swap roles on each picture: picture 0 goes into surface 0, picture 1
            // into surface 1 with surface 0 as its previous one. From picture 2 on, cur still
            // holds the picture from two steps back, so a skipped block that is not copied from
            // prev would show old pixels.
            std::vector<uint8_t>& cur = surfaces[i % 2];
            std::vector<uint8_t>& prev = surfaces[(i + 1) % 2];
            DecodeVideoFrame(v.payloads[i].data(), static_cast<int32_t>(v.payloads[i].size()), prev.data(),
                             cur.data());
            const std::vector<uint8_t> want = Expected(reference[i], depth);
            ASSERT_TRUE(cur == want) << "picture " << i << ": " << FirstDifference(cur, want, v.width, bpp);
        }
        // Unloading inside the loop lets the next depth start with no decoder loaded.
        ASSERT_EQ(UnloadDecoder(), OK);
    }
}

TEST_P(Video1AgainstFfmpeg, PredictedPicturesTakeSkippedBlocksFromThePreviousPicture) {
    const Clip& clip = GetParam();
    const std::string path = dir_ + "/" + clip.name + "-skip.avi";
    std::string error;
    // Three pictures with a keyframe interval of 12 leave picture 1 predicted, which the check on
    // keyframes[1] confirms.
    ASSERT_TRUE(MakeVideo1Avi(clip.source, 3, 12, path, error)) << error;
    Video1Clip v;
    ASSERT_TRUE(ReadVideo1Avi(path, v, error)) << error;
    ASSERT_EQ(v.payloads.size(), 3u);
    ASSERT_FALSE(v.keyframes[1]);

    const MovieHeader header = MarkedHeader(static_cast<int16_t>(v.width), static_cast<int16_t>(v.height));
    ASSERT_EQ(LoadDecoder(&header, 15), OK);
    const size_t bytes = static_cast<size_t>(v.width) * v.height * 2;
    // right and wrong begin with the same fill and receive the same payload, so a difference
    // between them can only come from the previous picture passed in.
    std::vector<uint8_t> first(bytes), right(bytes, 0x11), wrong(bytes, 0x11), blank(bytes, 0);
    DecodeVideoFrame(v.payloads[0].data(), static_cast<int32_t>(v.payloads[0].size()), blank.data(),
                     first.data());
    DecodeVideoFrame(v.payloads[1].data(), static_cast<int32_t>(v.payloads[1].size()), first.data(),
                     right.data());
    DecodeVideoFrame(v.payloads[1].data(), static_cast<int32_t>(v.payloads[1].size()), blank.data(),
                     wrong.data());
    EXPECT_NE(right, wrong);
    // A keyframe does not depend on what came before.
    std::vector<uint8_t> again(bytes);
    DecodeVideoFrame(v.payloads[0].data(), static_cast<int32_t>(v.payloads[0].size()), right.data(),
                     again.data());
    EXPECT_EQ(again, first);
}

// The widths and heights are multiples of 4, the block size, so no clip has partial blocks at its
// edges.
INSTANTIATE_TEST_SUITE_P(
    Clips, Video1AgainstFfmpeg,
    ::testing::Values(Clip{"TestPattern640", "testsrc2=size=640x480:rate=15", 36},
                      Clip{"NoisyMoving640", "testsrc2=size=640x480:rate=15,noise=alls=24:allf=t+u", 36},
                      Clip{"TestPattern1024", "testsrc2=size=1024x768:rate=15", 30},
                      Clip{"NoisyMandelbrot800", "mandelbrot=size=800x600:rate=15,noise=alls=16:allf=t", 30},
                      Clip{"Life512", "life=size=512x384:rate=15:mold=10:ratio=0.2:death_color=#203040", 30}),
    [](const ::testing::TestParamInfo<Clip>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Damaged payloads, through the length-aware entry point: the result must be what FFmpeg makes
// of the same bytes (its picture keeps the previous picture where the payload gives out).
// ---------------------------------------------------------------------------------------------

class Video1Damaged : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempDirectory("vv-video1-damaged-");
        std::string error;
        ASSERT_TRUE(MakeVideo1Avi("testsrc2=size=640x480:rate=15", 2, 12, dir_ + "/d.avi", error)) << error;
        ASSERT_TRUE(ReadVideo1Avi(dir_ + "/d.avi", clip_, error)) << error;
        ASSERT_EQ(clip_.payloads.size(), 2u);
        header_ = MarkedHeader(640, 480);
        // At depth 15 the decoder writes the same 15-bit words that ReferenceDecoder returns, so
        // pictures can be compared without conversion.
        ASSERT_EQ(LoadDecoder(&header_, 15), OK);
        // The damaged payloads end early and only their length tells where, so the entry point
        // that takes a length has to be present.
        ASSERT_NE(g_decoderPlugin.decodeFrameSized, nullptr);
        ReferenceDecoder ffmpeg;
        ASSERT_TRUE(ffmpeg.Open(640, 480));
        ASSERT_TRUE(
            ffmpeg.Decode(clip_.payloads[0].data(), static_cast<int32_t>(clip_.payloads[0].size()), first_));
    }
    void TearDown() override {
        (void)UnloadDecoder();  // cleanup: none may be loaded
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Decodes bytes with the first picture as the reference, ours and FFmpeg's, and compares.
    // The payload is copied into a buffer of exactly its length, so that reading past it is
    // caught by the address sanitizer.
    void ExpectSameAsFfmpeg(const std::vector<uint8_t>& bytes) {
        std::vector<uint16_t> want;
        // A new reference decoder is used for each payload, since an earlier damaged one would
        // have changed the picture FFmpeg holds. Decoding the intact keyframe first gives it the
        // same previous picture as ours.
        ReferenceDecoder ffmpeg;
        ASSERT_TRUE(ffmpeg.Open(640, 480));
        ASSERT_TRUE(
            ffmpeg.Decode(clip_.payloads[0].data(), static_cast<int32_t>(clip_.payloads[0].size()), want));
        const bool decoded = ffmpeg.Decode(bytes.data(), static_cast<int32_t>(bytes.size()), want);

        std::vector<uint16_t> prev = first_;
        // The fill value makes pixels that are neither decoded nor copied from prev stand out in
        // the comparison.
        std::vector<uint16_t> cur(prev.size(), 0x1234);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);  // exactly: no slack to read
        // For an empty payload the zero-sized array still gives a non-null pointer, so the decoder
        // sees a valid address with length 0.
        if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
        DecodeVideoFrame(exact.get(), static_cast<int32_t>(bytes.size()), prev.data(), cur.data());
        EXPECT_EQ(prev, first_) << "the previous picture must not change";
        if (decoded) {
            // Counted so that the tests can prove the comparison with FFmpeg really ran and not
            // just the fallback below.
            ++ffmpegPictures_;
            EXPECT_TRUE(cur == want) << "differs from FFmpeg";
        } else {
            // FFmpeg drops payloads too short to be a picture; ours keeps the previous picture.
            EXPECT_TRUE(cur == first_);
        }
    }

    std::string dir_;
    Video1Clip clip_;
    MovieHeader header_;
    // FFmpeg's picture of the intact keyframe. Each comparison starts from a copy of it, so it
    // must not change after SetUp.
    std::vector<uint16_t> first_;
    int32_t ffmpegPictures_ = 0;  // damaged payloads FFmpeg made a picture of
};

TEST_F(Video1Damaged, TruncatedPayloadsDecodeWhatIsThereAndKeepThePreviousPictureForTheRest) {
    for (const std::vector<uint8_t>& payload : clip_.payloads) {
        const size_t n = payload.size();
        // Odd cuts split a 16-bit word in two. The sizes counted back from n need payloads of at
        // least 19 bytes, because size_t would wrap below zero.
        for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{41}, n / 7, n / 3, n / 2,
                           n - 19, n - 3, n - 2, n - 1}) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(n));
            ExpectSameAsFfmpeg(std::vector<uint8_t>(payload.begin(), payload.begin() + cut));
        }
    }
    // Twelve cuts of two payloads make 24 cases. FFmpeg may refuse eight of them, as many as the
    // cuts of 0 to 3 bytes account for.
    EXPECT_GE(ffmpegPictures_, 16);
}

TEST_F(Video1Damaged, RandomPayloadsDecodeAsFfmpegDecodesThem) {
    // The fixed seed gives the same payloads on each run, so a failing round can be repeated.
    std::mt19937 random(20261218);
    for (int32_t round = 0; round < 40; ++round) {
        std::vector<uint8_t> bytes(64 + random() % 40000);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        // A skip word has a high byte from 0x84 to 0x87 and a block count in its low ten bits. A
        // random 0x87FF would pass over 1023 of the picture's 19200 blocks at once, so a few such
        // words use up much of the picture.
        if (round % 2 == 1) {
            // Fewer skip codes, so that the walk gets far into the picture.
            for (uint8_t& b : bytes)
                if ((b & 0xFC) == 0x84) b = 0x00;
        }
        SCOPED_TRACE("round " + std::to_string(round));
        ExpectSameAsFfmpeg(bytes);
    }
    EXPECT_EQ(ffmpegPictures_, 40);
}

TEST_F(Video1Damaged, NullPixelAddressesWriteNothingAndDoNotCrash) {
    const std::vector<uint8_t>& predicted = clip_.payloads[1];
    std::vector<uint16_t> prev = first_;
    DecodeVideoFrame(predicted.data(), static_cast<int32_t>(predicted.size()), prev.data(), nullptr);
    EXPECT_EQ(prev, first_);

    // No previous picture: coded blocks are written, skipped ones stay as they were.
    std::vector<uint16_t> cur(first_.size(), 0x7C00);
    DecodeVideoFrame(predicted.data(), static_cast<int32_t>(predicted.size()), nullptr, cur.data());
    std::vector<uint16_t> want;
    ReferenceDecoder ffmpeg;
    ASSERT_TRUE(ffmpeg.Open(640, 480));
    ASSERT_TRUE(
        ffmpeg.Decode(clip_.payloads[0].data(), static_cast<int32_t>(clip_.payloads[0].size()), want));
    ASSERT_TRUE(ffmpeg.Decode(predicted.data(), static_cast<int32_t>(predicted.size()), want));
    size_t kept = 0, coded = 0;
    for (size_t i = 0; i < cur.size(); ++i) {
        // The match with FFmpeg is tested first, so a skipped pixel whose true colour happens to
        // be 0x7C00 counts as coded. A pixel that fits neither case is left out of both counts and
        // breaks the sum checked below.
        if (cur[i] == want[i])
            ++coded;
        else if (cur[i] == 0x7C00)
            ++kept;
    }
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(kept + coded, cur.size());

    DecodeVideoFrame(predicted.data(), static_cast<int32_t>(predicted.size()), nullptr, nullptr);
    // A null payload must give the previous picture whatever length is passed. cur still holds
    // fill from the earlier call, so the check below proves that it was overwritten.
    DecodeVideoFrame(nullptr, 100, prev.data(), cur.data());  // no payload: the previous picture
    EXPECT_EQ(cur, first_);
}

TEST_F(Video1Damaged, ThreeArgumentEntryPointDecodesWholePayloadsLikeTheSizedOne) {
    (void)UnloadDecoder();  // cleanup: none may be loaded
    HMODULE m = LoadLibraryA("VV6_640x16.DLL");
    ASSERT_NE(m, nullptr);
    // The detour through void (*)() is the generic function pointer type that GCC's
    // -Wcast-function-type accepts without a warning.
    auto init = reinterpret_cast<RvxpiInitFn>(reinterpret_cast<void (*)()>(GetProcAddress(m, "RVXPI_Init")));
    auto decode = reinterpret_cast<RvxpiDecodeFrameFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(m, "RVXPI_DecodeFrame")));
    auto cleanup =
        reinterpret_cast<RvxpiCleanupFn>(reinterpret_cast<void (*)()>(GetProcAddress(m, "RVXPI_Cleanup")));
    ASSERT_TRUE(init && decode && cleanup);
    // Height comes before width in this call: 480, then 640. A result of 0 means the decoder
    // refused.
    ASSERT_NE(init(15, 480, 640, &header_), 0);
    std::vector<uint16_t> a(first_.size()), b(first_.size());
    for (const std::vector<uint8_t>& payload : clip_.payloads) {
        // This entry point gets no length, so the decoder has to stop by itself once the picture
        // is complete. The exact-size buffer lets the address sanitizer catch a read past the end.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[payload.size()]);
        std::memcpy(exact.get(), payload.data(), payload.size());
        decode(exact.get(), b.data(), a.data());
        // Each payload is decoded into a with b as the previous picture. After the swap b holds
        // the newest picture, which is why b is compared at the end.
        std::swap(a, b);
    }
    // Has to run before FreeLibrary, after which the function pointers may no longer be called.
    cleanup();
    FreeLibrary(m);

    std::vector<uint16_t> want;
    ReferenceDecoder ffmpeg;
    ASSERT_TRUE(ffmpeg.Open(640, 480));
    for (const std::vector<uint8_t>& payload : clip_.payloads)
        ASSERT_TRUE(ffmpeg.Decode(payload.data(), static_cast<int32_t>(payload.size()), want));
    EXPECT_TRUE(b == want);
}

// ---------------------------------------------------------------------------------------------
// Set-up checks.
// ---------------------------------------------------------------------------------------------

struct InitCase {
    int32_t depth;
    int16_t width;
    int16_t height;
    bool marked;
    ResultCode expected;
};

TEST(Video1Init, AcceptsOnlyMarkedMoviesAtKnownDepthsAndWholeBlockHeights) {
    // Heights must be positive multiples of 4 up to 1024: 1028 is whole blocks but too tall, and
    // 602 leaves 2 rows over after 150 blocks.
    const InitCase cases[] = {
        {15, 640, 480, true, OK},
        {16, 640, 480, true, OK},
        {24, 640, 480, true, OK},
        {8, 640, 480, true, ERR_DECODER_INIT},
        {32, 640, 480, true, ERR_DECODER_INIT},
        {16, 640, 480, false, ERR_DECODER_INIT},
        {16, 512, 4, true, OK},
        {16, 1024, 1024, true, OK},
        {16, 800, 1028, true, ERR_DECODER_INIT},
        {16, 800, 0, true, ERR_DECODER_INIT},
        {16, 800, -480, true, ERR_DECODER_INIT},
        {16, 800, 602, true, ERR_DECODER_INIT},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + (c.marked ? " marked" : " unmarked"));
        MovieHeader h = MarkedHeader(c.width, c.height);
        // Flipping a bit changes the byte whatever value it held, so the tag cannot match by
        // chance.
        if (!c.marked) h.reserved32[7] ^= 1;  // one byte of the tag off
        EXPECT_EQ(LoadDecoder(&h, c.depth), c.expected);
        (void)UnloadDecoder();  // cleanup: none may be loaded
    }
}

// ---------------------------------------------------------------------------------------------
// Block layout on a hand-made payload: 8 x 8 pixels, four blocks, bottom row first.
// ---------------------------------------------------------------------------------------------

TEST(Video1Layout, BlocksRunFromTheBottomRowUpAndPixelRowsInsideABlockToo) {
    Video1Decoder d;
    ASSERT_EQ(d.Init(15, 8, 8), 1);
    const uint16_t A = 0x7C00, B = 0x001F;  // red, blue
    // Bit 15 of the first colour selects the eight-colour form. The colours differ from one
    // another, so a mixed-up quadrant shows which entry was used.
    const uint16_t q[8] = {0x8001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008};
    std::vector<uint8_t> p;
    auto word = [&p](uint32_t w) {
        p.push_back(static_cast<uint8_t>(w));
        p.push_back(static_cast<uint8_t>(w >> 8));
    };
    // The word is 0x83E0. Its high byte 0x83 lies just below the skip range that begins at 0x84,
    // so it is read as a colour.
    word(0x8000 | 0x03E0);  // bottom-left block: one colour (green)
    // Bit 0 stands for the block's bottom-left pixel, and a set bit picks the first colour. A has
    // bit 15 clear, which keeps this block in the two-colour form.
    word(0x0001);           // bottom-right block: two colours, only the first pixel is A
    word(A);
    word(B);
    // The low ten bits hold the count, here 1, so just one block is skipped.
    word(0x8401);  // top-left block: skipped (taken from the previous picture)
    word(0x000F);  // top-right block: eight colours, A on the block's bottom row
    for (uint16_t c : q) word(c);
    word(0);

    // prev and cur hold different values, so 0x1111 can appear in the result only if the skipped
    // block was copied.
    std::vector<uint16_t> prev(64, 0x1111), cur(64, 0);
    d.Decode(p.data(), static_cast<int64_t>(p.size()), prev.data(), cur.data());
    auto at = [&cur](int x, int y) { return cur[static_cast<size_t>(y) * 8 + x]; };
    // The picture is stored top-down, so the first blocks of the payload land in rows 4 to 7.
    for (int y = 4; y < 8; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, y), 0x03E0) << x << "," << y;
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 8; ++x) EXPECT_EQ(at(x, y), (x == 4 && y == 7) ? A : B) << x << "," << y;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, y), 0x1111) << x << "," << y;
    // Top-right block: quadrants bottom-left (q0,q1), bottom-right (q2,q3), top-left (q4,q5),
    // top-right (q6,q7); flag bits 0..3 (A) cover the bottom pixel row.
    const uint16_t q0 = q[0] & 0x7FFF;  // bit 15 only says "eight colours"
    // Each quadrant has a pair of colours, the even entry for set flag bits and the odd one for
    // clear bits. With flags 0x000F the set bits cover only y = 3, so q0 and q2 appear there, q1
    // and q3 in the row above, and q4 and q6 nowhere.
    const uint16_t want[4][4] = {
        {q[5], q[5], q[7], q[7]},  // y = 0 (top row)
        {q[5], q[5], q[7], q[7]},  // y = 1
        {q[1], q[1], q[3], q[3]},  // y = 2
        {q0, q0, q[2], q[2]},      // y = 3 (bottom row)
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(4 + x, y), want[y][x]) << 4 + x << "," << y;
}

}  // namespace
