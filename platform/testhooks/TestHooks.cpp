// The short-read limit, the thread-call hook and the count of thread calls with stale handles.
#include "platform/testhooks/TestHooks.h"

#include <atomic>

#include "platform/kernel/KernelFaults.h"

namespace {

constinit std::atomic<DWORD> gReadLimit{0};
constinit std::atomic<void (*)(VvThreadCall, HANDLE, void*)> gThreadCallHook{nullptr};
constinit std::atomic<void*> gThreadCallContext{nullptr};
constinit std::atomic<int32_t> gStaleThreadCalls{0};

}  // namespace

void VvSetReadLimit(DWORD maxBytes) {
    gReadLimit.store(maxBytes, std::memory_order_relaxed);
}

DWORD VvReadLimit() {
    return gReadLimit.load(std::memory_order_relaxed);
}

void VvSetThreadCallHook(void (*hook)(VvThreadCall call, HANDLE thread, void* context), void* context) {
    // The context is published before the hook that reads it, and the hook removed first.
    if (hook == nullptr) gThreadCallHook.store(nullptr, std::memory_order_release);
    gThreadCallContext.store(context, std::memory_order_release);
    if (hook != nullptr) gThreadCallHook.store(hook, std::memory_order_release);
}

void VvRunThreadCallHook(VvThreadCall call, HANDLE thread) {
    if (auto hook = gThreadCallHook.load(std::memory_order_acquire)) {
        hook(call, thread, gThreadCallContext.load(std::memory_order_acquire));
    }
}

int32_t VvStaleThreadCallCount() {
    return gStaleThreadCalls.load(std::memory_order_relaxed);
}

void VvNoteStaleThreadCall() {
    gStaleThreadCalls.fetch_add(1, std::memory_order_relaxed);
}
