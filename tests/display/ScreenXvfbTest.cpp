// The SDL screen on a real X server: a known picture presented through the display manager,
// full screen (scaled to the desktop, letterboxed) and windowed (at the window's client area),
// is seen in a screenshot of the X screen where it belongs and in the right colours; keys typed
// on the X server arrive as window messages. Run under run-xvfb.sh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "display/DDMgr.h"
#include "platform/screens/Screen.h"
#include "platform/win32.h"
#include "tests/support/TempFolder.h"

namespace {

struct Colour {
    int r, g, b;
};

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    Colour At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Reads one number of a PPM header, passing white space and comment lines.
bool ReadHeaderNumber(FILE* f, int* value) {
    int c = std::fgetc(f);
    while (c == '#' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        if (c == '#') {
            while (c != '\n' && c != EOF) c = std::fgetc(f);
        }
        c = std::fgetc(f);
    }
    if (c < '0' || c > '9') return false;
    *value = 0;
    while (c >= '0' && c <= '9') {
        *value = *value * 10 + (c - '0');
        c = std::fgetc(f);
    }
    return true;  // the single white space after the number is consumed
}

// The whole X screen, read through ImageMagick as a binary PPM of 8 bits a channel.
bool TakeScreenshot(Screenshot* shot) {
    const std::string path = vv_test::TempPath("xvfb-shot.ppm");
    const std::string command = "import -window root -depth 8 ppm:" + path +
                                " 2>/dev/null || (xwd -root -silent | convert xwd:- -depth 8 ppm:" + path +
                                ")";
    if (std::system(command.c_str()) != 0) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    int maxValue = 0;
    bool ok = std::fgetc(f) == 'P' && std::fgetc(f) == '6' && ReadHeaderNumber(f, &shot->width) &&
              ReadHeaderNumber(f, &shot->height) && ReadHeaderNumber(f, &maxValue) && maxValue == 255 &&
              shot->width > 0 && shot->height > 0;
    if (ok) {
        shot->rgb.resize(static_cast<size_t>(shot->width) * static_cast<size_t>(shot->height) * 3);
        ok = std::fread(shot->rgb.data(), 1, shot->rgb.size(), f) == shot->rgb.size();
    }
    std::fclose(f);
    std::remove(path.c_str());
    return ok;
}

// Lets the screen catch up: pumps this thread's messages for a while.
std::vector<MSG> Pump(int milliseconds) {
    std::vector<MSG> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        MSG m{};
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            seen.push_back(m);
            DispatchMessageA(&m);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return seen;
}

void ExpectColour(const Screenshot& shot, int x, int y, Colour expected, const char* what) {
    SCOPED_TRACE(testing::Message() << what << " at (" << x << ", " << y << ")");
    ASSERT_LT(x, shot.width);
    ASSERT_LT(y, shot.height);
    const Colour c = shot.At(x, y);
    EXPECT_NEAR(c.r, expected.r, 16);
    EXPECT_NEAR(c.g, expected.g, 16);
    EXPECT_NEAR(c.b, expected.b, 16);
}

int gCursorRequests = 0;

// Like the sample player's procedure: no cursor over the window.
LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETCURSOR) {
        ++gCursorRequests;
        SetCursor(nullptr);
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A frame of four quadrants: red, green / blue, white (5-6-5).
IDirectDrawSurface* QuadrantFrame(DDMgr& manager, int width, int height) {
    IDirectDrawSurface* frame = nullptr;
    EXPECT_EQ(manager.CreateFrameSurface(width, height, &frame, nullptr), OK);
    if (!frame) return nullptr;
    const DWORD colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (int q = 0; q < 4; ++q) {
        RECT r{(q % 2) * width / 2, (q / 2) * height / 2, (q % 2 + 1) * width / 2, (q / 2 + 1) * height / 2};
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = colours[q];
        EXPECT_EQ(frame->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    }
    return frame;
}

const Colour kRed{255, 0, 0};
const Colour kGreen{0, 255, 0};
const Colour kBlue{0, 0, 255};
const Colour kWhite{255, 255, 255};
const Colour kBlack{0, 0, 0};

class ScreenXvfbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) return;
        VvScreenSettings settings;
        settings.screen = VvScreen::Sdl;
        selected = VvSelectScreen(settings);
    }
    // The SDL screen stays open to the end: closing it unloads the system's video drivers.

    void SetUp() override {
        if (!selected) GTEST_SKIP() << "no X display (run this test through run-xvfb.sh)";
        WNDCLASSEXA c{};
        c.cbSize = sizeof c;
        c.style = CS_HREDRAW | CS_VREDRAW;
        c.lpfnWndProc = Proc;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = "XvfbTestClass";
        RegisterClassExA(&c);
    }
    void TearDown() override { UnregisterClassA("XvfbTestClass", GetModuleHandleA(nullptr)); }

    HWND MakeWindow(int clientWidth, int clientHeight, int x, int y) {
        RECT outer{0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_TOPMOST);
        return CreateWindowExA(WS_EX_TOPMOST, "XvfbTestClass", "Velvane screen test", WS_OVERLAPPEDWINDOW, x,
                               y, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    }

    static bool selected;
};

