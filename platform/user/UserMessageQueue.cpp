// Per-thread message queues: posted messages, the quit request, and cross-thread sends that
// wait for the receiving thread. A queue dies with its thread and destroys that thread's windows.
#include "platform/user/UserMessageQueue.h"

#include <chrono>

#include "platform/screens/ScreenBackend.h"

#include "platform/user/UserWindowTable.h"

#ifndef _WIN32

namespace {

bool PassesFilter(const MSG& m, HWND window, UINT filterMin, UINT filterMax) {
    if (window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        if (m.hwnd != nullptr) return false;
    } else if (window != nullptr && m.hwnd != window) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) return true;
    return m.message >= filterMin && m.message <= filterMax;
}

// Ends with its thread: closes the queue and removes the windows the thread made, as Windows
// destroys a thread's windows when the thread ends (no messages are sent to them then).
struct QueueHolder {
    std::shared_ptr<UserMessageQueue> queue;
    ~QueueHolder() {
        if (!queue) return;
        queue->Close();
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        for (HWND window : table.WindowsOf(queue.get())) table.Remove(window);
    }
};

thread_local QueueHolder gThreadQueue;

// The kind of input a posted message is, for the wake masks of MsgWaitForMultipleObjects.
DWORD InputKind(UINT message) {
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) return QS_KEY;
    if (message == 0x0200u) return QS_MOUSEMOVE;                          // WM_MOUSEMOVE
    if (message >= 0x0201u && message <= 0x020Du) return QS_MOUSEBUTTON;  // the button messages
    if (message == WM_PAINT) return QS_PAINT;
    return QS_POSTMESSAGE;
}

}  // namespace

UserMessageQueue::UserMessageQueue() = default;

UserMessageQueue::~UserMessageQueue() {
    if (HANDLE event = arrival.load()) CloseHandle(event);
}

HANDLE UserMessageQueue::ArrivalEvent() {
    HANDLE event = arrival.load();
    if (!event) {
        event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        arrival.store(event);
    }
    return event;
}

void UserMessageQueue::WakeOwner() {
    if (HANDLE event = arrival.load()) SetEvent(event);
    // Set before the owner looks at the queue for the last time before it sleeps: either it
    // sees this arrival there, or this sees its flag and wakes the screen's sleep.
    if (sleepsOnScreen.load(std::memory_order_seq_cst)) VvScreenWake();
}

void UserMessageQueue::SetSleepsOnScreen(bool on) {
    sleepsOnScreen.store(on, std::memory_order_seq_cst);
}

bool UserMessageQueue::HasInput(DWORD wakeMask, HWND window, UINT filterMin, UINT filterMax) {
    std::lock_guard<std::mutex> lock(mutex);
    if ((wakeMask & QS_SENDMESSAGE) && !sent.empty()) return true;
    for (const MSG& m : posted) {
        if ((InputKind(m.message) & wakeMask) && PassesFilter(m, window, filterMin, filterMax)) return true;
    }
    return quitRequested && (wakeMask & QS_POSTMESSAGE) &&
           (window == nullptr || window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) &&
           ((filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax));
}

std::shared_ptr<UserMessageQueue> UserMessageQueue::Current() {
    if (!gThreadQueue.queue) gThreadQueue.queue = std::make_shared<UserMessageQueue>();
    return gThreadQueue.queue;
}

bool UserMessageQueue::Post(const MSG& message) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) return false;
        posted.push_back(message);
        changed.notify_all();
    }
    WakeOwner();
    return true;
}

bool UserMessageQueue::Peek(MSG* out, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (!PassesFilter(*it, window, filterMin, filterMax)) continue;
        *out = *it;
        if (remove) posted.erase(it);
        return true;
    }
    // WM_QUIT belongs to no window: only a filter that takes thread messages sees it, and
    // only when nothing else is waiting.
    if (quitRequested && (window == nullptr || window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) &&
        ((filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax))) {
        MSG quit{};
        quit.message = WM_QUIT;
        quit.wParam = static_cast<WPARAM>(static_cast<intptr_t>(quitCode));
        *out = quit;
        if (remove) quitRequested = false;
        return true;
    }
    return false;
}

void UserMessageQueue::PostQuit(int exitCode) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        quitRequested = true;
        quitCode = exitCode;
        changed.notify_all();
    }
    WakeOwner();
}

void UserMessageQueue::Forget(HWND window) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = posted.begin(); it != posted.end();) {
        if (it->hwnd == window) {
            it = posted.erase(it);
        } else {
            ++it;
        }
    }
}

bool UserMessageQueue::SendAndWait(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result,
                                   UserMessageQueue* callerQueue) {
    auto item = std::make_shared<Sent>();
    item->window = window;
    item->message = message;
    item->wParam = wParam;
    item->lParam = lParam;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) return false;
        sent.push_back(item);
        changed.notify_all();
    }
    WakeOwner();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::milliseconds(1), [&] { return item->done || item->failed; });
            if (item->done) {
                *result = item->result;
                return true;
            }
            if (item->failed) return false;
        }
        // Two threads sending to each other must not wait for ever: handle what was sent here.
        if (callerQueue && callerQueue != this) callerQueue->HandleSent();
    }
}

void UserMessageQueue::HandleSent() {
    for (;;) {
        std::shared_ptr<Sent> item;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (sent.empty()) return;
            item = sent.front();
            sent.pop_front();
        }
        LRESULT result = UserCallProcedure(item->window, item->message, item->wParam, item->lParam);
        std::lock_guard<std::mutex> lock(mutex);
        item->result = result;
        item->done = true;
        changed.notify_all();
    }
}

void UserMessageQueue::Close() {
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    posted.clear();
    for (auto& item : sent) item->failed = true;
    sent.clear();
    changed.notify_all();
}

LRESULT UserCallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        UserWindow* record = table.Find(window);
        if (!record) return 0;
        proc = record->proc;
    }
    return proc ? proc(window, message, wParam, lParam) : 0;
}

#endif  // _WIN32
