// The test hooks: faults after a number of successes, once or for good, counted, disarmed or reset
// on request, one table for the kernel, DirectSound and DirectDraw; and a replacement clock for
// timeGetTime.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ddraw.h"
#include "platform/dsound.h"
#include "platform/testhooks/Faults.h"
#include "platform/testhooks/TestHooks.h"
#include "platform/win32.h"
#include "tests/platform/KernelTestSupport.h"

namespace {

// One call of the kind the fault is for; true when it succeeded.
bool CallOnce(VvFaultPoint fault, const std::string& file) {
    // Each case gives back what it opened, so the tests can call this in long loops without piling
    // up handles. What counts as failure differs by call: null for the event, -1 for the thread,
    // INVALID_HANDLE_VALUE for the file.
    switch (fault) {
        case VvFaultPoint::CreateEvent: {
            HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            if (event) CloseHandle(event);
            return event != nullptr;
        }
        case VvFaultPoint::ThreadStart:
            return _beginthread([](void*) {}, 0, nullptr) != static_cast<uintptr_t>(-1);
        case VvFaultPoint::CreateFile: {
            // OPEN_EXISTING never creates the file, so the caller must have written it first;
            // otherwise a missing file would look like an injected fault.
            HANDLE handle =
                CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
            return handle != INVALID_HANDLE_VALUE;
        }
        default:
            break;
    }
    // A point with no case above fails the test outright; a bare false would pass wherever a fault
    // is expected.
    ADD_FAILURE() << "no call for fault point " << static_cast<int>(fault);
    return false;
}

// One row of the table: results holds one entry per call, so its length also sets how many calls
// are made.
struct FaultCase {
    const char* name;
    bool once;
    int successes;
    std::vector<bool> results;
    int32_t failures;  // VvFaultCount after the calls
};

TEST(KernelFaults, CallsFailAfterTheirSuccessesOnceOrUntilCleared) {
    // In "once after 2" calls 1 and 2 succeed, call 3 fails and calls 4 and 5 succeed again, so
    // the count is 1. In "after 2" calls 3, 4 and 5 all fail, so it is 3: failures are counted,
    // not calls.
    const FaultCase cases[] = {
        {"after 0", false, 0, {false, false, false}, 3},
        {"after 2", false, 2, {true, true, false, false, false}, 3},
        {"once after 0", true, 0, {false, true, true}, 1},
        {"once after 2", true, 2, {true, true, false, true, true}, 1},
        {"negative disables", false, -1, {true, true, true}, 0},
        {"negative disables once", true, -1, {true, true, true}, 0},
    };
    kernel_test::ScratchDir dir;
    const std::string file = dir.Write("f", "x");
    for (VvFaultPoint fault :
         {VvFaultPoint::CreateEvent, VvFaultPoint::ThreadStart, VvFaultPoint::CreateFile}) {
        for (const FaultCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << "fault " << static_cast<int>(fault) << ", " << c.name);
            if (c.once) {
                VvArmFault(fault, c.successes, VvFaultRepeat::OneCall);
            } else {
                // Without a repeat argument the fault goes on failing until it is cleared.
                VvArmFault(fault, c.successes);
            }
            for (size_t i = 0; i < c.results.size(); ++i) {
                EXPECT_EQ(CallOnce(fault, file), c.results[i]) << "call " << i;
            }
            // Read before the reset, which sets the count back to zero.
            EXPECT_EQ(VvFaultCount(fault), c.failures);
            VvResetFaults();
            // Shows that the point works again, and that a success with nothing armed is not
            // counted. The next row starts from this state.
            EXPECT_TRUE(CallOnce(fault, file));
            EXPECT_EQ(VvFaultCount(fault), 0);
        }
    }
}

