// The part of the Win32 interface that Velvane uses, under its own names and signatures:
// kernel objects (events, waits, threads, files, libraries), the user-interface subset
// (window classes, windows, message queues, cursor, message boxes) and the multimedia timer.
// On Windows this header is the system's own; elsewhere the platform layer implements it
// (kernel in platform/kernel/, user interface in platform/user/).
#pragma once

#ifdef _WIN32
// <windows.h> first: the other system headers take their types from it.
#include <windows.h>

#include <io.h>
#include <mmsystem.h>
#include <process.h>

// <winbase.h> keeps two 16-bit Windows calls as macros, LockSegment and UnlockSegment, whose
// names the sound segment ring uses for its own operations.
#undef LockSegment
#undef UnlockSegment
#else

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Basic types
// ---------------------------------------------------------------------------------------------

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using BOOL = int;
using LONG = int32_t;
using ULONG = uint32_t;
using CHAR = char;
using HRESULT = int32_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using UINT_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPDWORD = DWORD*;

using HANDLE = void*;
using HWND = struct HWND__*;
using HINSTANCE = struct HINSTANCE__*;
using HMODULE = HINSTANCE;
using HICON = struct HICON__*;
using HCURSOR = HICON;
using HBRUSH = struct HBRUSH__*;
using HMENU = struct HMENU__*;
using FARPROC = intptr_t (*)();

#define WINAPI
#define CALLBACK
#define APIENTRY

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;

struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;
using REFGUID = const GUID&;
using LPGUID = GUID*;
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
}

// COM-style results.
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// The root of the COM-style interfaces (DirectDraw, DirectSound): reference counted objects
// with virtual methods, so that a test can substitute one that fails a chosen call.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

// ---------------------------------------------------------------------------------------------
// Kernel: errors, events, waits
// ---------------------------------------------------------------------------------------------

#define ERROR_SUCCESS 0L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_INVALID_INDEX 1413L

DWORD GetLastError();
void SetLastError(DWORD error);

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Events are manual- or auto-reset; a name is not supported (must be null).
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL CloseHandle(HANDLE object);

// A wait on an event ends when it is signalled; on a thread, when the thread has ended.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// waitAll false: the lowest signalled index wins. waitAll true: every handle signalled at once.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// ---------------------------------------------------------------------------------------------
// Kernel: threads
// ---------------------------------------------------------------------------------------------

#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// The C runtime's thread start: runs start(argument) on a new thread with the default stack
// size (stackSize must be 0). Returns the thread's handle, or (uintptr_t)-1 on failure. As with
// the C runtime, the handle is closed by the platform when the thread ends; a handle kept
// after that only makes later calls fail (they never reach another thread).
uintptr_t _beginthread(void (*start)(void*), unsigned stackSize, void* argument);
// Ends the calling thread (a thread started by _beginthread). Returning from start does too.
[[noreturn]] void _endthread();
// The C runtime's other thread start: as _beginthread, but start returns the thread's exit code
// and the handle stays open after the thread has ended, until the caller closes it with
// CloseHandle, so that a call made with it never reaches another thread. security must be null
// and initFlag 0; threadId, when not null, receives the new thread's id.
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* argument,
                         unsigned initFlag, unsigned* threadId);

// Win32 suspend counts: the previous count, or (DWORD)-1 for a handle that names no running
// thread. A suspended thread stops at its next platform call and makes no progress until its
// count is back to 0, wherever it was blocked.
DWORD SuspendThread(HANDLE thread);
DWORD ResumeThread(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
HANDLE GetCurrentThread();  // a pseudo handle naming the calling thread
DWORD GetCurrentThreadId();

// Sleep(0) yields the rest of the time slice.
void Sleep(DWORD milliseconds);

// ---------------------------------------------------------------------------------------------
// Kernel: files
// ---------------------------------------------------------------------------------------------

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

// Only reading an existing file is supported (GENERIC_READ, OPEN_EXISTING).
HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                   DWORD creation, DWORD flagsAndAttributes, HANDLE templateFile);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
struct OVERLAPPED;
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, OVERLAPPED* overlapped);

// The C runtime's existence test: 0 when the file exists (mode 0), -1 otherwise.
int _access(const char* path, int mode);

// ---------------------------------------------------------------------------------------------
// Kernel: dynamic libraries, debugger output
// ---------------------------------------------------------------------------------------------

// A bare name is looked for in the directory of the running executable, then on the system's
// library path; never in the current directory. A name with a path separator is used as given.
HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

