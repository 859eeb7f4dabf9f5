// Costs of the kernel's event calls and of a two-thread block hand-over: single calls on one
// thread, a 64-slot ring passing empty blocks, and a 64 x 8 KiB ring reading a page-cached file,
// each with events beside the same ring driven by bare atomics (the floor for any hand-over on
// this machine) and, for the file, a plain read() loop.
// Usage: vv_kernel_bench [MiB] [rounds]   (defaults 256 and 5)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSlots = 64;
constexpr int kBlockBytes = 8 * 1024;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes its own copy, so the caller's samples keep their order. The vector must not be empty; with
// an even count the upper middle is taken: of 4 values, index 2, the third smallest.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A ring of kSlots blocks handed over either with an empty and a filled event per slot (the
// stop event listed first in every wait) or with one atomic flag per slot.
class Ring {
public:
    explicit Ring(bool events) : events_(events) {
        // Nothing in the ring sets this event, so with events every wait ends through the slot's
        // own event, at the price of a two-handle wait.
        stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        for (int i = 0; i < kSlots; ++i) {
            // Every slot starts empty, so the producer can fill all 64 before it first has to wait
            // for the consumer.
            empty_[i] = CreateEventA(nullptr, TRUE, TRUE, nullptr);
            filled_[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        }
    }
    ~Ring() {
        CloseHandle(stop_);
        for (int i = 0; i < kSlots; ++i) {
            CloseHandle(empty_[i]);
            CloseHandle(filled_[i]);
        }
    }
    void WaitEmpty(int slot) {
        if (!events_) {
            // The acquire load pairs with the release store in Release(): once the flag reads
            // false, the consumer is finished with the slot and it may be overwritten. The loop
            // spins without yielding.
            while (full_[slot].load(std::memory_order_acquire)) {
            }
            return;
        }
        HANDLE pair[2] = {stop_, empty_[slot]};
        WaitForMultipleObjects(2, pair, FALSE, INFINITE);
    }
    void Publish(int slot) {
        if (!events_) return full_[slot].store(true, std::memory_order_release);
        // The reset must come before the set. Once filled_ is set, the consumer may run Release()
        // at once, and a reset after that would wipe its empty signal and leave the producer
        // waiting forever on its next lap.
        ResetEvent(empty_[slot]);
        SetEvent(filled_[slot]);
    }
    void WaitFilled(int slot) {
        if (!events_) {
            while (!full_[slot].load(std::memory_order_acquire)) {
            }
            return;
        }
        HANDLE pair[2] = {stop_, filled_[slot]};
        WaitForMultipleObjects(2, pair, FALSE, INFINITE);
    }
    void Release(int slot) {
        if (!events_) return full_[slot].store(false, std::memory_order_release);
        // Same order as in Publish(), mirrored: a reset after empty_ is set could erase the
        // producer's next filled signal.
        ResetEvent(filled_[slot]);
        SetEvent(empty_[slot]);
    }

private:
    bool events_;
    HANDLE stop_;
    HANDLE empty_[kSlots];
    HANDLE filled_[kSlots];
    // Used only without events; false means empty, which matches the events' initial state.
    std::atomic<bool> full_[kSlots] = {};
};

// State shared by both threads. It lives on RunRing's stack, so RunRing may not return while the
// producer can still touch it.
struct Pass {
    Ring* ring;
    int fd;  // -1: no file, blocks carry only their number
    int blocks;
    char* storage;
    // Plain ints are enough: an entry is written before Publish() and read after WaitFilled(), so
    // the hand-over orders the two accesses.
    int sizes[kSlots];
    std::atomic<bool> done{false};
};

void Producer(void* p) {
    Pass& pass = *static_cast<Pass*>(p);
    for (int i = 0;; ++i) {
        // Both threads count blocks the same way and so agree on the slot without sharing an
        // index: block 64 is slot 0 again.
        const int slot = i % kSlots;
        pass.ring->WaitEmpty(slot);
        int n = 0;
        if (pass.fd >= 0) {
            n = static_cast<int>(read(pass.fd, pass.storage + slot * kBlockBytes, kBlockBytes));
        } else {
            // For 200000 blocks, numbers 0 to 199999 carry size 1, and number 200000 carries the 0
            // that marks the end.
            n = i < pass.blocks ? 1 : 0;
        }
        pass.sizes[slot] = n;
        pass.ring->Publish(slot);
        // Checked only after publishing, so the consumer also receives the end mark; a failed read
        // ends the pass the same way as the end of the file.
        if (n <= 0) break;
    }
    // Must stay the producer's last access to the pass and its ring, because RunRing destroys both
    // after seeing it.
    pass.done = true;
}

// Seconds for one pass of the consumer; *bytes gets the bytes taken.
double RunRing(bool events, int fd, int blockCount, int64_t* bytes) {
    Ring ring(events);
    // Line-aligned blocks: a read() into a destination off a 64-byte line is several times slower.
    std::vector<char> storage(static_cast<size_t>(kSlots) * kBlockBytes + 64);
    // Moves up to the next multiple of 64: an address 16 past a line gets 48 added, an aligned one
    // gets 0. The 64 spare bytes in storage leave room for the shift.
    char* blocks = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64;
    std::vector<char> out(kBlockBytes);
    Pass pass{&ring, fd, blockCount, blocks, {}};
    // Allocation and event creation are left out of the time, while starting the thread is
    // included.
    const Clock::time_point start = Clock::now();
    if (_beginthread(Producer, 0, &pass) == static_cast<uintptr_t>(-1)) return -1;
    int64_t total = 0;
    for (int i = 0;; ++i) {
        const int slot = i % kSlots;
        ring.WaitFilled(slot);
        const int n = pass.sizes[slot];
        if (n > 0 && fd >= 0)
            std::memcpy(out.data(), storage.data() + slot * kBlockBytes, static_cast<size_t>(n));
        ring.Release(slot);
        if (n <= 0) break;
        // Without a file each block counts 1, so the total is then a number of blocks.
        total += n;
    }
    // Taken as soon as the consumer has seen the end mark, so the wait for the producer to finish
    // is not measured.
    const double seconds = Seconds(start);
    while (!pass.done.load()) Sleep(0);
    *bytes = total;
    return seconds;
}

double PlainRead(const std::string& path, int64_t* bytes) {
    std::vector<char> buffer(kBlockBytes + 64);
    char* line = buffer.data() + (64 - reinterpret_cast<uintptr_t>(buffer.data()) % 64) % 64;
    const int fd = open(path.c_str(), O_RDONLY);
    // Started after open(), to match RunRing, whose caller opens the file beforehand.
    const Clock::time_point start = Clock::now();
    int64_t total = 0;
    for (ssize_t n; (n = read(fd, line, kBlockBytes)) > 0;) total += n;
    const double seconds = Seconds(start);
    close(fd);
    *bytes = total;
    return seconds;
}

template <class F>
double NanosPerCall(int calls, F&& f) {
    // The clock is read once around the whole loop, so its own cost is spread over all calls; the
    // loop's overhead stays in the result.
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i) f();
    return Seconds(start) * 1e9 / calls;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0 from atoi and is raised to 1; rounds gets the same floor,
    // which keeps Median() from an empty vector.
    const int mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 256;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE pair[2] = {stop, event};
    std::printf("one thread, per call:\n");
    std::printf("  SetEvent + ResetEvent:                  %6.1f ns\n", NanosPerCall(1000000, [&] {
                    // Reset first, then set, so the event is left signalled and the wait measured
                    // next returns at once.
                    ResetEvent(event);
                    SetEvent(event);
                }));
    std::printf("  WaitForMultipleObjects(2), signalled:   %6.1f ns\n",
                NanosPerCall(1000000, [&] { WaitForMultipleObjects(2, pair, FALSE, INFINITE); }));
    std::printf("  WaitForSingleObject(0), not signalled:  %6.1f ns\n",
                NanosPerCall(1000000, [&] { WaitForSingleObject(stop, 0); }));
    CloseHandle(stop);
    CloseHandle(event);

