// Round-trip quality of the AQD encoder and decoder on raw 16-bit PCM, and the signal-to-noise
// ratio of any decoded PCM against its source, so that compare.sh can set ours beside FFmpeg's.
//   aqd_quality roundtrip IN.s16 CHANNELS RATE [PATHS [SPREAD]]  SNR of encode + decode, and the time
//   aqd_quality snr REF.s16 TEST.s16                     SNR of TEST against REF
//   aqd_quality encode IN.s16 CHANNELS RATE OUT.aqd      the AQD stream, for the decode benchmark
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "authoring/AqdEncoder.h"

namespace {

std::vector<int16_t> ReadRaw(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return samples;
}

double Snr(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
    const size_t n = std::min(reference.size(), test.size());
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = reference[i];
        const double e = x - test[i];
        signal += x * x;
        noise += e * e;
    }
    if (noise == 0) return INFINITY;
    return 10.0 * std::log10(signal / noise);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "roundtrip" && argc >= 5) {
        const auto input = ReadRaw(argv[2]);
        AqdEncodeOptions options;
        if (argc >= 6) options.searchPaths = std::atoi(argv[5]);
        if (argc >= 7) options.codeSpread = std::atoi(argv[6]);
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        const auto stream =
            AqdEncoder::Encode(input, std::atoi(argv[3]), std::atoi(argv[4]), options, &error);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!stream) {
            std::fprintf(stderr, "aqd_quality: %s\n", error.c_str());
            return 1;
        }
        const auto decoded = AqdEncoder::Decode(*stream);
        std::printf("snr_db %.2f encode_s %.3f samples %zu bytes %zu\n", Snr(input, decoded), seconds,
                    input.size(), stream->bytes.size());
        return decoded.size() == input.size() ? 0 : 1;
    }
    if (mode == "encode" && argc == 6) {
        AqdEncodeOptions options;
        options.searchPaths = 1;  // the decoder's speed does not depend on the encoder's search
        std::string error;
        const auto stream =
            AqdEncoder::Encode(ReadRaw(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), options, &error);
        if (!stream) {
            std::fprintf(stderr, "aqd_quality: %s\n", error.c_str());
            return 1;
        }
        std::ofstream out(argv[5], std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream->bytes.data()),
                  static_cast<std::streamsize>(stream->bytes.size()));
        return out ? 0 : 1;
    }
    if (mode == "snr" && argc == 4) {
        std::printf("snr_db %.2f\n", Snr(ReadRaw(argv[2]), ReadRaw(argv[3])));
        return 0;
    }
    std::fprintf(stderr,
                 "usage: aqd_quality roundtrip IN.s16 CHANNELS RATE [PATHS [SPREAD]] | snr REF.s16 TEST.s16 "
                 "| encode IN.s16 CHANNELS RATE OUT.aqd\n");
    return 2;
}
