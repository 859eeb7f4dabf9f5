// The movie stream reader on files made by the movie writer: opening and the header values,
// the walk of frames and chunks with every position and frame-byte count, the ends of the
// data, and malformed or truncated movies that must end cleanly.
#include "stream/MovieStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "authoring/MovieWriter.h"
#include "platform/testhooks/Faults.h"
#include "platform/testhooks/TestHooks.h"
#include "tests/stream/StreamTestSupport.h"

using vvtest::Pattern;
using vvtest::SparseFile;
using vvtest::TempFile;

namespace {

// What the chunk buffers do with a payload: read the stored size, keep the data size, and
// move the position and the frame's byte count by the stored size.
ResultCode Fill(MovieStream& stream, std::vector<uint8_t>& payload) {
    const int32_t stored = stream.ChunkStoredSize();
    payload.assign(static_cast<size_t>(stored), 0);
    const ResultCode r = stream.ReadPayload(payload.data(), stored);
    payload.resize(static_cast<size_t>(stream.ChunkDataSize()));
    stream.AdvancePosition(stored);
    stream.ConsumeFrameBytes(stored);
    return stream.AtDataEnd() != 0 || r == ERR_END_OF_DATA ? ERR_END_OF_DATA : OK;
}

PlayerParams SmallRing() {
    PlayerParams params;
    params.prefetchBlocks = 2;
    params.prefetchBlockKiB = 1;
    return params;
}

struct Walked {
    int32_t frames = 0;
    std::vector<uint16_t> tags;
    std::vector<std::vector<uint8_t>> payloads;
    ResultCode end = OK;
};

// The scheduler's walk: NextFrame, then chunk and fill until the frame is exhausted.
Walked Walk(MovieStream& stream) {
    Walked w;
    for (int guard = 0; guard < 100000; ++guard) {
        ResultCode r = stream.NextFrame();
        if (r != OK) {
            w.end = r;
            return w;
        }
        ++w.frames;
        while (stream.FrameExhausted() == 0) {
            r = stream.NextChunk();
            if (r != OK) {
                w.end = r;
                return w;
            }
            w.tags.push_back(stream.chunk.tag);
            w.payloads.emplace_back();
            r = Fill(stream, w.payloads.back());
            if (r != OK) {
                w.end = r;
                return w;
            }
        }
    }
    ADD_FAILURE() << "walk did not end";
    return w;
}

class MovieStreamTest : public ::testing::Test {
protected:
    void TearDown() override { VvResetFaults(), VvSetReadLimit(0); }
};

TEST_F(MovieStreamTest, WorkedExampleFrameByteForByteAndStepByStep) {
    const std::vector<uint8_t> sound = {1, 2, 3, 4, 5, 6};
    const std::vector<uint8_t> video = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    MovieWriter writer;
    writer.BeginFrame();
    writer.AddChunk(CHUNK_TAG_AA, sound, ChunkPadding::Uncounted);
    writer.AddChunk(CHUNK_TAG_IV, video, ChunkPadding::Counted);
    writer.EndFrame();
    writer.AddFrame(CHUNK_TAG_IX, Pattern(5));
    const std::vector<uint8_t> bytes = writer.Finish();

    const std::vector<uint8_t> frame = {
        0x28, 0,  0,  0,                                   // 64: frame size 40
        0x0E, 0,  0,  0,  'A', 'A', 0,  0,                 // 68: size 14, "AA"
        1,    2,  3,  4,  5,   6,   0,  0,                 // 76: sound data, 2 fill bytes not counted
        0x14, 0,  0,  0,  'I', 'V', 0,  2,                 // 84: size 20, "IV", padCount 2
        10,   11, 12, 13, 14,  15,  16, 17, 18, 19, 0, 0,  // 92: video data and counted fill
    };
    ASSERT_GE(bytes.size(), 104u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 64, bytes.begin() + 104), frame);

