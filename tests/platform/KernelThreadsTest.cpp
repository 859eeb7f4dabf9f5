// Threads: suspend counts, suspended threads making no progress wherever they were, ended
// threads and their closed handles, _endthread, _beginthreadex handles that outlive their
// threads, priorities, thread ids, the thread start failing on request, and the test hooks on
// thread suspension.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "platform/kernel/KernelSuspend.h"
#include "platform/testhooks/Faults.h"
#include "platform/testhooks/TestHooks.h"
#include "platform/win32.h"
#include "tests/platform/KernelTestSupport.h"

namespace {

using kernel_test::StartThread;
using kernel_test::WaitUntil;

// SuspendThread and ResumeThread return the count from before the call, so failure is the one
// value that is no count: -1 as an unsigned DWORD, 0xFFFFFFFF.
constexpr DWORD kFailed = static_cast<DWORD>(-1);

// Both calls return the count from before they act. Traced through the test: resume at 0 returns 0
// and stays at 0, two suspends return 0 and 1 and leave 2, the first resume returns 2 and leaves
// 1, the second returns 1 and frees the thread.
TEST(KernelThreads, SuspendCountsFollowWin32) {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> ended{false};
    HANDLE thread = StartThread([&] {
        WaitForSingleObject(go, INFINITE);
        ended = true;
    });
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(ResumeThread(thread), 0u);  // not suspended: nothing to undo
    EXPECT_EQ(SuspendThread(thread), 0u);
    EXPECT_EQ(SuspendThread(thread), 1u);
    // The event is set while the count is 2, so the thread's wait is already satisfied. If ended
    // is still false after the 50 ms below, the remaining suspension is what holds the thread, not
    // the event.
    SetEvent(go);
    EXPECT_EQ(ResumeThread(thread), 2u);
    Sleep(50);
    EXPECT_FALSE(ended.load());  // still suspended once
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_TRUE(WaitUntil([&] { return ended.load(); }));
    // The thread's lambda uses go and ended by reference, so the handle is closed after ended has
    // been seen.
    CloseHandle(go);
}

// The first two values keep a thread running in a loop of kernel calls until it is told to stop.
// The other three block once, make one step of progress and end by themselves.
enum class Activity { SleepZeroLoop, EventCallLoop, BlockedInWait, BlockedInMultipleWait, Sleeping };

struct ActivityCase {
    const char* name;
    Activity activity;
};

class SuspendedThread : public ::testing::TestWithParam<ActivityCase> {};

// Whatever the thread was doing, after SuspendThread it makes no progress (at most the step it
// was in the middle of), and after ResumeThread it goes on.
TEST_P(SuspendedThread, MakesNoProgressUntilResumed) {
    const Activity activity = GetParam().activity;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Nothing in this test signals this event. It fills the first slot of the multiple wait, so
    // that wait has to end through the second slot.
    HANDLE stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> progress{0};
    std::atomic<bool> ready{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    HANDLE thread = StartThread([&] {
        switch (activity) {
            case Activity::SleepZeroLoop:
                while (!stop.load()) {
                    Sleep(0);
                    progress.fetch_add(1);
                    // The loops report ready after a full pass, so the suspension meets a thread
                    // that is already cycling. The blocking cases below must report it before they
                    // block, or the test would wait for ready until the block was over.
                    ready = true;
                }
                break;
            case Activity::EventCallLoop:
                while (!stop.load()) {
                    SetEvent(event);
                    ResetEvent(event);
                    progress.fetch_add(1);
                    ready = true;
                }
                break;
            case Activity::BlockedInWait:
                ready = true;
                WaitForSingleObject(event, INFINITE);
                progress.fetch_add(1);
                break;
            case Activity::BlockedInMultipleWait: {
                HANDLE pair[2] = {stopEvent, event};
                ready = true;
                WaitForMultipleObjects(2, pair, FALSE, 10000);
                progress.fetch_add(1);
                break;
            }
            case Activity::Sleeping:
                ready = true;
                // The sleep is meant to be under way when the suspension comes, about 10 ms after
                // ready, and to run out during the roughly 170 ms that the thread is held. The
                // expired sleep must not let it reach the progress step.
                Sleep(60);
                progress.fetch_add(1);
                break;
        }
        ended = true;
    });
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return ready.load(); }));
    Sleep(10);  // let it get into its wait or sleep
    EXPECT_EQ(SuspendThread(thread), 0u);
    // A step that was already under way may still finish. The pause lets it land before held is
    // read, otherwise it would count as progress made under suspension.
    Sleep(20);
    const int held = progress.load();
    // Whatever it waited for comes while it is suspended.
    if (activity == Activity::BlockedInWait || activity == Activity::BlockedInMultipleWait) SetEvent(event);
    Sleep(150);
    EXPECT_EQ(progress.load(), held);
    EXPECT_FALSE(ended.load());
    EXPECT_EQ(ResumeThread(thread), 1u);
    // In the three blocking cases held is 0 and the single step takes progress to 1. In the loops
    // one more pass is enough.
    EXPECT_TRUE(WaitUntil([&] { return progress.load() > held; }));
    // Only the two loops look at stop; a blocked thread ends once its one wait or sleep returns.
    stop = true;
    EXPECT_TRUE(WaitUntil([&] { return ended.load(); }));
    // Ended: its handle names no thread any more.
    EXPECT_TRUE(WaitUntil([&] { return GetThreadPriority(thread) == THREAD_PRIORITY_ERROR_RETURN; }));
    CloseHandle(event);
    CloseHandle(stopEvent);
}

