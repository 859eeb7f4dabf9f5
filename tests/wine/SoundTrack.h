// A sound as one channel of samples at a known rate, for comparing what Wine played with what
// the decoder made: read from a 16-bit PCM WAV (rvxdec's) or a raw 16-bit little-endian
// recording (an ALSA file device's), the channels mixed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SoundTrack {
public:
    int32_t rate = 0;  // samples a second
    std::vector<float> samples;

    // A 16-bit PCM WAV file. False with error set when it is missing or of another kind.
    bool LoadWav(const std::string& path, std::string& error);

    // Raw interleaved signed 16-bit little-endian samples with the given layout.
    bool LoadRaw(const std::string& path, int32_t sampleRate, int32_t channels, std::string& error);

    // The same sound at newRate, by linear interpolation between neighbouring samples.
    SoundTrack Resampled(int32_t newRate) const;

    // Every factor samples averaged into one (rate / factor): a coarse copy for a quick search.
    SoundTrack Reduced(int32_t factor) const;

    double Seconds() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0.0; }

private:
    void MixFrom(const std::vector<uint8_t>& bytes, int32_t channels);
};
