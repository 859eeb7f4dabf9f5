// The play clock: readings follow the timer, pauses are taken out, and a wrap of the timer's
// 32-bit count does not move the clock.
#include "engine/PlayClock.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/TestHooks.h"

namespace {

std::atomic<DWORD> g_now{0};
DWORD TestClock() {
    return g_now.load();
}

class PlayClockTest : public ::testing::Test {
protected:
    void SetUp() override { VvSetClock(TestClock); }
    void TearDown() override {
        VvSetClock(nullptr);
        ClockRestart();
    }
    void StartAt(DWORD count) {
        g_now.store(count);
        ClockRestart();
    }
};

TEST_F(PlayClockTest, ReadsTheMillisecondsSinceItsOrigin) {
    StartAt(1000);
    EXPECT_DOUBLE_EQ(ClockNow(), 0.0);
    g_now.store(1250);
    EXPECT_DOUBLE_EQ(ClockNow(), 250.0);
}

TEST_F(PlayClockTest, APauseIsTakenOutAndTheClockGoesOnFromWhereItStood) {
    StartAt(40000);
    g_now.store(41000);
    ClockPause();
    g_now.store(46000);  // five seconds paused
    EXPECT_DOUBLE_EQ(ClockNow(), 6000.0) << "the reading is only corrected at the resume";
    ClockResume();
    EXPECT_DOUBLE_EQ(ClockNow(), 1000.0);
    g_now.store(46100);
    EXPECT_DOUBLE_EQ(ClockNow(), 1100.0);
}

TEST_F(PlayClockTest, PausesAddUp) {
    StartAt(0);
    const DWORD pauses[][2] = {{100, 300}, {500, 550}, {1000, 1999}};
    double paused = 0.0;
    for (const auto& pause : pauses) {
        g_now.store(pause[0]);
        ClockPause();
        g_now.store(pause[1]);
        ClockResume();
        paused += pause[1] - pause[0];
        SCOPED_TRACE(pause[0]);
        EXPECT_DOUBLE_EQ(ClockNow(), pause[1] - paused);
    }
}

TEST_F(PlayClockTest, AWrapOfTheTimerDoesNotMoveTheClock) {
    StartAt(0xFFFFF000u);
    for (DWORD step : {0x800u, 0xFFFu, 0x1000u, 0x1001u, 0x5000u}) {
        g_now.store(0xFFFFF000u + step);  // wraps past 0 from 0x1000 on
        SCOPED_TRACE(step);
        EXPECT_DOUBLE_EQ(ClockNow(), static_cast<double>(step));
    }
}

TEST_F(PlayClockTest, APauseAcrossTheWrapIsMeasuredRight) {
    StartAt(0xFFFFFF00u);
    g_now.store(0xFFFFFFF0u);
    ClockPause();
    g_now.store(0x00000010u);  // 32 ms later, after the wrap
    ClockResume();
    EXPECT_DOUBLE_EQ(ClockNow(), static_cast<double>(0xF0u));
}

}  // namespace
