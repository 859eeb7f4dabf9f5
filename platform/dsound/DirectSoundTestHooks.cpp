// Fault injection for the DirectSound objects (see DirectSoundTestHooks.h).
#include "platform/dsound/DirectSoundTestHooks.h"

#include <atomic>
#include <mutex>

namespace {

// mode 0: off; 1: fail every call after `left` successes; 2: fail one call after `left`.
struct Fault {
    int mode = 0;
    int left = 0;
};

std::mutex gFaultMutex;
Fault gFaults[static_cast<int>(VvSoundFault::Count)];
std::atomic<int> gArmed{0};  // faults set: lets the common path skip the mutex

void Arm(VvSoundFault f, int mode, int successes) {
    int i = static_cast<int>(f);
    if (i < 0 || i >= static_cast<int>(VvSoundFault::Count)) return;
    std::lock_guard<std::mutex> hold(gFaultMutex);
    bool was = gFaults[i].mode != 0;
    gFaults[i] = successes < 0 ? Fault{} : Fault{mode, successes};
    bool now = gFaults[i].mode != 0;
    if (was != now) gArmed.fetch_add(now ? 1 : -1);
}

}  // namespace

void VvSoundFailAfter(VvSoundFault f, int successes) {
    Arm(f, 1, successes);
}
void VvSoundFailOnce(VvSoundFault f, int successes) {
    Arm(f, 2, successes);
}

void VvSoundClearFaults() {
    std::lock_guard<std::mutex> hold(gFaultMutex);
    for (Fault& fault : gFaults) fault = Fault{};
    gArmed.store(0);
}

bool VvSoundFaultHits(VvSoundFault f) {
    if (gArmed.load(std::memory_order_relaxed) == 0) return false;
    int i = static_cast<int>(f);
    if (i < 0 || i >= static_cast<int>(VvSoundFault::Count)) return false;
    std::lock_guard<std::mutex> hold(gFaultMutex);
    Fault& fault = gFaults[i];
    if (fault.mode == 0) return false;
    if (fault.left > 0) {
        --fault.left;
        return false;
    }
    if (fault.mode == 2) {
        fault = Fault{};
        gArmed.fetch_sub(1);
    }
    return true;
}
