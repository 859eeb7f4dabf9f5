// The sample player: checks the file name, probes the movie for its size, opens a top-most
// window, sets up DirectDraw full screen with a flip chain and DirectSound with a 44.1 kHz
// stereo primary buffer, plays the movie once and tears everything down.
#include "sample/WinMain.h"

#include "display/DisplayModeLadder.h"
#include "engine/DebugLog.h"
#include "engine/MoviePlayer.h"
#include "engine/PlaybackHost.h"
#include "engine/PlaybackStats.h"
#include "engine/PlayerParams.h"
#include "engine/ResultCode.h"
#include "platform/ddraw.h"
#include "platform/dsound.h"
#include "sample/SampleWindowProc.h"
#include "sample/StripQuotes.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr const char* kWindowClass = "_VV_SAMPLE_WC_";
constexpr const char* kWindowTitle = "Velvane 0.4.2 Sample Player";
constexpr int kMessageBytes = 256;

std::atomic<HWND> g_sampleWindow{nullptr};

// Formats "<name> does not exist!" into a 256-character buffer. A name too long for it is cut
// so that the whole sentence still fits, rather than losing the end of the message.
void FormatMissing(char (&text)[kMessageBytes], const char* name) {
    static constexpr const char kTail[] = " does not exist!";
    const int room = kMessageBytes - 1 - static_cast<int>(sizeof(kTail) - 1);
    std::snprintf(text, sizeof(text), "%.*s%s", room, name, kTail);
}

// Reports a movie that cannot be played and says why in words; the caller returns -1.
void ShowCannotPlay(const char* name, ResultCode code) {
    char text[kMessageBytes];
    if (code != OK) {
        std::snprintf(text, sizeof(text), "Cannot play %.120s: %s (%s)", name, ResultCodeName(code),
                      ResultCodeMeaning(code));
    } else {
        std::snprintf(text, sizeof(text), "Cannot play %.120s: the movie reports no frame size", name);
    }
    MessageBoxA(nullptr, text, kSampleCaption, MB_ICONERROR);
}

// After a playback that ended early (anything but the end of the movie's data after a frame was
// shown, or a stop asked with Escape, F12 or the window's close), one line on the debug output
// names the movie, the first frame not played, of how many its header declares, and why.
void ReportEarlyEnd(const char* name, const PlaybackStats& stats, int32_t declaredFrames) {
    if (stats.ended == 0 || stats.endResult == ERR_STOPPED) return;
    if (stats.endResult == OK && stats.framesShown > 0) return;
    // The data ended at its declared end without a single picture shown: nothing was played.
    const ResultCode why = stats.endResult != OK ? stats.endResult : ERR_END_OF_DATA;
    char line[kMessageBytes];
    std::snprintf(line, sizeof(line), "%s: %.120s ended early at frame %d of %d: %s (%s)\n", kSampleCaption,
                  name, stats.framesDecoded, declaredFrames, ResultCodeMeaning(why), ResultCodeName(why));
    OutputDebugStringA(line);
}

}  // namespace