bool ScreenXvfbTest::selected = false;

TEST_F(ScreenXvfbTest, TheDesktopIsTheXScreen) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
}

struct FullScreenCase {
    int frameWidth, frameHeight;
    int barHeight;  // black bars above and below the scaled picture
};

TEST_F(ScreenXvfbTest, FullScreenTheModesPictureFillsTheDesktopScaledAndLetterboxed) {
    // 640 x 480 scales by 1.6 to exactly 1024 x 768; 640 x 400 by 1.6 to 1024 x 640 between bars.
    const FullScreenCase cases[] = {{640, 480, 0}, {640, 400, 64}};
    for (const FullScreenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameWidth << "x" << c.frameHeight);
        HWND window = MakeWindow(c.frameWidth, c.frameHeight, 50, 50);
        ASSERT_NE(window, nullptr);
        DDMgr manager;
        manager.Reset();
        manager.SetInstance(GetModuleHandleA(nullptr));
        manager.SetDisplaySize(c.frameWidth, c.frameHeight, 16);
        ASSERT_EQ(manager.SetWindow(window), OK);
        ASSERT_EQ(manager.SetDirectDraw(nullptr), OK);
        ASSERT_EQ(manager.SetupFullscreen(), OK);
        ASSERT_EQ(manager.DisplayDepth(), 16);
        IDirectDrawSurface* frame = QuadrantFrame(manager, c.frameWidth, c.frameHeight);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(manager.PresentSurface(frame, DDBLTFAST_WAIT), OK);
        ASSERT_EQ(manager.Flip(), OK);
        Pump(600);
        Screenshot shot;
        ASSERT_TRUE(TakeScreenshot(&shot));
        ASSERT_EQ(shot.width, 1024);
        const int top = c.barHeight;
        const int pictureHeight = 768 - 2 * c.barHeight;
        ExpectColour(shot, 256, top + pictureHeight / 4, kRed, "top left quadrant");
        ExpectColour(shot, 768, top + pictureHeight / 4, kGreen, "top right quadrant");
        ExpectColour(shot, 256, top + pictureHeight * 3 / 4, kBlue, "bottom left quadrant");
        ExpectColour(shot, 768, top + pictureHeight * 3 / 4, kWhite, "bottom right quadrant");
        ExpectColour(shot, 4, top + 4, kRed, "picture's corner at the screen's edge");
        if (c.barHeight > 0) {
            ExpectColour(shot, 512, c.barHeight / 2, kBlack, "bar above");
            ExpectColour(shot, 512, 768 - c.barHeight / 2, kBlack, "bar below");
        }
        frame->Release();
        EXPECT_EQ(manager.Release(), OK);
        DestroyWindow(window);
        Pump(200);
    }
}

