// Window classes, windows, window data, geometry and the cursor of the user-interface subset.
// Windows live in the window table; what a visible window shows is left to the chosen screen.
#include <cstring>

#include "platform/screens/ScreenBackend.h"
#include "platform/user/UserMessageQueue.h"
#include "platform/user/UserWindowTable.h"
#include "platform/win32.h"

#ifndef _WIN32

namespace {

// Windows' limit on class and window extra bytes.
constexpr int kMaxExtraBytes = 40;

// Each value keeps its low 16 bits, so a negative coordinate survives as a signed word: low -8 and
// high 24 give 0x0018FFF8. Readers must sign-extend the words to get -8 back.
LPARAM PackWords(int32_t low, int32_t high) {
    return static_cast<LPARAM>((static_cast<uint32_t>(high & 0xFFFF) << 16) |
                               static_cast<uint32_t>(low & 0xFFFF));
}

// Tells a window its client area moved or changed size: sent at once on its own thread,
// posted from any other.
void NotifyGeometry(HWND window, bool moved, bool resized) {
    RECT client{};
    bool ownThread = false;
    std::shared_ptr<UserMessageQueue> queue;
    {
        // All that is needed is copied out under the lock, because the window procedure called
        // below may use functions that take the same lock. The shared_ptr keeps the queue alive
        // even if the window is destroyed in between.
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        UserWindow* record = table.Find(window);
        if (!record) return;
        client = UserClientRectOnScreen(*record);
        queue = record->queue;
        ownThread = queue == UserMessageQueue::Current();
    }
    // A client area of 104,124,496,396 is reported as size 392 by 272 and position 104,124; the
    // frame is not part of either.
    const LPARAM size = PackWords(client.right - client.left, client.bottom - client.top);
    const LPARAM position = PackWords(client.left, client.top);
    if (ownThread) {
        if (resized) UserCallProcedure(window, WM_SIZE, SIZE_RESTORED, size);
        if (moved) UserCallProcedure(window, WM_MOVE, 0, position);
        return;
    }
    MSG m{};
    m.hwnd = window;
    m.time = timeGetTime();
    if (resized) {
        m.message = WM_SIZE;
        m.lParam = size;
        queue->Post(m);
    }
    if (moved) {
        m.message = WM_MOVE;
        m.lParam = position;
        queue->Post(m);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Classes
// ---------------------------------------------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    // The null test comes first because the others read through the pointer. The size must match
    // exactly, and each count of extra bytes must lie between 0 and kMaxExtraBytes.
    if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXA) || !windowClass->lpszClassName ||
        !windowClass->lpszClassName[0] || !windowClass->lpfnWndProc || windowClass->cbClsExtra < 0 ||
        windowClass->cbClsExtra > kMaxExtraBytes || windowClass->cbWndExtra < 0 ||
        windowClass->cbWndExtra > kMaxExtraBytes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UserWindowTable& table = UserWindowTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Looking up and adding happen under one lock, so two threads cannot both register the same
    // name. The lookup ignores case: "Main" and "MAIN" clash within one module instance, but not
    // across two.
    if (table.FindClass(windowClass->hInstance, windowClass->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    return table.AddClass(*windowClass)->atom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    UserWindowTable& table = UserWindowTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    DWORD error = 0;
    // RemoveClass fills in error only when it refuses, either for an unknown class or for one that
    // still has windows.
    if (!table.RemoveClass(instance, className, &error)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// The caller gets a copy whose lpszClassName points at the interned name, so it remains usable
// after the class is unregistered. The menu name comes back null whatever was registered, since
// AddClass clears it.
BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* windowClass) {
    if (!className || !windowClass) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    UserWindowTable& table = UserWindowTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    UserWindowClass* found = table.FindClass(instance, className);
    if (!found) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *windowClass = found->info;
    windowClass->cbSize = sizeof(WNDCLASSEXA);
    return TRUE;
}

int GetClassNameA(HWND window, LPSTR className, int maxCount) {
    if (!className || maxCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UserWindowTable& table = UserWindowTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    UserWindow* record = table.FindOrSetError(window);
    if (!record) {
        // The buffer is terminated on this failure too, so a caller that ignores the result reads
        // an empty string.
        className[0] = '\0';
        return 0;
    }
    // As Windows does, a name longer than the buffer is cut to fit (and then names no class).
    const char* name = record->windowClass->info.lpszClassName;
    int length = static_cast<int>(std::strlen(name));
    // One place is kept for the terminator: a name of 7 characters in a buffer of 4 is cut to 3,
    // and 3 is returned. A buffer of 1 yields an empty string and 0.
    if (length > maxCount - 1) length = maxCount - 1;
    std::memcpy(className, name, static_cast<size_t>(length));
    className[length] = '\0';
    return length;
}

// ---------------------------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    (void)parent;  // every window is a top-level window
    (void)menu;
    (void)param;
    int32_t desktopWidth = 0;
    int32_t desktopHeight = 0;
    // The screen is asked before the lock is taken. Every screen call in these functions stays
    // outside the lock, because the table's Views and LastShown take it themselves.
    VvScreenDesktopSize(&desktopWidth, &desktopHeight);
    HWND handle = nullptr;
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        UserWindowClass* windowClass = table.FindClass(instance, className);
        if (!windowClass) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        auto record = std::make_unique<UserWindow>();
        // The creating thread becomes the owner. This queue later decides who may destroy the
        // window and whether geometry messages are sent directly or posted.
        record->queue = UserMessageQueue::Current();
        record->windowClass = windowClass;
        // Copied into the record, so replacing the procedure of one window leaves its class and
        // the other windows alone.
        record->proc = windowClass->info.lpfnWndProc;
        record->style = style;
        record->exStyle = exStyle;
        // Default placement: a cascade position, three quarters of the desktop in size.
        if (x == CW_USEDEFAULT) {
            // A default x makes the given y meaningless, so both are replaced.
            x = 32;
            y = 32;
        }
        if (width == CW_USEDEFAULT) {
            // The given height is ignored along with the width: a desktop of 1920 by 1080 gives
            // 1440 by 810.
            width = desktopWidth * 3 / 4;
            height = desktopHeight * 3 / 4;
        }
        // Negative sizes count as zero, so the stored rectangle is never inverted.
        record->windowRect = RECT{x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
        record->title = windowName ? windowName : "";
        // The zeroed buffer gets its size here, and AccessWindowData checks its offsets against
        // that size.
        record->extraBytes.assign(static_cast<size_t>(windowClass->info.cbWndExtra), 0);
        record->visible = (style & WS_VISIBLE) != 0;
        // A window created hidden keeps serial 0 until it is first shown.
        if (record->visible) record->shownSerial = table.NextShownSerial();
        // Raised under the same lock as the class lookup, so the class cannot be unregistered in
        // between. UserWindowTable::Remove lowers it again.
        windowClass->windows += 1;
        handle = table.Add(std::move(record))->handle;
    }
    // This runs on the owning thread, so the procedure receives WM_SIZE and then WM_MOVE before
    // CreateWindowExA returns.
    NotifyGeometry(handle, true, true);
    VvScreenPump();
    return handle;
}

// Works in three steps: check the owner under the lock, send WM_DESTROY without it, then take the
// record out under the lock again.
BOOL DestroyWindow(HWND window) {
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        UserWindow* record = table.FindOrSetError(window);
        if (!record) return FALSE;
        if (record->queue != UserMessageQueue::Current()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return FALSE;
        }
    }
    // The record is still in the table here, so the procedure can use the handle, for example to
    // read its window data. The lock must be free, as those calls take it.
    UserCallProcedure(window, WM_DESTROY, 0, 0);
    std::unique_ptr<UserWindow> removed;
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        removed = table.Remove(window);
    }
    if (!removed) return TRUE;  // destroyed from inside its own WM_DESTROY
    // Matches the increment in UserLoseAllWindows. Without it the count would never return to
    // zero, and UserDestroyLostWindows would search the table at every call.
    if (removed->lost) UserWindowTable::Instance().lostWindows.fetch_sub(1);
    // The removed record still holds its share of the queue, so the queue is alive for this call.
    removed->queue->Forget(window);
    VvScreenPump();
    return TRUE;
}

// Uses Find rather than FindOrSetError, so asking about a dead handle leaves the last error alone.
// A lost window is denied here while other calls still find it, which lets its thread run
// WM_DESTROY normally.
BOOL IsWindow(HWND window) {
    UserWindowTable& table = UserWindowTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    const UserWindow* record = table.Find(window);
    return record != nullptr && !record->lost ? TRUE : FALSE;
}

void UserLoseAllWindows() {
    std::vector<HWND> lost;
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        for (HWND handle : table.AllWindows()) {
            UserWindow* record = table.Find(handle);
            // A window already marked is skipped, so a second call neither counts it twice nor
            // posts to it again.
            if (record == nullptr || record->lost) continue;
            record->lost = true;
            // The flag and the count change together under the lock, which keeps the count equal
            // to the number of marked windows still in the table.
            table.lostWindows.fetch_add(1);
            lost.push_back(handle);
        }
    }
    // Each window's thread is woken by a message that does nothing, and destroys the window as
    // it looks for messages.
    for (HWND handle : lost) (void)PostMessageA(handle, WM_NULL, 0, 0);
}

void UserDestroyLostWindows() {
    UserWindowTable& table = UserWindowTable::Instance();
    // The usual case ends here without the lock. The count covers the whole process, so a value
    // above zero may concern only windows of other threads.
    if (table.lostWindows.load() == 0) return;
    std::vector<HWND> lost;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        // Only windows of the calling thread are gathered, because DestroyWindow refuses those of
        // another.
        for (HWND handle : table.WindowsOf(UserMessageQueue::Current().get())) {
            const UserWindow* record = table.Find(handle);
            if (record != nullptr && record->lost) lost.push_back(handle);
        }
    }
    // The lock is released by now, since DestroyWindow takes it. If one window's WM_DESTROY
    // destroys another in the list, the later call finds no record and simply fails.
    for (HWND handle : lost) DestroyWindow(handle);
}

