// The 8-byte record in front of every chunk of a movie frame: its size, its kind (two ASCII
// characters) and how many of its last payload bytes are fill, plus the four chunk kinds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/MovieHeader.h"

enum : int32_t {
    CHUNK_HEADER_BYTES = 8,
    FRAME_SIZE_BYTES = 4,  // the size word in front of every frame
};

// Tags read as 16-bit little-endian numbers: the first character is the low byte.
enum : uint16_t {
    CHUNK_TAG_AA = 0x4141,  // "AA": sound
    CHUNK_TAG_BB = 0x4242,  // "BB": sound, handled like "AA"
    CHUNK_TAG_IV = 0x5649,  // "IV": one compressed video frame
    CHUNK_TAG_IX = 0x5849,  // "IX": video, handled like "IV"
};

struct ChunkHeader {
    int32_t size;       // 0: header plus payload bytes (in the reader: the payload size once read)
    uint16_t tag;       // 4: chunk kind
    uint8_t reserved6;  // 6: not interpreted
    int8_t padCount;    // 7: fill bytes at the end of the payload, when size is a multiple of 4
};

static_assert(sizeof(ChunkHeader) == CHUNK_HEADER_BYTES, "ChunkHeader is 8 bytes");
static_assert(offsetof(ChunkHeader, tag) == 4);
static_assert(offsetof(ChunkHeader, padCount) == 7);

// The two kinds a tag stands for; every other tag is refused by the reader.
constexpr bool IsSoundTag(uint16_t tag) {
    return tag == CHUNK_TAG_AA || tag == CHUNK_TAG_BB;
}
constexpr bool IsVideoTag(uint16_t tag) {
    return tag == CHUNK_TAG_IV || tag == CHUNK_TAG_IX;
}
