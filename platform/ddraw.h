// The DirectDraw subset Velvane uses: the display object (IDirectDraw, IDirectDraw2), surfaces
// (IDirectDrawSurface, IDirectDrawSurface2), their descriptions and the constants the engine
// passes. On Windows this is the system's header. Elsewhere the platform layer keeps surfaces
// in memory with real pixel formats and shows the primary surface on the chosen screen
// (platform/screens/Screen.h). Every object is reference counted; a test may substitute its own
// implementation of any interface to make a chosen call fail.
#pragma once

#ifdef _WIN32
#include <ddraw.h>
#else

#include "platform/win32.h"

// Results.
#define DD_OK S_OK
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_INVALIDMODE ((HRESULT)0x88760078)
#define DDERR_INVALIDRECT ((HRESULT)0x88760096)
#define DDERR_NOEXCLUSIVEMODE ((HRESULT)0x887600E1)
#define DDERR_NOTFLIPPABLE ((HRESULT)0x887600EC)
#define DDERR_NOTLOCKED ((HRESULT)0x887602A2)
#define DDERR_SURFACEBUSY ((HRESULT)0x887600A2)
#define DDERR_SURFACELOST ((HRESULT)0x887601C2)
#define DDERR_UNSUPPORTED ((HRESULT)0x80004001)
#define DDERR_NOTFOUND ((HRESULT)0x887600FF)
#define DDERR_WASSTILLDRAWING ((HRESULT)0x8876021C)
#define DDERR_INVALIDPIXELFORMAT ((HRESULT)0x88760091)
#define DDERR_NOCOOPERATIVELEVELSET ((HRESULT)0x887600D4)
#define DDERR_EXCLUSIVEMODEALREADYSET ((HRESULT)0x88760245)

// Cooperative levels.
#define DDSCL_FULLSCREEN 0x00000001u
#define DDSCL_ALLOWREBOOT 0x00000002u
#define DDSCL_NORMAL 0x00000008u
#define DDSCL_EXCLUSIVE 0x00000010u

// Surface description flags.
#define DDSD_CAPS 0x00000001u
#define DDSD_HEIGHT 0x00000002u
#define DDSD_WIDTH 0x00000004u
#define DDSD_PITCH 0x00000008u
#define DDSD_BACKBUFFERCOUNT 0x00000020u
#define DDSD_LPSURFACE 0x00000800u
#define DDSD_PIXELFORMAT 0x00001000u

// Surface capabilities.
#define DDSCAPS_BACKBUFFER 0x00000004u
#define DDSCAPS_COMPLEX 0x00000008u
#define DDSCAPS_FLIP 0x00000010u
#define DDSCAPS_FRONTBUFFER 0x00000020u
#define DDSCAPS_OFFSCREENPLAIN 0x00000040u
#define DDSCAPS_PRIMARYSURFACE 0x00000200u
#define DDSCAPS_SYSTEMMEMORY 0x00000800u
#define DDSCAPS_VIDEOMEMORY 0x00004000u

// Pixel format flags.
#define DDPF_ALPHAPIXELS 0x00000001u
#define DDPF_PALETTEINDEXED4 0x00000008u
#define DDPF_PALETTEINDEXEDTO8 0x00000010u
#define DDPF_PALETTEINDEXED8 0x00000020u
#define DDPF_RGB 0x00000040u
#define DDPF_PALETTEINDEXED1 0x00000800u
#define DDPF_PALETTEINDEXED2 0x00001000u

// Blits, flips, locks, vertical blank.
#define DDBLT_COLORFILL 0x00000400u
#define DDBLT_WAIT 0x01000000u
#define DDBLTFAST_NOCOLORKEY 0x00000000u
#define DDBLTFAST_WAIT 0x00000010u
#define DDFLIP_WAIT 0x00000001u
#define DDLOCK_SURFACEMEMORYPTR 0x00000000u
#define DDLOCK_WAIT 0x00000001u
#define DDLOCK_NOSYSLOCK 0x00000800u
#define DDWAITVB_BLOCKBEGIN 0x00000001u
#define DDWAITVB_BLOCKEND 0x00000004u
#define DDSD_REFRESHRATE 0x00020000u
#define DDSCAPS_VISIBLE 0x00008000u

