// Shared pieces of the display tests: a fresh Null screen and DirectDraw state per test, window
// classes and windows made at test time, and a substitute DirectDraw object that records the
// calls made to it, can refuse chosen display modes, and forwards everything to a real one.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/ddraw.h"
#include "platform/ddraw/DirectDrawControl.h"
#include "platform/screens/Screen.h"
#include "platform/testhooks/Faults.h"
#include "platform/win32.h"

namespace display_test {

inline LRESULT ClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Every test starts on the Null screen with the given desktop layout, default modes, no faults.
inline void FreshDisplay(VvPixelLayout layout = VvPixelLayout::Rgb565) {
    VvScreenSettings settings;
    settings.screen = VvScreen::Null;
    settings.displayLayout = layout;
    settings.desktopWidth = 1280;
    settings.desktopHeight = 1024;
    ASSERT_TRUE(VvSelectScreen(settings));
    VvResetDisplayModes();
    VvResetFaults();
    VvScreenClearRecording();
}

// A class registered for the test under the executable's instance, unregistered at the end.
class ScopedClass {
public:
    explicit ScopedClass(const std::string& className, int extraBytes = 0, WNDPROC proc = ClassProc)
        : name(className) {
        WNDCLASSEXA c{};
        c.cbSize = sizeof(WNDCLASSEXA);
        c.style = CS_HREDRAW | CS_VREDRAW;
        c.lpfnWndProc = proc;
        c.cbWndExtra = extraBytes;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = name.c_str();
        atom = RegisterClassExA(&c);
    }
    ~ScopedClass() { UnregisterClassA(name.c_str(), GetModuleHandleA(nullptr)); }
    ScopedClass(const ScopedClass&) = delete;
    ScopedClass& operator=(const ScopedClass&) = delete;

    std::string name;
    ATOM atom = 0;
};

// A window of a class, destroyed at the end if it still exists.
class ScopedWindow {
public:
    ScopedWindow(const std::string& className, int x = 100, int y = 80, int width = 660, int height = 500,
                 DWORD style = WS_OVERLAPPEDWINDOW)
        : window(CreateWindowExA(0, className.c_str(), "test", style, x, y, width, height, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr)) {}
    ~ScopedWindow() {
        if (window) DestroyWindow(window);
    }
    ScopedWindow(const ScopedWindow&) = delete;
    ScopedWindow& operator=(const ScopedWindow&) = delete;

    HWND window;
};

// A substitute display object: both interfaces, forwarding to a real object, recording the
// cooperative levels and display modes asked for, refusing chosen modes.
class RecordingDirectDraw final : public IDirectDraw, public IDirectDraw2 {
public:
    RecordingDirectDraw() {
        DirectDrawCreate(nullptr, &real, nullptr);
        real->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&real2));
    }
    ~RecordingDirectDraw() override {
        if (real2) real2->Release();
        if (real) real->Release();
    }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IDirectDraw2) {
            *out = static_cast<IDirectDraw2*>(this);
        } else if (iid == IID_IDirectDraw) {
            *out = static_cast<IDirectDraw*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    // The test owns the object: the count only records what callers did.
    ULONG Release() override { return --references; }

    HRESULT CreateSurface(LPDDSURFACEDESC desc, IDirectDrawSurface** out, IUnknown* outer) override {
        ++surfacesCreated;
        return real2->CreateSurface(desc, out, outer);
    }
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        levels.push_back(flags);
        return real2->SetCooperativeLevel(window, flags);
    }
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits) override {
        return SetDisplayMode(width, height, bits, 0, 0);
    }
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD refresh, DWORD flags) override {
        modes.emplace_back(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bits));
        for (const auto& r : refused) {
            if (std::get<0>(r) == static_cast<int>(width) && std::get<1>(r) == static_cast<int>(height))
                return DDERR_INVALIDMODE;
        }
        return real2->SetDisplayMode(width, height, bits, refresh, flags);
    }
    HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) override {
        return real2->WaitForVerticalBlank(flags, event);
    }

    IDirectDraw* AsDirectDraw() { return static_cast<IDirectDraw*>(this); }
    IDirectDraw2* AsDirectDraw2() { return static_cast<IDirectDraw2*>(this); }

    IDirectDraw* real = nullptr;
    IDirectDraw2* real2 = nullptr;
    int references = 1;
    int surfacesCreated = 0;
    std::vector<DWORD> levels;
    std::vector<std::tuple<int, int, int>> modes;
    std::vector<std::tuple<int, int>> refused;  // width x height refused at any depth
};

}  // namespace display_test
