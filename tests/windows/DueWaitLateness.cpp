// How late the due-time wait ends on this system (a measurement, not a test): for due times 1..30
// ms ahead, many times each, the time from the moment the multimedia timer first shows the count
// to the wait's end, on the high-resolution timer, on the plain one, and for comparison on a
// time-out in whole milliseconds. The moment the count is first shown is taken as the start of
// its millisecond: each wait begins just after a wait for the count before it ended, so it starts
// at the start of a millisecond, and the due moment is aheadMs whole milliseconds later.
//
//     due-wait-lateness [ROUNDS]
//
// Prints, per timer, the median, 90th percentile and largest lateness in microseconds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/kernel/KernelDueWait.h"
#include "platform/win32.h"

namespace {

double NowUs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1e6 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

using Wait = DWORD (*)(HANDLE, DWORD);

DWORD TimeOutWait(HANDLE object, DWORD timerMs) {
    const int32_t aheadMs = static_cast<int32_t>(timerMs - timeGetTime());
    return WaitForSingleObject(object, aheadMs > 0 ? static_cast<DWORD>(aheadMs) : 0u);
}

void Measure(const char* name, Wait wait, HANDLE event, int rounds) {
    std::vector<double> late;
    for (int round = 0; round < rounds; ++round) {
        for (int32_t aheadMs = 1; aheadMs <= 30; ++aheadMs) {
            // Up to the start of a millisecond: the moment the count changes, as seen by the wait.
            DWORD edge = timeGetTime() + 1;
            (void)WaitForObjectUntilTimer(event, edge);
            edge = timeGetTime();
            const double start = NowUs();
            (void)wait(event, edge + static_cast<DWORD>(aheadMs));
            late.push_back(NowUs() - start - 1000.0 * aheadMs);
        }
    }
    std::sort(late.begin(), late.end());
    std::printf("%-16s median %7.0f us   90%% %7.0f us   max %7.0f us   (%zu waits)\n", name,
                late[late.size() / 2], late[late.size() * 9 / 10], late.back(), late.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const DueWaitTimerKind kind = DueWaitTimerInUse();
    std::printf("the system's timer: %s\n",
                kind == DueWaitTimerKind::HighResolution ? "high resolution" : "plain");
    Measure(kind == DueWaitTimerKind::HighResolution ? "high resolution" : "plain", WaitForObjectUntilTimer,
            event, rounds);
    DueWaitTimerChoice().store(static_cast<int32_t>(DueWaitTimerKind::Plain));
    Measure("plain", WaitForObjectUntilTimer, event, rounds);
    Measure("time-out", TimeOutWait, event, rounds);
    CloseHandle(event);
    return 0;
}
