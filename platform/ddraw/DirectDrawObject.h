// The DirectDraw display object, offered through IDirectDraw and IDirectDraw2 of the same
// object: cooperative levels, display modes from the offered list, surface creation (primary,
// flip chain with one back buffer, offscreen) and vertical blank waits.
#pragma once

#include <atomic>

#include "platform/ddraw.h"

#ifndef _WIN32

class DirectDrawObject final : public IDirectDraw, public IDirectDraw2 {
public:
    static DirectDrawObject* Make();

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    // The last release gives up the exclusive level (and the display mode with it). Surfaces
    // made by the object stay until they are released themselves.
    ULONG Release() override;

    HRESULT CreateSurface(LPDDSURFACEDESC desc, IDirectDrawSurface** out, IUnknown* outer) override;
    // DDSCL_NORMAL, or DDSCL_EXCLUSIVE with DDSCL_FULLSCREEN (and DDSCL_ALLOWREBOOT) for a window.
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    // Needs the exclusive level; the mode must be in the offered list.
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel) override;
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate,
                           DWORD flags) override;
    // Waits for the screen's next refresh (at most about 17 ms).
    HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) override;

private:
    DirectDrawObject() = default;
    ~DirectDrawObject() override = default;

    std::atomic<ULONG> references{1};
    std::atomic<bool> levelSet{false};
};

#endif  // _WIN32
