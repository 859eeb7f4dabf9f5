// Waiting for messages and objects together (MsgWaitForMultipleObjects, GetMessageA) on the
// Null screen: what wakes the wait, what it returns, and that it sleeps until then.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/screens/Screen.h"
#include "platform/win32.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs MsgWaitForMultipleObjects through a table of cases, and GetMessageA in a test of its own,
// against one hidden window and two auto-reset events. In each table case the waiting thread runs
// `before`, a helper thread runs `later` 100 ms on, and the test checks both the result and the
// time slept. The queue belongs to the thread, so a message left by one case could end the next
// case's wait; the fixture therefore drains it on both sides. This procedure answers WM_USER + 1
// with wParam + 1, which proves that a sent message was handled during a wait.
LRESULT WaitProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 1) return static_cast<LRESULT>(wParam + 1);
    return DefWindowProcA(window, message, wParam, lParam);
}

// The thread's queue emptied, before and after each case.
void Drain() {
    // No window and no range is given, so the loop takes everything queued, including the WM_QUIT
    // that one case leaves behind.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// Handed by reference to `before` and `later`, so they act on the same events and window that the
// wait watches.
struct Fixture {
    HANDLE events[2] = {nullptr, nullptr};  // auto-reset
    HWND window = nullptr;
};

struct WaitCase {
    std::string name;
    // Input is reported as WAIT_OBJECT_0 + count, so the same posted message gives + 2 with both
    // events listed and + 0 with none.
    DWORD count;  // how many of the fixture's events are listed
    // With TRUE the wait ends only when every listed event is set and input is there too; either
    // alone is not enough.
    BOOL waitAll;
    DWORD timeoutMs;
    DWORD wakeMask;
    std::function<void(Fixture&)> before;  // on the waiting thread, before the wait
    std::function<void(Fixture&)> later;   // on another thread, 100 ms into the wait
    DWORD expected;
    bool blocks;  // the wait must last until `later` (or the time-out), not end at once
};

class MsgWaitTest : public ::testing::TestWithParam<WaitCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(VvSelectScreen(VvScreen::Null));
        WNDCLASSEXA c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = WaitProc;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = "MsgWaitClass";
        RegisterClassExA(&c);
        f.window = CreateWindowExA(0, "MsgWaitClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(f.window, nullptr);
        for (HANDLE& e : f.events) e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        // Anything queued while the window was made would count as input and end the first wait at
        // once.
        Drain();
    }
    void TearDown() override {
        // The wait reports input without removing it, so posted messages are still queued here.
        Drain();
        for (HANDLE e : f.events) CloseHandle(e);
        // The window goes before its class, because a class that still has windows cannot be
        // unregistered.
        DestroyWindow(f.window);
        UnregisterClassA("MsgWaitClass", GetModuleHandleA(nullptr));
    }
    Fixture f;
};

TEST_P(MsgWaitTest, EndsWithTheRightResultAtTheRightMoment) {
    const WaitCase& c = GetParam();
    if (c.before) c.before(f);
    // Tells a helper still in its 100 ms sleep that the wait is over, so it leaves the events and
    // the queue alone.
    std::atomic<bool> done{false};
    std::thread other;
    if (c.later) {
        other = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!done.load()) c.later(f);
        });
    }
    // The helper may already be sleeping when the clock starts, so the measured wait can be
    // slightly under 100 ms; hence the bound of 90 below.
    const auto start = Clock::now();
    const DWORD result = MsgWaitForMultipleObjects(c.count, f.events, c.waitAll, c.timeoutMs, c.wakeMask);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    done = true;
    // The helper uses locals by reference, and destroying a joinable thread would end the process.
    if (other.joinable()) other.join();
    EXPECT_EQ(result, c.expected);
    if (c.blocks) {
        // Asleep until the wake-up came (or the time was up), not back early.
        EXPECT_GE(waited, c.later ? 90 : static_cast<long long>(c.timeoutMs) - 10);
    } else {
        EXPECT_LT(waited, 90) << "the wait should have ended at once";
    }
}

// Posts a message that matches QS_ALLINPUT but not QS_KEY, which the mask cases rely on.
void PostUser(Fixture& f) {
    ASSERT_TRUE(PostMessageA(f.window, WM_USER + 5, 0, 0));
}
void SetSecond(Fixture& f) {
    SetEvent(f.events[1]);
}
void SetBoth(Fixture& f) {
    SetEvent(f.events[0]);
    SetEvent(f.events[1]);
}

