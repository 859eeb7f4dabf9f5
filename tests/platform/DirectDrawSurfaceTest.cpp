// In-memory surfaces: copies and colour fills that never write outside a surface, locks,
// flip chains, the two interfaces of one surface, and sources of another implementation.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/platform/DirectDrawTestSupport.h"

namespace {

using ddraw_test::DirectDrawTest;
using ddraw_test::Fill;
using ddraw_test::ReadAll;

// A pixel counts when either of its two bytes is set, so the byte order does not matter. Comparing
// i + 1 with the size skips an odd last byte and gives 0 for an empty vector, where size() - 1
// would wrap round. The tests rely on new surfaces being all zero, so that the count is the number
// of pixels written.
int CountNonZeroPixels16(const std::vector<uint8_t>& bytes) {
    int count = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) count += (bytes[i] | bytes[i + 1]) != 0;
    return count;
}

using SurfaceTest = DirectDrawTest;

TEST_F(SurfaceTest, BltFastRefusesRectanglesThatDoNotFitAndWritesNothingThen) {
    // hasRect tells a null rectangle, which means the whole source, from a rectangle of zeros.
    // painted is the number of non-zero pixels the destination should hold afterwards.
    struct Case {
        const char* name;
        DWORD x, y;
        bool hasRect;
        RECT source;
        HRESULT expected;
        int painted;
    };
    // The source is 4 x 4 and the destination 8 x 6, so (4, 2) is the last position where the
    // whole source fits: 4 + 4 = 8 and 2 + 4 = 6. At x = 0xFFFFFFFF, a 32-bit sum with the width 4
    // would wrap to 3 and seem to fit, so the check must not depend on such a sum.
    const Case cases[] = {
        {"whole source at the corner", 0, 0, false, {}, DD_OK, 16},
        {"exactly to the far corner", 4, 2, false, {}, DD_OK, 16},
        {"one column too far", 5, 0, false, {}, DDERR_INVALIDRECT, 0},
        {"one row too far", 0, 3, false, {}, DDERR_INVALIDRECT, 0},
        {"position wrapping round", 0xFFFFFFFFu, 0, false, {}, DDERR_INVALIDRECT, 0},
        {"source rectangle outside the source", 0, 0, true, {2, 2, 6, 6}, DDERR_INVALIDRECT, 0},
        {"empty source rectangle", 0, 0, true, {1, 1, 1, 3}, DDERR_INVALIDRECT, 0},
        {"negative source rectangle", 0, 0, true, {-1, 0, 2, 2}, DDERR_INVALIDRECT, 0},
        {"part of the source to the far corner", 6, 4, true, {1, 1, 3, 3}, DD_OK, 4},
    };
    IDirectDrawSurface* source = Offscreen(4, 4);
    ASSERT_EQ(Fill(source, nullptr, 0x1111), DD_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new destination in each round keeps the pixels of one case out of the next one's
        // count.
        IDirectDrawSurface* dest = Offscreen(8, 6);
        RECT r = c.source;
        EXPECT_EQ(dest->BltFast(c.x, c.y, source, c.hasRect ? &r : nullptr, DDBLTFAST_WAIT), c.expected);
        EXPECT_EQ(CountNonZeroPixels16(ReadAll(dest)), c.painted);
        dest->Release();
    }
    source->Release();
}

