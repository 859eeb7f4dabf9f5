// Shared pieces of the DirectDraw tests: a fresh display per test, a window to hold the
// exclusive level, and surfaces made and read back through the interfaces.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ddraw.h"
#include "platform/ddraw/DirectDrawControl.h"
#include "platform/screens/Screen.h"
#include "platform/testhooks/Faults.h"
#include "platform/win32.h"

namespace ddraw_test {

// Hands every message to DefWindowProcA, which is all the test window needs. RegisterClassExA must
// have a window procedure, and this one adds no behaviour of its own that could disturb a test.
inline LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(w, m, wp, lp);
}

// Gives each test its own window and two pointers to the DirectDraw object, and takes them down
// afterwards. Tests go through dd2; dd is kept mainly so that its reference can be dropped at the
// end.
class DirectDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        VvScreenSettings settings;
        settings.displayLayout = VvPixelLayout::Rgb565;
        settings.desktopWidth = 1280;
        settings.desktopHeight = 1024;
        // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still
        // runs; its null checks exist for that case. The screen and the hooks are reset before
        // DirectDrawCreate, so settings from an earlier test do not reach the new object.
        ASSERT_TRUE(VvSelectScreen(settings));
        VvResetDisplayModes();
        VvResetFaults();
        VvScreenClearRecording();
        VvScreenRecordPixels(false);
        VvScreenRecordPictures(true);
        WNDCLASSEXA c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = Proc;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = "DirectDrawTestClass";
        RegisterClassExA(&c);
        window = CreateWindowExA(0, "DirectDrawTestClass", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
        // QueryInterface adds a reference, so dd and dd2 each owe one Release.
        ASSERT_EQ(dd->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&dd2)), S_OK);
    }
    void TearDown() override {
        VvResetFaults();
        VvResetDisplayModes();
        if (dd2) dd2->Release();
        if (dd) dd->Release();
        // The DirectDraw references go first because the window may still hold the cooperative
        // level. The class goes last, since Windows refuses to unregister a class while one of its
        // windows exists.
        DestroyWindow(window);
        UnregisterClassA("DirectDrawTestClass", GetModuleHandleA(nullptr));
    }

    IDirectDrawSurface* Offscreen(int width, int height, const DDPIXELFORMAT* format = nullptr) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        // DDSD_PIXELFORMAT is set only when a format is given, because DirectDraw reads only the
        // fields whose flags are set. With no format the surface takes the display's.
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (format ? DDSD_PIXELFORMAT : 0u);
        d.dwWidth = static_cast<DWORD>(width);
        d.dwHeight = static_cast<DWORD>(height);
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        if (format) d.ddpfPixelFormat = *format;
        IDirectDrawSurface* s = nullptr;
        EXPECT_EQ(dd2->CreateSurface(&d, &s, nullptr), DD_OK);
        // The caller owns the surface and releases it. EXPECT does not stop the test, so a failed
        // creation comes back as null.
        return s;
    }

    // Goes full screen at the mode and makes a flip chain; the back buffer comes in *back.
    IDirectDrawSurface* FlipChain(int width, int height, int bits, IDirectDrawSurface** back) {
        // The exclusive level comes before the mode change and the flip chain, as DirectDraw
        // requires it for both.
        EXPECT_EQ(dd2->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT),
                  DD_OK);
        EXPECT_EQ(dd2->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height),
                                      static_cast<DWORD>(bits), 0, 0),
                  DD_OK);
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        // No width or height is given: a primary surface takes its size from the display mode just
        // set.
        d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.dwBackBufferCount = 1;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        IDirectDrawSurface* front = nullptr;
        EXPECT_EQ(dd2->CreateSurface(&d, &front, nullptr), DD_OK);
        DDSCAPS caps{DDSCAPS_BACKBUFFER};
        EXPECT_EQ(front->GetAttachedSurface(&caps, back), DD_OK);
        return front;
    }

    HWND window = nullptr;
    IDirectDraw* dd = nullptr;
    IDirectDraw2* dd2 = nullptr;
};

// The bytes of a whole surface, rows packed.
inline std::vector<uint8_t> ReadAll(IDirectDrawSurface* s) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // Whole bytes only: 16 bits give 2, so a 640 by 480 surface has rows of 1280 bytes and 614400
    // in all.
    const size_t bytesPerPixel = d.ddpfPixelFormat.dwRGBBitCount / 8;
    const size_t row = d.dwWidth * bytesPerPixel;
    std::vector<uint8_t> bytes(row * d.dwHeight);
    for (DWORD y = 0; y < d.dwHeight; ++y) {
        // The source advances by lPitch, which can be wider than the row, while the output has no
        // padding. The cast keeps the product signed; with an unsigned y a negative pitch would
        // turn into a huge offset.
        std::memcpy(bytes.data() + y * row,
                    static_cast<uint8_t*>(d.lpSurface) + static_cast<ptrdiff_t>(y) * d.lPitch, row);
    }
    EXPECT_EQ(s->Unlock(d.lpSurface), DD_OK);
    return bytes;
}

// Fills through Blt with no source surface. The color is a raw pixel value in the surface's own
// format, and a null rect means the whole surface. The result is returned unchecked, so a test can
// also expect a failure.
inline HRESULT Fill(IDirectDrawSurface* s, RECT* rect, DWORD color) {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = color;
    return s->Blt(rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

}  // namespace ddraw_test
