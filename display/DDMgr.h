// The display manager: gathers what a host hands over (instance, window, DirectDraw objects,
// surfaces, pixel format), creates what is missing, puts the display into the state playback
// needs (windowed, or full screen with a display mode and a flip chain), and at the end undoes
// exactly what it did itself. It also creates and presents the frame surfaces.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/PixelFormatInfo.h"
#include "engine/ResultCode.h"
#include "platform/ddraw.h"
#include "platform/win32.h"

// `state` bits: what is known or set up, whoever provided it.
enum : uint32_t {
    DDMGR_STATE_DIRECTDRAW = 0x1u,         // directDraw known
    DDMGR_STATE_INSTANCE = 0x2u,           // instance known
    DDMGR_STATE_WINDOW = 0x4u,             // window known, clientRect valid
    DDMGR_STATE_WINDOW_CLASS = 0x8u,       // windowClass filled
    DDMGR_STATE_PRIMARY = 0x40u,           // primary known
    DDMGR_STATE_DIRECTDRAW2 = 0x100u,      // directDraw2 known
    DDMGR_STATE_LEVEL = 0x200u,            // cooperative level already set
    DDMGR_STATE_HOST_BACK = 0x1000u,       // back given by the host
    DDMGR_STATE_DISPLAY_SIZE = 0x10000u,   // frame size and mode depth known
    DDMGR_STATE_PIXEL_FORMAT = 0x400000u,  // pixelFormat analysed
};

// `owned` bits: what the manager created or changed itself and must release or restore.
enum : uint32_t {
    DDMGR_OWNS_DIRECTDRAW = 0x1u,
    DDMGR_OWNS_WINDOW = 0x4u,
    DDMGR_OWNS_PRIMARY = 0x40u,  // released with its attached back buffer
    DDMGR_OWNS_DIRECTDRAW2 = 0x100u,
    DDMGR_OWNS_LEVEL = 0x200u,        // full screen changes the mode; Release sets normal again
    DDMGR_FULLSCREEN_DONE = 0x2000u,  // RefreshClientRect does nothing
};

// A plain class (the player derives from it). Threads: configuration, set-up, Release and
// RefreshClientRect run on the host's thread; PresentSurface, WaitVerticalBlank and Flip on the
// presentation thread. clientRect is written and read under a tiny lock by the manager's own
// operations (ClientRect gives a consistent copy to other readers).
// Objects given by the host are never released; what `owned` records is released by Release.
class DDMgr {
public:
    DDMgr();  // everything empty and zero
    DDMgr(const DDMgr&) = delete;
    DDMgr& operator=(const DDMgr&) = delete;

    // --- Configuration ---------------------------------------------------------------------
    // Starts a configuration: clears state, owned, the object pointers and both rectangles and
    // prepares windowClass. Releases nothing; frame size, mode depth, display size,
    // surfaceDesc and pixelFormat keep their values.
    void Reset();
    void SetInstance(HINSTANCE moduleInstance);
    // ERR_NO_INSTANCE, ERR_WINDOW_CLASS (also for a null name: nothing names a class then).
    ResultCode SetWindowClass(const char* className);
    void SetDisplaySize(int32_t width, int32_t height, int32_t depth);
    // A host window (used as it is) or null for a window of the manager's own, centred with a
    // client area of the frame size. ERR_NO_DISPLAY_SIZE, ERR_NO_INSTANCE, ERR_WINDOW_CLASS,
    // ERR_NO_WINDOW.
    ResultCode SetWindow(HWND hostWindow);
    // Stores a pointer-sized value (the player's address) in the window data: GWLP_USERDATA (-21)
    // or a byte offset into the class's extra bytes, a multiple of 4 that leaves room for the
    // whole value (at most cbWndExtra - sizeof(LONG_PTR)). ERR_NO_WINDOW, ERR_BAD_WINDOW_INDEX,
    // ERR_SET_WINDOW_DATA.
    ResultCode SetWindowData(int32_t index, LONG_PTR value);
    // Given objects are stored; null creates (SetDirectDraw) or queries (SetDirectDraw2) one.
    ResultCode SetDirectDraw(IDirectDraw* hostDirectDraw);
    ResultCode SetDirectDraw2(IDirectDraw2* hostDirectDraw2);
    ResultCode SetSurfaces(IDirectDrawSurface* hostPrimary, IDirectDrawSurface* hostBack);
    ResultCode SetHostCooperativeLevel(int32_t levelSet);
    ResultCode SetPixelFormat(const DDPIXELFORMAT* hostFormat);

