// Waits for one, any or all of several events and threads. A wait first checks the objects'
// state words without a lock. Only when it must block does it link itself to each object; it
// then spins briefly (a hand-over in a busy ring usually comes within microseconds) and sleeps
// on its own condition variable until an object changes or the time is up.
#ifndef _WIN32

#include "platform/kernel/KernelWait.h"

#include <sched.h>

#include <chrono>
#include <mutex>

#include "platform/kernel/KernelClock.h"
#include "platform/kernel/KernelEvents.h"
#include "platform/kernel/KernelSuspend.h"
#include "platform/kernel/KernelThreads.h"

namespace {

constinit KernelSpinLock gKernelLock;

// How long a linked waiter spins on its own wake-up flag before it sleeps: short enough to cost
// little when nothing comes, long enough to cover a block read or copy on the other side of a
// ring. (Watching the objects' own words instead, before linking, was measured slower: the
// watcher keeps pulling the lines the other side is about to change.)
constexpr std::chrono::microseconds kSpinTime{20};

using Clock = std::chrono::steady_clock;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The state word after one change of the signalled bit: same binding, next change count.
inline uint64_t Changed(uint64_t state, bool signaled) {
    const uint32_t low = ((static_cast<uint32_t>(state) + 2u) & ~1u) | (signaled ? 1u : 0u);
    return (state & 0xFFFFFFFF00000000ull) | low;
}

void Link(WaitObject& object, WaitLink& link) {
    link.next = nullptr;
    link.prev = object.tail;
    if (object.tail) {
        object.tail->next = &link;
    } else {
        object.head = &link;
    }
    object.tail = &link;
    object.waiters.fetch_add(1, std::memory_order_seq_cst);
}

void Unlink(WaitObject& object, WaitLink& link) {
    if (link.prev) {
        link.prev->next = link.next;
    } else {
        object.head = link.next;
    }
    if (link.next) {
        link.next->prev = link.prev;
    } else {
        object.tail = link.prev;
    }
    link.prev = link.next = nullptr;
    object.waiters.fetch_sub(1, std::memory_order_relaxed);
}

// Tells a thread linked to a changed object to look again. Called with KernelLock() held, which
// keeps the thread's record alive: it cannot unlink itself and leave meanwhile.
void Wake(KernelThread* thread) {
    thread->woken.store(true, std::memory_order_seq_cst);
    // Only a thread that is (about to be) asleep needs the lock and the notification: it sets
    // `sleeping` before it reads `woken` again, so one of the two sides sees the other.
    if (thread->sleeping.load(std::memory_order_seq_cst)) {
        { std::lock_guard<std::mutex> lock(thread->sleepLock); }
        thread->wakeup.notify_one();
    }
}

// What a wait holds for each handle: a counted reference to the object (by its slot index) and
// the object's waitable part. Kept without initialisation so that short waits do not pay for
// 64 entries.
struct WaitTarget {
    WaitObject* object;
    uint32_t binding;  // the object's binding when the handle was resolved
    bool held;         // a reference is held (threads always; events once the wait must block)
    uint32_t slot;     // the reference's slot, when held
};

// Drops the references held by the first `count` targets when the wait ends.
struct HeldTargets {
    WaitTarget* targets;
    DWORD count = 0;
    ~HeldTargets() {
        for (DWORD i = 0; i < count; ++i) {
            if (targets[i].held) KernelHandles::Release(targets[i].slot);
        }
    }
};

// An event's state word as seen by this wait: the bit reads as clear once the event's memory
// serves another binding (its handle was closed meanwhile).
inline uint64_t Read(const WaitTarget& target) {
    const uint64_t state = target.object->state.load(std::memory_order_seq_cst);
    return BindingOf(state) == target.binding ? state : (state & ~1ull);
}

// Wait for any: the lowest index that is signalled wins. When index i is found signalled, the
// lower indexes are read again: unchanged words prove that at the moment i was read, none of
// them was signalled. An auto-reset winner is taken with a compare-and-swap of the word read.
bool TryAny(WaitTarget* targets, DWORD count, DWORD* result) {
    uint64_t seen[MAXIMUM_WAIT_OBJECTS];
    for (int attempt = 0;; ++attempt) {
        bool retry = false;
        for (DWORD i = 0; i < count && !retry; ++i) {
            WaitObject& object = *targets[i].object;
            uint64_t state = Read(targets[i]);
            seen[i] = state;
            if (!IsSignaled(state)) continue;
            for (DWORD j = 0; j < i; ++j) {
                if (Read(targets[j]) != seen[j]) retry = true;
            }
            if (retry) break;
            if (!object.manualReset.load(std::memory_order_relaxed) &&
                !object.state.compare_exchange_strong(state, Changed(state, false),
                                                      std::memory_order_seq_cst)) {
                retry = true;
                break;
            }
            *result = WAIT_OBJECT_0 + i;
            return true;
        }
        if (!retry) return false;
        if (attempt > 16) sched_yield();  // the objects keep changing: let the other side run
    }
}

// Wait for all: every word signalled, and each the same on a second reading, so there was one
// moment (the last first reading) at which all were signalled. The auto-reset objects are then
// taken one by one; if another waiter takes one first, those already taken are given back
// (signalled again, waking their waiters) and the check starts over.
bool TryAll(WaitTarget* targets, DWORD count, DWORD* result) {
    uint64_t seen[MAXIMUM_WAIT_OBJECTS];
    for (int attempt = 0;; ++attempt) {
        for (DWORD i = 0; i < count; ++i) {
            seen[i] = Read(targets[i]);
            if (!IsSignaled(seen[i])) return false;
        }
        bool same = true;
        for (DWORD i = 0; i < count && same; ++i) same = Read(targets[i]) == seen[i];
        if (same) {
            DWORD taken = 0;
            for (; taken < count; ++taken) {
                WaitObject& object = *targets[taken].object;
                if (object.manualReset.load(std::memory_order_relaxed)) continue;
                uint64_t expected = seen[taken];
                if (!object.state.compare_exchange_strong(expected, Changed(expected, false),
                                                          std::memory_order_seq_cst)) {
                    break;
                }
            }
            if (taken == count) {
                *result = WAIT_OBJECT_0;
                return true;
            }
            for (DWORD i = 0; i < taken; ++i) {
                if (!targets[i].object->manualReset.load(std::memory_order_relaxed))
                    KernelSet(*targets[i].object, targets[i].binding);
            }
        }
        if (attempt > 16) sched_yield();
    }
}

bool TrySatisfy(WaitTarget* targets, DWORD count, bool waitAll, DWORD* result) {
    return waitAll ? TryAll(targets, count, result) : TryAny(targets, count, result);
}

// How long a wait may last: no time at all, for ever, or until a moment of the monotonic clock.
// A wait for a due time sleeps without the spin phase: it expects to sleep to its deadline.
struct WaitLimit {
    bool poll = false;              // look once, never block
    bool bounded = false;           // deadline applies
    bool spin = true;               // spin briefly before sleeping
    DWORD milliseconds = INFINITE;  // a time-out counted from the start of the wait, if bounded
    Clock::time_point deadline = Clock::time_point::max();  // otherwise this moment
};

DWORD Wait(DWORD count, const HANDLE* handles, bool waitAll, WaitLimit limit) {
    VvSuspendPoint();
    // A time-out counts from here, after a suspension the caller was held in.
    if (limit.bounded && limit.milliseconds != INFINITE)
        limit.deadline = Clock::now() + VvRealWaitTime(limit.milliseconds);  // the clock's scale
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    WaitTarget targets[MAXIMUM_WAIT_OBJECTS];
    HeldTargets held{targets};
    for (DWORD i = 0; i < count; ++i) {
        // Only events and threads are waitable. The current-thread pseudo handle is refused: a
        // thread waiting for its own end could never wake.
        WaitTarget& target = targets[i];
        target.object = nullptr;
        target.held = false;
        const int kind = KernelHandles::KindOf(handles[i]);
        if (kind == static_cast<int>(KernelKind::Event)) {
            // Events are only looked at until the wait must block: no reference yet.
            KernelEvent* event = nullptr;
            if (ResolveEvent(handles[i], &event, &target.binding)) target.object = &event->wait;
        } else if (kind == static_cast<int>(KernelKind::Thread)) {
            KernelRef ref = KernelHandles::Acquire(handles[i], KernelKind::Thread);
            if (ref) {
                target.object = &ref.As<KernelThread>()->endedObject;
                target.binding = 0;
                target.slot = ref.Detach();
                target.held = true;
            }
        }
        held.count = i + 1;
        if (!target.object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    if (waitAll) {
        // An object listed twice could not be taken twice at one moment.
        for (DWORD i = 0; i < count; ++i) {
            for (DWORD j = i + 1; j < count; ++j) {
                if (targets[i].object == targets[j].object) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
            }
        }
    }

    DWORD result = WAIT_TIMEOUT;
    if (TrySatisfy(targets, count, waitAll, &result) || limit.poll ||
        (limit.bounded && Clock::now() >= limit.deadline)) {
        VvSuspendPoint();
        return result;
    }
    const bool bounded = limit.bounded;
    const Clock::time_point deadline = limit.deadline;
    KernelThread* self = KernelSelf();
    if (!self) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return WAIT_FAILED;
    }
    // A blocking wait holds a reference to each event, so that its memory is not reused while
    // the wait is linked to it. A handle closed since it was looked at fails the wait.
    for (DWORD i = 0; i < count; ++i) {
        WaitTarget& target = targets[i];
        if (target.held) continue;
        KernelRef ref = KernelHandles::Acquire(handles[i], KernelKind::Event);
        if (!ref || &ref.As<KernelEvent>()->wait != target.object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        target.slot = ref.Detach();
        target.held = true;
    }
    WaitLink links[MAXIMUM_WAIT_OBJECTS];
    {
        std::lock_guard<KernelSpinLock> lock(gKernelLock);
        for (DWORD i = 0; i < count; ++i) {
            links[i].thread = self;
            Link(*targets[i].object, links[i]);
        }
    }
    // From here every change of a listed object sets self->woken: the changer bumps the state
    // word and then reads the waiter count; this thread counted itself in before reading the
    // words again, so one of the two sees the other.
    result = WAIT_TIMEOUT;
    for (;;) {
        self->woken.store(false, std::memory_order_seq_cst);
        if (TrySatisfy(targets, count, waitAll, &result)) break;
        if (bounded && Clock::now() >= deadline) {
            result = WAIT_TIMEOUT;
            break;
        }
        const Clock::time_point spinEnd = std::min(deadline, Clock::now() + kSpinTime);
        for (uint32_t spins = 1; limit.spin && !self->woken.load(std::memory_order_acquire); ++spins) {
            CpuRelax();
            if ((spins & 63) == 0 && Clock::now() >= spinEnd) break;
        }
        if (self->woken.load(std::memory_order_acquire)) continue;
        std::unique_lock<std::mutex> sleep(self->sleepLock);
        self->sleeping.store(true, std::memory_order_seq_cst);
        while (!self->woken.load(std::memory_order_seq_cst)) {
            if (!bounded) {
                self->wakeup.wait(sleep);
            } else if (self->wakeup.wait_until(sleep, deadline) == std::cv_status::timeout) {
                break;
            }
        }
        self->sleeping.store(false, std::memory_order_relaxed);
    }
    {
        std::lock_guard<KernelSpinLock> lock(gKernelLock);
        for (DWORD i = 0; i < count; ++i) Unlink(*targets[i].object, links[i]);
    }
    // The references are dropped when `held` goes out of scope; first stop here if this thread
    // was suspended while it waited.
    VvSuspendPoint();
    return result;
}

// A time-out in milliseconds of the kernel's clock, at its present scale.
WaitLimit LimitOf(DWORD milliseconds) {
    WaitLimit limit;
    limit.poll = milliseconds == 0;
    limit.bounded = milliseconds != INFINITE;
    limit.milliseconds = milliseconds;
    return limit;
}

}  // namespace

void KernelSpinLock::lock() {
    for (uint32_t spins = 1;; ++spins) {
        if (!held_.load(std::memory_order_relaxed) && !held_.exchange(true, std::memory_order_acquire))
            return;
        if (spins < 256) {
            CpuRelax();
        } else {
            sched_yield();  // the holder was preempted: let it run
        }
    }
}

KernelSpinLock& KernelLock() {
    return gKernelLock;
}

bool KernelSet(WaitObject& object, uint32_t binding) {
    uint64_t state = object.state.load(std::memory_order_seq_cst);
    do {
        if (BindingOf(state) != binding) return false;
        if (IsSignaled(state)) return true;  // already signalled: its waiters were woken then
    } while (!object.state.compare_exchange_weak(state, Changed(state, true), std::memory_order_seq_cst));
    if (object.waiters.load(std::memory_order_seq_cst) == 0) return true;
    std::lock_guard<KernelSpinLock> lock(gKernelLock);
    for (WaitLink* link = object.head; link; link = link->next) Wake(link->thread);
    return true;
}

bool KernelReset(WaitObject& object, uint32_t binding) {
    uint64_t state = object.state.load(std::memory_order_seq_cst);
    do {
        if (BindingOf(state) != binding) return false;
        if (!IsSignaled(state)) return true;
    } while (!object.state.compare_exchange_weak(state, Changed(state, false), std::memory_order_seq_cst));
    return true;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    return Wait(1, &object, false, LimitOf(milliseconds));
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    return Wait(count, handles, waitAll != FALSE, LimitOf(milliseconds));
}

DWORD KernelWaitUntil(HANDLE object, std::chrono::steady_clock::time_point deadline) {
    WaitLimit limit;
    limit.bounded = true;
    limit.spin = false;
    limit.deadline = deadline;
    return Wait(1, &object, false, limit);
}

#endif  // _WIN32
