// The multimedia timer: timeGetTime as 32-bit milliseconds of the monotonic clock, with a clock
// that tests may install in its place.
#ifndef _WIN32

#include <time.h>

#include <atomic>
#include <cstdint>

#include "platform/kernel/KernelSuspend.h"
#include "platform/testhooks/TestHooks.h"
#include "platform/win32.h"

namespace {

constinit std::atomic<DWORD (*)()> gClock{nullptr};

}  // namespace

void VvSetClock(DWORD (*clock)()) {
    gClock.store(clock, std::memory_order_release);
}

DWORD timeGetTime() {
    VvSuspendPoint();
    if (DWORD(*clock)() = gClock.load(std::memory_order_acquire)) return clock();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);  // wraps after about 49.7 days, like the system's count
}

#endif  // _WIN32
