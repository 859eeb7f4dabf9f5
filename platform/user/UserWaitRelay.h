// Waits on the kernel for a thread that sleeps somewhere else (in the screen's own event wait):
// a helper thread waits for any of the listed objects and, when one is signalled, takes it on
// the sleeper's behalf and wakes it. Internal to the platform layer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/win32.h"

#ifndef _WIN32

class UserWaitRelay {
public:
    // The relay of the process, made (with its thread) at the first call; it lives until the
    // process ends.
    static UserWaitRelay& Instance();

    // Starts waiting for any of the handles (count below MAXIMUM_WAIT_OBJECTS; they must stay
    // open until Disarm returns). When one is signalled the relay takes it (an auto-reset
    // event is reset, as the sleeper's own wait would) and calls wake(). One sleeper at a time:
    // the calls are serialised, and every Arm is followed by a Disarm on the same thread.
    void Arm(DWORD count, const HANDLE* handles, void (*wake)());
    // Ends the wait. WAIT_OBJECT_0 + i when object i was taken (the sleeper must report it),
    // WAIT_FAILED when the wait failed (a bad handle), WAIT_TIMEOUT when nothing happened.
    DWORD Disarm();
    // True once the armed wait has ended (an object was taken, or it failed): Disarm then
    // returns at once with that result.
    bool Done();

private:
    UserWaitRelay();
    void Run();

    std::mutex callMutex_;  // one sleeper at a time, from Arm to Disarm
    std::mutex mutex_;
    std::condition_variable changed_;
    HANDLE cancel_ = nullptr;  // auto-reset: ends the relay's wait
    HANDLE handles_[MAXIMUM_WAIT_OBJECTS]{};
    DWORD count_ = 0;
    void (*wake_)() = nullptr;
    bool armed_ = false;  // guarded by mutex_
    bool done_ = false;   // guarded by mutex_: the relay's wait has returned
    DWORD result_ = WAIT_TIMEOUT;
    std::thread thread_;
};

#endif  // _WIN32
