// The display manager: configuration errors, window data slots, the display mode ladder and its
// fall-backs (down to the desktop's mode, frames scaled to fit), a host that gives everything, the display
// depth of each format, presentation placement, client rectangle refreshes, frame surface templates and
// release.
#include "display/DDMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "display/DisplayModeLadder.h"
#include "engine/DebugLog.h"
#include "platform/testhooks/Faults.h"
#include "tests/display/DisplayTestSupport.h"

namespace {

using display_test::FreshDisplay;
using display_test::RecordingDirectDraw;
using display_test::ScopedClass;
using display_test::ScopedWindow;

// With a null name GetModuleHandleA returns the running executable's own handle. The manager looks
// up a window class by its name under the instance it is given, so this handle has to match the
// module under which the tests' classes are registered.
HINSTANCE Instance() {
    return GetModuleHandleA(nullptr);
}

// A manager configured as the engine does up to the window.
void ConfigureWithWindow(DDMgr& m, HWND window, int32_t width = 640, int32_t height = 480,
                         int32_t depth = 16) {
    // The size and the instance go in before the window, because SetWindow answers
    // ERR_NO_DISPLAY_SIZE or ERR_NO_INSTANCE without them.
    m.Reset();
    m.SetInstance(Instance());
    m.SetDisplaySize(width, height, depth);
    // A failed ASSERT returns from this helper and not from the calling test, which then runs on
    // with a manager that has no window.
    ASSERT_EQ(m.SetWindow(window), OK);
}

// Release returns the count that is left, so an AddRef paired with it reads the count without
// changing it. An object with one owner gives 1.
ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// Each test starts on a fresh simulated display. Armed faults are global to the process, so they
// are cleared in TearDown, which also runs after an ASSERT has left a test early.
class DDMgrTest : public ::testing::Test {
protected:
    void SetUp() override { FreshDisplay(); }
    void TearDown() override { VvResetFaults(); }
};

// ---------------------------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------------------------

TEST_F(DDMgrTest, SetWindowNeedsTheDisplaySizeFirstThenTheInstance) {
    ScopedClass windowClass("DDMgrOrderClass");
    ScopedWindow host(windowClass.name);
    DDMgr m;
    // The size check comes before the instance check: both are missing here and the size error is
    // the one reported.
    EXPECT_EQ(m.SetWindow(host.window), ERR_NO_DISPLAY_SIZE);  // even without an instance
    m.SetDisplaySize(640, 480, 16);
    EXPECT_EQ(m.SetWindow(host.window), ERR_NO_INSTANCE);
    m.SetInstance(Instance());
    EXPECT_EQ(m.SetWindow(host.window), OK);
    // Taking a host's window also fills in its window class, so both state bits are set by the one
    // call.
    EXPECT_EQ(m.state & (DDMGR_STATE_WINDOW | DDMGR_STATE_WINDOW_CLASS),
              DDMGR_STATE_WINDOW | DDMGR_STATE_WINDOW_CLASS);
    // The window stays the host's. Without this bit Release must not destroy it.
    EXPECT_EQ(m.owned & DDMGR_OWNS_WINDOW, 0u);
}

TEST_F(DDMgrTest, HostWindowClassMustBeFoundByItsNameUnderTheInstance) {
    const std::string longName(39, 'L');  // one more than the 38 characters read back
    ScopedClass tooLong(longName);
    ASSERT_NE(tooLong.atom, 0);
    ScopedWindow longWindow(longName);
    DDMgr m;
    m.SetInstance(Instance());
    m.SetDisplaySize(640, 480, 16);
    EXPECT_EQ(m.SetWindow(longWindow.window), ERR_WINDOW_CLASS);

    // The longest name that still fits, 38 characters, is accepted by the same manager that has
    // just failed, so an earlier error does not block a later SetWindow.
    ScopedClass fits(std::string(38, 'F'));
    ScopedWindow fitsWindow(fits.name);
    EXPECT_EQ(m.SetWindow(fitsWindow.window), OK);

    DDMgr other;
    // The window is the one accepted just above, so the instance alone makes the class lookup
    // fail.
    other.SetInstance(reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x7000)));  // another module
    other.SetDisplaySize(640, 480, 16);
    EXPECT_EQ(other.SetWindow(fitsWindow.window), ERR_WINDOW_CLASS);
}

// Behaves like the default procedure. What matters is its address, which differs from that of the
// class's procedure.
LRESULT SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(DDMgrTest, NotificationsGoToTheClassProcedureEvenForASubclassedWindow) {
    ScopedClass windowClass("DDMgrSubclassed");
    ScopedWindow host(windowClass.name);
    // Subclassing replaces the procedure of this one window and leaves the class as registered.
    // The manager reads the class, so the check below finds the class's procedure and not
    // SubclassProc.
    SetWindowLongPtrA(host.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc));
    DDMgr m;
    ConfigureWithWindow(m, host.window);
    EXPECT_EQ(m.windowClass.lpfnWndProc, &display_test::ClassProc);
}

TEST_F(DDMgrTest, OwnWindowNeedsAClassAndGetsAClientAreaOfTheFrameCentredOnTheScreen) {
    DDMgr m;
    m.SetInstance(Instance());
    m.SetDisplaySize(512, 384, 16);
    // A null window asks the manager to make its own, which it cannot do before SetWindowClass has
    // succeeded.
    EXPECT_EQ(m.SetWindow(nullptr), ERR_WINDOW_CLASS);
    EXPECT_EQ(m.SetWindowClass(nullptr), ERR_WINDOW_CLASS);
    // The name is looked up at once, so an unregistered class is refused here and not later when
    // the window is created.
    EXPECT_EQ(m.SetWindowClass("NoSuchClass"), ERR_WINDOW_CLASS);
    ScopedClass windowClass("DDMgrOwnWindow");
    ASSERT_EQ(m.SetWindowClass(windowClass.name.c_str()), OK);
    ASSERT_EQ(m.SetWindow(nullptr), OK);
    EXPECT_NE(m.owned & DDMGR_OWNS_WINDOW, 0u);
    // The rectangle is in screen coordinates, so its size is compared through differences and its
    // position is checked separately below.
    const RECT client = m.ClientRect();
    EXPECT_EQ(client.right - client.left, 512);
    EXPECT_EQ(client.bottom - client.top, 384);
    EXPECT_EQ(m.displayWidth, 512);
    EXPECT_EQ(m.displayHeight, 384);
    // The outer rectangle sits in the middle of the 1280 x 1024 desktop.
    RECT outer{0, 0, 512, 384};
    // Widens a 512 x 384 client area by the borders and caption of these styles. Left and top
    // become negative by the thickness of the frame. The styles must agree with those of the
    // manager's window, or the position check fails.
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_TOPMOST);
    const int32_t w = outer.right - outer.left;
    const int32_t h = outer.bottom - outer.top;
    // Adding the negative border offset to the client's left edge gives the left edge of the whole
    // window, which is what gets centred.
    EXPECT_EQ(client.left + outer.left, (1280 - w) / 2);
    EXPECT_EQ(client.top + outer.top, (1024 - h) / 2);

    // The handle is kept before Release so that the destroyed window can still be asked about
    // afterwards.
    HWND own = m.Window();
    EXPECT_EQ(m.Release(), OK);
    RECT gone;
    EXPECT_FALSE(GetClientRect(own, &gone));  // Release destroyed the window it made
}

// The index is either GWL_USERDATA or a byte offset into the extra bytes that the window's class
// reserves for each window.
struct WindowDataCase {
    int extraBytes;
    int32_t index;
    ResultCode expected;
};

