// A stand-in decoder library for the loader tests. Built several times with different
// definitions: TP_VARIANT (an id the test reads back), TP_INIT_RESULT (what "RVXPI_Init"
// returns), TP_NO_CLEANUP (no "RVXPI_Cleanup" export), TP_SIZED (also the length-aware decode).
#include "tests/decoder/TestPlugin.h"
#include "decoder/RvxPlugin.h"

namespace {
TestPluginCounters g_counters = {TP_VARIANT};
}

extern "C" {

RVXPI_EXPORT TestPluginCounters* TestPlugin_Counters() {
    return &g_counters;
}

RVXPI_EXPORT int32_t RVXPI_Init(int32_t depth, int32_t height, int32_t width, const void* header) {
    ++g_counters.initCalls;
    g_counters.lastDepth = depth;
    g_counters.lastHeight = height;
    g_counters.lastWidth = width;
    g_counters.lastHeader = header;
    return TP_INIT_RESULT;
}

RVXPI_EXPORT void RVXPI_DecodeFrame(const void* payload, void* previous, void* current) {
    ++g_counters.decodeCalls;
    g_counters.lastPayload = payload;
    g_counters.lastPrevious = previous;
    g_counters.lastCurrent = current;
}

#ifdef TP_SIZED
RVXPI_EXPORT void RVXPI_DecodeFrameSized(const void* payload, int32_t length, void* previous, void* current) {
    ++g_counters.sizedCalls;
    g_counters.lastPayload = payload;
    g_counters.lastLength = length;
    g_counters.lastPrevious = previous;
    g_counters.lastCurrent = current;
}
#endif

#ifndef TP_NO_CLEANUP
RVXPI_EXPORT void RVXPI_Cleanup() {
    ++g_counters.cleanupCalls;
}
#endif

}  // extern "C"
