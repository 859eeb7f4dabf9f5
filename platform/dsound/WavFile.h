// PCM WAV files: the canonical 44-byte header and whole files, in a DirectSound wave format. The
// one writer of WAV files for the recorder of what was played and for the tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/dsound.h"

// The bytes of the canonical header: RIFF, WAVE, a 16-byte fmt chunk, and the data chunk's head.
constexpr size_t kVvWavHeaderBytes = 44;
// The most data bytes a WAV file holds (its RIFF size is 32 bits and counts 36 header bytes).
constexpr uint64_t kVvWavMaxDataBytes = 0xFFFFFFFFu - 36;

// The wave format of interleaved little-endian PCM of that many channels, rate and bits.
WAVEFORMATEX VvPcmWaveFormat(int32_t channels, int32_t samplesPerSec, int32_t bitsPerSample = 16);

// Fills the header for dataBytes of samples in format.
void VvWavHeader(const WAVEFORMATEX& format, uint32_t dataBytes, uint8_t header[kVvWavHeaderBytes]);

// Writes the header and size bytes of samples to out (which stays open). False when writing
// fails or size is more than a WAV file holds (nothing written then).
bool VvWriteWav(std::FILE* out, const WAVEFORMATEX& format, const uint8_t* bytes, size_t size);

// Makes (or replaces) the file at path holding the header and size bytes of samples. False when
// it cannot be made or written.
bool VvWriteWavFile(const char* path, const WAVEFORMATEX& format, const uint8_t* bytes, size_t size);
