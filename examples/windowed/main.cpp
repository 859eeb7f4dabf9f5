// A host with a real window, in notification mode: the engine hands every frame to the host,
// which copies it into its window's client area; the host's thread runs the window's message
// loop. Keys: space pauses and resumes, Escape stops, + and - change the volume by 3 dB;
// closing the window stops too. The program ends when the playback has ended.
//
//     windowed-host MOVIE.rvx
//
// Output on stdout: one line for each key's effect ("paused", "playing", "volume -3.0 dB",
// "stop asked"), then "end: CODE, N frames shown, M skipped". Exit status: 0 after the whole movie or a
// stop asked with Escape or the window's close, 1 when the movie cannot be played or its
// playback ended early (one line on stderr says why), 2 for a wrong command line.
#include "engine/FrameNotice.h"
#include "engine/MoviePlayer.h"
#include "engine/PlaybackHost.h"
#include "engine/PlaybackStats.h"
#include "engine/PlayerParams.h"
#include "engine/ResultCode.h"
#include "platform/dsound.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/win32.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr UINT kNotifyMessage = WM_APP + 1;
constexpr const char* kWindowClass = "VelvaneWindowedHost";
constexpr LONG kVolumeStepCentibels = 300;  // DirectSound volumes are hundredths of a decibel

// What the window procedure and the main thread share. The host's thread owns everything but
// the two fields marked otherwise.
struct Host {
    MoviePlayer* player = nullptr;
    IDirectSoundBuffer* primarySound = nullptr;  // the master volume; null without sound
    RECT frameRect{};                            // (0, 0, frame width, frame height)
    bool paused = false;
    bool stopAsked = false;
    LONG volume = DSBVOLUME_MAX;
    HANDLE ended = nullptr;  // set by NOTIFY_END (stream thread)

    // Where the client area is on the screen: written on the host's thread when the window
    // moves, read by NOTIFY_FRAME on the presentation thread.
    std::mutex clientLock;
    POINT clientOnScreen{0, 0};
};

Host g_host;

POINT ClientOnScreen() {
    std::lock_guard<std::mutex> lock(g_host.clientLock);
    return g_host.clientOnScreen;
}

void SetClientOnScreen(HWND window) {
    POINT topLeft{0, 0};
    ClientToScreen(window, &topLeft);
    std::lock_guard<std::mutex> lock(g_host.clientLock);
    g_host.clientOnScreen = topLeft;
}

// Escape and the window's close. RequestStop makes the engine's threads end; the stream thread
// then sends NOTIFY_END, which ends the message loop.
void AskStop() {
    if (g_host.stopAsked) return;
    g_host.stopAsked = true;
    std::printf("stop asked\n");
    g_host.player->RequestStop();
}

void TogglePause() {
    if (g_host.stopAsked) return;
    g_host.paused = !g_host.paused;
    if (g_host.paused) {
        g_host.player->Pause();  // takes hold before the next frame
    } else {
        g_host.player->Resume();
    }
    std::printf("%s\n", g_host.paused ? "paused" : "playing");
}

// The volume of the primary buffer is the volume of everything the device plays. The line
// shows the volume read back from the buffer.
void ChangeVolume(LONG step) {
    if (g_host.primarySound == nullptr) {
        std::printf("volume: no sound\n");
        return;
    }
    g_host.volume = std::clamp<LONG>(g_host.volume + step, DSBVOLUME_MIN, DSBVOLUME_MAX);
    g_host.primarySound->SetVolume(g_host.volume);
    LONG now = 0;
    if (g_host.primarySound->GetVolume(&now) == DS_OK) std::printf("volume %.1f dB\n", now / 100.0);
}

void OnKey(WPARAM key) {
    switch (key) {
        case VK_SPACE:
            TogglePause();
            break;
        case VK_ESCAPE:
            AskStop();
            break;
        case VK_OEM_PLUS:  // the key of "=" and "+"
        case VK_ADD:       // the keypad's
            ChangeVolume(kVolumeStepCentibels);
            break;
        case VK_OEM_MINUS:
        case VK_SUBTRACT:
            ChangeVolume(-kVolumeStepCentibels);
            break;
        default:
            break;
    }
}

// NOTIFY_FRAME, on the presentation thread: copy the frame to the client area of the window on
// the primary surface (the screen). The frame is at the top left of notice.frameSurface.
// NOTIFY_FLIP and NOTIFY_CLEAR come only from a full-screen set-up, which this host never asks.
void OnNotify(WPARAM code, const FrameNotice& notice) {
    switch (code) {
        case NOTIFY_FRAME: {
            const POINT at = ClientOnScreen();
            RECT source = g_host.frameRect;
            // A frame that cannot be copied (a window off the screen) is simply not seen.
            notice.primary->BltFast(static_cast<DWORD>(at.x), static_cast<DWORD>(at.y), notice.frameSurface,
                                    &source, DDBLTFAST_WAIT);
            break;
        }
        case NOTIFY_END:
            SetEvent(g_host.ended);
            break;
        default:
            break;
    }
}

