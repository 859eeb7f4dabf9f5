// Streaming AQD encoding: each channel's search fed piece by piece, its committed codes packed into
// bytes as soon as both channels (stereo) or two samples (mono) have them.
#include "authoring/AqdStreamEncoder.h"

#include <algorithm>

#include "sound/Adpcm.h"

// Push separates the channels and feeds their searches, which hold codes back until a block of
// 4096 samples is complete; Pack turns released codes into bytes, read through Pending and dropped
// through Consume. Finish releases the partial block and belongs after the last Push, and Header
// is final only then, since it carries the frame count so far.
AqdStreamEncoder::AqdStreamEncoder(int32_t channels, int32_t sampleRate, const AqdEncodeOptions& options)
    : channels_(channels == 2 ? 2 : 1), sampleRate_(sampleRate), options_(options) {}

void AqdStreamEncoder::Push(std::span<const int16_t> samples) {
    const size_t channels = static_cast<size_t>(channels_);
    const size_t frames = samples.size() / channels;
    if (frames == 0) return;
    // The searches wait for the first frame because its samples are their starting predictors, the
    // same values Header writes.
    if (frames_ == 0) {
        for (size_t c = 0; c < channels; ++c) {
            first_[c] = samples[c];
            search_[c] =
                std::make_unique<AqdChannelSearch>(first_[c], options_.searchPaths, options_.codeSpread);
        }
    }
    channel_.resize(frames);
    for (size_t c = 0; c < channels; ++c) {
        for (size_t f = 0; f < frames; ++f) channel_[f] = samples[f * channels + c];
        search_[c]->Push(channel_, codes_[c]);
    }
    frames_ += static_cast<int64_t>(frames);
    Pack(false);
}

void AqdStreamEncoder::Finish() {
    for (int32_t c = 0; c < channels_; ++c) {
        if (search_[c]) search_[c]->Finish(codes_[c]);
    }
    Pack(true);
}

void AqdStreamEncoder::Pack(bool last) {
    // Taken bytes are erased only once they make up half the buffer, which limits moving: of 100
    // bytes, 40 taken stay and 50 go. Spans from an earlier Pending are invalid after this.
    if (taken_ > 0 && taken_ * 2 >= bytes_.size()) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(taken_));
        taken_ = 0;
    }
    if (channels_ == 2) {
        // Both searches commit at the same sample counts, so their codes come in step.
        const size_t n = std::min(codes_[0].size(), codes_[1].size());
        for (size_t i = 0; i < n; ++i)
            bytes_.push_back(static_cast<uint8_t>(codes_[0][i] << 4 | codes_[1][i]));
        codes_[0].erase(codes_[0].begin(), codes_[0].begin() + static_cast<ptrdiff_t>(n));
        codes_[1].erase(codes_[1].begin(), codes_[1].begin() + static_cast<ptrdiff_t>(n));
        return;
    }
    std::vector<uint8_t>& codes = codes_[0];
    // Full blocks give an even number of codes, so one is left over only after Finish.
    const size_t pairs = codes.size() / 2;
    for (size_t i = 0; i < pairs; ++i)
        bytes_.push_back(static_cast<uint8_t>(codes[2 * i] << 4 | codes[2 * i + 1]));
    codes.erase(codes.begin(), codes.begin() + static_cast<ptrdiff_t>(pairs * 2));
    if (last && !codes.empty()) {
        bytes_.push_back(static_cast<uint8_t>(codes[0] << 4));
        codes.clear();
    }
}

std::span<const uint8_t> AqdStreamEncoder::Pending() const {
    return std::span<const uint8_t>(bytes_).subspan(taken_);
}

void AqdStreamEncoder::Consume(size_t n) {
    // The limit keeps taken_ within bytes_, as the subspan in Pending requires.
    taken_ += std::min(n, bytes_.size() - taken_);
}

std::array<uint8_t, AQD_HEADER_BYTES> AqdStreamEncoder::Header() const {
    std::array<uint8_t, AQD_HEADER_BYTES> header{};
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(frames_, INT32_MAX / 2));
    AqdEncoder::WriteHeader(header.data(), frames, sampleRate_, first_[0], channels_ == 2 ? first_[1] : 0,
                            channels_);
    return header;
}
