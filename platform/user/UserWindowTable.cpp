// The process's window classes and windows, kept under one lock; handles are small numbers.
#include "platform/user/UserWindowTable.h"

#include <algorithm>
#include <cctype>

#ifndef _WIN32

namespace {

// Going through unsigned char keeps bytes above 127 from reaching std::tolower as negative values,
// which it does not accept.
std::string LowerCase(const char* name) {
    std::string key = name ? name : "";
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// The executable's module instance: the address of a private byte, never null.
char gExecutableModule = 0;

}  // namespace

HINSTANCE UserDefaultInstance() {
    return reinterpret_cast<HINSTANCE>(&gExecutableModule);
}

UserWindowTable& UserWindowTable::Instance() {
    static UserWindowTable* table = new UserWindowTable();  // lives until the process ends
    return *table;
}

// The search compares exact spelling, so names that differ only in case are kept as separate
// copies. Each string sits behind its own unique_ptr: when the vector grows only the pointers
// move, and a c_str() handed out earlier stays valid.
const char* UserWindowTable::Intern(const std::string& name) {
    for (const auto& kept : names) {
        if (*kept == name) return kept->c_str();
    }
    names.push_back(std::make_unique<std::string>(name));
    return names.back()->c_str();
}

// A null instance is swapped for the executable's, as in AddClass, so a class registered with null
// is found with null or with UserDefaultInstance().
UserWindowClass* UserWindowTable::FindClass(HINSTANCE instance, const char* name) {
    if (!name) return nullptr;
    if (!instance) instance = UserDefaultInstance();
    auto it = classes.find({instance, LowerCase(name)});
    return it == classes.end() ? nullptr : it->second.get();
}

// The name must not be null and the class must not be registered yet: the map assignment would
// replace, and free, a class that windows still point to. RegisterClassExA checks both.
UserWindowClass* UserWindowTable::AddClass(const WNDCLASSEXA& info) {
    auto entry = std::make_unique<UserWindowClass>();
    entry->info = info;
    if (!entry->info.hInstance) entry->info.hInstance = UserDefaultInstance();
    entry->info.lpszClassName = Intern(info.lpszClassName);
    entry->info.lpszMenuName = nullptr;  // menus are not offered
    entry->key = LowerCase(info.lpszClassName);
    UserWindowClass* added = entry.get();
    classes[{entry->info.hInstance, entry->key}] = std::move(entry);
    added->atom = nextAtom++;
    return added;
}

bool UserWindowTable::RemoveClass(HINSTANCE instance, const char* name, DWORD* error) {
    if (!instance) instance = UserDefaultInstance();
    auto it = classes.find({instance, LowerCase(name)});
    if (it == classes.end()) {
        *error = ERROR_CLASS_DOES_NOT_EXIST;
        return false;
    }
    // Windows hold a plain pointer to their class, so the class must outlive the last of them.
    if (it->second->windows > 0) {
        *error = ERROR_CLASS_HAS_WINDOWS;
        return false;
    }
    classes.erase(it);
    return true;
}

// The record is owned by the table, so the pointer is good only while the lock is held.
UserWindow* UserWindowTable::Find(HWND window) {
    auto it = windows.find(reinterpret_cast<uintptr_t>(window));
    return it == windows.end() ? nullptr : it->second.get();
}

UserWindow* UserWindowTable::FindOrSetError(HWND window) {
    UserWindow* record = Find(window);
    if (!record) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return record;
}

UserWindow* UserWindowTable::Add(std::unique_ptr<UserWindow> window) {
    // The first window gets 0x20, the next 0x30. The counter never steps back when a window is
    // removed, so an old handle finds nothing.
    nextHandle += 0x10;
    window->handle = reinterpret_cast<HWND>(nextHandle);
    UserWindow* added = window.get();
    windows[nextHandle] = std::move(window);
    return added;
}

std::unique_ptr<UserWindow> UserWindowTable::Remove(HWND window) {
    auto it = windows.find(reinterpret_cast<uintptr_t>(window));
    if (it == windows.end()) return nullptr;
    std::unique_ptr<UserWindow> removed = std::move(it->second);
    windows.erase(it);
    // Balances the increment in CreateWindowExA; at zero RemoveClass accepts the class again.
    if (removed->windowClass) removed->windowClass->windows -= 1;
    return removed;
}

std::vector<HWND> UserWindowTable::WindowsOf(const UserMessageQueue* queue) {
    std::vector<HWND> found;
    for (const auto& [handle, window] : windows) {
        if (window->queue.get() == queue) found.push_back(window->handle);
    }
    return found;
}

std::vector<HWND> UserWindowTable::AllWindows() {
    std::vector<HWND> found;
    for (const auto& [handle, window] : windows) found.push_back(window->handle);
    return found;
}

// The caller must not hold the table's lock: std::mutex is not recursive. The queue in a view is a
// plain pointer and does not keep the queue alive.
std::vector<UserWindowView> UserWindowTable::Views() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<UserWindowView> views;
    for (const auto& [handle, window] : windows) {
        UserWindowView view;
        view.handle = window->handle;
        view.visible = window->visible;
        view.shownSerial = window->shownSerial;
        view.clientRect = UserClientRectOnScreen(*window);
        view.title = window->title;
        view.queue = window->queue.get();
        views.push_back(view);
    }
    return views;
}

// Works on a snapshot, so the window may be hidden or gone by the time the caller looks. Without a
// visible window, view is left untouched.
bool UserWindowTable::LastShown(UserWindowView* view) {
    std::vector<UserWindowView> views = Views();
    const UserWindowView* best = nullptr;
    for (const UserWindowView& candidate : views) {
        if (candidate.visible && (!best || candidate.shownSerial > best->shownSerial)) best = &candidate;
    }
    if (!best) return false;
    *view = *best;
    return true;
}

void UserFrameMetrics(DWORD style, int32_t* side, int32_t* caption) {
    // A resizable frame is 4 pixels wide, a fixed caption frame 1; the caption bar 20 pixels.
    *side = (style & WS_THICKFRAME) ? 4 : ((style & WS_CAPTION) ? 1 : 0);
    *caption = ((style & WS_CAPTION) == WS_CAPTION) ? 20 : 0;
}

// With a resizable frame and a caption, an outer rectangle of 100,100,500,400 gives
// 104,124,496,396.
RECT UserClientRectOnScreen(const UserWindow& window) {
    int32_t side = 0;
    int32_t caption = 0;
    UserFrameMetrics(window.style, &side, &caption);
    RECT r = window.windowRect;
    r.left += side;
    r.right -= side;
    r.top += side + caption;
    r.bottom -= side;
    // A window smaller than its frame gets an empty client area, never a negative size.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

#endif  // _WIN32
