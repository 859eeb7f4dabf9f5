// Decode speed of the bundled video decoder beside FFmpeg's, on the same FFmpeg-made frames:
// pictures per second of CPU time at 640x480 and 1024x768, in one run: our decoder and
// libavcodec's inside this process, and as whole processes rvxdec (movie walk, decode, raw
// pictures to /dev/null) beside `ffmpeg -threads 1` (AVI demux, decode to rgb555le, raw
// pictures to /dev/null).
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/MovieWriter.h"
#include "authoring/VideoEncoder.h"
#include "decoder/DecoderPlugin.h"
#include "tests/plugins/FfmpegReference.h"

namespace {

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Runs argv as a child process and returns its user + system CPU seconds (negative on failure).
double ChildCpuSeconds(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec * 1e-6;
}

// The smallest of several runs: the least disturbed by other work on a shared machine.
template <typename F>
double Best(int runs, F f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double s = f();
        if (s < 0) return -1;
        if (s < best) best = s;
    }
    return best;
}

bool WriteMovie(const Video1Clip& clip, const std::string& path) {
    MovieWriter writer;
    writer.Header().width = static_cast<int16_t>(clip.width);
    writer.Header().height = static_cast<int16_t>(clip.height);
    MarkHeaderForBundledCodec(writer.Header());
    for (const auto& p : clip.payloads) writer.AddFrame(CHUNK_TAG_IV, p, ChunkPadding::Counted);
    std::string error;
    if (!writer.FinishToFile(path, &error)) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::string rvxdec = VV_RVXDEC_PATH;
    const std::string dir = MakeTempDirectory("vv-video-bench-");
    if (dir.empty()) return 1;

    struct Content {
        const char* name;
        const char* source;
    } contents[] = {
        {"testsrc2 640x480", "testsrc2=size=640x480:rate=15"},
        {"noisy 640x480", "testsrc2=size=640x480:rate=15,noise=alls=24:allf=t+u"},
        {"testsrc2 1024x768", "testsrc2=size=1024x768:rate=15"},
        {"noisy 1024x768", "testsrc2=size=1024x768:rate=15,noise=alls=24:allf=t+u"},
    };
    std::printf("Pictures per CPU second (best of %d runs of %d pictures each)\n", runs, frames);
    std::printf("%-18s %10s %10s | %10s %10s | %8s %8s\n", "content", "ours", "libavcodec", "rvxdec",
                "ffmpeg", "in-proc", "process");
    std::printf("%-18s %10s %10s | %10s %10s | %8s %8s\n", "", "in-proc", "in-proc", "process", "process",
                "ratio", "ratio");
    int status = 0;
    for (const Content& c : contents) {
        const std::string avi = dir + "/clip.avi", movie = dir + "/clip.rvx";
        std::string error;
        Video1Clip clip;
        if (!MakeVideo1Avi(c.source, frames, 30, avi, error) || !ReadVideo1Avi(avi, clip, error)) {
            std::fprintf(stderr, "bench: %s\n", error.c_str());
            return 1;
        }
        if (!WriteMovie(clip, movie)) return 1;

        // In this process, through the loader, as the presentation thread calls it.
        MovieHeader header{};
        std::memcpy(header.magic, "RVX6", 4);
        header.width = static_cast<int16_t>(clip.width);
        header.height = static_cast<int16_t>(clip.height);
        header.reserved28 = 1;
        MarkHeaderForBundledCodec(header);
        if (LoadDecoder(&header, 15) != OK) {
            std::fprintf(stderr, "bench: the bundled decoder does not load\n");
            return 1;
        }
        std::vector<uint8_t> a(static_cast<size_t>(clip.width) * clip.height * 2), b(a.size());
        // Ours and libavcodec's in turns, so that both see the same moments of a shared machine.
        double inProcess = 1e30, libavcodec = 1e30;
        for (int r = 0; r < runs; ++r) {
            double t0 = ThreadCpuSeconds();
            for (size_t i = 0; i < clip.payloads.size(); ++i) {
                DecodeVideoFrame(clip.payloads[i].data(), static_cast<int32_t>(clip.payloads[i].size()),
                                 (i % 2 ? a : b).data(), (i % 2 ? b : a).data());
            }
            inProcess = std::min(inProcess, ThreadCpuSeconds() - t0);
            ReferenceDecoder ffmpeg;
            if (!ffmpeg.Open(clip.width, clip.height)) return 1;
            t0 = ThreadCpuSeconds();
            for (const auto& p : clip.payloads)
                ffmpeg.DecodeAndDrop(p.data(), static_cast<int32_t>(p.size()));
            libavcodec = std::min(libavcodec, ThreadCpuSeconds() - t0);
        }
        (void)UnloadDecoder();  // loaded for this clip only; the next load reports its own failure

        const double ours = Best(runs, [&] {
            return ChildCpuSeconds({rvxdec, movie, "--video-raw", "/dev/null"});
        });
        const double theirs = Best(runs, [&] {
            return ChildCpuSeconds({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads",
                                    "1", "-i", avi, "-f", "rawvideo", "-pix_fmt", "rgb555le", "-y",
                                    "/dev/null"});
        });
        if (ours < 0 || theirs < 0) {
            std::fprintf(stderr, "bench: a child process failed\n");
            status = 1;
            continue;
        }
        const double n = static_cast<double>(clip.payloads.size());
        std::printf("%-18s %10.0f %10.0f | %10.0f %10.0f | %7.2fx %7.2fx\n", c.name, n / inProcess,
                    n / libavcodec, n / ours, n / theirs, libavcodec / inProcess, theirs / ours);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return status;
}
