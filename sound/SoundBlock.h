// The sound blocks of a movie: what its first sound chunk decides (PCM bytes per chunk, PCM slot
// minimum, sound buffer and segment sizes, the frame rate the sound implies), the size of every
// chunk's PCM block, and the one step that opens the AQD stream of the first chunk and the one
// that decodes a chunk into its block, silence where the stream has no frames left. The
// player's stream scheduler and rvxdec both size and fill sound through these, so the tool and
// the player always agree about a stream. Depends on the ADPCM library alone.
#pragma once

#include <cstdint>

#include "sound/Adpcm.h"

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

// A chunk of chunkBytes ADPCM bytes (a later chunk's whole payload, or the first chunk's data
// behind its header): frames = (chunkBytes x 2) / channels and bytes = channels x frames x 2.
// False for a negative size, a channel count other than 1 or 2, or a block that does not fit
// 32 bits.
bool ComputeNextSoundBlockSize(int32_t chunkBytes, int32_t channels, int32_t* frames, int32_t* bytes);

// Results of opening and filling (0 success).
enum : int32_t {
    SOUND_BLOCK_OK = 0,
    SOUND_BLOCK_SHORT_HEADER = 1,     // the first chunk is shorter than the 32-byte stream header
    SOUND_BLOCK_BAD_HEADER = 2,       // the ADPCM library refused the stream header (or is not ready)
    SOUND_BLOCK_LAYOUT_MISMATCH = 3,  // the stream's stereo flag disagrees with the movie's channels
    SOUND_BLOCK_NO_FRAME_RATE = 4,    // fewer than 32 ADPCM bytes behind the header: no frame rate
    SOUND_BLOCK_BAD_SIZE = 5,         // a negative chunk size, channels not 1 or 2, or a block
                                      // that does not fit 32 bits
    SOUND_BLOCK_SLOT_TOO_SMALL = 6,   // the destination holds fewer bytes than the block (or none)
    SOUND_BLOCK_DECODE_FAILED = 7,    // the ADPCM library refused to decode
};

// Opens the AQD stream of a movie's first sound chunk (chunkBytes bytes at chunk, header
// included) into *stream, for a movie of `channels` channels (1 or 2, from its header). Checks,
// in this order: the chunk holds the stream header (SHORT_HEADER); the library accepts it
// (BAD_HEADER, with the library's status in *adpcmStatus when given); the stream is stereo
// exactly when the movie has 2 channels (LAYOUT_MISMATCH: a block sized for one layout and
// decoded as the other would be read past the chunk and written past its slot); at least 32
// ADPCM bytes follow the header, a thirty-second of which set the frame rate (NO_FRAME_RATE).
// Adpcm_Init must have succeeded before. *stream is filled by the library whenever it accepts
// the header, also when a later check fails; it points into chunk.
int32_t OpenSoundBlockStream(const uint8_t* chunk, int32_t chunkBytes, int32_t channels, StreamDatas* stream,
                             int32_t* adpcmStatus = nullptr);

// Turns one chunk's ADPCM bytes (adpcmBytes at adpcm: the first chunk's data behind its header,
// or a later chunk's whole payload) into its PCM block at slot: the block of
// ComputeNextSoundBlockSize(adpcmBytes, channels), decoded while the stream has frames left and
// silence for every frame it lacks. The stream's data pointer is set to adpcm. Never reads past
// adpcmBytes nor writes past slotBytes, nor past the block: what the slot holds behind the block
// is left as it was. Stores the block's size through blockBytes. Fails, with nothing written and
// the stream unchanged, for a bad size (BAD_SIZE), a slot too small for the block
// (SLOT_TOO_SMALL), a stream whose layout disagrees with channels (LAYOUT_MISMATCH), or a decode
// the library refuses (DECODE_FAILED). Calling thread: the one that owns the stream.
int32_t FillSoundBlock(StreamDatas* stream, const uint8_t* adpcm, int32_t adpcmBytes, int32_t channels,
                       void* slot, int32_t slotBytes, int32_t* blockBytes);

// A few words for a result of OpenSoundBlockStream or FillSoundBlock.
const char* SoundBlockStatusText(int32_t status);
