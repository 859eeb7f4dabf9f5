// Events and handles: manual and auto reset, named events refused, and closed, stale, foreign
// and wrong-kind handles failing cleanly, alone and while other threads reuse the slots.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/kernel/KernelHandles.h"
#include "platform/testhooks/TestHooks.h"
#include "platform/win32.h"
#include "tests/platform/KernelTestSupport.h"

namespace {

using kernel_test::StartThread;
using kernel_test::WaitUntil;

// Drives the event calls and WaitForSingleObject and judges them by return value and last error,
// on one thread and with other threads alongside. A zero-time wait serves as a probe:
// WAIT_OBJECT_0 means signalled, WAIT_TIMEOUT clear, and WAIT_FAILED a handle that names nothing
// to wait on. The started threads capture the test's locals by reference, so each threaded test
// waits for an atomic flag, counter or handle count that shows they are done with them. The tests
// of live counts compare with values taken at their start, so objects that exist already do not
// matter.
struct ResetCase {
    const char* name;
    BOOL manualReset;
    BOOL initialState;
    // Results of three zero-time waits in a row, after the optional SetEvent.
    bool setFirst;
    DWORD waits[3];
};

TEST(KernelEvents, ManualEventsStaySignalledAutoEventsReleaseOneWait) {
    const ResetCase cases[] = {
        {"manual, created signalled", TRUE, TRUE, false, {WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0}},
        {"manual, created clear", TRUE, FALSE, false, {WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_TIMEOUT}},
        {"manual, set", TRUE, FALSE, true, {WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_OBJECT_0}},
        {"auto, created signalled", FALSE, TRUE, false, {WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_TIMEOUT}},
        {"auto, created clear", FALSE, FALSE, false, {WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_TIMEOUT}},
        {"auto, set", FALSE, FALSE, true, {WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_TIMEOUT}},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE event = CreateEventA(nullptr, c.manualReset, c.initialState, nullptr);
        ASSERT_NE(event, nullptr);
        if (c.setFirst) {
            EXPECT_TRUE(SetEvent(event));
        }
        // The order of the three waits matters, because a successful wait on an auto-reset event
        // clears it: the "auto, set" row gives WAIT_OBJECT_0 once and then WAIT_TIMEOUT twice.
        for (DWORD expected : c.waits) EXPECT_EQ(WaitForSingleObject(event, 0), expected);
        // A manual event that was signalled is still signalled here, so only ResetEvent can make
        // the next wait time out. On an event that is already clear the call must succeed as well.
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(event));
    }
}

TEST(KernelEvents, AutoResetEventReleasesExactlyOneOfTwoWaiters) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> released{0};
    std::atomic<int> ended{0};
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(StartThread([&] {
                      // The limit lets the waiter that gets nothing end by itself. With INFINITE
                      // it would never count itself in ended.
                      if (WaitForSingleObject(event, 1000) == WAIT_OBJECT_0) released.fetch_add(1);
                      ended.fetch_add(1);
                  }),
                  nullptr);
    }
    // Gives both threads time to block first. The count does not depend on it: if the event is set
    // before a wait begins, it stays set until one wait takes it.
    Sleep(50);
    SetEvent(event);
    // Both waits end within their limits; only one may have taken the event.
    EXPECT_TRUE(WaitUntil([&] { return ended.load() == 2; }));
    EXPECT_EQ(released.load(), 1);
    CloseHandle(event);
}

TEST(KernelEvents, NamedEventIsRefused) {
    // Puts a known value in the last error, so that the code checked below must come from the
    // refused creation.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "shared"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(KernelEvents, HandlesThatNameNoEventFailEveryCall) {
    HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    const struct {
        const char* name;
        HANDLE handle;
    } cases[] = {
        {"null", nullptr},
        {"invalid handle value", INVALID_HANDLE_VALUE},
        {"current thread pseudo handle", GetCurrentThread()},
        {"closed event", closed},
        {"small number", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x11))},
        {"made-up value", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7777777700000051ull))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before left ERROR_INVALID_HANDLE behind, which would hide a SetEvent that fails
        // without setting an error.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(SetEvent(c.handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(ResetEvent(c.handle));
        EXPECT_EQ(WaitForSingleObject(c.handle, 0), WAIT_FAILED);
    }
    // A second close of the same value must fail like the first close of a value that was never a
    // handle.
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(KernelEvents, StaleHandleNeverReachesTheEventThatReusesItsSlot) {
    HANDLE old = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(old));
    std::vector<HANDLE> fresh;
    // Eight creations right after the close give the freed slot a chance to be used again while
    // the old value is still held.
    for (int i = 0; i < 8; ++i) fresh.push_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // If one of these calls reached a new event, that event would be signalled or closed already,
    // and the loop below would see WAIT_OBJECT_0 or a failing CloseHandle.
    EXPECT_FALSE(SetEvent(old));
    EXPECT_FALSE(CloseHandle(old));
    for (HANDLE event : fresh) {
        EXPECT_NE(event, old);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(event));
    }
}

