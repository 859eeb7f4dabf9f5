// The sizing the first sound chunk decides and the PCM block of every later chunk.
#include "sound/SoundBlock.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
