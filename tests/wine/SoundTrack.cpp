// Loading and reshaping sounds for the end-to-end sound check.
#include "tests/wine/SoundTrack.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Reads in blocks until nothing more comes, so the size need not be known beforehand. An empty
// file gives true with no bytes.
bool ReadAll(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    bytes.clear();
    uint8_t block[65536];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof(block), file.get())) > 0)
        bytes.insert(bytes.end(), block, block + got);
    return true;
}

uint32_t Le32(const uint8_t* p) {
    // The top byte is widened to unsigned before its shift, since a value of 128 or more would
    // reach the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

// Replaces the samples with one mean per frame. channels must be positive, as it divides; both
// loaders check it first. Bytes after the last whole frame are dropped: 10 bytes of stereo make 2
// frames.
void SoundTrack::MixFrom(const std::vector<uint8_t>& bytes, int32_t channels) {
    const size_t frames = bytes.size() / (2 * static_cast<size_t>(channels));
    samples.assign(frames, 0.0f);
    for (size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (int32_t c = 0; c < channels; ++c) {
            // The cast to int16_t brings back the sign: 0xFFFF counts as -1, not 65535.
            sum += static_cast<int16_t>(Le16(&bytes[(i * channels + c) * 2]));
        }
        // Scales to -1 up to just under 1 whatever the channel count: stereo 16384 and 0 give
        // 16384 / 65536 = 0.25.
        samples[i] = sum / (32768.0f * channels);
    }
}

bool SoundTrack::LoadRaw(const std::string& path, int32_t sampleRate, int32_t channels, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadAll(path, bytes, error)) return false;
    if (sampleRate <= 0 || channels <= 0) {
        error = "a raw sound needs a rate and a channel count";
        return false;
    }
    rate = sampleRate;
    MixFrom(bytes, channels);
    return true;
}

bool SoundTrack::LoadWav(const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadAll(path, bytes, error)) return false;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(&bytes[8], "WAVE", 4) != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    int32_t channels = 0;
    int32_t bits = 0;
    size_t at = 12;
    // Walks the chunks, each a 4-byte name and a 4-byte size before its body. The condition
    // guarantees a whole chunk header, so room below cannot wrap under zero. Leaving the loop by
    // break or at the end leads to the one error exit.
    while (at + 8 <= bytes.size()) {
        const uint32_t size = Le32(&bytes[at + 4]);
        const size_t body = at + 8;
        const size_t room = bytes.size() - body;
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16 && room >= 16) {
            if (Le16(&bytes[body]) != 1) break;  // not PCM
            channels = Le16(&bytes[body + 2]);
            rate = static_cast<int32_t>(Le32(&bytes[body + 4]));
            bits = Le16(&bytes[body + 14]);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // The format must have been read by now, so a data chunk ahead of the fmt one is
            // refused.
            if (channels <= 0 || bits != 16 || rate <= 0) break;
            // A data size larger than what the file holds is cut to the bytes present.
            const size_t length = size < room ? size : room;
            MixFrom(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(body + length)),
                    channels);
            return true;
        }
        if (size > room) break;
        // Chunks start at even offsets: a body of 5 bytes is followed by one of padding.
        at = body + size + (size & 1);
    }
    error = path + " is not a 16-bit PCM WAV file";
    return false;
}

SoundTrack SoundTrack::Resampled(int32_t newRate) const {
    SoundTrack out;
    out.rate = newRate;
    if (samples.empty() || rate <= 0 || newRate <= 0) return out;
    const size_t count = static_cast<size_t>(static_cast<double>(samples.size()) * newRate / rate);
    out.samples.resize(count);
    const double step = static_cast<double>(rate) / newRate;
    for (size_t i = 0; i < count; ++i) {
        // Computed afresh from i rather than summed step by step, so rounding errors do not build
        // up over a long sound. From rate 2 to 4 the step is 0.5: i = 3 falls at 1.5, halfway
        // between samples 1 and 2.
        const double where = i * step;
        const size_t k = static_cast<size_t>(where);
        const double f = where - static_cast<double>(k);
        const float a = samples[k];
        // Past the last sample there is no neighbour, so its value is held.
        const float b = k + 1 < samples.size() ? samples[k + 1] : a;
        out.samples[i] = static_cast<float>(a + (b - a) * f);
    }
    return out;
}

// factor must be at least 1. Averaging, rather than picking every factor-th sample, damps high
// tones that would otherwise fold into the coarse copy.
SoundTrack SoundTrack::Reduced(int32_t factor) const {
    SoundTrack out;
    // Whole division: 22050 by 8 gives 2756. SoundCorrelation::Find turns its coarse peak back
    // into samples by multiplying by factor, so the lost fraction does not shift it.
    out.rate = rate / factor;
    // A last group shorter than factor is left out, which keeps the inner loop within samples: 10
    // samples by 4 make 2.
    out.samples.resize(samples.size() / static_cast<size_t>(factor));
    for (size_t i = 0; i < out.samples.size(); ++i) {
        float sum = 0;
        for (int32_t k = 0; k < factor; ++k)
            sum += samples[i * static_cast<size_t>(factor) + static_cast<size_t>(k)];
        out.samples[i] = sum / static_cast<float>(factor);
    }
    return out;
}