TEST(KernelEvents, ClosedHandlesFailWhileOtherThreadsReuseSlots) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> failures{0};
    std::atomic<int> done{0};
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_NE(StartThread([&] {
                      for (int i = 0; i < kRounds; ++i) {
                          HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
                          // The first four steps must succeed on the open event, and the last
                          // three must fail on the same value once it is closed. In between,
                          // another thread may have taken the slot, so a value that became valid
                          // again too soon would show here. The chain stops at its first wrong
                          // step, so a round adds at most one failure.
                          if (!event || !SetEvent(event) || WaitForSingleObject(event, 0) != WAIT_OBJECT_0 ||
                              !CloseHandle(event) || SetEvent(event) ||
                              WaitForSingleObject(event, 0) != WAIT_FAILED || CloseHandle(event)) {
                              failures.fetch_add(1);
                          }
                      }
                      done.fetch_add(1);
                  }),
                  nullptr);
    }
    // All four threads must be done before failures is read, or rounds still running would be
    // missed.
    EXPECT_TRUE(WaitUntil([&] { return done.load() == kThreads; }, 60000));
    EXPECT_EQ(failures.load(), 0);
}

TEST(KernelEvents, ClosingAnEventFreesItOnceNoWaitUsesIt) {
    const int32_t before = KernelHandles::LiveObjects();
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> result{0};
    std::atomic<bool> finished{false};
    ASSERT_NE(StartThread([&] {
                  // The event is closed about 50 ms into this wait and never signalled, so the
                  // wait must run to its own limit. WAIT_FAILED here would mean that the close had
                  // broken a wait already under way.
                  result = WaitForSingleObject(event, 300);
                  // Stored after result, so whoever sees finished as true also sees what the wait
                  // returned.
                  finished = true;
              }),
              nullptr);
    Sleep(50);
    // The waiter keeps the event alive; the closed handle can no longer signal it.
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_FALSE(SetEvent(event));
    EXPECT_TRUE(WaitUntil([&] { return finished.load(); }));
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
    // The thread's own record goes when it has ended.
    EXPECT_TRUE(WaitUntil([&] { return KernelHandles::LiveObjects() == before; }));
}

TEST(KernelEvents, OpenHandleCountsFollowCreationAndClosing) {
    kernel_test::ScratchDir dir;
    const int32_t events = VvLiveHandleCount(VvHandleKind::Event);
    const int32_t threads = VvLiveHandleCount(VvHandleKind::Thread);
    const int32_t files = VvLiveHandleCount(VvHandleKind::File);
    // Without a kind the count covers all kinds together, which is why one event, one file and one
    // thread raise it by three below.
    const int32_t total = VvLiveHandleCount();
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE file = CreateFileA(dir.Write("f", "x").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    std::atomic<bool> ended{false};
    HANDLE thread = StartThread([&] {
        // Keeps the thread alive, and its handle counted, until the test sets the event. The event
        // may be closed only after the thread has gone.
        WaitForSingleObject(event, INFINITE);
        ended = true;
    });
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(VvLiveHandleCount(VvHandleKind::Event), events + 1);
    EXPECT_EQ(VvLiveHandleCount(VvHandleKind::File), files + 1);
    EXPECT_EQ(VvLiveHandleCount(VvHandleKind::Thread), threads + 1);
    EXPECT_EQ(VvLiveHandleCount(), total + 3);
    SetEvent(event);
    // The thread's handle goes when the thread ends; the others when they are closed.
    EXPECT_TRUE(WaitUntil([&] { return VvLiveHandleCount(VvHandleKind::Thread) == threads; }));
    EXPECT_TRUE(ended.load());
    CloseHandle(file);
    EXPECT_EQ(VvLiveHandleCount(VvHandleKind::File), files);
    CloseHandle(event);
    EXPECT_EQ(VvLiveHandleCount(VvHandleKind::Event), events);
    EXPECT_EQ(VvLiveHandleCount(), total);
}

}  // namespace
