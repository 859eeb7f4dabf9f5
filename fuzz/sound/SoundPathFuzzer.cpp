// Fuzz target: the sound path as the stream scheduler drives it. The input is the movie header's
// sound byte (bit 7 stereo, bits 6-5 the rate code, 0 no sound) followed by the payloads of the
// movie's sound chunks in order, each as a 32-bit little-endian length and that many bytes (a
// length beyond the input takes what is left). The first chunk opens the AQD stream and sizes
// the sound, and every chunk is turned into its PCM block, through the very calls the scheduler
// and rvxdec make (sound/SoundBlock.h). Every chunk and every block is allocated at exactly its
// size, so that ASan sees any byte read or written past one; each block starts as a pattern and
// must come out as the stream's frames and then silence to its last byte.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/PlayerParams.h"
#include "fuzz/common/FuzzSupport.h"
#include "sound/Adpcm.h"
#include "sound/SoundBlock.h"

namespace {

// Exactly `bytes` bytes of heap (a distinct allocation also for 0), freed by the owner.
struct Block {
    explicit Block(size_t bytes) : data(static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes))) {
        if (data == nullptr) FuzzFail("out of memory");
    }
    ~Block() { std::free(data); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    uint8_t* data;
};

// The scheduler's state for one movie's sound.
struct SoundPath {
    int32_t channels = 1;
    int32_t sampleRate = 0;
    PlayerParams params;
    bool opened = false;
    StreamDatas adpcm{};

    // Fills the block (exactly blockBytes, patterned first) from the chunk's ADPCM bytes as the
    // scheduler does: the stream's frames, then silence, to the block's last byte and no further.
    // False when the fill is refused (the scheduler aborts the stream).
    bool FillInto(const uint8_t* adpcmBytes, int32_t length, int32_t blockBytes) {
        Block block(static_cast<size_t>(blockBytes));
        std::memset(block.data, 0xA5, static_cast<size_t>(blockBytes));
        const int64_t framesBefore = std::max<int64_t>(adpcm.framesLeft, 0);
        int32_t filled = -1;
        if (FillSoundBlock(&adpcm, adpcmBytes, length, channels, block.data, blockBytes, &filled) !=
            SOUND_BLOCK_OK) {
            return false;
        }
        if (filled != blockBytes) FuzzFail("the PCM block is not of the size its chunk stands for");
        const int64_t frameBytes = int64_t{channels} * 2;
        const int64_t decodedBytes = std::min<int64_t>(framesBefore * frameBytes, blockBytes);
        for (int64_t i = decodedBytes; i < blockBytes; ++i) {
            if (block.data[i] != 0)
                FuzzFail("the frames the stream lacks are not silence to the block's end");
        }
        return true;
    }

    // The first sound chunk (the scheduler's SendFirstSoundBlock). False: the stream ends here.
    bool First(const uint8_t* chunk, int32_t length) {
        if (Adpcm_Init(ADPCM_LIBRARY_VERSION) != ADPCM_OK) FuzzFail("the ADPCM library refuses its version");
        if (OpenSoundBlockStream(chunk, length, channels, &adpcm) != SOUND_BLOCK_OK) return false;
        const SoundBlockSizing sizing = ComputeFirstSoundBlockSizing(
            length, channels, sampleRate, params.soundBufferChunks, params.soundSegments);
        if (!sizing.valid) return false;
        return FillInto(chunk + AQD_HEADER_BYTES, sizing.adpcmBytes, sizing.firstBlockBytes);
    }

    // Every later sound chunk (the scheduler's SendNextSoundBlock). False: the stream ends here.
    bool Next(const uint8_t* chunk, int32_t length) {
        int32_t frames = 0;
        int32_t bytes = 0;
        if (!ComputeNextSoundBlockSize(length, channels, &frames, &bytes)) return false;
        return FillInto(chunk, length, bytes);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The movie reader's reading of the header's sound byte (sign-extended, as it is stored).
    const int32_t audioFlags = static_cast<int8_t>(data[0]);
    if (audioFlags == 0) return 0;  // no sound: the scheduler never decodes a sound chunk
    SoundPath sound;
    sound.channels = (audioFlags & 0x80) != 0 ? 2 : 1;
    sound.sampleRate = 11025 * ((audioFlags >> 4) & 6);

    size_t at = 1;
    while (size - at >= 4) {
        uint32_t length = 0;
        std::memcpy(&length, data + at, 4);
        at += 4;
        if (length > size - at) length = static_cast<uint32_t>(size - at);
        // The chunk's data alone, at exactly its size: the buffer holds no fill bytes to read.
        Block chunk(length);
        if (length > 0) std::memcpy(chunk.data, data + at, length);
        at += length;
        const bool first = !sound.opened;
        sound.opened = true;
        if (!(first ? sound.First(chunk.data, static_cast<int32_t>(length))
                    : sound.Next(chunk.data, static_cast<int32_t>(length))))
            break;
    }
    return 0;
}