// An offset has to be aligned, and the whole pointer has to fit in the extra bytes. With 8-byte
// pointers, offset 4 of 8 extra bytes would end at 12 and is refused. Offset 6 of 16 would end at
// 14 and fit, but is refused for its alignment. GWL_USERDATA needs no extra bytes, while the other
// negative indexes tried here are refused.
TEST_F(DDMgrTest, WindowDataIndexesMustNameAWholePointerSlot) {
    const int32_t pointer = static_cast<int32_t>(sizeof(LONG_PTR));
    const WindowDataCase cases[] = {
        {8, GWL_USERDATA, OK},
        {8, -4, ERR_BAD_WINDOW_INDEX},
        {8, -1, ERR_BAD_WINDOW_INDEX},
        {8, 2, ERR_BAD_WINDOW_INDEX},
        {8, 0, OK},
        // A pointer-sized slot at 4 fits 8 extra bytes only where pointers have 4 bytes.
        {8, 4, pointer == 4 ? OK : ERR_BAD_WINDOW_INDEX},
        {8, 8, ERR_BAD_WINDOW_INDEX},
        {16, 8, OK},
        {16, 6, ERR_BAD_WINDOW_INDEX},
        {0, 0, ERR_BAD_WINDOW_INDEX},
        {0, 4, ERR_BAD_WINDOW_INDEX},
        {0, GWL_USERDATA, OK},
    };
    // The number of extra bytes is fixed when a class is registered, so each case registers a
    // class of its own under a distinct name.
    int serial = 0;
    for (const WindowDataCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "extra " << c.extraBytes << " index " << c.index);
        ScopedClass windowClass("DDMgrData" + std::to_string(serial++), c.extraBytes);
        ScopedWindow host(windowClass.name);
        DDMgr m;
        ConfigureWithWindow(m, host.window);
        // A real address uses the full width of a pointer, so a store that cut it short would show
        // when the value is read back.
        const LONG_PTR value = reinterpret_cast<LONG_PTR>(&m);
        EXPECT_EQ(m.SetWindowData(c.index, value), c.expected);
        if (c.expected == OK) {
            EXPECT_EQ(GetWindowLongPtrA(host.window, c.index), value);
        }
    }
}

TEST_F(DDMgrTest, WindowDataNeedsAWindowAndReportsAFailedStore) {
    ScopedClass windowClass("DDMgrDataFail");
    DDMgr m;
    EXPECT_EQ(m.SetWindowData(GWL_USERDATA, 1), ERR_NO_WINDOW);
    // Made directly instead of through ScopedWindow, because the window is destroyed in the middle
    // of the test.
    HWND doomed = CreateWindowExA(0, windowClass.name.c_str(), "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200,
                                  nullptr, nullptr, Instance(), nullptr);
    ConfigureWithWindow(m, doomed);
    // A slot that held 0 takes the value: a zero return with no error is success.
    EXPECT_EQ(GetWindowLongPtrA(doomed, GWL_USERDATA), 0);
    EXPECT_EQ(m.SetWindowData(GWL_USERDATA, 1234), OK);
    DestroyWindow(doomed);
    // The manager still holds the handle, so this is not ERR_NO_WINDOW. The store into the
    // destroyed window fails, and this time the zero return comes with an error.
    EXPECT_EQ(m.SetWindowData(GWL_USERDATA, 99), ERR_SET_WINDOW_DATA);
}

TEST_F(DDMgrTest, DirectDrawObjectsAreCreatedOrQueriedOnlyWhenNotGiven) {
    DDMgr m;
    m.Reset();
    // The second interface is queried from the first, so there is nothing to ask before
    // SetDirectDraw.
    EXPECT_EQ(m.SetDirectDraw2(nullptr), ERR_NO_DIRECTDRAW);
    ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
    ASSERT_EQ(m.SetDirectDraw2(nullptr), OK);
    // Both objects were made by the manager for a null argument, so both carry an ownership bit
    // and Release has to give them back.
    EXPECT_EQ(m.owned & (DDMGR_OWNS_DIRECTDRAW | DDMGR_OWNS_DIRECTDRAW2),
              DDMGR_OWNS_DIRECTDRAW | DDMGR_OWNS_DIRECTDRAW2);
    EXPECT_NE(m.directDraw2, nullptr);
    EXPECT_EQ(m.Release(), OK);

    // Makes the next creation fail. A separate manager is used so that nothing from the first one
    // can stand in for the missing object.
    VvArmFault(VvFaultPoint::DirectDrawCreate, 0);
    DDMgr failing;
    failing.Reset();
    EXPECT_EQ(failing.SetDirectDraw(nullptr), ERR_DISPLAY);
    // A failed creation leaves the state bit clear, so later calls still see that there is no
    // DirectDraw object.
    EXPECT_EQ(failing.state & DDMGR_STATE_DIRECTDRAW, 0u);
}

TEST_F(DDMgrTest, AnUnconfiguredManagerRefusesDisplayWorkInsteadOfTouchingMissingObjects) {
    // Not even Reset has been called: the constructor alone must leave the pointers and flags in a
    // state that these calls can test.
    DDMgr fresh;
    EXPECT_EQ(fresh.DisplayDepth(), 0);
    EXPECT_EQ(fresh.WaitVerticalBlank(), ERR_DISPLAY);
    EXPECT_EQ(fresh.Flip(), OK);  // no back buffer: nothing to flip
    IDirectDrawSurface* frame = nullptr;
    EXPECT_EQ(fresh.CreateFrameSurface(8, 8, &frame, nullptr), ERR_DISPLAY);
    EXPECT_EQ(frame, nullptr);
    // DirectDraw is checked before the window. Once it is supplied below, the same two calls
    // report the missing window instead.
    EXPECT_EQ(fresh.SetupWindowed(), ERR_NO_DIRECTDRAW);
    EXPECT_EQ(fresh.SetupFullscreen(), ERR_NO_DIRECTDRAW);
    ASSERT_EQ(fresh.SetDirectDraw(nullptr), OK);
    EXPECT_EQ(fresh.SetupWindowed(), ERR_NO_WINDOW);
    EXPECT_EQ(fresh.SetupFullscreen(), ERR_NO_WINDOW);
    // A valid surface made outside the manager, so that the refusal below comes from the missing
    // primary and not from a null argument.
    IDirectDrawSurface* stranger = nullptr;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = 8;
    desc.dwHeight = 8;
    ASSERT_EQ(fresh.directDraw->CreateSurface(&desc, &stranger, nullptr), DD_OK);
    EXPECT_EQ(fresh.PresentSurface(stranger, 0), ERR_DISPLAY);  // no primary to present on
    stranger->Release();
    EXPECT_EQ(fresh.Release(), OK);
    EXPECT_EQ(fresh.Release(), OK);  // and again: nothing left to release
}

// ---------------------------------------------------------------------------------------------
// Full screen: the display mode ladder
// ---------------------------------------------------------------------------------------------

struct LadderCase {
    // The size of the movie's frames, followed by the display mode that is expected to be
    // requested for it.
    int32_t frameWidth, frameHeight;
    int modeWidth, modeHeight;
};

