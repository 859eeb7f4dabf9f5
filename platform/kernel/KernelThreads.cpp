// Threads: the C runtime's thread start and end over POSIX threads, Win32 suspend counts carried
// out at suspension points, recorded priorities, the current thread's pseudo handle and id, and
// Sleep.
#ifndef _WIN32

#include "platform/kernel/KernelThreads.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/kernel/KernelFaults.h"
#include "platform/kernel/KernelSuspend.h"

namespace {

// The current-thread pseudo handle, as on Win32: (HANDLE)-2.
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// Win32 refuses to suspend a thread more often than this.
constexpr int32_t kMaxSuspendCount = 127;
constexpr DWORD kErrorSignalRefused = 156;

constinit std::atomic<DWORD> gNextThreadId{0};

thread_local KernelThread* tSelf = nullptr;
thread_local DWORD tThreadId = 0;

// Thrown by _endthread and caught by the thread start below, so that the thread's frames are
// unwound and its end is recorded like a return. Not derived from std::exception on purpose.
struct ThreadEnd {};

DWORD NextThreadId() {
    return gNextThreadId.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Records of threads not started by _beginthread: owned by the thread, freed when it exits. A
// record wanted after the thread's own clean-up (by another clean-up) is kept for the process.
struct ForeignRecord {
    KernelThread* record = nullptr;
    ~ForeignRecord() {
        if (tSelf == record) tSelf = nullptr;
        delete record;
        record = nullptr;
        exited = true;
    }
    bool exited = false;
};
thread_local ForeignRecord tForeign;
constinit std::mutex gLateLock;
std::vector<KernelThread*>* gLateRecords = nullptr;

// What a new thread gets: its own reference to its record, which keeps the record alive until
// the thread has ended, whatever happens to its handle.
struct Launch {
    KernelRef ref;
};

void* ThreadStart(void* parameter) {
    std::unique_ptr<Launch> launch(static_cast<Launch*>(parameter));
    KernelThread* self = launch->ref.As<KernelThread>();
    tSelf = self;
    tThreadId = self->id;
    VvSuspendPoint();  // a thread suspended before it first ran stops here
    try {
        if (self->startEx != nullptr) {
            (void)self->startEx(self->argument);
        } else {
            self->start(self->argument);
        }
    } catch (const ThreadEnd&) {
        // _endthread: the thread ends as if its start function had returned.
    }
    {
        // A suspended thread makes no progress, not even to its end.
        std::unique_lock<std::mutex> lock(self->sleepLock);
        while (self->suspendCount.load(std::memory_order_relaxed) > 0) self->wakeup.wait(lock);
        self->ended = true;
    }
    KernelSet(self->endedObject, 0);
    tSelf = nullptr;
    // As with the C runtime, the platform closes a _beginthread handle when the thread ends; a
    // handle kept after this only makes later calls fail. A _beginthreadex handle is its
    // starter's to close.
    if (self->closeAtEnd) KernelHandles::Close(self->handle, KernelKind::Thread);
    launch.reset();
    return nullptr;
}

// The thread a handle names: a reference from the table, or the caller for the pseudo handle.
struct ThreadTarget {
    KernelRef ref;
    KernelThread* thread = nullptr;
};

bool Resolve(HANDLE handle, ThreadTarget* target) {
    if (handle == kCurrentThread) {
        target->thread = KernelSelf();
    } else {
        target->ref = KernelHandles::Acquire(handle, KernelKind::Thread);
        target->thread = target->ref.As<KernelThread>();
    }
    if (!target->thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        VvNoteStaleThreadCall();
    }
    return target->thread != nullptr;
}

}  // namespace

KernelThread* KernelSelf() {
    if (tSelf) return tSelf;
    KernelThread* record = new (std::nothrow) KernelThread();
    if (!record) return nullptr;
    if (!tThreadId) tThreadId = NextThreadId();
    record->id = tThreadId;
    if (tForeign.exited) {
        std::lock_guard<std::mutex> lock(gLateLock);
        if (!gLateRecords) gLateRecords = new std::vector<KernelThread*>();
        gLateRecords->push_back(record);
    } else {
        tForeign.record = record;
    }
    tSelf = record;
    return record;
}

void VvSuspendPoint() {
    KernelThread* self = tSelf;
    if (!self || self->suspendCount.load(std::memory_order_acquire) == 0) return;
    std::unique_lock<std::mutex> lock(self->sleepLock);
    while (self->suspendCount.load(std::memory_order_relaxed) > 0) self->wakeup.wait(lock);
}

namespace {

// Both thread starts: exactly one of start and startEx is given.
uintptr_t BeginThread(void (*start)(void*), unsigned (*startEx)(void*), unsigned stackSize, void* argument,
                      unsigned* threadId) {
    constexpr uintptr_t kFailed = static_cast<uintptr_t>(-1);
    if (VvFaultHits(VvFaultPoint::ThreadStart)) {
        errno = EAGAIN;
        return kFailed;
    }
    std::unique_ptr<KernelThread> created(new (std::nothrow) KernelThread());
    std::unique_ptr<Launch> launch(new (std::nothrow) Launch());
    if (!created || !launch) {
        errno = ENOMEM;
        return kFailed;
    }
    KernelThread* record = created.get();
    record->startedHere = true;
    record->closeAtEnd = startEx == nullptr;
    record->start = start;
    record->startEx = startEx;
    record->argument = argument;
    record->id = NextThreadId();
    const DWORD id = record->id;
    HANDLE handle = KernelHandles::Insert(std::move(created), &launch->ref);
    if (!handle) {
        errno = EAGAIN;
        return kFailed;
    }
    record->handle = handle;

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        launch.reset();
        KernelHandles::Close(handle, KernelKind::Thread);
        errno = EAGAIN;
        return kFailed;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // 0 is the default stack size; a size asked for is used when the system accepts it.
    if (stackSize != 0) pthread_attr_setstacksize(&attributes, stackSize);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, ThreadStart, launch.get());
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        launch.reset();
        KernelHandles::Close(handle, KernelKind::Thread);
        errno = started;
        return kFailed;
    }
    launch.release();  // the new thread owns it now
    if (threadId) *threadId = id;
    return reinterpret_cast<uintptr_t>(handle);
}

}  // namespace

