// The process-wide play clock. Its values are atomic integers, so the presentation thread (the
// writer) and any reader (statistics, hosts) never race, and the paused total, summed over any
// number of pauses, stays exact to the millisecond.
#include "engine/PlayClock.h"

#include <atomic>
#include <cstdint>

#include "platform/win32.h"

namespace {

// Timer count taken as 0: the first reading of the process (thread-safe static start).
std::atomic<uint32_t>& Origin() {
    static std::atomic<uint32_t> origin{timeGetTime()};
    return origin;
}
// Milliseconds spent paused, summed over all pauses, modulo 2^32 like the readings.
std::atomic<uint32_t> g_pausedTotal{0};
// During a pause: the count since the origin at which it began; after a resume: its length.
std::atomic<uint32_t> g_pauseStart{0};

// Milliseconds since the origin: an unsigned difference, right across a wrap of the timer.
uint32_t ElapsedCount() {
    std::atomic<uint32_t>& origin = Origin();
    return timeGetTime() - origin.load(std::memory_order_relaxed);
}

}  // namespace

uint32_t ClockCount() {
    return ElapsedCount() - g_pausedTotal.load();
}

uint32_t ClockTimerCount(uint32_t clockCount) {
    return clockCount + Origin().load(std::memory_order_relaxed) + g_pausedTotal.load();
}

double ClockNow() {
    return static_cast<double>(ClockCount());
}

void ClockPause() {
    g_pauseStart.store(ElapsedCount());
}

void ClockResume() {
    const uint32_t pauseLength = ElapsedCount() - g_pauseStart.load();
    g_pauseStart.store(pauseLength);
    g_pausedTotal.fetch_add(pauseLength);
}

void ClockRestart() {
    Origin().store(timeGetTime(), std::memory_order_relaxed);
    g_pausedTotal.store(0);
    g_pauseStart.store(0);
}
