// The AQD sound encoder: turns signed 16-bit PCM (mono or stereo) into an AQD stream, the IMA
// ADPCM stream with its 32-byte header that a movie's sound chunks carry and the ADPCM library
// decodes. Authoring side: used by tools and test fixtures, never by the player.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// An encoded stream as it is stored: the 32-byte header followed by the ADPCM data.
struct AqdStream {
    int32_t channels = 1;        // 1 or 2
    int32_t sampleRate = 0;      // Hz, as written in the header
    int32_t frames = 0;          // sample frames per channel, as written in the header
    std::vector<uint8_t> bytes;  // header + ADPCM data (mono: 2 frames a byte; stereo: 1)

    // The ADPCM data behind the header.
    std::span<const uint8_t> Data() const;
};

struct AqdEncodeOptions {
    // Candidate code paths kept per sample while choosing codes (1 to 256; 1 = the best code for
    // each sample on its own; more looks further ahead, at a cost in time roughly linear in it).
    int32_t searchPaths = 32;
    // Codes tried per path and sample: the plain IMA choice and this many reconstructions on
    // either side of it (0 to 15; 15 tries all 16 codes).
    int32_t codeSpread = 1;
};

class AqdEncoder {
public:
    // Encodes `samples` (interleaved left, right when channels is 2). The decoder's arithmetic is
    // modelled exactly: every code is chosen among those that keep the predictor inside
    // -32768..32767, so the decoded stream never wraps, minimising the squared error. The header
    // holds "TARN_AQD", "1.20", the frame count, the rate, the first sample of each channel as
    // initial predictor (right 0 for mono) and flags 1 for stereo, 0 for mono.
    // Returns nothing and sets *error (when given) for bad arguments: channels other than 1 or 2,
    // a sample count that is not a whole number of frames, a rate below 1, too many frames.
    static std::optional<AqdStream> Encode(std::span<const int16_t> samples, int32_t channels,
                                           int32_t sampleRate, const AqdEncodeOptions& options = {},
                                           std::string* error = nullptr);

    // The 32-byte stream header at `header`: "TARN_AQD", "1.20", the frame count, the rate, the
    // initial predictors (right 0 for mono) and the flags (1 stereo, 0 mono).
    static void WriteHeader(uint8_t* header, int32_t frames, int32_t sampleRate, int32_t firstLeft,
                            int32_t firstRight, int32_t channels);

    // The samples the ADPCM library decodes from `stream` (the encoder's reconstruction), for
    // measuring quality. Empty when the stream cannot be opened.
    static std::vector<int16_t> Decode(const AqdStream& stream);
};
