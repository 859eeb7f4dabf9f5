// Waits for one, any or all objects: which index wins, wait-all only when every object is set at
// one moment, time-outs, unbounded waits released by another thread, thread ends, bad calls,
// waits for a count of the timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/kernel/KernelClock.h"
#include "platform/kernel/KernelDueWait.h"
#include "platform/win32.h"
#include "tests/platform/KernelTestSupport.h"

namespace {

using kernel_test::StartThread;
using kernel_test::Stopwatch;
using kernel_test::WaitUntil;

// A group of unset events that it closes on destruction. Threads that use them must be finished
// with them before the group goes out of scope.
struct Events {
    explicit Events(int count, BOOL manualReset = TRUE) {
        for (int i = 0; i < count; ++i) handles.push_back(CreateEventA(nullptr, manualReset, FALSE, nullptr));
    }
    ~Events() {
        for (HANDLE h : handles) CloseHandle(h);
    }
    DWORD Count() const { return static_cast<DWORD>(handles.size()); }
    std::vector<HANDLE> handles;
};

// Event 1 is set before event 0, so the result shows that the order in the list decides, not the
// order of the signals. Event 1 is manual-reset and stays set, so the second wait finds it once
// event 0 is reset.
TEST(KernelWait, StopListedFirstWinsWhenBothAreSet) {
    Events events(2);  // (stop, block event), as the ring waits list them
    SetEvent(events.handles[1]);
    SetEvent(events.handles[0]);
    EXPECT_EQ(WaitForMultipleObjects(2, events.handles.data(), FALSE, INFINITE), WAIT_OBJECT_0);
    ResetEvent(events.handles[0]);
    EXPECT_EQ(WaitForMultipleObjects(2, events.handles.data(), FALSE, INFINITE), WAIT_OBJECT_0 + 1);
}

// Setting events 3 and 1 must report 1, whichever was set first. With nothing set, the zero
// time-out makes the wait a plain poll that times out.
TEST(KernelWait, AnyWaitReportsTheLowestSignalledIndex) {
    const struct {
        std::vector<int> set;
        DWORD expected;
    } cases[] = {
        {{0}, WAIT_OBJECT_0},           {{4}, WAIT_OBJECT_0 + 4},         {{3, 1}, WAIT_OBJECT_0 + 1},
        {{2, 4, 3}, WAIT_OBJECT_0 + 2}, {{0, 1, 2, 3, 4}, WAIT_OBJECT_0}, {{}, WAIT_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.set));
        // New events for each case, because manual-reset signals would otherwise carry over into
        // the next one.
        Events events(5);
        for (int index : c.set) SetEvent(events.handles[index]);
        EXPECT_EQ(WaitForMultipleObjects(events.Count(), events.handles.data(), FALSE, 0), c.expected);
    }
}

// Events 1 and 2 are set. The first wait takes 1 and must leave 2 set for the second wait; the
// third finds nothing left.
TEST(KernelWait, AnyWaitTakesOnlyTheWinningAutoResetEvent) {
    Events events(3, FALSE);
    SetEvent(events.handles[1]);
    SetEvent(events.handles[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, events.handles.data(), FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, events.handles.data(), FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, events.handles.data(), FALSE, 0), WAIT_TIMEOUT);
}

