// The wait for a due time (see KernelDueWait.h).
#include "platform/kernel/KernelDueWait.h"

#include <cstdint>

#ifndef _WIN32

#include <chrono>

#include "platform/kernel/KernelClock.h"
#include "platform/kernel/KernelWait.h"

DWORD WaitForObjectUntilTimer(HANDLE object, DWORD timerMs) {
    // The moment the timer reaches the count, on the monotonic clock: one sleep to it, woken
    // within the system's timer slack of the count's first millisecond.
    std::chrono::steady_clock::time_point deadline;
    if (VvTimerDeadline(timerMs, &deadline)) return KernelWaitUntil(object, deadline);
    // A clock a test installed: a time-out of the whole milliseconds still to go.
    const int32_t aheadMs = static_cast<int32_t>(timerMs - timeGetTime());
    return WaitForSingleObject(object, aheadMs > 0 ? static_cast<DWORD>(aheadMs) : 0u);
}

#endif  // _WIN32