TEST_F(DDMgrTest, FullScreenChoosesTheModeFromTheFrameSize) {
    // The width picks the row and one pixel too many moves to the next: 320 fits the first row,
    // 321 goes to 400 x 300. In the 320 and 640 rows the height picks between two modes, such as
    // 640 x 400 and 640 x 480. A frame beyond the last row still gets 1024 x 768. For -5 x 1000
    // the width takes the first row, and 1000 is above 200, hence 320 x 240.
    const LadderCase cases[] = {
        {300, 100, 320, 200},  {320, 200, 320, 200},   {320, 240, 320, 240},
        {321, 240, 400, 300},  {400, 300, 400, 300},   {401, 300, 512, 384},
        {512, 384, 512, 384},  {513, 400, 640, 400},   {640, 400, 640, 400},
        {640, 480, 640, 480},  {641, 480, 800, 600},   {800, 600, 800, 600},
        {801, 600, 1024, 768}, {1024, 768, 1024, 768}, {1280, 1024, 1024, 768},
        {-5, 1000, 320, 240},  // signed comparisons: a negative width takes the first row
    };
    ScopedClass windowClass("DDMgrLadder");
    ScopedWindow host(windowClass.name);
    for (const LadderCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameWidth << "x" << c.frameHeight);
        // A new recorder for each case, so the sizes of its lists count this case's calls alone.
        // It is declared before the manager and therefore outlives it.
        RecordingDirectDraw dd;
        DDMgr m;
        ConfigureWithWindow(m, host.window, c.frameWidth, c.frameHeight, 16);
        ASSERT_EQ(m.SetDirectDraw(dd.AsDirectDraw()), OK);
        // Queries the second interface from the recorder, which adds a reference to it. The
        // reference check after Release relies on that being given back.
        ASSERT_EQ(m.SetDirectDraw2(nullptr), OK);
        ASSERT_EQ(m.SetupFullscreen(), OK);
        // One request means that the first choice was accepted and no fall-back was tried.
        ASSERT_EQ(dd.modes.size(), 1u);
        EXPECT_EQ(dd.modes[0], std::make_tuple(c.modeWidth, c.modeHeight, 16));
        EXPECT_EQ(m.displayWidth, c.modeWidth);
        EXPECT_EQ(m.displayHeight, c.modeHeight);
        const RECT client = m.ClientRect();
        EXPECT_EQ(client.right, c.modeWidth);  // the back buffer of the new mode
        EXPECT_EQ(client.bottom, c.modeHeight);
        EXPECT_NE(m.back, nullptr);
        // The cooperative level is set once during set-up, since exclusive full-screen access is
        // needed before the mode can be changed.
        ASSERT_EQ(dd.levels.size(), 1u);
        EXPECT_EQ(dd.levels[0], DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT);
        EXPECT_EQ(m.Release(), OK);
        EXPECT_EQ(dd.levels.back(), DDSCL_NORMAL);  // the level is put back, the mode is not
        EXPECT_EQ(dd.references, 1);                // the queried interface was released
        // Both flag words are empty again, so the manager can be configured for another playback.
        EXPECT_EQ(m.state, 0u);
        EXPECT_EQ(m.owned, 0u);
    }
}

TEST_F(DDMgrTest, ARefusedModeFallsBackTo640x480ThenToTheDesktopsMode) {
    ScopedClass windowClass("DDMgrFallback");
    ScopedWindow host(windowClass.name);
    {
        SCOPED_TRACE("800 x 600 refused");
        RecordingDirectDraw dd;
        dd.refused = {{800, 600}};
        DDMgr m;
        ConfigureWithWindow(m, host.window, 800, 600, 16);
        ASSERT_EQ(m.SetDirectDraw(dd.AsDirectDraw()), OK);
        // SetDirectDraw2 has not been called here, so the set-up has to manage with the first
        // interface that it was given.
        ASSERT_EQ(m.SetupFullscreen(), OK);
        // The refused 800 x 600 is in the list as well, because the recorder notes requests and
        // not just the modes that were set.
        ASSERT_EQ(dd.modes.size(), 2u);
        EXPECT_EQ(dd.modes[1], std::make_tuple(640, 480, 16));
        // The display size follows the fall-back and no longer names the mode that was refused.
        EXPECT_EQ(m.DisplayWidth(), 640);
        EXPECT_EQ(m.displayHeight, 480);
        EXPECT_EQ(m.ClientRect().right, 640);
        (void)m.Release();  // cleanup only: the checks are made
    }
    {
        SCOPED_TRACE("640 x 400 refused");
        RecordingDirectDraw dd;
        dd.refused = {{640, 400}};
        DDMgr m;
        ConfigureWithWindow(m, host.window, 640, 400, 16);
        ASSERT_EQ(m.SetDirectDraw(dd.AsDirectDraw()), OK);
        ASSERT_EQ(m.SetupFullscreen(), OK);
        EXPECT_EQ(dd.modes.size(), 1u);  // nothing else is tried
        // The display size keeps the requested 640 x 400 although that mode was not set, while the
        // client rectangle shows the real 1280 x 1024 buffer. Code that needs the true size of the
        // back buffer has to use the client rectangle.
        EXPECT_EQ(m.DisplayWidth(), 640);
        EXPECT_EQ(m.displayHeight, 400);
        // The flip chain is made in the mode that is current: the desktop's.
        EXPECT_EQ(m.ClientRect().right, 1280);
        EXPECT_EQ(m.ClientRect().bottom, 1024);
        (void)m.Release();  // cleanup only: the checks are made
    }
    {
        SCOPED_TRACE("800 x 600 and 640 x 480 refused");
        RecordingDirectDraw dd;
        dd.refused = {{800, 600}, {640, 480}};
        DDMgr m;
        ConfigureWithWindow(m, host.window, 800, 600, 16);
        ASSERT_EQ(m.SetDirectDraw(dd.AsDirectDraw()), OK);
        ASSERT_EQ(m.SetupFullscreen(), OK);
        EXPECT_EQ(dd.modes.size(), 2u);  // nothing after 640 x 480 is asked for
        // As above, these hold the last mode asked for and not the size of the desktop.
        EXPECT_EQ(m.DisplayWidth(), 640);
        EXPECT_EQ(m.displayHeight, 480);
        // The flip chain is the desktop's; the frames are scaled onto it.
        EXPECT_EQ(m.ClientRect().right, 1280);
        EXPECT_EQ(m.ClientRect().bottom, 1024);
        // Set when the frames have to be fitted to a back buffer that the ladder did not choose.
        // PresentSurface then stretches them instead of copying them one to one.
        EXPECT_TRUE(m.scaleFrames);
        EXPECT_NE(m.primary, nullptr);
        EXPECT_EQ(m.Release(), OK);
    }
}

