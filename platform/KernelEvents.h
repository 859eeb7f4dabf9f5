// The kernel's event object: a manual- or auto-reset flag that threads wait for.
#pragma once

#ifndef _WIN32

#include "platform/KernelHandles.h"
#include "platform/KernelWait.h"

struct KernelEvent : KernelObject {
    KernelEvent() : KernelObject(KernelKind::Event) {}
    WaitObject wait;
};

#endif  // _WIN32
