// The exported entry points of the bundled decoder library: they check that a movie carries the
// bundled codec (by the tag in its header) and hand each payload to the library's one decoder.
#include <cstring>

#include "decoder/RvxPlugin.h"
#include "plugins/Video1Decoder.h"
#include "plugins/Video1Format.h"

namespace {

// One decoder per loaded library; the loader keeps one library loaded at a time.
Video1Decoder g_decoder;

}  // namespace

extern "C" {

RVXPI_EXPORT int32_t RVXPI_Init(int32_t depth, int32_t height, int32_t width, const void* header) {
    g_decoder.Release();
    if (header == nullptr) return 0;
    const auto* bytes = static_cast<const uint8_t*>(header);
    if (std::memcmp(bytes + video1::kHeaderTagOffset, video1::kHeaderTag, video1::kHeaderTagBytes) != 0)
        return 0;  // a movie in another codec
    return g_decoder.Init(depth, width, height);
}

// Without a length the payload is trusted to hold one whole picture, as the encoder writes it:
// the walk stops at the picture's last block, so it reads no further than a picture can take.
RVXPI_EXPORT void RVXPI_DecodeFrame(const void* payload, void* previous, void* current) {
    g_decoder.Decode(static_cast<const uint8_t*>(payload), -1, previous, current);
}

RVXPI_EXPORT void RVXPI_DecodeFrameSized(const void* payload, int32_t length, void* previous, void* current) {
    g_decoder.Decode(static_cast<const uint8_t*>(payload), length < 0 ? 0 : length, previous, current);
}

RVXPI_EXPORT void RVXPI_Cleanup() {
    g_decoder.Release();
}

}  // extern "C"