// The result is the earlier visibility, not success: FALSE means the window was hidden, or that
// the handle is invalid, in which case the last error is set.
BOOL ShowWindow(HWND window, int command) {
    BOOL wasVisible = FALSE;
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        UserWindow* record = table.FindOrSetError(window);
        if (!record) return FALSE;
        wasVisible = record->visible ? TRUE : FALSE;
        if (command == SW_HIDE) {
            record->visible = false;
            // The visible flag and the WS_VISIBLE bit are changed together, since GetWindowLongA
            // reports the style while the screens read the flag.
            record->style &= ~WS_VISIBLE;
        } else {
            record->visible = true;
            record->style |= WS_VISIBLE;
            // Any command except SW_HIDE takes a new serial, even for a window already visible,
            // which makes it the one LastShown picks.
            record->shownSerial = table.NextShownSerial();
        }
    }
    VvScreenPump();
    return wasVisible;
}

// Nothing is painted; the result only tells whether the handle names a window.
BOOL UpdateWindow(HWND window) {
    UserWindowTable& table = UserWindowTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.FindOrSetError(window) ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    bool moved = false;
    bool resized = false;
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        UserWindow* record = table.FindOrSetError(window);
        if (!record) return FALSE;
        RECT r = record->windowRect;
        // A move keeps the outer size, which is worked out before the corner is replaced.
        if (!(flags & SWP_NOMOVE)) {
            const int32_t w = r.right - r.left;
            const int32_t h = r.bottom - r.top;
            r = RECT{x, y, x + w, y + h};
        }
        // The size is applied after the move and so counts from the new corner: 10,10,110,60 moved
        // to 50,50 and sized 200 by 100 becomes 50,50,250,150.
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + (cx > 0 ? cx : 0);
            r.bottom = r.top + (cy > 0 ? cy : 0);
        }
        // Both comparisons need the old rectangle, so they come before it is overwritten.
        moved = r.left != record->windowRect.left || r.top != record->windowRect.top;
        resized = (r.right - r.left) != (record->windowRect.right - record->windowRect.left) ||
                  (r.bottom - r.top) != (record->windowRect.bottom - record->windowRect.top);
        record->windowRect = r;
        if (!(flags & SWP_NOZORDER) && insertAfter == HWND_TOPMOST) record->exStyle |= WS_EX_TOPMOST;
        // Unlike ShowWindow, a window already visible keeps its serial, so repeated calls do not
        // change which window counts as last shown.
        if ((flags & SWP_SHOWWINDOW) && !record->visible) {
            record->visible = true;
            record->style |= WS_VISIBLE;
            record->shownSerial = table.NextShownSerial();
        }
    }
    // Unchanged geometry sends nothing, so a procedure that answers WM_SIZE by setting the same
    // rectangle again does not loop.
    if (moved || resized) NotifyGeometry(window, moved, resized);
    VvScreenPump();
    return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        UserWindow* record = table.FindOrSetError(window);
        if (!record) return FALSE;
        // A null text clears the title.
        record->title = text ? text : "";
    }
    VvScreenPump();  // the screen shows the new title
    return TRUE;
}

