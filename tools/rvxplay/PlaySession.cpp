// rvxplay's host: the window and its procedure, the DirectDraw and DirectSound objects it lends
// the engine, the notification handling (present, record CRC and times), the keys and the mouse,
// the on-screen display, the progress line, and the tear-down.
#include "tools/rvxplay/PlaySession.h"

#include "display/DisplayModeLadder.h"
#include "engine/FrameNotice.h"
#include "engine/MoviePlayer.h"
#include "engine/PlaybackHost.h"
#include "engine/PlayerParams.h"
#include "engine/ResultCode.h"
#include "platform/ddraw.h"
#include "platform/dsound.h"
#include "platform/screens/RowCrc.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/win32.h"
#include "tools/common/OpenFailure.h"
#include "tools/common/OutputFile.h"
#include "tools/common/OutputNames.h"
#include "tools/rvxplay/FrameLog.h"
#include "tools/rvxplay/Osd.h"
#include "tools/rvxplay/SeekControl.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr const char* kWindowClass = "_VV_RVXPLAY_WC_";
constexpr UINT kNotifyMessage = WM_APP;
constexpr UINT kInterruptMessage = WM_APP + 1;  // a stop signal came: stop as q does
constexpr LONG kVolumeStep = 300;               // hundredths of a decibel

