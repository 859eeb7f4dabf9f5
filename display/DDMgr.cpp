// The display manager's configuration, windowed and full-screen set-ups, release, and the
// frame-surface operations that touch DirectDraw.
#include "display/DDMgr.h"

#include <cstring>
#include <thread>

#include "display/DisplayModeLadder.h"
#include "engine/DebugLog.h"

namespace {

constexpr const char* kOwnWindowTitle = "Tessel 0.2";
// GetClassNameA's buffer: class names up to 38 characters.
constexpr int kClassNameChars = 39;

// Any code other than DD_OK counts as failure, even the COM success codes: S_FALSE (1) passes the
// SUCCEEDED macro but fails here.
bool Failed(HRESULT result) {
    return result != DD_OK;
}

// DirectDraw reads dwSize to learn which structure it was given and refuses a description whose
// size is not set, so descriptions start from here and not from plain zeros.
DDSURFACEDESC EmptyDesc() {
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof(DDSURFACEDESC);
    return desc;
}

}  // namespace

DDMgr::DDMgr()
    : state(0),
      owned(0),
      directDraw(nullptr),
      directDraw2(nullptr),
      instance(nullptr),
      windowClass{},
      window(nullptr),
      primary(nullptr),
      back(nullptr),
      frameRect{},
      frameWidth(0),
      frameHeight(0),
      modeDepth(0),
      clientRect{},
      displayWidth(0),
      displayHeight(0),
      surfaceDesc{},
      pixelFormat(),
      hostPixelFormat{},
      hasHostPixelFormat(false),
      scaleFrames(false),
      frameDest{},
      clientRectBusy(0) {
    // Reset gives windowClass its size and style, which the initialisers above leave at zero. It
    // stores clientRect through the spin lock, so clientRectBusy must already be 0 by now or this
    // call would never return.
    Reset();
}

// ---------------------------------------------------------------------------------------------
// clientRect under its lock
// ---------------------------------------------------------------------------------------------

void DDMgr::StoreClientRect(const RECT& rect) {
    // A one-word spin lock: 0 is free, 1 is taken. The acquire here pairs with the release store
    // below, so a reader sees the four sides of one rectangle and not a mixture of an old and a
    // new one.
    int32_t expected = 0;
    while (!clientRectBusy.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        // A failed exchange writes the value it found into expected. Without setting it back to 0,
        // the next try would match a taken lock (1 against 1) and enter while the other thread is
        // still inside.
        expected = 0;
        std::this_thread::yield();
    }
    clientRect = rect;
    clientRectBusy.store(0, std::memory_order_release);
}

// Returns a copy made under the lock. Callers keep that copy for a whole operation, so a window
// that moves meanwhile cannot change the rectangle between two uses.
RECT DDMgr::ClientRect() const {
    int32_t expected = 0;
    while (!clientRectBusy.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        expected = 0;
        std::this_thread::yield();
    }
    const RECT copy = clientRect;
    clientRectBusy.store(0, std::memory_order_release);
    return copy;
}

