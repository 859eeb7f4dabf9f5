// Seeking in a 10-minute movie (640 x 480, 15 fps unless --rate, stereo 22050 Hz) on the null screen and null
// sound device: the time from PlayFrom to the start frame's picture for starts at 25 %, 50 % and
// 99 % of the movie (and the Stop before it, as rvxplay's seek pays both); how many frame
// periods a pause takes to hold; and the time from the last frame of a run to the first of the
// next when the movie is played again from its start, as rvxplay's --loop does.
//
// Usage: vv_seek_bench [--minutes N] [--repeats N] [--rate FPS] [--make-only PATH | --movie PATH]
// The movie is made in a temporary folder of its own first and removed at the end; --make-only
// writes it to PATH instead and measures nothing (a movie to try rvxplay's keys on).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "engine/MoviePlayer.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"

namespace {

constexpr int32_t kNotifyMessage = WM_APP + 5;
int32_t g_rate = 15;  // frames per second of the movie made

HANDLE g_firstFrame = nullptr;
HANDLE g_end = nullptr;
HANDLE g_lastFrame = nullptr;  // the movie's last frame was shown
std::atomic<int32_t> g_frames{0};
std::atomic<DWORD> g_lastFrameMs{0};
std::atomic<int32_t> g_firstIndex{-1};  // the index of the first frame shown

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (static_cast<int32_t>(message) != kNotifyMessage)
        return DefWindowProcA(window, message, wParam, lParam);
    if (wParam == NOTIFY_FRAME) {
        g_lastFrameMs.store(timeGetTime());
        const MoviePlayer* player = reinterpret_cast<const FrameNotice*>(lParam)->player;
        if (g_frames.fetch_add(1) == 0) {
            g_firstIndex.store(player->CurrentFrameIndex());
            SetEvent(g_firstFrame);
        }
        if (player->CurrentFrameIndex() == player->MovieFrameCount() - 1) SetEvent(g_lastFrame);
    } else if (wParam == NOTIFY_END) {
        SetEvent(g_end);
    }
    return 0;
}

