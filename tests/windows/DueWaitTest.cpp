// The due-time wait on Windows' own timers: never ends before the multimedia timer shows the
// count, ends at once for a count already reached or a signalled object, and ends early when
// the object is signalled during the wait.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "platform/kernel/KernelDueWait.h"
#include "platform/win32.h"

namespace {

struct Event {
    HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~Event() {
        if (handle != nullptr) CloseHandle(handle);
    }
};

// The timers a wait can use: the system's choice, and the plain timer it falls back to where
// the system refuses a high-resolution one.
struct TimerCase {
    const char* name;
    bool plain;  // the plain timer, as the first refusal makes it for good
};

class DueWaitTimers : public ::testing::TestWithParam<TimerCase> {
protected:
    void SetUp() override {
        saved_ = DueWaitTimerChoice().load();
        if (GetParam().plain) DueWaitTimerChoice().store(static_cast<int32_t>(DueWaitTimerKind::Plain));
    }
    void TearDown() override { DueWaitTimerChoice().store(saved_); }

private:
    int32_t saved_ = 0;
};

// Every due time from 1 to 30 ms ahead, a few times each: the wait ends as the timer fires, and
// the count must read the due value or later by then.
TEST_P(DueWaitTimers, NeverEndBeforeTheCount) {
    Event event;
    ASSERT_NE(event.handle, nullptr);
    const DueWaitTimerKind kind = DueWaitTimerInUse();
    ASSERT_NE(kind, DueWaitTimerKind::Unknown) << "no waitable timer could be made";
    if (GetParam().plain) {
        ASSERT_EQ(kind, DueWaitTimerKind::Plain);
    }
    std::printf("waitable timer: %s\n",
                kind == DueWaitTimerKind::HighResolution ? "high resolution" : "plain");
    for (int round = 0; round < 3; ++round) {
        for (int32_t aheadMs = 1; aheadMs <= 30; ++aheadMs) {
            const DWORD count = timeGetTime() + static_cast<DWORD>(aheadMs);
            const DWORD r = WaitForObjectUntilTimer(event.handle, count);
            const int32_t after = static_cast<int32_t>(timeGetTime() - count);
            ASSERT_EQ(r, static_cast<DWORD>(WAIT_TIMEOUT)) << aheadMs << " ms ahead";
            ASSERT_GE(after, 0) << "woken " << -after << " ms before a count " << aheadMs << " ms ahead";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DueWait, DueWaitTimers,
                         ::testing::Values(TimerCase{"SystemsChoice", false}, TimerCase{"Plain", true}),
                         [](const ::testing::TestParamInfo<TimerCase>& info) {
                             return std::string(info.param.name);
                         });

struct ImmediateCase {
    const char* name;
    int32_t aheadMs;  // the count, from the present reading
    bool signalled;   // the object is signalled before the wait
    DWORD expected;
};

class DueWaitImmediate : public ::testing::TestWithParam<ImmediateCase> {};

// A count reached or passed (also one 2^31 - 1 ms behind), or a signalled object, ends the wait
// without sleeping: the wait returns before the count moves on by the time a sleep would take.
TEST_P(DueWaitImmediate, EndsAtOnce) {
    const ImmediateCase& c = GetParam();
    Event event;
    if (c.signalled) SetEvent(event.handle);
    const DWORD before = timeGetTime();
    const DWORD r = WaitForObjectUntilTimer(event.handle, before + static_cast<DWORD>(c.aheadMs));
    EXPECT_EQ(r, c.expected);
    EXPECT_LT(timeGetTime() - before, 1000u);
}

INSTANTIATE_TEST_SUITE_P(DueWait, DueWaitImmediate,
                         ::testing::Values(ImmediateCase{"Reached", 0, false, WAIT_TIMEOUT},
                                           ImmediateCase{"Passed", -40, false, WAIT_TIMEOUT},
                                           ImmediateCase{"LongPassed", INT32_MIN + 1, false, WAIT_TIMEOUT},
                                           ImmediateCase{"SignalledFarAhead", 60000, true, WAIT_OBJECT_0},
                                           ImmediateCase{"SignalledAndReached", 0, true, WAIT_OBJECT_0}),
                         [](const ::testing::TestParamInfo<ImmediateCase>& info) {
                             return std::string(info.param.name);
                         });

// An object signalled while the wait sleeps ends it with WAIT_OBJECT_0, long before a count a
// minute ahead; the next wait, on a fresh timer, still times out at its count.
TEST(DueWait, SignalDuringTheWaitEndsIt) {
    Event event;
    const DWORD start = timeGetTime();
    std::thread signaller([&event] {
        Sleep(20);
        SetEvent(event.handle);
    });
    const DWORD r = WaitForObjectUntilTimer(event.handle, start + 60000);
    signaller.join();
    EXPECT_EQ(r, static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_LT(timeGetTime() - start, 30000u);

    ResetEvent(event.handle);
    const DWORD count = timeGetTime() + 5;
    EXPECT_EQ(WaitForObjectUntilTimer(event.handle, count), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_GE(static_cast<int32_t>(timeGetTime() - count), 0);
}

// A handle that is no event fails the wait instead of sleeping to the count or past it.
TEST(DueWait, BadHandleFails) {
    const DWORD start = timeGetTime();
    EXPECT_EQ(WaitForObjectUntilTimer(nullptr, start + 60000), static_cast<DWORD>(WAIT_FAILED));
    EXPECT_LT(timeGetTime() - start, 30000u);
}

}  // namespace