TEST(KernelFaults, AFaultOfOneKindLeavesTheOthersAlone) {
    kernel_test::ScratchDir dir;
    const std::string file = dir.Write("f", "x");
    VvArmFault(VvFaultPoint::CreateFile, 0);
    EXPECT_TRUE(CallOnce(VvFaultPoint::CreateEvent, file));
    EXPECT_TRUE(CallOnce(VvFaultPoint::ThreadStart, file));
    EXPECT_FALSE(CallOnce(VvFaultPoint::CreateFile, file));
    // Its one call succeeded with nothing armed, so nothing was counted for it.
    EXPECT_EQ(VvFaultCount(VvFaultPoint::CreateEvent), 0);
    VvDisarmFault(VvFaultPoint::CreateFile);
    EXPECT_TRUE(CallOnce(VvFaultPoint::CreateFile, file));
    EXPECT_EQ(VvFaultCount(VvFaultPoint::CreateFile), 1);  // disarming keeps the count
    VvArmFault(VvFaultPoint::CreateFile, 1);               // arming again starts it anew
    EXPECT_EQ(VvFaultCount(VvFaultPoint::CreateFile), 0);
    // The point is still armed with one success left; without this reset, a later test in the same
    // process would see its second CreateFile fail.
    VvResetFaults();
}

// One reset clears the faults of every room and the refused display modes.
TEST(KernelFaults, OneResetClearsTheKernelTheSoundAndTheDisplayFaults) {
    VvArmFault(VvFaultPoint::CreateEvent, 0);
    VvArmFault(VvFaultPoint::DirectSoundCreate, 0);
    VvArmFault(VvFaultPoint::DirectDrawCreate, 0);
    // A refusal matches size and depth together: 640x480 at 16 bits is refused below while 32 bits
    // at the same size is not.
    VvRefuseDisplayMode(640, 480, 16);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(event, nullptr);
    IDirectSound* ds = nullptr;
    EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
    IDirectDraw* dd = nullptr;
    EXPECT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DDERR_GENERIC);
    EXPECT_TRUE(VvDisplayModeRefused(640, 480, 16));
    EXPECT_FALSE(VvDisplayModeRefused(640, 480, 32));

    VvResetFaults();
    event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(event, nullptr);
    if (event) CloseHandle(event);
    // An assertion, not an expectation, because the next line calls through the pointer.
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    ds->Release();
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    dd->Release();
    EXPECT_FALSE(VvDisplayModeRefused(640, 480, 16));
    // Each of these points had failed once before the reset, so a zero here means the counts were
    // cleared along with the faults.
    for (VvFaultPoint point :
         {VvFaultPoint::CreateEvent, VvFaultPoint::DirectSoundCreate, VvFaultPoint::DirectDrawCreate}) {
        EXPECT_EQ(VvFaultCount(point), 0) << static_cast<int>(point);
    }
}

// The clock hook is a plain function without an argument, so the time it returns has to live
// outside the test. Being atomic, it can be read from another thread without a data race.
std::atomic<DWORD> gFakeNow{0};
DWORD FakeClock() {
    return gFakeNow.load();
}

TEST(KernelClock, TestClockReplacesTimeGetTimeUntilRemoved) {
    // 16 ms before the 32-bit count wraps; the step to 5 below is thus 21 ms forward.
    gFakeNow = 0xFFFFFFF0u;
    VvSetClock(FakeClock);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    gFakeNow = 5;  // a test clock may wrap like the real one
    EXPECT_EQ(timeGetTime(), 5u);
    // Null puts the platform's own clock back. This has to come before the Sleep, since the fake
    // one would stand at 5 and show no time passing.
    VvSetClock(nullptr);
    const DWORD before = timeGetTime();
    Sleep(30);
    const DWORD after = timeGetTime();
    // Unsigned subtraction stays right even if the clock wraps between the readings. The lower
    // bound gives 1 ms for rounding to whole milliseconds; the upper one, 650 ms, leaves room for
    // a busy machine.
    EXPECT_GE(after - before, 29u);
    EXPECT_LT(after - before, 30u * 5 + 500);
}

