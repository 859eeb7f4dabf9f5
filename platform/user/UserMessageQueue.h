// The message queue of one thread: posted messages in order, the quit request, and messages
// sent from other threads that wait until this thread handles them. Internal to the platform
// layer; a thread's queue is made at its first use and dies with the thread, taking its windows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/win32.h"

#ifndef _WIN32

class UserMessageQueue {
public:
    UserMessageQueue();
    ~UserMessageQueue();
    UserMessageQueue(const UserMessageQueue&) = delete;
    UserMessageQueue& operator=(const UserMessageQueue&) = delete;

    // The calling thread's queue, made on first use.
    static std::shared_ptr<UserMessageQueue> Current();

    // Any thread. False when the queue's thread has ended.
    bool Post(const MSG& message);
    // Owner thread: the first posted message that passes the filter (window: null for any,
    // (HWND)-1 for thread messages only; min = max = 0 for every message number). A quit
    // request is reported as WM_QUIT once no other posted message is left, and only to a
    // filter that takes thread messages.
    bool Peek(MSG* out, HWND window, UINT filterMin, UINT filterMax, bool remove);
    void PostQuit(int exitCode);
    // Drops posted messages of a destroyed window.
    void Forget(HWND window);

    // Another thread: hands the message to this queue's thread and waits until it has been
    // handled there, meanwhile handling messages sent to the caller's own queue. False when
    // this queue's thread has ended (or ends before handling it).
    bool SendAndWait(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result,
                     UserMessageQueue* callerQueue);
    // Owner thread: handles every message sent from other threads.
    void HandleSent();

    // The thread has ended: refuse new messages, fail waiting senders.
    void Close();

    // Owner thread: a posted message of the kinds in wakeMask (QS_...) that passes the filter,
    // the quit request (QS_POSTMESSAGE), or a message sent from another thread is waiting.
    bool HasInput(DWORD wakeMask, HWND window, UINT filterMin, UINT filterMax);
    // Owner thread: signalled (auto-reset) whenever something arrives from now on: a posted or
    // sent message, the quit request. Made at the first call (a thread that never waits for
    // messages holds no event); null if it cannot be made.
    HANDLE ArrivalEvent();
    // Owner thread: while true, arrivals also wake the screen's own sleep (VvScreenWake).
    void SetSleepsOnScreen(bool on);

private:
    // Called after every arrival, outside the lock.
    void WakeOwner();

    struct Sent {
        HWND window;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result = 0;
        bool done = false;
        bool failed = false;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<Sent>> sent;
    bool quitRequested = false;
    int quitCode = 0;
    bool closed = false;
    std::atomic<HANDLE> arrival{nullptr};
    std::atomic<bool> sleepsOnScreen{false};
};

// Runs a window's procedure on the calling thread (outside every lock of the layer); 0 for a
// window that does not exist.
LRESULT UserCallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif  // _WIN32