TEST(KernelWait, AllWaitNeedsEveryObjectAndTakesAutoEventsOnlyThen) {
    Events manual(2);
    Events automatic(2, FALSE);
    HANDLE mixed[3] = {manual.handles[0], automatic.handles[0], automatic.handles[1]};
    SetEvent(manual.handles[0]);
    SetEvent(automatic.handles[0]);
    // The third event is still unset, so the wait fails as a whole and must leave the other two as
    // they were.
    EXPECT_EQ(WaitForMultipleObjects(3, mixed, TRUE, 0), WAIT_TIMEOUT);
    // The set auto-reset event was not taken by the failed wait.
    EXPECT_EQ(WaitForSingleObject(automatic.handles[0], 0), WAIT_OBJECT_0);
    // The single wait above took this event's signal, so it has to be set again.
    SetEvent(automatic.handles[0]);
    SetEvent(automatic.handles[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, mixed, TRUE, 0), WAIT_OBJECT_0);
    // After the successful wait-all the manual-reset event is still set, while both auto-reset
    // events have been taken.
    EXPECT_EQ(WaitForSingleObject(manual.handles[0], 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic.handles[0], 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(automatic.handles[1], 0), WAIT_TIMEOUT);
}

TEST(KernelWait, AllWaitEndsOnlyWhenEveryObjectIsSetAtOneMoment) {
    Events events(2);
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    // The toggler sets each event in turn and resets it before setting the other, so both are
    // never set at the same moment.
    ASSERT_NE(StartThread([&] {
                  while (!stop.load()) {
                      SetEvent(events.handles[0]);
                      ResetEvent(events.handles[0]);
                      SetEvent(events.handles[1]);
                      ResetEvent(events.handles[1]);
                  }
                  // Leaves both events set once the toggling stops, which is what lets the last
                  // wait-all succeed.
                  SetEvent(events.handles[0]);
                  SetEvent(events.handles[1]);
                  finished = true;
              }),
              nullptr);
    // A wait that ticked the events off one at a time would see each of them set at some point and
    // wrongly succeed within these 200 ms.
    EXPECT_EQ(WaitForMultipleObjects(2, events.handles.data(), TRUE, 200), WAIT_TIMEOUT);
    // Each one alone keeps being set, so an any-wait ends.
    EXPECT_NE(WaitForMultipleObjects(2, events.handles.data(), FALSE, 5000), WAIT_TIMEOUT);
    stop = true;
    EXPECT_EQ(WaitForMultipleObjects(2, events.handles.data(), TRUE, 5000), WAIT_OBJECT_0);
    // The thread uses the events by reference, so they may be destroyed only after its last
    // SetEvent.
    EXPECT_TRUE(WaitUntil([&] { return finished.load(); }));
}

// The watch covers two waits in a row, hence the factor 2. For 50 ms the total must be at least 99
// ms and below 1000 ms.
TEST(KernelWait, TimeOutsEndTheWaitAfterAboutTheTimeGiven) {
    for (DWORD ms : {0u, 1u, 10u, 50u}) {
        SCOPED_TRACE(ms);
        Events events(2);
        Stopwatch watch;
        EXPECT_EQ(WaitForMultipleObjects(2, events.handles.data(), FALSE, ms), WAIT_TIMEOUT);
        EXPECT_EQ(WaitForSingleObject(events.handles[0], ms), WAIT_TIMEOUT);
        const double elapsed = watch.ElapsedMs();
        EXPECT_GE(elapsed, 2.0 * ms - 1.0);
        EXPECT_LT(elapsed, 2.0 * ms * 5 + 500);
    }
}

TEST(KernelWait, UnboundedWaitIsReleasedByAnotherThread) {
    // Both modes must return WAIT_OBJECT_0: the any-wait because event 0 is set first and is the
    // lowest index, the wait-all because that is its result on success.
    for (BOOL waitAll : {FALSE, TRUE}) {
        SCOPED_TRACE(waitAll);
        Events events(3);
        ASSERT_NE(StartThread([&] {
                      Sleep(30);
                      for (HANDLE h : events.handles) SetEvent(h);
                  }),
                  nullptr);
        Stopwatch watch;
        EXPECT_EQ(WaitForMultipleObjects(3, events.handles.data(), waitAll, INFINITE), WAIT_OBJECT_0);
        // Less than the 30 ms the other thread sleeps, because that sleep may begin a little
        // before the watch does.
        EXPECT_GE(watch.ElapsedMs(), 25.0);
        Sleep(10);  // let the setter finish with the events before they are closed
    }
}

// A _beginthread handle is closed when its thread ends, so a wait that starts too late finds no
// handle at all. The test therefore holds the thread back until its own wait is under way.
TEST(KernelWait, ThreadHandleIsSignalledWhenItsThreadEnds) {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = StartThread([&] { WaitForSingleObject(go, INFINITE); });
    ASSERT_NE(thread, nullptr);
    // The handle stays unset while the thread runs.
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    HANDLE pair[2] = {go, thread};
    EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 0), WAIT_TIMEOUT);
    // Hold the thread at its end so that the wait below starts while the handle is open.
    EXPECT_EQ(SuspendThread(thread), 0u);
    // The thread's wait is now satisfied, but the suspension keeps it from reaching its end.
    SetEvent(go);
    // Resumes the thread 100 ms later, by which time the test's thread should be inside the wait
    // below.
    ASSERT_NE(StartThread([&] {
                  Sleep(100);
                  ResumeThread(thread);
              }),
              nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    // The platform closed the handle when the thread ended.
    EXPECT_TRUE(WaitUntil([&] { return WaitForSingleObject(thread, 0) == WAIT_FAILED; }));
    CloseHandle(go);
}

