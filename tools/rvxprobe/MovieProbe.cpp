// The probe walk: NextFrame, then NextChunk and one payload read per chunk until the frame is
// exhausted, exactly as the stream scheduler steps through a movie.
#include "tools/rvxprobe/MovieProbe.h"

#include <cstdio>
#include <vector>

#include "sound/SoundBlock.h"
#include "stream/MovieStream.h"

// Copies the header values out of an opened stream, walks the movie to add up its chunks, and
// renders the result as text or JSON. The outer loop steps frames and the inner loop steps chunks;
// both report through r, and the code that stops either one ends up in probe.end. The return value
// speaks only for the open, so a walk stopped by a corrupt chunk still returns OK. The two
// renderers read nothing but the probe, so they work after the stream is closed.
ResultCode ProbeMovie(const char* path, MovieProbe& probe) {
    // The walk only adds to the counters, so a reused probe must start from zero; this also leaves
    // it empty when the open fails.
    probe = MovieProbe{};
    MovieStream stream;
    const PlayerParams params;  // the engine's default read-ahead
    const ResultCode opened = stream.Open(path, &params);
    if (opened != OK) return opened;

    const MovieHeader& h = stream.header;
    // Copied by range because the four bytes carry no terminator; a zero byte among them is kept.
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

    std::vector<uint8_t> scratch;
    bool soundSeen = false;
    for (;;) {
        // A failure here ends the walk before the frame is counted. A frame that is exhausted at
        // once skips the inner loop with r still OK, and the walk goes on to the next frame.
        ResultCode r = stream.NextFrame();
        if (r != OK) {
            probe.end = r;
            break;
        }
        ++probe.framesWalked;
        while (stream.FrameExhausted() == 0) {
            r = stream.NextChunk();
            // This break leaves only the chunk loop; the test of r after that loop ends the walk.
            if (r != OK) break;
            // The stored size is bounded by the file (NextChunk refuses payloads past its end).
            const int32_t stored = stream.ChunkStoredSize();
            // The stored size moves the stream and the data size feeds the totals. A chunk storing
            // 104 bytes for 100 of data advances by 104 and adds 100.
            const int32_t data = stream.ChunkDataSize();
            scratch.resize(static_cast<size_t>(stored));
            const ResultCode read = stream.ReadPayload(scratch.data(), stored);
            // The position and the frame's remaining bytes must both move by the same stored size,
            // or the next chunk header and the FrameExhausted test would disagree. The read result
            // is looked at only after the totals, so a chunk cut short by the end of the data is
            // still counted.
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
                    const SoundBlockSizing sizing =
                        ComputeFirstSoundBlockSizing(data, stream.channels, stream.sampleRate,
                                                     params.soundBufferChunks, params.soundSegments);
                    if (sizing.valid) probe.soundFramesPerSecond = sizing.soundFramesPerSecond;
                }
                // Set even when the sizing was not valid, so a later sound chunk never supplies
                // the rate.
                soundSeen = true;
            }
            if (data > probe.largestChunk) probe.largestChunk = data;
            if (read == ERR_END_OF_DATA || stream.AtDataEnd() != 0) {
                // Putting the end code in r stops the outer loop too. The AtDataEnd test ends the
                // walk right after the last chunk, without asking for another frame.
                r = ERR_END_OF_DATA;
                break;
            }
        }
        if (r != OK) {
            probe.end = r;
            break;
        }
    }
    stream.Close();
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
        // Any channel count other than 2 reads as mono here; the channels line prints the number
        // itself.
        std::snprintf(sound, sizeof sound, "0x%02X (%s, %d Hz)", p.audioFlags,
                      p.channels == 2 ? "stereo" : "mono", p.sampleRate);
    }
    char text[2048];
    // The casts make the 64-bit counters match %lld on platforms where int64_t is long.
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
                  "soundFramesPerSecond: %.6g\n",
                  path.c_str(), PrintableMagic(p.magic).c_str(), p.version, p.width, p.height, p.depth, sound,
                  p.channels, p.sampleRate, p.dataEnd, p.frameCount, static_cast<long long>(p.framesWalked),
                  static_cast<long long>(p.videoChunks), static_cast<long long>(p.videoBytes),
                  static_cast<long long>(p.soundChunks), static_cast<long long>(p.soundBytes), p.largestChunk,
                  ProbeEndText(p.end).c_str(), static_cast<double>(p.soundFramesPerSecond));
    return text;
}

std::string ProbeToJson(const MovieProbe& p) {
    // The path is left out and an escaped magic takes at most 24 characters, so the object stays
    // well within the buffer. The magic is the one string escaped; another field holding file
    // bytes would need JsonEscape too.
    char text[2048];
    std::snprintf(text, sizeof text,
                  "{\"format\":\"%s\",\"version\":%d,\"width\":%d,\"height\":%d,\"depth\":%d,"
                  "\"audioFlags\":%d,\"hasSound\":%s,\"channels\":%d,\"sampleRate\":%d,\"dataEnd\":%d,"
                  "\"frameCount\":%d,\"framesWalked\":%lld,\"videoChunks\":%lld,\"soundChunks\":%lld,"
                  "\"videoBytes\":%lld,\"soundBytes\":%lld,\"largestChunk\":%d,\"end\":\"%s\","
                  "\"soundFramesPerSecond\":%.6g}\n",
                  JsonEscape(p.magic).c_str(), p.version, p.width, p.height, p.depth, p.audioFlags,
                  p.audioFlags != 0 ? "true" : "false", p.channels, p.sampleRate, p.dataEnd, p.frameCount,
                  static_cast<long long>(p.framesWalked), static_cast<long long>(p.videoChunks),
                  static_cast<long long>(p.soundChunks), static_cast<long long>(p.videoBytes),
                  static_cast<long long>(p.soundBytes), p.largestChunk, ProbeEndText(p.end).c_str(),
                  static_cast<double>(p.soundFramesPerSecond));
    return text;
}
