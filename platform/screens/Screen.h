// The screens behind the window and DirectDraw calls: SDL2 (a real window) and Null (no window;
// records every picture that reaches the screen). The host chooses one; nothing picks SDL by
// accident: the default is the Null screen. Tests and tools read the Null screen's recording here.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/win32.h"

#ifndef _WIN32

enum class VvScreen : int32_t {
    Null,  // default: no window, every picture recorded (time, CRC-32, pixels on request)
    Sdl,   // a real window per top-level window, keys and close as window messages
};

// The pixel formats a display can have. The display mode's depth picks among them (16 -> the
// chosen 16-bit layout, 15 -> 5-5-5, 24/32 -> the chosen 32-bit layout, 8 -> palettized).
enum class VvPixelLayout : int32_t {
    Palette8,  // 8 bits, palette indexed
    Rgb555,    // 16 bits, red 10-14, green 5-9, blue 0-4
    Rgb565,    // 16 bits, red 11-15, green 5-10, blue 0-4
    Xrgb8888,  // 32 bits, red 16-23, green 8-15, blue 0-7, top byte unused (24 significant bits)
    Argb8888,  // the same with an alpha mask in bits 24-31
};

struct VvScreenSettings {
    VvScreen screen = VvScreen::Null;
    // Format of the desktop (and of 16-bit or 32-bit display modes: a 555 choice makes 16-bit
    // modes 5-5-5, an ARGB choice makes 32-bit modes carry alpha).
    VvPixelLayout displayLayout = VvPixelLayout::Rgb565;
    // Desktop size of the Null screen. The SDL screen uses the real desktop's size.
    int32_t desktopWidth = 1280;
    int32_t desktopHeight = 1024;
};

// Chooses the screen for windows and DirectDraw objects made from now on. The SDL screen is
// initialised at once on the calling thread, which from then on is the only thread that makes SDL
// calls (inside its own window and message calls); false when SDL's video cannot start (nothing
// is changed then). Call before creating windows; not while other threads use the layer.
bool VvSelectScreen(const VvScreenSettings& settings);
bool VvSelectScreen(VvScreen screen);
VvScreenSettings VvSelectedScreen();

// Desktop size in pixels (what GetSystemMetrics(SM_CXSCREEN / SM_CYSCREEN) report). Any thread.
void VvScreenDesktopSize(int32_t* width, int32_t* height);

// Shows a window's picture as a desktop-sized, letterboxed full-screen window (on) or as the
// window itself again (off), without touching DirectDraw state (a viewer's full-screen toggle).
// Thread that owns the window. False for a window that does not exist.
bool VvScreenSetFullscreen(HWND window, bool on);

// Something drawn over a window's picture by its host (an on-screen display), never into the
// picture itself: filled boxes, blended over what is below by their alpha.
struct VvOverlayBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    uint32_t argb = 0;  // alpha in the top byte
};

// What an overlay is drawn on: the window's drawable size and where the picture lies in it.
struct VvOverlayFrame {
    int32_t width = 0;
    int32_t height = 0;
    RECT picture{};
};

// Called on the screen's thread each time the window is drawn, after the picture and before the
// window is presented; it appends the boxes to draw, in drawing order.
using VvScreenOverlay = std::function<void(const VvOverlayFrame& frame, std::vector<VvOverlayBox>& boxes)>;

// Sets (or, empty, removes) the overlay of a window. The window's thread, which must be the
// thread that chose the screen; false where the screen draws no overlays (the Null screen) or
// the window does not exist. Mouse messages (WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK) carry
// the coordinates of the overlay's frame.
bool VvScreenSetOverlay(HWND window, VvScreenOverlay overlay);

// Draws the window again now, with its overlay asked afresh (what it shows has changed while no
// new picture came). The window's thread.
void VvScreenRedraw(HWND window);

// Pictures that never reached the screen: handed over, then replaced by a newer picture before
// the screen's thread could take them (it was busy for longer than the screen waits for it).
// Counts from the start of the process on the chosen screen; any thread. The Null screen takes
// every picture as it comes, so it reports 0.
uint32_t VvScreenReplacedPictures();

// ---------------------------------------------------------------------------------------------
// Recording (Null screen)
// ---------------------------------------------------------------------------------------------

// One picture that reached the screen: a flip of a full-screen chain, or a write to the
// windowed primary surface (blit, colour fill, unlock). Windowed, the visible pixels are the
// client area of the window shown last (clipped to the desktop), or the whole desktop without
// a visible window; full screen, the whole front buffer.
struct VvScreenPicture {
    DWORD timeMs = 0;  // timeGetTime when the picture was handed to the screen
    int32_t width = 0;
    int32_t height = 0;
    VvPixelLayout layout = VvPixelLayout::Rgb565;
    bool fullScreen = false;
    RECT area{};                  // where the visible pixels are on the surface they come from
    uint32_t crc32 = 0;           // zlib CRC-32 of the visible pixels, rows packed top-down
    std::vector<uint8_t> pixels;  // those bytes, only while VvScreenRecordPixels is on
};

// A copy of the pictures recorded since the last clear, in order. Any thread.
std::vector<VvScreenPicture> VvScreenRecording();
void VvScreenClearRecording();
// On: every picture that reaches the Null screen is recorded (time, area, CRC-32). Off by
// default: a headless player would otherwise spend a CRC of every picture and a record that grows
// for the whole playback on what nobody reads. Test programs turn it on at start.
void VvScreenRecordPictures(bool on);
// On: every recorded picture keeps its pixels (memory grows with every picture).
void VvScreenRecordPixels(bool on);

// Bytes per pixel of a layout in memory (1, 2 or 4).
int32_t VvPixelLayoutBytes(VvPixelLayout layout);

// ---------------------------------------------------------------------------------------------
// Test hooks: input as if from the screen
// ---------------------------------------------------------------------------------------------

// Posts WM_KEYDOWN (down true) or WM_KEYUP with the virtual-key code to the queue of the
// window's thread, as a key on the screen would. False for a window that does not exist.
bool VvInjectKey(HWND window, UINT virtualKey, bool down);
// Posts WM_CLOSE to the window's queue, as closing it on the screen would.
bool VvInjectClose(HWND window);

#endif  // _WIN32