// Without a menu this is the reverse of UserClientRectOnScreen, using the same frame metrics: for
// a resizable frame with a caption, 0,0,640,480 becomes -4,-24,644,484.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    (void)exStyle;
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int32_t side = 0;
    int32_t caption = 0;
    UserFrameMetrics(style, &side, &caption);
    rect->left -= side;
    rect->right += side;
    rect->top -= side + caption + (menu ? 20 : 0);
    rect->bottom += side;
    return TRUE;
}

namespace {

// The client rectangle of a window in screen coordinates; false, with ERROR_INVALID_WINDOW_HANDLE
// as the last error, when the handle names no window.
bool ClientRectOf(HWND window, RECT* client) {
    UserWindowTable& table = UserWindowTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    const UserWindow* record = table.FindOrSetError(window);
    if (!record) return false;
    *client = UserClientRectOnScreen(*record);
    return true;
}

}  // namespace

// The origin is always 0,0, so right and bottom are the width and height: a client area at
// 104,124,496,396 on the screen gives 0,0,392,272.
BOOL GetClientRect(HWND window, LPRECT rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT client{};
    if (!ClientRectOf(window, &client)) return FALSE;
    *rect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
    return TRUE;
}

// With the client area at 104,124 the point 10,10 becomes 114,134. On failure the point is
// unchanged.
BOOL ClientToScreen(HWND window, LPPOINT point) {
    if (!point) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT client{};
    if (!ClientRectOf(window, &client)) return FALSE;
    point->x += client.left;
    point->y += client.top;
    return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* update, void* region, UINT flags) {
    (void)update;
    (void)region;
    (void)flags;
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        // A null window is accepted and goes straight to the pump; only a handle that names no
        // window fails.
        if (window && !table.FindOrSetError(window)) return FALSE;
    }
    VvScreenPump();
    return TRUE;
}

