// The kernel's clock (timeGetTime) and the time scale tests may give it: at scale N the clock
// advances N milliseconds for each real one, and every timed wait of the kernel (the timeouts of
// WaitForSingleObject and WaitForMultipleObjects) lasts 1/N of its real length, so a playback
// paced by the clock runs N times faster while everything still happens in the same order. For
// tests in which the order of events matters and real time does not; 1 (the default) is real
// time. A clock installed with VvSetClock is not scaled. A program started with VV_CLOCK_SCALE=N
// in its environment (2 to 1000) runs at scale N from the start.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/win32.h"

// Sets the scale (0 is taken as 1). The clock goes on from where it is, without a jump; once a
// scale was set it may run ahead of the real monotonic clock, never behind it or backwards.
void VvSetClockScale(uint32_t factor);
uint32_t VvClockScale();

// The real time a timed wait of `milliseconds` on the clock lasts at the present scale.
std::chrono::microseconds VvRealWaitTime(DWORD milliseconds);

// The moment of the monotonic clock (steady_clock) at which timeGetTime() first reads timerMs
// or later, at the present scale; a count up to 2^31 ms behind the present reading is taken as
// reached (the moment returned is then now). False when a clock installed with VvSetClock stands
// in for the timer: its readings cannot be placed on the monotonic clock.
bool VvTimerDeadline(DWORD timerMs, std::chrono::steady_clock::time_point* deadline);

// Sets a scale for as long as it lives, then puts real time back.
class VvClockScaleScope {
public:
    explicit VvClockScaleScope(uint32_t factor) { VvSetClockScale(factor); }
    ~VvClockScaleScope() { VvSetClockScale(1); }
    VvClockScaleScope(const VvClockScaleScope&) = delete;
    VvClockScaleScope& operator=(const VvClockScaleScope&) = delete;
};
