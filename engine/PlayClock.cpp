// The process-wide play clock. Its three values are atomics, so the presentation thread (the
// writer) and any reader (statistics, hosts) never race.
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
// Milliseconds spent paused, summed over all pauses (float32, as the due times are).
std::atomic<float> g_pausedTotal{0.0f};
// During a pause: the reading at which it began; after a resume: the length of that pause.
std::atomic<float> g_pauseStart{0.0f};

// Milliseconds since the origin: an unsigned difference, right across a wrap of the timer.
uint32_t ElapsedCount() {
    std::atomic<uint32_t>& origin = Origin();
    return timeGetTime() - origin.load(std::memory_order_relaxed);
}

}  // namespace

double ClockNow() {
    return static_cast<double>(ElapsedCount()) - static_cast<double>(g_pausedTotal.load());
}

void ClockPause() {
    g_pauseStart.store(static_cast<float>(ElapsedCount()));
}

void ClockResume() {
    const float pauseLength = static_cast<float>(ElapsedCount()) - g_pauseStart.load();
    g_pauseStart.store(pauseLength);
    g_pausedTotal.store(g_pausedTotal.load() + pauseLength);
}

void ClockRestart() {
    Origin().store(timeGetTime(), std::memory_order_relaxed);
    g_pausedTotal.store(0.0f);
    g_pauseStart.store(0.0f);
}
