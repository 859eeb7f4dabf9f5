// AQD streams made byte by byte for the ADPCM and sound block tests: a 32-byte stream header
// with the fields a test chooses followed by the ADPCM bytes, and repeatable random bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "sound/Adpcm.h"

// The stream header ("TARN_AQD", "1.20", frame count, frequency, predictors, flags) and `data`.
inline std::vector<uint8_t> MakeAqdStream(int32_t frames, int32_t flags, int32_t leftPredictor,
                                          int32_t rightPredictor, const std::vector<uint8_t>& data,
                                          int32_t frequency = 22050) {
    std::vector<uint8_t> bytes(AQD_HEADER_BYTES + data.size());
    std::copy(data.begin(), data.end(), bytes.begin() + AQD_HEADER_BYTES);
    std::memcpy(bytes.data(), "TARN_AQD", 8);
    std::memcpy(bytes.data() + 8, "1.20", 4);
    auto put = [&](int offset, int32_t value) {
        const auto u = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(u >> (8 * i));
    };
    put(12, frames);
    put(16, frequency);
    put(20, leftPredictor);
    put(24, rightPredictor);
    put(28, flags);
    return bytes;
}

// n bytes from a seeded generator: the same bytes on every run.
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}