// The last argument turns each case's name into the test's suffix. GoogleTest accepts only
// letters, digits and underscores there, and the names must differ from each other.
INSTANTIATE_TEST_SUITE_P(Activities, SuspendedThread,
                         ::testing::Values(ActivityCase{"SleepZeroLoop", Activity::SleepZeroLoop},
                                           ActivityCase{"EventCallLoop", Activity::EventCallLoop},
                                           ActivityCase{"BlockedInWait", Activity::BlockedInWait},
                                           ActivityCase{"BlockedInMultipleWait",
                                                        Activity::BlockedInMultipleWait},
                                           ActivityCase{"Sleeping", Activity::Sleeping}),
                         [](const ::testing::TestParamInfo<ActivityCase>& info) { return info.param.name; });

TEST(KernelThreads, RepeatedSuspendAndResumeNeverLosesAHandOver) {
    // A thread passes tokens back through two auto-reset events while it is suspended and
    // resumed again and again; every token arrives and both sides finish.
    constexpr int kTokens = 2000;
    HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> ended{false};
    HANDLE thread = StartThread([&] {
        for (int i = 0; i < kTokens; ++i) {
            // The time-out keeps a lost token from hanging the thread for good: it leaves the
            // loop, sets ended, and the loss shows up in the delivered count.
            if (WaitForSingleObject(ping, 10000) != WAIT_OBJECT_0) break;
            SetEvent(pong);
        }
        ended = true;
    });
    ASSERT_NE(thread, nullptr);
    int delivered = 0;
    for (int i = 0; i < kTokens; ++i) {
        // Every seventh token (0, 7, 14 and so on) is sent while the thread is suspended, so the
        // signal has to survive until the resume. For every second one of these, i % 14 == 0, the
        // sender also yields between signal and resume, which varies the timing.
        if (i % 7 == 0) {
            const DWORD previous = SuspendThread(thread);
            EXPECT_EQ(previous, 0u);
            SetEvent(ping);
            if (i % 14 == 0) Sleep(0);
            EXPECT_EQ(ResumeThread(thread), 1u);
        } else {
            SetEvent(ping);
        }
        // The two sides run in lockstep. An auto-reset event holds a single signal, so a second
        // SetEvent on ping before the first was taken would merge with it and the count would fall
        // short.
        if (WaitForSingleObject(pong, 10000) == WAIT_OBJECT_0) ++delivered;
    }
    EXPECT_EQ(delivered, kTokens);
    EXPECT_TRUE(WaitUntil([&] { return ended.load(); }));
    CloseHandle(ping);
    CloseHandle(pong);
}