TEST_F(DDMgrTest, AHostThatGivesEverythingKeepsItsLevelModeAndObjects) {
    ScopedClass windowClass("DDMgrHostAll");
    ScopedWindow host(windowClass.name);
    RecordingDirectDraw dd;
    // The host prepares its level, mode and flip chain before the manager exists, in the order
    // DirectDraw needs: exclusive level, then mode, then the complex primary surface with its back
    // buffer.
    ASSERT_EQ(dd.SetCooperativeLevel(host.window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    ASSERT_EQ(dd.SetDisplayMode(800, 600, 16, 0, 0), DD_OK);
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.dwBackBufferCount = 1;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    IDirectDrawSurface* primary = nullptr;
    ASSERT_EQ(dd.CreateSurface(&desc, &primary, nullptr), DD_OK);
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    IDirectDrawSurface* back = nullptr;
    ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    // Counted after the host's own calls, so that any growth from here on is the manager's doing.
    const size_t levelsBefore = dd.levels.size();
    const size_t modesBefore = dd.modes.size();
    // The baseline for the check after Release: the manager may hold references meanwhile but must
    // leave the count as it found it.
    const ULONG primaryReferences = References(primary);

    DDMgr m;
    // The frame is 640 x 480 in an 800 x 600 mode, so a manager that ran its ladder would ask for
    // another mode and be noticed.
    ConfigureWithWindow(m, host.window, 640, 480, 16);
    ASSERT_EQ(m.SetDirectDraw(dd.AsDirectDraw()), OK);
    ASSERT_EQ(m.SetDirectDraw2(dd.AsDirectDraw2()), OK);
    ASSERT_EQ(m.SetSurfaces(primary, back), OK);
    // Tells the manager that the host has already set the cooperative level. The set-up then
    // leaves the level alone, and Release does not put it back to normal.
    ASSERT_EQ(m.SetHostCooperativeLevel(1), OK);
    // A null format is accepted. The depth of 16 checked below then has to come from the display
    // itself.
    ASSERT_EQ(m.SetPixelFormat(nullptr), OK);
    ASSERT_EQ(m.SetupFullscreen(), OK);
    EXPECT_EQ(dd.levels.size(), levelsBefore);
    EXPECT_EQ(dd.modes.size(), modesBefore);
    EXPECT_EQ(m.ClientRect().right, 800);  // from the host's back buffer
    EXPECT_EQ(m.ClientRect().bottom, 600);
    EXPECT_EQ(m.DisplayDepth(), 16);
    // This word also records that the full-screen set-up was done. Equality, and not a test of
    // single bits, shows that no ownership bit is set beside it.
    EXPECT_EQ(m.owned, DDMGR_FULLSCREEN_DONE);

    EXPECT_EQ(m.Release(), OK);
    // Borrowed pointers are forgotten as well, so nothing in the manager can reach the host's
    // objects after Release.
    EXPECT_EQ(m.primary, nullptr);
    EXPECT_EQ(m.back, nullptr);
    EXPECT_EQ(m.directDraw, nullptr);
    EXPECT_EQ(m.directDraw2, nullptr);
    EXPECT_EQ(m.state, 0u);
    EXPECT_EQ(m.owned, 0u);
    EXPECT_EQ(dd.levels.size(), levelsBefore);
    EXPECT_EQ(dd.references, 1);
    EXPECT_EQ(References(primary), primaryReferences);
    EXPECT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);  // still the host's working chain
    primary->Release();
    dd.SetCooperativeLevel(nullptr, DDSCL_NORMAL);
}

TEST_F(DDMgrTest, ReleaseStopsAtAFailedLevelChangeAndASecondReleaseGoesOn) {
    ScopedClass windowClass("DDMgrReleaseFail");
    ScopedWindow host(windowClass.name);
    DDMgr m;
    ConfigureWithWindow(m, host.window);
    ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
    ASSERT_EQ(m.SetupFullscreen(), OK);
    // Armed after the set-up, which changes the level itself and would otherwise meet the fault
    // first.
    VvArmFault(VvFaultPoint::DrawSetCooperativeLevel, 0);
    EXPECT_EQ(m.Release(), ERR_DISPLAY);
    // Release gives back the primary before it restores the level, so the primary is already gone
    // when the level change fails. Its pointer must be cleared at that moment, or the second
    // Release would free it again.
    EXPECT_EQ(m.primary, nullptr);
    EXPECT_NE(m.directDraw, nullptr);  // the later steps are left
    VvResetFaults();
    EXPECT_EQ(m.Release(), OK);  // the primary is not released twice (ASan would see it)
    EXPECT_EQ(m.directDraw, nullptr);
    // The function returns false when no full-screen mode is current, so the second Release has
    // also brought back the desktop.
    EXPECT_FALSE(VvCurrentDisplayMode(nullptr));
}

// ---------------------------------------------------------------------------------------------
// Windowed set-up, display depth, templates
// ---------------------------------------------------------------------------------------------

struct DepthCase {
    VvPixelLayout layout;
    int32_t depth;
};

TEST_F(DDMgrTest, DisplayDepthFollowsTheDisplaysSignificantBits) {
    // The depth counts the bits that carry colour: 5 + 6 + 5 = 16, 5 + 5 + 5 = 15, and 24 for a
    // 32-bit pixel with 8 unused bits. The layout with alpha and the palette layout give 0, the
    // same answer as having no primary.
    const DepthCase cases[] = {
        {VvPixelLayout::Rgb565, 16},  {VvPixelLayout::Rgb555, 15},  {VvPixelLayout::Xrgb8888, 24},
        {VvPixelLayout::Argb8888, 0}, {VvPixelLayout::Palette8, 0},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        // Replaces the display made in SetUp by one with this case's layout, before the manager
        // creates anything on it.
        FreshDisplay(c.layout);
        ScopedClass windowClass("DDMgrDepth");
        ScopedWindow host(windowClass.name);
        DDMgr m;
        ConfigureWithWindow(m, host.window);
        ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
        EXPECT_EQ(m.DisplayDepth(), 0);  // no primary yet
        ASSERT_EQ(m.SetupWindowed(), OK);
        EXPECT_EQ(m.DisplayDepth(), c.depth);
        EXPECT_EQ(m.state & DDMGR_STATE_PIXEL_FORMAT, 0u);  // the windowed set-up does not set it
        // Frame surfaces get the display's format even though the windowed set-up made the primary.
        IDirectDrawSurface* frame = nullptr;
        ASSERT_EQ(m.CreateFrameSurface(64, 32, &frame, nullptr), OK);
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        ASSERT_EQ(frame->GetSurfaceDesc(&desc), DD_OK);
        const DDPIXELFORMAT expected = VvPixelFormatOf(c.layout);
        // The size of a stored pixel is compared and not the depth: for Xrgb8888 this is 32,
        // although DisplayDepth gives 24.
        EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, expected.dwRGBBitCount);
        EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, expected.dwRBitMask);
        EXPECT_EQ(desc.dwWidth, 64u);
        // Frame surfaces are plain surfaces in system memory.
        EXPECT_EQ(desc.ddsCaps.dwCaps & (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY),
                  DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
        frame->Release();
        (void)m.Release();  // cleanup only: the checks are made
    }
}

TEST_F(DDMgrTest, AManagerUsedAgainGivesFrameSurfacesTheFormatOfTheDisplayNow) {
    ScopedClass windowClass("DDMgrReused");
    ScopedWindow host(windowClass.name);
    DDMgr m;
    ConfigureWithWindow(m, host.window);
    ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
    ASSERT_EQ(m.SetupFullscreen(), OK);  // fills surfaceDesc from a 16-bit flip chain
    ASSERT_EQ(m.Release(), OK);

    // The display changes from 16 to 32 bits per pixel between the two playbacks, so a format left
    // over from the first would be wrong now.
    FreshDisplay(VvPixelLayout::Xrgb8888);
    ConfigureWithWindow(m, host.window);  // Reset keeps surfaceDesc from the first playback
    ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
    ASSERT_EQ(m.SetupWindowed(), OK);
    EXPECT_EQ(m.DisplayDepth(), 24);
    IDirectDrawSurface* frame = nullptr;
    ASSERT_EQ(m.CreateFrameSurface(640, 480, &frame, nullptr), OK);
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(frame->GetSurfaceDesc(&desc), DD_OK);
    // A surface made from the old description would have 16 bits here.
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);
    EXPECT_EQ(m.PresentSurface(frame, 0), OK);
    frame->Release();
    (void)m.Release();  // cleanup only: the checks are made
}

