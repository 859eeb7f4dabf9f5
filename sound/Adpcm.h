// The ADPCM library: turns a movie's AQD sound stream (IMA ADPCM, 4 bits a sample, mono or
// stereo) into signed 16-bit PCM, chunk by chunk, with all decoding state kept in a StreamDatas
// record between calls. Self-contained: it knows nothing of the engine and reports small
// status numbers of its own.
#pragma once

#include <cstdint>

// Status numbers of the library (0 success).
enum : int32_t {
    ADPCM_OK = 0,
    ADPCM_BAD_VERSION = 1,          // Adpcm_Init given a library version other than 180
    ADPCM_NOT_INITIALISED = 2,      // Adpcm_Init(180) has not succeeded yet
    ADPCM_NULL_OUTPUT = 4,          // the output pointer that pcm addresses is null
    ADPCM_NULL_ARGUMENT = 10,       // null stream header (open) or null StreamDatas (decode)
    ADPCM_NULL_STREAM = 12,         // null StreamDatas given to Adpcm_OpenStream
    ADPCM_BAD_MAGIC = 13,           // the stream header does not start with "TARN_AQD"
    ADPCM_BAD_STREAM_VERSION = 14,  // the stream header's version text is not "1.20"
};

// The only library version Adpcm_Init accepts.
inline constexpr int32_t ADPCM_LIBRARY_VERSION = 180;

// Size in bytes of the AQD stream header at the start of a stream's first chunk.
inline constexpr int32_t AQD_HEADER_BYTES = 32;

// Step sizes of IMA ADPCM (index 0 to 88) and the step index change for each code's low 3 bits.
inline constexpr int32_t kAdpcmStepSizes[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
inline constexpr int32_t kAdpcmIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// The predictor change of one code at a step size: the IMA rule, shifts of the non-negative step.
constexpr int32_t AdpcmCodeDiff(int32_t stepSize, uint32_t code) {
    int32_t diff = stepSize >> 3;
    if (code & 4) diff += stepSize;
    if (code & 2) diff += stepSize >> 1;
    if (code & 1) diff += stepSize >> 2;
    return (code & 8) ? -diff : diff;
}

// The step index after a code: index plus the code's adjustment, kept to 0..88.
constexpr int32_t AdpcmNextIndex(int32_t index, uint32_t code) {
    const int32_t next = index + kAdpcmIndexAdjust[code & 7];
    return next < 0 ? 0 : (next > 88 ? 88 : next);
}

// State of one AQD stream between decode calls. The caller owns it; Adpcm_OpenStream fills it,
// Adpcm_Decode reads and advances it. Before decoding each chunk after the first, the caller
// points `data` at that chunk's ADPCM bytes; every other field carries over.
struct StreamDatas {
    int32_t stereo;          // 1 stereo (one byte = left and right code of one frame), 0 mono
    const uint8_t* data;     // next ADPCM byte to fetch
    int32_t nibblePhase;     // mono: 1 while savedByte still has its low nibble to decode
    int32_t frequency;       // Hz, from the header; informational
    int32_t totalFrames;     // sample frames of the whole stream, from the header (a negative
                             // count is taken as 0); informational
    int32_t framesLeft;      // sample frames still to be delivered (a negative value: none)
    int32_t leftPredictor;   // running predictor of the left (mono: only) channel, never clamped
    int32_t rightPredictor;  // running predictor of the right channel
    int32_t leftStepIndex;   // 0 to 88
    int32_t rightStepIndex;  // 0 to 88
    int32_t leftStepSize;    // kAdpcmStepSizes[leftStepIndex]
    int32_t rightStepSize;   // kAdpcmStepSizes[rightStepIndex]
    uint8_t savedByte;       // mono: the byte last fetched
};

// Checks the library version (only 180 is accepted) and marks the library ready. Returns 0, or
// 1 for another version (a library made ready before stays ready). Any thread; repeatable.
int32_t Adpcm_Init(int32_t version);

// Marks the library not ready again, as it is when the process starts, so that a test can check
// what happens before Adpcm_Init wherever it runs. Never while a stream is being opened or
// decoded.
void Adpcm_Reset();

// Checks the 32-byte AQD stream header at AdpcmBuf and fills the record from it; the record's
// data pointer then points just behind the header, into AdpcmBuf, which must stay valid until
// the next decode (or the pointer be replaced). The header carries no length: the caller must
// make sure AdpcmBuf holds at least AQD_HEADER_BYTES bytes. A negative frame count in the
// header is taken as 0 (a stream without sound). Returns 0, 2, 10, 12, 13 or 14; on failure the
// record is not touched.
int32_t Adpcm_OpenStream(const void* AdpcmBuf, StreamDatas* stream);

// Decodes up to `frames` sample frames from stream->data to *pcm (interleaved left, right for
// stereo; native-order int16), advances *pcm past the samples written and stores through
// framesMissing how many wanted frames were not decoded because the stream has ended. Reads at
// most `frames` bytes in stereo and (frames - nibblePhase + 1) / 2 bytes in mono (a pending low
// nibble is decoded first, without a fetch). Calling thread: the one that owns the record.
// A negative `frames` is taken as 0, and a null framesMissing means the count is not wanted.
// A record edited from outside decodes as the nearest valid one: step indices below 0 or above
// 88 as 0 or 88, a negative framesLeft as no frames left.
// Returns 0, 2, 4 or 10 (10 also for a null data pointer when bytes would have to be fetched);
// on failure nothing is touched.
int32_t Adpcm_Decode(int16_t** pcm, StreamDatas* stream, int32_t frames, int32_t* framesMissing);
