// The Null screen's recording: what reaches the screen (flips full screen, writes to the
// windowed primary), the visible area, the CRC-32 and pixels, the time, screen selection, and a
// display lost on request.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/screens/RowCrc.h"
#include "tests/platform/DirectDrawTestSupport.h"

namespace {

using ddraw_test::DirectDrawTest;
using ddraw_test::Fill;
using ddraw_test::ReadAll;

using ScreenNullTest = DirectDrawTest;

uint32_t Crc(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST(ScreenRowCrc, RowCrcLeavesOutThePitchPadding) {
    // Two rows of 3 bytes, 5 bytes apart: the padding bytes must not count.
    const uint8_t pixels[] = {1, 2, 3, 0xEE, 0xEE, 4, 5, 6, 0xEE, 0xEE};
    const uint8_t packed[] = {1, 2, 3, 4, 5, 6};
    const uint32_t expected = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), packed, sizeof(packed)));
    EXPECT_EQ(VvPixelRowsCrc(pixels, 3, 2, 5), expected);
}

TEST_F(ScreenNullTest, AFlipRecordsTheNewFrontWithItsCrcTimeAndOnRequestItsPixels) {
    IDirectDrawSurface* back = nullptr;
    IDirectDrawSurface* front = FlipChain(320, 240, 16, &back);
    RECT band{0, 100, 320, 140};
    ASSERT_EQ(Fill(back, &band, 0x07E0), DD_OK);
    VvScreenClearRecording();
    VvScreenRecordPixels(true);
    const DWORD before = timeGetTime();
    ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    const DWORD after = timeGetTime();
    VvScreenRecordPixels(false);
    const std::vector<VvScreenPicture> pictures = VvScreenRecording();
    const std::vector<uint8_t> shown = ReadAll(front);
    ASSERT_EQ(pictures.size(), 1u);
    const VvScreenPicture& p = pictures[0];
    EXPECT_TRUE(p.fullScreen);
    EXPECT_EQ(p.layout, VvPixelLayout::Rgb565);
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
    EXPECT_EQ(p.crc32, Crc(shown));
    EXPECT_EQ(p.pixels, shown);
    EXPECT_GE(p.timeMs, before);
    EXPECT_LE(p.timeMs, after);
    // Without pixel recording only the CRC is kept; flipping back shows the other picture.
    ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    const std::vector<VvScreenPicture> more = VvScreenRecording();
    ASSERT_GE(more.size(), 3u);  // the lock above showed the front once more
    EXPECT_TRUE(more.back().pixels.empty());
    EXPECT_NE(more.back().crc32, p.crc32);
    front->Release();
}

// A player that never asked for the record keeps none: nothing is summed or kept per picture.
TEST_F(ScreenNullTest, WithRecordingOffNothingIsRecordedAndTurningItBackOnRecordsAgain) {
    IDirectDrawSurface* back = nullptr;
    IDirectDrawSurface* front = FlipChain(320, 240, 16, &back);
    VvScreenClearRecording();
    VvScreenRecordPictures(false);
    ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_TRUE(VvScreenRecording().empty());
    VvScreenRecordPictures(true);
    ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(VvScreenRecording().size(), 1u);
    front->Release();
}

