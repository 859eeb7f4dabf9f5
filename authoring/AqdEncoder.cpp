// AQD encoding of a whole stream at once: each channel through the code search, then the header
// and the packed codes.
#include "authoring/AqdEncoder.h"

#include <algorithm>
#include <cstring>

#include "authoring/AqdChannelSearch.h"
#include "sound/Adpcm.h"

namespace {

// Encode checks its arguments, splits the interleaved samples into channels, gets one 4-bit code
// per sample from EncodeChannel and packs the codes two to a byte behind the header. WriteHeader
// lays out that header, with PutInt32 storing each integer lowest byte first whatever the host's
// byte order: 22050 is 0x5622 and becomes 22 56 00 00. Decode runs a finished stream back through
// the ADPCM library, so its result can be compared with the input.
void PutInt32(uint8_t* p, int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Codes for one channel, the whole channel searched in one piece.
std::vector<uint8_t> EncodeChannel(const std::vector<int16_t>& input, int32_t predictor, int32_t paths,
                                   int32_t spread) {
    // The search releases codes a whole block at a time, so Finish is needed for the last partial
    // block; after it there is exactly one code per input sample.
    std::vector<uint8_t> codes;
    codes.reserve(input.size());
    AqdChannelSearch search(predictor, paths, spread);
    search.Push(input, codes);
    search.Finish(codes);
    return codes;
}

}  // namespace

std::span<const uint8_t> AqdStream::Data() const {
    // The view points into bytes and holds only until they change. The size test comes first
    // because subspan must not start past the end.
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
    // This test comes first because the next ones divide by the channel count.
    if (channels != 1 && channels != 2) return fail("AQD streams have 1 or 2 channels");
    if (samples.size() % static_cast<size_t>(channels) != 0) {
        return fail("the sample count is not a whole number of frames");
    }
    if (sampleRate < 1) return fail("the sample rate must be at least 1 Hz");
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    // The header's frame count and the engine's sizes are signed 32-bit.
    if (frames > static_cast<size_t>(INT32_MAX / 2)) return fail("too many sample frames for one stream");
    const int32_t paths = std::clamp(options.searchPaths, 1, AqdChannelSearch::kMaxPaths);

    std::vector<std::vector<uint8_t>> codes(static_cast<size_t>(channels));
    int32_t first[2] = {0, 0};
    for (int32_t c = 0; c < channels; ++c) {
        std::vector<int16_t> channel(frames);
        for (size_t f = 0; f < frames; ++f)
            channel[f] = samples[f * static_cast<size_t>(channels) + static_cast<size_t>(c)];
        // The same value starts the search and goes into the header, so the decoder begins from
        // the predictor the codes were chosen for. An empty input uses 0 and yields a header
        // alone.
        first[c] = frames ? channel[0] : 0;
        codes[static_cast<size_t>(c)] =
            EncodeChannel(channel, first[c], paths, std::clamp(options.codeSpread, 0, 15));
    }

    AqdStream stream;
    stream.channels = channels;
    stream.sampleRate = sampleRate;
    stream.frames = static_cast<int32_t>(frames);
    // Five frames take 5 bytes in stereo, and (5 + 1) / 2 = 3 in mono.
    const size_t dataBytes = channels == 2 ? frames : (frames + 1) / 2;
    // The zero fill matters for mono, whose nibbles are ORed into place.
    stream.bytes.assign(static_cast<size_t>(AQD_HEADER_BYTES) + dataBytes, 0);
    uint8_t* header = stream.bytes.data();
    WriteHeader(header, stream.frames, sampleRate, first[0], first[1], channels);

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

void AqdEncoder::WriteHeader(uint8_t* header, int32_t frames, int32_t sampleRate, int32_t firstLeft,
                             int32_t firstRight, int32_t channels) {
    std::memcpy(header, "TARN_AQD", 8);
    std::memcpy(header + 8, "1.20", 4);
    PutInt32(header + 12, frames);
    PutInt32(header + 16, sampleRate);
    PutInt32(header + 20, firstLeft);
    PutInt32(header + 24, firstRight);
    PutInt32(header + 28, channels == 2 ? 1 : 0);
}

std::vector<int16_t> AqdEncoder::Decode(const AqdStream& stream) {
    if (stream.bytes.size() < static_cast<size_t>(AQD_HEADER_BYTES)) return {};
    StreamDatas record{};
    if (Adpcm_Init(ADPCM_LIBRARY_VERSION) != ADPCM_OK) return {};
    if (Adpcm_OpenStream(stream.bytes.data(), &record) != ADPCM_OK) return {};
    // Never ask for more frames than the data holds.
    const size_t dataBytes = stream.bytes.size() - static_cast<size_t>(AQD_HEADER_BYTES);
    // Three mono bytes could hold 6 frames; if the header says 5, the smaller number is decoded.
    const size_t held = record.stereo ? dataBytes : dataBytes * 2;
    const int32_t frames =
        static_cast<int32_t>(std::min<size_t>(held, static_cast<size_t>(std::max(record.framesLeft, 0))));
    const int32_t channels = record.stereo ? 2 : 1;
    // The extra sample keeps the buffer non-empty for zero frames; the resize after decoding cuts
    // it off, going by how far out has moved.
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * static_cast<size_t>(channels) + 1);
    int16_t* out = pcm.data();
    int32_t missing = 0;
    if (Adpcm_Decode(&out, &record, frames, &missing) != ADPCM_OK) return {};
    pcm.resize(static_cast<size_t>(out - pcm.data()));
    return pcm;
}