// Stores the window's client area in screen coordinates, which are those of the primary surface in
// windowed play. GetClientRect gives a rectangle that starts at 0, 0, so both corners are
// converted: a 640 x 480 client area whose corner is at (100, 50) becomes {100, 50, 740, 530},
// with displayWidth 640 and displayHeight 480.
void DDMgr::ReadWindowClientRect() {
    RECT r{0, 0, 0, 0};
    (void)GetClientRect(window, &r);  // a window that is gone leaves an empty rectangle
    POINT topLeft{r.left, r.top};
    POINT bottomRight{r.right, r.bottom};
    (void)ClientToScreen(window, &topLeft);
    (void)ClientToScreen(window, &bottomRight);
    const RECT onScreen{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    StoreClientRect(onScreen);
    displayWidth = onScreen.right - onScreen.left;
    displayHeight = onScreen.bottom - onScreen.top;
}

// ---------------------------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------------------------

void DDMgr::Reset() {
    // Only forgets: nothing is released here, so whatever the manager still owns has to go through
    // Release first. The frame size, the mode depth, surfaceDesc and pixelFormat keep their
    // values; clearing the state bits is what makes the size count as not given.
    state = 0;
    owned = 0;
    directDraw = nullptr;
    directDraw2 = nullptr;
    instance = nullptr;
    window = nullptr;
    primary = nullptr;
    back = nullptr;
    std::memset(&windowClass, 0, sizeof windowClass);
    // GetClassInfoExA expects cbSize to be filled in before the call, and SetWindowClass and
    // SetWindow pass this structure to it as it stands.
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    frameRect = RECT{0, 0, 0, 0};
    StoreClientRect(RECT{0, 0, 0, 0});
    hasHostPixelFormat = false;
    scaleFrames = false;
    frameDest = RECT{0, 0, 0, 0};
}

// Comes first in the configuration: SetWindowClass and SetWindow both refuse to work until this
// state bit is set.
void DDMgr::SetInstance(HINSTANCE moduleInstance) {
    instance = moduleInstance;
    state |= DDMGR_STATE_INSTANCE;
}

ResultCode DDMgr::SetWindowClass(const char* className) {
    if ((state & DDMGR_STATE_INSTANCE) == 0) return ERR_NO_INSTANCE;
    // A null name names no class: refused like a name that is not registered.
    if (className == nullptr) return ERR_WINDOW_CLASS;
    // The class's own data replaces the defaults from Reset. Its cbWndExtra is later the limit for
    // the offsets SetWindowData accepts.
    if (!GetClassInfoExA(instance, className, &windowClass)) return ERR_WINDOW_CLASS;
    state |= DDMGR_STATE_WINDOW_CLASS;
    return OK;
}

void DDMgr::SetDisplaySize(int32_t width, int32_t height, int32_t depth) {
    // The rectangle starts at 0, 0, so its right and bottom are the frame's width and height. The
    // present calls use it as the source rectangle and for centring, and SetWindow uses it as the
    // client size of a window of its own.
    frameRect = RECT{0, 0, width, height};
    frameWidth = width;
    frameHeight = height;
    modeDepth = depth;
    state |= DDMGR_STATE_DISPLAY_SIZE;
}

// Takes the host's window or, given null, creates one from the class named through SetWindowClass.
// The display size must be known first because a window made here is sized to the frame.
// DDMGR_STATE_WINDOW is set only at the end, after the client rectangle has been read.
ResultCode DDMgr::SetWindow(HWND hostWindow) {
    if ((state & DDMGR_STATE_DISPLAY_SIZE) == 0) return ERR_NO_DISPLAY_SIZE;
    if ((state & DDMGR_STATE_INSTANCE) == 0) return ERR_NO_INSTANCE;
    if (hostWindow != nullptr) {
        window = hostWindow;
        // A window of the host is never destroyed by Release, and the sizing step below leaves its
        // place and size alone.
        owned &= ~DDMGR_OWNS_WINDOW;
        // The class is looked up by name under the manager's instance, so notifications reach
        // the class's procedure even when the host has subclassed the window.
        char name[kClassNameChars] = {};
        if (GetClassNameA(window, name, kClassNameChars) == 0) return ERR_WINDOW_CLASS;
        if (!GetClassInfoExA(instance, name, &windowClass)) return ERR_WINDOW_CLASS;
        state |= DDMGR_STATE_WINDOW_CLASS;
    } else {
        if ((state & DDMGR_STATE_WINDOW_CLASS) == 0) return ERR_WINDOW_CLASS;
        // The screen-sized rectangle is provisional: the window gets its final size below, once
        // its styles can be read back to work out the borders.
        window = CreateWindowExA(WS_EX_TOPMOST, windowClass.lpszClassName, kOwnWindowTitle,
                                 WS_OVERLAPPEDWINDOW, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                 GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, instance, nullptr);
        if (window == nullptr) return ERR_NO_WINDOW;
        owned |= DDMGR_OWNS_WINDOW;
    }
    (void)ShowWindow(window, SW_SHOWNORMAL);
    (void)UpdateWindow(window);
    if ((owned & DDMGR_OWNS_WINDOW) != 0) {
        // The client area becomes the frame size, centred on the screen.
        RECT outer = frameRect;
        (void)AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), FALSE,
                                 static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)));
        // AdjustWindowRectEx grows the rectangle outwards, so left and top turn negative and the
        // size has to be a difference. With 8-pixel borders and a 31-pixel top, a 640 x 480 frame
        // gives {-8, -31, 648, 488}, hence 656 x 519, placed at (632, 280) on a 1920 x 1080
        // screen.
        const int32_t w = outer.right - outer.left;
        const int32_t h = outer.bottom - outer.top;
        (void)SetWindowPos(window, HWND_TOPMOST, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                           (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    }
    // Read after the window has been shown and moved, since the stored rectangle is in screen
    // coordinates and would otherwise tell the place it had before.
    ReadWindowClientRect();
    state |= DDMGR_STATE_WINDOW;
    return OK;
}

