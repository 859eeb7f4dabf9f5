// IMA ADPCM decoding of AQD streams: header check, and a decode loop that carries predictors,
// step indices and a pending mono nibble across calls, so chunks decode as one stream.
#include "sound/Adpcm.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Process-wide: set by a successful Adpcm_Init and cleared only by Adpcm_Reset. Several players
// may open streams on their own threads, so it is an atomic word.
std::atomic<int32_t> g_initialised{0};

// One decoding step for every (step index, code) pair: the signed predictor change and the row
// of the next state (the 16 steps of the next step index). Built with exactly the IMA rule's
// shifts, so a lookup equals the arithmetic; it turns the per-sample work into one load and one
// add, and the next row is a pointer so that the load needs no address arithmetic first (the
// step index chain is what limits mono decoding).
struct DecodeStep {
    int32_t diff;
    const DecodeStep* next;
};

struct DecodeTable {
    DecodeStep steps[89 * 16];

    DecodeTable() {
        for (int32_t index = 0; index < 89; ++index) {
            for (uint32_t code = 0; code < 16; ++code) {
                steps[index * 16 + code] = {AdpcmCodeDiff(kAdpcmStepSizes[index], code),
                                            &steps[AdpcmNextIndex(index, code) * 16]};
            }
        }
    }
    int32_t IndexOf(const DecodeStep* row) const { return static_cast<int32_t>((row - steps) / 16); }
};

// Built on first use (thread-safe), so a decode is correct even from a static initialiser.
const DecodeTable& Decoding() {
    static const DecodeTable table;
    return table;
}

// One channel's running state inside a decode call. The predictor is kept as an unsigned word:
// it is never clamped, and unsigned addition gives the 32-bit wrap-around without undefined
// behaviour; the sample is its low 16 bits.
struct Channel {
    uint32_t predictor;
    const DecodeStep* row;

    inline int16_t Step(uint32_t code) {
        const DecodeStep& step = row[code];
        predictor += static_cast<uint32_t>(step.diff);
        row = step.next;
        return static_cast<int16_t>(static_cast<uint16_t>(predictor));
    }
};

int32_t ClampIndex(int32_t index) {
    return index < 0 ? 0 : (index > 88 ? 88 : index);
}

int32_t ReadInt32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

int32_t Adpcm_Init(int32_t version) {
    if (version != ADPCM_LIBRARY_VERSION) return ADPCM_BAD_VERSION;
    g_initialised.store(1, std::memory_order_release);
    return ADPCM_OK;
}

void Adpcm_Reset() {
    g_initialised.store(0, std::memory_order_release);
}

int32_t Adpcm_OpenStream(const void* AdpcmBuf, StreamDatas* stream) {
    if (g_initialised.load(std::memory_order_acquire) == 0) return ADPCM_NOT_INITIALISED;
    if (AdpcmBuf == nullptr) return ADPCM_NULL_ARGUMENT;
    if (stream == nullptr) return ADPCM_NULL_STREAM;

    const auto* header = static_cast<const uint8_t*>(AdpcmBuf);
    char versionText[8];
    std::snprintf(versionText, sizeof versionText, "%1d.%02d", 1, 20);
    if (std::strncmp(reinterpret_cast<const char*>(header), "TARN_AQD", 8) != 0) return ADPCM_BAD_MAGIC;
    if (std::strncmp(reinterpret_cast<const char*>(header + 8), versionText, 4) != 0) {
        return ADPCM_BAD_STREAM_VERSION;
    }

    stream->stereo = (ReadInt32(header + 28) & 1) ? 1 : 0;
    stream->data = header + AQD_HEADER_BYTES;
    stream->nibblePhase = 0;
    stream->frequency = ReadInt32(header + 16);
    // A negative frame count announces no sound at all: the stream is taken as 0 frames long, so
    // that every block made of it is silence of its full size.
    const int32_t totalFrames = ReadInt32(header + 12);
    stream->totalFrames = totalFrames < 0 ? 0 : totalFrames;
    stream->framesLeft = stream->totalFrames;
    stream->leftPredictor = ReadInt32(header + 20);
    stream->rightPredictor = ReadInt32(header + 24);
    stream->leftStepIndex = 0;
    stream->rightStepIndex = 0;
    stream->leftStepSize = kAdpcmStepSizes[0];
    stream->rightStepSize = kAdpcmStepSizes[0];
    stream->savedByte = 0;
    return ADPCM_OK;
}