struct Host {
    HWND window = nullptr;
    PlaybackHost Record() const {
        PlaybackHost host{};
        host.instance = GetModuleHandleA(nullptr);
        host.window = window;
        host.windowDataIndex = GWLP_USERDATA;
        host.notifyMessage = kNotifyMessage;
        return host;
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void Reset() {
    g_frames.store(0);
    g_firstIndex.store(-1);
    ResetEvent(g_firstFrame);
    ResetEvent(g_end);
    ResetEvent(g_lastFrame);
}

// PlayFrom(target) until its first picture, in ms.
double TimeStart(MoviePlayer& player, const Host& host, const std::string& path, uint32_t target, bool* ok) {
    Reset();
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    player.Configure(&params);
    const DWORD start = timeGetTime();
    if (player.PlayFrom(path.c_str(), &record, target) != OK ||
        WaitForSingleObject(g_firstFrame, 30000) != WAIT_OBJECT_0) {
        *ok = false;
        return 0.0;
    }
    *ok = g_firstIndex.load() == static_cast<int32_t>(target);
    return static_cast<double>(timeGetTime() - start);
}

double TimeStop(MoviePlayer& player) {
    const DWORD start = timeGetTime();
    player.RequestStop();
    player.Stop();
    return static_cast<double>(timeGetTime() - start);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
    int32_t minutes = 10;
    int32_t repeats = 5;
    std::string makeOnly;
    std::string given;  // --movie: an existing movie, of the --minutes and --rate given, instead
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--minutes") == 0) minutes = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--repeats") == 0) repeats = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--make-only") == 0) makeOnly = argv[i + 1];
        if (std::strcmp(argv[i], "--movie") == 0) given = argv[i + 1];
        if (std::strcmp(argv[i], "--rate") == 0) g_rate = std::clamp(std::atoi(argv[i + 1]), 5, 60);
    }
    char folder[] = "/tmp/vv-seek-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::fprintf(stderr, "vv_seek_bench: cannot make a temporary folder\n");
        return 1;
    }
    const std::string path = !given.empty()     ? given
                             : makeOnly.empty() ? std::string(folder) + "/ten-minutes.rvx"
                                                : makeOnly;
    MovieBuildOptions options;
    options.frameCount = minutes * 60 * g_rate;
    options.framesPerSecond = g_rate;
    options.width = 640;
    options.height = 480;
    options.channels = 2;
    options.sampleRate = 22050;
    std::string error;
    const DWORD madeFrom = timeGetTime();
    if (given.empty() && !MovieBuilder::BuildToFile(options, path, nullptr, &error)) {
        std::fprintf(stderr, "vv_seek_bench: %s\n", error.c_str());
        rmdir(folder);
        return 1;
    }
    struct stat st {};
    stat(path.c_str(), &st);
    std::printf("movie: %d min, %d frames 640x480 at %d fps, stereo 22050 Hz, %.1f MB (made in %.1f s)\n",
                minutes, options.frameCount, g_rate, st.st_size / 1e6, (timeGetTime() - madeFrom) / 1000.0);

    if (!makeOnly.empty()) {
        rmdir(folder);
        return 0;
    }
    VvSelectScreen(VvScreen::Null);
    VvSelectSoundDevice(VvSoundDevice::Null);
    g_firstFrame = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_end = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_lastFrame = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = HostProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "_VV_SEEK_BENCH_";
    windowClass.cbWndExtra = 16;
    RegisterClassExA(&windowClass);
    Host host;
    host.window = CreateWindowExA(0, "_VV_SEEK_BENCH_", "seek bench", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);

    int status = 0;
    MoviePlayer player;
    const double fractions[] = {0.0, 0.25, 0.50, 0.99};
    for (double fraction : fractions) {
        const uint32_t target = static_cast<uint32_t>(fraction * options.frameCount);
        std::vector<double> starts;
        std::vector<double> stops;
        for (int32_t r = 0; r < repeats; ++r) {
            bool ok = true;
            starts.push_back(TimeStart(player, host, path, target, &ok));
            Sleep(200);  // plays a little, as after a seek
            stops.push_back(TimeStop(player));
            if (!ok) {
                std::fprintf(stderr, "vv_seek_bench: the start at frame %u failed\n", target);
                status = 1;
            }
        }
        std::printf(
            "seek to %4.0f %% (frame %5u): first picture after %6.1f ms median (%6.1f max), stop before it "
            "%5.1f ms\n",
            fraction * 100.0, target, Median(starts), *std::max_element(starts.begin(), starts.end()),
            Median(stops));
    }

    // Pause latency: frame periods from Pause to the hold.
    {
        bool ok = true;
        (void)TimeStart(player, host, path, 0, &ok);
        std::vector<double> frames;
        for (int32_t r = 0; r < 10 * repeats && ok; ++r) {
            Sleep(97 + 13 * (r % 5));  // at different points of the frame period
            const DWORD asked = timeGetTime();
            player.Pause();
            while (player.IsPaused() == 0 && timeGetTime() - asked < 2000) Sleep(1);
            frames.push_back((timeGetTime() - asked) * g_rate / 1000.0);
            Sleep(30);
            player.Resume();
        }
        (void)TimeStop(player);
        std::printf("pause: holds %.2f frame periods after the request (median; %.2f max, %zu pauses)\n",
                    Median(frames), frames.empty() ? 0.0 : *std::max_element(frames.begin(), frames.end()),
                    frames.size());
    }

    // Loop: from the last frame of a run to the first of the next, less the one frame period the
    // last frame is shown for.
    {
        std::vector<double> gaps;
        const uint32_t last = static_cast<uint32_t>(options.frameCount - 1);
        for (int32_t r = 0; r < repeats; ++r) {
            bool ok = true;
            (void)TimeStart(player, host, path, last - 3, &ok);
            if (!ok || WaitForSingleObject(g_lastFrame, 10000) != WAIT_OBJECT_0) {
                std::fprintf(stderr, "vv_seek_bench: the last frame never came\n");
                status = 1;
                break;
            }
            const DWORD lastFrame = g_lastFrameMs.load();
            Sleep(1000 / g_rate);
            (void)TimeStop(player);
            (void)TimeStart(player, host, path, 0, &ok);
            gaps.push_back(static_cast<double>(g_lastFrameMs.load() - lastFrame) - 1000.0 / g_rate);
            (void)TimeStop(player);
        }
        if (gaps.empty()) gaps.push_back(0.0);
        std::printf(
            "loop: %.1f ms between the last frame's period and the next run's first frame (median; %.1f "
            "max)\n",
            Median(gaps), *std::max_element(gaps.begin(), gaps.end()));
    }

    DestroyWindow(host.window);
    UnregisterClassA("_VV_SEEK_BENCH_", windowClass.hInstance);
    CloseHandle(g_firstFrame);
    CloseHandle(g_end);
    CloseHandle(g_lastFrame);
    if (given.empty()) std::remove(path.c_str());
    rmdir(folder);
    return status;
}
