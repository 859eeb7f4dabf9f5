// The one wait for a due time on the multimedia timer: the engine's pacing sleeps here, so the
// timer behind it can be changed in one place.
#pragma once

#include "platform/win32.h"

// Waits until `object` is signalled or timeGetTime() reads `timerMs` or later (a 32-bit count,
// so a count up to 2^31 ms behind the present one counts as reached). WAIT_OBJECT_0 when the
// object ended the wait, WAIT_TIMEOUT when the time came (the caller reads the clock again: with
// a clock a test installed the wait may end a little early), WAIT_FAILED for a bad handle.
DWORD WaitForObjectUntilTimer(HANDLE object, DWORD timerMs);
