// In-memory DirectDraw surfaces: pixels in the display's layouts, colour fills and copies that
// refuse rectangles outside a surface, locks, flip chains with one back buffer, and the
// primary surface's pictures handed to the screen.
#include "platform/ddraw/DirectDrawSurface.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/ddraw/DirectDrawDisplay.h"
#include "platform/screens/ScreenBackend.h"

#ifndef _WIN32

namespace {

// One lock for the pixels and lock states of every surface: blits are short copies, and one
// lock cannot be taken in two orders.
std::mutex gPixelMutex;

// Bounding each side keeps the pitch well inside int32_t: 16384 pixels of four bytes make 65536
// bytes.
constexpr int32_t kMaxSide = 16384;
// This is 268435456 bytes for one surface. At four bytes per pixel, 8192 by 8192 reaches it
// exactly and still passes; 16384 by 16384 does not.
constexpr int64_t kMaxBytes = int64_t{1} << 28;

// Right and bottom are exclusive, so {0, 0, 640, 480} fits a 640 by 480 surface. Empty and
// reversed rectangles fail. After a true result, differences of the edges are positive and offsets
// built from them stay inside the pixels.
bool RectInside(const RECT& r, int32_t width, int32_t height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= width &&
           r.bottom <= height;
}

}  // namespace

// A detached copy of a rectangle, carried from ReadSource to WritePixels or WriteStretched. It
// owns its bytes, so the source may change or be unlocked between the two steps. Its row length is
// always width times the bytes per pixel, whatever the source's pitch was.
struct DirectDrawSurface::Pixels {
    VvPixelLayout layout = VvPixelLayout::Rgb565;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;  // rows packed
};

// Returns null both for a size outside the limits and for lack of memory; the caller cannot tell
// which. The size, layout and pitch set here do not change later, which lets Describe read them
// without the pixel lock.
DirectDrawSurface* DirectDrawSurface::Make(Kind kind, int32_t width, int32_t height, VvPixelLayout layout,
                                           bool fullScreen) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    const int32_t pitch = width * VvPixelLayoutBytes(layout);
    // The product is formed in 64 bits, because two sides within the limit can exceed int32_t:
    // 65536 bytes times 16384 rows is 1073741824, and wider layouts would go further.
    if (int64_t{pitch} * height > kMaxBytes) return nullptr;
    DirectDrawSurface* surface = new (std::nothrow) DirectDrawSurface();
    if (!surface) return nullptr;
    try {
        // The object is allocated without exceptions but the vector can still throw, so the
        // half-built surface is deleted here. The bytes start at zero.
        surface->memory.assign(static_cast<size_t>(pitch) * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        delete surface;
        return nullptr;
    }
    surface->kind = kind;
    surface->fullScreen = fullScreen;
    surface->width = width;
    surface->height = height;
    // Rows follow each other without padding: the pitch is the width in bytes.
    surface->pitchBytes = pitch;
    surface->layout = layout;
    return surface;
}

// Builds both buffers with the same size and layout, which Flip relies on when it exchanges only
// their memory. Either both exist and are linked, or null is returned.
DirectDrawSurface* DirectDrawSurface::MakeFlipChain(int32_t width, int32_t height, VvPixelLayout layout) {
    DirectDrawSurface* frontSurface = Make(Kind::FlipFront, width, height, layout, true);
    if (!frontSurface) return nullptr;
    DirectDrawSurface* backSurface = Make(Kind::FlipBack, width, height, layout, true);
    if (!backSurface) {
        delete frontSurface;
        return nullptr;
    }
    // The front owns the back and deletes it in Release. The pointer the other way is only a link
    // and must not be used to delete.
    frontSurface->back = backSurface;
    backSurface->front = frontSurface;
    return frontSurface;
}

