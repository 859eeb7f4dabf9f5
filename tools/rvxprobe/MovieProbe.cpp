// The probe walk: NextFrame, then NextChunk and one payload read per chunk until the frame is
// exhausted, exactly as the stream scheduler steps through a movie.
#include "tools/rvxprobe/MovieProbe.h"

#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "decoder/DecoderPlugin.h"
#include "engine/PlayerParams.h"
#include "plugins/Video1Format.h"
#include "sound/SoundBlock.h"
#include "stream/MovieStream.h"

namespace {

// The frame rate as the player works it out: (sampleRate x channels x 2) / ((d / 32) x 4) for a
// first sound chunk of d ADPCM bytes behind its header, kept as a fraction so that a file made
// from it (rvxdec --export) has the exact rate.
void SetFrameRate(MovieProbe& probe, const SoundBlockSizing& sizing) {
    if (sizing.valid) {
        int64_t num = static_cast<int64_t>(probe.sampleRate) * probe.channels * 2;
        int64_t den = static_cast<int64_t>(sizing.adpcmBytes / 32) * 4;
        if (num > 0 && den > 0) {
            const int64_t g = std::gcd(num, den);
            probe.rateNum = num / g;
            probe.rateDen = den / g;
        }
    }
    probe.framesPerSecond = static_cast<double>(probe.rateNum) / static_cast<double>(probe.rateDen);
    probe.durationMs = (probe.videoChunks * 1000 * probe.rateDen + probe.rateNum / 2) / probe.rateNum;
}

std::string CodeWords(ResultCode code) {
    return std::string(ResultCodeName(code)) + ": " + ResultCodeMeaning(code);
}

// Whether a decoder library here takes the movie: loaded and initialised for it at a 16-bit
// display's depth, as the player would, and unloaded again. An empty text when it does.
std::string DecoderProblem(const MovieHeader& header, bool bundled) {
    const std::string width = std::to_string(header.width);
    const ResultCode r = LoadDecoder(&header, 16);
    if (r == OK) (void)UnloadDecoder();
    switch (r) {
        case OK:
        case ERR_DECODER_ALREADY_LOADED:
            return "";
        case ERR_DECODER_NOT_FOUND:
            return "no decoder library for width " + width + " is installed here";
        case ERR_DECODER_INIT:
            if (!bundled)
                return "its codec is not the bundled one, and the decoder library for width " + width +
                       " here does not read it";
            return "the decoder library for width " + width + " refused it (" + CodeWords(r) + ")";
        default:
            return "the decoder library for width " + width + " cannot be used (" + CodeWords(r) + ")";
    }
}

}  // namespace

