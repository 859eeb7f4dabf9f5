// The test programs' watchdog: a test that waits for something that never comes ends its
// program within the limit, with a message naming it; a test inside the limit is left alone.
#include <gtest/gtest.h>

#include "tests/support/RunCommand.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace {

using ChildRun = vv_test::CommandRun;

#ifdef _WIN32
// Runs this program again on one of the child tests below, with the given limit. The command
// interpreter has no per-command variables: the child inherits them from this process, which
// drops them again once the child has ended. The whole command is quoted once more, as the
// interpreter takes the outer quotes off.
ChildRun RunChild(const char* test, int limitSeconds) {
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self) return {};
    _putenv_s("VV_WATCHDOG_CHILD", "1");
    _putenv_s("VV_TEST_TIME_LIMIT", std::to_string(limitSeconds).c_str());
    const ChildRun run = vv_test::RunCommand("\"\"" + std::string(self, n) +
                                             "\" --gtest_filter=WatchdogChild." + test + " 2>&1\"");
    _putenv_s("VV_WATCHDOG_CHILD", "");
    _putenv_s("VV_TEST_TIME_LIMIT", "");
    return run;
}
#else
// Runs this program again on one of the child tests below, with the given limit.
ChildRun RunChild(const char* test, int limitSeconds) {
    const std::string command = "VV_WATCHDOG_CHILD=1 VV_TEST_TIME_LIMIT=" + std::to_string(limitSeconds) +
                                " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=WatchdogChild." +
                                test + " 2>&1";
    return vv_test::RunCommand(command);
}
#endif

bool IsChild() {
    return std::getenv("VV_WATCHDOG_CHILD") != nullptr;
}

TEST(WatchdogChild, WaitsForAWakeUpThatNeverComes) {
    if (!IsChild()) GTEST_SKIP() << "runs only as the child of the watchdog tests";
    std::promise<void> never;
    never.get_future().wait();
}

TEST(WatchdogChild, EndsWellInsideTheLimit) {
    if (!IsChild()) GTEST_SKIP() << "runs only as the child of the watchdog tests";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST(Watchdog, EndsATestThatWaitsForeverWithinItsLimitAndNamesIt) {
    const ChildRun run = RunChild("WaitsForAWakeUpThatNeverComes", 1);
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.output.find("WatchdogChild.WaitsForAWakeUpThatNeverComes is still running after 1 s"),
              std::string::npos)
        << run.output;
}

TEST(Watchdog, LeavesATestInsideItsLimitAlone) {
    const ChildRun run = RunChild("EndsWellInsideTheLimit", 5);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("still running"), std::string::npos) << run.output;
}

}  // namespace
