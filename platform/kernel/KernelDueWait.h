// The one wait for a due time on the multimedia timer: the engine's pacing sleeps here, so the
// timer behind it can be changed in one place.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// Waits until `object` is signalled or timeGetTime() reads `timerMs` or later (a 32-bit count,
// so a count up to 2^31 ms behind the present one counts as reached). WAIT_OBJECT_0 when the
// object ended the wait, WAIT_TIMEOUT when the time came (the caller reads the clock again: with
// a clock a test installed the wait may end a little early), WAIT_FAILED for a bad handle.
#ifndef _WIN32
DWORD WaitForObjectUntilTimer(HANDLE object, DWORD timerMs);
#else
// On Windows the platform layer is the system's own and has no sources of its own: the wait is
// here. A time-out in whole milliseconds, which the system's default timer rounds to its tick.
// The place for a high-resolution waitable timer (CreateWaitableTimerExW with
// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, set to the due moment and waited for together with the
// object), so that a frame is let go within a fraction of a millisecond of its time.
inline DWORD WaitForObjectUntilTimer(HANDLE object, DWORD timerMs) {
    const int32_t aheadMs = static_cast<int32_t>(timerMs - timeGetTime());
    return WaitForSingleObject(object, aheadMs > 0 ? static_cast<DWORD>(aheadMs) : 0u);
}
#endif
