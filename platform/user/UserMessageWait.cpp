// Waiting for messages: MsgWaitForMultipleObjects and GetMessageA. The thread sleeps until
// something arrives: on the kernel (its queue's arrival event, the listed objects, the screen's
// wake-up), or, on the screen's own thread while it has windows, in the screen's event wait,
// where arrivals, pictures and the listed objects (through the wait relay) wake it.
#include <algorithm>
#include <chrono>
#include <climits>

#include "platform/kernel/KernelClock.h"
#include "platform/screens/ScreenBackend.h"
#include "platform/user/UserMessageQueue.h"
#include "platform/user/UserWaitRelay.h"
#include "platform/win32.h"

#ifndef _WIN32

namespace {

// Which messages count as input for a wait.
struct InputFilter {
    DWORD wakeMask;
    HWND window;
    UINT filterMin;
    UINT filterMax;
};

// Kernel-clock milliseconds as the real milliseconds the screen's sleep takes (rounded up).
DWORD RealMs(DWORD milliseconds) {
    if (milliseconds == INFINITE) return INFINITE;
    const auto real = VvRealWaitTime(milliseconds);
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(real).count();
    return static_cast<DWORD>(std::min<int64_t>(ms, INT_MAX));
}

// The listed objects are looked at first (the lowest index wins over input, as it does over
// later objects); input is messages of the mask's kinds that pass the filter. Messages sent
// from other threads are handled, and the screen's events turned into messages, every time
// the thread wakes.
DWORD WaitForInput(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds,
                   const InputFilter& filter) {
    if (count >= MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::shared_ptr<UserMessageQueue> queue = UserMessageQueue::Current();
    // Made before the first look at the queue: whatever arrives after that look wakes the wait.
    HANDLE arrival = queue->ArrivalEvent();
    const bool bounded = milliseconds != INFINITE;
    const DWORD start = timeGetTime();
    const bool anyObject = count > 0 && !waitAll;
    // While the relay waits for the objects, only it takes them: two waits taking auto-reset
    // events side by side could take two and report one.
    bool relayArmed = false;
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        queue->HandleSent();
        VvScreenPump();
        if (relayArmed && UserWaitRelay::Instance().Done()) break;  // it took an object (or failed)
        if (anyObject && !relayArmed) {
            const DWORD r = WaitForMultipleObjects(count, handles, FALSE, 0);
            if (r != WAIT_TIMEOUT) {
                result = r;
                break;
            }
        }
        const DWORD elapsed = timeGetTime() - start;
        const DWORD left = !bounded ? INFINITE : elapsed >= milliseconds ? 0 : milliseconds - elapsed;
        if (queue->HasInput(filter.wakeMask, filter.window, filter.filterMin, filter.filterMax)) {
            // With every object asked for, the input is there: the objects alone are waited for.
            result = count > 0 && waitAll ? WaitForMultipleObjects(count, handles, TRUE, left)
                                          : WAIT_OBJECT_0 + count;
            break;
        }
        if (left == 0) {
            result = WAIT_TIMEOUT;
            break;
        }
        if (VvScreenWaitsHere()) {
            queue->SetSleepsOnScreen(true);
            // An arrival between the look above and the flag has not woken the screen: look again.
            if (queue->HasInput(filter.wakeMask, filter.window, filter.filterMin, filter.filterMax)) {
                queue->SetSleepsOnScreen(false);
                continue;
            }
            if (anyObject && !relayArmed) {
                UserWaitRelay::Instance().Arm(count, handles, VvScreenWake);
                relayArmed = true;
            }
            VvScreenSleepForInput(RealMs(left));
            queue->SetSleepsOnScreen(false);
            continue;
        }
        if (relayArmed) {
            // The screen no longer waits here (its last window went): the kernel wait below
            // takes over the objects.
            const DWORD r = UserWaitRelay::Instance().Disarm();
            relayArmed = false;
            if (r != WAIT_TIMEOUT) {
                result = r;
                break;
            }
        }
        HANDLE list[MAXIMUM_WAIT_OBJECTS + 2];
        DWORD n = 0;
        for (DWORD i = 0; anyObject && i < count; ++i) list[n++] = handles[i];
        if (arrival) list[n++] = arrival;
        if (HANDLE wake = VvScreenWakeEvent()) list[n++] = wake;
        if (n == (anyObject ? count : 0)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // no arrival event: nothing could wake the wait
            result = WAIT_FAILED;
            break;
        }
        const DWORD r = WaitForMultipleObjects(n, list, FALSE, left);
        if (r == WAIT_FAILED || (anyObject && r < WAIT_OBJECT_0 + count)) {
            result = r;
            break;
        }
        // An arrival, the screen's wake-up or the time: look again.
    }
    if (relayArmed) {
        // An object the relay took is reported even when input came too: it was consumed, and
        // the lower index wins.
        const DWORD r = UserWaitRelay::Instance().Disarm();
        if (r != WAIT_TIMEOUT) result = r;
    }
    return result;
}

}  // namespace

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
    return WaitForInput(count, handles, waitAll != FALSE, milliseconds, {wakeMask, nullptr, 0, 0});
}

BOOL GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    for (;;) {
        if (PeekMessageA(msg, window, filterMin, filterMax, PM_REMOVE))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        if (WaitForInput(0, nullptr, false, INFINITE, {QS_ALLINPUT, window, filterMin, filterMax}) ==
            WAIT_FAILED)
            return -1;
    }
}

#endif  // _WIN32
