// The in-memory DirectDraw display object and DirectDrawCreate.
#include "platform/ddraw/DirectDrawObject.h"

#include <new>

#include "platform/ddraw/DirectDrawDisplay.h"
#include "platform/ddraw/DirectDrawSurface.h"
#include "platform/screens/ScreenBackend.h"
#include "platform/user/UserWindowTable.h"

#ifndef _WIN32

// QueryInterface here and in DirectDrawSurface.cpp compares the caller's identifier with these
// values as a whole, so a single changed byte turns a working request into E_NOINTERFACE.
const IID IID_IDirectDraw = {0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectDraw2 = {0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
const IID IID_IDirectDrawSurface = {
    0x6C14DB81, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const IID IID_IDirectDrawSurface2 = {
    0x57805885, 0x6EEC, 0x11CF, {0x94, 0x41, 0xA8, 0x23, 0x03, 0xC1, 0x0E, 0x27}};

namespace {

// The window table's mutex is held only for the lookup. The answer describes that moment; the
// window is not kept alive by it.
bool WindowExists(HWND window) {
    UserWindowTable& table = UserWindowTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.Find(window) != nullptr;
}

}  // namespace

// Returns null instead of throwing when memory runs out. The new object already counts one
// reference, which belongs to the caller.
DirectDrawObject* DirectDrawObject::Make() {
    return new (std::nothrow) DirectDrawObject();
}

// The two interfaces are separate bases of one object, so each branch casts before storing into
// the untyped pointer. IUnknown is always answered through IDirectDraw, which gives callers one
// stable address to compare. On failure the output stays null and no reference is added.
HRESULT DirectDrawObject::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    static const IID kUnknown = {
        0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    if (iid == IID_IDirectDraw || iid == kUnknown) {
        *out = static_cast<IDirectDraw*>(this);
    } else if (iid == IID_IDirectDraw2) {
        if (VvFaultHits(VvFaultPoint::DrawQueryDirectDraw2)) return E_NOINTERFACE;
        *out = static_cast<IDirectDraw2*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG DirectDrawObject::AddRef() {
    return ++references;
}

ULONG DirectDrawObject::Release() {
    // The count is kept in a local because the member no longer exists once the object has deleted
    // itself.
    const ULONG left = --references;
    if (left == 0) {
        // Ownership has to be asked before it is given up: after ReleaseExclusive the answer would
        // be false and the screen would stay in its exclusive state.
        if (DirectDrawDisplay::HoldsExclusive(this)) VvScreenSetExclusive(nullptr);
        DirectDrawDisplay::ReleaseExclusive(this);
        delete this;
    }
    return left;
}

// Exactly one of two levels is accepted, exclusive or normal. Both paths set levelSet, which
// CreateSurface demands before it makes a primary surface, and nothing clears it afterwards.
HRESULT DirectDrawObject::SetCooperativeLevel(HWND window, DWORD flags) {
    if (VvFaultHits(VvFaultPoint::DrawSetCooperativeLevel)) return DDERR_GENERIC;
    if (flags & DDSCL_EXCLUSIVE) {
        // These checks come before the level is taken, so a refused call leaves the current owner
        // and the screen as they were.
        if (!(flags & DDSCL_FULLSCREEN) || (flags & DDSCL_NORMAL) || !WindowExists(window))
            return DDERR_INVALIDPARAMS;
        if (!DirectDrawDisplay::AcquireExclusive(this)) return DDERR_EXCLUSIVEMODEALREADYSET;
        // The screen goes full screen here, on the caller's thread, before any picture comes:
        // the first frame must not arrive while the window is still being switched.
        VvScreenSetExclusive(window);
        levelSet = true;
        return DD_OK;
    }
    if (flags & DDSCL_NORMAL) {
        if (flags & DDSCL_FULLSCREEN) return DDERR_INVALIDPARAMS;
        // Going back to normal touches the screen only if this object holds the exclusive level;
        // another object's full screen window is left alone.
        if (DirectDrawDisplay::HoldsExclusive(this)) VvScreenSetExclusive(nullptr);
        DirectDrawDisplay::ReleaseExclusive(this);
        levelSet = true;
        return DD_OK;
    }
    return DDERR_INVALIDPARAMS;
}

HRESULT DirectDrawObject::SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel) {
    return SetDisplayMode(width, height, bitsPerPixel, 0, 0);
}

HRESULT DirectDrawObject::SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate,
                                         DWORD flags) {
    (void)refreshRate;  // every mode runs at the screen's own rate
    (void)flags;
    if (VvFaultHits(VvFaultPoint::DrawSetDisplayMode)) return DDERR_INVALIDMODE;
    if (!DirectDrawDisplay::HoldsExclusive(this)) return DDERR_NOEXCLUSIVEMODE;
    // The sizes are unsigned and become int32_t below. Without this bound a width of 0x80000000
    // would turn negative before the mode list sees it.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || bitsPerPixel > 64) return DDERR_INVALIDMODE;
    const VvDisplayMode mode{static_cast<int32_t>(width), static_cast<int32_t>(height),
                             static_cast<int32_t>(bitsPerPixel)};
    VvPixelLayout layout{};
    // A mode must pass all three tests. The layout is fetched only to prove that the depth has
    // one; the value itself is dropped.
    if (VvDisplayModeRefused(mode.width, mode.height, mode.bitsPerPixel) ||
        !DirectDrawDisplay::ModeOffered(mode.width, mode.height, mode.bitsPerPixel) ||
        !VvLayoutForDepth(mode.bitsPerPixel, &layout)) {
        return DDERR_INVALIDMODE;
    }
    DirectDrawDisplay::SetMode(this, mode);
    return DD_OK;
}

// Splits into a primary surface, alone or with a back buffer, and an offscreen one. The output is
// cleared first, so it is null after every later failure.
HRESULT DirectDrawObject::CreateSurface(LPDDSURFACEDESC desc, IDirectDrawSurface** out, IUnknown* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (outer || !desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
    if (VvFaultHits(VvFaultPoint::DrawCreateSurface)) return DDERR_GENERIC;
    // Without DDSD_CAPS the caps field is ignored and counts as zero, which leads to the offscreen
    // branch.
    const DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : 0;
    DirectDrawSurface* surface = nullptr;
    if (caps & DDSCAPS_PRIMARYSURFACE) {
        if (!levelSet) return DDERR_NOCOOPERATIVELEVELSET;
        // The primary is the display itself: its size and format are the display's.
        if (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
        int32_t width = 0;
        int32_t height = 0;
        VvPixelLayout layout{};
        bool fullScreen = false;
        DirectDrawDisplay::PrimaryGeometry(this, &width, &height, &layout, &fullScreen);
        const bool chain = (caps & DDSCAPS_FLIP) != 0;
        if (chain) {
            if (!(caps & DDSCAPS_COMPLEX) || !(desc->dwFlags & DDSD_BACKBUFFERCOUNT) ||
                desc->dwBackBufferCount == 0) {
                return DDERR_INVALIDPARAMS;
            }
            if (desc->dwBackBufferCount != 1) return DDERR_UNSUPPORTED;  // one back buffer only
            // A flip chain exists only in full screen, while a plain primary may also be made on
            // the desktop.
            if (!fullScreen) return DDERR_NOEXCLUSIVEMODE;
            surface = DirectDrawSurface::MakeFlipChain(width, height, layout);
        } else {
            surface =
                DirectDrawSurface::Make(DirectDrawSurface::Kind::Primary, width, height, layout, fullScreen);
        }
    } else {
        if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT))
            return DDERR_INVALIDPARAMS;
        if (caps & (DDSCAPS_FLIP | DDSCAPS_BACKBUFFER | DDSCAPS_FRONTBUFFER)) return DDERR_INVALIDPARAMS;
        // The limit equals kMaxSide in DirectDrawSurface.cpp and keeps the casts to int32_t in
        // range. An oversized side is reported here as a bad parameter, whereas a null from Make
        // below is reported as lack of memory.
        if (desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > 16384 || desc->dwHeight > 16384) {
            return DDERR_INVALIDPARAMS;
        }
        VvPixelLayout layout = DirectDrawDisplay::DesktopLayout();
        if (desc->dwFlags & DDSD_PIXELFORMAT) {
            if (!VvLayoutOfPixelFormat(desc->ddpfPixelFormat, &layout)) return DDERR_INVALIDPIXELFORMAT;
        } else {
            int32_t width = 0;
            int32_t height = 0;
            bool fullScreen = false;
            // With no format given, the surface takes the layout a primary would get now, so that
            // copies between the two pass the equal-layout check.
            DirectDrawDisplay::PrimaryGeometry(this, &width, &height, &layout, &fullScreen);
        }
        surface =
            DirectDrawSurface::Make(DirectDrawSurface::Kind::Offscreen, static_cast<int32_t>(desc->dwWidth),
                                    static_cast<int32_t>(desc->dwHeight), layout, false);
    }
    if (!surface) return DDERR_OUTOFMEMORY;
    *out = static_cast<IDirectDrawSurface*>(surface);
    return DD_OK;
}

HRESULT DirectDrawObject::WaitForVerticalBlank(DWORD flags, HANDLE event) {
    DirectDrawSuspendPoint();
    if (event) return DDERR_UNSUPPORTED;
    if (VvFaultHits(VvFaultPoint::DrawWaitForVerticalBlank)) return DDERR_GENERIC;
    // The flags are compared as whole values, so a combination of both is refused. Either accepted
    // value waits for the same refresh.
    if (flags != DDWAITVB_BLOCKBEGIN && flags != DDWAITVB_BLOCKEND) return DDERR_INVALIDPARAMS;
    VvScreenWaitRefresh();
    return DD_OK;
}

// The object starts with one reference, so it is handed out without AddRef and the caller's single
// Release destroys it.
HRESULT DirectDrawCreate(GUID* guid, IDirectDraw** out, IUnknown* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (guid || outer) return DDERR_INVALIDPARAMS;  // the default device only, no aggregation
    if (VvFaultHits(VvFaultPoint::DirectDrawCreate)) return DDERR_GENERIC;
    DirectDrawObject* object = DirectDrawObject::Make();
    if (!object) return DDERR_OUTOFMEMORY;
    *out = static_cast<IDirectDraw*>(object);
    return DD_OK;
}

#endif  // _WIN32