TEST_F(DDMgrTest, WindowedSetUpClearsTheClientAreaOfTheDesktop) {
    ScopedClass windowClass("DDMgrWindowed");
    ScopedWindow host(windowClass.name, 100, 80, 660, 500);
    DDMgr m;
    ConfigureWithWindow(m, host.window);
    ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
    ASSERT_EQ(m.SetupWindowed(), OK);
    // The windowed set-up made the primary and changed the cooperative level itself, so Release
    // has to undo both.
    EXPECT_EQ(m.owned & (DDMGR_OWNS_PRIMARY | DDMGR_OWNS_LEVEL), DDMGR_OWNS_PRIMARY | DDMGR_OWNS_LEVEL);
    // The newest picture comes last in the recording. It should be the clearing of the client
    // area, in screen coordinates and no wider than that area.
    const std::vector<VvScreenPicture> pictures = VvScreenRecording();
    ASSERT_FALSE(pictures.empty());
    const RECT client = m.ClientRect();
    EXPECT_EQ(pictures.back().area.left, client.left);
    EXPECT_EQ(pictures.back().width, client.right - client.left);
    EXPECT_FALSE(pictures.back().fullScreen);
    (void)m.Release();  // cleanup only: the checks are made
}

TEST_F(DDMgrTest, HostPixelFormatIsAnalysedAndGivenToFrameSurfacesOfAFullScreenChain) {
    ScopedClass windowClass("DDMgrHostFormat");
    ScopedWindow host(windowClass.name);
    DDMgr m;
    ConfigureWithWindow(m, host.window, 640, 480, 32);
    const DDPIXELFORMAT format = VvPixelFormatOf(VvPixelLayout::Xrgb8888);
    ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
    ASSERT_EQ(m.SetPixelFormat(&format), OK);
    // The analysis counts significant bits, so a 32-bit pixel with three 8-bit colours gives 24.
    EXPECT_EQ(m.pixelFormat.bitsPerPixel, 24);
    ASSERT_EQ(m.SetupFullscreen(), OK);
    IDirectDrawSurface* frame = nullptr;
    ASSERT_EQ(m.CreateFrameSurface(640, 480, &frame, nullptr), OK);
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(frame->GetSurfaceDesc(&desc), DD_OK);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);
    EXPECT_EQ(m.PresentSurface(frame, 0), OK);  // same format as the 32-bit mode's back buffer
    frame->Release();
    (void)m.Release();  // cleanup only: the checks are made
}

// ---------------------------------------------------------------------------------------------
// Presentation
// ---------------------------------------------------------------------------------------------

// The rectangle of non-zero pixels of a 16-bit surface.
RECT PaintedArea(IDirectDrawSurface* surface) {
    // Scans the locked surface and widens a rectangle around each non-zero pixel. Right and bottom
    // are exclusive: pixels 64 to 575 give left 64 and right 576. Callers must paint in a non-zero
    // colour on a zero background, and the surface must have 16-bit pixels.
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    EXPECT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    // Starts inside out, so the first painted pixel sets all four sides. If nothing is painted,
    // right and bottom stay -1, which callers can test for.
    RECT r{1 << 30, 1 << 30, -1, -1};
    const auto* base = static_cast<const uint8_t*>(desc.lpSurface);
    for (DWORD y = 0; y < desc.dwHeight; ++y) {
        // The pitch is in bytes and may be larger than the width of a row in pixels, so the row is
        // found from the byte pointer before the cast.
        const auto* row = reinterpret_cast<const uint16_t*>(base + static_cast<ptrdiff_t>(y) * desc.lPitch);
        for (DWORD x = 0; x < desc.dwWidth; ++x) {
            if (row[x] == 0) continue;
            r.left = std::min<LONG>(r.left, static_cast<LONG>(x));
            r.top = std::min<LONG>(r.top, static_cast<LONG>(y));
            r.right = std::max<LONG>(r.right, static_cast<LONG>(x) + 1);
            r.bottom = std::max<LONG>(r.bottom, static_cast<LONG>(y) + 1);
        }
    }
    // A surface that stayed locked could not be painted on or flipped by the caller afterwards.
    surface->Unlock(desc.lpSurface);
    return r;
}

// The client rectangle is forced onto the manager after the set-up. The last two values are the
// expected upper left corner of the painted frame.
struct PlacementCase {
    const char* name;
    int32_t modeWidth, modeHeight;  // 0: windowed (no back buffer)
    int32_t frameWidth, frameHeight;
    RECT client;
    LONG x, y;
};

// A host's full-screen display: exclusive level, a mode and a flip chain of that size.
struct HostChain {
    // Builds the display that a host would hand over. The objects belong to this struct, and the
    // manager under test just borrows them.
    HostChain(HWND window, int32_t width, int32_t height) {
        DirectDrawCreate(nullptr, &dd, nullptr);
        dd->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&dd2));
        dd2->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(dd2->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height), 16, 0, 0),
                  DD_OK);
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.dwBackBufferCount = 1;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        EXPECT_EQ(dd2->CreateSurface(&desc, &primary, nullptr), DD_OK);
        DDSCAPS caps{DDSCAPS_BACKBUFFER};
        EXPECT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    }
    // The chain goes first and the level second, while the interface that sets it is still there.
    // The two interfaces are released last, in the reverse order of their creation.
    ~HostChain() {
        primary->Release();
        dd2->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
        dd2->Release();
        dd->Release();
    }
    IDirectDraw* dd = nullptr;
    IDirectDraw2* dd2 = nullptr;
    IDirectDrawSurface* primary = nullptr;
    IDirectDrawSurface* back = nullptr;
};

TEST_F(DDMgrTest, FramesAreCentredOnTheBackBufferOrPutAtTheClientCornerWithout) {
    // With a back buffer, x is left + (right - frame width) / 2, and y is found likewise. For the
    // client starting at 100 that is 100 + (740 - 512) / 2 = 214. In the odd case 129 / 2 gives 64
    // and 97 / 2 gives 48. Without a back buffer the frame goes to the client's corner unchanged.
    const PlacementCase cases[] = {
        {"512x384 on 640x480", 640, 480, 512, 384, {0, 0, 640, 480}, 64, 48},
        {"640x400 on 800x600", 800, 600, 640, 400, {0, 0, 800, 600}, 80, 100},
        // left + (right - frame width) / 2: not the centre of the client rectangle.
        {"client starting at 100", 1024, 768, 512, 384, {100, 0, 740, 480}, 214, 48},
        {"odd remainders truncate", 640, 480, 511, 383, {0, 0, 640, 480}, 64, 48},
        {"windowed: client corner", 0, 0, 512, 384, {200, 150, 712, 534}, 200, 150},
    };
    ScopedClass windowClass("DDMgrPlacement");
    ScopedWindow host(windowClass.name);
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        DDMgr m;
        ConfigureWithWindow(m, host.window, c.frameWidth, c.frameHeight, 16);
        // Declared after the manager and so destroyed before it. The manager's Release at the end
        // of the loop body has to come first, while the borrowed objects still exist.
        std::unique_ptr<HostChain> chain;
        if (c.modeWidth != 0) {
            chain = std::make_unique<HostChain>(host.window, c.modeWidth, c.modeHeight);
            ASSERT_EQ(m.SetDirectDraw(chain->dd), OK);
            ASSERT_EQ(m.SetDirectDraw2(chain->dd2), OK);
            ASSERT_EQ(m.SetSurfaces(chain->primary, chain->back), OK);
            ASSERT_EQ(m.SetHostCooperativeLevel(1), OK);
            ASSERT_EQ(m.SetupFullscreen(), OK);
            // Checked before the rectangle is overwritten below: the set-up took it from the
            // host's back buffer.
            EXPECT_EQ(m.ClientRect().right, c.modeWidth);
        } else {
            ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
            ASSERT_EQ(m.SetupWindowed(), OK);
        }
        // Has to follow the set-up, which fills in this rectangle itself. Setting it by hand lets
        // a case place the client area anywhere without moving a window.
        m.clientRect = c.client;
        IDirectDrawSurface* frame = nullptr;
        ASSERT_EQ(m.CreateFrameSurface(c.frameWidth, c.frameHeight, &frame, nullptr), OK);
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        // Non-zero, so that PaintedArea can tell the frame from the empty background.
        fx.dwFillColor = 0xF800;
        ASSERT_EQ(frame->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
        ASSERT_EQ(m.PresentSurface(frame, DDBLTFAST_WAIT), OK);
        // The frame is read where PresentSurface put it. There is no Flip in between, which would
        // exchange the buffers of the chain.
        const RECT painted = PaintedArea(m.back ? m.back : m.primary);
        EXPECT_EQ(painted.left, c.x);
        EXPECT_EQ(painted.top, c.y);
        EXPECT_EQ(painted.right - painted.left, c.frameWidth);
        EXPECT_EQ(painted.bottom - painted.top, c.frameHeight);
        frame->Release();
        (void)m.Release();  // cleanup only: the checks are made
    }
}

