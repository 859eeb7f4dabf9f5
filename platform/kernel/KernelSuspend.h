// Suspension points: where a thread suspended with SuspendThread stops. Every platform call
// that a suspended thread must not pass calls VvSuspendPoint() at its entry, and blocking calls
// call it again before they return.
#pragma once

// Returns at once unless the calling thread's suspend count is above 0; then blocks until
// ResumeThread has brought the count back to 0. Any thread may call it; threads not started with
// _beginthread can only be suspended by themselves. Never call it while holding a lock of the
// platform layer (a suspended thread would keep the lock and stall every other thread).
void VvSuspendPoint();
