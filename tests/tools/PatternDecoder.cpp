// A stand-in decoder library for a codec other than the bundled one: it takes any movie and
// paints each picture from the first bytes of its payload and the pixel's place, keeping the
// left half of the previous picture, so that pictures differ from one another and depend on the
// one before. Depth 24 only (bgr0); other depths are refused.
#include <cstdint>
#include <cstring>

#include "decoder/RvxPlugin.h"

namespace {
int32_t g_width = 0;
int32_t g_height = 0;
}  // namespace

extern "C" {

RVXPI_EXPORT int32_t RVXPI_Init(int32_t depth, int32_t height, int32_t width, const void* header) {
    if (depth != 24 || header == nullptr || width <= 0 || height <= 0) return 0;
    g_width = width;
    g_height = height;
    return 1;
}

RVXPI_EXPORT void RVXPI_DecodeFrame(const void* payload, void* previous, void* current) {
    const auto* p = static_cast<const uint8_t*>(payload);
    const auto* prev = static_cast<const uint32_t*>(previous);
    auto* cur = static_cast<uint32_t*>(current);
    if (p == nullptr || cur == nullptr) return;
    for (int32_t y = 0; y < g_height; ++y)
        for (int32_t x = 0; x < g_width; ++x) {
            const size_t at = static_cast<size_t>(y) * g_width + x;
            if (x < g_width / 2 && prev != nullptr && (p[3] & 1) != 0) {
                cur[at] = prev[at];
                continue;
            }
            const uint32_t r = (p[0] + x) & 0xFF, g = (p[1] + y) & 0xFF, b = (p[2] ^ (x + y)) & 0xFF;
            cur[at] = r << 16 | g << 8 | b;
        }
}

RVXPI_EXPORT void RVXPI_Cleanup() {
    g_width = 0;
    g_height = 0;
}

}  // extern "C"
