// The format rules of movie files as pure functions: container version from the magic, the
// header check and its order of rules, chunk tags, and the size arithmetic of chunks.
#include <gtest/gtest.h>

#include <cstring>

#include "stream/MovieStream.h"

namespace {

MovieHeader Header(const char* magic, int16_t width, int8_t depth, uint32_t field28 = 1) {
    MovieHeader h{};
    std::memcpy(h.magic, magic, 4);
    h.width = width;
    h.depth = depth;
    h.reserved28 = field28;
    return h;
}

TEST(MovieStreamFormat, VersionComesFromExactlyTheFourMagicBytes) {
    struct Case {
        const char magic[5];
        int32_t version;
    } cases[] = {
        {"RVX6", 6}, {"PLQ2", 5}, {"rvx6", 0}, {"Rvx6", 0}, {"RVX5", 0},     {"RVX7", 0},
        {"PLQ3", 0}, {"plq2", 0}, {"RVX ", 0}, {"6XVR", 0}, {"\0\0\0\0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magic);
        EXPECT_EQ(MovieStream::FormatVersion(Header(c.magic, 640, 16)), c.version);
    }
    // Bytes after the magic play no part.
    MovieHeader h = Header("RVX6", 640, 16);
    h.reserved4 = 'X';
    EXPECT_EQ(MovieStream::FormatVersion(h), 6);
}

TEST(MovieStreamFormat, HeaderRulesApplyInOrder) {
    struct Case {
        const char* name;
        MovieHeader header;
        ResultCode expected;
    } cases[] = {
        {"RVX6 640x16", Header("RVX6", 640, 16), OK},
        {"RVX6 512x15", Header("RVX6", 512, 15), OK},
        {"RVX6 800x16", Header("RVX6", 800, 16), OK},
        {"RVX6 1024x15", Header("RVX6", 1024, 15), OK},
        {"RVX6 width 700, depth 16", Header("RVX6", 700, 16), ERR_BAD_WIDTH},
        {"RVX6 width 700, depth 24", Header("RVX6", 700, 24), ERR_BAD_WIDTH},
        {"RVX6 width 320 (version 5 only)", Header("RVX6", 320, 16), ERR_BAD_WIDTH},
        {"RVX6 width -640", Header("RVX6", -640, 16), ERR_BAD_WIDTH},
        {"RVX6 depth 24", Header("RVX6", 640, 24), ERR_BAD_DEPTH},
        {"RVX6 depth 8", Header("RVX6", 640, 8), ERR_BAD_DEPTH},
        {"RVX6 depth -16", Header("RVX6", 640, -16), ERR_BAD_DEPTH},
        {"RVX6 field 28 zero", Header("RVX6", 640, 16, 0), ERR_BAD_HEADER},
        {"RVX6 field 28 zero first, before width and depth", Header("RVX6", 700, 24, 0), ERR_BAD_HEADER},
        {"RVX6 field 28 any nonzero value", Header("RVX6", 640, 16, 0x80000000u), OK},
        {"PLQ2 500x8", Header("PLQ2", 500, 8), OK},
        {"PLQ2 320x8", Header("PLQ2", 320, 8), OK},
        {"PLQ2 640x8", Header("PLQ2", 640, 8), OK},
        {"PLQ2 width 512", Header("PLQ2", 512, 8), ERR_BAD_WIDTH},
        {"PLQ2 640 depth 16", Header("PLQ2", 640, 16), ERR_BAD_DEPTH},
        {"PLQ2 field 28 zero", Header("PLQ2", 512, 16, 0), ERR_BAD_HEADER},
        {"unknown magic first, before field 28", Header("RVXX", 640, 16, 0), ERR_BAD_FORMAT},
        {"lower-case magic", Header("rvx6", 640, 16), ERR_BAD_FORMAT},
        {"other version digit", Header("RVX5", 640, 16), ERR_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MovieStream::CheckHeader(c.header), c.expected);
    }
}

TEST(MovieStreamFormat, OnlyTheFourTagsPassAndARefusedTagReadsZero) {
    struct Case {
        uint16_t tag;
        ResultCode expected;
    } cases[] = {
        {CHUNK_TAG_AA, OK},
        {CHUNK_TAG_BB, OK},
        {CHUNK_TAG_IV, OK},
        {CHUNK_TAG_IX, OK},
        {0x5A5A /* "ZZ" */, ERR_BAD_CHUNK_TAG},
        {0x4956 /* "VI" */, ERR_BAD_CHUNK_TAG},
        {0x7669 /* "iv" */, ERR_BAD_CHUNK_TAG},
        {0x0000, ERR_BAD_CHUNK_TAG},
        {0x4143 /* "CA" */, ERR_BAD_CHUNK_TAG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        ChunkHeader chunk{12, c.tag, 0x55, 0};
        EXPECT_EQ(MovieStream::CheckChunkTag(chunk), c.expected);
        EXPECT_EQ(chunk.tag, c.expected == OK ? c.tag : 0);
        EXPECT_EQ(chunk.size, 12);  // nothing else is touched
        EXPECT_EQ(chunk.reserved6, 0x55);
    }
    // The tag is two ASCII characters, the first the low byte.
    const char iv[2] = {'I', 'V'};
    uint16_t fromFile = 0;
    std::memcpy(&fromFile, iv, 2);
    EXPECT_EQ(fromFile, CHUNK_TAG_IV);
}

// Sizes as they stand in the file; the reader keeps payload size P = size - 8.
TEST(MovieStreamFormat, ChunkSizeArithmetic) {
    struct Case {
        int32_t fileSize;
        int8_t padCount;
        int32_t stored, data;
    } cases[] = {
        {8, 0, 0, 0},   // empty payload
        {13, 0, 8, 5},  // P 5: fill not counted
        {13, 3, 8, 5},  // padCount not consulted for a size not a multiple of 4
        {14, 0, 8, 6},  // the worked example's sound chunk
        {16, 3, 8, 5},  // P 8 counting 3 fill bytes
        {16, 0, 8, 8},
        {20, 2, 12, 10},  // the worked example's video chunk
        {9, 0, 4, 1},
        {12, 3, 4, 1},
        {11, 0, 4, 3},
        {1032, 1, 1024, 1023},
        {0x7FFFFFFF, 0, 0x7FFFFFF8, 0x7FFFFFF7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.fileSize << " padCount " << int{c.padCount});
        MovieStream stream;
        stream.chunk = ChunkHeader{c.fileSize - 8, CHUNK_TAG_IV, 0, c.padCount};
        EXPECT_EQ(stream.ChunkStoredSize(), c.stored);
        EXPECT_EQ(stream.ChunkDataSize(), c.data);
    }
}

// For every payload size, including the malformed ones, and every fill count: the data size
// never exceeds the stored size, is never negative, and a buffer of the data size raised to a
// multiple of 4 (what the chunk buffers reserve) always holds the stored size.
TEST(MovieStreamFormat, DataSizeAlwaysFitsTheStoredSize) {
    std::vector<int32_t> payloads;
    for (int32_t p = -12; p <= 40; ++p) payloads.push_back(p);
    for (int32_t p :
         {INT32_MIN, INT32_MIN + 7, -1000, 1000, 1001, 0x7FFFFFF0, 0x7FFFFFFC, 0x7FFFFFFD, INT32_MAX})
        payloads.push_back(p);
    for (int32_t p : payloads) {
        for (int pad = -128; pad <= 127; ++pad) {
            MovieStream stream;
            stream.chunk = ChunkHeader{p, CHUNK_TAG_AA, 0, static_cast<int8_t>(pad)};
            const int64_t stored = stream.ChunkStoredSize();
            const int64_t data = stream.ChunkDataSize();
            SCOPED_TRACE(testing::Message() << "P " << p << " padCount " << pad);
            ASSERT_GE(data, 0);
            ASSERT_LE(data, stored);
            ASSERT_GE(stored, 0);
            ASSERT_EQ(stored % 4, 0);
            ASSERT_GE((data + 3) & ~int64_t{3}, stored);
            if (p > 0 && p <= 0x7FFFFFF8) {
                ASSERT_EQ(stored, (int64_t{p} + 3) & ~int64_t{3});
            }
        }
    }
}

TEST(MovieStreamFormat, NewStreamIsClosedAndZero) {
    MovieStream stream;
    const MovieHeader zeroHeader{};
    const ChunkHeader zeroChunk{};
    EXPECT_EQ(std::memcmp(&stream.header, &zeroHeader, sizeof zeroHeader), 0);
    EXPECT_EQ(std::memcmp(&stream.chunk, &zeroChunk, sizeof zeroChunk), 0);
    EXPECT_EQ(stream.frameBytesLeft, 0);
    EXPECT_EQ(stream.file, INVALID_HANDLE_VALUE);
    stream.Close();
}

}  // namespace
