// Message calls of the user-interface subset: peeking and posting on per-thread queues,
// dispatching to window procedures, sending across threads, and the default window procedure.
#include "platform/screens/ScreenBackend.h"
#include "platform/user/UserMessageQueue.h"
#include "platform/user/UserWindowTable.h"
#include "platform/win32.h"

#ifndef _WIN32

namespace {

// A message for a queue, stamped with the time it is posted.
MSG MessageNow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = timeGetTime();
    return m;
}

}  // namespace

BOOL PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<UserMessageQueue> queue = UserMessageQueue::Current();
    queue->HandleSent();
    VvScreenPump();            // the screen's events become messages on this (the owning) thread
    UserDestroyLostWindows();  // windows whose display is gone, on their own thread
    return queue->Peek(msg, window, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<UserMessageQueue> queue;
    if (window == nullptr) {
        queue = UserMessageQueue::Current();  // a message for the calling thread itself
    } else {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        UserWindow* record = table.FindOrSetError(window);
        if (!record) return FALSE;
        queue = record->queue;
    }
    if (!queue->Post(MessageNow(window, message, wParam, lParam))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    // Keys are delivered as virtual-key codes only; no WM_CHAR is made from them.
    return msg && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    return UserCallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    (void)lParam;
    switch (message) {
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_SETCURSOR:
            return FALSE;  // the class has no cursor to set
        default:
            return 0;
    }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<UserMessageQueue> target;
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        UserWindow* record = table.FindOrSetError(window);
        if (!record) return 0;
        target = record->queue;
    }
    std::shared_ptr<UserMessageQueue> own = UserMessageQueue::Current();
    if (target == own) return UserCallProcedure(window, message, wParam, lParam);
    LRESULT result = 0;
    if (!target->SendAndWait(window, message, wParam, lParam, &result, own.get())) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return result;
}

void PostQuitMessage(int exitCode) {
    UserMessageQueue::Current()->PostQuit(exitCode);
}

// ---------------------------------------------------------------------------------------------
// Input as if from the screen
// ---------------------------------------------------------------------------------------------

namespace {

bool PostFromScreen(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<UserMessageQueue> queue;
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        UserWindow* record = table.Find(window);
        if (!record) return false;
        queue = record->queue;
    }
    return queue->Post(MessageNow(window, message, wParam, lParam));
}

}  // namespace

bool VvInjectKey(HWND window, UINT virtualKey, bool down) {
    // Key data as Windows gives it: repeat count 1; key-up has the previous-state and
    // transition bits (30 and 31) set.
    const LPARAM keyData = down ? 1 : static_cast<LPARAM>(0xC0000001u);
    return PostFromScreen(window, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, keyData);
}

bool VvInjectClose(HWND window) {
    return PostFromScreen(window, WM_CLOSE, 0, 0);
}

#endif  // _WIN32