ResultCode ProbeMovie(const char* path, MovieProbe& probe) {
    probe = MovieProbe{};
    if (Adpcm_Init(ADPCM_LIBRARY_VERSION) != 0) return ERR_ADPCM;
    MovieStream stream;
    const PlayerParams params;  // the engine's default read-ahead
    const ResultCode opened = stream.Open(path, &params);
    if (opened != OK) return opened;

    const MovieHeader& h = stream.header;
    probe.magic.assign(h.magic, h.magic + 4);
    probe.version = MovieStream::FormatVersion(h);
    probe.width = h.width;
    probe.height = h.height;
    probe.depth = h.depth;
    probe.audioFlags = stream.audioFlags & 0xFF;
    probe.channels = stream.channels;
    probe.sampleRate = stream.sampleRate;
    probe.dataEnd = stream.dataEnd;
    probe.frameCount = stream.frameCount;

    const SoundBlockSizing noSizing{};
    SoundBlockSizing sizing = noSizing;
    int32_t soundStatus = SOUND_BLOCK_OK;
    std::vector<uint8_t> scratch;
    bool soundSeen = false;
    for (;;) {
        ResultCode r = stream.NextFrame();
        if (r != OK) {
            probe.end = r;
            break;
        }
        ++probe.framesWalked;
        while (stream.FrameExhausted() == 0) {
            r = stream.NextChunk();
            if (r != OK) break;
            // The stored size is bounded by the file (NextChunk refuses payloads past its end).
            const int32_t stored = stream.ChunkStoredSize();
            const int32_t data = stream.ChunkDataSize();
            scratch.resize(static_cast<size_t>(stored));
            const ResultCode read = stream.ReadPayload(scratch.data(), stored);
            stream.AdvancePosition(stored);
            stream.ConsumeFrameBytes(stored);
            if (IsVideoTag(stream.chunk.tag)) {
                ++probe.videoChunks;
                probe.videoBytes += data;
            } else {
                ++probe.soundChunks;
                probe.soundBytes += data;
                if (!soundSeen && stream.audioFlags != 0) {
                    // The first sound chunk sizes the sound (the default buffer geometry does
                    // not change the rate).
                    sizing = ComputeFirstSoundBlockSizing(data, stream.channels, stream.sampleRate,
                                                          params.soundBufferChunks, params.soundSegments);
                    if (sizing.valid) probe.soundFramesPerSecond = sizing.soundFramesPerSecond;
                    // Its stream header opened as the player opens it.
                    StreamDatas adpcm = {};
                    soundStatus = read == OK || read == ERR_END_OF_DATA
                                      ? OpenSoundBlockStream(scratch.data(), data, stream.channels, &adpcm)
                                      : SOUND_BLOCK_SHORT_HEADER;
                }
                soundSeen = true;
            }
            if (data > probe.largestChunk) probe.largestChunk = data;
            if (read == ERR_END_OF_DATA || stream.AtDataEnd() != 0) {
                r = ERR_END_OF_DATA;
                break;
            }
        }
        if (r != OK) {
            probe.end = r;
            break;
        }
    }
    // The reader ends its data at a read error as at the file's end: a walk cut short by one
    // says so, rather than passing for a movie whose data ends there.
    if (probe.end == ERR_END_OF_DATA && stream.AtDataEnd() == 0 && stream.ReadResult() == ERR_READ)
        probe.end = ERR_READ;
    stream.Close();

    SetFrameRate(probe, sizing);
    probe.bundledCodec = std::memcmp(reinterpret_cast<const uint8_t*>(&h) + video1::kHeaderTagOffset,
                                     video1::kHeaderTag, video1::kHeaderTagBytes) == 0;
    probe.codec = probe.bundledCodec
                      ? "bundled MS Video-1"
                      : "unknown: needs a decoder library for width " + std::to_string(h.width);
    if (probe.end != ERR_END_OF_DATA) {
        probe.problem = "its data breaks off after " + std::to_string(probe.framesWalked) + " frames (" +
                        CodeWords(probe.end) + ")";
    } else if (probe.videoChunks == 0) {
        probe.problem = "it holds no pictures";
    } else if (std::string decoder = DecoderProblem(h, probe.bundledCodec); !decoder.empty()) {
        probe.problem = decoder;
    } else if (probe.audioFlags != 0 && probe.sampleRate == 0) {
        probe.problem = "its sound has a sample rate of 0 Hz";
    } else if (soundStatus != SOUND_BLOCK_OK) {
        probe.problem = std::string("its sound cannot be decoded: ") + SoundBlockStatusText(soundStatus);
    }
    probe.playable = probe.problem.empty();
    return OK;
}

std::string ProbeEndText(ResultCode end) {
    return end == ERR_END_OF_DATA ? "end of data" : ResultCodeName(end);
}

namespace {

// JSON string contents: quotes, backslashes and control or non-ASCII bytes escaped, so a
// corrupt magic still gives valid JSON.
std::string JsonEscape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The magic for people: printable characters as they are, others as \xNN.
std::string PrintableMagic(const std::string& magic) {
    std::string out;
    // A zero byte comes out as the four characters \x00, so the caller's c_str() is not cut short
    // there.
    for (unsigned char c : magic) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out;
}

}  // namespace