    // On: the windowed set-up leaves the client area as it is instead of clearing it (a playback
    // that takes over from another in the same window, which keeps its last picture until the
    // new one comes). Off after construction; Reset leaves it.
    void KeepWindowPicture(bool keep) { keepWindowPicture = keep; }

    // --- Set-up and release ----------------------------------------------------------------
    ResultCode SetupWindowed();
    ResultCode SetupFullscreen();
    // Undoes what `owned` records; ERR_DISPLAY when the normal cooperative level cannot be set
    // again (later steps are then left; a second call takes up from there).
    ResultCode Release();

    // --- Queries and presentation ------------------------------------------------------------
    int32_t DisplayWidth() const;
    // 15, 16 or 24 significant bits; 0 for any other display or before a primary exists.
    int32_t DisplayDepth() const;
    HWND Window() const;
    ResultCode WaitVerticalBlank();
    // On WM_MOVE and WM_SIZE of the manager's window (host thread): redraws and re-reads the
    // client area; nothing for another window or after a full-screen set-up.
    void RefreshClientRect(HWND movedWindow);
    // A consistent copy of clientRect (any thread).
    RECT ClientRect() const;

    // One frame surface of the display's format in system memory. ERR_NULL_ARGUMENT for a null
    // surfaceOut; ERR_DISPLAY when it cannot be created, or when the second interface cannot be
    // had (the surface then stays in *surfaceOut for the caller to release).
    ResultCode CreateFrameSurface(int32_t width, int32_t height, IDirectDrawSurface** surfaceOut,
                                  IDirectDrawSurface2** surface2Out);
    // Copies the whole frame onto the back buffer, centred in clientRect (or scaled to fit, see
    // scaleFrames), or without a back buffer onto the primary at clientRect's top-left.
    // ERR_NULL_ARGUMENT, ERR_DISPLAY.
    ResultCode PresentSurface(IDirectDrawSurface* surface, uint32_t bltFastFlags);
    // For a host that presents through the manager on a flip chain of its own, whose display
    // mode may not be one made for the frame (another shape, or the desktop's when the display
    // refused the mode asked for): as PresentSurface, but a frame that does not fill a side of
    // the back buffer is scaled to fit it, its shape kept and centred.
    ResultCode PresentSurfaceFitted(IDirectDrawSurface* surface, uint32_t bltFastFlags);
    // Flips the chain; OK without a back buffer.
    ResultCode Flip();

    // --- Fields, in this order ------------------------------------------------------------------
    uint32_t state;
    uint32_t owned;
    IDirectDraw* directDraw;
    IDirectDraw2* directDraw2;
    HINSTANCE instance;
    WNDCLASSEXA windowClass;  // its window procedure receives the host notifications
    HWND window;
    IDirectDrawSurface* primary;
    IDirectDrawSurface* back;  // null without a flip chain
    RECT frameRect;            // (0, 0, frame width, frame height)
    int32_t frameWidth;
    int32_t frameHeight;
    int32_t modeDepth;
    RECT clientRect;  // where frames are shown (screen coordinates windowed)
    int32_t displayWidth;
    int32_t displayHeight;
    DDSURFACEDESC surfaceDesc;  // template for frame surfaces
    PixelFormatInfo pixelFormat;

    // --- The manager's own bookkeeping ------------------------------------------------------
    // The pixel format the host gave (SetPixelFormat), kept so that frame surfaces get it even
    // when a set-up rewrites surfaceDesc.
    DDPIXELFORMAT hostPixelFormat;
    bool hasHostPixelFormat;
    // Full screen: where frames go on the back buffer. Centred as they are, unless the display
    // refused the ladder's mode or the frame is larger than the back buffer: then scaled to fit
    // with their shape kept (scaleFrames), and the debug log says so.
    bool scaleFrames;
    RECT frameDest;
    bool keepWindowPicture = false;
    mutable std::atomic<int32_t> clientRectBusy;  // the tiny lock around clientRect

private:
    void StoreClientRect(const RECT& rect);
    void ReadWindowClientRect();
    // Gives surfaceDesc the display's description whenever it would otherwise leave frame
    // surfaces without a pixel format, or (primaryMadeHere) with that of an earlier display.
    void CompleteSurfaceTemplate(bool primaryMadeHere);
    ResultCode QueryDirectDraw2();
    // What both set-ups need first: DirectDraw and the window, and the second interface
    // (queried, and then owned, when the host gave none).
    ResultCode PrepareSetup();
    // Chooses frameDest and scaleFrames once the back buffer's size is known.
    void PlaceFrames(bool fellBack);
};