// What the display does with the modes the manager asks for.
enum class Refusal { None, LadderMode, EveryMode };

// The ladder mode is stored with each case so that the loop can refuse exactly that mode before
// the manager asks for it.
struct FallbackCase {
    int32_t frameWidth, frameHeight;
    DisplayModeSize ladder;  // the mode the ladder asks for first
    Refusal refusal;
    int32_t backWidth, backHeight;  // the flip chain: the mode set, or the desktop's 1280 x 1024
    RECT dest;                      // where the frame is painted
    // Null marks a case that ends in the desktop's mode. Its lines follow a pattern, and the loop
    // puts them together.
    const char* logged;             // the debug log's lines, in order, "" for none
};

TEST_F(DDMgrTest, FullScreenFramesFillTheModeTheyGetOrTheDesktopWhenEveryModeIsRefused) {
    const char* const k640 = "display mode 640x480x16 refused (0x88760078): ";
    // A scaled frame fills one side, and the other is rounded to the nearest pixel. 800 x 448 on
    // 640 x 480 gives 448 * 0.8 = 358.4, so 358, at (480 - 358) / 2 = 61. On 1280 x 1024 it gives
    // 448 * 1.6 = 716.8, so 717, at 307 / 2 = 153. A mode that was accepted shows the frame
    // unscaled: 800 x 448 on 800 x 600 starts at 76.
    const FallbackCase cases[] = {
        {512, 384, {512, 384}, Refusal::None, 512, 384, {0, 0, 512, 384}, ""},
        {640, 480, {640, 480}, Refusal::None, 640, 480, {0, 0, 640, 480}, ""},
        {800, 600, {800, 600}, Refusal::None, 800, 600, {0, 0, 800, 600}, ""},
        {1024, 768, {1024, 768}, Refusal::None, 1024, 768, {0, 0, 1024, 768}, ""},
        {800, 448, {800, 600}, Refusal::None, 800, 600, {0, 76, 800, 524}, ""},
        {1024, 576, {1024, 768}, Refusal::None, 1024, 768, {0, 96, 1024, 672}, ""},

        {512,
         384,
         {512, 384},
         Refusal::LadderMode,
         640,
         480,
         {0, 0, 640, 480},
         "display mode 512x384x16 refused (0x88760078): trying 640x480x16\n"
         "frames of 512x384 scaled to 640x480 at (0, 0) on the 640x480 back buffer\n"},
        // The 640 row has no fall-back of its own: the desktop's mode stays.
        {640, 480, {640, 480}, Refusal::LadderMode, 1280, 1024, {0, 32, 1280, 992}, nullptr},
        {800,
         600,
         {800, 600},
         Refusal::LadderMode,
         640,
         480,
         {0, 0, 640, 480},
         "display mode 800x600x16 refused (0x88760078): trying 640x480x16\n"
         "frames of 800x600 scaled to 640x480 at (0, 0) on the 640x480 back buffer\n"},
        {1024,
         768,
         {1024, 768},
         Refusal::LadderMode,
         640,
         480,
         {0, 0, 640, 480},
         "display mode 1024x768x16 refused (0x88760078): trying 640x480x16\n"
         "frames of 1024x768 scaled to 640x480 at (0, 0) on the 640x480 back buffer\n"},
        {800,
         448,
         {800, 600},
         Refusal::LadderMode,
         640,
         480,
         {0, 61, 640, 419},
         "display mode 800x600x16 refused (0x88760078): trying 640x480x16\n"
         "frames of 800x448 scaled to 640x358 at (0, 61) on the 640x480 back buffer\n"},
        {1024,
         576,
         {1024, 768},
         Refusal::LadderMode,
         640,
         480,
         {0, 60, 640, 420},
         "display mode 1024x768x16 refused (0x88760078): trying 640x480x16\n"
         "frames of 1024x576 scaled to 640x360 at (0, 60) on the 640x480 back buffer\n"},

        {512, 384, {512, 384}, Refusal::EveryMode, 1280, 1024, {0, 32, 1280, 992}, nullptr},
        {640, 480, {640, 480}, Refusal::EveryMode, 1280, 1024, {0, 32, 1280, 992}, nullptr},
        {800, 600, {800, 600}, Refusal::EveryMode, 1280, 1024, {0, 32, 1280, 992}, nullptr},
        {1024, 768, {1024, 768}, Refusal::EveryMode, 1280, 1024, {0, 32, 1280, 992}, nullptr},
        {800, 448, {800, 600}, Refusal::EveryMode, 1280, 1024, {0, 153, 1280, 870}, nullptr},
        {1024, 576, {1024, 768}, Refusal::EveryMode, 1280, 1024, {0, 152, 1280, 872}, nullptr},
    };
    ScopedClass windowClass("DDMgrFallbackTable");
    ScopedWindow host(windowClass.name);
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.frameWidth << "x" << c.frameHeight << " refusal " << static_cast<int>(c.refusal));
        // Refusals must not carry over from one case to the next: the 800 x 600 case needs 640 x
        // 480 to be accepted again, right after a case that refused it.
        VvResetFaults();
        FreshDisplay();
        const DisplayModeSize ladder = c.ladder;
        if (c.refusal != Refusal::None) VvRefuseDisplayMode(ladder.width, ladder.height, 16);
        // The ladder has a single fall-back, so refusing 640 x 480 as well closes every way it
        // has. For a 640 x 480 frame this names the same mode a second time.
        if (c.refusal == Refusal::EveryMode) VvRefuseDisplayMode(640, 480, 16);
        // The lines a refusal of every mode gives: the ladder's mode (when not of the 640 row)
        // handed on to 640 x 480, which leaves the desktop's mode.
        std::string logged = c.logged != nullptr ? c.logged : "";
        if (c.logged == nullptr) {
            // A mode of the 640 row is not handed on to another one, so its log starts directly
            // with the line about staying in the desktop's mode.
            if (ladder.width != 640) {
                logged += "display mode " + std::to_string(ladder.width) + "x" +
                          std::to_string(ladder.height) + "x16 refused (0x88760078): trying 640x480x16\n";
            }
            logged += std::string(k640) + "staying in the desktop's mode, frames scaled to fit\n";
            // The scaled size and the position are worked out from the expected rectangle, so the
            // log and the painted pixels are held to the same numbers.
            logged += "frames of " + std::to_string(c.frameWidth) + "x" + std::to_string(c.frameHeight) +
                      " scaled to " + std::to_string(c.dest.right - c.dest.left) + "x" +
                      std::to_string(c.dest.bottom - c.dest.top) + " at (" + std::to_string(c.dest.left) +
                      ", " + std::to_string(c.dest.top) + ") on the 1280x1024 back buffer\n";
        }

        DDMgr m;
        ConfigureWithWindow(m, host.window, c.frameWidth, c.frameHeight, 16);
        ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
        // The log has to be on while the set-up runs, because its lines are read back from
        // standard error.
        LogBegin();
        ::testing::internal::CaptureStderr();
        // The result is kept and asserted after the capture and the log have ended. An ASSERT in
        // between would leave the test with standard error still redirected.
        const ResultCode setUp = m.SetupFullscreen();
        const std::string log = ::testing::internal::GetCapturedStderr();
        LogEnd();
        ASSERT_EQ(setUp, OK);
        EXPECT_EQ(log, logged);
        VvDisplayMode mode{};
        // No mode of the ladder is 1280 wide, so that width can stand for the desktop's mode, in
        // which no display mode is reported.
        EXPECT_EQ(VvCurrentDisplayMode(&mode), c.backWidth != 1280);  // no mode set: the desktop's
        if (c.backWidth != 1280) {
            EXPECT_EQ(mode.width, c.backWidth);
            EXPECT_EQ(mode.height, c.backHeight);
        }
        const RECT client = m.ClientRect();
        EXPECT_EQ(client.right, c.backWidth);
        EXPECT_EQ(client.bottom, c.backHeight);

        // The frame painted through the manager covers exactly the expected rectangle: its
        // shape kept, centred, one side of the back buffer filled.
        IDirectDrawSurface* frame = nullptr;
        // The surface has the size of the movie's frame even when the back buffer differs. The
        // scaling happens later, in PresentSurface.
        ASSERT_EQ(m.CreateFrameSurface(c.frameWidth, c.frameHeight, &frame, nullptr), OK);
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = 0xF800;
        ASSERT_EQ(frame->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
        ASSERT_EQ(m.PresentSurface(frame, DDBLTFAST_WAIT), OK);
        const RECT painted = PaintedArea(m.back);
        EXPECT_EQ(painted.left, c.dest.left);
        EXPECT_EQ(painted.top, c.dest.top);
        EXPECT_EQ(painted.right, c.dest.right);
        EXPECT_EQ(painted.bottom, c.dest.bottom);
        // At least one side must reach both edges. 800 x 448 on 800 x 600 fills the width, and 512
        // x 384 in its own mode fills both.
        const bool fillsWidth = painted.left == 0 && painted.right == c.backWidth;
        const bool fillsHeight = painted.top == 0 && painted.bottom == c.backHeight;
        EXPECT_TRUE(fillsWidth || fillsHeight);
        // The margins may differ by one pixel when the space left over is odd: 1024 - 717 = 307
        // leaves 153 rows above and 154 below.
        EXPECT_LE(std::abs(painted.left - (c.backWidth - painted.right)), 1);  // centred
        EXPECT_LE(std::abs(painted.top - (c.backHeight - painted.bottom)), 1);
        frame->Release();
        (void)m.Release();  // cleanup only: the checks are made
    }
    VvResetFaults();
}