std::string ProbeToText(const std::string& path, const MovieProbe& p) {
    char sound[64];
    if (p.audioFlags == 0) {
        std::snprintf(sound, sizeof sound, "0x00 (no sound)");
    } else {
        std::snprintf(sound, sizeof sound, "0x%02X (%s, %d Hz)", p.audioFlags,
                      p.channels == 2 ? "stereo" : "mono", p.sampleRate);
    }
    char text[4096];
    std::snprintf(text, sizeof text,
                  "file:         %s\n"
                  "magic:        %s\n"
                  "version:      %d\n"
                  "width:        %d\n"
                  "height:       %d\n"
                  "depth:        %d\n"
                  "audioFlags:   %s\n"
                  "channels:     %d\n"
                  "sampleRate:   %d\n"
                  "dataEnd:      %d\n"
                  "frameCount:   %d\n"
                  "framesWalked: %lld\n"
                  "videoChunks:  %lld (%lld bytes)\n"
                  "soundChunks:  %lld (%lld bytes)\n"
                  "largestChunk: %d bytes\n"
                  "end:          %s\n"
                  "soundFramesPerSecond: %.6g\n"
                  "duration:     %lld ms (%lld pictures at %.6g frames/s)\n"
                  "codec:        %s\n"
                  "playable:     %s\n",
                  path.c_str(), PrintableMagic(p.magic).c_str(), p.version, p.width, p.height, p.depth, sound,
                  p.channels, p.sampleRate, p.dataEnd, p.frameCount, static_cast<long long>(p.framesWalked),
                  static_cast<long long>(p.videoChunks), static_cast<long long>(p.videoBytes),
                  static_cast<long long>(p.soundChunks), static_cast<long long>(p.soundBytes), p.largestChunk,
                  ProbeEndText(p.end).c_str(), static_cast<double>(p.soundFramesPerSecond),
                  static_cast<long long>(p.durationMs), static_cast<long long>(p.videoChunks),
                  p.framesPerSecond, p.codec.c_str(), p.playable ? "yes" : ("no: " + p.problem).c_str());
    return text;
}

std::string ProbeToJson(const MovieProbe& p) {
    char text[4096];
    std::snprintf(text, sizeof text,
                  "{\"format\":\"%s\",\"version\":%d,\"width\":%d,\"height\":%d,\"depth\":%d,"
                  "\"audioFlags\":%d,\"hasSound\":%s,\"channels\":%d,\"sampleRate\":%d,\"dataEnd\":%d,"
                  "\"frameCount\":%d,\"framesWalked\":%lld,\"videoChunks\":%lld,\"soundChunks\":%lld,"
                  "\"videoBytes\":%lld,\"soundBytes\":%lld,\"largestChunk\":%d,\"end\":\"%s\","
                  "\"soundFramesPerSecond\":%.6g,\"durationMs\":%lld,\"framesPerSecond\":%.6g,"
                  "\"codec\":\"%s\",\"playable\":%s,\"problem\":\"%s\"}\n",
                  JsonEscape(p.magic).c_str(), p.version, p.width, p.height, p.depth, p.audioFlags,
                  p.audioFlags != 0 ? "true" : "false", p.channels, p.sampleRate, p.dataEnd, p.frameCount,
                  static_cast<long long>(p.framesWalked), static_cast<long long>(p.videoChunks),
                  static_cast<long long>(p.soundChunks), static_cast<long long>(p.videoBytes),
                  static_cast<long long>(p.soundBytes), p.largestChunk, ProbeEndText(p.end).c_str(),
                  static_cast<double>(p.soundFramesPerSecond), static_cast<long long>(p.durationMs),
                  p.framesPerSecond, JsonEscape(p.codec).c_str(), p.playable ? "true" : "false",
                  JsonEscape(p.problem).c_str());
    return text;
}
