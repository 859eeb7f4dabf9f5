// The sound sizing that the first sound chunk of a movie decides (PCM bytes per chunk, PCM
// slot minimum, sound buffer and segment sizes, the frame rate the sound implies, the size of
// the first PCM block) and the PCM block size of every later chunk. Pure arithmetic, so the
// stream scheduler's figures can be checked on their own.
#pragma once

#include <cstdint>

struct SoundBlockSizing {
    bool valid;                  // false: the chunk cannot size a sound buffer (see below)
    int32_t adpcmBytes;          // d: ADPCM bytes behind the 32-byte stream header
    int32_t pcmBytesPerChunk;    // channels x d x 2
    int32_t pcmSlotMinimum;      // pcmBytesPerChunk / 32
    float soundFramesPerSecond;  // (sampleRate x channels x 2) / ((d / 32) x 4.0)
    int32_t soundBufferBytes;    // soundBufferChunks x pcmBytesPerChunk
    int32_t segmentBytes;        // soundBufferBytes / soundSegments
    int32_t firstBlockFrames;    // (d x 2) / channels: sample frames decoded from the chunk
    int32_t firstBlockBytes;     // channels x firstBlockFrames x 2: bytes of its PCM block
};

// Integer divisions truncate toward zero, as the scheduler's do. Not valid when the chunk holds
// fewer than 64 bytes (d / 32 would be 0: no frame rate and no buffer), when channels is not 1
// or 2, soundBufferChunks or soundSegments is below 1, a size does not fit 32 bits, or a
// segment would be empty.
SoundBlockSizing ComputeFirstSoundBlockSizing(int32_t chunkBytes, int32_t channels, int32_t sampleRate,
                                              int32_t soundBufferChunks, int32_t soundSegments);

// A later chunk of chunkBytes ADPCM bytes: frames = (chunkBytes x 2) / channels and bytes =
// channels x frames x 2. False for a negative size, a channel count other than 1 or 2, or a
// block that does not fit 32 bits.
bool ComputeNextSoundBlockSize(int32_t chunkBytes, int32_t channels, int32_t* frames, int32_t* bytes);