struct Session {
    Session() : endEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Session() {
        if (endEvent != nullptr) CloseHandle(endEvent);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    PlayOptions options;
    FILE* err = nullptr;
    MoviePlayer* player = nullptr;
    SeekControl* seek = nullptr;  // null in synchronous mode
    HWND window = nullptr;
    IDirectSoundBuffer* primarySound = nullptr;  // the master volume
    FrameLog log;
    bool recordFrames = false;

    std::atomic<int32_t> ended{0};  // NOTIFY_END arrived (stream thread)
    HANDLE endEvent = nullptr;      // set with `ended`: wakes the host thread's wait (manual reset)
    // The rate in use, for skipped frames' due times.
    std::atomic<double> framesPerSecond{kDefaultFramesPerSecond};

    // The last frame put on the screen (presentation thread), for the on-screen time.
    std::atomic<int32_t> shownFrame{-1};

    // Host thread only.
    Osd osd{OsdMode::Auto};
    std::string title;       // the window's title while playing
    int64_t durationMs = 0;  // the movie's length, known once it plays
    // A click on the progress bar: the fraction of the movie to go to. Unset, clicks do nothing.
    std::function<void(double fraction)> seekToFraction;
    bool stopAsked = false;
    bool paused = false;
    bool muted = false;
    bool fullscreen = false;
    LONG volume = 0;
};

std::atomic<Session*> g_session{nullptr};
std::atomic<HWND> g_sessionWindow{nullptr};
// The stop signal that interrupted this process (0: none), for the session running or the next
// one to start; RunPlaySession takes it.
std::atomic<int> g_interruptSignal{0};

void AskStop(Session& s) {
    if (s.stopAsked || s.player == nullptr) return;
    s.stopAsked = true;
    s.player->RequestStop();
}

void ApplyVolume(Session& s) {
    if (s.primarySound == nullptr) return;
    s.primarySound->SetVolume(s.muted ? DSBVOLUME_MIN : s.volume);
}

// The movie's time of a frame, in milliseconds.
int64_t FrameMs(const Session& s, int32_t frame) {
    const double fps = s.framesPerSecond.load();
    return fps > 0 ? static_cast<int64_t>(std::llround(std::max(0, frame) * 1000.0 / fps)) : 0;
}

OsdTimes Times(const Session& s) {
    OsdTimes times;
    times.frame = std::max(0, s.shownFrame.load());
    times.positionMs = FrameMs(s, times.frame);
    times.durationMs = s.durationMs;
    return times;
}

// The window shows the on-screen display again when what it shows has changed (while playing,
// the next picture would do it too; paused, nothing else would).
void RedrawOsd(Session& s) {
    if (s.osd.Changed(timeGetTime())) VvScreenRedraw(s.window);
}

void TogglePause(Session& s) {
    if (s.player == nullptr || s.stopAsked) return;
    s.paused = !s.paused;
    if (s.seek != nullptr) {
        s.paused ? s.seek->Pause() : s.seek->Resume();
    } else if (s.paused) {
        s.player->Pause();
    } else {
        s.player->Resume();
    }
    s.osd.SetPaused(s.paused);
    SetWindowTextA(s.window, (s.paused ? s.title + " (paused)" : s.title).c_str());
    std::fprintf(s.err, "rvxplay: %s\n", s.paused ? "paused" : "playing");
}

void ToggleFullscreen(Session& s) {
    s.fullscreen = !s.fullscreen;
    VvScreenSetFullscreen(s.window, s.fullscreen);
}

// Up and down step the volume; at either end the level stays and the display says it is there.
void StepVolume(Session& s, bool up) {
    const LONG limit = up ? DSBVOLUME_MAX : DSBVOLUME_MIN;
    const bool atLimit = s.volume == limit;
    s.volume = std::clamp<LONG>(s.volume + (up ? kVolumeStep : -kVolumeStep), DSBVOLUME_MIN, DSBVOLUME_MAX);
    s.muted = false;
    ApplyVolume(s);
    s.osd.SetMuted(false);
    s.osd.VolumeChanged(static_cast<int32_t>(s.volume), atLimit, timeGetTime());
    if (atLimit) {
        std::fprintf(s.err, "rvxplay: volume at the %s (%.1f dB)\n", up ? "maximum" : "minimum",
                     s.volume / 100.0);
    } else {
        std::fprintf(s.err, "rvxplay: volume %.1f dB\n", s.volume / 100.0);
    }
}

void OnKey(Session& s, WPARAM key) {
    s.osd.Activity(timeGetTime());
    switch (key) {
        case VK_SPACE:
            TogglePause(s);
            break;
        case 'F':
            ToggleFullscreen(s);
            break;
        case 'M':
            s.muted = !s.muted;
            ApplyVolume(s);
            s.osd.SetMuted(s.muted);
            std::fprintf(s.err, "rvxplay: sound %s\n", s.muted ? "muted" : "on");
            break;
        case VK_UP:
        case VK_DOWN:
            StepVolume(s, key == VK_UP);
            break;
        case 'O':
            s.osd.TogglePinned();
            break;
        case 'H':
        case VK_OEM_2:
            s.osd.ToggleHelp();
            break;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_PRIOR:
        case VK_NEXT:
            if (s.seek == nullptr || s.stopAsked) break;
            s.seek->SeekBy(key == VK_LEFT    ? -5000
                           : key == VK_RIGHT ? 5000
                           : key == VK_PRIOR ? 60000
                                             : -60000);
            break;
        case VK_HOME:
            if (s.seek != nullptr && !s.stopAsked) s.seek->SeekToStart();
            break;
        case VK_OEM_PERIOD:
            if (s.seek != nullptr && !s.stopAsked) s.seek->StepFrame();
            break;
        case VK_ESCAPE:
        case 'Q':
            AskStop(s);
            break;
        default:
            break;
    }
    VvScreenRedraw(s.window);
}

// A press of the left button: on the progress bar, the movie goes to that point.
void OnClick(Session& s, LPARAM point) {
    const int32_t x = static_cast<int16_t>(point & 0xFFFF);
    const int32_t y = static_cast<int16_t>((point >> 16) & 0xFFFF);
    const std::optional<double> fraction = s.osd.BarFraction(x, y);
    if (fraction && s.seekToFraction) s.seekToFraction(*fraction);
}

// NOTIFY_FRAME, on the presentation thread: put the frame on the screen (centred on the back
// buffer of a flip chain and flipped, or at the window's client area), then record it.
void OnFrame(Session& s, const FrameNotice& notice) {
    MoviePlayer& player = *notice.player;
    // A frame that cannot be put on the screen (a lost surface) is not retried: the next frame
    // is drawn afresh, and the record keeps the frame the engine handed over.
    const uint32_t replacedBefore = VvScreenReplacedPictures();
    (void)player.PresentSurfaceFitted(notice.frameSurface, DDBLTFAST_WAIT);
    (void)player.Flip();
    s.framesPerSecond.store(player.FrameRate());
    s.shownFrame.store(player.CurrentFrameIndex());
    if (s.seek != nullptr) s.seek->OnFrameShown();
    if (!s.recordFrames) return;
    // This picture replaced the previous frame's before the screen took it: that frame was
    // never on the screen, and the records say so.
    if (VvScreenReplacedPictures() != replacedBefore) s.log.ForgetLastShown();
    FrameLog::Shown frame;
    frame.index = player.CurrentFrameIndex();
    frame.dueMs = player.CurrentFrameDueMs();
    frame.shownMs = player.PlayTimeMs();
    frame.crc = VvSurfaceCrc(notice.frameSurface, player.MovieRect()).value_or(0);
    s.log.RecordShown(frame);
}

void FillBlack(IDirectDrawSurface* surface, RECT area) {
    DDBLTFX fx{};
    fx.dwSize = sizeof(DDBLTFX);
    surface->Blt(&area, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

void OnNotify(Session& s, WPARAM code, const FrameNotice* notice) {
    if (notice == nullptr) return;
    switch (code) {
        case NOTIFY_CLEAR:
            if (notice->back != nullptr) {
                const RECT client = notice->player->ClientRect();
                FillBlack(notice->back, client);
                notice->primary->Flip(nullptr, DDFLIP_WAIT);
                FillBlack(notice->back, client);
            }
            break;
        case NOTIFY_FLIP:
            if (notice->back != nullptr) notice->primary->Flip(nullptr, DDFLIP_WAIT);
            break;
        case NOTIFY_FRAME:
            OnFrame(s, *notice);
            break;
        case NOTIFY_END:
            s.ended.store(1);
            if (s.endEvent != nullptr) SetEvent(s.endEvent);
            break;
        default:
            break;
    }
}

LRESULT CALLBACK PlayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Session* s = g_session.load();
    if (s == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
        case WM_CLOSE:
            // The window stays until the engine has ended; NOTIFY_END ends the loop.
            AskStop(*s);
            return 0;
        case WM_DESTROY:
            // Destroyed under the playback: its display is gone. Nothing can be shown or asked of
            // the person any more, so a pause is let go; the engine then ends the playback at its
            // next picture (ERR_DISPLAY_LOST), which is reported as the playback's end.
            if (s->paused && s->player != nullptr && !s->stopAsked) {
                s->paused = false;
                if (s->seek != nullptr) {
                    s->seek->Resume();
                } else {
                    s->player->Resume();
                }
            }
            return DefWindowProcA(window, message, wParam, lParam);
        case WM_KEYDOWN:
            OnKey(*s, wParam);
            return 0;
        case WM_MOUSEMOVE:
            s->osd.Activity(timeGetTime());
            RedrawOsd(*s);
            return 0;
        case WM_LBUTTONDOWN:
            OnClick(*s, lParam);
            return 0;
        case WM_LBUTTONDBLCLK:
            ToggleFullscreen(*s);
            return 0;
        case WM_MOVE:
        case WM_SIZE:
            // Windowed, frames go to the client area's place on the screen: follow the window.
            if (s->player != nullptr) s->player->RefreshClientRect(window);
            return DefWindowProcA(window, message, wParam, lParam);
        case kNotifyMessage:
            OnNotify(*s, wParam, reinterpret_cast<const FrameNotice*>(lParam));
            return 0;
        case kInterruptMessage:
            AskStop(*s);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

class Progress {
public:
    explicit Progress(FILE* err) : err_(err), terminal_(isatty(fileno(err)) != 0) {}

    // How often the line is written: ten times a second on a terminal, once a second otherwise.
    DWORD PeriodMs() const { return terminal_ ? 100u : 1000u; }

    void Update(const PlaybackStats& stats, bool final) {
        const DWORD now = timeGetTime();
        if (!final && started_ && now - lastMs_ < PeriodMs()) return;
        started_ = true;
        lastMs_ = now;
        // The clock's reading runs on during a pause until the resume takes the pause out; the
        // line shows where the playback stands, so it keeps the time the pause began.
        if (stats.paused == 0 || !pausedShown_) shownMs_ = stats.playTimeMs;
        pausedShown_ = stats.paused != 0;
        char line[128];
        std::snprintf(line, sizeof(line), "rvxplay: %7.1f s  %d frames shown, %d skipped%s",
                      shownMs_ / 1000.0, stats.framesShown, stats.framesSkipped,
                      stats.paused != 0 ? "  (paused)" : "");
        if (terminal_) {
            std::fprintf(err_, "\r%s\033[K%s", line, final ? "\n" : "");
        } else {
            std::fprintf(err_, "%s\n", line);
        }
        std::fflush(err_);
    }

private:
    FILE* err_;
    bool terminal_;
    bool started_ = false;
    DWORD lastMs_ = 0;
    bool pausedShown_ = false;
    double shownMs_ = 0;
};

int CannotPlay(FILE* err, const std::string& movie, ResultCode code) {
    std::fprintf(err, "rvxplay: cannot play %s: %s (%s)\n", movie.c_str(), ResultCodeName(code),
                 OpenFailureWords(movie, code).c_str());
    return 1;
}

int Fail(FILE* err, const std::string& text) {
    std::fprintf(err, "rvxplay: %s\n", text.c_str());
    return 1;
}

// After the playback: false when it was whole (the data ended where the movie says it does, with
// at least one frame shown) or stopped on request (a stop the person asked for is not a
// failure); otherwise true, with one line on err naming the file, the first frame not played, of
// how many the header declares, and why.
bool ReportEarlyEnd(FILE* err, const std::string& movie, const PlaybackStats& stats, int32_t declaredFrames) {
    if (stats.ended == 0 || stats.endResult == ERR_STOPPED) return false;
    if (stats.endResult == OK && stats.framesShown > 0) return false;
    // The data ended at its declared end without a single picture shown: nothing was played.
    const ResultCode why = stats.endResult != OK ? stats.endResult : ERR_END_OF_DATA;
    std::fprintf(err, "rvxplay: %s ended early at frame %d of %d: %s (%s)\n", movie.c_str(),
                 stats.framesDecoded, declaredFrames, ResultCodeMeaning(why), ResultCodeName(why));
    return true;
}

// --audio-out: the sound of the movie's buffer, streamed into the WAV file as it plays (the
// header completed at the end), so that a long playback holds none of it in memory. The file is
// written under a temporary name and renamed over its name only when the stream has ended whole:
// however the session ends, the stream is ended, and a file that got no sound, or could not be
// written, is not left behind (a file already under the name stays as it was).
class AudioOut {
public:
    explicit AudioOut(const std::string& path) : path_(path) {}
    ~AudioOut() {
        if (open_) End();
    }
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    bool Begin() {
        if (!file_.Open(path_, OutputKind::File)) return false;
        open_ = VvStreamSoundBufferToSink(VvSoundStreamSink{&file_, Append, WriteAt});
        if (!open_) file_.Discard();
        return open_;
    }
    // The sound bytes written (0: none played, nothing is left), or -1 when writing failed.
    int64_t End() {
        open_ = false;
        // From here on the stream no longer writes into the file.
        const int64_t bytes = VvEndSoundBufferStream();
        if (bytes <= 0) {
            file_.Discard();
            return bytes;
        }
        return file_.Commit() ? bytes : -1;
    }
    // Why the file could not be made or written, naming it.
    std::string Error() const { return file_.Failed() ? file_.Error() : path_ + ": cannot write"; }

private:
    // The recorder's calls, under its lock, on the mixing thread or the one that ends the stream.
    static bool Append(void* user, const uint8_t* bytes, size_t size) {
        return static_cast<OutputFile*>(user)->Write(bytes, size);
    }
    static bool WriteAt(void* user, uint64_t offset, const uint8_t* bytes, size_t size) {
        return static_cast<OutputFile*>(user)->WriteAt(static_cast<int64_t>(offset), bytes, size);
    }

    std::string path_;
    OutputFile file_;
    bool open_ = false;
};

// Everything the session made itself, released in reverse order on every way out.
struct Objects {
    HINSTANCE instance = nullptr;
    bool classRegistered = false;
    HWND window = nullptr;
    IDirectDraw* directDraw = nullptr;
    IDirectDraw2* directDraw2 = nullptr;
    bool exclusive = false;
    IDirectDrawSurface* primary = nullptr;
    IDirectDrawSurface* back = nullptr;
    IDirectSound* directSound = nullptr;
    IDirectSoundBuffer* primarySound = nullptr;

    ~Objects() {
        if (primary != nullptr) primary->Release();  // the back buffer goes with its chain
        if (exclusive && directDraw2 != nullptr) directDraw2->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
        if (primarySound != nullptr) primarySound->Release();
        if (directSound != nullptr) directSound->Release();
        if (directDraw2 != nullptr) directDraw2->Release();
        if (directDraw != nullptr) directDraw->Release();
        if (window != nullptr) DestroyWindow(window);
        if (classRegistered) UnregisterClassA(kWindowClass, instance);
    }
};

// The screen and the sound device the options ask for; false when no window can be opened.
bool SelectDevices(const PlayOptions& options) {
    VvScreenSettings screen;
    screen.screen = options.headless ? VvScreen::Null : VvScreen::Sdl;
    screen.displayLayout = options.depth == 15   ? VvPixelLayout::Rgb555
                           : options.depth == 24 ? VvPixelLayout::Xrgb8888
                                                 : VvPixelLayout::Rgb565;
    if (!VvSelectScreen(screen)) return false;
    VvSelectSoundDevice(options.headless ? VvSoundDevice::Null : VvSoundDevice::Sdl);
    return true;
}

// The movie's parameters and picture size, read from its header by a player of its own.
ResultCode ProbeMovie(const std::string& movie, PlayerParams& params, int32_t& width, int32_t& height) {
    std::unique_ptr<MoviePlayer> probe(new (std::nothrow) MoviePlayer);
    if (!probe) return ERR_NO_MEMORY;
    const ResultCode probed = probe->Probe(movie.c_str(), &params, &width, &height);
    if (probed != OK) return probed;
    // The header check does not look at the height: a movie that gives none is refused by Play,
    // which then names the reason. The window only needs some size until then (it is shown when
    // playback starts).
    if (width <= 0 || height <= 0) {
        width = 640;
        height = 480;
    }
    return OK;
}

// The window class and a window whose client area holds the movie's pictures.
ResultCode CreatePlayWindow(Objects& made, const std::string& movie, int32_t width, int32_t height) {
    made.instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = PlayWindowProc;
    windowClass.hInstance = made.instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BACKGROUND + 1));
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassExA(&windowClass) == 0) return ERR_WINDOW_CLASS;
    made.classRegistered = true;

    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
    const std::string title = "rvxplay - " + movie;
    made.window = CreateWindowExA(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                                  nullptr, made.instance, nullptr);
    return made.window != nullptr ? OK : ERR_NO_WINDOW;
}

// The DirectDraw object and its second interface, which the engine draws through.
ResultCode CreateDirectDraw(Objects& made) {
    if (DirectDrawCreate(nullptr, &made.directDraw, nullptr) != DD_OK) return ERR_DISPLAY;
    if (made.directDraw->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&made.directDraw2)) !=
        DD_OK) {
        made.directDraw2 = nullptr;
        return ERR_DISPLAY;
    }
    return OK;
}