int32_t Adpcm_Decode(int16_t** pcm, StreamDatas* stream, int32_t frames, int32_t* framesMissing) {
    if (g_initialised.load(std::memory_order_acquire) == 0) return ADPCM_NOT_INITIALISED;
    if (pcm == nullptr || *pcm == nullptr) return ADPCM_NULL_OUTPUT;
    if (stream == nullptr) return ADPCM_NULL_ARGUMENT;

    // A negative request would raise framesLeft and decode nothing; it is taken as a request
    // for nothing, so the record can never claim more sound than its header announced.
    if (frames < 0) frames = 0;
    // Bytes to decode but no data pointer: refused like a missing record, before anything is
    // touched (with nothing to decode a null pointer is never read and the call succeeds).
    if (stream->data == nullptr && frames > 0 && stream->framesLeft > 0 &&
        !(stream->stereo == 0 && stream->nibblePhase != 0 && frames == 1)) {
        return ADPCM_NULL_ARGUMENT;
    }

    // A record edited from outside may hold a negative count: it has no frames left. With the frames
    // left in 0..frames the missing count cannot overflow.
    const int32_t framesLeft = stream->framesLeft > 0 ? stream->framesLeft : 0;
    int32_t count;
    int32_t missing;
    if (framesLeft > frames) {
        count = frames;
        missing = 0;
        stream->framesLeft = framesLeft - frames;
    } else {
        count = framesLeft;
        missing = frames - framesLeft;
        stream->framesLeft = 0;
    }
    if (framesMissing != nullptr) *framesMissing = missing;
    if (count == 0) return ADPCM_OK;

    // Step indices are kept in range by every decode; a record edited from outside is clamped
    // here so the table lookup can never leave the table.
    const DecodeTable& kDecode = Decoding();
    Channel left{static_cast<uint32_t>(stream->leftPredictor),
                 &kDecode.steps[ClampIndex(stream->leftStepIndex) * 16]};
    const uint8_t* data = stream->data;
    int16_t* out = *pcm;

    if (stream->stereo) {
        Channel right{static_cast<uint32_t>(stream->rightPredictor),
                      &kDecode.steps[ClampIndex(stream->rightStepIndex) * 16]};
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t byte = data[i];
            out[0] = left.Step(byte >> 4);
            out[1] = right.Step(byte & 15u);
            out += 2;
        }
        data += count;
        // Stereo takes both nibbles of each byte, so no nibble is left pending; the saved byte
        // follows the last fetch as in mono, though stereo never reads it back.
        stream->nibblePhase = 0;
        stream->savedByte = data[-1];
        stream->rightPredictor = static_cast<int32_t>(right.predictor);
        stream->rightStepIndex = kDecode.IndexOf(right.row);
        stream->rightStepSize = kAdpcmStepSizes[stream->rightStepIndex];
    } else {
        int32_t remaining = count;
        uint8_t saved = stream->savedByte;
        if (stream->nibblePhase) {
            // The byte fetched by the previous call still holds its low nibble.
            *out++ = left.Step(saved & 15u);
            --remaining;
        }
        const int32_t pairs = remaining >> 1;
        for (int32_t i = 0; i < pairs; ++i) {
            const uint32_t byte = data[i];
            out[0] = left.Step(byte >> 4);
            out[1] = left.Step(byte & 15u);
            out += 2;
        }
        data += pairs;
        if (pairs > 0) saved = data[-1];
        int32_t phase = 0;
        if (remaining & 1) {
            saved = *data++;
            *out++ = left.Step(saved >> 4u);
            phase = 1;
        }
        stream->nibblePhase = phase;
        stream->savedByte = saved;
        // Mono leaves the right channel alone, but both step indices and sizes are stored back,
        // so a record edited from outside leaves every decode with both in the table.
        stream->rightStepIndex = ClampIndex(stream->rightStepIndex);
        stream->rightStepSize = kAdpcmStepSizes[stream->rightStepIndex];
    }

    stream->data = data;
    stream->leftPredictor = static_cast<int32_t>(left.predictor);
    stream->leftStepIndex = kDecode.IndexOf(left.row);
    stream->leftStepSize = kAdpcmStepSizes[stream->leftStepIndex];
    *pcm = out;
    return ADPCM_OK;
}