// As for the display object, the cast picks the right base before the address loses its type, and
// IUnknown is answered through the first interface.
HRESULT DirectDrawSurface::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    static const IID kUnknown = {
        0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    if (iid == IID_IDirectDrawSurface || iid == kUnknown) {
        *out = static_cast<IDirectDrawSurface*>(this);
    } else if (iid == IID_IDirectDrawSurface2) {
        if (VvFaultHits(VvFaultPoint::DrawQuerySurface2)) return E_NOINTERFACE;
        *out = static_cast<IDirectDrawSurface2*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG DirectDrawSurface::AddRef() {
    return ++references;
}

// A surface deletes itself when its last reference goes, except for a back buffer, whose lifetime
// follows the front surface. A pointer to the back buffer is therefore valid only while the front
// exists, however many references it has.
ULONG DirectDrawSurface::Release() {
    if (kind == Kind::FlipBack) {
        // The back buffer belongs to its flip chain and goes with the front surface.
        ULONG count = references.load();
        // The count never drops below one. A failed exchange reloads count, and the loop tests it
        // again. From 2 it goes to 1 and returns 1; a further call finds 1, changes nothing and
        // again returns 1.
        while (count > 1 && !references.compare_exchange_weak(count, count - 1)) {
        }
        return count > 1 ? count - 1 : 1;
    }
    const ULONG left = --references;
    if (left == 0) {
        // Deleting null does nothing, so surfaces without a back buffer can share this path.
        delete back;
        delete this;
    }
    return left;
}

// Derived from the kind on each call. Flip exchanges memory and not kinds, so the front keeps
// reporting itself as visible.
DWORD DirectDrawSurface::Caps() const {
    switch (kind) {
        case Kind::Offscreen:
            return DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        case Kind::Primary:
            return DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE | DDSCAPS_VIDEOMEMORY;
        case Kind::FlipFront:
            return DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX |
                   DDSCAPS_VISIBLE | DDSCAPS_VIDEOMEMORY;
        case Kind::FlipBack:
            return DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
    }
    return 0;
}

HRESULT DirectDrawSurface::GetSurfaceDesc(LPDDSURFACEDESC desc) {
    // The caller must fill in dwSize before the call; a structure of another size is refused
    // before anything is written to it.
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
    if (VvFaultHits(VvFaultPoint::DrawGetSurfaceDesc)) return DDERR_GENERIC;
    Describe(desc);
    return DD_OK;
}

// Builds the description in a zeroed local and then replaces the caller's whole structure, so old
// flags and pointers do not survive. It reads nothing that Flip changes and needs no lock.
void DirectDrawSurface::Describe(LPDDSURFACEDESC desc) const {
    DDSURFACEDESC d{};
    d.dwSize = sizeof(DDSURFACEDESC);
    d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
    d.dwWidth = static_cast<DWORD>(width);
    d.dwHeight = static_cast<DWORD>(height);
    d.lPitch = pitchBytes;
    if (kind == Kind::FlipFront) {
        d.dwFlags |= DDSD_BACKBUFFERCOUNT;
        d.dwBackBufferCount = 1;
    }
    d.ddpfPixelFormat = VvPixelFormatOf(layout);
    d.ddsCaps.dwCaps = Caps();
    *desc = d;
}

// The mutex is held only during this call; the locked flag protects the pixels afterwards. While
// it is set, fills, copies and flips on this surface return DDERR_SURFACEBUSY, so the pointer
// handed out stays valid until Unlock.
HRESULT DirectDrawSurface::Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) {
    (void)flags;  // system memory: a lock never has to wait
    (void)event;
    DirectDrawSuspendPoint();
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
    if (VvFaultHits(VvFaultPoint::DrawLock)) return DDERR_GENERIC;
    Describe(desc);
    std::lock_guard<std::mutex> lock(gPixelMutex);
    // There is one lock for the whole surface, even for rectangles that do not overlap. On this
    // return the description is filled in, but without DDSD_LPSURFACE or an address.
    if (locked) return DDERR_SURFACEBUSY;
    size_t offset = 0;
    if (rect) {
        if (!RectInside(*rect, width, height)) return DDERR_INVALIDRECT;
        // The address points at the rectangle's first pixel while the pitch stays that of the full
        // surface. With 640 pixels of two bytes the pitch is 1280, so left 10 and top 2 give 2 *
        // 1280 + 10 * 2 = 2580.
        offset = static_cast<size_t>(rect->top) * static_cast<size_t>(pitchBytes) +
                 static_cast<size_t>(rect->left) * static_cast<size_t>(VvPixelLayoutBytes(layout));
    }
    desc->dwFlags |= DDSD_LPSURFACE;
    desc->lpSurface = memory.data() + offset;
    locked = true;
    return DD_OK;
}

HRESULT DirectDrawSurface::Unlock(LPVOID surfaceData) {
    (void)surfaceData;  // one lock at a time: the address names nothing more
    if (VvFaultHits(VvFaultPoint::DrawUnlock)) return DDERR_GENERIC;
    std::lock_guard<std::mutex> lock(gPixelMutex);
    if (!locked) return DDERR_NOTLOCKED;
    locked = false;
    // Writes through the locked pointer go unnoticed by this class, so this is the moment a
    // visible surface's new picture reaches the screen.
    ShowIfVisible();
    return DD_OK;
}

// The caller must hold gPixelMutex, because the image carries a pointer to the live pixels and not
// a copy. Every method that changes pixels ends with this call; offscreen and back surfaces return
// at once.
void DirectDrawSurface::ShowIfVisible() {
    if (kind != Kind::Primary && kind != Kind::FlipFront) return;
    VvScreenImage image;
    image.pixels = memory.data();
    image.width = width;
    image.height = height;
    image.pitchBytes = pitchBytes;
    image.layout = layout;
    image.fullScreen = fullScreen;
    VvScreenShowImage(image);
}

// Clips its rectangle, unlike the copies, which refuse one that reaches outside. On a 640 by 480
// surface {-10, -10, 20, 20} fills {0, 0, 20, 20}, while {640, 0, 700, 10} is clipped to nothing
// and refused.
HRESULT DirectDrawSurface::ColorFill(const RECT* destRect, DWORD color) {
    std::lock_guard<std::mutex> lock(gPixelMutex);
    if (locked) return DDERR_SURFACEBUSY;
    RECT r{0, 0, width, height};
    if (destRect) {
        // Tested before clipping, so that an empty or reversed rectangle is an error in its own
        // right.
        if (destRect->left >= destRect->right || destRect->top >= destRect->bottom) return DDERR_INVALIDRECT;
        // A rectangle reaching past the surface is clipped to it; one wholly outside is refused.
        r.left = std::max<LONG>(destRect->left, 0);
        r.top = std::max<LONG>(destRect->top, 0);
        r.right = std::min<LONG>(destRect->right, width);
        r.bottom = std::min<LONG>(destRect->bottom, height);
        if (r.left >= r.right || r.top >= r.bottom) return DDERR_INVALIDRECT;
    }
    const int32_t bytesPerPixel = VvPixelLayoutBytes(layout);
    // Four bytes bound the pixel size this loop can write. With a two-byte layout, colour
    // 0x1234F800 stores 00 F8 and its upper half is ignored.
    uint8_t pattern[4];
    std::memcpy(pattern, &color, sizeof pattern);  // the low bytes of the colour, little-endian
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* row = memory.data() + static_cast<size_t>(y) * static_cast<size_t>(pitchBytes);
        for (int32_t x = r.left; x < r.right; ++x) {
            std::memcpy(row + static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel), pattern,
                        static_cast<size_t>(bytesPerPixel));
        }
    }
    ShowIfVisible();
    return DD_OK;
}

