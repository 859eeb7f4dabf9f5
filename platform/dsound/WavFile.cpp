// PCM WAV files (see WavFile.h).
#include "platform/dsound/WavFile.h"

#include <cstring>

namespace {

// Stores the low `bytes` bytes of value, least significant first whatever the host's byte order;
// 0x1234 in 2 bytes becomes 34 12.
void PutLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

WAVEFORMATEX VvPcmWaveFormat(int32_t channels, int32_t samplesPerSec, int32_t bitsPerSample) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(samplesPerSec);
    format.wBitsPerSample = static_cast<WORD>(bitsPerSample);
    // One frame across all channels: 2 channels of 16 bits give 4 bytes, so 44100 frames a second
    // make 176400 bytes a second below.
    format.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    return format;
}

void VvWavHeader(const WAVEFORMATEX& format, uint32_t dataBytes, uint8_t header[kVvWavHeaderBytes]) {
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, so 1000 data bytes give 1036.
    // Past kVvWavMaxDataBytes the sum would wrap.
    PutLe(header + 4, dataBytes + 36, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe(header + 16, 16, 4);
    PutLe(header + 20, format.wFormatTag, 2);
    PutLe(header + 22, format.nChannels, 2);
    PutLe(header + 24, format.nSamplesPerSec, 4);
    PutLe(header + 28, format.nAvgBytesPerSec, 4);
    PutLe(header + 32, format.nBlockAlign, 2);
    PutLe(header + 34, format.wBitsPerSample, 2);
    std::memcpy(header + 36, "data", 4);
    PutLe(header + 40, dataBytes, 4);
}

bool VvWriteWav(std::FILE* out, const WAVEFORMATEX& format, const uint8_t* bytes, size_t size) {
    if (out == nullptr || (bytes == nullptr && size != 0) || size > kVvWavMaxDataBytes) return false;
    uint8_t header[kVvWavHeaderBytes];
    // The limit checked above keeps this cast from losing bits.
    VvWavHeader(format, static_cast<uint32_t>(size), header);
    if (std::fwrite(header, 1, sizeof header, out) != sizeof header) return false;
    return size == 0 || std::fwrite(bytes, 1, size, out) == size;
}

bool VvWriteWavFile(const char* path, const WAVEFORMATEX& format, const uint8_t* bytes, size_t size) {
    // Checked before the open, since "wb" empties an existing file; refused arguments leave it
    // untouched.
    if (path == nullptr || (bytes == nullptr && size != 0) || size > kVvWavMaxDataBytes) return false;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    bool ok = VvWriteWav(file, format, bytes, size);
    // Closing flushes buffered bytes, so a write error may first show here.
    if (std::fclose(file) != 0) ok = false;
    return ok;
}