HWND SampleWindow() {
    return g_sampleWindow.load();
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPSTR commandLine,
                   int /*showCommand*/) {
    PlayerParams params;

    char* name = StripQuotes(commandLine);
    if (name == nullptr) {
        MessageBoxA(nullptr, "You must supply a valid file name !", kSampleCaption, MB_ICONERROR);
        return -1;
    }

    while (_access(name, 0) != 0) {
        char text[kMessageBytes];
        FormatMissing(text, name);
        if (MessageBoxA(nullptr, text, kSampleCaption, MB_RETRYCANCEL | MB_ICONERROR) != IDRETRY) {
            std::free(name);
            return -1;
        }
    }

    // The early returns leave the objects made so far to the end of the process; the name, which
    // only this function knows, is freed on every way out.
    auto end = [&name](int code) {
        std::free(name);
        return code;
    };

    PlaybackHost host{};
    host.instance = instance;

    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = SampleWindowProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BACKGROUND + 1));
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassExA(&windowClass) == 0) return end(ERR_WINDOW_CLASS);

    // The probe's sizes start at 0, so a movie that cannot be probed is refused here instead of
    // sizing a window from undefined values.
    int32_t width = 0;
    int32_t height = 0;
    ResultCode probed = OK;
    {
        MoviePlayer* probe = new (std::nothrow) MoviePlayer;
        if (probe == nullptr) {
            MessageBoxA(nullptr, "Not enough memory for a movie player", kSampleCaption, MB_ICONERROR);
            return end(-1);
        }
        probed = probe->Probe(name, &params, &width, &height);
        delete probe;
    }
    if (probed != OK || width <= 0 || height <= 0) {
        ShowCannotPlay(name, probed);
        return end(-1);
    }

    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_TOPMOST);
    HWND window = CreateWindowExA(WS_EX_TOPMOST, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                                  outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    host.window = window;
    host.windowDataIndex = GWLP_USERDATA;
    g_sampleWindow.store(window);

    if (DirectDrawCreate(nullptr, &host.directDraw, nullptr) != DD_OK) return end(-1);
    if (host.directDraw->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&host.directDraw2)) !=
        DD_OK) {
        return end(-1);
    }

    // Without a sound device the movie plays silent.
    if (DirectSoundCreate(nullptr, &host.directSound, nullptr) != DS_OK) host.directSound = nullptr;
    if (host.directSound != nullptr) {
        DSBUFFERDESC primaryDesc{};
        primaryDesc.dwSize = sizeof(DSBUFFERDESC);
        primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER;
        IDirectSoundBuffer* primaryBuffer = nullptr;
        if (host.directSound->CreateSoundBuffer(&primaryDesc, &primaryBuffer, nullptr) != DS_OK)
            return end(-1);
        primaryBuffer->Play(0, 0, DSBPLAY_LOOPING);
        if (host.directSound->SetCooperativeLevel(window, DSSCL_EXCLUSIVE) != DS_OK) return end(-1);
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = 44100;
        format.nAvgBytesPerSec = 176400;
        format.nBlockAlign = 4;
        format.wBitsPerSample = 16;
        format.cbSize = 0;
        primaryBuffer->SetFormat(&format);
    }

    // The probe's findings, before the defaults replace them: a movie with sound played silent
    // keeps the frame rate its sound implies rather than the 15 frames a second of a movie
    // without sound (a playback with sound paces by that rate itself).
    const bool movieHasSound = params.soundEnabled != 0;
    const float soundFramesPerSecond = params.soundFramesPerSecond;
    params.SetDefaults();
    params.soundEnabled = 1;
    params.skipLateFrames = 0;
    params.soundPaced = 1;
    params.fullScreen = 1;
    if (host.directSound == nullptr) params.soundEnabled = 0;
    if (movieHasSound && soundFramesPerSecond > 0.0f) params.framesPerSecond = soundFramesPerSecond;

    MoviePlayer* player = new (std::nothrow) MoviePlayer;
    if (player == nullptr) {
        MessageBoxA(nullptr, "Not enough memory for a movie player", kSampleCaption, MB_ICONERROR);
        return end(-1);
    }

    if (host.directDraw2->SetCooperativeLevel(
            window, DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE) != DD_OK) {
        return end(-1);
    }
    // The movie's own size, else the display manager's ladder, else the desktop's mode that is
    // current (the frames are then scaled to fit as they are shown); the debug log says which
    // mode was refused and what came instead.
    DisplayModeSize modes[DisplayModeLadder::kMaxCandidates];
    const int32_t modeCount =
        DisplayModeLadder::Candidates(width, height, DisplayModeSize{width, height}, modes);
    LogBegin();
    (void)DisplayModeLadder::SetFirstAccepted(host.directDraw2, modes, modeCount, 16);
    LogEnd();
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(DDSURFACEDESC);
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 1;
    if (host.directDraw2->CreateSurface(&desc, &host.primarySurface, nullptr) != DD_OK) return end(-1);
    DDSCAPS backCaps{DDSCAPS_BACKBUFFER};
    if (host.primarySurface->GetAttachedSurface(&backCaps, &host.backSurface) != DD_OK) return end(-1);

    host.notifyMessage = static_cast<int32_t>(kSampleNotifyMessage);
    player->Configure(&params);

    g_sampleQuit.store(0);
    const ResultCode played = player->Play(name, &host);
    if (played == OK) {
        // The loop sleeps until a message comes (NOTIFY_END posts one) instead of peeking and
        // yielding, which kept a whole processor busy for the whole movie. It takes the thread's
        // own messages too: a quit request left in the queue would otherwise end every wait at
        // once.
        MSG msg;
        while (g_sampleQuit.load() == 0) {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            if (g_sampleQuit.load() != 0) break;
            if (MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT) == WAIT_FAILED) Sleep(1);
        }
        player->Stop();
        // Not a failure of the program either (the exit code stays 0), but the reason is told.
        ReportEarlyEnd(name, player->Stats(), player->MovieFrameCount());
    } else {
        // Not a failure of the program: the engine refused this movie on this display.
        char line[kMessageBytes];
        std::snprintf(line, sizeof(line), "%s: cannot play %.120s: %s (%s)\n", kSampleCaption, name,
                      ResultCodeName(played), ResultCodeMeaning(played));
        OutputDebugStringA(line);
    }
    delete player;

    host.primarySurface->Release();  // its back buffer goes with the flip chain
    host.directDraw2->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
    if (host.directSound != nullptr) host.directSound->Release();  // with its primary buffer
    host.directDraw2->Release();
    host.directDraw->Release();
    g_sampleWindow.store(nullptr);
#ifdef _WIN32
    // The debug output reaches only a debugger there: a refused movie is told in a box as a
    // missing one is, once the display is the desktop's again so that the box is seen.
    if (played != OK) ShowCannotPlay(name, played);
#endif
    return end(0);
}
