// The Null screen's recording: what reaches the screen (flips full screen, writes to the
// windowed primary), the visible area, the CRC-32 and pixels, the time, and screen selection.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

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

TEST_F(ScreenNullTest, ChoosingTheSdlScreenWithoutADisplayChangesNothing) {
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))
        GTEST_SKIP() << "a display is reachable here";
    EXPECT_FALSE(VvSelectScreen(VvScreen::Sdl));
    EXPECT_EQ(VvSelectedScreen().screen, VvScreen::Null);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
}

}  // namespace
