// The frame surface ring: rotation, creation and its failures, locks around a decode, and
// presenting through the display manager.
#include "display/FrameSurfaceRing.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "display/DDMgr.h"
#include "platform/testhooks/Faults.h"
#include "tests/display/DisplayTestSupport.h"

namespace {

using display_test::FreshDisplay;
using display_test::ScopedClass;
using display_test::ScopedWindow;

// Drives a FrameSurfaceRing through a DDMgr on the Null screen and checks its slot indices,
// surface references, lock addresses and presents. The fixture brings up the window class, the
// window and then the manager; tests that fill a ring destroy it before TearDown releases that
// manager. After a successful Create the ring stands at current 1 and previous 0, which the
// expected indices below start from. Failures are produced by arming a fault at one DirectDraw
// call, and the tests reset faults before they rely on that call again.
ULONG References(IUnknown* object) {
    // Release returns the count that remains, so the balanced pair gives the count as it was
    // before the call. The object must still be alive when this is called.
    object->AddRef();
    return object->Release();
}

class FrameSurfaceRingTest : public ::testing::Test {
protected:
    // The class must be registered before the window that names it, and the manager needs the
    // window before windowed setup. A failed ASSERT here skips the test body, but TearDown still
    // runs.
    void SetUp() override {
        FreshDisplay();
        windowClass = std::make_unique<ScopedClass>("FrameRingClass");
        host = std::make_unique<ScopedWindow>(windowClass->name);
        manager.Reset();
        manager.SetInstance(GetModuleHandleA(nullptr));
        manager.SetDisplaySize(64, 48, 16);
        ASSERT_EQ(manager.SetWindow(host->window), OK);
        ASSERT_EQ(manager.SetDirectDraw(nullptr), OK);
        ASSERT_EQ(manager.SetupWindowed(), OK);
    }
    void TearDown() override {
        // Clears any fault a test left armed when an ASSERT ended it early, so that the cleanup
        // below runs without it.
        VvResetFaults();
        (void)manager.Release();  // cleanup only: the checks are made
        // The window goes before its class, because Windows refuses to unregister a class that
        // still has windows.
        host.reset();
        windowClass.reset();
    }

    std::unique_ptr<ScopedClass> windowClass;
    std::unique_ptr<ScopedWindow> host;
    DDMgr manager;
};

// An unfilled ring has current -1, so locking or asking for a surface must return null without
// indexing the slots. Destroy leaves current at 0, not back at -1.
TEST_F(FrameSurfaceRingTest, ANewRingHasNoSlotsAndDestroyingItIsHarmless) {
    FrameSurfaceRing ring;
    EXPECT_EQ(ring.count, 0);
    EXPECT_EQ(ring.current, -1);
    EXPECT_EQ(ring.previous, 0);
    EXPECT_EQ(ring.slots, nullptr);
    EXPECT_EQ(ring.LockCurrent(), nullptr);
    EXPECT_EQ(ring.CurrentSurface(), nullptr);
    ring.Advance();  // nothing to turn
    ring.Destroy();
    EXPECT_EQ(ring.count, 0);
    EXPECT_EQ(ring.current, 0);
    EXPECT_EQ(ring.previous, 0);
}

TEST_F(FrameSurfaceRingTest, TheSlotDecodedLastIsAlwaysThePrevious) {
    // Each case is a slot count followed by the (current, previous) pairs expected after Create
    // and after each Advance. With 3 slots, current goes 1, 2, 0, 1 and previous trails it by one
    // step: 0, 1, 2, 0.
    const std::pair<int32_t, std::vector<std::pair<int32_t, int32_t>>> cases[] = {
        {2, {{1, 0}, {0, 1}, {1, 0}, {0, 1}}},
        {3, {{1, 0}, {2, 1}, {0, 2}, {1, 0}, {2, 1}}},
    };
    for (const auto& [slots, expected] : cases) {
        SCOPED_TRACE(slots);
        FrameSurfaceRing ring;
        ASSERT_EQ(ring.Create(&manager, slots, 64, 48), OK);
        for (const auto& [current, previous] : expected) {
            EXPECT_EQ(ring.current, current);
            EXPECT_EQ(ring.previous, previous);
            EXPECT_EQ(ring.CurrentSurface(), ring.slots[current].surface);
            ring.Advance();
        }
        ring.Destroy();
    }
}

// Current and previous must be two different slots, so 2 is the smallest ring. A refused count
// leaves the ring empty, and a null manager gives its own error even with a valid count.
TEST_F(FrameSurfaceRingTest, FewerThanTwoSlotsAreRefused) {
    for (int32_t n : {-1, 0, 1}) {
        SCOPED_TRACE(n);
        FrameSurfaceRing ring;
        EXPECT_EQ(ring.Create(&manager, n, 64, 48), ERR_RING_NOT_CREATED);
        EXPECT_EQ(ring.slots, nullptr);
        EXPECT_EQ(ring.count, 0);
    }
    FrameSurfaceRing ring;
    EXPECT_EQ(ring.Create(nullptr, 2, 64, 48), ERR_NULL_ARGUMENT);
}

TEST_F(FrameSurfaceRingTest, ACreateFailingAtTheSecondSlotKeepsTheFirstUntilDestroy) {
    FrameSurfaceRing ring;
    // The 1 lets one surface creation through, so slot 0 is made and slot 1 fails.
    VvArmFault(VvFaultPoint::DrawCreateSurface, 1);
    EXPECT_EQ(ring.Create(&manager, 3, 64, 48), ERR_DISPLAY);
    VvResetFaults();
    ASSERT_NE(ring.slots, nullptr);
    EXPECT_EQ(ring.current, -1);  // not changed
    EXPECT_EQ(ring.previous, 0);
    IDirectDrawSurface* first = ring.slots[0].surface;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(ring.slots[0].surface2, nullptr);
    EXPECT_EQ(ring.slots[1].surface, nullptr);
    EXPECT_EQ(ring.slots[2].surface, nullptr);
    first->AddRef();  // to see Destroy give back both of the ring's references
    // Three references: the ring's surface and surface2, which count on the same object, plus the
    // one added by the test. Destroy gives back two, so the last Release reaches 0.
    EXPECT_EQ(References(first), 3u);
    ring.Destroy();
    EXPECT_EQ(ring.slots, nullptr);
    EXPECT_EQ(first->Release(), 0u);
}

TEST_F(FrameSurfaceRingTest, ARingMadeAgainGivesBackItsEarlierSurfaces) {
    FrameSurfaceRing ring;
    ASSERT_EQ(ring.Create(&manager, 2, 64, 48), OK);
    IDirectDrawSurface* old = ring.slots[1].surface;
    // Keeps the surface alive past the second Create, so that its final count can be read. A
    // result of 0 then shows that the ring held no reference any more.
    old->AddRef();
    ASSERT_EQ(ring.Create(&manager, 3, 32, 16), OK);
    EXPECT_EQ(old->Release(), 0u);
    EXPECT_EQ(ring.count, 3);
    EXPECT_EQ(ring.current, 1);
    ring.Destroy();
}

// Both slots are locked at once, as a decode needs: slot 1 to write and slot 0 to read. The pixels
// are 16 bits wide, as the fixture's display depth is.
TEST_F(FrameSurfaceRingTest, LocksGiveThePixelsOfTheRightSlotAndUnlocksClearThem) {
    FrameSurfaceRing ring;
    ASSERT_EQ(ring.Create(&manager, 2, 64, 48), OK);
    auto* current = static_cast<uint16_t*>(ring.LockCurrent());
    auto* previous = static_cast<uint16_t*>(ring.LockPrevious());
    ASSERT_NE(current, nullptr);
    ASSERT_NE(previous, nullptr);
    EXPECT_NE(current, previous);
    EXPECT_EQ(ring.slots[1].storage, reinterpret_cast<uint8_t*>(current));
    current[0] = 0x1234;  // what a decoder writes
    // Index 3071 is the last pixel when rows lie 64 pixels apart. Checking both ends after Advance
    // shows that the whole picture stayed with its slot.
    current[64 * 48 - 1] = 0x4321;
    ring.UnlockCurrent();
    ring.UnlockPrevious();
    EXPECT_EQ(ring.slots[0].storage, nullptr);
    EXPECT_EQ(ring.slots[1].storage, nullptr);
    ring.Advance();
    // The picture just decoded is now the previous one, as the next decode reads it.
    auto* reference = static_cast<uint16_t*>(ring.LockPrevious());
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference[0], 0x1234);
    EXPECT_EQ(reference[64 * 48 - 1], 0x4321);
    ring.UnlockPrevious();
    ring.Destroy();
}

