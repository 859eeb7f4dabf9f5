// The smallest host of the engine: plays a movie on the null screen and the null sound device
// (nothing is shown or heard, but the movie is paced in real time as it would be on a real
// display), prints one line for every frame the engine hands over with NOTIFY_FRAME, and one
// line at the end saying why the playback ended.
//
//     headless-host MOVIE.rvx
//
// Output on stdout: "frame INDEX due MS" for every frame, then "end: CODE, N frames shown, M skipped".
// Exit status: 0 when the whole movie was played, 1 when it cannot be played or its playback
// ended early (one line on stderr says why), 2 for a wrong command line.
#include "engine/FrameNotice.h"
#include "engine/MoviePlayer.h"
#include "engine/PlaybackHost.h"
#include "engine/PlaybackStats.h"
#include "engine/PlayerParams.h"
#include "engine/ResultCode.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/win32.h"

#include <cstdio>
#include <memory>

namespace {

// Any message number above WM_APP that the host's window uses for nothing else.
constexpr UINT kNotifyMessage = WM_APP + 1;
constexpr const char* kWindowClass = "VelvaneHeadlessHost";

// Set when NOTIFY_END arrives; the main thread waits for it. A manual-reset event, so that it
// stays signalled however late the main thread comes to wait.
HANDLE g_ended = nullptr;

// The window procedure of the host's window. The engine calls it directly with the host's
// notify message, from its own threads: NOTIFY_FRAME from the presentation thread, NOTIFY_END
// from the stream thread. The notice lives only for the duration of the call.
LRESULT HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kNotifyMessage) return DefWindowProcA(window, message, wParam, lParam);
    const FrameNotice* notice = reinterpret_cast<const FrameNotice*>(lParam);
    switch (wParam) {
        case NOTIFY_FRAME:
            // A real host copies the frame from notice->frameSurface here; this one only says
            // which frame is due, and when, in play-clock milliseconds after the first frame.
            std::printf("frame %d due %.1f ms\n", notice->player->CurrentFrameIndex(),
                        notice->player->CurrentFrameDueMs());
            break;
        case NOTIFY_END:
            // Only a signal here: Stop must not be called from inside a notification.
            SetEvent(g_ended);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: headless-host MOVIE.rvx\n");
        return 2;
    }
    const char* movie = argv[1];
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it happens, also into a pipe

    // Choose the screen and the sound device before any window or DirectX object is made.
    VvSelectScreen(VvScreen::Null);
    VvSelectSoundDevice(VvSoundDevice::Null);

    // Probe the movie: its frame size, and parameters adjusted to it (sound or not, the frame
    //    rate its sound implies).
    PlayerParams params;
    int32_t width = 0;
    int32_t height = 0;
    {
        MoviePlayer probe;
        const ResultCode probed = probe.Probe(movie, &params, &width, &height);
        if (probed != OK) {
            std::fprintf(stderr, "headless-host: cannot play %s: %s (%s)\n", movie, ResultCodeName(probed),
                         ResultCodeMeaning(probed));
            return 1;
        }
    }
    // Show every frame, also one that comes late: this host prints them all.
    params.skipLateFrames = 0;

    // A window to receive the notifications: they go to its class's procedure. On the null
    //    screen it is never seen; the engine shows it when the playback starts.
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassExA(&windowClass) == 0) {
        std::fprintf(stderr, "headless-host: cannot register the window class\n");
        return 1;
    }
    HWND window = CreateWindowExA(0, kWindowClass, "headless-host", WS_OVERLAPPEDWINDOW, 0, 0, width, height,
                                  nullptr, nullptr, instance, nullptr);
    g_ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (window == nullptr || g_ended == nullptr) {
        std::fprintf(stderr, "headless-host: cannot make the window or the end event\n");
        return 1;
    }

    // What the host lends the engine. Everything left null the engine makes itself: the
    //    DirectDraw objects and the primary surface, and the DirectSound object when the movie
    //    has sound.
    PlaybackHost host{};
    host.instance = instance;
    host.window = window;
    host.windowDataIndex = GWLP_USERDATA;  // the engine keeps its player pointer there
    host.notifyMessage = static_cast<int32_t>(kNotifyMessage);

    // Configure and play. In notification mode Play returns once the playback has started.
    std::unique_ptr<MoviePlayer> player = std::make_unique<MoviePlayer>();
    player->Configure(&params);
    const ResultCode played = player->Play(movie, &host);
    if (played != OK) {
        std::fprintf(stderr, "headless-host: cannot play %s: %s (%s)\n", movie, ResultCodeName(played),
                     ResultCodeMeaning(played));
        return 1;
    }

    // Wait for the end. Nothing else needs this thread: the null screen posts it no messages
    //    and the notifications come on the engine's threads.
    WaitForSingleObject(g_ended, INFINITE);

    // Stop on the host's thread: it waits for the engine's threads and releases what the
    //    engine made. The figures stay readable until the player is destroyed.
    player->Stop();
    const PlaybackStats stats = player->Stats();
    player.reset();
    DestroyWindow(window);
    UnregisterClassA(kWindowClass, instance);
    CloseHandle(g_ended);

    std::printf("end: %s, %d frames shown, %d skipped\n", ResultCodeName(stats.endResult), stats.framesShown,
                stats.framesSkipped);
    if (stats.endResult != OK || stats.framesShown == 0) {
        const ResultCode why = stats.endResult != OK ? stats.endResult : ERR_END_OF_DATA;
        std::fprintf(stderr, "headless-host: %s ended early after %d frames: %s\n", movie,
                     stats.framesDecoded, ResultCodeMeaning(why));
        return 1;
    }
    return 0;
}