ResultCode DDMgr::SetWindowData(int32_t index, LONG_PTR value) {
    if ((state & DDMGR_STATE_WINDOW) == 0) return ERR_NO_WINDOW;
    // Of the negative indexes, which name the system's own window fields, only the user-data slot
    // is accepted; the others would replace things such as the window procedure.
    if (index < 0) {
        if (index != GWLP_USERDATA) return ERR_BAD_WINDOW_INDEX;
    } else {
        // The slot holds a pointer: the offset must leave room for all of it.
        const int32_t last = windowClass.cbWndExtra - static_cast<int32_t>(sizeof(LONG_PTR));
        // With 8 extra bytes and 8-byte pointers, last is 0, so index 0 is accepted and 4 refused;
        // with 4-byte pointers last is 4 and both pass. A class without extra bytes makes last
        // negative, which refuses every offset.
        if (index % 4 != 0 || index > last) return ERR_BAD_WINDOW_INDEX;
    }
    // SetWindowLongPtrA does not clear the error word when it succeeds, so an error left by some
    // earlier call would be taken for its own.
    SetLastError(0);
    if (SetWindowLongPtrA(window, index, value) != 0) return OK;
    // A zero return is also what a slot that held 0 gives back: only the error word tells.
    return GetLastError() == 0 ? OK : ERR_SET_WINDOW_DATA;
}

ResultCode DDMgr::SetDirectDraw(IDirectDraw* hostDirectDraw) {
    if (hostDirectDraw != nullptr) {
        // The host's object is held without adding a reference, so the host must keep it alive
        // until Release, which then only forgets the pointer.
        directDraw = hostDirectDraw;
        owned &= ~DDMGR_OWNS_DIRECTDRAW;
    } else {
        if (Failed(DirectDrawCreate(nullptr, &directDraw, nullptr))) {
            directDraw = nullptr;
            return ERR_DISPLAY;
        }
        owned |= DDMGR_OWNS_DIRECTDRAW;
    }
    state |= DDMGR_STATE_DIRECTDRAW;
    return OK;
}

// The result goes through a local, so a failure leaves directDraw2 as it was. On success
// QueryInterface has added a reference; both callers record it with DDMGR_OWNS_DIRECTDRAW2 so that
// Release gives it back.
ResultCode DDMgr::QueryDirectDraw2() {
    void* queried = nullptr;
    if (directDraw == nullptr || Failed(directDraw->QueryInterface(IID_IDirectDraw2, &queried)) ||
        queried == nullptr) {
        return ERR_DISPLAY;
    }
    directDraw2 = static_cast<IDirectDraw2*>(queried);
    return OK;
}

// The common start of both set-ups. A host that never called SetDirectDraw2 gets the interface
// queried here; the state bit set then keeps a repeated set-up from querying it, and adding a
// reference, a second time.
ResultCode DDMgr::PrepareSetup() {
    if ((state & DDMGR_STATE_DIRECTDRAW) == 0) return ERR_NO_DIRECTDRAW;
    if ((state & DDMGR_STATE_WINDOW) == 0) return ERR_NO_WINDOW;
    if ((state & DDMGR_STATE_DIRECTDRAW2) == 0) {
        const ResultCode r = QueryDirectDraw2();
        if (r != OK) return r;
        state |= DDMGR_STATE_DIRECTDRAW2;
        owned |= DDMGR_OWNS_DIRECTDRAW2;
    }
    return OK;
}