// Copies the source rectangle into out, after which the source is no longer needed. Our own
// surfaces are read directly under the pixel lock; others go through their public methods. The
// template lets both interface versions share the code.
template <typename Interface>
HRESULT DirectDrawSurface::ReadSource(Interface* source, const RECT* sourceRect, Pixels* out) {
    if (auto* own = dynamic_cast<DirectDrawSurface*>(source)) {
        // The lock ends with this branch. The write step takes it again, and std::mutex cannot be
        // taken twice by one thread, so the two steps must stay one after the other.
        std::lock_guard<std::mutex> lock(gPixelMutex);
        if (own->locked) return DDERR_SURFACEBUSY;
        const RECT r = sourceRect ? *sourceRect : RECT{0, 0, own->width, own->height};
        // Checked before the sizes are computed, so the row length and height below are positive.
        if (!RectInside(r, own->width, own->height)) return DDERR_INVALIDRECT;
        const int32_t bytesPerPixel = VvPixelLayoutBytes(own->layout);
        const size_t rowBytes = static_cast<size_t>(r.right - r.left) * static_cast<size_t>(bytesPerPixel);
        out->layout = own->layout;
        out->width = r.right - r.left;
        out->height = r.bottom - r.top;
        try {
            out->bytes.resize(rowBytes * static_cast<size_t>(out->height));
        } catch (const std::bad_alloc&) {
            return DDERR_OUTOFMEMORY;
        }
        for (int32_t y = 0; y < out->height; ++y) {
            std::memcpy(out->bytes.data() + static_cast<size_t>(y) * rowBytes,
                        own->memory.data() +
                            static_cast<size_t>(r.top + y) * static_cast<size_t>(own->pitchBytes) +
                            static_cast<size_t>(r.left) * static_cast<size_t>(bytesPerPixel),
                        rowBytes);
        }
        return DD_OK;
    }
    // Another implementation of the interface (a test's substitute): read it through its own
    // description and lock.
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(DDSURFACEDESC);
    if (FAILED(source->GetSurfaceDesc(&desc))) return DDERR_GENERIC;
    VvPixelLayout sourceLayout{};
    if (!VvLayoutOfPixelFormat(desc.ddpfPixelFormat, &sourceLayout)) return DDERR_INVALIDPIXELFORMAT;
    const RECT r = sourceRect ? *sourceRect
                              : RECT{0, 0, static_cast<LONG>(desc.dwWidth), static_cast<LONG>(desc.dwHeight)};
    if (!RectInside(r, static_cast<int32_t>(desc.dwWidth), static_cast<int32_t>(desc.dwHeight))) {
        return DDERR_INVALIDRECT;
    }
    // The whole surface is locked, so the returned address is its top left pixel and the
    // rectangle's offset is added below. The pitch comes from this second description, as rows may
    // be padded. gPixelMutex is not held during these calls.
    DDSURFACEDESC locked{};
    locked.dwSize = sizeof(DDSURFACEDESC);
    if (FAILED(source->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr)) || !locked.lpSurface)
        return DDERR_SURFACEBUSY;
    const int32_t bytesPerPixel = VvPixelLayoutBytes(sourceLayout);
    const size_t rowBytes = static_cast<size_t>(r.right - r.left) * static_cast<size_t>(bytesPerPixel);
    out->layout = sourceLayout;
    out->width = r.right - r.left;
    out->height = r.bottom - r.top;
    HRESULT result = DD_OK;
    // The exception is turned into a result inside the function so that control always reaches the
    // Unlock below; a source left locked would refuse later use.
    try {
        out->bytes.resize(rowBytes * static_cast<size_t>(out->height));
        const auto* base = static_cast<const uint8_t*>(locked.lpSurface);
        for (int32_t y = 0; y < out->height; ++y) {
            std::memcpy(out->bytes.data() + static_cast<size_t>(y) * rowBytes,
                        base + static_cast<ptrdiff_t>(r.top + y) * locked.lPitch +
                            static_cast<ptrdiff_t>(r.left) * bytesPerPixel,
                        rowBytes);
        }
    } catch (const std::bad_alloc&) {
        result = DDERR_OUTOFMEMORY;
    }
    source->Unlock(locked.lpSurface);
    return result;
}

