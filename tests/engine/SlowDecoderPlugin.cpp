// A decoder library for tests: accepts any movie, writes a picture that names the frame, and
// sleeps while decoding the frames a test chose, so that playback falls behind on purpose.
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "decoder/RvxPlugin.h"

namespace {
std::atomic<int32_t> g_firstSlow{-1};
std::atomic<int32_t> g_slowCount{0};
std::atomic<int32_t> g_sleepMs{0};
std::atomic<int32_t> g_decodes{0};
std::atomic<int32_t> g_nullDecodes{0};
int32_t g_pictureBytes = 0;

void SleepMs(int32_t ms) {
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t RVXPI_Init(int32_t depth, int32_t height, int32_t width,
                                                          const void*) {
    g_pictureBytes = width * height * (depth == 24 ? 4 : 2);
    g_decodes.store(0);
    g_nullDecodes.store(0);
    return 1;
}

__attribute__((visibility("default"))) void RVXPI_DecodeFrame(const void*, void* previous, void* current) {
    const int32_t frame = g_decodes.fetch_add(1);
    if (previous == nullptr || current == nullptr) g_nullDecodes.fetch_add(1);
    const int32_t first = g_firstSlow.load();
    if (first >= 0 && frame >= first && frame < first + g_slowCount.load()) SleepMs(g_sleepMs.load());
    if (current != nullptr) std::memset(current, frame & 0xFF, static_cast<size_t>(g_pictureBytes));
}

__attribute__((visibility("default"))) void RVXPI_Cleanup() {}

// Frames firstSlow .. firstSlow + count - 1 (counted from 0 since the last init) take sleepMs.
__attribute__((visibility("default"))) void SlowPluginConfigure(int32_t firstSlow, int32_t count,
                                                                int32_t sleepMs) {
    g_firstSlow.store(firstSlow);
    g_slowCount.store(count);
    g_sleepMs.store(sleepMs);
}

// Decodes since the last init, and those given a null pixel address.
__attribute__((visibility("default"))) int32_t SlowPluginDecodes() {
    return g_decodes.load();
}
__attribute__((visibility("default"))) int32_t SlowPluginNullDecodes() {
    return g_nullDecodes.load();
}

}  // extern "C"