TEST_F(FrameSurfaceRingTest, AFailedLockGivesNullAndAFailedUnlockKeepsTheAddress) {
    FrameSurfaceRing ring;
    ASSERT_EQ(ring.Create(&manager, 2, 64, 48), OK);
    VvArmFault(VvFaultPoint::DrawLock, 0);
    EXPECT_EQ(ring.LockCurrent(), nullptr);
    // The failed lock left no address stored, and that is how an unlock knows there is nothing to
    // give back.
    ring.UnlockCurrent();  // nothing to do
    VvResetFaults();

    ASSERT_NE(ring.LockCurrent(), nullptr);
    VvArmFault(VvFaultPoint::DrawUnlock, 0);
    ring.UnlockCurrent();
    // The address marks the slot as still locked. Keeping it after a failed unlock lets the second
    // UnlockCurrent try again, which then clears it.
    EXPECT_NE(ring.slots[1].storage, nullptr);
    VvResetFaults();
    ring.UnlockCurrent();
    EXPECT_EQ(ring.slots[1].storage, nullptr);
    ring.Destroy();
}

// The ring turns from 1 to 0 on the good present and from 0 to 1 on the failed one, so a lost
// picture does not stop the rotation. The recording stays at one entry because the failed blit
// never reached the screen.
TEST_F(FrameSurfaceRingTest, PresentAndAdvanceShowsTheCurrentFrameAndTurnsEvenWhenPresentingFails) {
    FrameSurfaceRing ring;
    ASSERT_EQ(ring.Create(&manager, 2, 64, 48), OK);
    VvScreenClearRecording();
    ring.PresentAndAdvance(&manager, 0);
    EXPECT_EQ(VvScreenRecording().size(), 1u);  // the windowed primary showed it
    EXPECT_EQ(ring.current, 0);
    VvArmFault(VvFaultPoint::DrawBltFast, 0);
    ring.PresentAndAdvance(&manager, 0);
    EXPECT_EQ(VvScreenRecording().size(), 1u);
    EXPECT_EQ(ring.current, 1);
    EXPECT_EQ(ring.previous, 0);
    VvResetFaults();
    ring.Destroy();
}

}  // namespace
