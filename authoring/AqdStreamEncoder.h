// The AQD encoder for a stream whose length is not known in advance: samples go in as they come,
// ADPCM bytes come out a block behind, and the stream header is made at the end with the real
// frame count. Fed the same samples, it writes the same bytes as AqdEncoder::Encode.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "authoring/AqdChannelSearch.h"
#include "authoring/AqdEncoder.h"
#include "sound/Adpcm.h"

// Not thread-safe; one encoder per stream. Memory does not grow with the stream's length: it is
// the search's own state plus the bytes not yet taken.
class AqdStreamEncoder {
public:
    // channels 1 or 2 (others are taken as 1), the rate written in the header.
    AqdStreamEncoder(int32_t channels, int32_t sampleRate, const AqdEncodeOptions& options = {});

    // Adds interleaved samples (a whole number of frames; a stray last sample is ignored).
    void Push(std::span<const int16_t> samples);
    // Ends the stream: the codes of the last open block become bytes (mono: an odd last frame
    // leaves a low nibble of 0 that is never decoded).
    void Finish();

    // ADPCM bytes made and not yet taken, in stream order.
    std::span<const uint8_t> Pending() const;
    // Forgets the first n pending bytes (at most all of them).
    void Consume(size_t n);

    // Sample frames pushed so far (per channel).
    int64_t Frames() const { return frames_; }
    int32_t Channels() const { return channels_; }
    int32_t SampleRate() const { return sampleRate_; }
    // The stream header for the frames pushed so far (the initial predictors are the first
    // frame's samples, 0 before any).
    std::array<uint8_t, AQD_HEADER_BYTES> Header() const;

private:
    void Pack(bool last);

    int32_t channels_;
    int32_t sampleRate_;
    AqdEncodeOptions options_;
    int64_t frames_ = 0;
    int32_t first_[2] = {0, 0};
    std::unique_ptr<AqdChannelSearch> search_[2];
    std::vector<uint8_t> codes_[2];  // codes not yet packed into bytes
    std::vector<int16_t> channel_;   // one channel's samples of a push
    std::vector<uint8_t> bytes_;
    size_t taken_ = 0;  // bytes_ before this were consumed
};
