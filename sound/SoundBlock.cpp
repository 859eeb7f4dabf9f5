// Sound sizing arithmetic, in 64 bits with every result checked to fit the 32-bit fields.
#include "engine/SoundBlockSizing.h"

#include <cstdint>
#include <limits>

namespace {

constexpr int32_t kStreamHeaderBytes = 32;

bool Fits(int64_t value) {
    return value >= 0 && value <= std::numeric_limits<int32_t>::max();
}

}  // namespace

SoundBlockSizing ComputeFirstSoundBlockSizing(int32_t chunkBytes, int32_t channels, int32_t sampleRate,
                                              int32_t soundBufferChunks, int32_t soundSegments) {
    SoundBlockSizing s{};
    s.valid = false;
    if (channels != 1 && channels != 2) return s;
    if (soundBufferChunks < 1 || soundSegments < 1) return s;
    const int64_t d = static_cast<int64_t>(chunkBytes) - kStreamHeaderBytes;
    if (d / 32 <= 0) return s;  // fewer than 64 bytes: d / 32 is 0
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
    s.soundFramesPerSecond =
        static_cast<float>(static_cast<double>(pcmBytesPerSecond) / (static_cast<double>(d / 32) * 4.0));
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
