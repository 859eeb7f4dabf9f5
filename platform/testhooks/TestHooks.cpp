// Fault injection and the short-read limit: a small table of per-kind counters behind one lock,
// with an atomic switch so that calls pay nothing while no fault is set; the thread-call hook
// and the count of thread calls with stale handles.
#include "platform/testhooks/TestHooks.h"

#include <atomic>
#include <mutex>

#include "platform/kernel/KernelFaults.h"

namespace {

constexpr int kFaultKinds = 5;

enum class Mode { Off, After, Once };

struct FaultState {
    Mode mode = Mode::Off;
    int successesLeft = 0;
};

constinit std::mutex gFaultLock;
constinit FaultState gFaults[kFaultKinds];
constinit std::atomic<bool> gAnyFault{false};
constinit std::atomic<DWORD> gReadLimit{0};
constinit std::atomic<void (*)(VvThreadCall, HANDLE, void*)> gThreadCallHook{nullptr};
constinit std::atomic<void*> gThreadCallContext{nullptr};
constinit std::atomic<int32_t> gStaleThreadCalls{0};

void UpdateAnyLocked() {
    bool any = false;
    for (const FaultState& state : gFaults) any = any || state.mode != Mode::Off;
    gAnyFault.store(any, std::memory_order_release);
}

void SetFault(VvFault fault, Mode mode, int successes) {
    const int index = static_cast<int>(fault);
    if (index < 0 || index >= kFaultKinds) return;
    std::lock_guard<std::mutex> lock(gFaultLock);
    gFaults[index].mode = successes < 0 ? Mode::Off : mode;
    gFaults[index].successesLeft = successes < 0 ? 0 : successes;
    UpdateAnyLocked();
}

}  // namespace

void VvFailAfter(VvFault fault, int successes) {
    SetFault(fault, Mode::After, successes);
}

void VvFailOnce(VvFault fault, int successes) {
    SetFault(fault, Mode::Once, successes);
}

void VvClearFaults() {
    std::lock_guard<std::mutex> lock(gFaultLock);
    for (FaultState& state : gFaults) state = FaultState{};
    UpdateAnyLocked();
}

void VvSetReadLimit(DWORD maxBytes) {
    gReadLimit.store(maxBytes, std::memory_order_relaxed);
}

bool VvFaultHit(VvFault fault) {
    if (!gAnyFault.load(std::memory_order_acquire)) return false;
    const int index = static_cast<int>(fault);
    if (index < 0 || index >= kFaultKinds) return false;
    std::lock_guard<std::mutex> lock(gFaultLock);
    FaultState& state = gFaults[index];
    if (state.mode == Mode::Off) return false;
    if (state.successesLeft > 0) {
        --state.successesLeft;
        return false;
    }
    if (state.mode == Mode::Once) {
        state.mode = Mode::Off;
        UpdateAnyLocked();
    }
    return true;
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
