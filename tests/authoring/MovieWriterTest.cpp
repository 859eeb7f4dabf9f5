// The movie writer: header bytes kept exactly as set, dataEnd and frameCount filled in or
// overridden, both padding forms of chunks, and the raw escape hatches for malformed fixtures.
#include "authoring/MovieWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include "tests/support/TempFolder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds small movies in memory with MovieWriter and compares the finished bytes with offsets and
// sizes worked out by hand. The layout they rest on is a 64-byte header, then frames that each
// start with a 4-byte size counting itself, holding chunks of an 8-byte header and a payload
// filled up to a multiple of 4. Int32At reads the little-endian fields, widening to unsigned first
// so that no shift reaches a sign bit. Finish may be called again on the same writer, which two of
// the tests depend on.
int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<int32_t>(uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 |
                                uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24);
}

// Values count up from first and wrap after 255, so a shifted or lost byte shows up in a
// comparison.
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

TEST(MovieWriter, DefaultHeaderIsAValidSilentMovie) {
    MovieWriter writer;
    writer.AddFrame(CHUNK_TAG_IV, Bytes(4, 1));
    writer.AddFrame(CHUNK_TAG_IV, Bytes(4, 1));
    const std::vector<uint8_t> bytes = writer.Finish();
    // Each frame is 4 bytes of size, 8 of chunk header and 4 of payload, 16 in all.
    ASSERT_EQ(bytes.size(), 64u + 2 * 16);
    EXPECT_EQ(std::memcmp(bytes.data(), "RVX6", 4), 0);
    EXPECT_EQ(bytes[6], 0);                      // audioFlags: no sound
    EXPECT_EQ(bytes[7], 16);                     // depth
    EXPECT_EQ(bytes[8] | bytes[9] << 8, 640);    // width
    EXPECT_EQ(bytes[10] | bytes[11] << 8, 480);  // height
    EXPECT_EQ(Int32At(bytes, 12), 96);           // dataEnd: header and frames
    EXPECT_EQ(Int32At(bytes, 16), 2);            // frameCount
    EXPECT_NE(Int32At(bytes, 28), 0);            // the field that must be nonzero
}

TEST(MovieWriter, EveryHeaderByteIsKeptExceptTheFilledInCounts) {
    MovieWriter writer;
    uint8_t raw[MOVIE_HEADER_BYTES];
    // Multiplying by the odd number 7 gives 64 different byte values, so a header byte written to
    // the wrong place can't pass unnoticed.
    for (int i = 0; i < MOVIE_HEADER_BYTES; ++i) raw[i] = static_cast<uint8_t>(0xA0 ^ (i * 7));
    writer.SetHeaderBytes(raw);
    // Set after the raw bytes, so it replaces only byte 5 of them.
    writer.Header().reserved5 = 0x5E;
    writer.AddFrame(CHUNK_TAG_IX, Bytes(8, 0));
    const std::vector<uint8_t> bytes = writer.Finish();
    for (int i = 0; i < MOVIE_HEADER_BYTES; ++i) {
        SCOPED_TRACE(i);
        if (i >= 12 && i < 20) continue;  // dataEnd and frameCount
        EXPECT_EQ(bytes[static_cast<size_t>(i)], i == 5 ? 0x5E : raw[i]);
    }
    // One frame of 4 + 8 + 8 = 20 bytes after the header.
    EXPECT_EQ(Int32At(bytes, 12), 64 + 20);
    EXPECT_EQ(Int32At(bytes, 16), 1);

    writer.OverrideDataEnd(-5);
    writer.OverrideFrameCount(1234567);
    // A second Finish on the same writer must pick up the overrides in place of the values it
    // worked out the first time.
    const std::vector<uint8_t> overridden = writer.Finish();
    EXPECT_EQ(Int32At(overridden, 12), -5);
    EXPECT_EQ(Int32At(overridden, 16), 1234567);
}