// None of the events is set, so a wait wrongly accepted on them would last its full 2 s. The time
// check tells an immediate refusal from a late one.
TEST(KernelWait, BadWaitsFailAtOnce) {
    Events events(2);
    // Created set, so a wait that still honoured the closed handle would succeed instead of
    // failing.
    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    // One handle more than a single wait accepts.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, events.handles[0]);
    HANDLE withClosed[2] = {events.handles[0], closed};
    HANDLE withPseudo[2] = {events.handles[0], GetCurrentThread()};
    HANDLE twice[2] = {events.handles[1], events.handles[1]};
    const struct {
        const char* name;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    } cases[] = {
        {"count 0", 0, events.handles.data(), FALSE, ERROR_INVALID_PARAMETER},
        {"count above 64", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER},
        {"no list", 1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
        {"a closed handle", 2, withClosed, FALSE, ERROR_INVALID_HANDLE},
        {"the current-thread pseudo handle", 2, withPseudo, FALSE, ERROR_INVALID_HANDLE},
        {"one event twice in a wait-all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stopwatch watch;
        // Cleared so that the error checked below comes from this call and not from the case
        // before.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 2000), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_LT(watch.ElapsedMs(), 1000.0);
    }
    // Sixty-four handles are allowed, and an event listed twice in an any-wait is fine.
    std::vector<HANDLE> sixtyFour(MAXIMUM_WAIT_OBJECTS, events.handles[0]);
    SetEvent(events.handles[1]);
    // Only the last entry is set, so the wait has to look through the whole list and report index
    // 63.
    sixtyFour.back() = events.handles[1];
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, sixtyFour.data(), FALSE, 0),
              WAIT_OBJECT_0 + MAXIMUM_WAIT_OBJECTS - 1);
    // Event 1 is still set from above and fills both places; the lower index, 0, is reported.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
}