    constexpr int kEmptyBlocks = 200000;
    std::vector<double> withEvents, withAtomics;
    for (int r = 0; r < rounds; ++r) {
        int64_t bytes = 0;
        // Seconds to nanoseconds per block: a pass of 0.02 s is 0.02 * 1e9 / 200000 = 100 ns.
        withEvents.push_back(RunRing(true, -1, kEmptyBlocks, &bytes) * 1e9 / kEmptyBlocks);
        withAtomics.push_back(RunRing(false, -1, kEmptyBlocks, &bytes) * 1e9 / kEmptyBlocks);
    }
    std::printf("two threads, 64-slot ring, empty blocks, per block (median of %d):\n", rounds);
    std::printf("  events (2 hand-overs a block):          %6.0f ns\n", Median(withEvents));
    std::printf("  bare atomics:                           %6.0f ns\n", Median(withAtomics));

    char pattern[] = "/tmp/vv-kernel-bench-XXXXXX";
    const int out = mkstemp(pattern);
    if (out < 0) return 1;
    const std::string path = pattern;
    std::vector<char> chunk(1 << 20);
    // The product alone repeats every 256 bytes; the shifted term adds one more for each 512-byte
    // step, so neighbouring steps differ.
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + (i >> 9));
    for (int i = 0; i < mib; ++i) {
        // A short write counts as a failure too, since the file would not have its full size.
        if (write(out, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) return 1;
    }
    close(out);
    std::vector<double> plain, fileEvents, fileAtomics;
    int64_t bytes = 0;
    PlainRead(path, &bytes);  // warm the page cache
    for (int r = 0; r < rounds; ++r) {
        plain.push_back(bytes / PlainRead(path, &bytes) / 1e9);
        // Both ring kinds run in every round beside the plain loop, so a slow spell of the machine
        // tends to affect all three.
        for (bool events : {true, false}) {
            // Opened anew for each pass, so that reading starts at offset 0.
            const int fd = open(path.c_str(), O_RDONLY);
            int64_t got = 0;
            const double seconds = RunRing(events, fd, 0, &got);
            close(fd);
            (events ? fileEvents : fileAtomics).push_back(got / seconds / 1e9);
        }
    }
    unlink(path.c_str());
    // The printed ratios are quotients of these medians, not medians of per-round ratios.
    const double p = Median(plain), e = Median(fileEvents), a = Median(fileAtomics);
    std::printf("%d MiB page-cached file, 8 KiB blocks, GB/s (median of %d):\n", mib, rounds);
    std::printf("  plain read() loop:                      %6.2f\n", p);
    std::printf("  64 x 8 KiB ring, events:                %6.2f  (%.2f of plain)\n", e, e / p);
    std::printf("  64 x 8 KiB ring, bare atomics:          %6.2f  (%.2f of plain)\n", a, a / p);
    std::printf("  events / bare atomics:                  %6.2f\n", e / a);
    return 0;
}
