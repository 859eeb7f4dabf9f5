// Headless playback of a 60-second movie (640 x 480, 15 fps, stereo 22050 Hz) on the null
// screen and null sound device: frame release lateness (shown time minus due time), the offset
// of the first sound byte played against the first frame shown, CPU seconds per second of
// playback of the whole process, and peak resident memory.
//
// Usage: vv_engine_bench [--seconds N] [--movie PATH] [--no-skip]
// The movie is made first (once; kept in PATH) by a separate run of this program, so that the
// playing process's figures hold the playback alone.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "engine/MoviePlayer.h"
#include "engine/PlayClock.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"

namespace {

// Plays one movie through MoviePlayer and turns the notices it sends to a hidden window into
// timing figures. main picks the path, has a child process build the movie when the path can't be
// read, then calls Play. Play sets up screen, sound, window and event before it starts the player,
// then blocks until HostProc signals the end. HostProc fills g_shown under g_mutex while the movie
// runs; Play reads the list without the lock, only after the player has been stopped.
constexpr int32_t kNotifyMessage = WM_APP + 3;

struct Shown {
    double clockMs;
    double dueMs;
    // Taken from timeGetTime, as sound recordings are compared against this one; clockMs serves
    // only for lateness.
    DWORD timeMs;
};

std::mutex g_mutex;
std::vector<Shown> g_shown;
HANDLE g_end = nullptr;

// Handles the player's notices and passes other messages to the default procedure. For a frame
// notice, lParam is read as a FrameNotice pointer.
LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (static_cast<int32_t>(message) != kNotifyMessage)
        return DefWindowProcA(window, message, wParam, lParam);
    if (wParam == NOTIFY_FRAME) {
        const FrameNotice* notice = reinterpret_cast<const FrameNotice*>(lParam);
        // The times are read before the lock is taken, so waiting for the mutex doesn't count as
        // lateness.
        Shown s{ClockNow(), notice->player->CurrentFrameDueMs(), timeGetTime()};
        std::lock_guard<std::mutex> lock(g_mutex);
        g_shown.push_back(s);
    } else if (wParam == NOTIFY_END) {
        SetEvent(g_end);
    }
    return 0;
}

double Seconds(const timeval& t) {
    return t.tv_sec + t.tv_usec / 1e6;
}

// Sorts its own copy, so the caller's order stays, and picks the nearest rank without
// interpolating: 900 values at 0.99 give 0.99 * 899 + 0.5 = 890.51, index 890. An empty list gives
// 0.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

