// The table of operations each screen (Null, SDL) offers the window and DirectDraw parts of the
// platform layer, and the calls through which those parts reach the chosen screen. Internal to
// the platform layer.
#pragma once

#include <cstdint>

#include "platform/screens/Screen.h"

#ifndef _WIN32

// A picture handed to the screen: the whole front buffer (full screen) or the whole desktop
// primary surface (windowed). The screen copies what it needs before the call returns.
struct VvScreenImage {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitchBytes = 0;
    VvPixelLayout layout = VvPixelLayout::Rgb565;
    bool fullScreen = false;
};

struct VvScreenBackend {
    const char* name;
    // On the selecting thread. False when the screen cannot start.
    bool (*Open)(const VvScreenSettings& settings);
    void (*Close)();
    void (*DesktopSize)(int32_t* width, int32_t* height);
    // Any thread, short: copies the visible pixels.
    void (*Show)(const VvScreenImage& image);
    // Inside the user-interface calls of the thread that opened the screen: bring the screen's
    // windows in line with the window table, turn its events into window messages, present.
    void (*Pump)();
    // Thread that owns the window.
    bool (*SetFullscreen)(HWND window, bool on);
    // The screen's own message box; -1 when it has none (the caller falls back to the terminal).
    int (*MessageBox)(HWND owner, const char* text, const char* caption, UINT type);

    // Waiting for input. On the thread that opened the screen, while the screen has windows
    // whose events come from its own event queue, WaitsHere is true and that thread sleeps in
    // SleepForInput (until a screen event, a Wake, or the time is up; INFINITE: no limit).
    // Otherwise the thread waits on the kernel, with WakeEvent (when not null) among the
    // handles. Wake is for any thread: it ends either kind of sleep of the screen's thread.
    bool (*WaitsHere)();
    void (*SleepForInput)(DWORD milliseconds);
    void (*Wake)();
    HANDLE (*WakeEvent)();
    // Thread that called DirectDraw: the window given the exclusive full-screen level, or null
    // when the level is given up. The screen shows that window full screen from then on.
    void (*SetExclusive)(HWND window);
    // Pictures replaced by a newer one before the screen's thread took them, since the start.
    uint32_t (*ReplacedPictures)();
    // The window's thread: a host's drawing over the picture, and a redraw with it.
    bool (*SetOverlay)(HWND window, VvScreenOverlay overlay);
    void (*Redraw)(HWND window);
};

extern const VvScreenBackend kVvScreenNull;
extern const VvScreenBackend kVvScreenSdl;

// Dispatch to the chosen screen.
void VvScreenShowImage(const VvScreenImage& image);
void VvScreenPump();
bool VvScreenWaitsHere();
void VvScreenSleepForInput(DWORD milliseconds);
void VvScreenWake();
HANDLE VvScreenWakeEvent();
void VvScreenSetExclusive(HWND window);
int VvScreenMessageBox(HWND owner, const char* text, const char* caption, UINT type);
// Waits until the next refresh of a 60 Hz screen (at most about 17 ms).
void VvScreenWaitRefresh();
// The visible part of an image: the whole of it full screen, otherwise the client area of the
// window shown last, clipped to the image (the whole image without a visible window).
RECT VvScreenVisibleArea(const VvScreenImage& image);

#endif  // _WIN32