struct DDSCAPS {
    DWORD dwCaps;
};

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};
using LPDDPIXELFORMAT = DDPIXELFORMAT*;

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

// Field order as in the published header; on 64-bit lpSurface is pointer-sized, so
// sizeof(DDSURFACEDESC) is what a caller writes into dwSize (108 on 32-bit Windows).
struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
using LPDDSURFACEDESC = DDSURFACEDESC*;

// Colour fill value in dwFillColor; the other members are not used by Velvane.
struct DDBLTFX {
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwDDROP;
    DWORD dwRotationAngle;
    DWORD dwZBufferOpCode;
    DWORD dwZBufferLow;
    DWORD dwZBufferHigh;
    DWORD dwZBufferBaseDest;
    DWORD dwZDestConstBitDepth;
    DWORD dwZDestConst;
    DWORD dwZSrcConstBitDepth;
    DWORD dwZSrcConst;
    DWORD dwAlphaEdgeBlendBitDepth;
    DWORD dwAlphaEdgeBlend;
    DWORD dwReserved;
    DWORD dwAlphaDestConstBitDepth;
    DWORD dwAlphaDestConst;
    DWORD dwAlphaSrcConstBitDepth;
    DWORD dwAlphaSrcConst;
    DWORD dwFillColor;
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};
using LPDDBLTFX = DDBLTFX*;

extern const IID IID_IDirectDraw;
extern const IID IID_IDirectDraw2;  // {B3A6F3E0-2B43-11CF-A2DE-00AA00B93356}
extern const IID IID_IDirectDrawSurface;
extern const IID IID_IDirectDrawSurface2;  // {57805885-6EEC-11CF-9441-A82303C10E27}

struct IDirectDrawSurface;
struct IDirectDrawSurface2;
struct IDirectDrawClipper;
struct IDirectDrawPalette;
using LPDIRECTDRAWSURFACE = IDirectDrawSurface*;
using LPDIRECTDRAWSURFACE2 = IDirectDrawSurface2*;

// The surface methods Velvane calls; the rest of the real interface is not offered.
struct IDirectDrawSurface : IUnknown {
    virtual HRESULT Blt(LPRECT destRect, IDirectDrawSurface* source, LPRECT sourceRect, DWORD flags,
                        LPDDBLTFX fx) = 0;
    // Refuses (DDERR_INVALIDRECT) a rectangle that does not fit in either surface.
    virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface* source, LPRECT sourceRect, DWORD flags) = 0;
    virtual HRESULT Flip(IDirectDrawSurface* targetOverride, DWORD flags) = 0;
    virtual HRESULT GetAttachedSurface(DDSCAPS* caps, IDirectDrawSurface** out) = 0;
    virtual HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) = 0;
    virtual HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT Unlock(LPVOID surfaceData) = 0;
};

// The second surface interface of the same object (QueryInterface for IID_IDirectDrawSurface2).
struct IDirectDrawSurface2 : IUnknown {
    virtual HRESULT Blt(LPRECT destRect, IDirectDrawSurface2* source, LPRECT sourceRect, DWORD flags,
                        LPDDBLTFX fx) = 0;
    virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface2* source, LPRECT sourceRect,
                            DWORD flags) = 0;
    virtual HRESULT Flip(IDirectDrawSurface2* targetOverride, DWORD flags) = 0;
    virtual HRESULT GetAttachedSurface(DDSCAPS* caps, IDirectDrawSurface2** out) = 0;
    virtual HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) = 0;
    virtual HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT Unlock(LPVOID surfaceData) = 0;
};

struct IDirectDraw : IUnknown {
    virtual HRESULT CreateSurface(LPDDSURFACEDESC desc, IDirectDrawSurface** out, IUnknown* outer) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel) = 0;
    virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
};
using LPDIRECTDRAW = IDirectDraw*;

struct IDirectDraw2 : IUnknown {
    virtual HRESULT CreateSurface(LPDDSURFACEDESC desc, IDirectDrawSurface** out, IUnknown* outer) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate,
                                   DWORD flags) = 0;
    virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
};
using LPDIRECTDRAW2 = IDirectDraw2*;

// guid null: the default device. outer must be null.
HRESULT DirectDrawCreate(GUID* guid, IDirectDraw** out, IUnknown* outer);

#endif  // _WIN32
