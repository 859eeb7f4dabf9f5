// AQD encoding by a path search over the decoder's own state machine: for each sample the best
// few decoder states are kept, and every block of samples is committed along the path of least
// squared error.
#include "authoring/AqdEncoder.h"

#include <algorithm>
#include <cstring>

#include "sound/Adpcm.h"

namespace {

constexpr int32_t kMaxPaths = 256;
constexpr int32_t kBlockSamples = 4096;

// One way of reaching a sample: the decoder state after it, the squared error so far, and how
// it was reached (the path it extends and the code it chose).
struct Candidate {
    int32_t predictor;
    int32_t index;
    int64_t error;
    uint16_t parent;
    uint8_t code;
};

struct Node {
    uint16_t parent;
    uint8_t code;
};

// Position of each code among the 16 reconstructions p + diff, from the most negative (code 15)
// to the most positive (code 7), and back.
constexpr int32_t kRankOfCode[16] = {8, 9, 10, 11, 12, 13, 14, 15, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr uint32_t kCodeOfRank[16] = {15, 14, 13, 12, 11, 10, 9, 8, 0, 1, 2, 3, 4, 5, 6, 7};

// The code plain IMA quantisation picks for a difference at a step size.
uint32_t NearestCode(int32_t difference, int32_t step) {
    uint32_t code = 0;
    if (difference < 0) {
        code = 8;
        difference = -difference;
    }
    if (difference >= step) {
        code |= 4;
        difference -= step;
    }
    if (difference >= step >> 1) {
        code |= 2;
        difference -= step >> 1;
    }
    if (difference >= step >> 2) code |= 1;
    return code;
}

// Codes (one per sample, 0..15) for one channel, from `predictor` and step index 0. For every
// sample each kept path is extended by the codes whose reconstructions lie nearest the sample
// (`spread` on either side of the plain IMA choice); of the extensions, one per predictor value
// survives (the same value with less error so far), and of those the `paths` cheapest. Every
// block of samples is then committed along its cheapest path.
std::vector<uint8_t> EncodeChannel(const std::vector<int16_t>& input, int32_t predictor, int32_t paths,
                                   int32_t spread) {
    std::vector<uint8_t> codes(input.size());
    std::vector<Node> history(static_cast<size_t>(kBlockSamples) * static_cast<size_t>(paths));
    std::vector<Candidate> current;
    std::vector<Candidate> next;
    current.reserve(static_cast<size_t>(paths));
    next.reserve(static_cast<size_t>(paths) * 16);
    // Which candidate holds each predictor value in this step: stamped so nothing is cleared.
    std::vector<uint32_t> stamp(65536, 0);
    std::vector<int32_t> holder(65536, 0);
    uint32_t generation = 0;
    Candidate start{predictor, 0, 0, 0, 0};

    for (size_t blockStart = 0; blockStart < input.size(); blockStart += kBlockSamples) {
        const size_t blockEnd = std::min(input.size(), blockStart + kBlockSamples);
        current.assign(1, start);
        for (size_t t = blockStart; t < blockEnd; ++t) {
            const int32_t target = input[t];
            next.clear();
            ++generation;
            for (size_t j = 0; j < current.size(); ++j) {
                const Candidate& from = current[j];
                const int32_t step = kAdpcmStepSizes[from.index];
                const int32_t centre = kRankOfCode[NearestCode(target - from.predictor, step)];
                const int32_t low = std::max(0, centre - spread);
                const int32_t high = std::min(15, centre + spread);
                for (int32_t rank = low; rank <= high; ++rank) {
                    const uint32_t code = kCodeOfRank[rank];
                    const int32_t value = from.predictor + AdpcmCodeDiff(step, code);
                    // Only codes that keep the predictor a 16-bit sample: the decoder never clamps.
                    if (value < -32768 || value > 32767) continue;
                    const int64_t miss = target - value;
                    const Candidate made{value, AdpcmNextIndex(from.index, code), from.error + miss * miss,
                                         static_cast<uint16_t>(j), static_cast<uint8_t>(code)};
                    const size_t key = static_cast<size_t>(value + 32768);
                    if (stamp[key] == generation) {
                        Candidate& held = next[static_cast<size_t>(holder[key])];
                        if (made.error < held.error) held = made;
                    } else {
                        stamp[key] = generation;
                        holder[key] = static_cast<int32_t>(next.size());
                        next.push_back(made);
                    }
                }
            }
            if (next.size() > static_cast<size_t>(paths)) {
                std::nth_element(next.begin(), next.begin() + (paths - 1), next.end(),
                                 [](const Candidate& a, const Candidate& b) { return a.error < b.error; });
                next.resize(static_cast<size_t>(paths));
            }
            Node* row = &history[(t - blockStart) * static_cast<size_t>(paths)];
            for (size_t j = 0; j < next.size(); ++j) row[j] = Node{next[j].parent, next[j].code};
            std::swap(current, next);
        }
        // Commit the block along its cheapest path, walking the parents back.
        size_t best = 0;
        for (size_t j = 1; j < current.size(); ++j) {
            if (current[j].error < current[best].error) best = j;
        }
        start = current[best];
        start.error = 0;
        size_t j = best;
        for (size_t t = blockEnd; t-- > blockStart;) {
            const Node& node = history[(t - blockStart) * static_cast<size_t>(paths) + j];
            codes[t] = node.code;
            j = node.parent;
        }
    }
    return codes;
}

void PutInt32(uint8_t* p, int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

}  // namespace

std::span<const uint8_t> AqdStream::Data() const {
    if (bytes.size() < static_cast<size_t>(AQD_HEADER_BYTES)) return {};
    return std::span<const uint8_t>(bytes).subspan(AQD_HEADER_BYTES);
}

std::optional<AqdStream> AqdEncoder::Encode(std::span<const int16_t> samples, int32_t channels,
                                            int32_t sampleRate, const AqdEncodeOptions& options,
                                            std::string* error) {
    auto fail = [&](const char* message) -> std::optional<AqdStream> {
        if (error) *error = message;
        return std::nullopt;
    };
    if (channels != 1 && channels != 2) return fail("AQD streams have 1 or 2 channels");
    if (samples.size() % static_cast<size_t>(channels) != 0) {
        return fail("the sample count is not a whole number of frames");
    }
    if (sampleRate < 1) return fail("the sample rate must be at least 1 Hz");
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    // The header's frame count and the engine's sizes are signed 32-bit.
    if (frames > static_cast<size_t>(INT32_MAX / 2)) return fail("too many sample frames for one stream");
    const int32_t paths = std::clamp(options.searchPaths, 1, kMaxPaths);

    std::vector<std::vector<uint8_t>> codes(static_cast<size_t>(channels));
    int32_t first[2] = {0, 0};
    for (int32_t c = 0; c < channels; ++c) {
        std::vector<int16_t> channel(frames);
        for (size_t f = 0; f < frames; ++f)
            channel[f] = samples[f * static_cast<size_t>(channels) + static_cast<size_t>(c)];
        first[c] = frames ? channel[0] : 0;
        codes[static_cast<size_t>(c)] =
            EncodeChannel(channel, first[c], paths, std::clamp(options.codeSpread, 0, 15));
    }

    AqdStream stream;
    stream.channels = channels;
    stream.sampleRate = sampleRate;
    stream.frames = static_cast<int32_t>(frames);
    const size_t dataBytes = channels == 2 ? frames : (frames + 1) / 2;
    stream.bytes.assign(static_cast<size_t>(AQD_HEADER_BYTES) + dataBytes, 0);
    uint8_t* header = stream.bytes.data();
    std::memcpy(header, "TARN_AQD", 8);
    std::memcpy(header + 8, "1.20", 4);
    PutInt32(header + 12, stream.frames);
    PutInt32(header + 16, sampleRate);
    PutInt32(header + 20, first[0]);
    PutInt32(header + 24, first[1]);
    PutInt32(header + 28, channels == 2 ? 1 : 0);

    uint8_t* data = header + AQD_HEADER_BYTES;
    if (channels == 2) {
        for (size_t f = 0; f < frames; ++f) data[f] = static_cast<uint8_t>(codes[0][f] << 4 | codes[1][f]);
    } else {
        // High nibble first; an odd last frame leaves a low nibble of 0 that is never decoded.
        for (size_t f = 0; f < frames; ++f) {
            data[f / 2] |= static_cast<uint8_t>((f & 1) ? codes[0][f] : codes[0][f] << 4);
        }
    }
    return stream;
}

std::vector<int16_t> AqdEncoder::Decode(const AqdStream& stream) {
    if (stream.bytes.size() < static_cast<size_t>(AQD_HEADER_BYTES)) return {};
    StreamDatas record{};
    if (Adpcm_Init(ADPCM_LIBRARY_VERSION) != ADPCM_OK) return {};
    if (Adpcm_OpenStream(stream.bytes.data(), &record) != ADPCM_OK) return {};
    // Never ask for more frames than the data holds.
    const size_t dataBytes = stream.bytes.size() - static_cast<size_t>(AQD_HEADER_BYTES);
    const size_t held = record.stereo ? dataBytes : dataBytes * 2;
    const int32_t frames =
        static_cast<int32_t>(std::min<size_t>(held, static_cast<size_t>(std::max(record.framesLeft, 0))));
    const int32_t channels = record.stereo ? 2 : 1;
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * static_cast<size_t>(channels) + 1);
    int16_t* out = pcm.data();
    int32_t missing = 0;
    if (Adpcm_Decode(&out, &record, frames, &missing) != ADPCM_OK) return {};
    pcm.resize(static_cast<size_t>(out - pcm.data()));
    return pcm;
}