    TempFile file(bytes);
    MovieStream stream;
    ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
    EXPECT_EQ(stream.position, 64);
    EXPECT_EQ(stream.frameIndex.load(), 0);
    EXPECT_EQ(stream.endReached, 0);
    EXPECT_EQ(stream.dataEnd, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(stream.frameCount, 2);

    ASSERT_EQ(stream.NextFrame(), OK);
    EXPECT_EQ(stream.frameBytesLeft, 36);
    EXPECT_EQ(stream.position, 68);

    ASSERT_EQ(stream.NextChunk(), OK);
    EXPECT_EQ(stream.chunk.tag, CHUNK_TAG_AA);
    EXPECT_EQ(stream.chunk.size, 6);
    EXPECT_EQ(stream.ChunkStoredSize(), 8);
    EXPECT_EQ(stream.ChunkDataSize(), 6);
    EXPECT_EQ(stream.frameBytesLeft, 28);
    EXPECT_EQ(stream.position, 76);
    std::vector<uint8_t> payload;
    ASSERT_EQ(Fill(stream, payload), OK);
    EXPECT_EQ(payload, sound);
    EXPECT_EQ(stream.frameBytesLeft, 20);
    EXPECT_EQ(stream.position, 84);
    EXPECT_EQ(stream.FrameExhausted(), 0);

    ASSERT_EQ(stream.NextChunk(), OK);
    EXPECT_EQ(stream.chunk.tag, CHUNK_TAG_IV);
    EXPECT_EQ(stream.chunk.size, 12);
    EXPECT_EQ(stream.chunk.padCount, 2);
    EXPECT_EQ(stream.ChunkDataSize(), 10);
    EXPECT_EQ(stream.frameBytesLeft, 12);
    EXPECT_EQ(stream.position, 92);
    ASSERT_EQ(Fill(stream, payload), OK);
    EXPECT_EQ(payload, video);
    EXPECT_EQ(stream.frameBytesLeft, 0);
    EXPECT_EQ(stream.position, 104);
    EXPECT_EQ(stream.FrameExhausted(), 1);

    // The next frame's size word is at 104; its one chunk is the last data of the movie.
    ASSERT_EQ(stream.NextFrame(), OK);
    EXPECT_EQ(stream.position, 108);
    ASSERT_EQ(stream.NextChunk(), OK);
    EXPECT_EQ(stream.chunk.tag, CHUNK_TAG_IX);
    EXPECT_EQ(Fill(stream, payload), ERR_END_OF_DATA);
    EXPECT_EQ(payload, Pattern(5));
}

TEST_F(MovieStreamTest, SoundParametersComeFromTheFlagsByte) {
    struct Case {
        uint8_t flags;
        int32_t field, channels, sampleRate;
    } cases[] = {
        {0x00, 0, 1, 0},       {0x20, 0x20, 1, 22050}, {0xA0, -96, 2, 22050}, {0x40, 0x40, 1, 44100},
        {0xC0, -64, 2, 44100}, {0x60, 0x60, 1, 66150}, {0xE0, -32, 2, 66150}, {0x01, 1, 1, 0},
        {0x80, -128, 2, 0},    {0x3F, 0x3F, 1, 22050}, {0xFF, -1, 2, 66150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "audioFlags 0x" << std::hex << int{c.flags});
        MovieWriter writer;
        writer.Header().audioFlags = static_cast<int8_t>(c.flags);
        writer.AddFrame(CHUNK_TAG_IV, Pattern(4));
        TempFile file(writer.Finish());
        MovieStream stream;
        ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
        EXPECT_EQ(stream.audioFlags, c.field);
        EXPECT_EQ(stream.channels, c.channels);
        EXPECT_EQ(stream.sampleRate, c.sampleRate);
    }
}

TEST_F(MovieStreamTest, OpenFailuresAndWhatStaysOpen) {
    MovieWriter plq;
    std::memcpy(plq.Header().magic, "PLQ2", 4);
    plq.Header().width = 500;
    plq.Header().depth = 8;
    MovieWriter badWidth;
    badWidth.Header().width = 700;
    MovieWriter zero28;
    zero28.Header().reserved28 = 0;
    MovieWriter lower;
    std::memcpy(lower.Header().magic, "rvx6", 4);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ResultCode expected;
        bool fileStaysOpen;
    } cases[] = {
        {"empty file", {}, ERR_SEEK, true},
        {"ten bytes", {'R', 'V', 'X', '6', 0, 0, 0, 16, 0x80, 2}, ERR_BAD_HEADER, true},
        {"valid version 5", plq.Finish(), ERR_BAD_FORMAT, true},
        {"width 700", badWidth.Finish(), ERR_BAD_WIDTH, true},
        {"field 28 zero", zero28.Finish(), ERR_BAD_HEADER, true},
        {"lower-case magic", lower.Finish(), ERR_BAD_FORMAT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.bytes);
        MovieStream stream;
        EXPECT_EQ(stream.Open(file.path(), nullptr), c.expected);
        EXPECT_EQ(stream.file != INVALID_HANDLE_VALUE, c.fileStaysOpen);
        stream.Close();
        EXPECT_EQ(stream.file, INVALID_HANDLE_VALUE);
        stream.Close();
    }
    MovieStream stream;
    EXPECT_EQ(stream.Open("/nonexistent/velvane.rvx", nullptr), ERR_CANNOT_OPEN);
    EXPECT_EQ(stream.Open(nullptr, nullptr), ERR_CANNOT_OPEN);
}

TEST_F(MovieStreamTest, ShortFileNeverPassesWithTheHeaderOfAMovieOpenedBefore) {
    MovieWriter writer;
    writer.AddFrame(CHUNK_TAG_IV, Pattern(8));
    TempFile good(writer.Finish());
    // Starts like a valid header but ends before the field at offset 28.
    std::vector<uint8_t> cut = writer.Finish();
    cut.resize(20);
    TempFile shortFile(cut);
    MovieStream stream;
    ASSERT_EQ(stream.Open(good.path(), nullptr), OK);
    EXPECT_EQ(stream.Open(shortFile.path(), nullptr), ERR_BAD_HEADER);
}

