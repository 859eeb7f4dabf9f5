// Read-ahead throughput on a page-cached file beside plain read() loops of the same file, in one
// run. Every iteration of a case walks the file once with the plain 8 KiB read() loop and once
// with the case's reader, in turn, so both meet the same load on this shared machine; the case's
// own pass is the time reported. Counters per case: MB_per_s of its reader, vs_plain_8KiB (the
// plain loop's time over the reader's: above 1 is faster than the plain loop), and cpu_us_per_MiB
// (processor time of every thread of the process during the reader's passes, per MiB walked).
// Usage: vv_prefetch_bench [--file_mib=N] [Google Benchmark flags]   (file of 256 MiB by default)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "stream/PrefetchFile.h"

namespace {

constexpr int32_t kBlockBytes = 8 * 1024;  // the engine's default geometry: 64 blocks of 8 KiB
constexpr int32_t kBlocks = 64;

using Clock = std::chrono::steady_clock;

std::string gPath;
int64_t gFileBytes = 0;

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

// One walk of the file: the bytes delivered and a checksum of them.
struct Walk {
    int64_t bytes = 0;
    uint64_t checksum = 0;

    // Every reader folds what it delivers into the checksum: the bytes at file offsets that are
    // multiples of 512, weighted by their offset (whatever the sizes of the calls that delivered
    // them), so no copy can be dropped, and the fold costs little beside the reading.
    void Add(const uint8_t* data, size_t n) {
        for (size_t i = (512 - static_cast<size_t>(bytes % 512)) % 512; i < n; i += 512)
            checksum += data[i] * static_cast<uint64_t>(bytes + static_cast<int64_t>(i));
        bytes += static_cast<int64_t>(n);
    }
};

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

Walk PlainRead(size_t requestBytes) {
    std::vector<uint8_t> buffer(requestBytes);
    Walk walk;
    const int fd = open(gPath.c_str(), O_RDONLY);
    if (fd < 0) return walk;
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        walk.Add(buffer.data(), static_cast<size_t>(n));
    }
    close(fd);
    return walk;
}

// The reader with the engine's geometry, asked for the request sizes in turn, round and round.
Walk PrefetchRead(const std::vector<int32_t>& requests) {
    int32_t largest = 1;
    for (int32_t r : requests) largest = r > largest ? r : largest;
    std::vector<uint8_t> buffer(static_cast<size_t>(largest));
    Walk walk;
    PrefetchFile reader;
    if (reader.Open(gPath.c_str(), kBlocks, kBlockBytes) != OK) return walk;
    ResultCode r = OK;
    for (size_t i = 0; r == OK; i = i + 1 == requests.size() ? 0 : i + 1) {
        const int32_t before = reader.readPosition;
        r = reader.Read(buffer.data(), requests[i]);
        const int32_t n = reader.readPosition - before;
        walk.Add(buffer.data(), static_cast<size_t>(n));
    }
    reader.Close();
    return walk;
}

// The ring of the reader's geometry between two threads handed over by bare atomic counters, each
// side spinning while it cannot go on: for scale, what any hand-over between two cores costs here
// (every byte still crosses from one core to the other, and both cores stay busy).
Walk AtomicRing() {
    std::vector<uint8_t> buffer(kBlockBytes);
    Walk walk;
    const int fd = open(gPath.c_str(), O_RDONLY);
    if (fd < 0) return walk;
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
    for (int64_t i = 0;; ++i) {
        while (produced.load(std::memory_order_acquire) <= i) {
        }
        const int32_t n = sizes[static_cast<size_t>(i % kBlocks)];
        if (n == 0) break;
        std::memcpy(buffer.data(), ring + (i % kBlocks) * kBlockBytes, static_cast<size_t>(n));
        walk.Add(buffer.data(), static_cast<size_t>(n));
        consumed.store(i + 1, std::memory_order_release);
    }
    producer.join();
    close(fd);
    ::operator delete[](ring, std::align_val_t{64});
    return walk;
}

// Runs the case: per iteration one plain 8 KiB pass and one pass of `reader`, each timed, the
// reader's pass as the iteration's time. Both must deliver the whole file with the same bytes.
void RunBesidePlain(benchmark::State& state, const std::function<Walk()>& reader) {
    double plainSeconds = 0, readerSeconds = 0, readerCpu = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const Walk plain = PlainRead(kBlockBytes);
        plainSeconds += std::chrono::duration<double>(Clock::now() - start).count();

        const double cpuBefore = ProcessCpuSeconds();
        start = Clock::now();
        const Walk walk = reader();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        readerCpu += ProcessCpuSeconds() - cpuBefore;
        readerSeconds += seconds;
        state.SetIterationTime(seconds);
        if (plain.bytes != gFileBytes || walk.bytes != gFileBytes || walk.checksum != plain.checksum) {
            state.SkipWithError("the reader did not deliver the file's bytes");
            return;
        }
    }
    const double mib = static_cast<double>(gFileBytes) / (1 << 20) * static_cast<double>(state.iterations());
    state.counters["MB_per_s"] =
        static_cast<double>(gFileBytes) * static_cast<double>(state.iterations()) / readerSeconds / 1e6;
    state.counters["vs_plain_8KiB"] = plainSeconds / readerSeconds;
    state.counters["cpu_us_per_MiB"] = readerCpu / mib * 1e6;
}

// range(0): bytes per read() call.
void BM_PlainRead(benchmark::State& state) {
    const auto request = static_cast<size_t>(state.range(0));
    RunBesidePlain(state, [request] { return PlainRead(request); });
}

// range(0): bytes per Read call.
void BM_Prefetch(benchmark::State& state) {
    const std::vector<int32_t> requests = {static_cast<int32_t>(state.range(0))};
    RunBesidePlain(state, [&requests] { return PrefetchRead(requests); });
}

// The calls a movie walk makes: a frame size, a chunk header, a video payload, a chunk header, a
// sound payload. range(0), range(1): the video and sound payload bytes (a small movie's frame, and
// a 640x480 one's).
void BM_PrefetchMovieCalls(benchmark::State& state) {
    const std::vector<int32_t> requests = {4, 8, static_cast<int32_t>(state.range(0)), 8,
                                           static_cast<int32_t>(state.range(1))};
    RunBesidePlain(state, [&requests] { return PrefetchRead(requests); });
}

void BM_AtomicRing(benchmark::State& state) {
    RunBesidePlain(state, [] { return AtomicRing(); });
}

BENCHMARK(BM_PlainRead)->Arg(8 << 10)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prefetch)
    ->Arg(8 << 10)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrefetchMovieCalls)
    ->Args({6000, 1470})
    ->Args({61440, 2940})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtomicRing)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    int64_t mib = 256;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--file_mib=", 11) == 0) {
            mib = std::atoll(argv[i] + 11);
        } else {
            args.push_back(argv[i]);
        }
    }
    if (mib < 1 || mib > 2047) {
        std::fprintf(stderr, "vv_prefetch_bench: --file_mib must be 1 to 2047\n");
        return 2;
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

    gFileBytes = mib << 20;
    gPath = "/tmp/vv_prefetch_bench_" + std::to_string(getpid()) + ".bin";
    if (!MakeFile(gPath, gFileBytes)) {
        std::fprintf(stderr, "vv_prefetch_bench: cannot write %s\n", gPath.c_str());
        unlink(gPath.c_str());
        return 1;
    }
    (void)PlainRead(kBlockBytes);  // the file is in the page cache from here on
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    unlink(gPath.c_str());
    return 0;
}