// What the engine is lent of the window and the display; the notifications come as messages
// unless the playback is synchronous.
void LendWindowAndDisplay(const Objects& made, const PlayOptions& options, PlaybackHost& host) {
    host.instance = made.instance;
    host.windowDataIndex = GWL_USERDATA;
    host.window = made.window;
    host.notifyMessage = options.sync ? -1 : static_cast<int32_t>(kNotifyMessage);
    host.directDraw = made.directDraw;
    host.directDraw2 = made.directDraw2;
}

// The host thread's and the window procedure's view of the playback about to start.
void BeginSession(Session& session, const PlayOptions& options, const Objects& made,
                  const PlayerParams& params, FILE* err) {
    session.options = options;
    session.framesPerSecond.store(params.framesPerSecond);
    session.err = err;
    session.window = made.window;
    session.primarySound = made.primarySound;
    session.fullscreen = options.fullscreen;
    session.osd = Osd(options.headless ? OsdMode::Never : options.osd);
    session.title = "rvxplay - " + options.movie;
    session.recordFrames = !options.framesCrcPath.empty() || !options.timingPath.empty();
}

// Full screen: exclusive mode, the display mode at the asked depth and the flip chain, made by
// the host itself so that the mode has that depth, and lent to the engine.
ResultCode MakeFlipChain(Objects& made, const PlayOptions& options, int32_t width, int32_t height,
                         PlaybackHost& host) {
    if (made.directDraw2->SetCooperativeLevel(
            made.window, DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE) != DD_OK) {
        return ERR_DISPLAY;
    }
    made.exclusive = true;
    const DWORD modeBits = options.depth == 24 ? 32u : static_cast<DWORD>(options.depth);
    // The movie's size, else the display manager's ladder; the desktop's mode stays when every
    // one is refused.
    DisplayModeSize modes[DisplayModeLadder::kMaxCandidates];
    (void)DisplayModeLadder::SetFirstAccepted(
        made.directDraw2, modes,
        DisplayModeLadder::Candidates(width, height, DisplayModeSize{width, height}, modes),
        static_cast<int32_t>(modeBits));
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(DDSURFACEDESC);
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 1;
    if (made.directDraw2->CreateSurface(&desc, &made.primary, nullptr) != DD_OK) {
        made.primary = nullptr;
        return ERR_DISPLAY;
    }
    DDSCAPS backCaps{DDSCAPS_BACKBUFFER};
    if (made.primary->GetAttachedSurface(&backCaps, &made.back) != DD_OK) return ERR_DISPLAY;
    host.primarySurface = made.primary;
    host.backSurface = made.back;
    return OK;
}

