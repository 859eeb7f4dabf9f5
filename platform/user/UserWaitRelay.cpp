// The wait relay: one helper thread that waits on the kernel while the screen's thread sleeps
// in the screen's own event wait, so that an event listed in MsgWaitForMultipleObjects wakes it.
#include "platform/user/UserWaitRelay.h"

#ifndef _WIN32

UserWaitRelay& UserWaitRelay::Instance() {
    // Never destroyed: its thread waits to the end of the process.
    static UserWaitRelay* relay = new UserWaitRelay();
    return *relay;
}

UserWaitRelay::UserWaitRelay() : cancel_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    thread_ = std::thread([this] { Run(); });
    thread_.detach();
}

void UserWaitRelay::Arm(DWORD count, const HANDLE* handles, void (*wake)()) {
    callMutex_.lock();  // unlocked by Disarm
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = count;
    for (DWORD i = 0; i < count; ++i) handles_[i] = handles[i];
    handles_[count] = cancel_;
    wake_ = wake;
    done_ = false;
    result_ = WAIT_TIMEOUT;
    armed_ = true;
    changed_.notify_all();
}

DWORD UserWaitRelay::Disarm() {
    DWORD result = WAIT_TIMEOUT;
    {
        // The cancel event is listed last: an object signalled at the same time still wins.
        SetEvent(cancel_);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
        result = result_;
        armed_ = false;
        changed_.notify_all();
    }
    ResetEvent(cancel_);  // left signalled when an object won
    callMutex_.unlock();
    return result;
}

bool UserWaitRelay::Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
}

void UserWaitRelay::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return armed_ && !done_; });
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        const DWORD count = count_;
        for (DWORD i = 0; i <= count; ++i) handles[i] = handles_[i];
        void (*wake)() = wake_;
        lock.unlock();
        const DWORD r = cancel_ ? WaitForMultipleObjects(count + 1, handles, FALSE, INFINITE) : WAIT_FAILED;
        const bool taken = r < WAIT_OBJECT_0 + count;
        lock.lock();
        result_ = taken || r == WAIT_FAILED ? r : WAIT_TIMEOUT;
        done_ = true;
        changed_.notify_all();
        if (taken || r == WAIT_FAILED) {
            // Woken only once the wait is seen as over: a sleeper woken before would find it
            // still going, sleep again, and nothing would wake it. A wake that comes after the
            // sleeper has moved on is only a spurious wake-up, which every wait tolerates.
            lock.unlock();
            wake();
            lock.lock();
        }
    }
}

#endif  // _WIN32
