// The kernel side of the fault hooks of platform/TestHooks.h: each call that can be made to fail
// asks here first.
#pragma once

#include "platform/TestHooks.h"

// True when this call of the given kind is to fail (counts the call). Cheap when no fault is set.
bool VvFaultHit(VvFault fault);

// The per-call byte limit for ReadFile; 0 for none.
DWORD VvReadLimit();
