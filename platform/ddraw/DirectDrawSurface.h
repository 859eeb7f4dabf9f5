// A DirectDraw surface kept in memory, in one of the display's pixel layouts, offered through
// both surface interfaces of the same object. A primary surface shows what is written to it
// on the chosen screen; a full-screen primary owns one back buffer and shows it on Flip.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/ddraw.h"
#include "platform/screens/Screen.h"

#ifndef _WIN32

class DirectDrawSurface final : public IDirectDrawSurface, public IDirectDrawSurface2 {
public:
    enum class Kind { Offscreen, Primary, FlipFront, FlipBack };

    // A new surface with one reference, its pixels zero; null when the memory cannot be had.
    static DirectDrawSurface* Make(Kind kind, int32_t width, int32_t height, VvPixelLayout layout,
                                   bool fullScreen);
    // A flip chain: the front surface (returned, one reference) owns its back buffer.
    static DirectDrawSurface* MakeFlipChain(int32_t width, int32_t height, VvPixelLayout layout);

    // IUnknown. Releasing the front of a flip chain releases the chain with its back buffer; the
    // back buffer never goes before its front (its own count only records AddRef and Release).
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDirectDrawSurface. Every call that touches pixels is a suspension point.
    HRESULT Blt(LPRECT destRect, IDirectDrawSurface* source, LPRECT sourceRect, DWORD flags,
                LPDDBLTFX fx) override;
    HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface* source, LPRECT sourceRect, DWORD flags) override;
    HRESULT Flip(IDirectDrawSurface* targetOverride, DWORD flags) override;
    HRESULT GetAttachedSurface(DDSCAPS* caps, IDirectDrawSurface** out) override;
    HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) override;
    HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) override;
    HRESULT Unlock(LPVOID surfaceData) override;

    // IDirectDrawSurface2: the same operations.
    HRESULT Blt(LPRECT destRect, IDirectDrawSurface2* source, LPRECT sourceRect, DWORD flags,
                LPDDBLTFX fx) override;
    HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface2* source, LPRECT sourceRect, DWORD flags) override;
    HRESULT Flip(IDirectDrawSurface2* targetOverride, DWORD flags) override;
    HRESULT GetAttachedSurface(DDSCAPS* caps, IDirectDrawSurface2** out) override;

private:
    DirectDrawSurface() = default;
    ~DirectDrawSurface() override = default;

    // A rectangle of pixels read from a source surface (ours or another implementation).
    struct Pixels;
    template <typename Interface>
    HRESULT ReadSource(Interface* source, const RECT* sourceRect, Pixels* out);
    HRESULT WritePixels(DWORD x, DWORD y, const Pixels& pixels);
    // The pixels stretched (or shrunk) onto a destination rectangle inside this surface.
    HRESULT WriteStretched(const RECT& destRect, const Pixels& pixels);
    HRESULT CopyFrom(DWORD x, DWORD y, const DirectDrawSurface& source, const RECT* sourceRect);
    // The Blt and BltFast calls of both interfaces.
    template <typename Interface>
    HRESULT BltFrom(LPRECT destRect, Interface* source, LPRECT sourceRect, DWORD flags, LPDDBLTFX fx);
    template <typename Interface>
    HRESULT BltFastFrom(DWORD x, DWORD y, Interface* source, const RECT* sourceRect);
    HRESULT ColorFill(const RECT* destRect, DWORD color);
    // Hands the visible picture to the screen (surface lock held).
    void ShowIfVisible();
    DWORD Caps() const;
    void Describe(LPDDSURFACEDESC desc) const;

    std::atomic<ULONG> references{1};
    Kind kind = Kind::Offscreen;
    bool fullScreen = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitchBytes = 0;
    VvPixelLayout layout = VvPixelLayout::Rgb565;
    std::vector<uint8_t> memory;
    bool locked = false;
    DirectDrawSurface* back = nullptr;   // front of a flip chain: its back buffer (owned)
    DirectDrawSurface* front = nullptr;  // back buffer: its front
};

#endif  // _WIN32
