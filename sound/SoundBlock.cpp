// Sound block arithmetic, in 64 bits with every result checked to fit the 32-bit fields, and the
// opening and filling of blocks, which check the stream's layout against the movie's channel
// count before a byte is decoded.
#include "sound/SoundBlock.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t kStreamHeaderBytes = AQD_HEADER_BYTES;
// The frame rate divides by a thirty-second of the first chunk's ADPCM data.
constexpr int32_t kFrameRateParts = 32;

bool Fits(int64_t value) {
    return value >= 0 && value <= std::numeric_limits<int32_t>::max();
}

bool LayoutAgrees(const StreamDatas& stream, int32_t channels) {
    return (stream.stereo != 0) == (channels == 2);
}

}  // namespace

SoundBlockSizing ComputeFirstSoundBlockSizing(int32_t chunkBytes, int32_t channels, int32_t sampleRate,
                                              int32_t soundBufferChunks, int32_t soundSegments) {
    SoundBlockSizing s{};
    s.valid = false;
    if (channels != 1 && channels != 2) return s;
    if (soundBufferChunks < 1 || soundSegments < 1) return s;
    const int64_t d = static_cast<int64_t>(chunkBytes) - kStreamHeaderBytes;
    if (d / kFrameRateParts <= 0) return s;  // fewer than 64 bytes: d / 32 is 0
    const int64_t pcmBytesPerChunk = channels * d * 2;
    const int64_t soundBufferBytes = pcmBytesPerChunk * soundBufferChunks;
    const int64_t frames = (d * 2) / channels;
    const int64_t firstBlockBytes = channels * frames * 2;
    if (!Fits(pcmBytesPerChunk) || !Fits(soundBufferBytes) || !Fits(firstBlockBytes)) return s;
    const int64_t segmentBytes = soundBufferBytes / soundSegments;
    if (segmentBytes < 1) return s;

    s.adpcmBytes = static_cast<int32_t>(d);
    s.pcmBytesPerChunk = static_cast<int32_t>(pcmBytesPerChunk);
    s.pcmSlotMinimum = static_cast<int32_t>(pcmBytesPerChunk / 32);
    // The numerator is the PCM bytes per second; (d / 32) x 4 the PCM of a thirty-second of the
    // chunk's ADPCM data, so a first chunk holding the sound of 32 frames gives the frame rate.
    const int64_t pcmBytesPerSecond = static_cast<int64_t>(sampleRate) * channels * 2;
    s.soundFramesPerSecond = static_cast<float>(static_cast<double>(pcmBytesPerSecond) /
                                                (static_cast<double>(d / kFrameRateParts) * 4.0));
    s.soundBufferBytes = static_cast<int32_t>(soundBufferBytes);
    s.segmentBytes = static_cast<int32_t>(segmentBytes);
    s.firstBlockFrames = static_cast<int32_t>(frames);
    s.firstBlockBytes = static_cast<int32_t>(firstBlockBytes);
    s.valid = true;
    return s;
}

bool ComputeNextSoundBlockSize(int32_t chunkBytes, int32_t channels, int32_t* frames, int32_t* bytes) {
    if (chunkBytes < 0 || (channels != 1 && channels != 2) || frames == nullptr || bytes == nullptr)
        return false;
    const int64_t f = (static_cast<int64_t>(chunkBytes) * 2) / channels;
    const int64_t b = channels * f * 2;
    if (!Fits(f) || !Fits(b)) return false;
    *frames = static_cast<int32_t>(f);
    *bytes = static_cast<int32_t>(b);
    return true;
}

int32_t OpenSoundBlockStream(const uint8_t* chunk, int32_t chunkBytes, int32_t channels, StreamDatas* stream,
                             int32_t* adpcmStatus) {
    if (adpcmStatus != nullptr) *adpcmStatus = ADPCM_OK;
    // The header carries no length of its own: a shorter chunk would have it read past its end.
    if (chunk == nullptr || chunkBytes < kStreamHeaderBytes) return SOUND_BLOCK_SHORT_HEADER;
    const int32_t status = Adpcm_OpenStream(chunk, stream);
    if (status != ADPCM_OK) {
        if (adpcmStatus != nullptr) *adpcmStatus = status;
        return SOUND_BLOCK_BAD_HEADER;
    }
    if (!LayoutAgrees(*stream, channels)) return SOUND_BLOCK_LAYOUT_MISMATCH;
    if ((chunkBytes - kStreamHeaderBytes) / kFrameRateParts == 0) return SOUND_BLOCK_NO_FRAME_RATE;
    return SOUND_BLOCK_OK;
}

int32_t FillSoundBlock(StreamDatas* stream, const uint8_t* adpcm, int32_t adpcmBytes, int32_t channels,
                       void* slot, int32_t slotBytes, int32_t* blockBytes) {
    int32_t frames = 0;
    int32_t bytes = 0;
    if (stream == nullptr || !ComputeNextSoundBlockSize(adpcmBytes, channels, &frames, &bytes))
        return SOUND_BLOCK_BAD_SIZE;
    if (bytes > 0 && (slot == nullptr || slotBytes < bytes)) return SOUND_BLOCK_SLOT_TOO_SMALL;
    // A stream of the other layout would read twice the chunk's bytes or write twice the block.
    if (!LayoutAgrees(*stream, channels)) return SOUND_BLOCK_LAYOUT_MISMATCH;

    auto* const block = static_cast<uint8_t*>(slot);
    int16_t* out = static_cast<int16_t*>(slot);
    if (bytes > 0 && stream->framesLeft > 0) {
        // With the layouts agreeing, `frames` frames take at most adpcmBytes bytes (stereo one a
        // frame, mono two frames a byte) and exactly `bytes` bytes of PCM.
        const uint8_t* const previous = stream->data;
        stream->data = adpcm;
        if (Adpcm_Decode(&out, stream, frames, nullptr) != ADPCM_OK) {
            stream->data = previous;
            return SOUND_BLOCK_DECODE_FAILED;
        }
    } else {
        stream->data = adpcm;
    }
    // Every frame the stream lacks is silence, up to the block's end and never beyond it.
    const int64_t decodedBytes = reinterpret_cast<uint8_t*>(out) - block;
    if (bytes > decodedBytes) std::memset(block + decodedBytes, 0, static_cast<size_t>(bytes - decodedBytes));
    if (blockBytes != nullptr) *blockBytes = bytes;
    return SOUND_BLOCK_OK;
}

const char* SoundBlockStatusText(int32_t status) {
    switch (status) {
        case SOUND_BLOCK_OK:
            return "no fault";
        case SOUND_BLOCK_SHORT_HEADER:
            return "the first sound chunk is shorter than its 32-byte stream header";
        case SOUND_BLOCK_BAD_HEADER:
            return "the sound stream header is not an AQD 1.20 header";
        case SOUND_BLOCK_LAYOUT_MISMATCH:
            return "the sound stream's channel layout disagrees with the movie header's channel count";
        case SOUND_BLOCK_NO_FRAME_RATE:
            return "the first sound chunk holds fewer than 32 ADPCM bytes, too few to give a frame rate";
        case SOUND_BLOCK_BAD_SIZE:
            return "the sound chunk's size gives no PCM block";
        case SOUND_BLOCK_SLOT_TOO_SMALL:
            return "the PCM slot is smaller than the sound block";
        case SOUND_BLOCK_DECODE_FAILED:
            return "the sound stream cannot be decoded";
        default:
            return "unknown sound block fault";
    }
}
