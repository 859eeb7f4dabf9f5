// The display manager across threads: the presentation thread presents and flips while the
// host thread moves the window and refreshes the client rectangle, as during a windowed
// playback; every present lands inside the desktop and the screen sees every one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "display/DDMgr.h"
#include "tests/display/DisplayTestSupport.h"

namespace {

using display_test::FreshDisplay;
using display_test::ScopedClass;
using display_test::ScopedWindow;

TEST(DDMgrThreadsTest, PresentingWhileTheHostMovesTheWindowKeepsTheClientRectangleWhole) {
    FreshDisplay();
    ScopedClass windowClass("DDMgrThreadsClass");
    RECT outer{0, 0, 160, 120};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
    ScopedWindow host(windowClass.name, 0, 0, outer.right - outer.left, outer.bottom - outer.top);
    DDMgr m;
    m.Reset();
    m.SetInstance(GetModuleHandleA(nullptr));
    m.SetDisplaySize(160, 120, 16);
    ASSERT_EQ(m.SetWindow(host.window), OK);
    ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
    ASSERT_EQ(m.SetupWindowed(), OK);
    IDirectDrawSurface* frame = nullptr;
    ASSERT_EQ(m.CreateFrameSurface(160, 120, &frame, nullptr), OK);
    VvScreenClearRecording();

    constexpr int kFrames = 300;
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::thread presenter([&] {
        for (int i = 0; i < kFrames; ++i) {
            if (m.PresentSurface(frame, DDBLTFAST_WAIT) != OK) failures++;
            if (m.Flip() != OK) failures++;
        }
        done = true;
    });
    // The host moves the window along a diagonal that stays on the desktop.
    int step = 0;
    while (!done) {
        const int position = (step++ % 400) * 2;
        SetWindowPos(host.window, nullptr, position, position, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        m.RefreshClientRect(host.window);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    presenter.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(VvScreenRecording().size(), static_cast<size_t>(kFrames));
    const RECT client = m.ClientRect();
    EXPECT_EQ(client.right - client.left, 160);  // never a torn rectangle
    EXPECT_EQ(client.bottom - client.top, 120);
    frame->Release();
    (void)m.Release();  // cleanup only: the checks are made
}

}  // namespace