ResultCode DDMgr::SetDirectDraw2(IDirectDraw2* hostDirectDraw2) {
    // DirectDraw has to be configured first even when the host brings its own IDirectDraw2.
    if ((state & DDMGR_STATE_DIRECTDRAW) == 0) return ERR_NO_DIRECTDRAW;
    if (hostDirectDraw2 != nullptr) {
        directDraw2 = hostDirectDraw2;
        owned &= ~DDMGR_OWNS_DIRECTDRAW2;
    } else {
        const ResultCode r = QueryDirectDraw2();
        if (r != OK) return r;
        owned |= DDMGR_OWNS_DIRECTDRAW2;
    }
    state |= DDMGR_STATE_DIRECTDRAW2;
    return OK;
}

ResultCode DDMgr::SetSurfaces(IDirectDrawSurface* hostPrimary, IDirectDrawSurface* hostBack) {
    if (hostPrimary == nullptr) return OK;  // a back surface alone means nothing
    // The primary's description also becomes the template from which CreateFrameSurface makes the
    // frame surfaces. The member primary is assigned only after the query has succeeded.
    surfaceDesc = EmptyDesc();
    if (Failed(hostPrimary->GetSurfaceDesc(&surfaceDesc))) return ERR_DISPLAY;
    primary = hostPrimary;
    // The state bit is set without DDMGR_OWNS_PRIMARY: the set-ups then create no primary and
    // Release does not release this one.
    state |= DDMGR_STATE_PRIMARY;
    if (hostBack != nullptr) {
        back = hostBack;
        state |= DDMGR_STATE_HOST_BACK;
    }
    return OK;
}

ResultCode DDMgr::SetHostCooperativeLevel(int32_t levelSet) {
    // The level is now the host's affair. With a non-zero argument the set-ups do not set it and
    // Release does not restore it; with 0 a set-up that makes its own primary sets the level
    // itself and takes ownership of it.
    owned &= ~DDMGR_OWNS_LEVEL;
    if (levelSet != 0) {
        state |= DDMGR_STATE_LEVEL;
    } else {
        state &= ~DDMGR_STATE_LEVEL;
    }
    return OK;
}

// Null with no primary yet is not an error: nothing changes, and the set-up reads the format from
// the display later.
ResultCode DDMgr::SetPixelFormat(const DDPIXELFORMAT* hostFormat) {
    if (hostFormat != nullptr) {
        (void)pixelFormat.FromPixelFormat(hostFormat);
        std::memcpy(&surfaceDesc.ddpfPixelFormat, hostFormat, sizeof(DDPIXELFORMAT));
        // A separate copy is kept because SetupFullscreen overwrites surfaceDesc when it makes the
        // primary; CompleteSurfaceTemplate puts the host's format back from here.
        hostPixelFormat = *hostFormat;
        hasHostPixelFormat = true;
        state |= DDMGR_STATE_PIXEL_FORMAT;
    } else if (primary != nullptr) {
        // The size field stays what surfaceDesc holds.
        if (Failed(primary->GetSurfaceDesc(&surfaceDesc))) return ERR_DISPLAY;
        (void)pixelFormat.FromSurfaceDesc(surfaceDesc);
        state |= DDMGR_STATE_PIXEL_FORMAT;
    }
    return OK;
}

// ---------------------------------------------------------------------------------------------
// Set-ups
// ---------------------------------------------------------------------------------------------

void DDMgr::CompleteSurfaceTemplate(bool primaryMadeHere) {
    // A template can be half filled: after SetPixelFormat alone, the pixel format has a size, but
    // dwSize and dwFlags of a fresh manager are still 0, and CreateSurface could not use such a
    // description.
    const bool usable = surfaceDesc.dwSize == sizeof(DDSURFACEDESC) &&
                        (surfaceDesc.dwFlags & DDSD_PIXELFORMAT) != 0 &&
                        surfaceDesc.ddpfPixelFormat.dwSize != 0;
    // A primary made by this set-up describes the display now; a template kept from an earlier
    // playback may describe another display.
    if ((usable && !primaryMadeHere) || primary == nullptr) return;
    // Frame surfaces take their format from this template: give it the display's description,
    // with the pixel format the host named when it named one (the decoder writes that format).
    DDSURFACEDESC desc = EmptyDesc();
    if (Failed(primary->GetSurfaceDesc(&desc))) return;
    if (hasHostPixelFormat) {
        desc.ddpfPixelFormat = hostPixelFormat;
        // DirectDraw looks at the pixel format only when this flag says it is there, and the
        // usable test above relies on it too.
        desc.dwFlags |= DDSD_PIXELFORMAT;
    }
    surfaceDesc = desc;
}