// Writes a copy at its own size with its top left pixel at x, y. It never clips or converts: a
// different layout or a copy that does not fit changes nothing.
HRESULT DirectDrawSurface::WritePixels(DWORD x, DWORD y, const Pixels& pixels) {
    std::lock_guard<std::mutex> lock(gPixelMutex);
    if (locked) return DDERR_SURFACEBUSY;
    if (pixels.layout != layout) return DDERR_INVALIDPIXELFORMAT;
    // The copy must fit inside this surface: nothing is written outside it.
    if (int64_t{x} + pixels.width > width || int64_t{y} + pixels.height > height) return DDERR_INVALIDRECT;
    const int32_t bytesPerPixel = VvPixelLayoutBytes(layout);
    const size_t rowBytes = static_cast<size_t>(pixels.width) * static_cast<size_t>(bytesPerPixel);
    // Both sides are addressed by row because their row lengths differ: the copy's is its own
    // width, the surface's is the full pitch.
    for (int32_t row = 0; row < pixels.height; ++row) {
        std::memcpy(memory.data() +
                        static_cast<size_t>(y + static_cast<DWORD>(row)) * static_cast<size_t>(pitchBytes) +
                        static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel),
                    pixels.bytes.data() + static_cast<size_t>(row) * rowBytes, rowBytes);
    }
    ShowIfVisible();
    return DD_OK;
}

