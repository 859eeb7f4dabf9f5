// Fuzz target: the sound path as the stream scheduler drives it. The input is the movie header's
// sound byte (bit 7 stereo, bits 6-5 the rate code, 0 no sound) followed by the payloads of the
// movie's sound chunks in order, each as a 32-bit little-endian length and that many bytes (a
// length beyond the input takes what is left). The first chunk opens the AQD stream and sizes
// the sound with the engine's own sizing; it and every later chunk are decoded into a PCM block
// of the size the sizing gives, and frames the stream does not have become silence. Every chunk
// and every block is allocated at exactly its size, so that ASan sees any byte read or written
// past one, and each block must come out exactly filled by sound and silence.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/PlayerParams.h"
#include "engine/SoundBlockSizing.h"
#include "fuzz/common/FuzzSupport.h"
#include "sound/Adpcm.h"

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

    // Decodes `frames` frames into the block and silences the frames the stream does not have,
    // as the scheduler does; the block must be filled to its last byte and no further. False
    // when the library refuses (the scheduler aborts the stream).
    bool DecodeInto(Block& block, int32_t frames, int32_t blockBytes) {
        int16_t* out = reinterpret_cast<int16_t*>(block.data);
        int32_t missing = 0;
        if (Adpcm_Decode(&out, &adpcm, frames, &missing) != ADPCM_OK) return false;
        const int64_t decoded = (reinterpret_cast<uint8_t*>(out) - block.data);
        if (missing > 0) std::memset(out, 0, static_cast<size_t>(missing) * channels * 2);
        if (decoded + int64_t{missing} * channels * 2 != blockBytes)
            FuzzFail("the decoded sound and its silence do not fill the PCM block exactly");
        return true;
    }

    // The first sound chunk (the scheduler's SendFirstSoundBlock). False: the stream ends here.
    bool First(const uint8_t* chunk, int32_t length) {
        if (Adpcm_Init(ADPCM_LIBRARY_VERSION) != ADPCM_OK) FuzzFail("the ADPCM library refuses its version");
        if (length < AQD_HEADER_BYTES || Adpcm_OpenStream(chunk, &adpcm) != ADPCM_OK) return false;
        const SoundBlockSizing sizing = ComputeFirstSoundBlockSizing(
            length, channels, sampleRate, params.soundBufferChunks, params.soundSegments);
        if (!sizing.valid) return false;
        Block block(static_cast<size_t>(sizing.firstBlockBytes));
        return DecodeInto(block, sizing.firstBlockFrames, sizing.firstBlockBytes);
    }

    // Every later sound chunk (the scheduler's SendNextSoundBlock). False: the stream ends here.
    bool Next(const uint8_t* chunk, int32_t length) {
        int32_t frames = 0;
        int32_t bytes = 0;
        if (!ComputeNextSoundBlockSize(length, channels, &frames, &bytes)) return false;
        Block block(static_cast<size_t>(bytes));
        if (adpcm.framesLeft == 0) {
            std::memset(block.data, 0, static_cast<size_t>(bytes));  // past the end of the stream
            return true;
        }
        adpcm.data = chunk;
        return DecodeInto(block, frames, bytes);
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
