// Events: CreateEventA, SetEvent and ResetEvent over the handle table and the waitable state.
#ifndef _WIN32

#include "platform/kernel/KernelEvents.h"

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/kernel/KernelFaults.h"
#include "platform/kernel/KernelSuspend.h"
#include "platform/win32.h"

namespace {

constinit std::mutex gPoolLock;
std::vector<KernelEvent*>* gPool = nullptr;  // closed events, kept for reuse
constinit std::atomic<uint32_t> gNextBinding{0};

uint32_t NextBinding() {
    uint32_t binding = gNextBinding.fetch_add(1, std::memory_order_relaxed) + 1;
    if (binding == 0) binding = gNextBinding.fetch_add(1, std::memory_order_relaxed) + 1;  // 0 is threads'
    return binding;
}

KernelEvent* TakeEvent() {
    {
        std::lock_guard<std::mutex> lock(gPoolLock);
        if (gPool && !gPool->empty()) {
            KernelEvent* event = gPool->back();
            gPool->pop_back();
            return event;
        }
    }
    return new (std::nothrow) KernelEvent();
}

}  // namespace

void KernelEvent::Dispose() {
    std::lock_guard<std::mutex> lock(gPoolLock);
    if (!gPool) gPool = new (std::nothrow) std::vector<KernelEvent*>();
    if (gPool) gPool->push_back(this);
    // Without a pool the memory is kept anyway: a late caller may still read it.
}

bool ResolveEvent(HANDLE handle, KernelEvent** event, uint32_t* binding) {
    uint64_t stamp = 0;
    KernelObject* found = KernelHandles::Peek(handle, KernelKind::Event, &stamp);
    if (!found) return false;
    *event = static_cast<KernelEvent*>(found);
    *binding = BindingOf((*event)->wait.state.load(std::memory_order_acquire));
    // Still live after the binding was read: the binding is this handle's.
    return KernelHandles::StillNames(handle, stamp);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name) {
    VvSuspendPoint();
    // Named events would be shared between processes; nothing here needs them, so a name is
    // refused rather than ignored. Security attributes only matter for sharing and are unused.
    (void)attributes;
    if (name != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (VvFaultHits(VvFaultPoint::CreateEvent)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    KernelEvent* event = TakeEvent();
    if (!event) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    event->wait.manualReset.store(manualReset != FALSE, std::memory_order_relaxed);
    const uint64_t binding = NextBinding();
    event->wait.state.store((binding << 32) | (initialState != FALSE ? 1u : 0u), std::memory_order_release);
    // The table publishes the event with a release store after this.
    HANDLE handle = KernelHandles::Insert(std::unique_ptr<KernelObject>(event));
    if (!handle) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return handle;
}

BOOL SetEvent(HANDLE handle) {
    VvSuspendPoint();
    KernelEvent* event = nullptr;
    uint32_t binding = 0;
    if (!ResolveEvent(handle, &event, &binding) || !KernelSet(event->wait, binding)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    VvSuspendPoint();
    KernelEvent* event = nullptr;
    uint32_t binding = 0;
    if (!ResolveEvent(handle, &event, &binding) || !KernelReset(event->wait, binding)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

#endif  // _WIN32