ResultCode DDMgr::SetupWindowed() {
    const ResultCode prepared = PrepareSetup();
    if (prepared != OK) return prepared;
    // Decided before the primary is made, because the state bit it looks at is set a few lines
    // further down. CompleteSurfaceTemplate needs the answer at the end.
    const bool primaryMadeHere = (state & DDMGR_STATE_PRIMARY) == 0;
    if (primaryMadeHere) {
        // DirectDraw creates no surface before a cooperative level is set. The level is recorded
        // before the primary is attempted, so that Release restores it even if that creation
        // fails.
        if ((state & DDMGR_STATE_LEVEL) == 0) {
            if (Failed(directDraw2->SetCooperativeLevel(window, DDSCL_NORMAL))) return ERR_DISPLAY;
            state |= DDMGR_STATE_LEVEL;
            owned |= DDMGR_OWNS_LEVEL;
        }
        DDSURFACEDESC desc = EmptyDesc();
        // Only the capabilities are given: the primary takes its size and format from the current
        // display mode.
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        if (Failed(directDraw2->CreateSurface(&desc, &primary, nullptr)) || primary == nullptr) {
            primary = nullptr;
            return ERR_DISPLAY;
        }
        state |= DDMGR_STATE_PRIMARY;
        owned |= DDMGR_OWNS_PRIMARY;
    }
    RECT area = ClientRect();
    DDBLTFX fx;
    // The zeroed structure also sets the fill colour to 0, which is black in an RGB mode. The area
    // is in screen coordinates, as blits to the primary need.
    std::memset(&fx, 0, sizeof fx);
    fx.dwSize = sizeof(DDBLTFX);
    if (!keepWindowPicture &&
        Failed(primary->Blt(&area, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)))
        return ERR_DISPLAY;
    // The display's present format replaces whatever SetPixelFormat put into pixelFormat, so
    // DisplayDepth reports the depth of the primary.
    DDSURFACEDESC desc = EmptyDesc();
    (void)primary->GetSurfaceDesc(&desc);  // a failure leaves desc without a pixel format
    (void)pixelFormat.FromSurfaceDesc(desc);
    CompleteSurfaceTemplate(primaryMadeHere);
    return OK;
}

