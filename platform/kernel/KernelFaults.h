// The kernel side of the hooks of platform/testhooks/TestHooks.h and Faults.h: each call that
// can be made to fail asks VvFaultHits first, and the thread calls report here.
#pragma once

#include "platform/testhooks/Faults.h"
#include "platform/testhooks/TestHooks.h"

// The per-call byte limit for ReadFile; 0 for none.
DWORD VvReadLimit();

// Runs the thread-call hook, if one is set (never with a lock of the layer held).
void VvRunThreadCallHook(VvThreadCall call, HANDLE thread);

// Counts a thread call made with a handle that names no running thread.
void VvNoteStaleThreadCall();