// The DirectSound object lent to the engine and the primary buffer that holds the master
// volume. Without a sound device the movie plays silent, which is said once.
void OpenSound(Objects& made, PlayerParams& params, PlaybackHost& host, FILE* err) {
    if (DirectSoundCreate(nullptr, &made.directSound, nullptr) != DS_OK) {
        made.directSound = nullptr;
        std::fprintf(err, "rvxplay: no sound device: playing without sound\n");
        params.soundEnabled = 0;
        return;
    }
    DSBUFFERDESC primaryDesc{};
    primaryDesc.dwSize = sizeof(DSBUFFERDESC);
    primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
    if (made.directSound->CreateSoundBuffer(&primaryDesc, &made.primarySound, nullptr) != DS_OK) {
        made.primarySound = nullptr;  // no master volume; the engine's sound still plays
    }
    host.directSound = made.directSound;
}

// The pace. A playback with sound paces by the rate its first sound chunk implies; a movie with
// sound played silent (--no-sound, no sound device) keeps that rate, which the probe reported,
// instead of the default rate of a movie without sound. --fps sets the rate of every
// silent playback.
void ChoosePace(PlayerParams& params, const PlayOptions& options, bool movieHasSound, FILE* err) {
    if (movieHasSound && params.soundFramesPerSecond > 0.0f)
        params.framesPerSecond = params.soundFramesPerSecond;
    if (!options.fps) return;
    if (params.soundEnabled != 0) {
        std::fprintf(err, "rvxplay: --fps ignored: this movie's frame rate follows its sound\n");
    } else {
        params.framesPerSecond = *options.fps;
    }
}

