// The sizing the first sound chunk decides, the PCM block of every later chunk, the opening of
// a movie's sound stream against its header, and the decode-and-fill of each block.
#include "sound/SoundBlock.h"
#include "tests/sound/AqdTestStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A 32-byte AQD stream header (frame count and flags as given) followed by `data`.
std::vector<uint8_t> MakeFirstChunk(int32_t frames, int32_t flags, const std::vector<uint8_t>& data) {
    return MakeAqdStream(frames, flags, 1200, -800, data);
}

struct FirstCase {
    const char* name;
    int32_t chunkBytes, channels, sampleRate, bufferChunks, segments;
    int32_t pcmBytesPerChunk, pcmSlotMinimum, soundBufferBytes, segmentBytes, frames, bytes;
    float framesPerSecond;
};

TEST(SoundBlockSizingTest, FirstChunkFigures) {
    const FirstCase cases[] = {
        // The worked example: 22050 Hz stereo, 32 frames of 1470 ADPCM bytes behind the header.
        {"stereo 22050 at 15 fps", 47072, 2, 22050, 2, 8, 188160, 5880, 376320, 47040, 47040, 188160, 15.0f},
        // A mono chunk of 1056 bytes: d = 1024.
        {"mono 1056", 1056, 1, 22050, 2, 8, 2048, 64, 4096, 512, 2048, 4096, 22050.0f * 2 / (32 * 4.0f)},
        // The smallest chunk that sizes anything: d = 32.
        {"smallest", 64, 2, 44100, 1, 1, 128, 4, 128, 128, 32, 128, 176400.0f / 4.0f},
        // Divisions truncate: d = 47041 gives the same rate as d = 47040.
        {"truncating", 47073, 2, 22050, 2, 8, 188164, 5880, 376328, 47041, 47041, 188164, 15.0f},
        {"segments that do not divide", 47072, 2, 22050, 2, 7, 188160, 5880, 376320, 53760, 47040, 188160,
         15.0f},
    };
    for (const FirstCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SoundBlockSizing s =
            ComputeFirstSoundBlockSizing(c.chunkBytes, c.channels, c.sampleRate, c.bufferChunks, c.segments);
        ASSERT_TRUE(s.valid);
        EXPECT_EQ(s.adpcmBytes, c.chunkBytes - 32);
        EXPECT_EQ(s.pcmBytesPerChunk, c.pcmBytesPerChunk);
        EXPECT_EQ(s.pcmSlotMinimum, c.pcmSlotMinimum);
        EXPECT_EQ(s.soundBufferBytes, c.soundBufferBytes);
        EXPECT_EQ(s.segmentBytes, c.segmentBytes);
        EXPECT_EQ(s.firstBlockFrames, c.frames);
        EXPECT_EQ(s.firstBlockBytes, c.bytes);
        EXPECT_FLOAT_EQ(s.soundFramesPerSecond, c.framesPerSecond);
    }
}

TEST(SoundBlockSizingTest, ChunksThatCannotSizeASoundBufferAreRefused) {
    struct Bad {
        const char* name;
        int32_t chunkBytes, channels, sampleRate, bufferChunks, segments;
    };
    const Bad cases[] = {
        {"63 bytes: d / 32 is 0", 63, 2, 22050, 2, 8},
        {"only the header", 32, 2, 22050, 2, 8},
        {"shorter than the header", 10, 1, 22050, 2, 8},
        {"negative size", -5, 1, 22050, 2, 8},
        {"three channels", 47072, 3, 22050, 2, 8},
        {"no segments", 47072, 2, 22050, 2, 0},
        {"no buffer chunks", 47072, 2, 22050, 0, 8},
        {"buffer larger than 32 bits", 0x7FFFFFF0, 2, 22050, 2, 8},
        {"empty segments", 64, 1, 22050, 1, 64 * 2},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(
            ComputeFirstSoundBlockSizing(c.chunkBytes, c.channels, c.sampleRate, c.bufferChunks, c.segments)
                .valid);
    }
}