// Both surfaces are covered by the one mutex, so opposite copies on two threads cannot block each
// other. The source must be a different surface, since memcpy does not allow overlapping ranges.
HRESULT DirectDrawSurface::CopyFrom(DWORD x, DWORD y, const DirectDrawSurface& source,
                                    const RECT* sourceRect) {
    // Straight from one surface's memory into the other's: nothing is allocated per copy.
    std::lock_guard<std::mutex> lock(gPixelMutex);
    if (locked || source.locked) return DDERR_SURFACEBUSY;
    const RECT r = sourceRect ? *sourceRect : RECT{0, 0, source.width, source.height};
    if (!RectInside(r, source.width, source.height)) return DDERR_INVALIDRECT;
    if (source.layout != layout) return DDERR_INVALIDPIXELFORMAT;
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    // The sum is 64-bit, so a huge unsigned x cannot wrap round and pass. On a 640 wide surface x
    // = 600 with w = 100 gives 700 and is refused.
    if (int64_t{x} + w > width || int64_t{y} + h > height) return DDERR_INVALIDRECT;
    const size_t bytesPerPixel = static_cast<size_t>(VvPixelLayoutBytes(layout));
    const size_t rowBytes = static_cast<size_t>(w) * bytesPerPixel;
    for (int32_t row = 0; row < h; ++row) {
        std::memcpy(
            memory.data() +
                (static_cast<size_t>(y) + static_cast<size_t>(row)) * static_cast<size_t>(pitchBytes) +
                static_cast<size_t>(x) * bytesPerPixel,
            source.memory.data() + static_cast<size_t>(r.top + row) * static_cast<size_t>(source.pitchBytes) +
                static_cast<size_t>(r.left) * bytesPerPixel,
            rowBytes);
    }
    ShowIfVisible();
    return DD_OK;
}

template <typename Interface>
HRESULT DirectDrawSurface::BltFastFrom(DWORD x, DWORD y, Interface* source, const RECT* sourceRect) {
    DirectDrawSuspendPoint();
    if (!source) return DDERR_INVALIDPARAMS;
    if (VvFaultHits(VvFaultPoint::DrawBltFast)) return DDERR_GENERIC;
    auto* own = dynamic_cast<DirectDrawSurface*>(source);
    // Only a different surface of this class takes the direct way. Copying a surface onto itself
    // goes through the intermediate Pixels, so overlapping rectangles come out right.
    if (own && own != this) return CopyFrom(x, y, *own, sourceRect);
    Pixels pixels;
    const HRESULT read = ReadSource(source, sourceRect, &pixels);
    if (FAILED(read)) return read;
    return WritePixels(x, y, pixels);
}

