// The kernel side of the hooks of platform/TestHooks.h: each call that can be made to fail asks
// here first, and the thread calls report here.
#pragma once

#include "platform/testhooks/TestHooks.h"

// True when this call of the given kind is to fail (counts the call). Cheap when no fault is set.
bool VvFaultHit(VvFault fault);

// The per-call byte limit for ReadFile; 0 for none.
DWORD VvReadLimit();

// Runs the thread-call hook, if one is set (never with a lock of the layer held).
void VvRunThreadCallHook(VvThreadCall call, HANDLE thread);

// Counts a thread call made with a handle that names no running thread.
void VvNoteStaleThreadCall();
