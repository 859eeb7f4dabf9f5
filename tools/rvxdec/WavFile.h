// A 16-bit PCM WAV file: the canonical 44-byte header and the samples.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

class WavFile {
public:
    // The 44-byte header for pcmBytes of 16-bit PCM with the channels and sample rate given.
    static std::vector<uint8_t> Header(int32_t channels, int32_t sampleRate, uint32_t pcmBytes);

    // Writes header and samples to out; false when writing fails.
    static bool Write(std::FILE* out, int32_t channels, int32_t sampleRate, const std::vector<uint8_t>& pcm);
};