TEST_F(SurfaceTest, BltFastCopiesTheSourceBytesExactly) {
    IDirectDrawSurface* source = Offscreen(3, 2);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(source->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    auto* pixels = static_cast<uint16_t*>(d.lpSurface);
    // The 3 x 2 surface has no padding between rows, so one index runs through both: 0x0101 to
    // 0x0303 in the first row and 0x0404 to 0x0606 in the second. Each pixel names its own place.
    for (int i = 0; i < 6; ++i) pixels[i] = static_cast<uint16_t>(0x0101 * (i + 1));
    ASSERT_EQ(source->Unlock(d.lpSurface), DD_OK);
    IDirectDrawSurface* dest = Offscreen(5, 4);
    // Columns 1 and 2 of both rows, so 0x0202 and 0x0303 above 0x0505 and 0x0606. They land with
    // their corner at (2, 1); the zeros checked at (1, 1) and (4, 2) lie just outside.
    RECT part{1, 0, 3, 2};
    ASSERT_EQ(dest->BltFast(2, 1, source, &part, 0), DD_OK);
    const std::vector<uint8_t> bytes = ReadAll(dest);
    // Rows are 5 pixels of 2 bytes with the low byte first: pixel (2, 1) starts at byte (1 * 5 +
    // 2) * 2 = 14.
    auto at = [&](int x, int y) {
        return static_cast<uint16_t>(bytes[(y * 5 + x) * 2] | bytes[(y * 5 + x) * 2 + 1] << 8);
    };
    EXPECT_EQ(at(2, 1), 0x0202);
    EXPECT_EQ(at(3, 1), 0x0303);
    EXPECT_EQ(at(2, 2), 0x0505);
    EXPECT_EQ(at(3, 2), 0x0606);
    EXPECT_EQ(at(1, 1), 0);
    EXPECT_EQ(at(4, 2), 0);
    // A copy within one surface reads the source before writing.
    ASSERT_EQ(dest->BltFast(3, 1, dest, nullptr, 0), DDERR_INVALIDRECT);
    // The block moves one column to the right, so column 3 is both read and written. Pixel (4, 1)
    // must get the old 0x0303 of (3, 1); a plain copy from left to right would already have put
    // 0x0202 there.
    RECT left{2, 1, 4, 3};
    ASSERT_EQ(dest->BltFast(3, 1, dest, &left, 0), DD_OK);
    const std::vector<uint8_t> after = ReadAll(dest);
    EXPECT_EQ(after[(1 * 5 + 3) * 2], 0x02);
    EXPECT_EQ(after[(1 * 5 + 4) * 2], 0x03);
    EXPECT_EQ(dest->BltFast(0, 0, nullptr, nullptr, 0), DDERR_INVALIDPARAMS);
    const DDPIXELFORMAT wide = VvPixelFormatOf(VvPixelLayout::Xrgb8888);
    IDirectDrawSurface* other = Offscreen(2, 2, &wide);
    // BltFast does not convert: a 32-bit source is refused by a 16-bit destination although it
    // would fit.
    EXPECT_EQ(dest->BltFast(0, 0, other, nullptr, 0), DDERR_INVALIDPIXELFORMAT);
    other->Release();
    dest->Release();
    source->Release();
}

TEST_F(SurfaceTest, ColourFillsAreClippedToTheSurfaceOrRefusedWhenNothingIsLeft) {
    struct Case {
        const char* name;
        bool hasRect;
        RECT rect;
        HRESULT expected;
        int painted;
    };
    // On an 8 x 6 surface, {6, 4, 10, 10} is cut to {6, 4, 8, 6} and {-2, -2, 2, 2} to {0, 0, 2,
    // 2}, four pixels each. Unlike the copies of BltFast, a fill that fits only in part succeeds;
    // it fails when no pixel is left.
    const Case cases[] = {
        {"whole surface", false, {}, DD_OK, 48},
        {"inside", true, {1, 1, 3, 4}, DD_OK, 6},
        {"past the far corner", true, {6, 4, 10, 10}, DD_OK, 4},
        {"before the near corner", true, {-2, -2, 2, 2}, DD_OK, 4},
        {"wholly outside", true, {8, 0, 10, 2}, DDERR_INVALIDRECT, 0},
        {"empty", true, {3, 3, 3, 5}, DDERR_INVALIDRECT, 0},
        {"inverted", true, {5, 5, 2, 2}, DDERR_INVALIDRECT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirectDrawSurface* s = Offscreen(8, 6);
        RECT r = c.rect;
        EXPECT_EQ(Fill(s, c.hasRect ? &r : nullptr, 0x7777), c.expected);
        EXPECT_EQ(CountNonZeroPixels16(ReadAll(s)), c.painted);
        s->Release();
    }
    IDirectDrawSurface* s = Offscreen(2, 2);
    // The colour comes in the DDBLTFX, so a fill without one is refused, and so is one whose
    // dwSize is too small for the structure.
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, nullptr), DDERR_INVALIDPARAMS);
    DDBLTFX shortFx{};
    shortFx.dwSize = 4;
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &shortFx), DDERR_INVALIDPARAMS);
    s->Release();
}

