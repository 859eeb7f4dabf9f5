// The kernel's event object: a manual- or auto-reset flag that threads wait for.
#pragma once

#ifndef _WIN32

#include "platform/kernel/KernelHandles.h"
#include "platform/kernel/KernelWait.h"

// Event memory is never freed: a closed event goes back to a pool and is reused for a later
// event under a new binding, so calls can find an event without taking a reference.
struct KernelEvent : KernelObject {
    KernelEvent() : KernelObject(KernelKind::Event) {}
    void Dispose() override;
    WaitObject wait;
};

// The event a live handle names and its current binding (see WaitObject::state). False for a
// handle that names no live event. No reference is taken: every later change of the event
// passes the binding, which fails once the event has been closed and its memory reused.
bool ResolveEvent(HANDLE handle, KernelEvent** event, uint32_t* binding);

#endif  // _WIN32