// The host thread's loop while the movie plays in notification mode: messages dispatched (the
// notifications among them), the records flushed and the progress line kept, until NOTIFY_END.
// Between turns the thread sleeps until a message comes, the end is signalled, or the progress
// line (headless) or the records (within a tenth of a second of a frame, as a reader of the files
// expects them) are due; the window's pictures are presented inside that wait as they come.
// With --loop the end of a run is not the end: the seek control plays the movie again one
// frame period after its last frame (or at once after an end that came later).
bool LoopsOn(Session& session, MoviePlayer& player) {
    if (session.seek == nullptr || !session.options.loop || session.stopAsked) return false;
    if (session.ended.load() != 0) {
        if (player.Stats().endResult != OK) return false;
        session.seek->NoteEnd();
    }
    return session.seek->MsUntilDue() != INFINITE;
}

void PumpUntilEnd(Session& session, MoviePlayer& player, Progress& progress) {
    constexpr DWORD kRecordPeriodMs = 100;
    DWORD basePeriodMs = session.options.headless ? progress.PeriodMs() : INFINITE;
    if (session.recordFrames) basePeriodMs = std::min(basePeriodMs, kRecordPeriodMs);
    MSG msg;
    int32_t gapsReported = 0;
    for (;;) {
        if (session.ended.load() != 0 && !LoopsOn(session, player)) break;
        if (session.seek != nullptr && !session.stopAsked) {
            if (!session.seek->Poll()) break;
            if (session.seek->GapsMeasured() > gapsReported) {
                gapsReported = session.seek->GapsMeasured();
                std::fprintf(session.err, "rvxplay: played again from the start, %.1f ms between the runs\n",
                             session.seek->LastLoopGapMs());
            }
        }
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // The on-screen display's next timeout (an element that goes away) ends the wait too.
        const DWORD now = timeGetTime();
        if (session.osd.Changed(now)) VvScreenRedraw(session.window);
        const uint32_t osdMs = session.osd.MsUntilChange(now);
        const DWORD periodMs = osdMs == UINT32_MAX ? basePeriodMs : std::min<DWORD>(basePeriodMs, osdMs + 1);
        session.log.Flush(session.framesPerSecond.load());
        if (session.options.headless) progress.Update(player.Stats(), false);
        const bool ended = session.ended.load() != 0;
        if (ended && !LoopsOn(session, player)) break;
        const DWORD waitMs =
            session.seek != nullptr ? std::min(periodMs, session.seek->MsUntilDue()) : periodMs;
        // After an end that a loop follows the end event stays set: only messages and the time
        // to the restart are waited for.
        const DWORD handles = (session.endEvent != nullptr && !ended) ? 1u : 0u;
        if (session.endEvent == nullptr && waitMs == INFINITE) {
            Sleep(100);  // no event to wake on: at the period
        } else if (MsgWaitForMultipleObjects(handles, &session.endEvent, FALSE, waitMs, QS_ALLINPUT) ==
                   WAIT_FAILED) {
            Sleep(10);  // never spin on a failing wait; the end is still seen through `ended`
        }
    }
    if (session.seek != nullptr && session.seek->Loops() > 0) {
        std::fprintf(session.err, "rvxplay: played %d times; gap between runs %.1f ms (largest %.1f ms)\n",
                     session.seek->Loops() + 1, session.seek->LastLoopGapMs(),
                     session.seek->LargestLoopGapMs());
    }
}