// Block i uses slot i % 4, so block 5 goes into slot 1 and can enter only after block 1 was read
// from it. The reader takes the slots in the same order, so it must find exactly i each time.
TEST(KernelWait, RingHandOverPassesEveryBlockInOrder) {
    // Two threads pass blocks through a ring of four with an empty and a filled event per
    // block, resetting the event the block leaves before setting the one it enters.
    constexpr int kSlots = 4;
    constexpr int kBlocks = 20000;
    Events empty(kSlots);
    Events filled(kSlots);
    Events stop(1);
    // All slots start out empty, so the producer can fill four blocks before it has to wait.
    for (HANDLE h : empty.handles) SetEvent(h);
    // Plain ints need no lock: the producer writes a slot between waiting for its empty event and
    // setting filled, and the reader reads it between waiting for filled and setting empty.
    int values[kSlots] = {};
    std::atomic<bool> producerDone{false};
    ASSERT_NE(StartThread([&] {
                  for (int i = 0; i < kBlocks; ++i) {
                      const int slot = i % kSlots;
                      HANDLE pair[2] = {stop.handles[0], empty.handles[slot]};
                      // The stop event is never set here, so index 1, the slot's own event, is the
                      // expected result.
                      if (WaitForMultipleObjects(2, pair, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
                      values[slot] = i;
                      // Must come before filled is set. Otherwise the reader could drain the slot
                      // and set empty first, this reset would wipe out that signal, and the
                      // producer would wait for the slot forever.
                      ResetEvent(empty.handles[slot]);
                      SetEvent(filled.handles[slot]);
                  }
                  producerDone = true;
              }),
              nullptr);
    int mismatches = 0;
    for (int i = 0; i < kBlocks; ++i) {
        const int slot = i % kSlots;
        HANDLE pair[2] = {stop.handles[0], filled.handles[slot]};
        ASSERT_EQ(WaitForMultipleObjects(2, pair, FALSE, 10000), WAIT_OBJECT_0 + 1);
        if (values[slot] != i) ++mismatches;
        // The same order on the reader's side: a reset after setting empty could erase the filled
        // signal of the next block in this slot.
        ResetEvent(filled.handles[slot]);
        SetEvent(empty.handles[slot]);
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(WaitUntil([&] { return producerDone.load(); }));
}

TEST(KernelWait, AutoResetEventIsTakenOncePerSignalByRacingWaits) {
    // Two any-waits and one all-wait (with a manual event that stays set) compete for one
    // auto-reset event; each signal must be taken exactly once.
    constexpr int kSignals = 3000;
    HANDLE autoEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE alwaysSet = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> taken{0};
    std::atomic<int> running{0};
    for (int w = 0; w < 3; ++w) {
        // Workers 0 and 1 use any-waits, worker 2 the wait-all.
        const bool all = w == 2;
        ASSERT_NE(StartThread([&, all] {
                      running.fetch_add(1);
                      for (;;) {
                          if (all) {
                              HANDLE both[2] = {autoEvent, alwaysSet};
                              // Stop can't be listed in a wait-all without becoming a condition
                              // for it, so this worker waits 5 ms at a time and polls stop in
                              // between.
                              if (WaitForMultipleObjects(2, both, TRUE, 5) == WAIT_OBJECT_0)
                                  taken.fetch_add(1);
                              if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) break;
                          } else {
                              // Stop is listed first, so it wins when both are set and the worker
                              // leaves.
                              HANDLE pair[2] = {stop, autoEvent};
                              const DWORD r = WaitForMultipleObjects(2, pair, FALSE, INFINITE);
                              if (r == WAIT_OBJECT_0) break;
                              if (r == WAIT_OBJECT_0 + 1) taken.fetch_add(1);
                          }
                      }
                      running.fetch_sub(1);
                  }),
                  nullptr);
    }
    int lost = 0;
    // Each signal must be taken before the next is given, because setting an auto-reset event that
    // is already set adds nothing and two signals would merge into one.
    for (int k = 0; k < kSignals; ++k) {
        SetEvent(autoEvent);
        Stopwatch watch;
        while (taken.load() < k + 1 && watch.ElapsedMs() < 5000) Sleep(0);
        if (taken.load() < k + 1) ++lost;
    }
    // Gives a second, wrong take of the last signal time to be counted before the totals are
    // compared.
    Sleep(20);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(taken.load(), kSignals);
    // Manual-reset, so this one signal releases all three workers.
    SetEvent(stop);
    // The workers wait on these handles, so all of them must have left before the handles are
    // closed.
    EXPECT_TRUE(WaitUntil([&] { return running.load() == 0; }));
    CloseHandle(autoEvent);
    CloseHandle(alwaysSet);
    CloseHandle(stop);
}

struct TimerWaitCase {
    const char* name;
    uint32_t scale;   // the clock's scale during the waits
    int32_t aheadMs;  // the count waited for, from the present reading (<= 0: reached)
    bool eventSet;    // the event is signalled before the wait
};

std::ostream& operator<<(std::ostream& out, const TimerWaitCase& c) {
    return out << c.name;
}

class TimerWaitTest : public ::testing::TestWithParam<TimerWaitCase> {};

// The wait ends when the timer first shows the count: never before it, and (the median of a
// series, in real time) within that very millisecond, not a millisecond later; a signalled event or a count
// already reached ends it at once.
TEST_P(TimerWaitTest, EndsAtTheFirstReadingOfTheCount) {
    const TimerWaitCase& c = GetParam();
    VvClockScaleScope scale(c.scale);
    Events events(1);
    if (c.eventSet) SetEvent(events.handles[0]);
    std::vector<int32_t> late;
    for (int i = 0; i < 15; ++i) {
        const DWORD count = timeGetTime() + static_cast<DWORD>(c.aheadMs);
        Stopwatch watch;
        const DWORD r = WaitForObjectUntilTimer(events.handles[0], count);
        const int32_t after = static_cast<int32_t>(timeGetTime() - count);
        if (c.eventSet || c.aheadMs <= 0) {
            EXPECT_EQ(r, c.eventSet ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
            EXPECT_LT(watch.ElapsedMs(), 100.0);
            continue;
        }
        ASSERT_EQ(r, WAIT_TIMEOUT);
        ASSERT_GE(after, 0) << "woken before the count";
        late.push_back(after);
    }
    // At a scale a clock millisecond is a fraction of a real one, less than the system's wake-up
    // latency: there only "never early" holds.
    if (late.empty() || c.scale != 1) return;
    std::nth_element(late.begin(), late.begin() + late.size() / 2, late.end());
    EXPECT_EQ(late[late.size() / 2], 0);
}

INSTANTIATE_TEST_SUITE_P(
    KernelWait, TimerWaitTest,
    ::testing::Values(TimerWaitCase{"OneMillisecond", 1, 1, false}, TimerWaitCase{"FrameAt60", 1, 17, false},
                      TimerWaitCase{"FrameAt60ScaledBy8", 8, 17, false},
                      TimerWaitCase{"CountReached", 1, 0, false}, TimerWaitCase{"CountPassed", 1, -40, false},
                      TimerWaitCase{"EventSet", 1, 5000, true}),
    [](const ::testing::TestParamInfo<TimerWaitCase>& info) { return std::string(info.param.name); });

}  // namespace