ResultCode DDMgr::SetupFullscreen() {
    const ResultCode prepared = PrepareSetup();
    if (prepared != OK) return prepared;
    // Set before any step that can fail or move the window. From here until Release,
    // RefreshClientRect leaves clientRect alone, which in full screen holds the back buffer's
    // bounds and not a window's place.
    owned |= DDMGR_FULLSCREEN_DONE;
    // Exclusive mode is taken only when the host supplied neither a primary nor a level.
    // DirectDraw requires it for creating a flip chain.
    if ((state & (DDMGR_STATE_PRIMARY | DDMGR_STATE_LEVEL)) == 0) {
        if (Failed(directDraw2->SetCooperativeLevel(
                window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT))) {
            return ERR_DISPLAY;
        }
        state |= DDMGR_STATE_LEVEL;
        owned |= DDMGR_OWNS_LEVEL;
    }
    // Whether the frames go onto a mode the ladder did not choose for them.
    bool fellBack = false;
    // The mode is changed only under a level the manager set itself. Under the host's level the
    // current mode stays, fellBack remains false, and PlaceFrames scales only if the frame does
    // not fit.
    if ((owned & DDMGR_OWNS_LEVEL) != 0) {
        // The ladder's mode, then 640 x 480 (unless the ladder chose the 640 row), then the
        // desktop's mode, which is current when every mode is refused.
        DisplayModeSize candidates[DisplayModeLadder::kMaxCandidates];
        const int32_t count =
            DisplayModeLadder::Candidates(frameWidth, frameHeight, DisplayModeSize{0, 0}, candidates);
        const int32_t set = DisplayModeLadder::SetFirstAccepted(directDraw2, candidates, count, modeDepth);
        // The size asked last stays when none was set.
        const DisplayModeSize& asked = candidates[set == DisplayModeLadder::kDesktopMode ? count - 1 : set];
        displayWidth = asked.width;
        displayHeight = asked.height;
        // Index 0 is the mode chosen for this frame size. Any other result means the frames meet a
        // mode meant for another size, so PlaceFrames scales them.
        fellBack = set != 0;
    }
    // Comes after the mode change, since the primary and its back buffer take the size and format
    // of the mode that is current when they are created.
    if ((state & DDMGR_STATE_PRIMARY) == 0) {
        surfaceDesc = EmptyDesc();
        surfaceDesc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        surfaceDesc.dwBackBufferCount = 1;
        surfaceDesc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        if (Failed(directDraw2->CreateSurface(&surfaceDesc, &primary, nullptr)) || primary == nullptr) {
            primary = nullptr;
            return ERR_DISPLAY;
        }
        state |= DDMGR_STATE_PRIMARY;
        owned |= DDMGR_OWNS_PRIMARY;
    }
    // A back buffer from the host is used as it is; otherwise the one attached to the primary is
    // fetched, whether that primary was made above or given by the host.
    if ((state & DDMGR_STATE_HOST_BACK) == 0) {
        DDSCAPS caps{DDSCAPS_BACKBUFFER};
        if (Failed(primary->GetAttachedSurface(&caps, &back))) {
            back = nullptr;
            return ERR_DISPLAY;
        }
    }
    if (back == nullptr) return ERR_DISPLAY;  // a flip chain without a back buffer cannot be shown
    if ((state & DDMGR_STATE_PIXEL_FORMAT) == 0) {
        // The primary supplies pixelFormat, then the back buffer's description replaces it in
        // surfaceDesc and so becomes the template for the frame surfaces.
        surfaceDesc.dwSize = sizeof(DDSURFACEDESC);
        if (!Failed(primary->GetSurfaceDesc(&surfaceDesc))) {  // a failure here is passed over
            (void)pixelFormat.FromSurfaceDesc(surfaceDesc);
            state |= DDMGR_STATE_PIXEL_FORMAT;
        }
        surfaceDesc.dwSize = sizeof(DDSURFACEDESC);
        if (Failed(back->GetSurfaceDesc(&surfaceDesc))) return ERR_DISPLAY;
        // In full screen the client rectangle is the back buffer itself, starting at 0, 0, so the
        // present calls compute positions directly in that surface's coordinates.
        StoreClientRect(
            RECT{0, 0, static_cast<LONG>(surfaceDesc.dwWidth), static_cast<LONG>(surfaceDesc.dwHeight)});
    } else {
        // A local description is used because the format was settled by SetPixelFormat, and
        // reading into surfaceDesc would replace the format stored there.
        DDSURFACEDESC desc = EmptyDesc();
        if (Failed(back->GetSurfaceDesc(&desc))) return ERR_DISPLAY;
        StoreClientRect(RECT{0, 0, static_cast<LONG>(desc.dwWidth), static_cast<LONG>(desc.dwHeight)});
    }
    // Must follow StoreClientRect above, as it places the frames by the rectangle stored there.
    PlaceFrames(fellBack);
    // This matters mostly when the host named a pixel format and the primary was made here:
    // surfaceDesc then carries no DDSD_PIXELFORMAT flag, so it is rebuilt from the primary with
    // the host's format. When the back buffer was read into it, it is complete and stays.
    CompleteSurfaceTemplate(false);
    return OK;
}

void DDMgr::PlaceFrames(bool fellBack) {
    const RECT client = ClientRect();
    const LONG backWidth = client.right - client.left;
    const LONG backHeight = client.bottom - client.top;
    // A frame larger than the back buffer cannot be copied as it is; on a mode chosen for
    // another size it is scaled too, so that it fills the screen as it would have on its own.
    scaleFrames = fellBack || frameWidth > backWidth || frameHeight > backHeight;
    if (!scaleFrames) {
        // The client rectangle starts at 0, 0 here. A 512 x 384 frame on a 640 x 480 back buffer
        // gets x = 64 and y = 48, so the rectangle is {64, 48, 576, 432}.
        const LONG x = client.left + (client.right - frameRect.right) / 2;
        const LONG y = client.top + (client.bottom - frameRect.bottom) / 2;
        frameDest = RECT{x, y, x + frameWidth, y + frameHeight};
        return;
    }
    frameDest = DisplayModeLadder::FitFrame(client, frameWidth, frameHeight);
    LogMessage("frames of %dx%d scaled to %dx%d at (%d, %d) on the %dx%d back buffer",
               static_cast<int>(frameWidth), static_cast<int>(frameHeight),
               static_cast<int>(frameDest.right - frameDest.left),
               static_cast<int>(frameDest.bottom - frameDest.top), static_cast<int>(frameDest.left),
               static_cast<int>(frameDest.top), static_cast<int>(backWidth), static_cast<int>(backHeight));
}

