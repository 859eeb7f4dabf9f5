// The smallest Windows host that plays a movie to its end and leaves at once: windowed on the
// system's DirectDraw, with sound when the system has a sound device. Once the end has come it
// stops and destroys the player and returns from main straight away, so a thread of the engine
// still running then meets the process's end. exit-loop.sh runs it many times.
//
//     exit-host MOVIE.rvx
//
// Exit status 0 when the whole movie was played, 1 when it could not be, 2 for a wrong command
// line.
#include <cstdio>
#include <memory>

#include "engine/FrameNotice.h"
#include "engine/MoviePlayer.h"
#include "engine/PlaybackHost.h"
#include "engine/PlaybackStats.h"
#include "engine/PlayerParams.h"
#include "engine/ResultCode.h"
#include "platform/dsound.h"
#include "platform/win32.h"

namespace {

constexpr UINT kNotifyMessage = WM_APP + 1;
constexpr const char* kWindowClass = "VelvaneExitHost";
HANDLE g_ended = nullptr;

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kNotifyMessage) {
        if (wParam == NOTIFY_END) SetEvent(g_ended);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool HaveSoundDevice() {
    IDirectSound* probe = nullptr;
    if (DirectSoundCreate(nullptr, &probe, nullptr) != DS_OK || probe == nullptr) return false;
    probe->Release();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: exit-host MOVIE.rvx\n");
        return 2;
    }
    const char* movie = argv[1];
    PlayerParams params;
    int32_t width = 0;
    int32_t height = 0;
    {
        MoviePlayer probe;
        const ResultCode probed = probe.Probe(movie, &params, &width, &height);
        if (probed != OK) {
            std::fprintf(stderr, "exit-host: cannot play %s: %s\n", movie, ResultCodeName(probed));
            return 1;
        }
    }
    params.skipLateFrames = 0;
    params.fullScreen = 0;
    if (!HaveSoundDevice()) params.soundEnabled = 0;

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    HWND window = RegisterClassExA(&windowClass) != 0
                      ? CreateWindowExA(0, kWindowClass, "exit-host", WS_OVERLAPPEDWINDOW, 0, 0, width + 16,
                                        height + 40, nullptr, nullptr, instance, nullptr)
                      : nullptr;
    g_ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (window == nullptr || g_ended == nullptr) {
        std::fprintf(stderr, "exit-host: cannot make the window or the end event\n");
        return 1;
    }
    PlaybackHost host{};
    host.instance = instance;
    host.window = window;
    host.windowDataIndex = GWLP_USERDATA;
    host.notifyMessage = static_cast<int32_t>(kNotifyMessage);

    std::unique_ptr<MoviePlayer> player = std::make_unique<MoviePlayer>();
    player->Configure(&params);
    const ResultCode played = player->Play(movie, &host);
    if (played != OK) {
        std::fprintf(stderr, "exit-host: cannot play %s: %s\n", movie, ResultCodeName(played));
        return 1;
    }
    // The window's messages are served until the end comes.
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        const DWORD woken = MsgWaitForMultipleObjects(1, &g_ended, FALSE, INFINITE, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) break;
    }
    player->Stop();
    const PlaybackStats stats = player->Stats();
    player.reset();
    std::printf("end: %s, %d frames shown\n", ResultCodeName(stats.endResult), stats.framesShown);
    return stats.endResult == OK && stats.framesShown > 0 ? 0 : 1;
}