TEST(MovieWriter, ChunksInBothPaddingForms) {
    struct Case {
        size_t payload;
        ChunkPadding padding;
        // The chunk's size field: 8 + payload when the fill is uncounted, 8 + payload + fill when
        // counted. A payload of 6 gives 14 or 16.
        int32_t size;
        int8_t padCount;
    } cases[] = {
        {0, ChunkPadding::Uncounted, 8, 0},  {0, ChunkPadding::Counted, 8, 0},
        {1, ChunkPadding::Uncounted, 9, 0},  {1, ChunkPadding::Counted, 12, 3},
        {4, ChunkPadding::Uncounted, 12, 0}, {4, ChunkPadding::Counted, 12, 0},
        {6, ChunkPadding::Uncounted, 14, 0}, {6, ChunkPadding::Counted, 16, 2},
        {7, ChunkPadding::Uncounted, 15, 0}, {7, ChunkPadding::Counted, 16, 1},
        {10, ChunkPadding::Counted, 20, 2},  {1001, ChunkPadding::Uncounted, 1009, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.payload << " bytes, "
                                        << (c.padding == ChunkPadding::Counted ? "counted" : "uncounted"));
        MovieWriter writer;
        writer.SetFillByte(0xEE);
        const std::vector<uint8_t> payload = Bytes(c.payload, 1);
        writer.AddFrame(CHUNK_TAG_BB, payload, c.padding);
        const std::vector<uint8_t> bytes = writer.Finish();
        // Rounds up to a multiple of 4: 6 + 3 = 9, and clearing the low two bits leaves 8. The
        // file holds the same bytes in both forms; only the size field and padCount differ.
        const size_t stored = (c.payload + 3) & ~size_t{3};
        ASSERT_EQ(bytes.size(), 64 + 4 + 8 + stored);
        EXPECT_EQ(Int32At(bytes, 64), static_cast<int32_t>(4 + 8 + stored));  // frame size
        EXPECT_EQ(Int32At(bytes, 68), c.size);
        EXPECT_EQ(bytes[72], 'B');
        EXPECT_EQ(bytes[73], 'B');
        EXPECT_EQ(static_cast<int8_t>(bytes[75]), c.padCount);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), bytes.begin() + 76));
        for (size_t i = 76 + c.payload; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0xEE);
    }
}

TEST(MovieWriter, RawPiecesAreWrittenExactlyAsGiven) {
    MovieWriter writer;
    writer.BeginFrame();
    // The size 5 and padCount -3 contradict the 3 payload bytes, and no fill is added after them;
    // -3 is stored as 0xFD.
    writer.AddRawChunk(5, 0x5A5A, -3, Bytes(3, 9), 0x77);
    // Writes 2 as the frame size although the frame really takes 4 + 8 + 3 = 15 bytes.
    writer.EndFrame(2);
    writer.WriteInt32(0);
    writer.MarkDataEnd();
    writer.WriteRaw(Bytes(5, 200));
    const std::vector<uint8_t> bytes = writer.Finish();
    const std::vector<uint8_t> expected = {2, 0,  0,  0, 5, 0, 0, 0,   'Z', 'Z', 0x77, 0xFD,
                                           9, 10, 11, 0, 0, 0, 0, 200, 201, 202, 203,  204};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 64, bytes.end()), expected);
    // The 15 bytes of the frame plus the 4-byte zero; the five raw bytes written after the mark
    // are not counted.
    EXPECT_EQ(Int32At(bytes, 12), 64 + 19);  // dataEnd where it was marked
    EXPECT_EQ(Int32At(bytes, 16), 1);
    EXPECT_EQ(writer.Offset(), 64 + 24);
}

TEST(MovieWriter, FinishEndsAnOpenFrameAndWritesFiles) {
    MovieWriter writer;
    writer.BeginFrame();
    writer.AddChunk(CHUNK_TAG_IV, Bytes(3, 1));
    const std::vector<uint8_t> bytes = writer.Finish();
    // Finish has to fill in the size of the frame left open: 4 + 8 + 3 bytes of payload and 1 of
    // fill.
    EXPECT_EQ(Int32At(bytes, 64), 16);
    EXPECT_EQ(writer.FramesWritten(), 1);

    const std::string path = vv_test::TempPath("writer-test.rvx");
    std::string error;
    ASSERT_TRUE(writer.FinishToFile(path, &error)) << error;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // One byte more than expected, so a file that is too long is noticed instead of being cut to
    // the right length.
    std::vector<uint8_t> fromFile(bytes.size() + 1);
    const size_t n = std::fread(fromFile.data(), 1, fromFile.size(), f);
    std::fclose(f);
    std::remove(path.c_str());
    fromFile.resize(n);
    EXPECT_EQ(fromFile, bytes);

    EXPECT_FALSE(writer.FinishToFile("/nonexistent/folder/movie.rvx", &error));
    // The message must name the path that could not be written.
    EXPECT_NE(error.find("/nonexistent/folder/movie.rvx"), std::string::npos);
}

}  // namespace
