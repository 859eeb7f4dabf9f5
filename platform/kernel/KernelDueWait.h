// The one wait for a due time on the multimedia timer: the engine's pacing sleeps here, so the
// timer behind it can be changed in one place.
#pragma once

#include <atomic>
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
// here. A time-out in whole milliseconds would be rounded up to the system's timer tick (15.6 ms
// by default), so the wait is on a waitable timer set to the due moment, together with the
// object: a high-resolution one where the system has it (Windows 10 1803 and later), so that a
// frame is let go within a fraction of a millisecond of its time. Elsewhere a plain waitable
// timer, with the system's timer at 1 ms for the length of the wait.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// Which timer the waits use: unknown until the first wait asks the system.
enum class DueWaitTimerKind : int32_t { Unknown, HighResolution, Plain };

inline std::atomic<int32_t>& DueWaitTimerChoice() {
    static std::atomic<int32_t> choice{static_cast<int32_t>(DueWaitTimerKind::Unknown)};
    return choice;
}

// A timer for one wait, of the kind the system has; *kind says which. Nullptr when the system
// makes none at all. One per wait, closed after it: the waits are one a frame, and a timer kept
// per thread would have to outlive threads the C runtime ends on its own.
inline HANDLE CreateDueWaitTimer(DueWaitTimerKind* kind) {
    std::atomic<int32_t>& choice = DueWaitTimerChoice();
    if (choice.load() != static_cast<int32_t>(DueWaitTimerKind::Plain)) {
        HANDLE timer =
            CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (timer != nullptr) {
            choice.store(static_cast<int32_t>(DueWaitTimerKind::HighResolution));
            *kind = DueWaitTimerKind::HighResolution;
            return timer;
        }
        // Refused (ERROR_INVALID_PARAMETER) where the flag is not known: from now on plain.
        if (GetLastError() == ERROR_INVALID_PARAMETER)
            choice.store(static_cast<int32_t>(DueWaitTimerKind::Plain));
    }
    *kind = DueWaitTimerKind::Plain;
    return CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

// The timer the waits use on this system (the first call asks it).
inline DueWaitTimerKind DueWaitTimerInUse() {
    DueWaitTimerKind kind = DueWaitTimerKind::Unknown;
    HANDLE timer = CreateDueWaitTimer(&kind);
    if (timer == nullptr) return DueWaitTimerKind::Unknown;
    CloseHandle(timer);
    return kind;
}

inline DWORD WaitForObjectUntilTimer(HANDLE object, DWORD timerMs) {
    int32_t aheadMs = static_cast<int32_t>(timerMs - timeGetTime());
    if (aheadMs <= 0) {
        const DWORD now = WaitForSingleObject(object, 0);
        return now == WAIT_OBJECT_0 || now == WAIT_FAILED ? now : WAIT_TIMEOUT;
    }
    DueWaitTimerKind kind = DueWaitTimerKind::Unknown;
    HANDLE timer = CreateDueWaitTimer(&kind);
    if (timer == nullptr) return WaitForSingleObject(object, static_cast<DWORD>(aheadMs));
    if (kind == DueWaitTimerKind::Plain) timeBeginPeriod(1);
    DWORD result = WAIT_TIMEOUT;
    // The timer runs on the system's interrupt time and the count on timeGetTime: where the two
    // step differently, the timer may fire just before the count shows its value, and it is set
    // again for what is left, so that the wait never ends before the count.
    while (aheadMs > 0) {
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(aheadMs) * 10000;  // relative, in 100 ns units
        if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            result = WaitForSingleObject(object, static_cast<DWORD>(aheadMs));
            break;
        }
        HANDLE handles[2] = {object, timer};
        const DWORD woken = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (woken != WAIT_OBJECT_0 + 1) {
            result = woken;  // the object (WAIT_OBJECT_0), or WAIT_FAILED for a bad handle
            break;
        }
        aheadMs = static_cast<int32_t>(timerMs - timeGetTime());
    }
    if (kind == DueWaitTimerKind::Plain) timeEndPeriod(1);
    CloseHandle(timer);
    return result;
}
#endif