TEST(KernelThreads, SuspendingItselfStopsAtOnceUntilResumed) {
    // The thread spins until its handle is published here, so it cannot suspend itself before the
    // test holds the handle needed to resume it.
    std::atomic<HANDLE> self{nullptr};
    std::atomic<int> stage{0};
    HANDLE thread = StartThread([&] {
        while (!self.load()) Sleep(1);
        stage = 1;
        SuspendThread(GetCurrentThread());
        stage = 2;
    });
    ASSERT_NE(thread, nullptr);
    self = thread;
    ASSERT_TRUE(WaitUntil([&] { return stage.load() == 1; }));
    Sleep(50);
    EXPECT_EQ(stage.load(), 1);
    // stage becomes 1 just before the thread suspends itself, so a resume may come too early. Such
    // a call returns 0 and changes nothing, so it is repeated until it returns 1, which means that
    // it undid the real suspension.
    EXPECT_TRUE(WaitUntil([&] { return ResumeThread(thread) == 1u; }));
    EXPECT_TRUE(WaitUntil([&] { return stage.load() == 2; }));
}

TEST(KernelThreads, EndedThreadHandleFailsEveryThreadCall) {
    std::atomic<bool> ended{false};
    HANDLE thread = StartThread([&] { ended = true; });
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return ended.load(); }));
    // ended is set from inside the thread, which may still be finishing. The calls below are
    // checked after the handle has stopped naming a thread.
    ASSERT_TRUE(WaitUntil([&] { return GetThreadPriority(thread) == THREAD_PRIORITY_ERROR_RETURN; }));
    EXPECT_EQ(SuspendThread(thread), kFailed);
    EXPECT_EQ(ResumeThread(thread), kFailed);
    EXPECT_FALSE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(thread));  // the platform closed it already
}

// Sets the flag from its destructor, so the flag turns true only if the stack frame that holds the
// object is really unwound. It does not own the flag, which must outlive it.
struct Unwound {
    std::atomic<bool>* flag;
    ~Unwound() { *flag = true; }
};

// Calls _endthread one call below the thread's own function. That way the test can tell whether
// the rest of this function and the rest of its caller are both skipped.
void EndFromDeepInside(std::atomic<bool>* unwound, std::atomic<bool>* after) {
    Unwound guard{unwound};
    _endthread();
    *after = true;  // never reached
}

TEST(KernelThreads, EndThreadEndsTheThreadAndUnwindsIt) {
    std::atomic<bool> unwound{false};
    std::atomic<bool> after{false};
    std::atomic<bool> afterCaller{false};
    HANDLE thread = StartThread([&] {
        EndFromDeepInside(&unwound, &after);
        afterCaller = true;
    });
    ASSERT_NE(thread, nullptr);
    // The flags are read after the handle has gone dead. An earlier read could find unwound still
    // false because the thread had not got that far, and the flags live on this stack while the
    // thread writes to them.
    EXPECT_TRUE(WaitUntil([&] { return GetThreadPriority(thread) == THREAD_PRIORITY_ERROR_RETURN; }));
    EXPECT_EQ(SuspendThread(thread), kFailed);
    EXPECT_TRUE(unwound.load());
    EXPECT_FALSE(after.load());
    EXPECT_FALSE(afterCaller.load());
}

