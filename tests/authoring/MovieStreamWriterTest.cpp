// The streaming movie writer, checked by walking the file it writes: one video chunk a frame, the
// sound chunks in front of the first frames' pictures with the first one carrying the stream
// header and 32 frames of sound, the sound exactly as long as given (the same bytes as the whole
// stream encoded at once), the header's totals filled in, and no file under either name when
// the writing fails or is given up.
#include "authoring/MovieStreamWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "authoring/AqdEncoder.h"
#include "stream/ChunkHeader.h"
#include "tests/support/TempFolder.h"

namespace {

// Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit. Callers must make sure that four bytes are there.
int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<int32_t>(uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
                                uint32_t{bytes[at + 3]} << 24);
}

// Binary mode keeps the bytes untranslated on every platform. A file that cannot be opened yields
// an empty vector, which the caller's size check then reports.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Chunk {
    uint16_t tag;
    std::vector<uint8_t> payload;
};

// Every frame's chunks, read by the layout rules alone (uncounted fill: size = 8 + payload).
std::vector<std::vector<Chunk>> Walk(const std::vector<uint8_t>& file) {
    std::vector<std::vector<Chunk>> frames;
    size_t at = MOVIE_HEADER_BYTES;
    while (at + 4 <= file.size()) {
        // A frame's size counts its own four bytes, so 4 or less means no chunks and ends the
        // walk.
        const int32_t frameSize = Int32At(file, at);
        if (frameSize <= 4) break;
        const size_t end = at + static_cast<size_t>(frameSize);
        at += 4;
        frames.emplace_back();
        // A frame that claims to reach past the end of the file gets no chunks at all, and the
        // test's check for empty frames then fails.
        while (at + 8 <= end && end <= file.size()) {
            const int32_t size = Int32At(file, at);
            const uint16_t tag = static_cast<uint16_t>(file[at + 4] | file[at + 5] << 8);
            const size_t payload = static_cast<size_t>(size - 8);
            frames.back().push_back(
                Chunk{tag, std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(at + 8),
                                                file.begin() + static_cast<ptrdiff_t>(at + 8 + payload))});
            // The payload is followed by fill up to a multiple of four that the size leaves out: 5
            // bytes of payload advance by 8 + 8 = 16.
            at += 8 + ((payload + 3) & ~size_t{3});
        }
        // The next frame is found from the frame's own size, not from where the last chunk ended.
        at = end;
    }
    return frames;
}

std::vector<int16_t> Tone(int32_t frames, int32_t channels, int32_t rate) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    // The phase follows the sample index, not the frame, so in stereo the right channel runs one
    // sample ahead of the left and the two differ.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(12000 * std::sin(i * 2 * M_PI * 440.0 / rate)));
    return pcm;
}

struct StreamCase {
    const char* name;
    bool sound;
    int32_t channels, rate, fps;
    int32_t pictures;
    int32_t soundFrames;  // sample frames given
    int32_t piece;        // sample frames given before each picture
    // The larger of the picture count and the number of sound chunks. 60 frames' worth of sound
    // makes one chunk of 32 and 28 single ones, 29 in all, which outlasts 20 pictures.
    int32_t movieFrames;  // frames the movie should hold
};

// 22050 Hz stereo at 15 fps: 1470 bytes a movie frame; mono at 25: 441.
const StreamCase kStreamCases[] = {
    {"SoundAsLongAsThePictures", true, 2, 22050, 15, 60, 60 * 1470, 1470, 60},
    {"MonoOddLengthGivenInUnevenPieces", true, 1, 22050, 25, 50, 44100 + 7, 1000, 50},
    {"SoundShorterThanTheFirstChunk", true, 2, 22050, 15, 40, 10 * 1470 + 3, 5000, 40},
    {"SoundOutlastsThePictures", true, 2, 44100, 15, 20, 60 * 2940, 20000, 60 - 31},
    {"AllSoundBeforeAnyPicture", true, 2, 22050, 15, 45, 45 * 1470, 45 * 1470, 45},
    {"WithoutSound", false, 2, 22050, 15, 12, 0, 0, 12},
};

class MovieStreamWriterLayout : public ::testing::TestWithParam<StreamCase> {};

