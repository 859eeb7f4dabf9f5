// The multimedia timer: timeGetTime as 32-bit milliseconds of the monotonic clock, with a clock
// that tests may install in its place and a time scale that tests may give it.
#ifndef _WIN32

#include "platform/kernel/KernelClock.h"

#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/kernel/KernelSuspend.h"
#include "platform/testhooks/TestHooks.h"
#include "platform/win32.h"

namespace {

constinit std::atomic<DWORD (*)()> gClock{nullptr};

uint64_t RealMicros() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// The scaled clock: clockUs = clockAnchorUs + (realUs - realAnchorUs) * factor. `scaled` stays
// set once a scale was given, so that the clock never jumps back to the real one.
struct Scale {
    std::mutex mutex;
    uint64_t realAnchorUs = 0;
    uint64_t clockAnchorUs = 0;
    uint32_t factor = 1;
};

constinit std::atomic<bool> gScaled{false};
constinit std::atomic<uint32_t> gFactor{1};

Scale& TheScale() {
    static Scale scale;
    return scale;
}

uint64_t ClockMicrosLocked(const Scale& scale, uint64_t realUs) {
    return scale.clockAnchorUs + (realUs - scale.realAnchorUs) * scale.factor;
}

// A scale given to the whole process by VV_CLOCK_SCALE, for a test that runs a program of the
// project as a child process; read once, when the clock is first used.
void ScaleFromEnvironmentOnce() {
    static const bool done = [] {
        const char* text = std::getenv("VV_CLOCK_SCALE");
        if (text != nullptr && *text != '\0') {
            char* end = nullptr;
            const unsigned long factor = std::strtoul(text, &end, 10);
            if (*end == '\0' && factor > 1 && factor <= 1000) VvSetClockScale(static_cast<uint32_t>(factor));
        }
        return true;
    }();
    (void)done;
}

uint64_t ClockMicros() {
    ScaleFromEnvironmentOnce();
    const uint64_t realUs = RealMicros();
    if (!gScaled.load(std::memory_order_acquire)) return realUs;
    Scale& scale = TheScale();
    std::lock_guard<std::mutex> lock(scale.mutex);
    return ClockMicrosLocked(scale, realUs);
}

}  // namespace

void VvSetClock(DWORD (*clock)()) {
    gClock.store(clock, std::memory_order_release);
}

void VvSetClockScale(uint32_t factor) {
    if (factor == 0) factor = 1;
    Scale& scale = TheScale();
    std::lock_guard<std::mutex> lock(scale.mutex);
    const uint64_t realUs = RealMicros();
    scale.clockAnchorUs = gScaled.load(std::memory_order_relaxed) ? ClockMicrosLocked(scale, realUs) : realUs;
    scale.realAnchorUs = realUs;
    scale.factor = factor;
    gFactor.store(factor, std::memory_order_relaxed);
    gScaled.store(true, std::memory_order_release);
}

uint32_t VvClockScale() {
    ScaleFromEnvironmentOnce();
    return gFactor.load(std::memory_order_relaxed);
}

std::chrono::microseconds VvRealWaitTime(DWORD milliseconds) {
    ScaleFromEnvironmentOnce();
    const uint64_t us = static_cast<uint64_t>(milliseconds) * 1000u;
    const uint32_t factor = gFactor.load(std::memory_order_relaxed);
    return std::chrono::microseconds(factor <= 1 ? us : (us + factor - 1) / factor);
}

bool VvTimerDeadline(DWORD timerMs, std::chrono::steady_clock::time_point* deadline) {
    if (gClock.load(std::memory_order_acquire) != nullptr) return false;  // not on the monotonic clock
    ScaleFromEnvironmentOnce();
    // One reading of the monotonic clock, turned into the timer's microseconds; the moment the
    // timer's count reaches timerMs is placed on that same clock (steady_clock reads
    // CLOCK_MONOTONIC), so the wake-up is at that moment, not a rounding of it.
    uint64_t realUs = RealMicros();
    uint64_t remainingUs = 0;
    {
        Scale& scale = TheScale();
        std::unique_lock<std::mutex> lock(scale.mutex, std::defer_lock);
        const bool scaled = gScaled.load(std::memory_order_acquire);
        if (scaled) {
            lock.lock();
            realUs = RealMicros();
        }
        const uint64_t clockUs = scaled ? ClockMicrosLocked(scale, realUs) : realUs;
        const uint32_t factor = scaled ? scale.factor : 1u;
        // Unsigned difference of the counts: right across the timer's 32-bit wrap.
        const int32_t aheadMs = static_cast<int32_t>(timerMs - static_cast<DWORD>(clockUs / 1000u));
        if (aheadMs > 0) {
            const uint64_t targetUs = (clockUs / 1000u + static_cast<uint64_t>(aheadMs)) * 1000u;
            remainingUs = (targetUs - clockUs + factor - 1) / factor;  // rounded up: never early
        }
    }
    *deadline = std::chrono::steady_clock::time_point(std::chrono::microseconds(realUs + remainingUs));
    return true;
}

DWORD timeGetTime() {
    VvSuspendPoint();
    if (DWORD(*clock)() = gClock.load(std::memory_order_acquire)) return clock();
    return static_cast<DWORD>(ClockMicros() / 1000u);  // wraps after about 49.7 days, like the system's count
}

#endif  // _WIN32