// A file shorter than its 64-byte header is checked on the bytes it holds, the rest read as
// zeros: only bytes 0 to 31 are looked at, so one that ends before byte 28 fails, and one that
// holds a nonzero byte of the field at 28 passes and then has no frame.
TEST_F(MovieStreamTest, ShortFilesAreCheckedOnTheHeaderBytesTheyHold) {
    MovieWriter writer;
    writer.Header().reserved28 = 0x01010101;  // nonzero in each of its bytes
    const std::vector<uint8_t> whole = writer.Finish();
    ASSERT_EQ(whole.size(), 64u);
    struct Case {
        size_t keep;
        ResultCode expected;
    } cases[] = {
        {1, ERR_BAD_FORMAT},
        {3, ERR_BAD_FORMAT},
        {4, ERR_BAD_HEADER},
        {12, ERR_BAD_HEADER},
        {28, ERR_BAD_HEADER},
        {29, OK},
        {32, OK},
        {40, OK},
        {63, OK},
        {64, OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(c.keep));
        TempFile file(bytes);
        MovieStream stream;
        ASSERT_EQ(stream.Open(file.path(), nullptr), c.expected);
        if (c.expected != OK) continue;
        bytes.resize(64, 0);
        EXPECT_EQ(std::memcmp(&stream.header, bytes.data(), 64), 0) << "the missing bytes read as zeros";
        EXPECT_EQ(stream.NextFrame(), ERR_END_OF_DATA);
        EXPECT_EQ(stream.endReached, 1);
    }
}

