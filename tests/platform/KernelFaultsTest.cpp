// The test hooks: faults after a number of successes, once or for good, cleared on request; and
// a replacement clock for timeGetTime.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/testhooks/TestHooks.h"
#include "platform/win32.h"
#include "tests/platform/KernelTestSupport.h"

namespace {

// One call of the kind the fault is for; true when it succeeded.
bool CallOnce(VvFault fault, const std::string& file) {
    switch (fault) {
        case VvFault::CreateEvent: {
            HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            if (event) CloseHandle(event);
            return event != nullptr;
        }
        case VvFault::ThreadStart:
            return _beginthread([](void*) {}, 0, nullptr) != static_cast<uintptr_t>(-1);
        case VvFault::CreateFile: {
            HANDLE handle =
                CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
            return handle != INVALID_HANDLE_VALUE;
        }
        case VvFault::ReadFile:
        case VvFault::LoadLibrary:
            break;
    }
    return false;
}

struct FaultCase {
    const char* name;
    bool once;
    int successes;
    std::vector<bool> results;
};

TEST(KernelFaults, CallsFailAfterTheirSuccessesOnceOrUntilCleared) {
    const FaultCase cases[] = {
        {"after 0", false, 0, {false, false, false}},
        {"after 2", false, 2, {true, true, false, false, false}},
        {"once after 0", true, 0, {false, true, true}},
        {"once after 2", true, 2, {true, true, false, true, true}},
        {"negative disables", false, -1, {true, true, true}},
        {"negative disables once", true, -1, {true, true, true}},
    };
    kernel_test::ScratchDir dir;
    const std::string file = dir.Write("f", "x");
    for (VvFault fault : {VvFault::CreateEvent, VvFault::ThreadStart, VvFault::CreateFile}) {
        for (const FaultCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << "fault " << static_cast<int>(fault) << ", " << c.name);
            if (c.once) {
                VvFailOnce(fault, c.successes);
            } else {
                VvFailAfter(fault, c.successes);
            }
            for (size_t i = 0; i < c.results.size(); ++i) {
                EXPECT_EQ(CallOnce(fault, file), c.results[i]) << "call " << i;
            }
            VvClearFaults();
            EXPECT_TRUE(CallOnce(fault, file));
        }
    }
}

TEST(KernelFaults, AFaultOfOneKindLeavesTheOthersAlone) {
    kernel_test::ScratchDir dir;
    const std::string file = dir.Write("f", "x");
    VvFailAfter(VvFault::CreateFile, 0);
    EXPECT_TRUE(CallOnce(VvFault::CreateEvent, file));
    EXPECT_TRUE(CallOnce(VvFault::ThreadStart, file));
    EXPECT_FALSE(CallOnce(VvFault::CreateFile, file));
    VvFailAfter(VvFault::CreateFile, -1);
    EXPECT_TRUE(CallOnce(VvFault::CreateFile, file));
    VvClearFaults();
}

std::atomic<DWORD> gFakeNow{0};
DWORD FakeClock() {
    return gFakeNow.load();
}

TEST(KernelClock, TestClockReplacesTimeGetTimeUntilRemoved) {
    gFakeNow = 0xFFFFFFF0u;
    VvSetClock(FakeClock);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    gFakeNow = 5;  // a test clock may wrap like the real one
    EXPECT_EQ(timeGetTime(), 5u);
    VvSetClock(nullptr);
    const DWORD before = timeGetTime();
    Sleep(30);
    const DWORD after = timeGetTime();
    EXPECT_GE(after - before, 29u);
    EXPECT_LT(after - before, 30u * 5 + 500);
}

TEST(KernelClock, DebugOutputGoesToStandardError) {
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("kernel says hello\n");
    OutputDebugStringA(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kernel says hello\n");
}

}  // namespace