uintptr_t _beginthread(void (*start)(void*), unsigned stackSize, void* argument) {
    VvSuspendPoint();
    if (!start) {
        errno = EINVAL;
        return static_cast<uintptr_t>(-1);
    }
    return BeginThread(start, nullptr, stackSize, argument, nullptr);
}

uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* argument,
                         unsigned initFlag, unsigned* threadId) {
    VvSuspendPoint();
    // Neither security attributes nor a thread that starts suspended is supported.
    if (!start || security || initFlag != 0) {
        errno = EINVAL;
        return static_cast<uintptr_t>(-1);
    }
    return BeginThread(nullptr, start, stackSize, argument, threadId);
}

void _endthread() {
    VvSuspendPoint();
    KernelThread* self = tSelf;
    if (self && self->startedHere) throw ThreadEnd{};
    // A thread the C runtime start did not make has no start frame to unwind to.
    pthread_exit(nullptr);
}

// Adds one to (step +1) or takes one from (step -1, never below 0) a live thread's suspend
// count under its lock; the count before, or -1 with the error set when the thread has ended or
// the count is at its limit.
static int32_t ChangeSuspendCount(const ThreadTarget& target, int step) {
    std::lock_guard<std::mutex> lock(target.thread->sleepLock);
    if (target.thread->ended) {
        SetLastError(ERROR_INVALID_HANDLE);
        VvNoteStaleThreadCall();
        return -1;
    }
    const int32_t previous = target.thread->suspendCount.load(std::memory_order_relaxed);
    if (step > 0 && previous >= kMaxSuspendCount) {
        SetLastError(kErrorSignalRefused);
        return -1;
    }
    if (step > 0 || previous > 0)
        target.thread->suspendCount.store(previous + step, std::memory_order_relaxed);
    return previous;
}

DWORD SuspendThread(HANDLE thread) {
    VvSuspendPoint();
    VvRunThreadCallHook(VvThreadCall::Suspend, thread);
    ThreadTarget target;
    if (!Resolve(thread, &target)) return static_cast<DWORD>(-1);
    const int32_t previous = ChangeSuspendCount(target, +1);
    if (previous < 0) return static_cast<DWORD>(-1);
    // A thread suspending itself stops at once.
    if (target.thread == tSelf) VvSuspendPoint();
    return static_cast<DWORD>(previous);
}

DWORD ResumeThread(HANDLE thread) {
    VvSuspendPoint();
    ThreadTarget target;
    if (!Resolve(thread, &target)) return static_cast<DWORD>(-1);
    const int32_t previous = ChangeSuspendCount(target, -1);
    if (previous < 0) return static_cast<DWORD>(-1);
    // The reference (or, for the pseudo handle, the caller itself) keeps the record alive.
    if (previous == 1) target.thread->wakeup.notify_all();
    VvRunThreadCallHook(VvThreadCall::Resume, thread);
    return static_cast<DWORD>(previous);
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    VvSuspendPoint();
    ThreadTarget target;
    if (!Resolve(thread, &target)) return FALSE;
    // The five steps from lowest to highest are accepted and recorded; the system's scheduling
    // is left as it is (an unprivileged process may not raise it).
    if (priority < THREAD_PRIORITY_LOWEST || priority > THREAD_PRIORITY_HIGHEST) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    target.thread->priority.store(priority, std::memory_order_relaxed);
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    VvSuspendPoint();
    ThreadTarget target;
    if (!Resolve(thread, &target)) return THREAD_PRIORITY_ERROR_RETURN;
    return target.thread->priority.load(std::memory_order_relaxed);
}

HANDLE GetCurrentThread() {
    return kCurrentThread;
}

DWORD GetCurrentThreadId() {
    if (!tThreadId) tThreadId = NextThreadId();
    return tThreadId;
}

void Sleep(DWORD milliseconds) {
    VvSuspendPoint();
    if (milliseconds == 0) {
        std::this_thread::yield();
    } else if (milliseconds == INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    VvSuspendPoint();
}

#endif  // _WIN32