// Undoes the set-up in the order the objects depend on each other. Things that came from the host
// are only forgotten; the owned bits tell which are which.
ResultCode DDMgr::Release() {
    if ((owned & DDMGR_OWNS_PRIMARY) != 0 && primary != nullptr) {
        primary->Release();  // its attached back buffer goes with it
    }
    // Cleared at once, so that a second Release after a failed level change releases nothing twice.
    owned &= ~DDMGR_OWNS_PRIMARY;
    primary = nullptr;
    back = nullptr;
    // Restoring the level needs both directDraw2 and the window, so it comes before either is let
    // go. On failure the function returns with these and the ownership bits kept, and a later
    // Release can try again.
    if ((owned & DDMGR_OWNS_LEVEL) != 0) {
        if (directDraw2 == nullptr || Failed(directDraw2->SetCooperativeLevel(window, DDSCL_NORMAL)))
            return ERR_DISPLAY;
        owned &= ~DDMGR_OWNS_LEVEL;
    }
    if ((owned & DDMGR_OWNS_DIRECTDRAW2) != 0 && directDraw2 != nullptr) directDraw2->Release();
    directDraw2 = nullptr;
    if ((owned & DDMGR_OWNS_DIRECTDRAW) != 0 && directDraw != nullptr) directDraw->Release();
    directDraw = nullptr;
    if ((owned & DDMGR_OWNS_WINDOW) != 0 && window != nullptr) (void)DestroyWindow(window);
    window = nullptr;
    windowClass.lpszClassName = nullptr;
    owned = 0;
    // The configuration calls have to be made again before the next set-up. The contents of
    // surfaceDesc are not cleared, which is why CompleteSurfaceTemplate does not trust an old
    // template after making a new primary.
    state = 0;
    return OK;
}

// ---------------------------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------------------------

int32_t DDMgr::DisplayDepth() const {
    // The result 0 covers both "no display set up" and a depth the decoder interface does not
    // take, such as 8 or 32 bits.
    if (directDraw2 == nullptr || primary == nullptr) return 0;
    const int32_t bits = pixelFormat.bitsPerPixel;
    return (bits == 15 || bits == 16 || bits == 24) ? bits : 0;
}

int32_t DDMgr::DisplayWidth() const {
    return displayWidth;
}

HWND DDMgr::Window() const {
    return window;
}

ResultCode DDMgr::WaitVerticalBlank() {
    if (directDraw2 == nullptr) return ERR_DISPLAY;
    return Failed(directDraw2->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr)) ? ERR_DISPLAY : OK;
}

void DDMgr::RefreshClientRect(HWND movedWindow) {
    // Messages about other windows are ignored. In windowed play the new rectangle takes effect
    // with the next PresentSurface, which reads it afresh.
    if (movedWindow != window || (owned & DDMGR_FULLSCREEN_DONE) != 0) return;
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    (void)RedrawWindow(window, &screen, nullptr,
                       RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ERASENOW | RDW_FRAME);
    ReadWindowClientRect();
}

// ---------------------------------------------------------------------------------------------
// Frame surfaces
// ---------------------------------------------------------------------------------------------