TEST_F(ScreenXvfbTest, WindowedThePictureIsAtTheWindowsClientArea) {
    HWND window = MakeWindow(320, 240, 200, 150);
    ASSERT_NE(window, nullptr);
    DDMgr manager;
    manager.Reset();
    manager.SetInstance(GetModuleHandleA(nullptr));
    manager.SetDisplaySize(320, 240, 16);
    ASSERT_EQ(manager.SetWindow(window), OK);
    ASSERT_EQ(manager.SetDirectDraw(nullptr), OK);
    ASSERT_EQ(manager.SetupWindowed(), OK);
    const RECT client = manager.ClientRect();
    ASSERT_EQ(client.right - client.left, 320);
    IDirectDrawSurface* frame = QuadrantFrame(manager, 320, 240);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(manager.PresentSurface(frame, DDBLTFAST_WAIT), OK);
    ASSERT_EQ(manager.Flip(), OK);  // nothing to flip windowed
    Pump(600);
    Screenshot shot;
    ASSERT_TRUE(TakeScreenshot(&shot));
    ExpectColour(shot, client.left + 80, client.top + 60, kRed, "top left quadrant");
    ExpectColour(shot, client.left + 240, client.top + 60, kGreen, "top right quadrant");
    ExpectColour(shot, client.left + 80, client.top + 180, kBlue, "bottom left quadrant");
    ExpectColour(shot, client.left + 240, client.top + 180, kWhite, "bottom right quadrant");
    ExpectColour(shot, client.left + 1, client.top + 1, kRed, "client area's first pixel");
    ExpectColour(shot, client.right + 20, client.top + 60, kBlack, "desktop beside the window");

    // A key typed on the X screen over the window arrives as key messages for it.
    const std::string keys = "xdotool mousemove " + std::to_string(client.left + 100) + " " +
                             std::to_string(client.top + 100) + " sleep 0.2 key Escape F12 space q";
    ASSERT_EQ(std::system(keys.c_str()), 0);
    std::vector<UINT> downs;
    std::vector<UINT> ups;
    for (const MSG& m : Pump(600)) {
        if (m.hwnd != window) continue;
        if (m.message == WM_KEYDOWN) downs.push_back(static_cast<UINT>(m.wParam));
        if (m.message == WM_KEYUP) ups.push_back(static_cast<UINT>(m.wParam));
    }
    const std::vector<UINT> expected{VK_ESCAPE, VK_F12, VK_SPACE, 'Q'};
    EXPECT_EQ(downs, expected);
    EXPECT_EQ(ups, expected);
    // The pointer over the window asked the procedure for a cursor, which hid it.
    EXPECT_GT(gCursorRequests, 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

    // A viewer's full-screen toggle: the window's picture fills the desktop (320 x 240 scales by
    // 3.2 to exactly 1024 x 768), without any change to the display objects.
    ASSERT_TRUE(VvScreenSetFullscreen(window, true));
    Pump(600);
    ASSERT_TRUE(TakeScreenshot(&shot));
    ExpectColour(shot, 256, 192, kRed, "toggled: top left quadrant");
    ExpectColour(shot, 768, 576, kWhite, "toggled: bottom right quadrant");
    ASSERT_TRUE(VvScreenSetFullscreen(window, false));
    Pump(600);
    ASSERT_TRUE(TakeScreenshot(&shot));
    ExpectColour(shot, client.left + 80, client.top + 60, kRed, "back in the window");
    ExpectColour(shot, client.right + 20, client.top + 60, kBlack, "back in the window: desktop beside it");

    // The window manager's close request (as SDL reports it) arrives as WM_CLOSE.
    SDL_Window* shown = nullptr;
    for (Uint32 id = 1; id < 256 && !shown; ++id) {
        SDL_Window* candidate = SDL_GetWindowFromID(id);
        if (candidate && std::string(SDL_GetWindowTitle(candidate)) == "Velvane screen test")
            shown = candidate;
    }
    ASSERT_NE(shown, nullptr);
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = SDL_GetWindowID(shown);
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&close), 1);
    bool closed = false;
    for (const MSG& m : Pump(200)) closed = closed || (m.hwnd == window && m.message == WM_CLOSE);
    EXPECT_TRUE(closed);

    frame->Release();
    EXPECT_EQ(manager.Release(), OK);
    RECT gone;
    EXPECT_FALSE(GetClientRect(window, &gone));  // the default procedure destroyed it on WM_CLOSE
}

}  // namespace