TEST(KernelThreads, PrioritiesFromLowestToHighestAreRecorded) {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = StartThread([&] { WaitForSingleObject(go, 10000); });
    ASSERT_NE(thread, nullptr);
    for (HANDLE target : {thread, GetCurrentThread()}) {
        SCOPED_TRACE(target == thread ? "started thread" : "current thread");
        EXPECT_EQ(GetThreadPriority(target), THREAD_PRIORITY_NORMAL);
        // The five levels run from -2 to 2, and each must be read back exactly as it was set. The
        // loop ends with the target at THREAD_PRIORITY_HIGHEST, which the refusals below rely on.
        for (int priority = THREAD_PRIORITY_LOWEST; priority <= THREAD_PRIORITY_HIGHEST; ++priority) {
            EXPECT_TRUE(SetThreadPriority(target, priority));
            EXPECT_EQ(GetThreadPriority(target), priority);
        }
        // -3 and 3 lie just outside the accepted range, 15 and -15 far outside. A refused call
        // must leave the recorded priority alone, so each reading is still the highest level from
        // the loop above.
        for (int refused : {-3, 3, 15, -15}) {
            EXPECT_FALSE(SetThreadPriority(target, refused));
            EXPECT_EQ(GetThreadPriority(target), THREAD_PRIORITY_HIGHEST);
        }
        // One of the targets is the thread that runs the tests, so a raised priority would carry
        // over into the tests that follow.
        EXPECT_TRUE(SetThreadPriority(target, THREAD_PRIORITY_NORMAL));
    }
    EXPECT_FALSE(SetThreadPriority(nullptr, 0));
    // An event is no thread.
    EXPECT_EQ(GetThreadPriority(go), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_FALSE(SetThreadPriority(go, 0));
    EXPECT_EQ(SuspendThread(go), kFailed);
    EXPECT_EQ(ResumeThread(go), kFailed);
    SetEvent(go);
    EXPECT_TRUE(WaitUntil([&] { return GetThreadPriority(thread) == THREAD_PRIORITY_ERROR_RETURN; }));
    CloseHandle(go);
}

TEST(KernelThreads, EachThreadHasItsOwnIdAndLastError) {
    constexpr int kThreads = 4;
    std::atomic<int> done{0};
    std::atomic<DWORD> ids[kThreads];
    std::atomic<bool> ownError[kThreads];
    // A marker for this thread's own error slot. The threads below store 0 to 3 in theirs, and the
    // check at the end expects 1234 to be untouched.
    SetLastError(1234);
    for (int i = 0; i < kThreads; ++i) {
        // The loop index is captured by value because it changes while the threads run. The arrays
        // and the counter are shared by reference, each thread writing to its own element.
        ASSERT_NE(StartThread([&, i] {
                      ids[i] = GetCurrentThreadId();
                      SetLastError(static_cast<DWORD>(i));
                      // Gives the threads time to overlap. If they shared one error slot, another
                      // thread's value would probably have replaced this one by the time it is
                      // read back.
                      Sleep(10);
                      ownError[i] =
                          GetLastError() == static_cast<DWORD>(i) && GetCurrentThreadId() == ids[i].load();
                      // Counted last, so once done reaches 4 both array elements of each thread
                      // have been written and can be read.
                      done.fetch_add(1);
                  }),
                  nullptr);
    }
    ASSERT_TRUE(WaitUntil([&] { return done.load() == kThreads; }));
    std::set<DWORD> distinct{GetCurrentThreadId()};
    for (int i = 0; i < kThreads; ++i) {
        distinct.insert(ids[i].load());
        EXPECT_TRUE(ownError[i].load());
    }
    // Four started threads and this one make five ids; a duplicate would shrink the set.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads + 1));
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST(KernelThreads, FailedThreadStartRunsNothing) {
    std::atomic<int> runs{0};
    VvArmFault(VvFaultPoint::ThreadStart, 0, VvFaultRepeat::OneCall);
    EXPECT_EQ(_beginthread([](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }, 0, &runs),
              static_cast<uintptr_t>(-1));
    EXPECT_EQ(_beginthread(nullptr, 0, nullptr), static_cast<uintptr_t>(-1));
    // Time for a wrongly started thread to show itself by raising runs.
    Sleep(30);
    EXPECT_EQ(runs.load(), 0);
    // The fault was for one start only.
    EXPECT_NE(_beginthread([](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }, 0, &runs),
              static_cast<uintptr_t>(-1));
    EXPECT_TRUE(WaitUntil([&] { return runs.load() == 1; }));
    VvResetFaults();
}

// A _beginthreadex handle outlives its thread until it is closed: it can still be waited on, and
// calls with it fail (they can never reach a thread started later), rather than the handle
// being closed under its holder as a _beginthread handle is.
TEST(KernelThreads, BeginThreadExHandleNamesTheEndedThreadUntilClosed) {
    // The handle checks compare with this starting count, so thread handles that are already open
    // do not disturb them.
    const int32_t threads = VvLiveHandleCount(VvHandleKind::Thread);
    std::atomic<DWORD> seenId{0};
    unsigned id = 0;
    const uintptr_t started = _beginthreadex(
        nullptr, 0,
        [](void* p) -> unsigned {
            static_cast<std::atomic<DWORD>*>(p)->store(GetCurrentThreadId());
            return 7;
        },
        &seenId, 0, &id);
    ASSERT_NE(started, static_cast<uintptr_t>(-1));
    HANDLE thread = reinterpret_cast<HANDLE>(started);
    // The thread stores its id before it returns, so after this wait seenId is final and can be
    // compared with the id that the start call reported.
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(seenId.load(), id);
    Sleep(50);  // time enough for a wrong close at the thread's end
    EXPECT_EQ(VvLiveHandleCount(VvHandleKind::Thread), threads + 1);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_EQ(SuspendThread(thread), kFailed);
    EXPECT_EQ(ResumeThread(thread), kFailed);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(VvLiveHandleCount(VvHandleKind::Thread), threads);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
}

TEST(KernelThreads, BeginThreadExRefusesWhatItDoesNotSupport) {
    // Static because the lambda below has to convert to a plain function pointer, which rules out
    // captures. A static local can be used without one.
    static std::atomic<int> runs{0};
    auto count = [](void*) -> unsigned {
        runs.fetch_add(1);
        return 0;
    };
    int security = 0;
    struct Refused {
        const char* what;
        void* security;
        unsigned (*start)(void*);
        unsigned initFlag;
    };
    // Each row has one thing wrong and is otherwise acceptable, so a refusal can be traced to that
    // point. The address of security serves merely as a non-null pointer.
    const Refused refused[] = {
        {"no start", nullptr, nullptr, 0},
        {"security attributes", &security, count, 0},
        {"a thread that starts suspended", nullptr, count, 4},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        // A value set beforehand: if it is still 99 after the call, the refused start has not
        // written an id.
        unsigned id = 99;
        EXPECT_EQ(_beginthreadex(r.security, 0, r.start, nullptr, r.initFlag, &id),
                  static_cast<uintptr_t>(-1));
        EXPECT_EQ(id, 99u);
    }
    Sleep(30);
    EXPECT_EQ(runs.load(), 0);
}

TEST(KernelThreads, SleepWaitsAboutTheTimeGivenAndZeroOnlyYields) {
    for (DWORD ms : {0u, 5u, 40u}) {
        SCOPED_TRACE(ms);
        kernel_test::Stopwatch watch;
        Sleep(ms);
        // The bounds are computed as doubles, so 0 ms gives a lower bound of -0.5 instead of
        // wrapping around. For 40 ms the sleep must last at least 39.5 ms and less than 400 ms;
        // the fixed 200 ms leaves short sleeps room on a busy machine.
        EXPECT_GE(watch.ElapsedMs(), ms - 0.5);
        EXPECT_LT(watch.ElapsedMs(), ms * 5.0 + 200);
    }
}

TEST(KernelThreads, SuspendPointReturnsAtOnceForThreadsThatAreNotSuspended) {
    std::atomic<bool> passed{false};
    VvSuspendPoint();  // the test's own thread, never suspended
    ASSERT_NE(StartThread([&] {
                  VvSuspendPoint();
                  passed = true;
              }),
              nullptr);
    EXPECT_TRUE(WaitUntil([&] { return passed.load(); }));
}

// What the hook records for one thread. target is also the guard against re-entry: while it is
// null the hook ignores calls on that thread. The counts start at -1, which tells a hook that
// never ran from one that saw a count of 0.
struct HookLog {
    std::atomic<HANDLE> target{nullptr};
    std::atomic<int> suspendsSeen{0};
    std::atomic<int> resumesSeen{0};
    std::atomic<int> countAtSuspend{-1};  // the target's suspend count seen from the hook
    std::atomic<int> countAtResume{-1};
};

// Reads the suspend count with a suspend and resume pair: the first returns the count, the second
// puts it back. Before a first suspend takes effect the probe sees 0, where a hook run too late
// would see 1. After the last resume it sees 0, where a hook run too early would see 1.
void RecordThreadCall(VvThreadCall call, HANDLE thread, void* context) {
    HookLog& log = *static_cast<HookLog*>(context);
    // Skips calls on other threads and also the probes' own nested calls, since target is null
    // while they run. Without that the probes would call the hook again without end.
    if (thread != log.target.load()) return;
    // A hook may make thread calls of its own (they run the hook again, which ignores them).
    log.target.store(nullptr);
    if (call == VvThreadCall::Suspend) {
        log.suspendsSeen.fetch_add(1);
        const DWORD previous = SuspendThread(thread);  // probes the count: not yet raised
        ResumeThread(thread);
        log.countAtSuspend.store(static_cast<int>(previous));
    } else {
        log.resumesSeen.fetch_add(1);
        const DWORD previous = SuspendThread(thread);  // already lowered
        ResumeThread(thread);
        log.countAtResume.store(static_cast<int>(previous));
    }
    // Arms the hook again for the next outer call; otherwise the resume that follows the first
    // suspend would go unrecorded.
    log.target.store(thread);
}

TEST(KernelThreads, TheThreadCallHookRunsBeforeASuspendAndAfterAResumeTakesEffect) {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> ended{false};
    HANDLE thread = StartThread([&] {
        WaitForSingleObject(go, INFINITE);
        ended = true;
    });
    ASSERT_NE(thread, nullptr);
    HookLog log;
    log.target.store(thread);
    VvSetThreadCallHook(RecordThreadCall, &log);
    EXPECT_EQ(SuspendThread(thread), 0u);
    EXPECT_EQ(log.suspendsSeen.load(), 1);
    EXPECT_EQ(log.countAtSuspend.load(), 0) << "the hook runs before the suspension";
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(log.resumesSeen.load(), 1);
    EXPECT_EQ(log.countAtResume.load(), 0) << "the hook runs once the thread is free to run";
    // The hook holds a pointer to log, which lives on this stack, so it has to be removed before
    // the test returns. The suspend and resume that follow show that the log no longer changes.
    VvSetThreadCallHook(nullptr, nullptr);
    EXPECT_EQ(SuspendThread(thread), 0u);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(log.suspendsSeen.load(), 1) << "a removed hook is not run";
    SetEvent(go);
    EXPECT_TRUE(WaitUntil([&] { return ended.load(); }));
    CloseHandle(go);
}

TEST(KernelThreads, CallsWithTheHandleOfAnEndedThreadAreCountedAsStale) {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> ended{false};
    HANDLE thread = StartThread([&] {
        WaitForSingleObject(go, INFINITE);
        ended = true;
    });
    ASSERT_NE(thread, nullptr);
    const int32_t before = VvStaleThreadCallCount();
    EXPECT_EQ(SuspendThread(thread), 0u);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(VvStaleThreadCallCount(), before) << "a running thread's handle is not stale";
    SetEvent(go);
    ASSERT_TRUE(WaitUntil([&] { return ended.load(); }));
    ASSERT_TRUE(WaitUntil([&] { return GetThreadPriority(thread) == THREAD_PRIORITY_ERROR_RETURN; }));
    // Taken after the polling has stopped, because the number of failed probes is not fixed: at
    // least one was counted, which is why the next check asks only for more than before.
    const int32_t afterEnd = VvStaleThreadCallCount();
    EXPECT_GT(afterEnd, before);  // the probe above
    EXPECT_EQ(SuspendThread(thread), kFailed);
    EXPECT_EQ(ResumeThread(thread), kFailed);
    EXPECT_FALSE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL));
    // Each of the three failed calls above adds exactly one, whichever function was called.
    EXPECT_EQ(VvStaleThreadCallCount(), afterEnd + 3);
    CloseHandle(go);
}

}  // namespace