TEST_F(MovieStreamTest, ReadAheadGeometryAndPriorityComeFromTheParameters) {
    MovieWriter writer;
    writer.AddFrame(CHUNK_TAG_IV, Pattern(8));
    TempFile file(writer.Finish());
    struct Case {
        const char* name;
        int32_t blocks, kib, priority;
        ResultCode expected;
        int32_t blockCount, blockSize;
    } cases[] = {
        {"defaults", 64, 8, 0, OK, 64, 8192},
        {"small ring", 2, 1, 2, OK, 2, 1024},
        {"priority out of range is ignored", 4, 2, 7, OK, 4, 2048},
        {"no blocks", 0, 8, 0, ERR_NO_MEMORY, 0, 0},
        {"zero KiB", 4, 0, 0, ERR_NO_MEMORY, 0, 0},
        {"KiB beyond 32 bits", 4, INT32_MAX / 512, 0, ERR_NO_MEMORY, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerParams params;
        params.prefetchBlocks = c.blocks;
        params.prefetchBlockKiB = c.kib;
        params.prefetchPriority = c.priority;
        MovieStream stream;
        EXPECT_EQ(stream.Open(file.path(), &params), c.expected);
        EXPECT_EQ(stream.blockCount, c.blockCount);
        EXPECT_EQ(stream.blockSize, c.blockSize);
    }
}

TEST_F(MovieStreamTest, EndsOfTheDataAtSizeWordsAndAtDataEnd) {
    // A frame size word of 0.
    {
        MovieWriter writer;
        writer.AddFrame(CHUNK_TAG_IV, Pattern(8));
        writer.WriteInt32(0);
        writer.AddFrame(CHUNK_TAG_IV, Pattern(8));  // never reached
        TempFile file(writer.Finish());
        MovieStream stream;
        ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
        const Walked w = Walk(stream);
        EXPECT_EQ(w.end, ERR_END_OF_DATA);
        EXPECT_EQ(w.frames, 1);
        EXPECT_EQ(stream.endReached, 1);
        EXPECT_EQ(stream.position, 64 + 4 + 16);  // did not move over the zero word
        EXPECT_EQ(stream.AtLastFrame(), 1);
    }
    // A chunk size of 0.
    {
        MovieWriter writer;
        writer.BeginFrame();
        writer.AddChunk(CHUNK_TAG_IV, Pattern(8));
        writer.AddRawChunk(0, CHUNK_TAG_IV, 0, {});
        writer.EndFrame();
        TempFile file(writer.Finish());
        MovieStream stream;
        ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
        const Walked w = Walk(stream);
        EXPECT_EQ(w.end, ERR_END_OF_DATA);
        EXPECT_EQ(w.tags.size(), 1u);
        EXPECT_EQ(stream.endReached, 1);
        EXPECT_EQ(stream.position, 64 + 4 + 16);
    }
    // A frame size word that ends exactly at dataEnd: OK, and the end is reached.
    {
        MovieWriter writer;
        writer.AddFrame(CHUNK_TAG_IV, Pattern(8));
        writer.BeginFrame();
        writer.MarkDataEnd();
        writer.AddChunk(CHUNK_TAG_IV, Pattern(8));
        writer.EndFrame();
        TempFile file(writer.Finish());
        MovieStream stream;
        ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
        std::vector<uint8_t> payload;
        ASSERT_EQ(stream.NextFrame(), OK);
        ASSERT_EQ(stream.NextChunk(), OK);
        ASSERT_EQ(Fill(stream, payload), OK);
        EXPECT_EQ(stream.endReached, 0);
        EXPECT_EQ(stream.NextFrame(), OK);
        EXPECT_EQ(stream.position, stream.dataEnd);
        EXPECT_EQ(stream.endReached, 1);
    }
    // A chunk header that ends exactly at dataEnd with a valid tag: OK and the end is reached;
    // the fill that follows reports the end of the data.
    {
        MovieWriter writer;
        writer.BeginFrame();
        writer.AddRawChunk(16, CHUNK_TAG_IX, 0, {});
        writer.MarkDataEnd();
        writer.WriteRaw(Pattern(8));  // the payload, past dataEnd
        writer.EndFrame();
        TempFile file(writer.Finish());
        MovieStream stream;
        ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
        ASSERT_EQ(stream.NextFrame(), OK);
        EXPECT_EQ(stream.NextChunk(), OK);
        EXPECT_EQ(stream.endReached, 1);
        EXPECT_EQ(stream.position, stream.dataEnd);
        std::vector<uint8_t> payload;
        EXPECT_EQ(Fill(stream, payload), ERR_END_OF_DATA);
        EXPECT_EQ(payload, Pattern(8));
    }
}

TEST_F(MovieStreamTest, UnknownTagAbortsWithTagZeroAndFrameBytesUnchanged) {
    MovieWriter writer;
    writer.BeginFrame();
    writer.AddChunk(0x5A5A /* "ZZ" */, Pattern(8));
    writer.EndFrame();
    writer.AddFrame(CHUNK_TAG_IV, Pattern(8));
    TempFile file(writer.Finish());
    MovieStream stream;
    ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
    ASSERT_EQ(stream.NextFrame(), OK);
    EXPECT_EQ(stream.NextChunk(), ERR_BAD_CHUNK_TAG);
    EXPECT_EQ(stream.chunk.tag, 0);
    EXPECT_EQ(stream.frameBytesLeft, 16);
    EXPECT_EQ(stream.position, 64 + 4 + 8);
}

TEST_F(MovieStreamTest, LastFrameFollowsTheCountOrTheEnd) {
    for (int32_t frameCount : {0, 1, 2, 10}) {
        SCOPED_TRACE(frameCount);
        MovieWriter writer;
        writer.AddFrame(CHUNK_TAG_IV, Pattern(8));
        writer.AddFrame(CHUNK_TAG_IV, Pattern(8));
        writer.OverrideFrameCount(frameCount);
        TempFile file(writer.Finish());
        MovieStream stream;
        ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
        for (int32_t counted = 0; counted < frameCount - 1; ++counted) {
            EXPECT_EQ(stream.AtLastFrame(), 0) << "after " << counted;
            stream.CountFrame(1);
        }
        EXPECT_EQ(stream.AtLastFrame(), 1);
        EXPECT_EQ(stream.frameIndex.load(), frameCount > 1 ? frameCount - 1 : 0);
    }
    // The end of the data makes it the last frame whatever the count.
    MovieWriter writer;
    writer.AddFrame(CHUNK_TAG_IV, Pattern(8));
    writer.WriteInt32(0);  // the end is met at a size word, which marks it reached
    writer.OverrideFrameCount(10);
    TempFile file(writer.Finish());
    MovieStream stream;
    ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
    EXPECT_EQ(stream.AtLastFrame(), 0);
    EXPECT_EQ(Walk(stream).end, ERR_END_OF_DATA);
    EXPECT_EQ(stream.AtLastFrame(), 1);
}

TEST_F(MovieStreamTest, ChunksOverrunningTheirFrameLeaveFrameBytesNegative) {
    MovieWriter writer;
    writer.BeginFrame();
    writer.AddChunk(CHUNK_TAG_IV, Pattern(20));
    writer.EndFrame(12);  // claims room for 8 bytes of chunk, holds 28
    writer.AddFrame(CHUNK_TAG_IX, Pattern(4));
    TempFile file(writer.Finish());
    MovieStream stream;
    ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
    ASSERT_EQ(stream.NextFrame(), OK);
    EXPECT_EQ(stream.frameBytesLeft, 8);
    ASSERT_EQ(stream.NextChunk(), OK);
    std::vector<uint8_t> payload;
    ASSERT_EQ(Fill(stream, payload), OK);
    EXPECT_EQ(stream.frameBytesLeft, -20);
    EXPECT_EQ(stream.FrameExhausted(), 1);
    // The next size word is read where the bytes actually are.
    ASSERT_EQ(stream.NextFrame(), OK);
    ASSERT_EQ(stream.NextChunk(), OK);
    EXPECT_EQ(stream.chunk.tag, CHUNK_TAG_IX);
}

// Malformed frames and chunks never reach a buffer: the walk ends (ERR_END_OF_DATA) or aborts
// (ERR_BAD_CHUNK_TAG, tag 0) at them, and the end is marked reached either way.
TEST_F(MovieStreamTest, MalformedFramesAndChunksEndTheDataCleanly) {
    struct Case {
        const char* name;
        int32_t frameSize;  // 0: the frame's own size
        int32_t chunkSize;
        int8_t padCount;
        int32_t payloadBytes;  // written after the chunk header
        ResultCode end;
        int32_t chunksDelivered;
    } cases[] = {
        {"frame size 1", 1, 16, 0, 8, ERR_END_OF_DATA, 1},
        {"frame size 3", 3, 16, 0, 8, ERR_END_OF_DATA, 1},
        {"frame size -8", -8, 16, 0, 8, ERR_END_OF_DATA, 1},
        {"chunk size 1", 0, 1, 0, 8, ERR_BAD_CHUNK_TAG, 1},
        {"chunk size 7", 0, 7, 0, 8, ERR_BAD_CHUNK_TAG, 1},
        {"chunk size -100", 0, -100, 0, 8, ERR_BAD_CHUNK_TAG, 1},
        {"chunk size INT32_MIN", 0, INT32_MIN, 0, 8, ERR_BAD_CHUNK_TAG, 1},
        {"padCount 4", 0, 16, 4, 8, ERR_BAD_CHUNK_TAG, 1},
        {"padCount -1", 0, 16, -1, 8, ERR_BAD_CHUNK_TAG, 1},
        {"padCount 127", 0, 16, 127, 8, ERR_BAD_CHUNK_TAG, 1},
        {"padCount 1 on an empty payload", 0, 8, 1, 0, ERR_BAD_CHUNK_TAG, 1},
        {"payload past the end of the file", 0, 1000, 0, 8, ERR_END_OF_DATA, 1},
        {"payload near 2 GiB", 0, 0x7FFFFFF0, 0, 8, ERR_END_OF_DATA, 1},
        // Not malformed: padCount consulted and valid, or not consulted at all.
        // (these end at the last payload, which does not mark the end reached).
        {"padCount 3 on a payload of 4", 0, 12, 3, 4, ERR_END_OF_DATA, 3},
        {"padCount 9 not consulted", 0, 13, 9, 8, ERR_END_OF_DATA, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieWriter writer;
        writer.AddFrame(CHUNK_TAG_IV, Pattern(8));  // one good frame first
        writer.BeginFrame();
        writer.AddRawChunk(c.chunkSize, CHUNK_TAG_IX, c.padCount,
                           Pattern(static_cast<size_t>(c.payloadBytes)));
        writer.EndFrame(c.frameSize != 0 ? std::optional<int32_t>(c.frameSize) : std::nullopt);
        writer.AddFrame(CHUNK_TAG_IV, Pattern(8));
        TempFile file(writer.Finish());
        MovieStream stream;
        const PlayerParams params = SmallRing();
        ASSERT_EQ(stream.Open(file.path(), &params), OK);
        const Walked w = Walk(stream);
        EXPECT_EQ(w.end, c.end);
        EXPECT_EQ(static_cast<int32_t>(w.tags.size()), c.chunksDelivered);
        EXPECT_EQ(stream.endReached, c.chunksDelivered == 1 ? 1 : 0);
        if (c.end == ERR_BAD_CHUNK_TAG) {
            EXPECT_EQ(stream.chunk.tag, 0);
        }
        for (const auto& payload : w.payloads) EXPECT_LE(payload.size(), 8u);
        EXPECT_GE(stream.ChunkDataSize(), 0);
        EXPECT_LE(stream.ChunkDataSize(), stream.ChunkStoredSize());
    }
}

TEST_F(MovieStreamTest, FilesThatEndEarlyEndTheData) {
    MovieWriter writer;
    for (int i = 0; i < 3; ++i) writer.AddFrame(CHUNK_TAG_IV, Pattern(20, static_cast<uint32_t>(i)));
    const std::vector<uint8_t> whole = writer.Finish();  // frames of 4 + 8 + 20 bytes
    struct Case {
        const char* name;
        size_t keep;
        int32_t chunks;
    } cases[] = {
        {"inside the second frame's size word", 64 + 32 + 2, 1},
        {"inside the second chunk header", 64 + 32 + 4 + 5, 1},
        {"inside the second payload", 64 + 32 + 4 + 8 + 10, 1},
        {"at the end of the second payload", 64 + 32 + 32, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // dataEnd still says three frames: the file is shorter than its data.
        TempFile file(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(c.keep)));
        MovieStream stream;
        const PlayerParams params = SmallRing();
        ASSERT_EQ(stream.Open(file.path(), &params), OK);
        const Walked w = Walk(stream);
        EXPECT_EQ(w.end, ERR_END_OF_DATA);
        EXPECT_EQ(static_cast<int32_t>(w.tags.size()), c.chunks);
        EXPECT_EQ(stream.endReached, c.chunks == 2 ? 0 : 1);  // the last case ends at a payload fill
        EXPECT_LE(stream.position, static_cast<int32_t>(c.keep));
        // The reader marks every record or payload read that met the file's end before dataEnd,
        // a payload that ends the file among them.
        EXPECT_EQ(stream.fileEndedEarly, 1);
        EXPECT_EQ(stream.DataEnded(), DATA_END_FILE_END);
        EXPECT_EQ(stream.DataEndResult(), ERR_FILE_TRUNCATED);
        EXPECT_EQ(stream.AtDataEnd(), 0);
    }
}

TEST_F(MovieStreamTest, DataThatEndsWhereTheMovieSaysIsNotTakenForAShortFile) {
    MovieWriter writer;
    for (int i = 0; i < 2; ++i) writer.AddFrame(CHUNK_TAG_IV, Pattern(20, static_cast<uint32_t>(i)));
    const std::vector<uint8_t> whole = writer.Finish();
    {
        SCOPED_TRACE("the whole movie, ending at its data end");
        TempFile file(whole);
        MovieStream stream;
        ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
        EXPECT_EQ(Walk(stream).end, ERR_END_OF_DATA);
        EXPECT_EQ(stream.AtDataEnd(), 1);
        EXPECT_EQ(stream.fileEndedEarly, 0);
    }
    {
        SCOPED_TRACE("a zero frame size as the file's last bytes, before the data end");
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + 64 + 32);
        bytes.insert(bytes.end(), 4, 0);  // the file now ends with the zero word
        TempFile file(bytes);
        MovieStream stream;
        ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
        const Walked w = Walk(stream);
        EXPECT_EQ(w.end, ERR_END_OF_DATA);
        EXPECT_EQ(w.frames, 1);
        EXPECT_EQ(stream.fileEndedEarly, 0) << "a zero size word is an end the movie declares";
    }
}

// Every way the data can end, classified once for the engine and the tools: complete (at
// dataEnd or at a size word, after the frames the header declares, or one fewer), cut by the
// file's end, or early (a size word or dataEnd before the declared frames).
TEST_F(MovieStreamTest, EveryEndOfTheDataIsClassifiedOnce) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> movie;
        DataEndCause cause;
        int32_t framesWhole;
        ResultCode result;
    };
    // Four frames of one video chunk each; `change` runs after the first `before` of them.
    auto frames = [](int before, const std::function<void(MovieWriter&)>& change, int after = 0) {
        return [=] {
            MovieWriter w;
            for (int i = 0; i < before; ++i) w.AddFrame(CHUNK_TAG_IV, Pattern(20, static_cast<uint32_t>(i)));
            if (change) change(w);
            for (int i = 0; i < after; ++i) w.AddFrame(CHUNK_TAG_IV, Pattern(20));
            return w.Finish();
        };
    };
    auto cut = [](const std::function<std::vector<uint8_t>()>& movie, size_t bytes) {
        return [=] {
            std::vector<uint8_t> b = movie();
            b.resize(b.size() - bytes);
            return b;
        };
    };
    const auto whole = frames(4, nullptr);
    const Case cases[] = {
        {"the whole movie", whole, DATA_END_AT_DATA_END, 4, OK},
        {"a zero frame size after 2 of 4 frames",
         frames(
             2, [](MovieWriter& w) { w.WriteInt32(0); }, 2),
         DATA_END_ZERO_FRAME_SIZE, 2, ERR_DATA_ENDS_EARLY},
        {"a negative frame size after 2 of 4 frames",
         frames(
             2, [](MovieWriter& w) { w.WriteInt32(-40); }, 2),
         DATA_END_BAD_FRAME_SIZE, 2, ERR_DATA_ENDS_EARLY},
        {"a frame size of 3 after 2 of 4 frames",
         frames(
             2, [](MovieWriter& w) { w.WriteInt32(3); }, 2),
         DATA_END_BAD_FRAME_SIZE, 2, ERR_DATA_ENDS_EARLY},
        {"a zero chunk size in the third of 4 frames",
         frames(
             2,
             [](MovieWriter& w) {
                 w.BeginFrame();
                 w.AddRawChunk(0, CHUNK_TAG_IV, 0, Pattern(20));
                 w.EndFrame();
             },
             1),
         DATA_END_ZERO_CHUNK_SIZE, 2, ERR_DATA_ENDS_EARLY},
        {"a zero frame size after every frame, bytes after it inside the data",
         frames(4, [](MovieWriter& w) { w.WriteInt32(0), w.WriteRaw(Pattern(40)); }),
         DATA_END_ZERO_FRAME_SIZE, 4, OK},
        {"a zero frame size as the last word of the data", frames(4, [](MovieWriter& w) { w.WriteInt32(0); }),
         DATA_END_ZERO_FRAME_SIZE, 4, OK},
        {"a header that declares one frame more than there are",
         frames(4, [](MovieWriter& w) { w.OverrideFrameCount(5); }), DATA_END_AT_DATA_END, 4, OK},
        {"a header that declares two frames more than there are",
         frames(4, [](MovieWriter& w) { w.OverrideFrameCount(6); }), DATA_END_AT_DATA_END, 4,
         ERR_DATA_ENDS_EARLY},
        {"a frame count of 0", frames(4, [](MovieWriter& w) { w.OverrideFrameCount(0); }),
         DATA_END_AT_DATA_END, 4, OK},
        {"the lowest frame count", frames(4, [](MovieWriter& w) { w.OverrideFrameCount(INT32_MIN); }),
         DATA_END_AT_DATA_END, 4, OK},
        {"the highest frame count", frames(4, [](MovieWriter& w) { w.OverrideFrameCount(INT32_MAX); }),
         DATA_END_AT_DATA_END, 4, ERR_DATA_ENDS_EARLY},
        {"a data end inside the third frame, after its first chunk",
         frames(
             2,
             [](MovieWriter& w) {
                 w.BeginFrame();
                 w.AddChunk(CHUNK_TAG_AA, Pattern(20));
                 w.MarkDataEnd();
                 w.AddChunk(CHUNK_TAG_IV, Pattern(20));
                 w.EndFrame();
             },
             1),
         DATA_END_AT_DATA_END, 2, ERR_DATA_ENDS_EARLY},
        {"the file cut inside the last payload", cut(whole, 10), DATA_END_FILE_END, 3, ERR_FILE_TRUNCATED},
        {"the file cut at the end of a frame", cut(whole, 32), DATA_END_FILE_END, 3, ERR_FILE_TRUNCATED},
        {"the file cut inside a frame size word", cut(whole, 30), DATA_END_FILE_END, 3, ERR_FILE_TRUNCATED},
        {"the file cut after a frame size word", cut(frames(4, nullptr, 0), 32 + 28), DATA_END_FILE_END, 2,
         ERR_FILE_TRUNCATED},
        {"the last chunk's size running past the end of the file",
         frames(3,
                [](MovieWriter& w) {
                    w.BeginFrame();
                    w.AddRawChunk(8 + 4096, CHUNK_TAG_IV, 0, Pattern(20));
                    w.EndFrame();
                }),
         DATA_END_FILE_END, 3, ERR_FILE_TRUNCATED},
        {"only the last chunk's fill missing",
         [] {
             MovieWriter w;
             for (int i = 0; i < 4; ++i) w.AddFrame(CHUNK_TAG_IV, Pattern(18));
             std::vector<uint8_t> b = w.Finish();
             b.resize(b.size() - 2);
             return b;
         },
         DATA_END_AT_DATA_END, 4, OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.movie());
        MovieStream stream;
        const PlayerParams params = SmallRing();
        ASSERT_EQ(stream.Open(file.path(), &params), OK);
        EXPECT_EQ(stream.DataEnded(), DATA_END_NONE);
        const Walked w = Walk(stream);
        EXPECT_EQ(w.end, ERR_END_OF_DATA);
        EXPECT_EQ(stream.DataEnded(), c.cause);
        EXPECT_EQ(stream.FramesWhole(), c.framesWhole);
        EXPECT_EQ(stream.DataEndResult(), c.result) << ResultCodeName(stream.DataEndResult());
        EXPECT_EQ(stream.fileEndedEarly, c.result == ERR_FILE_TRUNCATED ? 1 : 0);
    }
}