// Faults given as text, as a test gives them to a program it runs (VV_FAULTS): each entry arms
// its point, and a text with any entry not of the form arms nothing at all.
TEST(KernelFaults, FaultsGivenAsTextArmTheirPointsOrNothing) {
    struct TextCase {
        const char* text;
        bool read;
        std::vector<bool> events;  // CreateEvent calls after the arming
        std::vector<bool> files;   // CreateFile calls after the arming
    };
    // "CreateEvent:1:twice" needs two event calls, as a fault armed after one success would only
    // show on the second. The last row puts a good entry before a bad one: the event call still
    // succeeds, so the good entry must not stay armed. A negative count, which VvArmFault takes as
    // disabling, is refused in text.
    const TextCase cases[] = {
        {"CreateEvent:1", true, {true, false, false}, {true, true}},
        {"CreateEvent:0:once,CreateFile:1", true, {false, true, true}, {true, false, false}},
        {"CreateFile:0:once", true, {true}, {false, true}},
        {"", false, {true}, {true}},
        {"CreateEvent", false, {true}, {true}},
        {"CreateEvent:", false, {true}, {true}},
        {"CreateEvent:x", false, {true}, {true}},
        {"CreateEvent:-1", false, {true}, {true}},
        {"CreateEvent:1:twice", false, {true, true}, {true}},
        {"NoSuchPoint:0", false, {true}, {true}},
        {"CreateFile:0,", false, {true}, {true}},  // an empty entry: nothing is armed
        {"CreateEvent:0,NoSuchPoint:0", false, {true}, {true}},
    };
    kernel_test::ScratchDir dir;
    const std::string file = dir.Write("f", "x");
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VvArmFaultsFromText(c.text), c.read);
        for (size_t i = 0; i < c.events.size(); ++i)
            EXPECT_EQ(CallOnce(VvFaultPoint::CreateEvent, file), c.events[i]) << "event " << i;
        for (size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(CallOnce(VvFaultPoint::CreateFile, file), c.files[i]) << "file " << i;
        VvResetFaults();
    }
    EXPECT_FALSE(VvArmFaultsFromText(nullptr));
}

// Run as a child of the test below: the faults its environment gave are armed from the start.
TEST(KernelFaultsChild, StartsWithTheFaultsOfItsEnvironment) {
    if (std::getenv("VV_FAULTS_CHILD") == nullptr) GTEST_SKIP() << "runs only as the child of the test below";
    kernel_test::ScratchDir dir;
    const std::string file = dir.Write("f", "x");
    // The scratch file is written with fopen, which leaves the single armed failure for this first
    // CreateFile call.
    EXPECT_FALSE(CallOnce(VvFaultPoint::CreateFile, file));
    EXPECT_TRUE(CallOnce(VvFaultPoint::CreateFile, file)) << "armed once";
}

TEST(KernelFaultsEnvironment, VvFaultsArmsAProgramsFaultsBeforeItsMain) {
    // The path names this process by number because popen runs the command through a shell, where
    // /proc/self would be the shell. The variables stand before the command, so only the child
    // sees them.
    const std::string command = "VV_FAULTS=CreateFile:0:once VV_FAULTS_CHILD=1 /proc/" +
                                std::to_string(getpid()) + "/exe --gtest_filter=KernelFaultsChild.* 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
    // The pipe has been read to its end by now, so the child could not block on a full pipe while
    // pclose waits for it.
    EXPECT_EQ(pclose(pipe), 0) << output;
    // Exit status 0 is not enough, since a skipped test ends with it too; the output must show one
    // test passed and none skipped.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

TEST(KernelClock, DebugOutputGoesToStandardError) {
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("kernel says hello\n");
    // Null must write nothing, not even a line end: the captured text is compared whole.
    OutputDebugStringA(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kernel says hello\n");
}

}  // namespace