TEST_P(MovieStreamWriterLayout, FramesSoundAndTotals) {
    const StreamCase& c = GetParam();
    // Declared before the writer, so the writer is destroyed first, while the folder still exists.
    vv_test::TempFolder dir("stream-writer");
    const std::string path = dir.File("movie.rvx");
    MovieStreamOptions options;
    options.width = 512;
    options.height = 64;
    options.framesPerSecond = c.fps;
    options.sound = c.sound;
    options.channels = c.channels;
    options.sampleRate = c.rate;
    options.soundOptions = AqdEncodeOptions{4, 1};
    MovieStreamWriter writer;
    ASSERT_TRUE(writer.Open(path, options)) << writer.Error();

    const std::vector<int16_t> pcm = Tone(c.soundFrames, c.channels, c.rate);
    size_t given = 0;
    std::vector<std::vector<uint8_t>> pictures;
    for (int32_t p = 0; p < c.pictures; ++p) {
        // Becomes 0 once the sound is used up, so AddSound must also accept empty spans, including
        // in the movie without sound.
        const size_t n = std::min(pcm.size() - given, static_cast<size_t>(c.piece) * c.channels);
        ASSERT_TRUE(writer.AddSound(std::span<const int16_t>(pcm).subspan(given, n))) << writer.Error();
        given += n;
        // Lengths run through 5, 6, 7 and 8, covering every amount of fill, and the byte value
        // tells the pictures apart.
        pictures.push_back(std::vector<uint8_t>(5 + p % 4, static_cast<uint8_t>(p)));
        ASSERT_TRUE(writer.AddPicture(pictures.back())) << writer.Error();
    }
    // The cases in the table have all given their sound by now, so this span is empty; it takes up
    // the remainder if a case uses smaller pieces.
    ASSERT_TRUE(writer.AddSound(std::span<const int16_t>(pcm).subspan(given))) << writer.Error();
    EXPECT_FALSE(std::filesystem::exists(path)) << "the movie's own name appears only when it is complete";
    // Has to be checked before Finish, which must leave only the final name behind.
    EXPECT_TRUE(std::filesystem::exists(writer.TemporaryPath()));
    ASSERT_TRUE(writer.Finish()) << writer.Error();
    EXPECT_FALSE(std::filesystem::exists(writer.TemporaryPath()));

    const std::vector<uint8_t> file = ReadFile(path);
    ASSERT_GE(file.size(), size_t{MOVIE_HEADER_BYTES});
    // Equality with the file size also means that nothing follows the last frame.
    EXPECT_EQ(Int32At(file, 12), static_cast<int32_t>(file.size()));  // dataEnd
    EXPECT_EQ(Int32At(file, 16), c.movieFrames);                      // frameCount
    EXPECT_EQ(static_cast<int8_t>(file[6]), c.sound ? MovieStreamWriter::AudioFlagsFor(c.channels, c.rate) : 0);
    const auto frames = Walk(file);
    ASSERT_EQ(frames.size(), static_cast<size_t>(c.movieFrames));

    std::vector<std::vector<uint8_t>> sound;
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        ASSERT_FALSE(frames[f].empty());
        // One video chunk, last; the picture given for it, or the last one again.
        EXPECT_EQ(frames[f].back().tag, CHUNK_TAG_IV);
        // With 20 pictures and 29 frames, frames 20 to 28 must repeat picture 19.
        EXPECT_EQ(frames[f].back().payload, pictures[std::min(f, pictures.size() - 1)]);
        ASSERT_LE(frames[f].size(), 2u);
        if (frames[f].size() == 2) {
            EXPECT_EQ(frames[f][0].tag, CHUNK_TAG_AA);
            // Each earlier frame must have added one chunk; after a gap the count stays behind the
            // frame number and this fails.
            EXPECT_EQ(sound.size(), f) << "sound chunks are in the first frames, one a frame";
            sound.push_back(frames[f][0].payload);
        }
    }
    // Everything below reads sound[0], which a silent movie does not have.
    if (!c.sound) {
        EXPECT_TRUE(sound.empty());
        return;
    }
    // The sizes: header + 32 frames' bytes, then one frame's bytes, the last ending with the sound.
    const size_t perFrame = static_cast<size_t>(c.rate / c.fps) * c.channels / 2;
    // The options must be those the writer was given, since another search could choose other
    // codes and the bytes would differ.
    const auto whole = AqdEncoder::Encode(pcm, c.channels, c.rate, options.soundOptions);
    ASSERT_TRUE(whole);
    const auto data = whole->Data();
    // Rounded up, and guarded because the unsigned subtraction would wrap for a short sound. 44107
    // mono samples are 22054 bytes; 14112 go in the first chunk and the other 7942 need 19 chunks
    // of up to 441.
    const size_t later = data.size() > 32 * perFrame ? (data.size() - 32 * perFrame + perFrame - 1) / perFrame : 0;
    ASSERT_EQ(sound.size(), 1 + later);
    EXPECT_EQ(sound[0].size(), AQD_HEADER_BYTES + 32 * perFrame);
    // Leaves out the last chunk, which may be shorter: in the mono case it holds only 4 bytes.
    for (size_t i = 1; i + 1 < sound.size(); ++i) EXPECT_EQ(sound[i].size(), perFrame) << "chunk " << i;
    // The stream header with the whole sound's frame count, and the same bytes as the whole
    // stream encoded at once; a sound shorter than the first chunk is padded with zeros.
    EXPECT_TRUE(std::equal(sound[0].begin(), sound[0].begin() + AQD_HEADER_BYTES, whole->bytes.begin()));
    // The sound arrives in pieces, so this total is settled only after the last one, although it
    // sits in the very first chunk.
    EXPECT_EQ(Int32At(sound[0], 12), c.soundFrames);
    std::vector<uint8_t> joined(sound[0].begin() + AQD_HEADER_BYTES, sound[0].end());
    for (size_t i = 1; i < sound.size(); ++i) joined.insert(joined.end(), sound[i].begin(), sound[i].end());
    // Must stop the test on failure, because the comparison below reads as many bytes from joined
    // as data has.
    ASSERT_GE(joined.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), joined.begin()));
    EXPECT_TRUE(std::all_of(joined.begin() + static_cast<ptrdiff_t>(data.size()), joined.end(),
                            [](uint8_t b) { return b == 0; }));
    // Only a lone first chunk may be padded: 14703 bytes of sound in its 47040 leave 32337 zeros.
    if (sound.size() > 1) {
        EXPECT_EQ(joined.size(), data.size()) << "the last chunk ends with the last sample";
    }
}

