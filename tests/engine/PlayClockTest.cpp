// The play clock: readings follow the timer, pauses are taken out exactly however many there
// are, a wrap of the timer's 32-bit count does not move the clock, and differences of readings
// stay exact across a wrap of the reading itself.
#include "engine/PlayClock.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/testhooks/TestHooks.h"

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

TEST_F(PlayClockTest, PausesAddUpToTheExactMillisecondOverDays) {
    // 300 pauses of just over a minute each: more than 2^24 ms paused in all, where a float
    // total could no longer hold odd milliseconds.
    StartAt(0);
    DWORD now = 0;
    for (int i = 1; i <= 300; ++i) {
        now += 7;  // played
        g_now.store(now);
        ClockPause();
        now += 60001;  // paused
        g_now.store(now);
        ClockResume();
        ASSERT_EQ(ClockNow(), 7.0 * i) << "after pause " << i;
    }
    EXPECT_DOUBLE_EQ(ClockNow(), 2100.0);
}

TEST_F(PlayClockTest, DifferencesOfReadingsAreExactAcrossTheReadingsOwnWrap) {
    // A process that has run for more than 49.7 days: the reading itself wraps, and the
    // difference of two readings taken as uint32_t still counts every millisecond.
    StartAt(0);
    for (DWORD span : {1u, 67u, 1000u, 86400000u}) {
        SCOPED_TRACE(span);
        g_now.store(0xFFFFFFFFu - span / 2);
        const uint32_t before = ClockCount();
        g_now.store(g_now.load() + span);
        EXPECT_EQ(static_cast<uint32_t>(ClockCount() - before), span);
    }
}

}  // namespace
