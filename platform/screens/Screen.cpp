// The chosen screen and the calls through which windows and DirectDraw reach it.
#include "platform/screens/Screen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/screens/ScreenBackend.h"
#include "platform/user/UserWindowTable.h"

#ifndef _WIN32

namespace {

std::mutex gSelectMutex;
// Starts at the Null backend and is only ever replaced by another backend's address, so the
// forwarding calls below can load and use it without a null check or gSelectMutex.
std::atomic<const VvScreenBackend*> gBackend{&kVvScreenNull};
VvScreenSettings gSettings;  // guarded by gSelectMutex

}  // namespace

bool VvSelectScreen(const VvScreenSettings& settings) {
    const VvScreenBackend* next = settings.screen == VvScreen::Sdl ? &kVvScreenSdl : &kVvScreenNull;
    VvScreenSettings kept = settings;
    // One unusable dimension replaces both: 1920 x 0 becomes the default 1280 x 1024, not 1920 x
    // 1024.
    if (kept.desktopWidth <= 0 || kept.desktopHeight <= 0) {
        kept.desktopWidth = VvScreenSettings{}.desktopWidth;
        kept.desktopHeight = VvScreenSettings{}.desktopHeight;
    }
    {
        // Held across Open, so Open must not call VvSelectedScreen on this thread: it locks the
        // same non-recursive mutex.
        std::lock_guard<std::mutex> lock(gSelectMutex);
        const VvScreenSettings previous = gSettings;
        gSettings = kept;  // the backend reads its settings while opening
        if (!next->Open(kept)) {
            gSettings = previous;
            return false;
        }
    }
    // Published only after Open succeeded, so a failed choice leaves the old backend in use.
    // Choosing the current backend again reopens it without a Close, which would shut what was
    // just opened.
    const VvScreenBackend* old = gBackend.exchange(next);
    if (old != next) old->Close();
    return true;
}

bool VvSelectScreen(VvScreen screen) {
    // Works on a copy, so the layout and desktop size carry over; the lock is released again
    // before the other overload takes it.
    VvScreenSettings settings = VvSelectedScreen();
    settings.screen = screen;
    return VvSelectScreen(settings);
}

VvScreenSettings VvSelectedScreen() {
    std::lock_guard<std::mutex> lock(gSelectMutex);
    return gSettings;
}

void VvScreenDesktopSize(int32_t* width, int32_t* height) {
    // Locals let the caller pass null for a dimension it does not need.
    int32_t w = 0;
    int32_t h = 0;
    gBackend.load()->DesktopSize(&w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

bool VvScreenSetFullscreen(HWND window, bool on) {
    return gBackend.load()->SetFullscreen(window, on);
}

bool VvScreenSetOverlay(HWND window, VvScreenOverlay overlay) {
    return gBackend.load()->SetOverlay(window, std::move(overlay));
}

void VvScreenRedraw(HWND window) {
    gBackend.load()->Redraw(window);
}

int32_t VvPixelLayoutBytes(VvPixelLayout layout) {
    switch (layout) {
        case VvPixelLayout::Palette8:
            return 1;
        case VvPixelLayout::Rgb555:
        case VvPixelLayout::Rgb565:
            return 2;
        case VvPixelLayout::Xrgb8888:
        case VvPixelLayout::Argb8888:
            return 4;
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return 4;
}

void VvScreenShowImage(const VvScreenImage& image) {
    gBackend.load()->Show(image);
}

void VvScreenPump() {
    gBackend.load()->Pump();
}

bool VvScreenWaitsHere() {
    return gBackend.load()->WaitsHere();
}

void VvScreenSleepForInput(DWORD milliseconds) {
    gBackend.load()->SleepForInput(milliseconds);
}

void VvScreenWake() {
    gBackend.load()->Wake();
}

HANDLE VvScreenWakeEvent() {
    return gBackend.load()->WakeEvent();
}

void VvScreenSetExclusive(HWND window) {
    gBackend.load()->SetExclusive(window);
}

uint32_t VvScreenReplacedPictures() {
    return gBackend.load()->ReplacedPictures();
}

int VvScreenMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    return gBackend.load()->MessageBox(owner, text, caption, type);
}

void VvScreenWaitRefresh() {
    // A 60 Hz screen: wait for the next boundary of its refresh period on the steady clock.
    using namespace std::chrono;
    const auto period = duration_cast<steady_clock::duration>(duration<double, std::milli>(1000.0 / 60.0));
    const auto now = steady_clock::now().time_since_epoch();
    // Boundaries are multiples of the period from the clock's epoch, so all threads share them. At
    // 40 ms, 40 / 16.67 gives 2, so next is 50 ms and the sleep 10 ms; exactly on a boundary it
    // waits a full period.
    const auto next = (now / period + 1) * period;
    std::this_thread::sleep_for(next - now);
}

RECT VvScreenVisibleArea(const VvScreenImage& image) {
    const RECT whole{0, 0, image.width, image.height};
    if (image.fullScreen) return whole;
    UserWindowView view;
    if (!UserWindowTable::Instance().LastShown(&view)) return whole;
    RECT r = view.clientRect;
    // Clamping needs a non-negative image size. On a 1280-wide image, edges -100 and 700 become 0
    // and 700; 1300 and 1900 both become 1280, an empty area.
    r.left = std::clamp(r.left, 0, image.width);
    r.right = std::clamp(r.right, 0, image.width);
    r.top = std::clamp(r.top, 0, image.height);
    r.bottom = std::clamp(r.bottom, 0, image.height);
    // Clamping keeps the edges' order, so this matters only for a rectangle that came in reversed:
    // it becomes empty instead of having a negative width.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

#endif  // _WIN32