// Returns a process exit status, which the parent run checks. 60 seconds become 900 frames.
int MakeMovie(const std::string& path, int32_t seconds) {
    MovieBuildOptions options;
    options.frameCount = seconds * 15;
    options.framesPerSecond = 15;
    options.channels = 2;
    options.sampleRate = 22050;
    std::string error;
    if (!MovieBuilder::BuildToFile(options, path, nullptr, &error)) {
        std::fprintf(stderr, "vv_engine_bench: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int Play(const std::string& path, bool skip) {
    VvSelectScreen(VvScreenSettings{});
    VvSelectSoundDevice(VvSoundDevice::Null, "/dev/null");  // device output not kept in memory
    VvRecordSoundBuffers(true);                             // for the first byte's time
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = HostProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "VV_ENGINE_BENCH";
    RegisterClassExA(&windowClass);
    HWND window = CreateWindowExA(0, "VV_ENGINE_BENCH", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                  nullptr, instance, nullptr);
    // Manual reset and initially unset: an end notice that arrives before the wait below still
    // releases it.
    g_end = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Room for about 273 seconds at 15 fps, so that the list doesn't reallocate during playback of
    // the default movie.
    g_shown.reserve(4096);

    PlaybackHost host{};
    host.instance = instance;
    host.windowDataIndex = GWLP_USERDATA;
    host.window = window;
    host.notifyMessage = kNotifyMessage;
    PlayerParams params;
    params.fullScreen = 0;
    params.skipLateFrames = skip ? 1 : 0;
    MoviePlayer player;
    player.Configure(&params);

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const DWORD startMs = timeGetTime();
    const ResultCode r = player.Play(path.c_str(), &host);
    if (r != OK) {
        std::fprintf(stderr, "vv_engine_bench: Play: %s\n", ResultCodeName(r));
        return 1;
    }
    WaitForSingleObject(g_end, INFINITE);
    // End time and usage are taken before Stop, which keeps the teardown out of both figures.
    const DWORD endMs = timeGetTime();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const PlaybackStats stats = player.Stats();
    player.Stop();

    std::vector<double> lateness;
    // Lateness counts from the first frame shown, not from the call to Play, so start-up time is
    // excluded. A frame due at 1000 ms and shown 1003 ms after the first is 3 ms late; a negative
    // value means early.
    for (const Shown& s : g_shown) lateness.push_back(s.clockMs - g_shown.front().clockMs - s.dueMs);
    const std::vector<VvSoundRecording> sound = VvSoundBufferRecordings();
    // The cast makes the 32-bit difference signed: sound at 990 and picture at 1000 give -10,
    // meaning sound came first. The result is also 0.0 when no sound or no frame was recorded.
    const double avOffsetMs =
        (!sound.empty() && !g_shown.empty())
            ? static_cast<double>(static_cast<int32_t>(sound[0].firstByteMs - g_shown[0].timeMs))
            : 0.0;
    const double wallSeconds = (endMs - startMs) / 1000.0;
    const double cpuSeconds = (Seconds(after.ru_utime) - Seconds(before.ru_utime)) +
                              (Seconds(after.ru_stime) - Seconds(before.ru_stime));
    std::printf("movie                 %s\n", path.c_str());
    std::printf("frames shown/skipped  %d / %d\n", stats.framesShown, stats.framesSkipped);
    std::printf("playback wall time    %.2f s\n", wallSeconds);
    std::printf("lateness median       %.3f ms\n", Percentile(lateness, 0.5));
    std::printf("lateness p99          %.3f ms\n", Percentile(lateness, 0.99));
    std::printf("lateness max          %.3f ms\n",
                lateness.empty() ? 0.0 : *std::max_element(lateness.begin(), lateness.end()));
    std::printf("A/V offset            %.1f ms (first sound byte played minus first frame shown)\n",
                avOffsetMs);
    std::printf("CPU per playback sec  %.3f s/s (whole process, user+system)\n", cpuSeconds / wallSeconds);
    // ru_maxrss is in KiB on Linux, hence the division by 1024.
    std::printf("peak resident memory  %.1f MiB (includes the %.1f MiB recording of the sound buffer)\n",
                after.ru_maxrss / 1024.0, sound.empty() ? 0.0 : sound[0].bytes.size() / 1048576.0);
    DestroyWindow(window);
    CloseHandle(g_end);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t seconds = 60;
    std::string path;
    bool skip = true;
    bool makeOnly = false;
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value but comes last fails this test and ends at the usage
        // message.
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--movie") == 0 && i + 1 < argc) {
            path = argv[++i];
        } else if (std::strcmp(argv[i], "--no-skip") == 0) {
            skip = false;
        } else if (std::strcmp(argv[i], "--make-only") == 0) {
            makeOnly = true;
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--movie PATH] [--no-skip]\n", argv[0]);
            return 2;
        }
    }
    // The length is part of the default name, so a movie kept from a run of another length isn't
    // reused.
    if (path.empty()) path = "/tmp/vv-engine-bench-" + std::to_string(seconds) + "s.rvx";
    if (makeOnly) return MakeMovie(path, seconds);
    // An existing file is played as it is; --seconds then has no effect on its length.
    if (access(path.c_str(), R_OK) != 0) {
        // Made by a run of its own, so that this process's memory and CPU figures are playback only.
        const std::string command = "\"" + std::string(argv[0]) + "\" --make-only --seconds " +
                                    std::to_string(seconds) + " --movie \"" + path + "\"";
        std::fprintf(stderr, "vv_engine_bench: making %s\n", path.c_str());
        if (std::system(command.c_str()) != 0) return 1;
    }
    return Play(path, skip);
}