TEST(SoundBlockSizingTest, LaterChunkBlocks) {
    struct Case {
        int32_t chunkBytes, channels, frames, bytes;
    };
    const Case cases[] = {
        {1470, 2, 1470, 5880}, {1470, 1, 2940, 5880}, {0, 2, 0, 0}, {1, 1, 2, 4}, {3, 2, 3, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunkBytes);
        int32_t frames = -1;
        int32_t bytes = -1;
        ASSERT_TRUE(ComputeNextSoundBlockSize(c.chunkBytes, c.channels, &frames, &bytes));
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(bytes, c.bytes);
    }
    int32_t frames = 0;
    int32_t bytes = 0;
    EXPECT_FALSE(ComputeNextSoundBlockSize(-1, 2, &frames, &bytes));
    EXPECT_FALSE(ComputeNextSoundBlockSize(0x40000000, 2, &frames, &bytes)) << "4 x size does not fit";
    EXPECT_FALSE(ComputeNextSoundBlockSize(100, 0, &frames, &bytes));
}

TEST(SoundBlockOpen, AStreamIsOpenedOnlyWhenItsHeaderItsLayoutAndItsSizeAgreeWithTheMovie) {
    ASSERT_EQ(Adpcm_Init(ADPCM_LIBRARY_VERSION), ADPCM_OK);
    struct Case {
        const char* name;
        int32_t flags;       // the stream header's flags word
        int32_t channels;    // the movie header's channel count
        int32_t dataBytes;   // ADPCM bytes behind the header
        int32_t chunkBytes;  // bytes of the chunk handed over (-1: header and data)
        bool badMagic;
        int32_t status;
        int32_t adpcmStatus;
    };
    const Case cases[] = {
        {"mono stream, mono movie", 0, 1, 64, -1, false, SOUND_BLOCK_OK, 0},
        {"stereo stream, stereo movie", 1, 2, 64, -1, false, SOUND_BLOCK_OK, 0},
        {"flags 3 are stereo", 3, 2, 64, -1, false, SOUND_BLOCK_OK, 0},
        {"flags 2 are mono", 2, 1, 64, -1, false, SOUND_BLOCK_OK, 0},
        {"stereo stream, mono movie", 1, 1, 64, -1, false, SOUND_BLOCK_LAYOUT_MISMATCH, 0},
        {"mono stream, stereo movie", 0, 2, 64, -1, false, SOUND_BLOCK_LAYOUT_MISMATCH, 0},
        {"flags 2 in a stereo movie", 2, 2, 64, -1, false, SOUND_BLOCK_LAYOUT_MISMATCH, 0},
        {"the layout is checked before the size", 1, 1, 8, -1, false, SOUND_BLOCK_LAYOUT_MISMATCH, 0},
        {"31 ADPCM bytes give no frame rate", 0, 1, 31, -1, false, SOUND_BLOCK_NO_FRAME_RATE, 0},
        {"32 ADPCM bytes are enough", 1, 2, 32, -1, false, SOUND_BLOCK_OK, 0},
        {"only the header", 1, 2, 0, -1, false, SOUND_BLOCK_NO_FRAME_RATE, 0},
        {"shorter than the header", 0, 1, 64, 31, false, SOUND_BLOCK_SHORT_HEADER, 0},
        {"bad magic", 0, 1, 64, -1, true, SOUND_BLOCK_BAD_HEADER, ADPCM_BAD_MAGIC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> chunk = MakeFirstChunk(100, c.flags, RandomBytes(c.dataBytes, 1));
        if (c.badMagic) chunk[0] = 'X';
        const int32_t bytes = c.chunkBytes >= 0 ? c.chunkBytes : static_cast<int32_t>(chunk.size());
        // The chunk handed over is exactly its bytes, so a read past them is seen (ASan).
        const std::vector<uint8_t> exact(chunk.begin(), chunk.begin() + bytes);
        StreamDatas stream{};
        int32_t adpcmStatus = -1;
        EXPECT_EQ(OpenSoundBlockStream(exact.data(), bytes, c.channels, &stream, &adpcmStatus), c.status);
        EXPECT_EQ(adpcmStatus, c.adpcmStatus);
        EXPECT_STRNE(SoundBlockStatusText(c.status), SoundBlockStatusText(-1));
    }
    StreamDatas stream{};
    EXPECT_EQ(OpenSoundBlockStream(nullptr, 64, 1, &stream), SOUND_BLOCK_SHORT_HEADER);
}

// A first chunk and two later chunks filled in turn into slots that hold a non-zero pattern, some
// with room to spare behind the block: each block holds the stream's samples in order, silence
// for every frame the stream lacks (exactly to the block's end, whatever the channel count), and
// the pattern untouched behind it. The reference is the whole stream decoded in one call.
TEST(SoundBlockFill, BlocksHoldTheStreamThenSilenceToTheirEndAndNothingBehind) {
    ASSERT_EQ(Adpcm_Init(ADPCM_LIBRARY_VERSION), ADPCM_OK);
    struct Case {
        const char* name;
        int32_t channels;
        int32_t frames;  // the header's frame count
        int32_t chunkBytes[3];
    };
    const Case cases[] = {
        {"stereo, ends inside the first chunk", 2, 10, {64, 24, 24}},
        {"mono, ends inside the first chunk at an odd frame", 1, 21, {64, 24, 24}},
        {"stereo, ends inside a later chunk", 2, 64 + 24 + 5, {64, 24, 24}},
        {"mono, ends inside a later chunk", 1, 128 + 7, {64, 24, 24}},
        {"stereo, ends with the first chunk", 2, 64, {64, 24, 24}},
        {"mono, ends with the last chunk", 1, 2 * (64 + 24 + 24), {64, 24, 24}},
        {"stereo, more frames than the data", 2, 100000, {64, 24, 24}},
        {"mono, more frames than the data", 1, INT32_MAX, {64, 24, 24}},
        {"stereo, no frames", 2, 0, {64, 24, 24}},
        {"stereo, -1 frames", 2, -1, {64, 24, 24}},
        {"mono, -1 frames", 1, -1, {64, 24, 24}},
        {"stereo, INT_MIN frames", 2, INT32_MIN, {64, 24, 24}},
        {"mono, INT_MIN frames", 1, INT32_MIN, {64, 24, 24}},
        {"stereo, awkward sizes", 2, 50, {37, 3, 1}},
        {"mono, an empty later chunk", 1, 90, {33, 0, 11}},
    };
    for (const Case& c : cases) {
        for (const int32_t spare : {0, 6}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << spare << " bytes to spare");
            const int32_t flags = c.channels == 2 ? 1 : 0;
            const int32_t dataBytes = c.chunkBytes[0] + c.chunkBytes[1] + c.chunkBytes[2];
            const std::vector<uint8_t> data = RandomBytes(static_cast<size_t>(dataBytes), 7);

            // Reference: the whole data as one stream, as far as both the header and the data go.
            const std::vector<uint8_t> whole = MakeFirstChunk(c.frames, flags, data);
            StreamDatas one{};
            ASSERT_EQ(Adpcm_OpenStream(whole.data(), &one), ADPCM_OK);
            const int32_t dataFrames = dataBytes * 2 / c.channels;
            const int32_t decodable = std::clamp(c.frames, 0, dataFrames);
            std::vector<int16_t> expected(static_cast<size_t>(dataFrames) * c.channels, 0);
            int16_t* out = expected.data();
            ASSERT_EQ(Adpcm_Decode(&out, &one, decodable, nullptr), ADPCM_OK);

            // The chunks, each in a buffer of exactly its bytes.
            std::vector<std::vector<uint8_t>> chunks;
            size_t at = 0;
            for (int32_t i = 0; i < 3; ++i) {
                std::vector<uint8_t> chunk(data.begin() + at, data.begin() + at + c.chunkBytes[i]);
                at += chunk.size();
                if (i == 0) chunk = MakeFirstChunk(c.frames, flags, chunk);
                chunks.push_back(chunk);
            }
            StreamDatas stream{};
            ASSERT_EQ(OpenSoundBlockStream(chunks[0].data(), static_cast<int32_t>(chunks[0].size()),
                                           c.channels, &stream),
                      c.chunkBytes[0] >= 32 ? SOUND_BLOCK_OK : SOUND_BLOCK_NO_FRAME_RATE);

            size_t expectedAt = 0;
            for (int32_t i = 0; i < 3; ++i) {
                SCOPED_TRACE(testing::Message() << "chunk " << i);
                const uint8_t* adpcm = chunks[i].data() + (i == 0 ? AQD_HEADER_BYTES : 0);
                const int32_t adpcmBytes = c.chunkBytes[i];
                const int32_t block = c.channels * ((adpcmBytes * 2) / c.channels) * 2;
                std::vector<uint8_t> slot(static_cast<size_t>(block + spare), 0xA5);
                int32_t blockBytes = -1;
                ASSERT_EQ(FillSoundBlock(&stream, adpcm, adpcmBytes, c.channels, slot.data(),
                                         static_cast<int32_t>(slot.size()), &blockBytes),
                          SOUND_BLOCK_OK);
                ASSERT_EQ(blockBytes, block);
                EXPECT_TRUE(std::equal(slot.begin(), slot.begin() + block,
                                       reinterpret_cast<const uint8_t*>(expected.data()) + expectedAt))
                    << "the block is not the stream's samples followed by silence";
                EXPECT_TRUE(std::all_of(slot.begin() + block, slot.end(), [](uint8_t b) {
                    return b == 0xA5;
                })) << "written past the block";
                expectedAt += static_cast<size_t>(block);
            }
            EXPECT_EQ(expectedAt, expected.size() * 2);
        }
    }
}