HRESULT DirectDrawSurface::BltFast(DWORD x, DWORD y, IDirectDrawSurface* source, LPRECT sourceRect,
                                   DWORD flags) {
    (void)flags;  // no colour keys; memory copies never have to wait
    return BltFastFrom(x, y, source, sourceRect);
}

HRESULT DirectDrawSurface::BltFast(DWORD x, DWORD y, IDirectDrawSurface2* source, LPRECT sourceRect,
                                   DWORD flags) {
    (void)flags;
    return BltFastFrom(x, y, source, sourceRect);
}

// The fill is handled before the source is looked at, because a fill has none. Everything else is
// read into Pixels first and then written, at the same size or stretched.
template <typename Interface>
HRESULT DirectDrawSurface::BltFrom(LPRECT destRect, Interface* source, LPRECT sourceRect, DWORD flags,
                                   LPDDBLTFX fx) {
    DirectDrawSuspendPoint();
    if (VvFaultHits(VvFaultPoint::DrawBlt)) return DDERR_GENERIC;
    if (flags & DDBLT_COLORFILL) {
        if (!fx || fx->dwSize != sizeof(DDBLTFX)) return DDERR_INVALIDPARAMS;
        return ColorFill(destRect, fx->dwFillColor);
    }
    if (!source) return DDERR_INVALIDPARAMS;
    Pixels pixels;
    const HRESULT read = ReadSource(source, sourceRect, &pixels);
    if (FAILED(read)) return read;
    const RECT d = destRect ? *destRect : RECT{0, 0, width, height};
    // Negative corners must stop here, since WritePixels takes unsigned positions and the casts
    // below would turn -1 into 4294967295.
    if (d.left < 0 || d.top < 0) return DDERR_INVALIDRECT;
    // Equal sizes take the plain row copy. For any other size WriteStretched checks the
    // destination rectangle, including empty and reversed ones.
    if (d.right - d.left == pixels.width && d.bottom - d.top == pixels.height)
        return WritePixels(static_cast<DWORD>(d.left), static_cast<DWORD>(d.top), pixels);
    return WriteStretched(d, pixels);
}

// The destination must lie wholly inside the surface, so w and h are at least 1 and the divisions
// below cannot be by zero.
HRESULT DirectDrawSurface::WriteStretched(const RECT& destRect, const Pixels& pixels) {
    std::lock_guard<std::mutex> lock(gPixelMutex);
    if (locked) return DDERR_SURFACEBUSY;
    if (pixels.layout != layout) return DDERR_INVALIDPIXELFORMAT;
    if (!RectInside(destRect, width, height)) return DDERR_INVALIDRECT;
    // Each destination pixel takes the source pixel under its centre, as a display card's
    // stretching blit does without filtering.
    const int64_t w = destRect.right - destRect.left;
    const int64_t h = destRect.bottom - destRect.top;
    const size_t bytesPerPixel = static_cast<size_t>(VvPixelLayoutBytes(layout));
    const size_t sourceRowBytes = static_cast<size_t>(pixels.width) * bytesPerPixel;
    for (int64_t y = 0; y < h; ++y) {
        // Twice the centre y + 0.5 is 2y + 1, which keeps the sum in integers. Two source rows
        // stretched to four give 0, 0, 1, 1; four shrunk to two give 1 and 3. As 2y + 1 is less
        // than 2h, the result stays below the source height.
        const int64_t sourceY = ((2 * y + 1) * pixels.height) / (2 * h);
        const uint8_t* sourceRow = pixels.bytes.data() + static_cast<size_t>(sourceY) * sourceRowBytes;
        uint8_t* out = memory.data() +
                       static_cast<size_t>(destRect.top + y) * static_cast<size_t>(pitchBytes) +
                       static_cast<size_t>(destRect.left) * bytesPerPixel;
        for (int64_t x = 0; x < w; ++x, out += bytesPerPixel) {
            const int64_t sourceX = ((2 * x + 1) * pixels.width) / (2 * w);
            std::memcpy(out, sourceRow + static_cast<size_t>(sourceX) * bytesPerPixel, bytesPerPixel);
        }
    }
    ShowIfVisible();
    return DD_OK;
}