LRESULT HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kNotifyMessage:
            OnNotify(wParam, *reinterpret_cast<const FrameNotice*>(lParam));
            return 0;
        case WM_KEYDOWN:
            OnKey(wParam);
            return 0;
        case WM_CLOSE:
            // The window stays until the playback has ended: the engine still draws into it.
            AskStop();
            return 0;
        case WM_MOVE:
        case WM_SIZE:
            SetClientOnScreen(window);
            return DefWindowProcA(window, message, wParam, lParam);
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

int CannotPlay(const char* movie, ResultCode code) {
    std::fprintf(stderr, "windowed-host: cannot play %s: %s (%s)\n", movie, ResultCodeName(code),
                 ResultCodeMeaning(code));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: windowed-host MOVIE.rvx\n");
        return 2;
    }
    const char* movie = argv[1];
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it happens, also into a pipe

    // The SDL screen (a real window) and sound device. The screen starts SDL on this thread,
    // which from now on must be the thread of every window call.
    if (!VvSelectScreen(VvScreen::Sdl)) {
        std::fprintf(stderr, "windowed-host: no display is reachable\n");
        return 1;
    }
    VvSelectSoundDevice(VvSoundDevice::Sdl);

    PlayerParams params;
    int32_t width = 0;
    int32_t height = 0;
    {
        MoviePlayer probe;
        const ResultCode probed = probe.Probe(movie, &params, &width, &height);
        if (probed != OK) return CannotPlay(movie, probed);
    }
    g_host.frameRect = RECT{0, 0, width, height};
    params.fullScreen = 0;

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BACKGROUND + 1));
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassExA(&windowClass) == 0) return CannotPlay(movie, ERR_WINDOW_CLASS);

    // A window whose client area is the frame size. The engine shows it when the playback starts.
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
    const std::string title = std::string("windowed-host - ") + movie;
    HWND window = CreateWindowExA(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                                  nullptr, instance, nullptr);
    g_host.ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (window == nullptr || g_host.ended == nullptr) return CannotPlay(movie, ERR_NO_WINDOW);
    SetClientOnScreen(window);

    // This host makes the DirectSound object itself, to hold its primary buffer for the volume;
    // the engine makes everything else (DirectDraw, the primary surface). Without a sound device
    // the movie plays silent.
    IDirectSound* directSound = nullptr;
    if (params.soundEnabled != 0) {
        if (DirectSoundCreate(nullptr, &directSound, nullptr) != DS_OK) {
            directSound = nullptr;
            params.soundEnabled = 0;
            // A movie with sound keeps the pace its sound gives, also when it is not heard.
            if (params.soundFramesPerSecond > 0.0f) params.framesPerSecond = params.soundFramesPerSecond;
            std::fprintf(stderr, "windowed-host: no sound device: playing without sound\n");
        } else {
            DSBUFFERDESC primaryDesc{};
            primaryDesc.dwSize = sizeof(DSBUFFERDESC);
            primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
            if (directSound->CreateSoundBuffer(&primaryDesc, &g_host.primarySound, nullptr) != DS_OK)
                g_host.primarySound = nullptr;  // no volume control; the sound still plays
        }
    }

    PlaybackHost host{};
    host.instance = instance;
    host.window = window;
    host.windowDataIndex = GWLP_USERDATA;
    host.notifyMessage = static_cast<int32_t>(kNotifyMessage);
    host.directSound = directSound;

    std::unique_ptr<MoviePlayer> player = std::make_unique<MoviePlayer>();
    g_host.player = player.get();
    player->Configure(&params);
    const ResultCode played = player->Play(movie, &host);

    if (played == OK) {
        // The message loop: keys and the window's close arrive as messages on this thread. It
        // sleeps until a message or the end comes (the window's pictures are shown inside that
        // wait), and ends when NOTIFY_END has come, whatever ended the playback.
        for (;;) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            const DWORD woke = MsgWaitForMultipleObjects(1, &g_host.ended, FALSE, INFINITE, QS_ALLINPUT);
            if (woke == WAIT_OBJECT_0) break;
            if (woke == WAIT_FAILED) {
                std::fprintf(stderr, "windowed-host: the message wait failed; stopping\n");
                break;
            }
        }
    }
    // Stop also after a failed Play: it then has nothing left to do.
    player->Stop();
    const PlaybackStats stats = player->Stats();
    g_host.player = nullptr;
    player.reset();

    if (g_host.primarySound != nullptr) g_host.primarySound->Release();
    if (directSound != nullptr) directSound->Release();
    DestroyWindow(window);
    UnregisterClassA(kWindowClass, instance);
    CloseHandle(g_host.ended);

    if (played != OK) return CannotPlay(movie, played);
    std::printf("end: %s, %d frames shown, %d skipped\n", ResultCodeName(stats.endResult), stats.framesShown,
                stats.framesSkipped);
    if (stats.endResult == ERR_STOPPED) return 0;  // a stop asked is not a failure
    if (stats.endResult != OK || stats.framesShown == 0) {
        const ResultCode why = stats.endResult != OK ? stats.endResult : ERR_END_OF_DATA;
        std::fprintf(stderr, "windowed-host: %s ended early after %d frames: %s\n", movie,
                     stats.framesDecoded, ResultCodeMeaning(why));
        return 1;
    }
    return 0;
}
