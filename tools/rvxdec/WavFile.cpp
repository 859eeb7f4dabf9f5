// 16-bit PCM WAV files for rvxdec.
#include "tools/rvxdec/WavFile.h"

#include <cstring>

namespace {

// Appends v low byte first whatever the host's byte order, as RIFF numbers are little-endian:
// 44100 (0xAC44) goes out as 44 AC 00 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutTag(std::vector<uint8_t>& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace

std::vector<uint8_t> WavFile::Header(int32_t channels, int32_t sampleRate, uint32_t pcmBytes) {
    std::vector<uint8_t> b;
    b.reserve(44);
    // Bytes in one sample frame, two per channel: stereo gives 4, so 22050 Hz makes a byte rate of
    // 88200.
    const uint32_t blockAlign = static_cast<uint32_t>(channels) * 2;
    PutTag(b, "RIFF");
    // The RIFF size leaves out the tag and this field, hence 36 of the 44 header bytes plus the
    // samples.
    Put32(b, 36 + pcmBytes);
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);  // PCM
    Put16(b, static_cast<uint32_t>(channels));
    Put32(b, static_cast<uint32_t>(sampleRate));
    Put32(b, static_cast<uint32_t>(sampleRate) * blockAlign);
    Put16(b, blockAlign);
    Put16(b, 16);
    PutTag(b, "data");
    Put32(b, pcmBytes);
    return b;
}

bool WavFile::Write(std::FILE* out, int32_t channels, int32_t sampleRate, const std::vector<uint8_t>& pcm) {
    const std::vector<uint8_t> header = Header(channels, sampleRate, static_cast<uint32_t>(pcm.size()));
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size()) return false;
    // Empty pcm skips this write and still succeeds, leaving a file of the header alone.
    if (!pcm.empty() && std::fwrite(pcm.data(), 1, pcm.size(), out) != pcm.size()) return false;
    return true;
}
