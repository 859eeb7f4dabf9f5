// The kernel clock's time scale: at scale N the clock runs N times as fast as real time and a
// timed wait lasts 1/N of its length in real time, while the clock never jumps or goes back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/kernel/KernelClock.h"
#include "platform/win32.h"

#include <unistd.h>

namespace {

double RealMsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

class KernelClockScale : public ::testing::Test {
protected:
    void TearDown() override { VvSetClockScale(1); }
};

TEST_F(KernelClockScale, TheRealLengthOfAWaitIsItsLengthOverTheScaleRoundedUp) {
    struct Case {
        uint32_t scale;
        DWORD milliseconds;
        long long microseconds;
    };
    const Case cases[] = {
        {1, 100, 100000}, {4, 100, 25000}, {3, 1, 334}, {8, 0, 0}, {0, 7, 7000}, {1000, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << ", " << c.milliseconds << " ms");
        VvSetClockScale(c.scale);
        EXPECT_EQ(VvClockScale(), c.scale == 0 ? 1u : c.scale);
        EXPECT_EQ(VvRealWaitTime(c.milliseconds).count(), c.microseconds);
    }
}

// A wait of two seconds on the clock at scale 20 times out with two seconds gone on the clock,
// in a fraction of that in real time.
TEST_F(KernelClockScale, ATimedWaitEndsWhenTheScaledClockReachesItsEnd) {
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(never, nullptr);
    VvSetClockScale(20);
    const auto realStart = std::chrono::steady_clock::now();
    const DWORD clockStart = timeGetTime();
    EXPECT_EQ(WaitForSingleObject(never, 2000), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_GE(timeGetTime() - clockStart, 2000u);
    EXPECT_LT(RealMsSince(realStart), 1000.0) << "the wait did not follow the scale";
    CloseHandle(never);
}

// Changing the scale neither moves the clock back nor makes it jump; at scale 1 again it goes
// at the real pace once more.
TEST_F(KernelClockScale, TheClockGoesOnWithoutAJumpWhenTheScaleChanges) {
    const DWORD before = timeGetTime();
    VvSetClockScale(50);
    const DWORD scaledStart = timeGetTime();
    EXPECT_GE(scaledStart, before);
    EXPECT_LT(scaledStart - before, 1000u) << "the clock jumped when the scale was set";
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const DWORD scaledEnd = timeGetTime();
    EXPECT_GE(scaledEnd - scaledStart, 1000u) << "40 real ms at scale 50 are 2000 clock ms";

    VvSetClockScale(1);
    const DWORD realStart = timeGetTime();
    EXPECT_GE(realStart, scaledEnd) << "the clock went back when real time was put back";
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const DWORD advanced = timeGetTime() - realStart;
    EXPECT_LE(advanced, static_cast<DWORD>(RealMsSince(start)) + 2u) << "the clock still runs ahead";
    EXPECT_GE(advanced, 40u);
}

TEST_F(KernelClockScale, AScopeSetsTheScaleAndPutsRealTimeBack) {
    {
        VvClockScaleScope scope(6);
        EXPECT_EQ(VvClockScale(), 6u);
    }
    EXPECT_EQ(VvClockScale(), 1u);
}

// Run as a child of the test below: the scale its environment gave, seen from the start.
TEST(KernelClockScaleChild, StartsAtTheScaleOfItsEnvironment) {
    const char* expected = std::getenv("VV_CLOCK_SCALE_EXPECTED");
    if (expected == nullptr) GTEST_SKIP() << "runs only as the child of the test below";
    EXPECT_EQ(VvClockScale(), static_cast<uint32_t>(std::atoi(expected)));
}

TEST(KernelClockScaleEnvironment, VvClockScaleSetsTheScaleOfAProgramFromItsStart) {
    struct Case {
        const char* value;
        uint32_t scale;
    };
    const Case cases[] = {{"20", 20}, {"1000", 1000}, {"1", 1}, {"0", 1}, {"1001", 1}, {"8x", 1}, {"", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string command = "VV_CLOCK_SCALE='" + std::string(c.value) +
                                    "' VV_CLOCK_SCALE_EXPECTED=" + std::to_string(c.scale) + " /proc/" +
                                    std::to_string(getpid()) +
                                    "/exe --gtest_filter=KernelClockScaleChild.* 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
    }
}

}  // namespace