// While a player is in use, the window procedure finds the session; never after it returns.
// The on-screen display is drawn over the window's picture for as long, and never after.
class SessionInUse {
public:
    SessionInUse(Session& session, HWND window) : window_(window) {
        g_session.store(&session);
        g_sessionWindow.store(window);
        Session* s = &session;
        VvScreenSetOverlay(window, [s](const VvOverlayFrame& frame, std::vector<VvOverlayBox>& boxes) {
            s->osd.Draw(frame, Times(*s), timeGetTime(), boxes);
        });
    }
    ~SessionInUse() {
        VvScreenSetOverlay(window_, VvScreenOverlay());
        g_session.store(nullptr);
        g_sessionWindow.store(nullptr);
    }
    SessionInUse(const SessionInUse&) = delete;
    SessionInUse& operator=(const SessionInUse&) = delete;

private:
    HWND window_;
};

// --audio-out after the playback: the player's Stop released its sound buffer, which completed
// the file.
int FinishAudioOut(AudioOut& audioOut, const PlayOptions& options, FILE* err, int status) {
    if (options.audioOutPath.empty()) return status;
    const int64_t written = audioOut.End();
    if (written < 0) return Fail(err, audioOut.Error());
    if (written == 0)
        std::fprintf(err, "rvxplay: no sound was played; %s not written\n", options.audioOutPath.c_str());
    return status;
}

}  // namespace

