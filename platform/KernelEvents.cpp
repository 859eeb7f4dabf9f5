// Events: CreateEventA, SetEvent and ResetEvent over the handle table and the waitable state.
#ifndef _WIN32

#include "platform/KernelEvents.h"

#include <memory>
#include <new>

#include "platform/KernelFaults.h"
#include "platform/KernelSuspend.h"
#include "platform/win32.h"

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name) {
    VvSuspendPoint();
    // Named events would be shared between processes; nothing here needs them, so a name is
    // refused rather than ignored. Security attributes only matter for sharing and are unused.
    (void)attributes;
    if (name != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (VvFaultHit(VvFault::CreateEvent)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::unique_ptr<KernelEvent> event(new (std::nothrow) KernelEvent());
    if (!event) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    event->wait.manualReset = manualReset != FALSE;
    event->wait.state.store(initialState != FALSE ? 1u : 0u, std::memory_order_relaxed);
    HANDLE handle = KernelHandles::Insert(std::move(event));
    if (!handle) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return handle;
}

BOOL SetEvent(HANDLE handle) {
    VvSuspendPoint();
    KernelRef ref = KernelHandles::Acquire(handle, KernelKind::Event);
    if (!ref) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    KernelSet(ref.As<KernelEvent>()->wait);
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    VvSuspendPoint();
    KernelRef ref = KernelHandles::Acquire(handle, KernelKind::Event);
    if (!ref) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    KernelReset(ref.As<KernelEvent>()->wait);
    return TRUE;
}

#endif  // _WIN32
