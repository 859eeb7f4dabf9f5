// Read-ahead throughput: a 256 MiB page-cached file read through PrefetchFile with the engine's
// default geometry (64 blocks of 8 KiB, Read calls of 8 KiB) beside a plain read() loop of the
// same file into an 8 KiB buffer, in the same run. Prints both in GB/s and their ratio, and a
// third reader for scale: the same ring between two threads handed over by bare atomics, the
// ceiling any event layer can reach (each byte still crosses from one core to the other).
// Usage: vv_prefetch_bench [MiB] [rounds]   (defaults 256 and 5)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "stream/PrefetchFile.h"

namespace {

constexpr int32_t kBlockBytes = 8 * 1024;
constexpr int32_t kBlocks = 64;

using Clock = std::chrono::steady_clock;

bool MakeFile(const std::string& path, int64_t bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    std::vector<uint8_t> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    for (int64_t written = 0; written < bytes;) {
        const ssize_t n = write(fd, chunk.data(), chunk.size());
        if (n <= 0) {
            close(fd);
            return false;
        }
        written += n;
    }
    return close(fd) == 0;
}

// Both loops fold every 8 KiB buffer into a checksum, so neither copy can be dropped.
uint64_t Fold(const uint8_t* data, size_t n) {
    uint64_t sum = 0;
    for (size_t i = 0; i < n; i += 512) sum += data[i];
    return sum;
}

double PlainRead(const std::string& path, int64_t& bytesRead, uint64_t& checksum) {
    std::vector<uint8_t> buffer(kBlockBytes);
    const auto start = Clock::now();
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    bytesRead = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        bytesRead += n;
        checksum += Fold(buffer.data(), static_cast<size_t>(n));
    }
    close(fd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double PrefetchRead(const std::string& path, int64_t& bytesRead, uint64_t& checksum) {
    std::vector<uint8_t> buffer(kBlockBytes);
    const auto start = Clock::now();
    PrefetchFile reader;
    if (reader.Open(path.c_str(), kBlocks, kBlockBytes) != OK) return -1;
    bytesRead = 0;
    ResultCode r = OK;
    while (r == OK) {
        const int32_t before = reader.readPosition;
        r = reader.Read(buffer.data(), kBlockBytes);
        const int32_t n = reader.readPosition - before;
        bytesRead += n;
        checksum += Fold(buffer.data(), static_cast<size_t>(n));
    }
    reader.Close();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The ring of PrefetchFile without events: the producer spins while the ring is full, the
// consumer while it is empty.
double AtomicRing(const std::string& path, int64_t& bytesRead, uint64_t& checksum) {
    std::vector<uint8_t> buffer(kBlockBytes);
    const auto start = Clock::now();
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    auto* ring = static_cast<uint8_t*>(::operator new[](size_t{kBlocks} * kBlockBytes, std::align_val_t{64}));
    std::vector<int32_t> sizes(kBlocks);
    std::atomic<int64_t> produced{0}, consumed{0};
    std::thread producer([&] {
        for (int64_t i = 0;; ++i) {
            while (i - consumed.load(std::memory_order_acquire) >= kBlocks) {
            }
            const ssize_t n = read(fd, ring + (i % kBlocks) * kBlockBytes, kBlockBytes);
            sizes[static_cast<size_t>(i % kBlocks)] = static_cast<int32_t>(n > 0 ? n : 0);
            produced.store(i + 1, std::memory_order_release);
            if (n <= 0) break;
        }
    });
    bytesRead = 0;
    for (int64_t i = 0;; ++i) {
        while (produced.load(std::memory_order_acquire) <= i) {
        }
        const int32_t n = sizes[static_cast<size_t>(i % kBlocks)];
        if (n == 0) break;
        std::memcpy(buffer.data(), ring + (i % kBlocks) * kBlockBytes, static_cast<size_t>(n));
        bytesRead += n;
        checksum += Fold(buffer.data(), static_cast<size_t>(n));
        consumed.store(i + 1, std::memory_order_release);
    }
    producer.join();
    close(fd);
    ::operator delete[](ring, std::align_val_t{64});
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (mib < 1 || mib > 2047 || rounds < 1) {
        std::fprintf(stderr, "usage: vv_prefetch_bench [MiB 1-2047] [rounds]\n");
        return 2;
    }
    const int64_t bytes = mib << 20;
    const std::string path = "/tmp/vv_prefetch_bench_" + std::to_string(getpid()) + ".bin";
    if (!MakeFile(path, bytes)) {
        std::fprintf(stderr, "vv_prefetch_bench: cannot write %s\n", path.c_str());
        return 1;
    }
    int64_t got = 0;
    uint64_t plainSum = 0, prefetchSum = 0, ringSum = 0;
    PlainRead(path, got, plainSum);  // warm the page cache
    plainSum = 0;

    std::vector<double> plain, prefetch, ring;
    bool ok = true;
    for (int i = 0; i < rounds && ok; ++i) {
        int64_t a = 0, b = 0, c = 0;
        const double tp = PlainRead(path, a, plainSum);
        const double tf = PrefetchRead(path, b, prefetchSum);
        const double tr = AtomicRing(path, c, ringSum);
        ok = tp > 0 && tf > 0 && tr > 0 && a == bytes && b == bytes && c == bytes;
        plain.push_back(bytes / tp / 1e9);
        prefetch.push_back(bytes / tf / 1e9);
        ring.push_back(bytes / tr / 1e9);
    }
    unlink(path.c_str());
    if (!ok || plainSum != prefetchSum || plainSum != ringSum) {
        std::fprintf(stderr, "vv_prefetch_bench: the two readers did not deliver the same bytes\n");
        return 1;
    }
    std::sort(plain.begin(), plain.end());
    std::sort(prefetch.begin(), prefetch.end());
    std::sort(ring.begin(), ring.end());
    const double plainMedian = plain[plain.size() / 2], prefetchMedian = prefetch[prefetch.size() / 2];
    std::printf("file %lld MiB (page-cached), %d rounds, 8 KiB reads\n", static_cast<long long>(mib), rounds);
    std::printf("plain read() loop:           median %.2f GB/s (best %.2f)\n", plainMedian, plain.back());
    std::printf("PrefetchFile 64 x 8 KiB:     median %.2f GB/s (best %.2f)\n", prefetchMedian,
                prefetch.back());
    std::printf("ratio PrefetchFile / plain:  median %.2f (best to best %.2f)\n",
                prefetchMedian / plainMedian, prefetch.back() / plain.back());
    const double ringMedian = ring[ring.size() / 2];
    std::printf("for scale, the same ring on bare atomics: median %.2f GB/s, ratio to plain %.2f\n",
                ringMedian, ringMedian / plainMedian);
    return 0;
}