// Writes the text to standard error.
void OutputDebugStringA(LPCSTR text);

// ---------------------------------------------------------------------------------------------
// Multimedia timer
// ---------------------------------------------------------------------------------------------

// Milliseconds of a monotonic clock, 32 bits (wraps after about 49.7 days).
DWORD timeGetTime();

// ---------------------------------------------------------------------------------------------
// User interface: window classes, windows, messages
// ---------------------------------------------------------------------------------------------

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

using ATOM = WORD;

#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define COLOR_BACKGROUND 1

#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_VISIBLE 0x10000000u
#define WS_CAPTION 0x00C00000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW 0x00CF0000u
#define WS_EX_TOPMOST 0x00000008u
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))

#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_USERDATA (-21)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_FRAMECHANGED 0x0020u

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

#define RDW_INVALIDATE 0x0001u
#define RDW_ERASE 0x0004u
#define RDW_FRAME 0x0400u
#define RDW_UPDATENOW 0x0100u
#define RDW_ERASENOW 0x0200u

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_MOVE 0x0003u
#define WM_SIZE 0x0005u
#define WM_PAINT 0x000Fu
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_SETCURSOR 0x0020u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONDBLCLK 0x0203u
#define MK_LBUTTON 0x0001u
#define WM_USER 0x0400u
#define WM_APP 0x8000u

#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21  // page up
#define VK_NEXT 0x22   // page down
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_ADD 0x6B       // the keypad's +
#define VK_SUBTRACT 0x6D  // the keypad's -
#define VK_F1 0x70
#define VK_F12 0x7B
#define VK_OEM_PLUS 0xBB    // the key of = and +
#define VK_OEM_MINUS 0xBD   // the key of - and _
#define VK_OEM_PERIOD 0xBE  // the key of . and >
#define VK_OEM_2 0xBF       // the key of / and ?

#define MB_OK 0x00000000u
#define MB_RETRYCANCEL 0x00000005u
#define MB_ICONERROR 0x00000010u
#define IDOK 1
#define IDCANCEL 2
#define IDRETRY 4

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* windowClass);
int GetClassNameA(HWND window, LPSTR className, int maxCount);

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
// FALSE for a handle that names no window: destroyed, or on a display that is gone.
BOOL IsWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL SetWindowTextA(HWND window, LPCSTR text);
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL RedrawWindow(HWND window, const RECT* update, void* region, UINT flags);
int GetSystemMetrics(int index);

// Window data: GWL_USERDATA or a byte offset into the class's extra bytes. The ...Ptr forms
// hold a pointer (pointer-sized on 64-bit); the plain forms 32 bits.
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);

// Message queues are per thread; a window's messages go to the queue of the thread that made it.
BOOL PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Waits for the next message that passes the filter and removes it: FALSE for WM_QUIT, TRUE for
// any other message. The thread sleeps until one is posted (or its window's screen has input).
BOOL GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);

// The kinds of input MsgWaitForMultipleObjects can wait for.
#define QS_KEY 0x0001u
#define QS_MOUSEMOVE 0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_PAINT 0x0020u
#define QS_SENDMESSAGE 0x0040u
#define QS_HOTKEY 0x0080u
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)

// Waits for the objects (as WaitForMultipleObjects) or for input of the kinds in wakeMask on
// the calling thread's queue. waitAll false: WAIT_OBJECT_0 + i for the lowest signalled object,
// WAIT_OBJECT_0 + count when input is there; waitAll true: WAIT_OBJECT_0 once every object is
// signalled and input is there. WAIT_TIMEOUT, or WAIT_FAILED for a bad handle or count (at most
// MAXIMUM_WAIT_OBJECTS - 1 handles). Input already in the queue ends the wait at once, whether
// or not the thread has looked at it before. Messages sent from other threads are handled
// inside the wait, and the thread's screen presents the pictures handed to it meanwhile.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);

HCURSOR SetCursor(HCURSOR cursor);
int ShowCursor(BOOL show);

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

HMODULE GetModuleHandleA(LPCSTR moduleName);

// Further user-interface values: the window procedure slot of the window data, the size kind of
// WM_SIZE, and the errors the window calls report.
#define GWL_WNDPROC (-4)
#define GWLP_WNDPROC (-4)
#define SIZE_RESTORED 0
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#define ERROR_CLASS_HAS_WINDOWS 1412L

#endif  // _WIN32