TEST_F(SurfaceTest, AFillWritesTheColoursLowBytesInEachLayout) {
    // The bytes one pixel should hold after a fill with 0xA1B2C3D4, lowest byte first. The colour
    // is not masked to the layout: Rgb555 keeps 0xC3D4 whole, with its unused top bit set.
    const std::pair<VvPixelLayout, std::vector<uint8_t>> cases[] = {
        {VvPixelLayout::Palette8, {0xD4}},
        {VvPixelLayout::Rgb555, {0xD4, 0xC3}},
        {VvPixelLayout::Rgb565, {0xD4, 0xC3}},
        {VvPixelLayout::Xrgb8888, {0xD4, 0xC3, 0xB2, 0xA1}},
        {VvPixelLayout::Argb8888, {0xD4, 0xC3, 0xB2, 0xA1}},
    };
    for (const auto& [layout, expected] : cases) {
        SCOPED_TRACE(static_cast<int>(layout));
        const DDPIXELFORMAT format = VvPixelFormatOf(layout);
        IDirectDrawSurface* s = Offscreen(3, 1, &format);
        ASSERT_EQ(Fill(s, nullptr, 0xA1B2C3D4u), DD_OK);
        const std::vector<uint8_t> bytes = ReadAll(s);
        // Three pixels without padding, so the total is three times the size of one pixel.
        ASSERT_EQ(bytes.size(), expected.size() * 3);
        // Checking the last pixel shows that the fill reached the end of the row with the right
        // pixel size.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                               bytes.end() - static_cast<ptrdiff_t>(expected.size())));
        s->Release();
    }
}