// A block the slot cannot hold, a stream of the other layout, or a size that gives no block:
// nothing is written and the stream is left as it was.
TEST(SoundBlockFill, RefusedBlocksWriteNothingAndLeaveTheStream) {
    ASSERT_EQ(Adpcm_Init(ADPCM_LIBRARY_VERSION), ADPCM_OK);
    struct Case {
        const char* name;
        int32_t flags;
        int32_t channels;
        int32_t adpcmBytes;
        int32_t slotBytes;  // -1: no slot at all
        int32_t status;
    };
    const Case cases[] = {
        {"stereo slot one byte short", 1, 2, 16, 63, SOUND_BLOCK_SLOT_TOO_SMALL},
        {"mono slot one byte short", 0, 1, 16, 63, SOUND_BLOCK_SLOT_TOO_SMALL},
        {"no slot", 0, 1, 16, -1, SOUND_BLOCK_SLOT_TOO_SMALL},
        {"stereo stream in a mono movie", 1, 1, 16, 64, SOUND_BLOCK_LAYOUT_MISMATCH},
        {"mono stream in a stereo movie", 0, 2, 16, 64, SOUND_BLOCK_LAYOUT_MISMATCH},
        {"negative size", 0, 1, -4, 64, SOUND_BLOCK_BAD_SIZE},
        {"three channels", 1, 3, 16, 64, SOUND_BLOCK_BAD_SIZE},
        {"a block past 32 bits", 1, 2, 0x20000000, 64, SOUND_BLOCK_BAD_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> chunk = MakeFirstChunk(1000, c.flags, RandomBytes(40, 2));
        StreamDatas stream{};
        ASSERT_EQ(Adpcm_OpenStream(chunk.data(), &stream), ADPCM_OK);
        const StreamDatas before = stream;
        std::vector<uint8_t> slot(64, 0xA5);
        int32_t blockBytes = -1;
        EXPECT_EQ(FillSoundBlock(&stream, chunk.data() + AQD_HEADER_BYTES, c.adpcmBytes, c.channels,
                                 c.slotBytes >= 0 ? slot.data() : nullptr, c.slotBytes, &blockBytes),
                  c.status);
        EXPECT_EQ(blockBytes, -1);
        EXPECT_TRUE(std::all_of(slot.begin(), slot.end(), [](uint8_t b) { return b == 0xA5; }));
        EXPECT_EQ(std::memcmp(&stream, &before, sizeof stream), 0);
    }
    // An empty chunk gives an empty block, without a slot.
    const std::vector<uint8_t> chunk = MakeFirstChunk(1000, 0, RandomBytes(40, 2));
    StreamDatas stream{};
    ASSERT_EQ(Adpcm_OpenStream(chunk.data(), &stream), ADPCM_OK);
    int32_t blockBytes = -1;
    EXPECT_EQ(FillSoundBlock(&stream, chunk.data(), 0, 1, nullptr, 0, &blockBytes), SOUND_BLOCK_OK);
    EXPECT_EQ(blockBytes, 0);
    EXPECT_EQ(stream.framesLeft, 1000);
}

}  // namespace
