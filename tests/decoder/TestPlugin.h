// What the loader tests' stand-in decoder libraries record about the calls they receive. Each
// library exports "TestPlugin_Counters", which returns its one record.
#pragma once

#include <cstdint>

struct TestPluginCounters {
    int32_t variant;  // which build of the stand-in this library is
    int32_t initCalls;
    int32_t cleanupCalls;
    int32_t decodeCalls;  // three-argument decode calls
    int32_t sizedCalls;   // length-aware decode calls
    int32_t lastDepth;
    int32_t lastHeight;
    int32_t lastWidth;
    const void* lastHeader;
    const void* lastPayload;
    int32_t lastLength;
    void* lastPrevious;
    void* lastCurrent;
};

extern "C" {
using TestPluginCountersFn = TestPluginCounters* (*)();
}