// An index other than the two screen sizes yields 0 without setting the last error.
int GetSystemMetrics(int index) {
    int32_t width = 0;
    int32_t height = 0;
    VvScreenDesktopSize(&width, &height);
    if (index == SM_CXSCREEN) return width;
    if (index == SM_CYSCREEN) return height;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Window data
// ---------------------------------------------------------------------------------------------

namespace {

// Reads or writes one slot of window data; size is the width of the slot in bytes (4 for the
// plain calls, pointer-sized for the Ptr calls). The previous value comes back in previous.
bool AccessWindowData(HWND window, int index, size_t size, const LONG_PTR* value, LONG_PTR* previous) {
    // A null value means read only. On failure previous is not written and the last error is set;
    // the callers then return 0.
    UserWindowTable& table = UserWindowTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    UserWindow* record = table.FindOrSetError(window);
    if (!record) return false;
    LONG_PTR* word = nullptr;
    LONG_PTR scratch = 0;
    switch (index) {
        case GWL_USERDATA:
            word = &record->userData;
            break;
        case GWLP_WNDPROC:
            if (size < sizeof(WNDPROC)) {  // a 32-bit slot cannot hold a procedure address here
                SetLastError(ERROR_INVALID_INDEX);
                return false;
            }
            scratch = reinterpret_cast<LONG_PTR>(record->proc);
            *previous = scratch;
            // Takes effect for this window only. The old procedure goes back to the caller, who
            // needs it to pass messages on.
            if (value) record->proc = reinterpret_cast<WNDPROC>(*value);
            return true;
        case GWL_STYLE:
        case GWL_EXSTYLE: {
            DWORD& bits = index == GWL_STYLE ? record->style : record->exStyle;
            *previous = static_cast<LONG>(bits);
            if (value) {
                bits = static_cast<DWORD>(*value);
                // Writing the style can show or hide the window, as the flag must follow
                // WS_VISIBLE. Writing the extended style leaves it as it was.
                record->visible = index == GWL_STYLE ? (bits & WS_VISIBLE) != 0 : record->visible;
            }
            return true;
        }
        default:
            break;
    }
    // A 32-bit read returns the low half of the user data, sign-extended: 0x100000005 reads as 5.
    // A 32-bit write replaces the whole word, because SetWindowLongA has already widened its
    // value.
    if (word) {
        *previous = size < sizeof(LONG_PTR) ? static_cast<LONG>(*word) : *word;
        if (value) *word = *value;
        return true;
    }
    // An offset into the extra bytes must leave room for the whole slot.
    if (index < 0 || static_cast<size_t>(index) + size > record->extraBytes.size()) {
        // With 8 extra bytes, a 4-byte slot fits at offsets 0 to 4, and an 8-byte slot only at 0.
        // A class without extra bytes ends here for every offset.
        SetLastError(ERROR_INVALID_INDEX);
        return false;
    }
    uint8_t* bytes = record->extraBytes.data() + index;
    if (size == sizeof(LONG)) {
        LONG old = 0;
        // The offset need not be a multiple of the slot size, so the bytes are copied rather than
        // read through a cast pointer.
        std::memcpy(&old, bytes, sizeof old);
        *previous = old;
        if (value) {
            const LONG v = static_cast<LONG>(*value);
            std::memcpy(bytes, &v, sizeof v);
        }
    } else {
        LONG_PTR old = 0;
        std::memcpy(&old, bytes, sizeof old);
        *previous = old;
        if (value) std::memcpy(bytes, value, sizeof(LONG_PTR));
    }
    return true;
}

}  // namespace

// A result of 0 may be a stored zero or a failure. Success does not clear the last error, so a
// caller who must tell them apart has to clear it beforehand.
LONG GetWindowLongA(HWND window, int index) {
    LONG_PTR previous = 0;
    return AccessWindowData(window, index, sizeof(LONG), nullptr, &previous) ? static_cast<LONG>(previous)
                                                                             : 0;
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
    LONG_PTR previous = 0;
    // Widening keeps the sign, so -1 is stored in the user data as -1 across the full word.
    const LONG_PTR wide = value;
    return AccessWindowData(window, index, sizeof(LONG), &wide, &previous) ? static_cast<LONG>(previous) : 0;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    LONG_PTR previous = 0;
    return AccessWindowData(window, index, sizeof(LONG_PTR), nullptr, &previous) ? previous : 0;
}

// Returns the value that was there before, or 0 on failure. The pointer-sized slot is what allows
// GWLP_WNDPROC where pointers are wider than LONG.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    LONG_PTR previous = 0;
    return AccessWindowData(window, index, sizeof(LONG_PTR), &value, &previous) ? previous : 0;
}

// ---------------------------------------------------------------------------------------------
// Cursor, module
// ---------------------------------------------------------------------------------------------

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = nullptr;
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        // Reading the old cursor and storing the new one under one lock means that two threads
        // setting it at once each get the value they replaced.
        previous = table.cursor;
        table.cursor = cursor;
    }
    VvScreenPump();  // no cursor (null) hides the screen's pointer
    return previous;
}

int ShowCursor(BOOL show) {
    int count = 0;
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        // The count starts at 0 and has no limits here: hiding twice gives -2, and it takes two
        // calls to show to return to 0. It is shared by all threads.
        table.cursorCount += show ? 1 : -1;
        count = table.cursorCount;
    }
    VvScreenPump();
    return count;
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    // Only the executable itself can be asked for. Any name, even the program's own, fails with
    // ERROR_MOD_NOT_FOUND.
    if (moduleName == nullptr) return UserDefaultInstance();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

#endif  // _WIN32
