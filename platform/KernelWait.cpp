// Waits for one, any or all of several events and threads. A waiter checks the objects under the
// kernel lock; when it must block, it links itself to each object, spins briefly (a hand-over in
// a busy ring usually comes within microseconds) and then sleeps on its own condition variable.
#ifndef _WIN32

#include "platform/KernelWait.h"

#include <chrono>

#include "platform/KernelEvents.h"
#include "platform/KernelSuspend.h"
#include "platform/KernelThreads.h"

namespace {

constinit std::mutex gKernelLock;

// How long a waiter spins before it sleeps. Short enough to cost little when nothing comes,
// long enough to cover a block read or copy on the other side of a ring.
constexpr std::chrono::microseconds kSpinTime{20};

using Clock = std::chrono::steady_clock;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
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
}

struct WaitTarget {
    KernelRef ref;
    WaitObject* object = nullptr;
    WaitLink link;
};

// Checks the objects under the lock; on success takes auto-reset events and sets *result.
bool TrySatisfy(WaitTarget* targets, DWORD count, bool waitAll, DWORD* result) {
    if (!waitAll) {
        for (DWORD i = 0; i < count; ++i) {
            WaitObject& object = *targets[i].object;
            if (object.signaled) {
                if (!object.manualReset) object.signaled = false;
                *result = WAIT_OBJECT_0 + i;
                return true;
            }
        }
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (!targets[i].object->signaled) return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        WaitObject& object = *targets[i].object;
        if (!object.manualReset) object.signaled = false;
    }
    *result = WAIT_OBJECT_0;
    return true;
}

DWORD Wait(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds) {
    VvSuspendPoint();
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    KernelThread* self = KernelSelf();
    if (!self) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return WAIT_FAILED;
    }
    WaitTarget targets[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        // Only events and threads are waitable. The current-thread pseudo handle is refused: a
        // thread waiting for its own end could never wake.
        const int kind = KernelHandles::KindOf(handles[i]);
        if (kind == static_cast<int>(KernelKind::Event)) {
            targets[i].ref = KernelHandles::Acquire(handles[i], KernelKind::Event);
            if (targets[i].ref) targets[i].object = &targets[i].ref.As<KernelEvent>()->wait;
        } else if (kind == static_cast<int>(KernelKind::Thread)) {
            targets[i].ref = KernelHandles::Acquire(handles[i], KernelKind::Thread);
            if (targets[i].ref) targets[i].object = &targets[i].ref.As<KernelThread>()->endedObject;
        }
        if (!targets[i].object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        targets[i].link.thread = self;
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

    const bool bounded = milliseconds != INFINITE;
    const Clock::time_point deadline =
        bounded ? Clock::now() + std::chrono::milliseconds(milliseconds) : Clock::time_point::max();
    DWORD result = WAIT_TIMEOUT;
    {
        std::unique_lock<std::mutex> lock(gKernelLock);
        bool linked = false;
        for (;;) {
            if (TrySatisfy(targets, count, waitAll, &result)) break;
            if (milliseconds == 0 || (bounded && Clock::now() >= deadline)) {
                result = WAIT_TIMEOUT;
                break;
            }
            if (!linked) {
                for (DWORD i = 0; i < count; ++i) Link(*targets[i].object, targets[i].link);
                linked = true;
            }
            // Any signal from here on sets woken (signals are made under the lock).
            self->woken.store(false, std::memory_order_relaxed);
            lock.unlock();
            const Clock::time_point spinEnd = std::min(deadline, Clock::now() + kSpinTime);
            for (uint32_t spins = 1; !self->woken.load(std::memory_order_acquire); ++spins) {
                CpuRelax();
                if ((spins & 63) == 0 && Clock::now() >= spinEnd) break;
            }
            lock.lock();
            if (!self->woken.load(std::memory_order_relaxed)) {
                if (bounded) {
                    self->wakeup.wait_until(lock, deadline);
                } else {
                    self->wakeup.wait(lock);
                }
            }
        }
        if (linked) {
            for (DWORD i = 0; i < count; ++i) Unlink(*targets[i].object, targets[i].link);
        }
    }
    // The references are dropped here, outside the lock, when targets goes out of scope; first
    // stop if this thread was suspended while it waited.
    VvSuspendPoint();
    return result;
}

}  // namespace

std::mutex& KernelLock() {
    return gKernelLock;
}

void KernelSignalLocked(WaitObject& object) {
    object.signaled = true;
    for (WaitLink* link = object.head; link; link = link->next) {
        link->thread->woken.store(true, std::memory_order_release);
        link->thread->wakeup.notify_one();
    }
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    return Wait(1, &object, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    return Wait(count, handles, waitAll != FALSE, milliseconds);
}

#endif  // _WIN32