HWND PlaySessionWindow() {
    return g_sessionWindow.load();
}

bool CheckDisplay() {
    return VvSelectScreen(VvScreen::Sdl);
}

namespace {

// Before any work: no record may be written over the movie or another record, nor into a folder;
// --audio-out is a WAV file, whole only at its end, so it is a regular file or a new one, while
// --frames-crc and --timing may also go to a character device (/dev/null) or a FIFO.
int CheckRecords(const PlayOptions& options, FILE* err) {
    OutputNames names;
    names.AddInput(options.movie, "the movie");
    std::string error;
    const OutputCheck checked = names.AddOutputs(
        {
            {options.framesCrcPath, OutputKind::LiveRecord, "the --frames-crc record"},
            {options.timingPath, OutputKind::LiveRecord, "the --timing record"},
            {options.audioOutPath, OutputKind::File, "the --audio-out file"},
        },
        error);
    if (checked != OutputCheck::Allowed) {
        std::fprintf(err, "rvxplay: %s\n", error.c_str());
        return checked == OutputCheck::Refused ? 2 : 1;
    }
    return 0;
}

int PlayOnce(const PlayOptions& options, FILE* err) {
    const std::string& movie = options.movie;
    if (const int refused = CheckRecords(options, err); refused != 0) return refused;
    if (!SelectDevices(options))
        return Fail(err,
                    "cannot open a window: no display is reachable (rvxplay --headless plays without one)");
    if (_access(movie.c_str(), 0) != 0) return CannotPlay(err, movie, ERR_CANNOT_OPEN);

    PlayerParams params;
    int32_t width = 0;
    int32_t height = 0;
    if (const ResultCode probed = ProbeMovie(movie, params, width, height); probed != OK)
        return probed == ERR_NO_MEMORY ? Fail(err, "not enough memory for a movie player")
                                       : CannotPlay(err, movie, probed);
    const bool movieHasSound = params.soundEnabled != 0;
    params.fullScreen = options.fullscreen ? 1 : 0;
    params.skipLateFrames = options.skipLate ? 1 : 0;
    if (!options.sound) params.soundEnabled = 0;

    Objects made;
    PlaybackHost host{};
    if (const ResultCode opened = CreatePlayWindow(made, movie, width, height); opened != OK)
        return CannotPlay(err, movie, opened);
    if (const ResultCode drawn = CreateDirectDraw(made); drawn != OK) return CannotPlay(err, movie, drawn);
    LendWindowAndDisplay(made, options, host);
    if (options.fullscreen) {
        if (const ResultCode chained = MakeFlipChain(made, options, width, height, host); chained != OK)
            return CannotPlay(err, movie, chained);
    }
    if (params.soundEnabled != 0) OpenSound(made, params, host, err);
    ChoosePace(params, options, movieHasSound, err);

    Session session;
    BeginSession(session, options, made, params, err);
    std::string openError;
    if (!session.log.Open(options.framesCrcPath, options.timingPath, openError)) return Fail(err, openError);

    // Begun only now, when the movie is about to play: a movie that cannot even start leaves
    // the file as it was.
    AudioOut audioOut(options.audioOutPath);
    if (!options.audioOutPath.empty() && !audioOut.Begin()) return Fail(err, audioOut.Error());

    std::unique_ptr<MoviePlayer> player(new (std::nothrow) MoviePlayer);
    if (!player) return Fail(err, "not enough memory for a movie player");
    session.player = player.get();
    PlaybackStats stats;
    int32_t declaredFrames = 0;
    bool recorded = true;
    {
        SessionInUse inUse(session, made.window);
        // --start: the frame the pace puts at that time (the last one past the end).
        const uint32_t startFrame =
            static_cast<uint32_t>(std::min(options.startSeconds * params.framesPerSecond, 2.0e9));
        SeekControl seek(*player, movie, host, params, session.ended, session.endEvent);
        seek.SetLoop(options.loop);
        seek.SetRestartHook(
            [&session](int32_t frame) { session.log.JumpTo(frame, session.framesPerSecond.load()); });
        if (startFrame > 0) session.log.JumpTo(static_cast<int32_t>(startFrame), params.framesPerSecond);
        if (!options.sync) {
            session.seek = &seek;
            // A click on the progress bar (host thread, from the window's messages).
            session.seekToFraction = [&seek](double fraction) { seek.SeekToFraction(fraction); };
        }
        player->Configure(&params);
        if (const ResultCode played =
                options.sync ? player->Play(movie.c_str(), &host) : seek.Start(startFrame);
            played != OK) {
            player->Stop();
            return CannotPlay(err, movie, played);
        }
        // A stop signal that came before the window could be told of it.
        if (g_interruptSignal.load() != 0) AskStop(session);
        session.durationMs = FrameMs(session, player->MovieFrameCount());
        Progress progress(err);
        if (!options.sync) PumpUntilEnd(session, *player, progress);
        player->Stop();
        stats = player->Stats();
        declaredFrames = player->MovieFrameCount();
        recorded = session.log.Finish(stats.framesDecoded, session.framesPerSecond.load());
        if (options.headless) progress.Update(stats, true);
        session.seek = nullptr;
        session.seekToFraction = nullptr;
    }
    player.reset();
    int status = ReportEarlyEnd(err, movie, stats, declaredFrames) ? 1 : 0;
    if (!recorded) status = Fail(err, session.log.Error());
    return FinishAudioOut(audioOut, options, err, status);
}

}  // namespace

int RunPlaySession(const PlayOptions& options, FILE* err) {
    const int status = PlayOnce(options, err);
    // Interrupted: 128 and the signal's number, as a shell reports a program the signal ended,
    // once everything is finished; a failure to write a record still says 1.
    const int signalNumber = g_interruptSignal.exchange(0);
    return signalNumber != 0 && status == 0 ? 128 + signalNumber : status;
}

void InterruptPlaySession(int signalNumber) {
    g_interruptSignal.store(signalNumber);
    if (const HWND window = g_sessionWindow.load(); window != nullptr)
        (void)PostMessageA(window, kInterruptMessage, 0, 0);  // a window already gone has stopped
}