HRESULT DirectDrawSurface::Blt(LPRECT destRect, IDirectDrawSurface* source, LPRECT sourceRect, DWORD flags,
                               LPDDBLTFX fx) {
    return BltFrom(destRect, source, sourceRect, flags, fx);
}

// For a fill the source may be null; own is then null too and the cast passes it on as null.
HRESULT DirectDrawSurface::Blt(LPRECT destRect, IDirectDrawSurface2* source, LPRECT sourceRect, DWORD flags,
                               LPDDBLTFX fx) {
    // A source of another implementation is read through its own interface; one of ours (or
    // none) goes the way of the first interface.
    auto* own = dynamic_cast<DirectDrawSurface*>(source);
    if (source && !own) return BltFrom(destRect, source, sourceRect, flags, fx);
    return BltFrom(destRect, static_cast<IDirectDrawSurface*>(own), sourceRect, flags, fx);
}

// Exchanges the memory of the two surfaces without copying pixels. The objects keep their roles,
// so the caller's back buffer pointer remains valid and now holds the picture that was shown
// before.
HRESULT DirectDrawSurface::Flip(IDirectDrawSurface* targetOverride, DWORD flags) {
    (void)flags;  // the swap is immediate: nothing to wait for
    DirectDrawSuspendPoint();
    if (VvFaultHits(VvFaultPoint::DrawFlip)) return DDERR_GENERIC;
    std::lock_guard<std::mutex> lock(gPixelMutex);
    if (kind != Kind::FlipFront || !back) return DDERR_NOTFLIPPABLE;
    if (targetOverride && dynamic_cast<DirectDrawSurface*>(targetOverride) != back)
        return DDERR_INVALIDPARAMS;
    // A pointer from Lock belongs to the memory and not to the surface. Swapping while either is
    // locked would leave the caller writing into the other buffer.
    if (locked || back->locked) return DDERR_SURFACEBUSY;
    memory.swap(back->memory);
    ShowIfVisible();
    return DD_OK;
}

HRESULT DirectDrawSurface::Flip(IDirectDrawSurface2* targetOverride, DWORD flags) {
    // The target is checked here because the other overload takes a different interface type. Null
    // then stands for the only possible target, the back buffer.
    if (targetOverride && dynamic_cast<DirectDrawSurface*>(targetOverride) != back)
        return DDERR_INVALIDPARAMS;
    return Flip(static_cast<IDirectDrawSurface*>(nullptr), flags);
}

// Only the front of a flip chain has an attached surface; asking the back buffer gives
// DDERR_NOTFOUND. The caller gets a reference of its own and should release it.
HRESULT DirectDrawSurface::GetAttachedSurface(DDSCAPS* caps, IDirectDrawSurface** out) {
    if (!caps || !out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (VvFaultHits(VvFaultPoint::DrawGetAttachedSurface)) return DDERR_GENERIC;
    if (kind != Kind::FlipFront || !back || !(caps->dwCaps & (DDSCAPS_BACKBUFFER | DDSCAPS_FLIP))) {
        return DDERR_NOTFOUND;
    }
    back->AddRef();
    *out = static_cast<IDirectDrawSurface*>(back);
    return DD_OK;
}

HRESULT DirectDrawSurface::GetAttachedSurface(DDSCAPS* caps, IDirectDrawSurface2** out) {
    if (!out) return DDERR_INVALIDPARAMS;
    IDirectDrawSurface* found = nullptr;
    const HRESULT result = GetAttachedSurface(caps, &found);
    *out = found ? static_cast<IDirectDrawSurface2*>(static_cast<DirectDrawSurface*>(found)) : nullptr;
    return result;
}

#endif  // _WIN32