// The case names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, MovieStreamWriterLayout, ::testing::ValuesIn(kStreamCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

TEST(MovieStreamWriter, GivingUpOrFailingLeavesNoFile) {
    vv_test::TempFolder dir("stream-writer");
    const std::string path = dir.File("movie.rvx");
    const std::vector<uint8_t> picture(16, 1);
    {
        // The inner scope makes the destructor run before the checks; the static TemporaryPathFor
        // is used there because the writer is gone.
        MovieStreamWriter writer;
        ASSERT_TRUE(writer.Open(path, MovieStreamOptions{}));
        ASSERT_TRUE(writer.AddPicture(picture));
        // Destroyed unfinished.
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(MovieStreamWriter::TemporaryPathFor(path)));

    // This one writer goes through all the remaining steps, so it must be possible to open it
    // again after Discard.
    MovieStreamWriter writer;
    ASSERT_TRUE(writer.Open(path, MovieStreamOptions{}));
    writer.Discard();
    // After Discard both calls must fail, and Finish must not bring the file back.
    EXPECT_FALSE(writer.AddPicture(picture));
    EXPECT_FALSE(writer.Finish());
    EXPECT_FALSE(std::filesystem::exists(MovieStreamWriter::TemporaryPathFor(path)));

    ASSERT_TRUE(writer.Open(path, MovieStreamOptions{}));
    EXPECT_FALSE(writer.Finish()) << "a movie without a picture";
    EXPECT_NE(writer.Error().find("no picture"), std::string::npos) << writer.Error();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(MovieStreamWriter::TemporaryPathFor(path)));

    EXPECT_FALSE(writer.Open(dir.File("no/such/folder/movie.rvx"), MovieStreamOptions{}));
    // Searching backwards from position 0 can match only at the start, so the message has to begin
    // with the path.
    EXPECT_EQ(writer.Error().rfind(dir.File("no/such/folder/movie.rvx") + ": cannot write", 0), 0u) << writer.Error();
}

TEST(MovieStreamWriter, RefusesMoviesThePlayerCannotPlay) {
    struct Bad {
        const char* what;
        MovieStreamOptions options;
    };
    // Changes one copy of the default options, so each case is refused for what its name says.
    // That relies on the defaults themselves being accepted, as the test above shows.
    auto with = [](auto change) {
        MovieStreamOptions o;
        change(o);
        return o;
    };
    const Bad cases[] = {
        {"width 700", with([](MovieStreamOptions& o) { o.width = 700; })},
        {"height not a multiple of 4", with([](MovieStreamOptions& o) { o.height = 478; })},
        {"height past the decoder's", with([](MovieStreamOptions& o) { o.height = 1028; })},
        {"24 fps with 22050 Hz stereo", with([](MovieStreamOptions& o) { o.framesPerSecond = 24; })},
        {"30 fps with 22050 Hz mono", with([](MovieStreamOptions& o) {
             // 22050 / 30 = 735 mono samples would be 367.5 bytes a movie frame; in stereo it
             // would be a whole 735, so the channel count has to change too.
             o.framesPerSecond = 30;
             o.channels = 1;
         })},
        {"48000 Hz", with([](MovieStreamOptions& o) { o.sampleRate = 48000; })},
    };
    vv_test::TempFolder dir("stream-writer");
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        MovieStreamWriter writer;
        EXPECT_FALSE(writer.Open(dir.File("movie.rvx"), c.options));
        EXPECT_FALSE(writer.Error().empty());
        // Looked at while the writer still exists, so Open itself must leave nothing behind, not
        // even a temporary file. The folder is shared, so leftovers of an earlier case would show
        // as well.
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    }
}

}  // namespace