TEST_F(SurfaceTest, ALockedSurfaceRefusesASecondLockAndEveryBlit) {
    IDirectDrawSurface* s = Offscreen(10, 8);
    IDirectDrawSurface* source = Offscreen(2, 2);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    RECT part{2, 3, 5, 6};
    ASSERT_EQ(s->Lock(&part, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // The pitch is that of the whole surface, 10 pixels of 2 bytes, and the width is 10 as well,
    // although the locked part is only 3 pixels wide.
    EXPECT_EQ(d.lPitch, 20);  // rows follow each other without padding
    EXPECT_EQ(d.dwWidth, 10u);
    EXPECT_NE(d.dwFlags & DDSD_LPSURFACE, 0u);
    DDSURFACEDESC again{};
    again.dwSize = sizeof again;
    EXPECT_EQ(s->Lock(nullptr, &again, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    // While the lock is held the surface can be neither filled nor copied to nor copied from. The
    // last of the three calls has it as the source.
    EXPECT_EQ(Fill(s, nullptr, 1), DDERR_SURFACEBUSY);
    EXPECT_EQ(s->BltFast(0, 0, source, nullptr, 0), DDERR_SURFACEBUSY);
    EXPECT_EQ(source->BltFast(0, 0, s, &part, 0), DDERR_SURFACEBUSY);
    // lpSurface points at the first pixel of the locked rectangle and not of the surface, so index
    // 0 is its corner.
    static_cast<uint16_t*>(d.lpSurface)[0] = 0xBEEF;  // pixel (2, 3)
    EXPECT_EQ(s->Unlock(d.lpSurface), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
    const std::vector<uint8_t> bytes = ReadAll(s);
    // The low byte of 0xBEEF, at byte (3 * 10 + 2) * 2 = 64 of the whole surface.
    EXPECT_EQ(bytes[(3 * 10 + 2) * 2], 0xEF);
    // Column 12 is past the width of 10. A lock is refused then and not clipped as a fill would
    // be.
    RECT outside{8, 0, 12, 2};
    EXPECT_EQ(s->Lock(&outside, &d, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);
    DDSURFACEDESC small{};
    small.dwSize = 8;
    EXPECT_EQ(s->Lock(nullptr, &small, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);
    source->Release();
    s->Release();
}

TEST_F(SurfaceTest, FlipSwapsTheBuffersAndShowsTheNewFront) {
    IDirectDrawSurface* back = nullptr;
    IDirectDrawSurface* front = FlipChain(640, 480, 16, &back);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(Fill(back, nullptr, 0x1234), DD_OK);
    // Pictures shown while the chain was set up are dropped, so the one counted below belongs to
    // the flip.
    VvScreenClearRecording();
    ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    const std::vector<VvScreenPicture> pictures = VvScreenRecording();
    // The pointers keep their roles and the contents change places: the front now reads the filled
    // pixels and the back the zeros the front had before.
    EXPECT_EQ(CountNonZeroPixels16(ReadAll(front)), 640 * 480);
    EXPECT_EQ(CountNonZeroPixels16(ReadAll(back)), 0);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_TRUE(pictures[0].fullScreen);
    EXPECT_EQ(pictures[0].width, 640);
    EXPECT_EQ(pictures[0].height, 480);

    // Naming the chain's own back buffer is allowed like passing null. A surface outside the chain
    // is refused as a target, and only the front can start a flip.
    EXPECT_EQ(front->Flip(back, DDFLIP_WAIT), DD_OK);
    IDirectDrawSurface* stranger = Offscreen(640, 480);
    EXPECT_EQ(front->Flip(stranger, DDFLIP_WAIT), DDERR_INVALIDPARAMS);
    EXPECT_EQ(back->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
    EXPECT_EQ(stranger->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    // A lock on the back buffer blocks the flip of the whole chain, even though the call is made
    // on the front.
    ASSERT_EQ(back->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACEBUSY);
    back->Unlock(d.lpSurface);
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    IDirectDrawSurface* none = nullptr;
    EXPECT_EQ(stranger->GetAttachedSurface(&caps, &none), DDERR_NOTFOUND);
    EXPECT_EQ(front->GetAttachedSurface(nullptr, &none), DDERR_INVALIDPARAMS);

    ASSERT_EQ(front->GetSurfaceDesc(&d), DD_OK);
    EXPECT_EQ(d.dwBackBufferCount, 1u);
    EXPECT_NE(d.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE, 0u);
    ASSERT_EQ(stranger->GetSurfaceDesc(&d), DD_OK);
    EXPECT_EQ(d.ddsCaps.dwCaps, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
    stranger->Release();
    // Releasing the front releases the whole chain, back buffer included (a leak check sees it).
    EXPECT_EQ(front->Release(), 0u);
}

TEST_F(SurfaceTest, BothInterfacesAreOneSurface) {
    IDirectDrawSurface* s = Offscreen(4, 4);
    IDirectDrawSurface2* s2 = nullptr;
    ASSERT_EQ(s->QueryInterface(IID_IDirectDrawSurface2, reinterpret_cast<void**>(&s2)), S_OK);
    IUnknown* unknownA = nullptr;
    IUnknown* unknownB = nullptr;
    // The identifier of IUnknown, spelled out. COM requires every interface of an object to answer
    // it with the same pointer, which makes the comparison below a test of identity.
    const IID unknownIid = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    ASSERT_EQ(s->QueryInterface(unknownIid, reinterpret_cast<void**>(&unknownA)), S_OK);
    ASSERT_EQ(s2->QueryInterface(unknownIid, reinterpret_cast<void**>(&unknownB)), S_OK);
    EXPECT_EQ(unknownA, unknownB);
    unknownA->Release();
    unknownB->Release();
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x4444;
    // Filled through the second interface and read through the first: both reach the same 4 x 4 =
    // 16 pixels.
    ASSERT_EQ(s2->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    EXPECT_EQ(CountNonZeroPixels16(ReadAll(s)), 16);
    IDirectDrawSurface* other = Offscreen(4, 4);
    IDirectDrawSurface2* other2 = nullptr;
    ASSERT_EQ(other->QueryInterface(IID_IDirectDrawSurface2, reinterpret_cast<void**>(&other2)), S_OK);
    ASSERT_EQ(other2->BltFast(0, 0, s2, nullptr, 0), DD_OK);
    EXPECT_EQ(CountNonZeroPixels16(ReadAll(other)), 16);
    // Starting from a non-null dummy proves that a failed query clears its output.
    void* nothing = reinterpret_cast<void*>(1);
    EXPECT_EQ(s->QueryInterface(IID_IDirectDraw2, &nothing), E_NOINTERFACE);
    EXPECT_EQ(nothing, nullptr);
    // Both interfaces share one reference count. The reference from the query has to go first, or
    // the release after it could not return 0.
    other2->Release();
    EXPECT_EQ(other->Release(), 0u);
    s2->Release();
    EXPECT_EQ(s->Release(), 0u);
}

// A source of another implementation: forwards to a real surface and counts its locks.
class CountingSurface final : public IDirectDrawSurface {
public:
    // Keeps the pointer without adding a reference, so the real surface must outlive the wrapper.
    explicit CountingSurface(IDirectDrawSurface* real) : inner(real) {}
    // The answer is an interface of the inner surface; calls made through it bypass the counters
    // here.
    HRESULT QueryInterface(REFIID iid, void** out) override { return inner->QueryInterface(iid, out); }
    // Fixed numbers: the wrapper lives on the test's stack, so references are not counted and no
    // release destroys it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Blt(LPRECT a, IDirectDrawSurface* b, LPRECT c, DWORD d, LPDDBLTFX e) override {
        return inner->Blt(a, b, c, d, e);
    }
    HRESULT BltFast(DWORD a, DWORD b, IDirectDrawSurface* c, LPRECT d, DWORD e) override {
        return inner->BltFast(a, b, c, d, e);
    }
    HRESULT Flip(IDirectDrawSurface* a, DWORD b) override { return inner->Flip(a, b); }
    HRESULT GetAttachedSurface(DDSCAPS* a, IDirectDrawSurface** b) override {
        return inner->GetAttachedSurface(a, b);
    }
    HRESULT GetSurfaceDesc(LPDDSURFACEDESC a) override { return inner->GetSurfaceDesc(a); }
    // The count goes up before the call is passed on, so an attempt that fails is counted too.
    HRESULT Lock(LPRECT a, LPDDSURFACEDESC b, DWORD c, HANDLE d) override {
        ++locks;
        return inner->Lock(a, b, c, d);
    }
    HRESULT Unlock(LPVOID a) override {
        ++unlocks;
        return inner->Unlock(a);
    }
    IDirectDrawSurface* inner;
    int locks = 0;
    int unlocks = 0;
};

TEST_F(SurfaceTest, ASourceOfAnotherImplementationIsReadThroughItsOwnLock) {
    IDirectDrawSurface* real = Offscreen(4, 4);
    ASSERT_EQ(Fill(real, nullptr, 0x2222), DD_OK);
    CountingSurface wrapped(real);
    IDirectDrawSurface* dest = Offscreen(8, 8);
    RECT part{0, 0, 4, 2};
    // The 4 x 2 part at (4, 6) ends exactly at the corner (8, 8) and paints 8 pixels. One lock and
    // one unlock show that the source was read through its own methods and given back afterwards.
    ASSERT_EQ(dest->BltFast(4, 6, &wrapped, &part, 0), DD_OK);
    EXPECT_EQ(wrapped.locks, 1);
    EXPECT_EQ(wrapped.unlocks, 1);
    EXPECT_EQ(CountNonZeroPixels16(ReadAll(dest)), 8);
    // Two columns further on, the part would end at column 10 of 8.
    EXPECT_EQ(dest->BltFast(6, 6, &wrapped, &part, 0), DDERR_INVALIDRECT);
    dest->Release();
    real->Release();
}

// A numbered 4 x 4 source: its pixel at (x, y) holds 0x100 + 16 y + x, so that each destination
// pixel tells which source pixel it took.
TEST_F(SurfaceTest, BltWithASourceCopiesOrStretchesInsideTheDestinationOnly) {
    IDirectDrawSurface* source = Offscreen(4, 4);
    DDSURFACEDESC locked{};
    locked.dwSize = sizeof locked;
    ASSERT_EQ(source->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    for (int y = 0; y < 4; ++y) {
        // lPitch counts bytes, so the row is found with a byte pointer before it is treated as
        // 16-bit pixels.
        auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.lpSurface) + y * locked.lPitch);
        for (int x = 0; x < 4; ++x) row[x] = static_cast<uint16_t>(0x100 + 16 * y + x);
    }
    ASSERT_EQ(source->Unlock(locked.lpSurface), DD_OK);
    // The source pixel each destination pixel should show: the one under its centre.
    const auto expected = [](int dx, int dy, const RECT& to) {
        const int w = to.right - to.left;
        const int h = to.bottom - to.top;
        // The centre of a destination pixel lies half a pixel in; doubling both sides keeps that
        // half in whole numbers. For a target 7 wide, offset 3 gives (2 * 3 + 1) * 4 / 14 = 2.
        // Shrunk to a width of 2, the offsets 0 and 1 take source columns 1 and 3, and a single
        // pixel takes column 2.
        const int sx = ((2 * (dx - to.left) + 1) * 4) / (2 * w);
        const int sy = ((2 * (dy - to.top) + 1) * 4) / (2 * h);
        return static_cast<uint16_t>(0x100 + 16 * sy + sx);
    };
    struct Case {
        const char* name;
        RECT to;
        HRESULT result;
    };
    // The destination is 8 x 8. A target rectangle that leaves it, even by one pixel, is refused
    // as a whole and not clipped, unlike the rectangle of a colour fill.
    const Case cases[] = {
        {"same size: a copy", {2, 2, 6, 6}, DD_OK},
        {"twice as large", {0, 0, 8, 8}, DD_OK},
        {"stretched unevenly", {1, 0, 8, 3}, DD_OK},
        {"shrunk to half", {3, 5, 5, 7}, DD_OK},
        {"one pixel", {7, 7, 8, 8}, DD_OK},
        {"past the right edge", {4, 0, 9, 4}, DDERR_INVALIDRECT},
        {"past the bottom edge", {0, 4, 4, 9}, DDERR_INVALIDRECT},
        {"empty", {2, 2, 2, 6}, DDERR_INVALIDRECT},
        {"negative corner", {-1, 0, 4, 4}, DDERR_INVALIDRECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirectDrawSurface* dest = Offscreen(8, 8);
        RECT to = c.to;
        EXPECT_EQ(dest->Blt(&to, source, nullptr, DDBLT_WAIT, nullptr), c.result);
        const std::vector<uint8_t> bytes = ReadAll(dest);
        if (c.result != DD_OK) {
            EXPECT_EQ(CountNonZeroPixels16(bytes), 0);  // nothing written
        } else {
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    uint16_t pixel = 0;
                    // Copying the two bytes out avoids reading a byte buffer through a pointer of
                    // another type.
                    std::memcpy(&pixel, bytes.data() + static_cast<size_t>((y * 8 + x) * 2), 2);
                    const bool inside = x >= to.left && x < to.right && y >= to.top && y < to.bottom;
                    // The smallest source value is 0x100, so a zero can only be a pixel that was
                    // not written. Every pixel outside the target has to be one.
                    ASSERT_EQ(pixel, inside ? expected(x, y, to) : 0) << x << "," << y;
                }
            }
        }
        dest->Release();
    }
    source->Release();
}

}  // namespace
