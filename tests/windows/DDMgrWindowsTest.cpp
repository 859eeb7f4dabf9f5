// The display manager on the system's own DirectDraw, windowed: the set-up, the display depth it
// reads from the real primary surface, frame surfaces in that format, a frame presented at the
// client area's corner of the real primary, the client area following a moved window, and a
// release that undoes what the manager made.
#include "display/DDMgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/ddraw.h"
#include "platform/win32.h"

namespace {

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// A class and a visible window of it, at a known place on the desktop.
class HostWindow {
public:
    HostWindow(const char* className, int x, int y, int width, int height) : name_(className) {
        WNDCLASSEXA c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = PlainProc;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = className;
        RegisterClassExA(&c);
        window = CreateWindowExA(0, className, "test", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    ~HostWindow() {
        if (window != nullptr) DestroyWindow(window);
        UnregisterClassA(name_, GetModuleHandleA(nullptr));
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND window = nullptr;

private:
    const char* name_;
};

// The bits of a pixel of `surface` at (x, y), read through a lock; ~0 when it cannot be locked.
uint32_t PixelAt(IDirectDrawSurface* surface, int32_t x, int32_t y) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    if (surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr) != DD_OK) return ~0u;
    const uint32_t bytes = desc.ddpfPixelFormat.dwRGBBitCount / 8;
    const uint8_t* at = static_cast<const uint8_t*>(desc.lpSurface) +
                        static_cast<ptrdiff_t>(y) * desc.lPitch + static_cast<ptrdiff_t>(x) * bytes;
    uint32_t pixel = 0;
    std::memcpy(&pixel, at, bytes);
    surface->Unlock(nullptr);
    return bytes == 4 ? pixel : pixel & ((1u << (8 * bytes)) - 1);
}

bool HaveDirectDraw() {
    IDirectDraw* probe = nullptr;
    if (DirectDrawCreate(nullptr, &probe, nullptr) != DD_OK || probe == nullptr) return false;
    probe->Release();
    return true;
}

struct WindowedCase {
    const char* name;
    int32_t frameWidth;
    int32_t frameHeight;
};

class DDMgrWindows : public ::testing::TestWithParam<WindowedCase> {
protected:
    void SetUp() override {
        if (!HaveDirectDraw()) GTEST_SKIP() << "no DirectDraw display (no X display for Wine?)";
    }
};

// Windowed on the real display: the manager makes the DirectDraw objects, the normal level and
// the primary; reads the display's format from it; makes frame surfaces of that format; and a
// frame presented lands at the client area's corner of the primary and no further.
TEST_P(DDMgrWindows, WindowedFramesLandAtTheClientCorner) {
    const WindowedCase& c = GetParam();
    HostWindow host("DDMgrWindowsPresent", 40, 30, c.frameWidth + 16, c.frameHeight + 16);
    if (host.window == nullptr) GTEST_SKIP() << "no window can be made (no X display for Wine?)";
    DDMgr m;
    m.Reset();
    m.SetInstance(GetModuleHandleA(nullptr));
    m.SetDisplaySize(c.frameWidth, c.frameHeight, 16);
    ASSERT_EQ(m.SetWindow(host.window), OK);
    ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
    ASSERT_EQ(m.SetupWindowed(), OK);
    const uint32_t made =
        DDMGR_OWNS_DIRECTDRAW | DDMGR_OWNS_DIRECTDRAW2 | DDMGR_OWNS_PRIMARY | DDMGR_OWNS_LEVEL;
    EXPECT_EQ(m.owned & made, made);
    ASSERT_NE(m.primary, nullptr);
    EXPECT_EQ(m.back, nullptr);

    // The desktop's depth as the system tells it: 16 bits is 16 (or 15), 24 and 32 are 24.
    HDC screen = GetDC(nullptr);
    const int desktopBits = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    const int32_t depth = m.DisplayDepth();
    if (desktopBits == 16) {
        EXPECT_TRUE(depth == 16 || depth == 15) << depth;
    } else {
        EXPECT_EQ(depth, 24) << desktopBits << "-bit desktop";
    }

    const RECT client = m.ClientRect();
    POINT corner{0, 0};
    ClientToScreen(host.window, &corner);
    EXPECT_EQ(client.left, corner.x);
    EXPECT_EQ(client.top, corner.y);

    IDirectDrawSurface* frame = nullptr;
    IDirectDrawSurface2* frame2 = nullptr;
    ASSERT_EQ(m.CreateFrameSurface(c.frameWidth, c.frameHeight, &frame, &frame2), OK);
    ASSERT_NE(frame2, nullptr);
    DDSURFACEDESC frameDesc{};
    frameDesc.dwSize = sizeof frameDesc;
    DDSURFACEDESC primaryDesc{};
    primaryDesc.dwSize = sizeof primaryDesc;
    ASSERT_EQ(frame->GetSurfaceDesc(&frameDesc), DD_OK);
    ASSERT_EQ(m.primary->GetSurfaceDesc(&primaryDesc), DD_OK);
    EXPECT_EQ(frameDesc.dwWidth, static_cast<DWORD>(c.frameWidth));
    EXPECT_EQ(frameDesc.dwHeight, static_cast<DWORD>(c.frameHeight));
    EXPECT_EQ(frameDesc.ddpfPixelFormat.dwRGBBitCount, primaryDesc.ddpfPixelFormat.dwRGBBitCount);
    EXPECT_EQ(frameDesc.ddpfPixelFormat.dwRBitMask, primaryDesc.ddpfPixelFormat.dwRBitMask);
    EXPECT_EQ(frameDesc.ddpfPixelFormat.dwGBitMask, primaryDesc.ddpfPixelFormat.dwGBitMask);
    EXPECT_EQ(frameDesc.ddpfPixelFormat.dwBBitMask, primaryDesc.ddpfPixelFormat.dwBBitMask);

    // Pure red of the display's format over the whole frame.
    const uint32_t red = primaryDesc.ddpfPixelFormat.dwRBitMask;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = red;
    ASSERT_EQ(frame->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    ASSERT_EQ(m.PresentSurface(frame, DDBLTFAST_WAIT), OK);
    EXPECT_EQ(m.Flip(), OK);  // no chain: nothing to flip
    const uint32_t mask =
        red | primaryDesc.ddpfPixelFormat.dwGBitMask | primaryDesc.ddpfPixelFormat.dwBBitMask;
    EXPECT_EQ(PixelAt(m.primary, client.left, client.top) & mask, red);
    EXPECT_EQ(PixelAt(m.primary, client.left + c.frameWidth - 1, client.top + c.frameHeight - 1) & mask, red);
    // Beside the frame, inside the client area the set-up cleared: black.
    EXPECT_EQ(PixelAt(m.primary, client.left + c.frameWidth + 4, client.top) & mask, 0u);
    EXPECT_EQ(PixelAt(m.primary, client.left, client.top + c.frameHeight + 4) & mask, 0u);

    frame2->Release();
    frame->Release();
    EXPECT_EQ(m.Release(), OK);
    EXPECT_EQ(m.owned & made, 0u);
}

INSTANTIATE_TEST_SUITE_P(DDMgr, DDMgrWindows,
                         ::testing::Values(WindowedCase{"Frame160x120", 160, 120},
                                           WindowedCase{"Frame320x240", 320, 240},
                                           WindowedCase{"OddFrame161x97", 161, 97}),
                         [](const ::testing::TestParamInfo<WindowedCase>& info) {
                             return std::string(info.param.name);
                         });

// A window the system moves: the client area follows it on RefreshClientRect, in screen
// coordinates, and a window that is not the manager's changes nothing.
TEST(DDMgrWindowsMove, ClientAreaFollowsTheMovedWindow) {
    if (!HaveDirectDraw()) GTEST_SKIP() << "no DirectDraw display (no X display for Wine?)";
    HostWindow host("DDMgrWindowsMove", 20, 20, 200, 150);
    HostWindow other("DDMgrWindowsOther", 300, 300, 50, 50);
    if (host.window == nullptr || other.window == nullptr)
        GTEST_SKIP() << "no window can be made (no X display for Wine?)";
    DDMgr m;
    m.Reset();
    m.SetInstance(GetModuleHandleA(nullptr));
    m.SetDisplaySize(160, 120, 16);
    ASSERT_EQ(m.SetWindow(host.window), OK);
    ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
    ASSERT_EQ(m.SetupWindowed(), OK);
    ASSERT_TRUE(MoveWindow(host.window, 130, 90, 200, 150, TRUE));
    m.RefreshClientRect(other.window);
    EXPECT_EQ(m.ClientRect().left, 20);
    m.RefreshClientRect(host.window);
    POINT corner{0, 0};
    ClientToScreen(host.window, &corner);
    const RECT client = m.ClientRect();
    EXPECT_EQ(client.left, corner.x);
    EXPECT_EQ(client.top, corner.y);
    EXPECT_EQ(client.left, 130);
    EXPECT_EQ(client.right - client.left, 200);
    EXPECT_EQ(client.bottom - client.top, 150);
    EXPECT_EQ(m.Release(), OK);
}

}  // namespace
