// AQD encoding by a small path search over the decoder's own state machine: for each sample the
// best few (predictor, step index) states are kept, and every block of samples is committed along
// the path of least squared error.
#include "authoring/AqdEncoder.h"

#include <algorithm>
#include <cstring>

#include "sound/Adpcm.h"

namespace {

constexpr int32_t kMaxPaths = 64;
constexpr int32_t kBlockSamples = 4096;

struct Path {
    int32_t predictor;
    int32_t index;
    int64_t error;
};

struct Node {
    uint8_t parent;
    uint8_t code;
};

// The best `limit` paths of one step, kept sorted by error, at most one per decoder state (two
// paths in the same state decode the future identically, so only the cheaper one matters).
class Beam {
public:
    explicit Beam(int32_t limit) : limit_(limit < 1 ? 1 : (limit > kMaxPaths ? kMaxPaths : limit)) {}

    void Clear() { size_ = 0; }
    int32_t Size() const { return size_; }
    const Path& At(int32_t i) const { return paths_[i]; }
    const Node& NodeAt(int32_t i) const { return nodes_[i]; }

    void Offer(const Path& path, Node node) {
        if (size_ > 0 && size_ == limit_ && path.error >= paths_[size_ - 1].error) return;
        int32_t slot = -1;
        for (int32_t i = 0; i < size_; ++i) {
            if (paths_[i].predictor == path.predictor && paths_[i].index == path.index) {
                if (paths_[i].error <= path.error) return;
                slot = i;
                break;
            }
        }
        if (slot < 0) slot = size_ < limit_ ? size_++ : size_ - 1;
        // Move the entry up to its place in error order.
        while (slot > 0 && paths_[slot - 1].error > path.error) {
            paths_[slot] = paths_[slot - 1];
            nodes_[slot] = nodes_[slot - 1];
            --slot;
        }
        paths_[slot] = path;
        nodes_[slot] = node;
    }

private:
    int32_t limit_;
    int32_t size_ = 0;
    Path paths_[kMaxPaths];
    Node nodes_[kMaxPaths];
};

// Codes (one per sample, 0..15) for one channel, starting from `predictor` and step index 0.
std::vector<uint8_t> EncodeChannel(const std::vector<int16_t>& input, int32_t predictor, int32_t paths) {
    std::vector<uint8_t> codes(input.size());
    std::vector<Node> history(static_cast<size_t>(kBlockSamples) * static_cast<size_t>(paths));
    Beam beams[2] = {Beam(paths), Beam(paths)};
    Path start{predictor, 0, 0};

    for (size_t blockStart = 0; blockStart < input.size(); blockStart += kBlockSamples) {
        const size_t blockEnd = std::min(input.size(), blockStart + kBlockSamples);
        Beam* current = &beams[0];
        Beam* next = &beams[1];
        current->Clear();
        current->Offer(start, Node{0, 0});
        for (size_t t = blockStart; t < blockEnd; ++t) {
            const int64_t target = input[t];
            next->Clear();
            for (int32_t j = 0; j < current->Size(); ++j) {
                const Path& from = current->At(j);
                const int32_t step = kAdpcmStepSizes[from.index];
                for (uint32_t code = 0; code < 16; ++code) {
                    const int32_t value = from.predictor + AdpcmCodeDiff(step, code);
                    // Only codes that keep the predictor a 16-bit sample: the decoder never clamps.
                    if (value < -32768 || value > 32767) continue;
                    const int64_t miss = target - value;
                    next->Offer(Path{value, AdpcmNextIndex(from.index, code), from.error + miss * miss},
                                Node{static_cast<uint8_t>(j), static_cast<uint8_t>(code)});
                }
            }
            Node* row = &history[(t - blockStart) * static_cast<size_t>(paths)];
            for (int32_t j = 0; j < next->Size(); ++j) row[j] = next->NodeAt(j);
            std::swap(current, next);
        }
        // Commit the block along its best path (index 0), walking the parents back.
        start = current->At(0);
        start.error = 0;
        int32_t j = 0;
        for (size_t t = blockEnd; t-- > blockStart;) {
            const Node& node =
                history[(t - blockStart) * static_cast<size_t>(paths) + static_cast<size_t>(j)];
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
        codes[static_cast<size_t>(c)] = EncodeChannel(channel, first[c], paths);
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