ResultCode DDMgr::CreateFrameSurface(int32_t width, int32_t height, IDirectDrawSurface** surfaceOut,
                                     IDirectDrawSurface2** surface2Out) {
    // Needs a finished set-up: the pixel format comes from the surfaceDesc template that the
    // set-ups complete.
    if (surfaceOut == nullptr) return ERR_NULL_ARGUMENT;
    if (directDraw2 == nullptr) return ERR_DISPLAY;
    DDSURFACEDESC desc = surfaceDesc;  // the size field and the pixel format stay the template's
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.dwHeight = static_cast<DWORD>(height);
    desc.dwWidth = static_cast<DWORD>(width);
    // Surfaces in system memory are not lost when the display mode changes, unlike those in video
    // memory, so they need no Restore.
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    if (Failed(directDraw2->CreateSurface(&desc, surfaceOut, nullptr)) || *surfaceOut == nullptr) {
        *surfaceOut = nullptr;
        return ERR_DISPLAY;
    }
    if (surface2Out != nullptr) {
        void* queried = nullptr;
        // The second interface carries its own reference, to be released apart from the first. If
        // the query fails, surfaceOut still holds the surface created above, and its reference
        // belongs to the caller.
        if (Failed((*surfaceOut)->QueryInterface(IID_IDirectDrawSurface2, &queried)) || queried == nullptr) {
            *surface2Out = nullptr;
            return ERR_DISPLAY;
        }
        *surface2Out = static_cast<IDirectDrawSurface2*>(queried);
    }
    return OK;
}

// Copies the frame to the back buffer, scaled or centred, or straight to the primary when there is
// no back buffer. Nothing on the back buffer is seen until Flip.
ResultCode DDMgr::PresentSurface(IDirectDrawSurface* surface, uint32_t bltFastFlags) {
    if (surface == nullptr) return ERR_NULL_ARGUMENT;
    const RECT client = ClientRect();
    RECT source = frameRect;
    HRESULT result = DD_OK;
    if (back != nullptr && scaleFrames) {
        RECT dest = frameDest;
        // Blt and BltFast use different bits for waiting (DDBLT_WAIT is 0x01000000, DDBLTFAST_WAIT
        // is 0x10), so the flag is translated and the others are dropped. Blt is used here because
        // BltFast cannot stretch.
        const DWORD bltFlags = (bltFastFlags & DDBLTFAST_WAIT) != 0 ? DDBLT_WAIT : 0;
        result = back->Blt(&dest, surface, &source, bltFlags, nullptr);
    } else if (back != nullptr) {
        // Centred by the frame's width, measured from the client area's left edge.
        const LONG x = client.left + (client.right - frameRect.right) / 2;
        const LONG y = client.top + (client.bottom - frameRect.bottom) / 2;
        result = back->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), surface, &source, bltFastFlags);
    } else if (primary != nullptr) {
        // In windowed play the frame goes unscaled to the client area's top left corner, in screen
        // coordinates.
        result = primary->BltFast(static_cast<DWORD>(client.left), static_cast<DWORD>(client.top), surface,
                                  &source, bltFastFlags);
    } else {
        return ERR_DISPLAY;
    }
    return Failed(result) ? ERR_DISPLAY : OK;
}

ResultCode DDMgr::PresentSurfaceFitted(IDirectDrawSurface* surface, uint32_t bltFastFlags) {
    if (surface == nullptr) return ERR_NULL_ARGUMENT;
    const RECT client = ClientRect();
    // Leaves the work to PresentSurface in windowed play, when frames are scaled already, or when
    // the frame fills a side of the back buffer. Otherwise this one picture is stretched, and
    // scaleFrames and frameDest stay as they are for later calls.
    if (back == nullptr || scaleFrames || DisplayModeLadder::FillsASide(client, frameWidth, frameHeight))
        return PresentSurface(surface, bltFastFlags);
    RECT dest = DisplayModeLadder::FitFrame(client, frameWidth, frameHeight);
    RECT source = frameRect;
    const DWORD bltFlags = (bltFastFlags & DDBLTFAST_WAIT) != 0 ? DDBLT_WAIT : 0;
    return Failed(back->Blt(&dest, surface, &source, bltFlags, nullptr)) ? ERR_DISPLAY : OK;
}

ResultCode DDMgr::Flip() {
    // Without a back buffer PresentSurface has already drawn on the visible primary, so there is
    // nothing to flip and this counts as success.
    if (back == nullptr) return OK;
    if (primary == nullptr) return ERR_DISPLAY;
    return Failed(primary->Flip(nullptr, DDFLIP_WAIT)) ? ERR_DISPLAY : OK;
}