// The painted rectangle is in pixels of the host's back buffer, with right and bottom exclusive.
struct FittedCase {
    const char* name;
    int32_t chainWidth, chainHeight;  // the host's mode; 0: the desktop's 1280 x 1024 (no mode set)
    int32_t frameWidth, frameHeight;
    RECT painted;
};

TEST_F(DDMgrTest, FittedPresentationScalesFramesThatFillNoSideOfAHostsChain) {
    // A frame as wide or as high as the chain is centred without scaling; others grow until one
    // side fits. 800 x 448 on 1024 x 576 grows by 1.28: 448 * 1.28 = 573.44 gives 573 rows,
    // starting at (576 - 573) / 2 = 1. 640 x 480 on 1280 x 1024 doubles to 1280 x 960 and starts
    // at 32.
    const FittedCase cases[] = {
        {"the movie's own mode: as it is", 1024, 576, 1024, 576, {0, 0, 1024, 576}},
        {"a ladder mode made for it: as it is", 800, 600, 800, 448, {0, 76, 800, 524}},
        {"a wide mode of its shape: scaled up", 1024, 576, 800, 448, {0, 1, 1024, 574}},
        {"the desktop's mode: scaled up", 0, 0, 640, 480, {0, 32, 1280, 992}},
        {"the desktop's mode, 16:9: scaled up", 0, 0, 1024, 576, {0, 152, 1280, 872}},
    };
    ScopedClass windowClass("DDMgrFitted");
    ScopedWindow host(windowClass.name);
    for (const FittedCase& c : cases) {
        SCOPED_TRACE(c.name);
        DDMgr m;
        ConfigureWithWindow(m, host.window, c.frameWidth, c.frameHeight, 16);
        // HostChain cannot be used here because it sets a mode in every case, and some of these
        // cases need a chain in the desktop's mode.
        IDirectDraw* dd = nullptr;
        IDirectDraw2* dd2 = nullptr;
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
        ASSERT_EQ(dd->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&dd2)), DD_OK);
        ASSERT_EQ(dd2->SetCooperativeLevel(host.window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
        // Without a mode the flip chain created below takes the desktop's size of 1280 x 1024.
        if (c.chainWidth != 0) {
            ASSERT_EQ(dd2->SetDisplayMode(static_cast<DWORD>(c.chainWidth), static_cast<DWORD>(c.chainHeight),
                                          16, 0, 0),
                      DD_OK);
        }
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.dwBackBufferCount = 1;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        IDirectDrawSurface* primary = nullptr;
        ASSERT_EQ(dd2->CreateSurface(&desc, &primary, nullptr), DD_OK);
        DDSCAPS caps{DDSCAPS_BACKBUFFER};
        IDirectDrawSurface* back = nullptr;
        ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
        ASSERT_EQ(m.SetDirectDraw(dd), OK);
        ASSERT_EQ(m.SetDirectDraw2(dd2), OK);
        ASSERT_EQ(m.SetSurfaces(primary, back), OK);
        // With the level marked as the host's and the surfaces given, the set-up keeps the chain
        // as it is. The fitting therefore works from the host's size and not from one the manager
        // chose.
        ASSERT_EQ(m.SetHostCooperativeLevel(1), OK);
        ASSERT_EQ(m.SetupFullscreen(), OK);

        IDirectDrawSurface* frame = nullptr;
        ASSERT_EQ(m.CreateFrameSurface(c.frameWidth, c.frameHeight, &frame, nullptr), OK);
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = 0x001F;
        ASSERT_EQ(frame->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
        // The null check comes first and paints nothing, so it does not disturb the measurement
        // that follows.
        EXPECT_EQ(m.PresentSurfaceFitted(nullptr, 0), ERR_NULL_ARGUMENT);
        ASSERT_EQ(m.PresentSurfaceFitted(frame, DDBLTFAST_WAIT), OK);
        // Read from the host's own pointer, which is the surface that the manager was given to
        // draw on.
        const RECT painted = PaintedArea(back);
        EXPECT_EQ(painted.left, c.painted.left);
        EXPECT_EQ(painted.top, c.painted.top);
        EXPECT_EQ(painted.right, c.painted.right);
        EXPECT_EQ(painted.bottom, c.painted.bottom);
        frame->Release();
        (void)m.Release();  // the host's objects stay the host's
        // The host gives back its objects after the manager has let go of them, and returns to the
        // normal level so that the next case can take exclusive access again.
        primary->Release();
        dd2->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
        dd2->Release();
        dd->Release();
    }
}

TEST_F(DDMgrTest, PresentingRefusesNullAndShortSurfacesScalesDownTooLargeFramesAndFlipShowsThem) {
    ScopedClass windowClass("DDMgrPresentFail");
    ScopedWindow host(windowClass.name);
    DDMgr m;
    ConfigureWithWindow(m, host.window, 800, 600, 16);
    VvSetDisplayModes({{640, 480, 16}});  // 800 x 600 is not offered: the chain is 640 x 480
    ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
    ASSERT_EQ(m.SetupFullscreen(), OK);
    EXPECT_EQ(m.PresentSurface(nullptr, 0), ERR_NULL_ARGUMENT);
    IDirectDrawSurface* frame = nullptr;
    // A surface smaller than the frame cannot give the whole frame: nothing is written.
    ASSERT_EQ(m.CreateFrameSurface(400, 300, &frame, nullptr), OK);
    // The frame's size is the 800 x 600 given to SetDisplaySize and not the size of the surface. A
    // 400 x 300 surface would have to be read beyond its edges.
    EXPECT_EQ(m.PresentSurface(frame, 0), ERR_DISPLAY);
    // PaintedArea leaves right at -1 when it finds no painted pixel.
    EXPECT_EQ(PaintedArea(m.back).right, -1);
    frame->Release();
    // The whole 800 x 600 frame is shrunk onto the 640 x 480 back buffer, none of it cut off.
    ASSERT_EQ(m.CreateFrameSurface(800, 600, &frame, nullptr), OK);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x07E0;
    ASSERT_EQ(frame->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    EXPECT_EQ(m.PresentSurface(frame, DDBLTFAST_WAIT), OK);
    const RECT painted = PaintedArea(m.back);
    EXPECT_EQ(painted.left, 0);
    EXPECT_EQ(painted.top, 0);
    EXPECT_EQ(painted.right, 640);
    EXPECT_EQ(painted.bottom, 480);
    frame->Release();

    // Drops what the set-up recorded, so that the one picture counted below is the flip's.
    VvScreenClearRecording();
    EXPECT_EQ(m.Flip(), OK);
    const std::vector<VvScreenPicture> pictures = VvScreenRecording();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_TRUE(pictures[0].fullScreen);
    EXPECT_EQ(pictures[0].width, 640);
    // Armed after the good flip, so both outcomes are seen on the same chain.
    VvArmFault(VvFaultPoint::DrawFlip, 0);
    EXPECT_EQ(m.Flip(), ERR_DISPLAY);
    VvResetFaults();
    (void)m.Release();  // cleanup only: the checks are made
    // TearDown itself resets the faults and not the list of offered modes, so the list is put back
    // here for the tests that follow.
    VvResetDisplayModes();
}

TEST_F(DDMgrTest, FlipWithoutABackBufferDoesNothing) {
    ScopedClass windowClass("DDMgrFlipWindowed");
    ScopedWindow host(windowClass.name);
    DDMgr m;
    ConfigureWithWindow(m, host.window);
    ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
    ASSERT_EQ(m.SetupWindowed(), OK);
    // The windowed set-up records a picture when it clears the client area. Without this the
    // recording would not be empty even if Flip did nothing.
    VvScreenClearRecording();
    EXPECT_EQ(m.Flip(), OK);
    EXPECT_TRUE(VvScreenRecording().empty());
    (void)m.Release();  // cleanup only: the checks are made
}

TEST_F(DDMgrTest, RefreshClientRectFollowsOnlyItsOwnWindowAndOnlyWindowed) {
    ScopedClass windowClass("DDMgrRefresh");
    ScopedWindow host(windowClass.name, 100, 80, 660, 500);
    // Of the same class as the host's window, so the manager has to tell them apart by handle.
    ScopedWindow other(windowClass.name, 10, 10, 300, 300);
    DDMgr m;
    ConfigureWithWindow(m, host.window);
    const RECT before = m.ClientRect();
    // Moves the window by 50 and 10 pixels and makes it 40 wider (700 instead of 660). The borders
    // stay the same, so the client area changes by the same amounts.
    SetWindowPos(host.window, nullptr, 150, 90, 700, 520, SWP_NOZORDER);
    m.RefreshClientRect(other.window);
    // The host's window has already moved, yet a refresh that names another window leaves the old
    // rectangle in place.
    EXPECT_EQ(m.ClientRect().left, before.left);
    m.RefreshClientRect(host.window);
    EXPECT_EQ(m.ClientRect().left, before.left + 50);
    EXPECT_EQ(m.ClientRect().top, before.top + 10);
    // A refresh updates the display width together with the rectangle.
    EXPECT_EQ(m.displayWidth, before.right - before.left + 40);

    ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
    ASSERT_EQ(m.SetupFullscreen(), OK);
    const RECT fullScreen = m.ClientRect();
    // In full screen the client rectangle describes the back buffer, so a change in the window's
    // size must not reach it.
    SetWindowPos(host.window, nullptr, 0, 0, 400, 300, SWP_NOZORDER);
    m.RefreshClientRect(host.window);
    EXPECT_EQ(m.ClientRect().right, fullScreen.right);
    (void)m.Release();  // cleanup only: the checks are made
}

TEST_F(DDMgrTest, FrameSurfaceCreationChecksItsDestinations) {
    ScopedClass windowClass("DDMgrFrameSurface");
    ScopedWindow host(windowClass.name);
    DDMgr m;
    ConfigureWithWindow(m, host.window);
    ASSERT_EQ(m.SetDirectDraw(nullptr), OK);
    ASSERT_EQ(m.SetupWindowed(), OK);
    IDirectDrawSurface2* second = nullptr;
    // The first destination is required even when the second is given, because the surface itself
    // is returned through it.
    EXPECT_EQ(m.CreateFrameSurface(16, 16, nullptr, &second), ERR_NULL_ARGUMENT);
    IDirectDrawSurface* frame = nullptr;
    ASSERT_EQ(m.CreateFrameSurface(16, 16, &frame, nullptr), OK);
    EXPECT_EQ(References(frame), 1u);  // the second interface was not asked for
    frame->Release();

    ASSERT_EQ(m.CreateFrameSurface(16, 16, &frame, &second), OK);
    ASSERT_NE(second, nullptr);
    // Both interfaces belong to one surface and share its count, so the caller has two references
    // to release.
    EXPECT_EQ(References(frame), 2u);
    second->Release();
    frame->Release();

    // The surface is created before its second interface is queried, so this fault strikes when
    // the first half of the work is done.
    VvArmFault(VvFaultPoint::DrawQuerySurface2, 0);
    EXPECT_EQ(m.CreateFrameSurface(16, 16, &frame, &second), ERR_DISPLAY);
    ASSERT_NE(frame, nullptr);  // kept for the caller to release
    // The variable still held the pointer released above, so null shows that a failed call clears
    // this destination.
    EXPECT_EQ(second, nullptr);
    frame->Release();
    (void)m.Release();  // cleanup only: the checks are made
}

}  // namespace