TEST_F(ScreenNullTest, WindowedTheVisiblePixelsAreTheClientAreaOfTheWindowShownLast) {
    ASSERT_EQ(dd2->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface* primary = nullptr;
    ASSERT_EQ(dd2->CreateSurface(&d, &primary, nullptr), DD_OK);

    // No window visible: the whole desktop.
    VvScreenClearRecording();
    ASSERT_EQ(Fill(primary, nullptr, 0), DD_OK);
    ASSERT_EQ(VvScreenRecording().back().width, 1280);

    // A popup window hanging over the desktop's right edge: its client area, clipped.
    ShowWindow(window, SW_SHOWNORMAL);
    SetWindowPos(window, nullptr, 1200, 100, 200, 50, SWP_NOZORDER);
    HWND second = CreateWindowExA(0, "DirectDrawTestClass", "", WS_POPUP, 10, 10, 30, 20, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    RECT spot{1200, 100, 1280, 150};
    ASSERT_EQ(Fill(primary, &spot, 0xFFFF), DD_OK);
    VvScreenPicture p = VvScreenRecording().back();
    EXPECT_EQ(p.area.left, 1200);
    EXPECT_EQ(p.area.right, 1280);
    EXPECT_EQ(p.area.top, 100);
    EXPECT_EQ(p.width, 80);
    EXPECT_EQ(p.height, 50);
    EXPECT_FALSE(p.fullScreen);
    std::vector<uint8_t> white(80 * 50 * 2, 0xFF);
    EXPECT_EQ(p.crc32, Crc(white));

    ShowWindow(second, SW_SHOW);  // shown last: now it is the one on the screen
    ASSERT_EQ(Fill(primary, nullptr, 0), DD_OK);
    p = VvScreenRecording().back();
    EXPECT_EQ(p.area.left, 10);
    EXPECT_EQ(p.width, 30);
    DestroyWindow(second);
    primary->Release();
}

// The threads WM_DESTROY reached, in order.
std::mutex gDestroyedMutex;
std::vector<DWORD> gDestroyedOn;

LRESULT DestroyRecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        std::lock_guard<std::mutex> lock(gDestroyedMutex);
        gDestroyedOn.push_back(GetCurrentThreadId());
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The display goes away with a picture: that picture and every later one never reach it, every
// window is gone at once for IsWindow, and each is destroyed on its own thread (WM_DESTROY) as
// that thread next looks for messages. A screen chosen again is whole.
TEST_F(ScreenNullTest, ALostDisplayTakesNoMorePicturesAndItsWindowsAreDestroyedOnTheirOwnThreads) {
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = DestroyRecordingProc;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "LostDisplayClass";
    ASSERT_NE(RegisterClassExA(&c), 0);
    gDestroyedOn.clear();
    HWND mine = CreateWindowExA(0, "LostDisplayClass", "", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(mine, nullptr);
    // A window of another thread, which waits for messages until its window is gone.
    std::atomic<HWND> theirs{nullptr};
    std::atomic<DWORD> theirThread{0};
    HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread other([&] {
        theirThread = GetCurrentThreadId();
        theirs = CreateWindowExA(0, "LostDisplayClass", "", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        SetEvent(made);
        // Until the window is destroyed (a lost one still answers GetClientRect): the loss wakes
        // the wait, and the look for messages that follows destroys it.
        MSG msg;
        RECT r;
        while (GetClientRect(theirs.load(), &r)) {
            (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        }
    });
    ASSERT_EQ(WaitForSingleObject(made, 5000), WAIT_OBJECT_0);
    CloseHandle(made);
    ASSERT_NE(theirs.load(), nullptr);

    ASSERT_EQ(dd2->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface* primary = nullptr;
    ASSERT_EQ(dd2->CreateSurface(&d, &primary, nullptr), DD_OK);
    VvScreenClearRecording();
    VvArmFault(VvFaultPoint::ScreenLost, 2);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Fill(primary, nullptr, static_cast<DWORD>(i)), DD_OK);
    EXPECT_EQ(VvScreenRecording().size(), 2u) << "pictures reached a display that was gone";
    EXPECT_EQ(VvFaultCount(VvFaultPoint::ScreenLost), 1) << "a lost display is not asked again";
    EXPECT_FALSE(IsWindow(mine));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(theirs.load()));

    other.join();  // its thread destroyed its window as it looked for messages
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    {
        std::lock_guard<std::mutex> lock(gDestroyedMutex);
        ASSERT_EQ(gDestroyedOn.size(), 2u);
        EXPECT_NE(std::find(gDestroyedOn.begin(), gDestroyedOn.end(), theirThread.load()),
                  gDestroyedOn.end());
        EXPECT_NE(std::find(gDestroyedOn.begin(), gDestroyedOn.end(), GetCurrentThreadId()),
                  gDestroyedOn.end());
    }
    RECT r;
    EXPECT_FALSE(GetClientRect(mine, &r)) << "destroyed, not only lost";
    EXPECT_FALSE(DestroyWindow(mine));
    primary->Release();
    UnregisterClassA("LostDisplayClass", GetModuleHandleA(nullptr));

    // The screen chosen again takes pictures again.
    VvResetFaults();
    ASSERT_TRUE(VvSelectScreen(VvSelectedScreen()));
    window = CreateWindowExA(0, "DirectDrawTestClass", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    EXPECT_TRUE(IsWindow(window));
    ASSERT_EQ(dd2->CreateSurface(&d, &primary, nullptr), DD_OK);
    VvScreenClearRecording();
    ASSERT_EQ(Fill(primary, nullptr, 0), DD_OK);
    EXPECT_EQ(VvScreenRecording().size(), 1u);
    primary->Release();
}

TEST_F(ScreenNullTest, ChoosingTheSdlScreenWithoutADisplayChangesNothing) {
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))
        GTEST_SKIP() << "a display is reachable here";
    EXPECT_FALSE(VvSelectScreen(VvScreen::Sdl));
    EXPECT_EQ(VvSelectedScreen().screen, VvScreen::Null);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
}

}  // namespace
