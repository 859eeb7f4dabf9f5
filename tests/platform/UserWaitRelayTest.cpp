// The wait relay: a sleeper it wakes finds the wait over (else it would sleep again with nothing
// left to wake it), it reports the object it took, and a cancelled wait reports nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/user/UserWaitRelay.h"
#include "platform/win32.h"

namespace {

// What the relay's wake-up saw, and a way to wait for it.
struct Woken {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool doneWhenWoken = false;
};
Woken g_woken;

void Wake() {
    const bool done = UserWaitRelay::Instance().Done();
    std::lock_guard<std::mutex> lock(g_woken.mutex);
    ++g_woken.calls;
    g_woken.doneWhenWoken = done;
    g_woken.changed.notify_all();
}

TEST(UserWaitRelayTest, TheSleeperItWakesFindsTheWaitOverAndTheObjectReported) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        HANDLE objects[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr),
                             CreateEventA(nullptr, FALSE, FALSE, nullptr)};
        {
            std::lock_guard<std::mutex> lock(g_woken.mutex);
            g_woken.calls = 0;
            g_woken.doneWhenWoken = false;
        }
        UserWaitRelay::Instance().Arm(2, objects, Wake);
        SetEvent(objects[1]);
        {
            std::unique_lock<std::mutex> lock(g_woken.mutex);
            ASSERT_TRUE(
                g_woken.changed.wait_for(lock, std::chrono::seconds(5), [] { return g_woken.calls > 0; }));
            EXPECT_TRUE(g_woken.doneWhenWoken) << "woken before the wait was over";
        }
        EXPECT_TRUE(UserWaitRelay::Instance().Done());
        EXPECT_EQ(UserWaitRelay::Instance().Disarm(), WAIT_OBJECT_0 + 1);
        EXPECT_EQ(WaitForSingleObject(objects[1], 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << "taken once, reset";
        CloseHandle(objects[0]);
        CloseHandle(objects[1]);
    }
}

TEST(UserWaitRelayTest, ACancelledWaitReportsNothingAndWakesNoOne) {
    HANDLE object = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    {
        std::lock_guard<std::mutex> lock(g_woken.mutex);
        g_woken.calls = 0;
    }
    UserWaitRelay::Instance().Arm(1, &object, Wake);
    EXPECT_EQ(UserWaitRelay::Instance().Disarm(), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(object);  // after the wait: left for the next waiter
    EXPECT_EQ(WaitForSingleObject(object, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    std::lock_guard<std::mutex> lock(g_woken.mutex);
    EXPECT_EQ(g_woken.calls, 0);
    CloseHandle(object);
}

}  // namespace
