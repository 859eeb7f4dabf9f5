// Decode throughput of the ADPCM library in samples per second, mono and stereo, decoding a
// stream the way the engine does (one call per movie frame's chunk) and in one call.
//   vv_bench_adpcm [--aqd=STREAM.aqd] [Google Benchmark flags]
// Without --aqd it decodes 60 s of a generated 44100 Hz stream (mono and stereo); with it, the
// given stream (compare.sh passes the same sound that FFmpeg decodes beside it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "authoring/AqdEncoder.h"
#include "sound/Adpcm.h"

namespace {

// Measures ADPCM decoding by registering one routine, DecodeStream, under several names that
// differ in channel count and in the frames asked for per call. main has to take --aqd out of the
// arguments and fill g_given before it registers or runs a benchmark, because that vector decides
// both which benchmarks exist and what Stream returns. DecodeStream opens the stream once to learn
// its size and channels, then reopens it in every timed pass so that each pass decodes the same
// sound.
std::vector<uint8_t> g_given;  // a stream named with --aqd

std::vector<uint8_t> GeneratedStream(int32_t channels) {
    const int32_t rate = 44100;
    const int32_t frames = rate * 60;
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (int32_t f = 0; f < frames; ++f) {
        const double t = double(f) / rate;
        // Starts at 1 and falls to about 0.22 (e to the power -1.5) before it restarts, every half
        // second.
        const double envelope = std::exp(-3.0 * std::fmod(t, 0.5));
        for (int32_t c = 0; c < channels; ++c) {
            const double v = std::sin(2 * M_PI * 220.0 * (c + 1) * t) + 0.5 * std::sin(2 * M_PI * 277.2 * t) +
                             0.3 * std::sin(2 * M_PI * 329.6 * (c + 2) * t);
            // The three sines add up to at most 1.8, so the peak is below 16200 and fits 16 bits.
            pcm[static_cast<size_t>(f) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(9000.0 * envelope * v);
        }
    }
    AqdEncodeOptions options;
    options.searchPaths = 1;
    return AqdEncoder::Encode(pcm, channels, rate, options)->bytes;
}

// Both generated streams are built on the first call, whichever is asked for, and kept for the
// rest of the run. With a given stream they stay empty and channels is ignored. g_given has to be
// final before the first call, since the statics are set only once.
const std::vector<uint8_t>& Stream(int32_t channels) {
    static const std::vector<uint8_t> mono = g_given.empty() ? GeneratedStream(1) : std::vector<uint8_t>();
    static const std::vector<uint8_t> stereo = g_given.empty() ? GeneratedStream(2) : std::vector<uint8_t>();
    if (!g_given.empty()) return g_given;
    return channels == 2 ? stereo : mono;
}

// framesPerCall 0: the whole stream in one call.
void DecodeStream(benchmark::State& state, int32_t channels, int32_t framesPerCall) {
    // Fetched ahead of the timed loop, so generating and encoding the sound is not measured.
    const auto& stream = Stream(channels);
    if (Adpcm_Init(ADPCM_LIBRARY_VERSION) != 0) {
        state.SkipWithError("Adpcm_Init failed");
        return;
    }
    StreamDatas record{};
    // This first open checks the stream and supplies the length and channel count that size the
    // output buffer.
    if (Adpcm_OpenStream(stream.data(), &record) != 0) {
        state.SkipWithError("not an AQD stream");
        return;
    }
    // Taken from the stream and not from the argument, which is 0 for a given stream.
    const int32_t streamChannels = record.stereo ? 2 : 1;
    const int32_t frames = record.framesLeft;
    // The extra sample keeps the buffer from being empty when the stream has no frames.
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * static_cast<size_t>(streamChannels) + 1);
    for (auto _ : state) {
        // The record and the output pointer are reset once per pass and not between chunk calls,
        // so the chunks of a pass carry on one decode.
        Adpcm_OpenStream(stream.data(), &record);
        int16_t* out = pcm.data();
        int32_t missing = 0;
        if (framesPerCall == 0) {
            Adpcm_Decode(&out, &record, frames, &missing);
        } else {
            // The generated 60 s hold 2646000 frames, which makes exactly 900 calls of 2940.
            for (int32_t done = 0; done < frames; done += framesPerCall) {
                Adpcm_Decode(&out, &record, framesPerCall, &missing);
            }
        }
        // Together these make the compiler treat the decoded samples as read, so it cannot drop
        // the writes.
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
    }
    const double samples = double(frames) * streamChannels;
    // The count is for one pass; the flag multiplies it by the iterations and divides by the time.
    // A stereo frame counts as two samples, so generated stereo has 5292000 a pass.
    state.counters["samples_per_s"] =
        benchmark::Counter(samples, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["channels"] = streamChannels;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    // Starts at 0 because the benchmark library expects the program name in front of the flags.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--aqd=", 6) == 0) {
            std::ifstream in(argv[i] + 6, std::ios::binary);
            g_given.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // Only the length is checked here; a file that is long enough but no AQD stream is
            // reported later by DecodeStream.
            if (g_given.size() < static_cast<size_t>(AQD_HEADER_BYTES)) {
                std::fprintf(stderr, "vv_bench_adpcm: %s is not an AQD stream\n", argv[i] + 6);
                return 2;
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    // One movie frame's chunk at 15 frames per second of 44100 Hz sound: 2940 frames.
    if (g_given.empty()) {
        benchmark::RegisterBenchmark("Decode/mono/per-chunk", DecodeStream, 1, 2940)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Decode/mono/one-call", DecodeStream, 1, 0)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Decode/stereo/per-chunk", DecodeStream, 2, 2940)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Decode/stereo/one-call", DecodeStream, 2, 0)
            ->Unit(benchmark::kMillisecond);
    } else {
        // The channel argument 0 is a placeholder, as DecodeStream reads the real count from the
        // stream.
        benchmark::RegisterBenchmark("Decode/given/per-chunk", DecodeStream, 0, 2940)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Decode/given/one-call", DecodeStream, 0, 0)
            ->Unit(benchmark::kMillisecond);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