// The movie's last chunk has all its data bytes but the file ends inside the fill after them
// (counted or not): the chunk is delivered with its data, and the walk ends with it. Without
// a data byte the chunk cannot be read whole and the data ends before it.
TEST_F(MovieStreamTest, LastChunkWhoseFillIsCutOffIsDeliveredWithItsData) {
    struct Case {
        const char* name;
        size_t payloadBytes;
        ChunkPadding padding;
        size_t cut;  // bytes cut from the end of the file
        bool dataEndAtTheCut;
        size_t chunks;
    } cases[] = {
        {"two uncounted fill bytes missing", 6, ChunkPadding::Uncounted, 2, false, 3},
        {"three uncounted fill bytes missing", 5, ChunkPadding::Uncounted, 3, false, 3},
        {"one of three uncounted fill bytes missing", 5, ChunkPadding::Uncounted, 1, false, 3},
        {"two counted fill bytes missing", 6, ChunkPadding::Counted, 2, false, 3},
        {"fill missing, data end at the end of the file", 7, ChunkPadding::Uncounted, 1, true, 3},
        {"a data byte missing as well", 6, ChunkPadding::Uncounted, 3, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> last = Pattern(c.payloadBytes, 7);
        MovieWriter writer;
        writer.SetFillByte(0xFF);
        writer.AddFrame(CHUNK_TAG_IV, Pattern(8));
        writer.AddFrame(CHUNK_TAG_AA, Pattern(12));
        writer.AddFrame(CHUNK_TAG_IX, last, c.padding);
        std::vector<uint8_t> bytes = writer.Finish();
        ASSERT_EQ(bytes.size() % 4, 0u);  // the fill is there before the cut
        if (c.dataEndAtTheCut) {
            writer.OverrideDataEnd(static_cast<int32_t>(bytes.size() - c.cut));
            bytes = writer.Finish();
        }
        bytes.resize(bytes.size() - c.cut);
        TempFile file(bytes);
        MovieStream stream;
        const PlayerParams params = SmallRing();
        ASSERT_EQ(stream.Open(file.path(), &params), OK);
        const Walked w = Walk(stream);
        EXPECT_EQ(w.end, ERR_END_OF_DATA);
        ASSERT_EQ(w.tags.size(), c.chunks);
        EXPECT_EQ(w.payloads[0], Pattern(8));
        EXPECT_EQ(w.payloads[1], Pattern(12));
        if (c.chunks == 3) {
            EXPECT_EQ(w.tags[2], CHUNK_TAG_IX);
            EXPECT_EQ(w.payloads[2], last);
        }
    }
}

// A movie file of 2 GiB or more cannot be addressed by the format's offsets: Open refuses it,
// even when its first bytes are a whole small movie (its size modulo 4 GiB).
TEST_F(MovieStreamTest, FilesOf2GiBAndMoreAreRefusedAsTooLarge) {
    MovieWriter writer;
    writer.AddFrame(CHUNK_TAG_IV, Pattern(8));
    const std::vector<uint8_t> movie = writer.Finish();
    for (const uint64_t size : {uint64_t{1} << 31, (uint64_t{1} << 32) + movie.size()}) {
        SCOPED_TRACE(size);
        SparseFile file(size, movie);
        if (!file.Made()) GTEST_SKIP() << file.WhyNot();
        MovieStream stream;
        EXPECT_EQ(stream.Open(file.path(), nullptr), ERR_FILE_TOO_LARGE);
        EXPECT_EQ(stream.file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(stream.NextFrame(), ERR_END_OF_DATA);  // safe on the refused reader
        stream.Close();
    }
}

TEST_F(MovieStreamTest, FailedFileReadEndsTheWalkInsteadOfHanging) {
    MovieWriter writer;
    for (int i = 0; i < 40; ++i)
        writer.AddFrame(i % 2 ? CHUNK_TAG_IV : CHUNK_TAG_AA, Pattern(100, static_cast<uint32_t>(i)));
    TempFile file(writer.Finish());
    for (int failingRead : {0, 1, 2, 3}) {
        SCOPED_TRACE(failingRead);
        VvArmFault(VvFaultPoint::ReadFile, failingRead, VvFaultRepeat::OneCall);
        MovieStream stream;
        const PlayerParams params = SmallRing();  // 1 KiB blocks: the file is 5 blocks
        const ResultCode opened = stream.Open(file.path(), &params);
        if (failingRead == 0) {
            EXPECT_EQ(opened, ERR_BAD_FORMAT);  // nothing arrived, not even the magic
            VvResetFaults();
            continue;
        }
        ASSERT_EQ(opened, OK);
        const Walked w = Walk(stream);
        EXPECT_EQ(w.end, ERR_END_OF_DATA);
        EXPECT_LE(stream.readPosition, 1024 * failingRead);
        EXPECT_LT(w.payloads.size(), 40u);
        // Every payload but the one the failure cut short arrived whole and in order.
        for (size_t i = 0; i + 1 < w.payloads.size(); ++i)
            EXPECT_EQ(w.payloads[i], Pattern(100, static_cast<uint32_t>(i)));
        VvResetFaults();
    }
}

TEST_F(MovieStreamTest, LongMovieThroughATinyRingDeliversEveryPayload) {
    MovieWriter writer;
    std::vector<std::vector<uint8_t>> expected;
    std::vector<uint16_t> expectedTags;
    const uint16_t tags[4] = {CHUNK_TAG_AA, CHUNK_TAG_IV, CHUNK_TAG_BB, CHUNK_TAG_IX};
    for (int f = 0; f < 60; ++f) {
        writer.BeginFrame();
        for (int c = 0; c < 1 + f % 3; ++c) {
            const size_t n = static_cast<size_t>((f * 37 + c * 11) % 3000);
            expected.push_back(Pattern(n, static_cast<uint32_t>(f * 10 + c)));
            expectedTags.push_back(tags[(f + c) % 4]);
            writer.AddChunk(expectedTags.back(), expected.back(),
                            (f + c) % 2 ? ChunkPadding::Counted : ChunkPadding::Uncounted);
        }
        writer.EndFrame();
    }
    TempFile file(writer.Finish());
    MovieStream stream;
    const PlayerParams params = SmallRing();
    ASSERT_EQ(stream.Open(file.path(), &params), OK);
    const Walked w = Walk(stream);
    EXPECT_EQ(w.end, ERR_END_OF_DATA);
    EXPECT_EQ(w.frames, 60);
    EXPECT_EQ(w.tags, expectedTags);
    EXPECT_EQ(w.payloads, expected);
    EXPECT_EQ(stream.position, stream.dataEnd);
}

TEST_F(MovieStreamTest, FramesCountedOnAnotherThreadAreSeenByTheLastFrameTest) {
    MovieWriter writer;
    writer.AddFrame(CHUNK_TAG_IV, Pattern(8));
    writer.OverrideFrameCount(1001);
    TempFile file(writer.Finish());
    MovieStream stream;
    ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
    std::thread presenter([&] {
        for (int i = 0; i < 1000; ++i) stream.CountFrame(1);
    });
    EXPECT_TRUE(vvtest::WaitUntil([&] { return stream.AtLastFrame() == 1; }));
    presenter.join();
    EXPECT_EQ(stream.frameIndex.load(), 1000);
}

}  // namespace
