// The window classes and windows of the process: registration per module instance, window
// records (geometry, style, window data, procedure, owning thread's queue) and the handles
// that name them. Internal to the platform layer; every member runs under the table's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32.h"

#ifndef _WIN32

class UserMessageQueue;

struct UserWindowClass {
    WNDCLASSEXA info{};   // lpszClassName points at an interned copy of the name
    std::string key;      // the name in lower case (class names ignore case)
    int32_t windows = 0;  // live windows of the class
    ATOM atom = 0;
};

struct UserWindow {
    HWND handle = nullptr;
    std::shared_ptr<UserMessageQueue> queue;  // the owning thread's queue
    UserWindowClass* windowClass = nullptr;
    WNDPROC proc = nullptr;  // the window's procedure (the class's, unless subclassed)
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT windowRect{};  // outer rectangle in screen coordinates
    bool visible = false;
    uint64_t shownSerial = 0;  // order in which windows were last shown
    std::string title;
    LONG_PTR userData = 0;
    std::vector<uint8_t> extraBytes;
    // The display the window was on is gone: IsWindow says it no longer exists, and its own
    // thread destroys it (WM_DESTROY) at its next message call.
    bool lost = false;
};

// What a screen needs to know of a window.
struct UserWindowView {
    HWND handle = nullptr;
    bool visible = false;
    uint64_t shownSerial = 0;
    RECT clientRect{};  // in screen coordinates
    std::string title;
    UserMessageQueue* queue = nullptr;
};

// The standard arrow cursor (the value of IDC_ARROW), the cursor the screen shows at first.
inline HCURSOR UserArrowCursor() {
    return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x7F00));
}

class UserWindowTable {
public:
    static UserWindowTable& Instance();

    std::mutex mutex;

    // Classes (lock held).
    UserWindowClass* FindClass(HINSTANCE instance, const char* name);
    UserWindowClass* AddClass(const WNDCLASSEXA& info);
    bool RemoveClass(HINSTANCE instance, const char* name, DWORD* error);

    // Windows (lock held). Handles are small numbers, never addresses, so a stale handle is
    // recognised as such.
    UserWindow* Find(HWND window);
    // As Find, and a handle that names no window sets ERROR_INVALID_WINDOW_HANDLE as the
    // caller's last error.
    UserWindow* FindOrSetError(HWND window);
    UserWindow* Add(std::unique_ptr<UserWindow> window);
    std::unique_ptr<UserWindow> Remove(HWND window);
    std::vector<HWND> WindowsOf(const UserMessageQueue* queue);
    std::vector<HWND> AllWindows();
    // Windows marked lost and not destroyed yet (read without the lock, to skip the look).
    std::atomic<int32_t> lostWindows{0};
    uint64_t NextShownSerial() { return ++shownSerial; }

    // Snapshots for the screens (takes the lock itself).
    std::vector<UserWindowView> Views();
    // The visible window shown last; false without one.
    bool LastShown(UserWindowView* view);

    // The names of classes stay valid for the life of the process.
    const char* Intern(const std::string& name);

    // Cursor display count (ShowCursor) and the cursor set last (SetCursor): the arrow until a
    // window procedure sets another, or none.
    int32_t cursorCount = 0;
    HCURSOR cursor = UserArrowCursor();

private:
    std::map<std::pair<HINSTANCE, std::string>, std::unique_ptr<UserWindowClass>> classes;
    std::map<uintptr_t, std::unique_ptr<UserWindow>> windows;
    std::vector<std::unique_ptr<std::string>> names;
    uintptr_t nextHandle = 0x10;
    ATOM nextAtom = 0xC000;
    uint64_t shownSerial = 0;
};

// The display is gone (any thread): every window is marked lost and its thread woken, which
// then destroys it at its next message call (UserDestroyLostWindows).
void UserLoseAllWindows();
// On the calling thread: destroys its windows that are marked lost, each with its WM_DESTROY.
// Called by the message calls; nothing when no window is lost.
void UserDestroyLostWindows();

// Client rectangle of a window record in screen coordinates, from its outer rectangle and style.
RECT UserClientRectOnScreen(const UserWindow& window);
// The frame added around a client area by a style (what AdjustWindowRectEx adds).
void UserFrameMetrics(DWORD style, int32_t* side, int32_t* caption);
// The module instance that stands for the executable (GetModuleHandleA(nullptr)).
HINSTANCE UserDefaultInstance();

#endif  // _WIN32
