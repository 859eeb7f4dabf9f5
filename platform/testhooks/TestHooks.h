// Hooks for tests of code above the platform: replace the clock that timeGetTime reads, make
// file reads come back short, count the kernel handles left open, and step into thread
// suspension to force an interleaving (the calls that fail on demand are in Faults.h). Every
// hook is process-wide and thread-safe; a test that sets one clears it again (VvSetClock(nullptr),
// VvSetReadLimit(0), VvSetThreadCallHook(nullptr, nullptr)).
#pragma once

#include <cstdint>

#include "platform/win32.h"

// timeGetTime returns clock() instead of the monotonic system clock; nullptr restores the real
// clock. The function may be called from any thread, so it must be thread-safe.
void VvSetClock(DWORD (*clock)());

// Each ReadFile delivers at most maxBytes bytes (a short read, as a pipe or a failing disk
// would give); 0 removes the limit.
void VvSetReadLimit(DWORD maxBytes);

// Kernel handles open right now (made and not yet closed), for tests that check that nothing is
// left behind. A thread's handle counts until the platform closes it as the thread ends.
enum class VvHandleKind { Event, Thread, File, Library };
// Events, threads and files together.
int32_t VvLiveHandleCount();
int32_t VvLiveHandleCount(VvHandleKind kind);

// Thread suspension, for tests that force two threads into a chosen order. The hook runs on the
// thread that makes the call, at a moment when the target thread is free to run: before
// SuspendThread takes effect, and after ResumeThread has taken effect. It may block (the target
// thread runs meanwhile) and may make platform calls. nullptr removes it.
enum class VvThreadCall { Suspend, Resume };
void VvSetThreadCallHook(void (*hook)(VvThreadCall call, HANDLE thread, void* context), void* context);

// SuspendThread, ResumeThread, SetThreadPriority and GetThreadPriority calls made so far with a
// handle that names no running thread (closed, or its thread has ended). They only fail here,
// but on Windows a handle that the C runtime closed at the thread's end may since name another
// thread, so code that makes such a call could suspend or resume a thread it does not own.
int32_t VvStaleThreadCallCount();

// Pictures the SDL screen takes: the hook runs on the screen's thread each time a new picture
// is copied into a window, with the CRC-32 (as the Null screen sums it) and the size of the
// part that window shows. It may block, which stalls the screen's thread as a busy window
// thread would. nullptr removes it.
void VvSetScreenUploadHook(void (*hook)(uint32_t crc32, int32_t width, int32_t height, void* context),
                           void* context);
