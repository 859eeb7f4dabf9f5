// The display object: cooperative levels, display modes from the offered list and the pixel
// layout a depth gives, primary surfaces, malformed descriptions, faults on demand and
// vertical blank waits.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/testhooks/Faults.h"
#include "tests/platform/DirectDrawTestSupport.h"

namespace {

using ddraw_test::DirectDrawTest;

using DisplayObjectTest = DirectDrawTest;

// With chain set, this asks for a flip chain of one front and one back buffer; the count only
// matters together with its DDSD_BACKBUFFERCOUNT flag. No size or pixel format is named, so the
// display decides both.
DDSURFACEDESC PrimaryDesc(bool chain) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | (chain ? DDSD_BACKBUFFERCOUNT : 0u);
    d.dwBackBufferCount = chain ? 1 : 0;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | (chain ? DDSCAPS_FLIP | DDSCAPS_COMPLEX : 0u);
    return d;
}

TEST_F(DisplayObjectTest, TheExclusiveLevelNeedsAWindowAndIsHeldByOneObjectAtATime) {
    // Exclusive without a window, exclusive without full screen and no flags at all are each
    // refused. The valid request after them still succeeds, so a refused call leaves nothing
    // behind that blocks a later one.
    EXPECT_EQ(dd2->SetCooperativeLevel(nullptr, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
    EXPECT_EQ(dd2->SetCooperativeLevel(window, DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
    EXPECT_EQ(dd2->SetCooperativeLevel(window, 0), DDERR_INVALIDPARAMS);
    ASSERT_EQ(dd2->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT),
              DD_OK);
    IDirectDraw* second = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &second, nullptr), DD_OK);
    EXPECT_EQ(second->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE),
              DDERR_EXCLUSIVEMODEALREADYSET);
    // The normal level needs no window and is open to this object even while the other one holds
    // the exclusive level.
    EXPECT_EQ(second->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    // The holder has to step down first; only then can the second object's same request, refused
    // above, succeed.
    ASSERT_EQ(dd2->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    EXPECT_EQ(second->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    // The last release of the holder gives the level up.
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(dd2->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
}

TEST_F(DisplayObjectTest, DisplayModesComeFromTheOfferedListAndNeedTheExclusiveLevel) {
    // The mode itself is offered, as the same call two lines down shows. What fails here is the
    // missing level, which has an error of its own, apart from DDERR_INVALIDMODE.
    EXPECT_EQ(dd2->SetDisplayMode(640, 480, 16, 0, 0), DDERR_NOEXCLUSIVEMODE);
    ASSERT_EQ(dd2->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    EXPECT_EQ(dd2->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
    VvDisplayMode mode{};
    ASSERT_TRUE(VvCurrentDisplayMode(&mode));
    EXPECT_EQ(mode.width, 640);
    EXPECT_EQ(mode.bitsPerPixel, 16);
    // The exclusive level is held from here on, so these refusals come from the list alone.
    EXPECT_EQ(dd2->SetDisplayMode(700, 500, 16, 0, 0), DDERR_INVALIDMODE);
    EXPECT_EQ(dd2->SetDisplayMode(640, 480, 15, 0, 0), DDERR_INVALIDMODE);  // not offered by default
    // Setting a list replaces the offered modes instead of adding to them: 700 x 500 now works and
    // 640 x 480, accepted above, does not. The call through dd also shows that it shares the level
    // taken through dd2.
    VvSetDisplayModes({{700, 500, 16}});
    EXPECT_EQ(dd->SetDisplayMode(700, 500, 16), DD_OK);
    EXPECT_EQ(dd2->SetDisplayMode(640, 480, 16, 0, 0), DDERR_INVALIDMODE);
    VvResetDisplayModes();
    // A refusal covers one exact combination of size and depth, so 800 x 600 stays available at 16
    // bits.
    VvRefuseDisplayMode(800, 600, 32);
    EXPECT_EQ(dd2->SetDisplayMode(800, 600, 32, 0, 0), DDERR_INVALIDMODE);
    EXPECT_EQ(dd2->SetDisplayMode(800, 600, 16, 0, 0), DD_OK);
    // Leaving the exclusive level gives the desktop its own mode back.
    ASSERT_EQ(dd2->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    // A false result means that no mode is set; the null argument asks for that answer alone.
    EXPECT_FALSE(VvCurrentDisplayMode(nullptr));
}

TEST_F(DisplayObjectTest, TheDefaultModesAreTheDesktopsOwnAndCommonSizesOfEachShape) {
    // A desktop size, then the mode asked for on that desktop and the answer it should get. The
    // same mode can be right on one desktop and wrong on another, as 1000 x 700 shows.
    struct Case {
        int32_t desktopWidth, desktopHeight;
        DWORD width, height, bits;
        HRESULT result;
    };
    const Case cases[] = {
        {1280, 1024, 1024, 576, 16, DD_OK},  // 16:9 movies have a mode of their own
        {1280, 1024, 1280, 720, 32, DD_OK},
        {1280, 1024, 1920, 1080, 16, DD_OK},
        {1280, 1024, 1440, 900, 16, DD_OK},             // 16:10
        {1280, 1024, 1152, 864, 8, DD_OK},              // larger 4:3
        {1280, 1024, 800, 448, 16, DDERR_INVALIDMODE},  // no display offers the frame's odd size
        {1280, 1024, 1024, 576, 15, DDERR_INVALIDMODE},
        {1000, 700, 1000, 700, 16, DD_OK},  // the desktop's own size, whatever it is
        {1000, 700, 1000, 700, 32, DD_OK},
        {1000, 700, 1000, 700, 24, DDERR_INVALIDMODE},
        {1280, 1024, 1000, 700, 16, DDERR_INVALIDMODE},  // not once the desktop is another size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits << " on "
                                        << c.desktopWidth << "x" << c.desktopHeight);
        // Starting from the selected settings changes the desktop's size and leaves every other
        // setting as it was.
        VvScreenSettings settings = VvSelectedScreen();
        settings.desktopWidth = c.desktopWidth;
        settings.desktopHeight = c.desktopHeight;
        ASSERT_TRUE(VvSelectScreen(settings));
        ASSERT_EQ(dd2->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
        EXPECT_EQ(dd2->SetDisplayMode(c.width, c.height, c.bits, 0, 0), c.result);
        VvDisplayMode mode{};
        // A refused mode must leave no current mode at all. This holds only because each round
        // ends at the normal level, which drops the mode of the round before.
        EXPECT_EQ(VvCurrentDisplayMode(&mode), c.result == DD_OK);
        if (c.result == DD_OK) {
            EXPECT_EQ(mode.width, static_cast<int32_t>(c.width));
            EXPECT_EQ(mode.height, static_cast<int32_t>(c.height));
        }
        ASSERT_EQ(dd2->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    }
    // A list that is set holds only what it names: not even the desktop's size.
    VvSetDisplayModes({{640, 480, 16}});
    ASSERT_EQ(dd2->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    // The last case left the desktop at 1280 x 1024, so this asks for the desktop's own size. It
    // is refused while the list is set and accepted again after the reset, with the exclusive
    // level held throughout.
    EXPECT_EQ(dd2->SetDisplayMode(1280, 1024, 16, 0, 0), DDERR_INVALIDMODE);
    EXPECT_EQ(dd2->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
    VvResetDisplayModes();
    EXPECT_EQ(dd2->SetDisplayMode(1280, 1024, 16, 0, 0), DD_OK);
}

TEST_F(DisplayObjectTest, AModesDepthPicksThePrimarysPixelLayout) {
    // The layout selected for the display, the depth of the mode and the layout the primary should
    // get. The selected layout wins when it has the mode's depth, as Rgb555 does at 16 bits and
    // Argb8888 at 32. Otherwise the depth decides: with Rgb565 selected, 15 bits give Rgb555, 24
    // and 32 give Xrgb8888, and 8 give Palette8.
    struct Case {
        VvPixelLayout chosen;
        int bits;
        VvPixelLayout expected;
    };
    const Case cases[] = {
        {VvPixelLayout::Rgb565, 16, VvPixelLayout::Rgb565},
        {VvPixelLayout::Rgb555, 16, VvPixelLayout::Rgb555},
        {VvPixelLayout::Rgb565, 15, VvPixelLayout::Rgb555},
        {VvPixelLayout::Rgb565, 32, VvPixelLayout::Xrgb8888},
        {VvPixelLayout::Rgb565, 24, VvPixelLayout::Xrgb8888},
        {VvPixelLayout::Argb8888, 32, VvPixelLayout::Argb8888},
        {VvPixelLayout::Rgb565, 8, VvPixelLayout::Palette8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "chosen " << static_cast<int>(c.chosen) << " bits " << c.bits);
        VvScreenSettings settings = VvSelectedScreen();
        settings.displayLayout = c.chosen;
        ASSERT_TRUE(VvSelectScreen(settings));
        // A list of just this mode makes every depth in the table available, 15 bits included,
        // which the default list does not offer.
        VvSetDisplayModes({{512, 384, c.bits}});
        ASSERT_EQ(dd2->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
        ASSERT_EQ(dd2->SetDisplayMode(512, 384, static_cast<DWORD>(c.bits), 0, 0), DD_OK);
        DDSURFACEDESC d = PrimaryDesc(true);
        IDirectDrawSurface* front = nullptr;
        ASSERT_EQ(dd2->CreateSurface(&d, &front, nullptr), DD_OK);
        // The request is overwritten with what the surface really has. Layouts of equal bit count
        // differ only in their masks, so the count alone would not tell Rgb565 from Rgb555, or
        // Xrgb8888 from Argb8888.
        ASSERT_EQ(front->GetSurfaceDesc(&d), DD_OK);
        const DDPIXELFORMAT expected = VvPixelFormatOf(c.expected);
        EXPECT_EQ(d.dwWidth, 512u);
        EXPECT_EQ(d.dwHeight, 384u);
        EXPECT_EQ(d.ddpfPixelFormat.dwFlags, expected.dwFlags);
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, expected.dwRGBBitCount);
        EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, expected.dwRBitMask);
        EXPECT_EQ(d.ddpfPixelFormat.dwGBitMask, expected.dwGBitMask);
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBAlphaBitMask, expected.dwRGBAlphaBitMask);
        // Each round gives up its primary and then the level, so that the next one can select
        // another layout and start from the same state.
        front->Release();
        ASSERT_EQ(dd2->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    }
}

TEST_F(DisplayObjectTest, AWindowedPrimaryIsTheDesktopAndAFlipChainNeedsFullScreen) {
    DDSURFACEDESC d = PrimaryDesc(false);
    IDirectDrawSurface* primary = nullptr;
    // Even a primary without a back buffer needs some cooperative level to be set first; the
    // normal one is enough, as the next lines show.
    EXPECT_EQ(dd2->CreateSurface(&d, &primary, nullptr), DDERR_NOCOOPERATIVELEVELSET);
    ASSERT_EQ(dd2->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
    ASSERT_EQ(dd2->CreateSurface(&d, &primary, nullptr), DD_OK);
    ASSERT_EQ(primary->GetSurfaceDesc(&d), DD_OK);
    EXPECT_EQ(d.dwWidth, 1280u);
    EXPECT_EQ(d.dwHeight, 1024u);
    // 0xF800 is the top five of 16 bits, the red mask of 5-6-5 pixels.
    EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, 0xF800u);
    primary->Release();

    // GetSurfaceDesc has filled the structure with the surface's own values, so the next request
    // has to be built anew. The same applies after each change made below.
    d = PrimaryDesc(true);
    EXPECT_EQ(dd2->CreateSurface(&d, &primary, nullptr), DDERR_NOEXCLUSIVEMODE);
    ASSERT_EQ(dd2->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    // One back buffer is the supported chain; asking for two fails even at the exclusive level.
    d.dwBackBufferCount = 2;
    EXPECT_EQ(dd2->CreateSurface(&d, &primary, nullptr), DDERR_UNSUPPORTED);
    d = PrimaryDesc(true);
    // A primary takes its size from the display, so a request that names a width is refused.
    d.dwFlags |= DDSD_WIDTH;
    d.dwWidth = 100;
    EXPECT_EQ(dd2->CreateSurface(&d, &primary, nullptr), DDERR_INVALIDPARAMS);
    // Full screen without a mode: the chain has the desktop's size.
    d = PrimaryDesc(true);
    ASSERT_EQ(dd2->CreateSurface(&d, &primary, nullptr), DD_OK);
    ASSERT_EQ(primary->GetSurfaceDesc(&d), DD_OK);
    EXPECT_EQ(d.dwWidth, 1280u);
    primary->Release();
}

TEST_F(DisplayObjectTest, MalformedSurfaceDescriptionsAreRefused) {
    // One call to CreateSurface: the description, the outer object passed with it and the result
    // expected. The name labels the failure output.
    struct Case {
        const char* name;
        DDSURFACEDESC desc;
        IUnknown* outer;
        HRESULT expected;
    };
    // The base for all cases: a 16 x 16 off-screen surface without a pixel format. Each bad case
    // copies it and spoils one thing.
    DDSURFACEDESC good{};
    good.dwSize = sizeof good;
    good.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    good.dwWidth = 16;
    good.dwHeight = 16;
    good.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    std::vector<Case> cases;
    DDSURFACEDESC d = good;
    d.dwSize = 100;
    cases.push_back({"size field", d, nullptr, DDERR_INVALIDPARAMS});
    // The description is good here; the non-null outer object alone causes the refusal.
    cases.push_back({"outer object", good, reinterpret_cast<IUnknown*>(dd), DDERR_INVALIDPARAMS});
    d = good;
    // dwHeight still holds 16, but without DDSD_HEIGHT the field does not count as given.
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH;
    cases.push_back({"no height", d, nullptr, DDERR_INVALIDPARAMS});
    d = good;
    d.dwWidth = 0;
    cases.push_back({"zero width", d, nullptr, DDERR_INVALIDPARAMS});
    d = good;
    // This shows that there is an upper limit below 20000, without fixing where it lies.
    d.dwWidth = 20000;
    cases.push_back({"huge width", d, nullptr, DDERR_INVALIDPARAMS});
    d = good;
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB;
    d.ddpfPixelFormat.dwRGBBitCount = 24;  // packed 24-bit pixels are not offered
    d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
    d.ddpfPixelFormat.dwGBitMask = 0xFF00;
    d.ddpfPixelFormat.dwBBitMask = 0xFF;
    cases.push_back({"24-bit packed format", d, nullptr, DDERR_INVALIDPIXELFORMAT});
    d = good;
    d.dwFlags |= DDSD_PIXELFORMAT;  // a pixel format of zeros
    cases.push_back({"empty pixel format", d, nullptr, DDERR_INVALIDPIXELFORMAT});
    d = good;
    d.ddsCaps.dwCaps |= DDSCAPS_FLIP;
    cases.push_back({"flip caps off screen", d, nullptr, DDERR_INVALIDPARAMS});
    // The untouched base must pass; otherwise the refusals above could have a cause common to all
    // of them.
    cases.push_back({"well formed", good, nullptr, DD_OK});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer starts as a non-null dummy, so finding null after a refusal proves that
        // CreateSurface cleared it. It must never be used before the call has replaced it.
        IDirectDrawSurface* s = reinterpret_cast<IDirectDrawSurface*>(1);
        EXPECT_EQ(dd2->CreateSurface(&c.desc, &s, c.outer), c.expected);
        if (c.expected == DD_OK) {
            ASSERT_NE(s, nullptr);
            s->Release();
        } else {
            EXPECT_EQ(s, nullptr);
        }
    }
    EXPECT_EQ(dd2->CreateSurface(nullptr, nullptr, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DisplayObjectTest, FaultsFailAChosenCallAfterSomeSuccesses) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = 8;
    d.dwHeight = 8;
    // The number is how many calls still succeed before the fault starts. With 2, the four calls
    // below give two successes and then two failures: the fault stays on and does not strike just
    // once.
    VvArmFault(VvFaultPoint::DrawCreateSurface, 2);
    std::vector<HRESULT> results;
    for (int i = 0; i < 4; ++i) {
        IDirectDrawSurface* s = nullptr;
        results.push_back(dd2->CreateSurface(&d, &s, nullptr));
        if (s) s->Release();
    }
    EXPECT_EQ(results, (std::vector<HRESULT>{DD_OK, DD_OK, DDERR_GENERIC, DDERR_GENERIC}));
    // A count of -1 disarms the fault point, and creation works again.
    VvArmFault(VvFaultPoint::DrawCreateSurface, -1);
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(dd2->CreateSurface(&d, &s, nullptr), DD_OK);
    s->Release();

    // With 0 the very next call fails.
    VvArmFault(VvFaultPoint::DirectDrawCreate, 0);
    IDirectDraw* none = nullptr;
    EXPECT_EQ(DirectDrawCreate(nullptr, &none, nullptr), DDERR_GENERIC);
    EXPECT_EQ(none, nullptr);
    // Each fault point is armed by itself; this one fails the query for the second interface until
    // all faults are reset.
    VvArmFault(VvFaultPoint::DrawQueryDirectDraw2, 0);
    void* second = nullptr;
    EXPECT_EQ(dd->QueryInterface(IID_IDirectDraw2, &second), E_NOINTERFACE);
    VvResetFaults();
    ASSERT_EQ(dd->QueryInterface(IID_IDirectDraw2, &second), S_OK);
    EXPECT_EQ(second, static_cast<void*>(dd2));  // one object behind both interfaces
    // The successful query added a reference. Both pointers are the same, so releasing through dd2
    // gives that reference back.
    dd2->Release();
}

TEST_F(DisplayObjectTest, DirectDrawCreateTakesOnlyTheDefaultDevice) {
    IDirectDraw* out = nullptr;
    // The contents are arbitrary: naming any device at all is what gets refused here. The two
    // calls after it each spoil another argument, the output pointer and the outer object.
    GUID device{1, 2, 3, {4}};
    EXPECT_EQ(DirectDrawCreate(&device, &out, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(DirectDrawCreate(nullptr, nullptr, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(DirectDrawCreate(nullptr, &out, reinterpret_cast<IUnknown*>(dd)), DDERR_INVALIDPARAMS);
}

TEST_F(DisplayObjectTest, AVerticalBlankWaitEndsWithinAFewRefreshes) {
    const auto start = std::chrono::steady_clock::now();
    // The limit below is ten times the expected 50 ms, so a busy machine does not fail the test
    // while a wait that hangs for long does.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dd2->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(500));  // three 60 Hz periods are 50 ms
    EXPECT_EQ(dd2->WaitForVerticalBlank(0, nullptr), DDERR_INVALIDPARAMS);
    // The value 1 is no real event; it only has to be non-null, since waiting by event is not
    // supported.
    EXPECT_EQ(dd2->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, reinterpret_cast<HANDLE>(1)), DDERR_UNSUPPORTED);
}

}  // namespace