// A time-out of 10000 means that something else must end the wait; 150, 200 and 250 are meant to
// run out. The 250 outlasts the helper's 100 ms, so the message outside the mask does arrive
// during the wait.
const WaitCase kWaitCases[] = {
    {"an_event_set_by_another_thread", 2, FALSE, 10000, QS_ALLINPUT, nullptr, SetSecond, WAIT_OBJECT_0 + 1,
     true},
    {"a_message_posted_by_another_thread", 2, FALSE, 10000, QS_ALLINPUT, nullptr, PostUser, WAIT_OBJECT_0 + 2,
     true},
    {"a_quit_posted_meanwhile", 0, FALSE, 10000, QS_POSTMESSAGE, nullptr,
     [](Fixture& f) { PostMessageA(f.window, WM_QUIT, 0, 0); }, WAIT_OBJECT_0, true},
    {"nothing_until_the_time_out", 2, FALSE, 150, QS_ALLINPUT, nullptr, nullptr, WAIT_TIMEOUT, true},
    {"a_message_outside_the_mask_lets_it_time_out", 1, FALSE, 250, QS_KEY, nullptr, PostUser, WAIT_TIMEOUT,
     true},
    {"a_key_inside_the_mask", 1, FALSE, 10000, QS_KEY, nullptr,
     [](Fixture& f) { VvInjectKey(f.window, VK_SPACE, true); }, WAIT_OBJECT_0 + 1, true},
    {"input_already_queued", 2, FALSE, 10000, QS_ALLINPUT, PostUser, nullptr, WAIT_OBJECT_0 + 2, false},
    {"a_signalled_object_before_queued_input", 2, FALSE, 10000, QS_ALLINPUT,
     [](Fixture& f) {
         // The message is queued first, yet the expected result is the event's + 1 and not the
         // input's + 2: objects are looked at before input.
         PostUser(f);
         SetEvent(f.events[1]);
     },
     nullptr, WAIT_OBJECT_0 + 1, false},
    {"no_handles_and_queued_input", 0, FALSE, 10000, QS_ALLINPUT, PostUser, nullptr, WAIT_OBJECT_0, false},
    {"all_objects_then_input", 2, TRUE, 10000, QS_ALLINPUT, SetBoth, PostUser, WAIT_OBJECT_0, true},
    {"all_objects_without_input_times_out", 2, TRUE, 200, QS_ALLINPUT, SetBoth, nullptr, WAIT_TIMEOUT, true},
    {"input_then_the_last_object_of_all", 2, TRUE, 10000, QS_ALLINPUT,
     [](Fixture& f) {
         // Input and the first event are ready at the start, so only the second event, set 100 ms
         // later, can complete the wait.
         PostUser(f);
         SetEvent(f.events[0]);
     },
     SetSecond, WAIT_OBJECT_0, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, MsgWaitTest, ::testing::ValuesIn(kWaitCases),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

// With both events set the lowest index is reported, and only that one is reset. These TEST_F
// cases have no parameter, so GetParam must not be called in them.
TEST_F(MsgWaitTest, TakesTheAutoResetEventItReportsAndLeavesTheOthers) {
    SetBoth(f);
    EXPECT_EQ(MsgWaitForMultipleObjects(2, f.events, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(f.events[0], 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(f.events[1], 0), WAIT_OBJECT_0);
}

TEST_F(MsgWaitTest, RefusesBadHandlesAndCounts) {
    HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(closed);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &closed, FALSE, 1000, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, nullptr, FALSE, 1000, QS_ALLINPUT), WAIT_FAILED);
    // Input takes one place of its own, so a full MAXIMUM_WAIT_OBJECTS handles is one too many.
    // Every entry is a live handle, so the count is what gets refused.
    HANDLE many[MAXIMUM_WAIT_OBJECTS];
    for (HANDLE& h : many) h = f.events[0];
    EXPECT_EQ(MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many, FALSE, 1000, QS_ALLINPUT), WAIT_FAILED);
}

TEST_F(MsgWaitTest, AMessageSentFromAnotherThreadIsHandledInsideTheWait) {
    std::atomic<LRESULT> answer{0};
    std::thread sender([&] { answer = SendMessageA(f.window, WM_USER + 1, 41, 0); });
    // The wait runs the sent message's procedure here; the sender then posts nothing, so the
    // wait ends when the sender's answer has come and the event is set.
    std::thread setter([&] {
        // Joining first makes sure the event is set only after the answer has come back.
        sender.join();
        SetEvent(f.events[0]);
    });
    // The mask leaves out sent messages, so handling one does not end the wait with + 1.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, f.events, FALSE, 10000, QS_POSTMESSAGE), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(answer.load(), 42);
}

TEST_F(MsgWaitTest, GetMessageSleepsUntilAMessageComesAndEndsWithQuit) {
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PostMessageA(f.window, WM_USER + 7, 3, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostMessageA(f.window, WM_QUIT, 9, 0);
    });
    MSG m{};
    const auto start = Clock::now();
    // A message for another window number range stays queued and does not end the wait.
    ASSERT_TRUE(PostMessageA(f.window, WM_USER + 100, 0, 0));
    // The range holds a single message number, so the WM_USER + 100 already queued is passed over
    // and the call sleeps until the post at about 100 ms.
    EXPECT_EQ(GetMessageA(&m, nullptr, WM_USER + 7, WM_USER + 7), TRUE);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 90);
    EXPECT_EQ(m.message, WM_USER + 7);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);  // the one left queued
    EXPECT_EQ(m.message, WM_USER + 100);
    // WM_QUIT makes the call return FALSE but still fills in the message.
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, WM_QUIT);
    poster.join();
    EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
}

}  // namespace
