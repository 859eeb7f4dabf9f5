// The fault table: per-point counters behind one lock, with an atomic switch so that calls pay
// nothing while no point is armed, and the display modes tests refuse.
#include "platform/testhooks/Faults.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Count comes last in an enum numbered from 0, so it doubles as the table size, and a point added
// before it gets its slot automatically.
constexpr int kFaultPoints = static_cast<int>(VvFaultPoint::Count);

struct FaultState {
    bool armed = false;
    VvFaultRepeat repeat = VvFaultRepeat::EveryCall;
    // Calls still to let through before the point starts failing; never negative, since a negative
    // request disarms instead.
    int32_t successesLeft = 0;
    int32_t failures = 0;
};

struct RefusedMode {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
};

constinit std::mutex gFaultLock;
constinit FaultState gFaults[kFaultPoints];
// Written only under gFaultLock. It is a hint that lets VvFaultHits skip the lock; the armed flag
// read under the lock decides.
constinit std::atomic<bool> gAnyFault{false};

// The display modes refused, guarded by gFaultLock; it lives until the process ends, since a
// thread may still ask while the process exits.
std::vector<RefusedMode>& RefusedModes() {
    static auto* modes = new std::vector<RefusedMode>();
    return *modes;
}

bool ValidPoint(VvFaultPoint point) {
    const int index = static_cast<int>(point);
    return index >= 0 && index < kFaultPoints;
}

// The caller holds gFaultLock. The whole table is scanned because disarming one point must not
// hide another that is still armed.
void UpdateAnyLocked() {
    bool any = false;
    for (const FaultState& state : gFaults) any = any || state.armed;
    gAnyFault.store(any, std::memory_order_release);
}

}  // namespace

void VvArmFault(VvFaultPoint point, int32_t successes, VvFaultRepeat repeat) {
    if (!ValidPoint(point)) return;
    std::lock_guard<std::mutex> lock(gFaultLock);
    FaultState& state = gFaults[static_cast<int>(point)];
    if (successes < 0) {
        // Only the flag changes, so a test can still read the failure count after disarming.
        state.armed = false;
    } else {
        state = FaultState{true, repeat, successes, 0};
    }
    UpdateAnyLocked();
}

void VvDisarmFault(VvFaultPoint point) {
    VvArmFault(point, -1);
}

void VvResetFaults() {
    std::lock_guard<std::mutex> lock(gFaultLock);
    for (FaultState& state : gFaults) state = FaultState{};
    RefusedModes().clear();
    UpdateAnyLocked();
}

int32_t VvFaultCount(VvFaultPoint point) {
    if (!ValidPoint(point)) return 0;
    std::lock_guard<std::mutex> lock(gFaultLock);
    return gFaults[static_cast<int>(point)].failures;
}

bool VvFaultHits(VvFaultPoint point) {
    // A call that races with arming may still see false here and succeeds uncounted.
    if (!gAnyFault.load(std::memory_order_acquire)) return false;
    if (!ValidPoint(point)) return false;
    std::lock_guard<std::mutex> lock(gFaultLock);
    FaultState& state = gFaults[static_cast<int>(point)];
    if (!state.armed) return false;
    // Armed with successes = 2, the first two calls take this branch (2 to 1 to 0) and the third
    // is the first to fail.
    if (state.successesLeft > 0) {
        --state.successesLeft;
        return false;
    }
    ++state.failures;
    if (state.repeat == VvFaultRepeat::OneCall) {
        // failures stays at 1 after this, and later calls return before counting anything.
        state.armed = false;
        UpdateAnyLocked();
    }
    return true;
}

void VvRefuseDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel) {
    std::lock_guard<std::mutex> lock(gFaultLock);
    RefusedModes().push_back({width, height, bitsPerPixel});
}

// Refused modes do not set gAnyFault, so this query takes the lock every time.
bool VvDisplayModeRefused(int32_t width, int32_t height, int32_t bitsPerPixel) {
    std::lock_guard<std::mutex> lock(gFaultLock);
    const std::vector<RefusedMode>& modes = RefusedModes();
    return std::any_of(modes.begin(), modes.end(), [&](const RefusedMode& m) {
        return m.width == width && m.height == height && m.bitsPerPixel == bitsPerPixel;
    });
}
