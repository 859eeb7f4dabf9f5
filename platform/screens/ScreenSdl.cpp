// The SDL2 screen: a real window for every visible top-level window, showing its client area
// of the desktop primary surface, or (full screen) a desktop-sized window showing the display
// mode's picture scaled to fit and letterboxed. Window close and keys become window messages.
// Every SDL call is made on the thread that chose the screen, inside its own user-interface
// calls; other threads only copy pictures into a buffer under a short lock, and wake that
// thread. A picture handed over is not replaced by the next one before the screen's thread has
// taken it, unless that thread stays busy for longer than the hand-over waits; such a picture is
// counted, so that what is reported as shown is what reached the screen. When the display goes
// away (the X connection breaks) no SDL video call is made any more: pictures are dropped, and
// the windows are destroyed, each on its own thread, so that the playback in them ends.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/screens/QuietWayland.h"
#include "platform/screens/RowCrc.h"
#include "platform/screens/ScreenBackend.h"
#include "platform/screens/SdlRendererChoice.h"
#include "platform/screens/X11ConnectionWatch.h"
#include "platform/testhooks/ScreenUploadHook.h"
#include "platform/user/UserMessageQueue.h"
#include "platform/user/UserWindowTable.h"

#ifndef _WIN32

namespace {

// How long a picture handed over waits for the screen's thread to take the one before it. Long
// enough for a window thread that is presenting or handling a message (a few frames at 15 to 30
// a second), short enough that a presentation thread never waits long on the screen.
constexpr std::chrono::milliseconds kHandOverWait{100};

// The latest picture handed to the screen, copied whole.
struct PendingImage {
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitchBytes = 0;
    VvPixelLayout layout = VvPixelLayout::Rgb565;
    bool fullScreen = false;
    uint64_t generation = 0;
};

// A new picture taken into a window, as the upload hook is told of it.
struct UploadSum {
    uint32_t crc32;
    int32_t width;
    int32_t height;
};

// One SDL window standing for one of the layer's windows (SDL thread only).
struct ShownWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    VvPixelLayout textureLayout = VvPixelLayout::Rgb565;
    bool textureScaled = false;
    Uint32 textureFormat = SDL_PIXELFORMAT_UNKNOWN;
    Uint32 windowFormat = SDL_PIXELFORMAT_UNKNOWN;  // the display's own, as SDL reports it
    std::vector<Uint32> rendererFormats;            // the texture formats the renderer keeps as they are
    RECT client{};                                  // the client area last applied, screen coordinates
    bool fullScreen = false;                        // shown as a desktop-sized, letterboxed window
    bool madeBorderless = false;                    // made full screen, so without a frame at first
    SDL_Rect windowed{};                            // SDL's own place and size of it before full screen
    uint64_t presented = 0;                         // generation last drawn
    bool dirty = true;
    std::string title;
};

struct SdlScreenState {
    std::atomic<bool> open{false};
    std::thread::id owner;
    std::atomic<int32_t> desktopWidth{0};
    std::atomic<int32_t> desktopHeight{0};

    std::mutex imageMutex;  // guards image, taken, toggles and exclusive
    PendingImage image;
    uint64_t taken = 0;  // generation the screen's thread took last
    std::condition_variable takenChanged;
    std::map<HWND, bool> toggles;  // VvScreenSetFullscreen requests
    HWND exclusive = nullptr;      // the window holding DirectDraw's exclusive full-screen level
    std::atomic<uint32_t> replaced{0};

    // Waking the screen's thread: a kernel event for its kernel waits, and one SDL event of our
    // own type at a time in SDL's queue for its sleep in SDL's event wait.
    HANDLE wakeEvent = nullptr;  // made at the first open, kept for the process
    std::atomic<Uint32> wakeType{0};
    std::atomic<bool> wakePosted{false};
    // On X the screen's thread sleeps on the X connection and on this pipe itself, rather than
    // in SDL's event wait: SDL wakes that wait by sending an X event from the waking thread, and
    // a broken connection would then be met there, on a thread that is not the screen's.
    std::atomic<int> xConnection{-1};
    int wakePipe[2] = {-1, -1};  // made at the first open, kept for the process

    // SDL thread only.
    std::map<HWND, ShownWindow> windows;
    int cursorShown = -1;
    std::vector<uint8_t> converted;     // palettized pixels widened to 32 bits
    std::vector<UploadSum> uploadSums;  // new pictures taken, for the upload hook
    std::map<HWND, VvScreenOverlay> overlays;
    std::vector<VvOverlayBox> boxes;  // the overlay's boxes of the window being drawn
    bool pumping = false;

    // The display is gone: set from inside the X call that met the broken connection; from then
    // on SDL's video is left alone. lossHandled: the windows were given up (SDL thread).
    std::atomic<bool> displayLost{false};
    bool lossHandled = false;
    bool connectionWatched = false;
};

SdlScreenState& State() {
    static SdlScreenState* state = new SdlScreenState();  // lives until the process ends
    return *state;
}

bool OnSdlThread() {
    return State().open && std::this_thread::get_id() == State().owner;
}

void SdlWake();

// From inside the failing X call: only noted, and the screen's thread woken (it may be asleep in
// SDL's event wait, which a broken connection alone would not end).
void OnDisplayLost() {
    State().displayLost.store(true);
    SdlWake();
}

// After the loss, on the screen's thread outside any SDL call: the SDL windows are forgotten
// (destroying them would talk to the display that is gone) and the layer's windows given up,
// each to be destroyed on its own thread; a hand-over waiting for this thread stops waiting.
void GiveUpDisplay() {
    SdlScreenState& s = State();
    if (s.lossHandled || !s.displayLost.load()) return;
    s.lossHandled = true;
    s.windows.clear();
    s.overlays.clear();
    {
        std::lock_guard<std::mutex> lock(s.imageMutex);
        s.takenChanged.notify_all();
    }
    UserLoseAllWindows();
}

Uint32 SdlFormat(VvPixelLayout layout) {
    switch (layout) {
        case VvPixelLayout::Rgb555:
            return SDL_PIXELFORMAT_RGB555;
        case VvPixelLayout::Rgb565:
            return SDL_PIXELFORMAT_RGB565;
        case VvPixelLayout::Argb8888:
            return SDL_PIXELFORMAT_ARGB8888;
        case VvPixelLayout::Xrgb8888:
        case VvPixelLayout::Palette8:  // widened to grey levels before upload
            return SDL_PIXELFORMAT_RGB888;
    }
    return SDL_PIXELFORMAT_RGB888;
}

// Win32 virtual-key code of an SDL key; 0 for keys the layer does not report.
UINT VirtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<UINT>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<UINT>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<UINT>(VK_F1 + (key - SDLK_F1));
    switch (key) {
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_RETURN:
            return VK_RETURN;
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_PAGEUP:
            return VK_PRIOR;
        case SDLK_PAGEDOWN:
            return VK_NEXT;
        case SDLK_HOME:
            return VK_HOME;
        case SDLK_PERIOD:
            return VK_OEM_PERIOD;
        case SDLK_EQUALS:
        case SDLK_PLUS:
            return VK_OEM_PLUS;
        case SDLK_MINUS:
            return VK_OEM_MINUS;
        case SDLK_SLASH:
        case SDLK_QUESTION:
            return VK_OEM_2;
        case SDLK_KP_PLUS:
            return VK_ADD;
        case SDLK_KP_MINUS:
            return VK_SUBTRACT;
        default:
            return 0;
    }
}

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Posting never waits on the screen; a window gone meanwhile simply drops the message.
    (void)PostMessageA(window, message, wParam, lParam);
}

HWND WindowOf(Uint32 sdlWindowId) {
    for (const auto& [handle, shown] : State().windows) {
        if (shown.window && SDL_GetWindowID(shown.window) == sdlWindowId) return handle;
    }
    return nullptr;
}

void DestroyShown(ShownWindow& shown) {
    if (shown.texture) SDL_DestroyTexture(shown.texture);
    if (shown.renderer) SDL_DestroyRenderer(shown.renderer);
    if (shown.window) SDL_DestroyWindow(shown.window);
    shown = ShownWindow{};
}

// A window that is to be full screen is made desktop-sized and full screen at once, so that no
// switch (which blocks the thread for a good part of a second on some window managers) follows.
bool MakeShown(const UserWindowView& view, bool fullScreen, ShownWindow* shown) {
    const int32_t w = std::max<int32_t>(1, view.clientRect.right - view.clientRect.left);
    const int32_t h = std::max<int32_t>(1, view.clientRect.bottom - view.clientRect.top);
    if (fullScreen) {
        shown->window = SDL_CreateWindow(
            view.title.c_str(), 0, 0, State().desktopWidth, State().desktopHeight,
            SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE);
        shown->fullScreen = shown->window != nullptr;
        shown->madeBorderless = shown->fullScreen;
    } else {
        // Resizable and maximisable: the picture is scaled to whatever size the person gives it.
        shown->window = SDL_CreateWindow(view.title.c_str(), view.clientRect.left, view.clientRect.top, w, h,
                                         SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    }
    if (!shown->window) return false;
    shown->renderer = SDL_CreateRenderer(shown->window, -1, 0);
    if (!shown->renderer) shown->renderer = SDL_CreateRenderer(shown->window, -1, SDL_RENDERER_SOFTWARE);
    if (!shown->renderer) {
        DestroyShown(*shown);
        return false;
    }
    shown->windowFormat = SDL_GetWindowPixelFormat(shown->window);
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(shown->renderer, &info) == 0) {
        shown->rendererFormats.assign(info.texture_formats, info.texture_formats + info.num_texture_formats);
    }
    shown->client = view.clientRect;
    shown->title = view.title;
    shown->dirty = true;
    // Xlib would exit the process from inside the call that meets a broken connection.
    if (!State().connectionWatched) {
        State().connectionWatched = VvWatchX11Connection(shown->window, OnDisplayLost);
        if (State().connectionWatched && State().wakePipe[0] >= 0)
            State().xConnection.store(VvX11ConnectionFd(shown->window));
    }
    return true;
}

// Into full screen, SDL's own place and size of the window are kept; out of it, the window
// gets exactly those back. The frame is left to the window manager throughout: taking it off
// and putting it back around the switch made the window manager place the window by its frame
// again, a title bar's height lower each time.
void ApplyFullScreen(ShownWindow& shown, bool on, const RECT& client) {
    if (shown.fullScreen == on) return;
    shown.fullScreen = on;
    shown.dirty = true;
    if (on) {
        SDL_GetWindowPosition(shown.window, &shown.windowed.x, &shown.windowed.y);
        SDL_GetWindowSize(shown.window, &shown.windowed.w, &shown.windowed.h);
        // A window with a frame has a window manager, which makes it cover the desktop itself and
        // would remember a place given now as the one to go back to. Without one, nobody else
        // puts the window over the desktop.
        int top = 0;
        int left = 0;
        int bottom = 0;
        int right = 0;
        const bool framed =
            SDL_GetWindowBordersSize(shown.window, &top, &left, &bottom, &right) == 0 && top > 0;
        if (!framed) {
            SDL_SetWindowPosition(shown.window, 0, 0);
            SDL_SetWindowSize(shown.window, State().desktopWidth, State().desktopHeight);
        }
        SDL_SetWindowFullscreen(shown.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_RaiseWindow(shown.window);
    } else {
        SDL_SetWindowFullscreen(shown.window, 0);
        if (shown.madeBorderless) {
            // Never windowed before: the window's own client area gives the place.
            shown.madeBorderless = false;
            SDL_SetWindowBordered(shown.window, SDL_TRUE);
            shown.windowed = SDL_Rect{client.left, client.top, std::max<LONG>(1, client.right - client.left),
                                      std::max<LONG>(1, client.bottom - client.top)};
        }
        SDL_SetWindowSize(shown.window, shown.windowed.w, shown.windowed.h);
        SDL_SetWindowPosition(shown.window, shown.windowed.x, shown.windowed.y);
        shown.client = client;
    }
}

// Brings the SDL windows in line with the layer's windows.
void SyncWindows() {
    SdlScreenState& s = State();
    const std::vector<UserWindowView> views = UserWindowTable::Instance().Views();
    UserWindowView last;
    const bool anyShown = UserWindowTable::Instance().LastShown(&last);
    bool imageFullScreen = false;
    std::map<HWND, bool> toggles;
    HWND exclusive = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.imageMutex);
        imageFullScreen = s.image.fullScreen && s.image.generation != 0;
        toggles = s.toggles;
        exclusive = s.exclusive;
    }
    std::set<HWND> seen;
    for (const UserWindowView& view : views) {
        if (!view.visible) continue;
        seen.insert(view.handle);
        const auto toggle = toggles.find(view.handle);
        const bool full = exclusive == view.handle ||
                          (imageFullScreen && anyShown && last.handle == view.handle) ||
                          (toggle != toggles.end() && toggle->second);
        auto it = s.windows.find(view.handle);
        if (it == s.windows.end()) {
            ShownWindow shown;
            if (!MakeShown(view, full, &shown)) continue;  // no window on the screen; the layer goes on
            it = s.windows.emplace(view.handle, shown).first;
        }
        ShownWindow& shown = it->second;
        ApplyFullScreen(shown, full, view.clientRect);
        if (!shown.fullScreen) {
            const RECT& c = view.clientRect;
            const RECT& o = shown.client;
            if (c.left != o.left || c.top != o.top) SDL_SetWindowPosition(shown.window, c.left, c.top);
            if (c.right - c.left != o.right - o.left || c.bottom - c.top != o.bottom - o.top) {
                SDL_SetWindowSize(shown.window, std::max<LONG>(1, c.right - c.left),
                                  std::max<LONG>(1, c.bottom - c.top));
                shown.dirty = true;
            }
            if (c.left != o.left || c.top != o.top) shown.dirty = true;
            shown.client = c;
        }
        if (shown.title != view.title) {
            SDL_SetWindowTitle(shown.window, view.title.c_str());
            shown.title = view.title;
        }
    }
    for (auto it = s.windows.begin(); it != s.windows.end();) {
        if (seen.count(it->first) == 0) {
            DestroyShown(it->second);
            s.overlays.erase(it->first);
            it = s.windows.erase(it);
        } else {
            ++it;
        }
    }
}

// The pointer shows while the display count is not negative and a cursor is set.
void ApplyCursor() {
    SdlScreenState& s = State();
    bool visible = false;
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        visible = table.cursorCount >= 0 && table.cursor != nullptr;
    }
    const int shown = visible ? SDL_ENABLE : SDL_DISABLE;
    if (shown != s.cursorShown) {
        SDL_ShowCursor(shown);
        s.cursorShown = shown;
    }
}

// The pointer over a window: as Windows does, the window's procedure is asked for its cursor
// (WM_SETCURSOR, hit-test client area, mouse move) on the window's own thread.
void AskForCursor(HWND window) {
    bool ownThread = false;
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        UserWindow* record = table.Find(window);
        ownThread = record && record->queue == UserMessageQueue::Current();
    }
    constexpr LPARAM kClientMouseMove = (0x0200 << 16) | 1;  // HTCLIENT, WM_MOUSEMOVE
    if (ownThread)
        UserCallProcedure(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), kClientMouseMove);
}

// A point of an SDL window in the coordinates its overlay is drawn in (the renderer's output,
// which may have more pixels than the window has points), packed as a mouse message's lParam.
LPARAM DrawnPoint(HWND window, int x, int y) {
    const ShownWindow& shown = State().windows[window];
    int windowW = 0;
    int windowH = 0;
    int outW = 0;
    int outH = 0;
    SDL_GetWindowSize(shown.window, &windowW, &windowH);
    if (shown.renderer) SDL_GetRendererOutputSize(shown.renderer, &outW, &outH);
    if (windowW > 0 && windowH > 0 && outW > 0 && outH > 0) {
        x = static_cast<int>(static_cast<int64_t>(x) * outW / windowW);
        y = static_cast<int>(static_cast<int64_t>(y) * outH / windowH);
    }
    return static_cast<LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}

void HandleEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == State().wakeType.load() && event.type != 0) {
            // Cleared before the state it stands for is looked at (after these events): a wake
            // that comes later posts a new one.
            State().wakePosted.store(false);
            continue;
        }
        switch (event.type) {
            case SDL_WINDOWEVENT: {
                HWND window = WindowOf(event.window.windowID);
                if (!window) break;
                ShownWindow& shown = State().windows[window];
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    Post(window, WM_CLOSE, 0, 0);
                } else if (event.window.event == SDL_WINDOWEVENT_ENTER) {
                    AskForCursor(window);
                } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                           event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    shown.dirty = true;
                } else if (event.window.event == SDL_WINDOWEVENT_MOVED && !shown.fullScreen &&
                           (event.window.data1 != shown.client.left ||
                            event.window.data2 != shown.client.top)) {
                    // Moved on the screen (by the person, or the window manager): the window follows.
                    const LONG dx = event.window.data1 - shown.client.left;
                    const LONG dy = event.window.data2 - shown.client.top;
                    shown.client.left += dx;
                    shown.client.right += dx;
                    shown.client.top += dy;
                    shown.client.bottom += dy;
                    RECT outer{};
                    {
                        UserWindowTable& table = UserWindowTable::Instance();
                        std::lock_guard<std::mutex> lock(table.mutex);
                        if (UserWindow* record = table.Find(window)) outer = record->windowRect;
                    }
                    SetWindowPos(window, nullptr, outer.left + dx, outer.top + dy, 0, 0,
                                 SWP_NOSIZE | SWP_NOZORDER);
                    shown.dirty = true;
                }
                break;
            }
            case SDL_MOUSEMOTION: {
                if (HWND window = WindowOf(event.motion.windowID)) {
                    AskForCursor(window);
                    Post(window, WM_MOUSEMOVE, 0, DrawnPoint(window, event.motion.x, event.motion.y));
                }
                break;
            }
            case SDL_MOUSEBUTTONDOWN: {
                HWND window = WindowOf(event.button.windowID);
                if (!window || event.button.button != SDL_BUTTON_LEFT) break;
                // As Windows does for a class that takes double clicks: the second press of a
                // double click comes as the double click instead of a press.
                Post(window, event.button.clicks == 2 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON,
                     DrawnPoint(window, event.button.x, event.button.y));
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                HWND window = WindowOf(event.key.windowID);
                const UINT key = VirtualKey(event.key.keysym.sym);
                if (!window || key == 0) break;
                if (event.type == SDL_KEYDOWN) {
                    // Repeat count 1; bit 30 set when the key was already down (auto-repeat).
                    Post(window, WM_KEYDOWN, key, event.key.repeat ? static_cast<LPARAM>(0x40000001) : 1);
                } else {
                    Post(window, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
                }
                break;
            }
            default:
                break;
        }
    }
}

// The streaming texture's format. A picture shown at its own size stays in its own format where
// the renderer keeps that as it is: the one conversion then happens in the copy to the window. A
// scaled picture (full screen) is converted to the display's own format on upload, since SDL's
// software renderer scales quickly only between pixels of one format.
Uint32 TextureFormat(const ShownWindow& shown, Uint32 pictureFormat, bool scaled) {
    const auto kept = [&shown](Uint32 format) {
        return std::find(shown.rendererFormats.begin(), shown.rendererFormats.end(), format) !=
               shown.rendererFormats.end();
    };
    if (!scaled && kept(pictureFormat)) return pictureFormat;
    if (shown.windowFormat != SDL_PIXELFORMAT_UNKNOWN && kept(shown.windowFormat)) return shown.windowFormat;
    if (kept(pictureFormat)) return pictureFormat;
    return SDL_PIXELFORMAT_RGB888;
}

// Copies pixels into the texture, converting them when the texture's format is not theirs.
bool CopyToTexture(ShownWindow& shown, const uint8_t* pixels, Uint32 format, int32_t pitchBytes) {
    if (format == shown.textureFormat)
        return SDL_UpdateTexture(shown.texture, nullptr, pixels, pitchBytes) == 0;
    void* target = nullptr;
    int targetPitch = 0;
    if (SDL_LockTexture(shown.texture, nullptr, &target, &targetPitch) != 0) return false;
    const int converted = SDL_ConvertPixels(shown.textureWidth, shown.textureHeight, format, pixels,
                                            pitchBytes, shown.textureFormat, target, targetPitch);
    SDL_UnlockTexture(shown.texture);
    return converted == 0;
}

// Copies the visible part of the picture into the window's texture (picture lock held); false
// when there is nothing to show.
bool Upload(ShownWindow& shown, const PendingImage& image) {
    if (image.generation == 0 || image.width <= 0) return false;
    // Full screen the whole picture; windowed the window's client area of the desktop.
    RECT area{0, 0, image.width, image.height};
    if (!image.fullScreen) {
        area.left = std::clamp<LONG>(shown.client.left, 0, image.width);
        area.top = std::clamp<LONG>(shown.client.top, 0, image.height);
        area.right = std::clamp<LONG>(shown.client.right, area.left, image.width);
        area.bottom = std::clamp<LONG>(shown.client.bottom, area.top, image.height);
    }
    const int32_t w = area.right - area.left;
    const int32_t h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return false;
    int outW = 0;
    int outH = 0;
    SDL_GetRendererOutputSize(shown.renderer, &outW, &outH);
    const bool scaled = shown.fullScreen || outW != w || outH != h;
    if (!shown.texture || shown.textureWidth != w || shown.textureHeight != h ||
        shown.textureLayout != image.layout || shown.textureScaled != scaled) {
        if (shown.texture) SDL_DestroyTexture(shown.texture);
        shown.textureFormat = TextureFormat(shown, SdlFormat(image.layout), scaled);
        shown.texture =
            SDL_CreateTexture(shown.renderer, shown.textureFormat, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (shown.texture) SDL_SetTextureBlendMode(shown.texture, SDL_BLENDMODE_NONE);
        shown.textureWidth = w;
        shown.textureHeight = h;
        shown.textureLayout = image.layout;
        shown.textureScaled = scaled;
    }
    if (!shown.texture) return false;
    const int32_t bytesPerPixel = VvPixelLayoutBytes(image.layout);
    const uint8_t* first = image.pixels.data() +
                           static_cast<size_t>(area.top) * static_cast<size_t>(image.pitchBytes) +
                           static_cast<size_t>(area.left) * static_cast<size_t>(bytesPerPixel);
    if (shown.presented != image.generation && VvScreenUploadHookSet()) {
        State().uploadSums.push_back({VvPixelRowsCrc(first, w * bytesPerPixel, h, image.pitchBytes), w, h});
    }
    if (image.layout == VvPixelLayout::Palette8) {
        // No palette is kept: indices are shown as grey levels.
        std::vector<uint8_t>& wide = State().converted;
        wide.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = first + static_cast<size_t>(y) * static_cast<size_t>(image.pitchBytes);
            uint8_t* out = wide.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
            for (int32_t x = 0; x < w; ++x, out += 4) {
                out[0] = out[1] = out[2] = row[x];
                out[3] = 0;
            }
        }
        return CopyToTexture(shown, wide.data(), SDL_PIXELFORMAT_RGB888, w * 4);
    }
    return CopyToTexture(shown, first, SdlFormat(image.layout), image.pitchBytes);
}

// Where the picture goes in a window's output: scaled to fit with its shape kept, centred, black
// bars filling the rest (at its own size when it fits exactly).
SDL_Rect FitPicture(int outW, int outH, int w, int h) {
    if (w <= 0 || h <= 0 || outW <= 0 || outH <= 0) return SDL_Rect{0, 0, w, h};
    const double scale = std::min(static_cast<double>(outW) / w, static_cast<double>(outH) / h);
    SDL_Rect target{0, 0, static_cast<int>(w * scale + 0.5), static_cast<int>(h * scale + 0.5)};
    target.x = (outW - target.w) / 2;
    target.y = (outH - target.h) / 2;
    return target;
}

// The host's boxes over the picture, blended by their alpha; boxes of one colour go together.
void DrawOverlay(HWND handle, ShownWindow& shown, int outW, int outH, const SDL_Rect& picture) {
    SdlScreenState& s = State();
    const auto it = s.overlays.find(handle);
    if (it == s.overlays.end() || !it->second) return;
    VvOverlayFrame frame;
    frame.width = outW;
    frame.height = outH;
    frame.picture = RECT{picture.x, picture.y, picture.x + picture.w, picture.y + picture.h};
    s.boxes.clear();
    it->second(frame, s.boxes);
    if (s.boxes.empty()) return;
    SDL_SetRenderDrawBlendMode(shown.renderer, SDL_BLENDMODE_BLEND);
    std::vector<SDL_Rect> run;
    for (size_t i = 0; i < s.boxes.size();) {
        const uint32_t argb = s.boxes[i].argb;
        run.clear();
        for (; i < s.boxes.size() && s.boxes[i].argb == argb; ++i) {
            const VvOverlayBox& b = s.boxes[i];
            if (b.w > 0 && b.h > 0) run.push_back(SDL_Rect{b.x, b.y, b.w, b.h});
        }
        SDL_SetRenderDrawColor(shown.renderer, static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8),
                               static_cast<Uint8>(argb), static_cast<Uint8>(argb >> 24));
        if (!run.empty()) SDL_RenderFillRects(shown.renderer, run.data(), static_cast<int>(run.size()));
    }
    SDL_SetRenderDrawBlendMode(shown.renderer, SDL_BLENDMODE_NONE);
}

// Draws the window from its texture, then the host's overlay over it (no lock held: presenting
// may wait for the display). A scaled picture is filtered (bilinear); one at its own size is
// copied pixel for pixel.
void Render(HWND handle, ShownWindow& shown, bool hasPicture) {
    SDL_SetRenderDrawColor(shown.renderer, 0, 0, 0, 255);
    SDL_RenderClear(shown.renderer);
    int outW = 0;
    int outH = 0;
    SDL_GetRendererOutputSize(shown.renderer, &outW, &outH);
    SDL_Rect target{0, 0, outW, outH};
    if (hasPicture && shown.texture) {
        target = FitPicture(outW, outH, shown.textureWidth, shown.textureHeight);
        const bool exact = target.w == shown.textureWidth && target.h == shown.textureHeight;
        SDL_SetTextureScaleMode(shown.texture, exact ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        SDL_RenderCopy(shown.renderer, shown.texture, nullptr, &target);
    }
    DrawOverlay(handle, shown, outW, outH, target);
    SDL_RenderPresent(shown.renderer);
}

void PresentAll() {
    SdlScreenState& s = State();
    struct Drawn {
        HWND handle;
        ShownWindow* shown;
        bool hasPicture;
    };
    std::vector<Drawn> drawn;
    {
        // Only the copy into the textures holds the lock that the presenting threads take.
        std::lock_guard<std::mutex> lock(s.imageMutex);
        for (auto& [handle, shown] : s.windows) {
            if (!shown.dirty && shown.presented == s.image.generation) continue;
            drawn.push_back(Drawn{handle, &shown, Upload(shown, s.image)});
            shown.presented = s.image.generation;
            shown.dirty = false;
        }
        // Taken, whether or not a window shows it: the next picture may replace it now.
        if (s.taken != s.image.generation) {
            s.taken = s.image.generation;
            s.takenChanged.notify_all();
        }
    }
    for (const Drawn& d : drawn) Render(d.handle, *d.shown, d.hasPicture);
    // Outside the lock, as any other work of this thread would be; taken out first, since a hook
    // may itself show a picture and so come back here.
    std::vector<UploadSum> sums;
    sums.swap(s.uploadSums);
    for (const UploadSum& sum : sums) VvRunScreenUploadHook(sum.crc32, sum.width, sum.height);
}

bool SdlOpen(const VvScreenSettings& settings) {
    (void)settings;
    SdlScreenState& s = State();
    if (s.open) return std::this_thread::get_id() == s.owner;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest pixel: colours stay exact
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Interrupt and termination signals keep their usual meaning: SDL would turn them into a
    // quit event that no window asked for.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    VvBeginQuietWaylandStart();  // libwayland's line about a missing runtime folder
    const int started = SDL_InitSubSystem(SDL_INIT_VIDEO);
    VvEndQuietWaylandStart();
    if (started != 0) {
        SDL_Log("Velvane: the SDL screen cannot start: %s", SDL_GetError());
        return false;
    }
    // Without a reachable display SDL falls back to a driver that shows nothing; that is no
    // screen for people, unless that driver was asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && std::strcmp(asked, driver) == 0)) {
        // The caller says so in its own words; this line is for SDL's debug logging.
        SDL_LogDebug(SDL_LOG_CATEGORY_APPLICATION, "Velvane: no display is reachable for the SDL screen");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    s.desktopWidth = desktop.w;
    s.desktopHeight = desktop.h;
    (void)VvChooseSdlRenderer();  // before the first window's renderer
    if (!s.wakeEvent) s.wakeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (s.wakePipe[0] < 0 && pipe2(s.wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        s.wakePipe[0] = s.wakePipe[1] = -1;
    const Uint32 wakeType = SDL_RegisterEvents(1);
    s.wakeType = wakeType == static_cast<Uint32>(-1) ? 0 : wakeType;
    s.wakePosted = false;
    s.owner = std::this_thread::get_id();
    s.open = true;
    return true;
}

void SdlClose() {
    SdlScreenState& s = State();
    if (!s.open) return;
    s.xConnection.store(-1);  // the connection goes with SDL's video
    s.connectionWatched = false;
    if (std::this_thread::get_id() == s.owner && !s.displayLost.load()) {
        for (auto& [handle, shown] : s.windows) DestroyShown(shown);
        s.windows.clear();
        s.overlays.clear();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    s.open = false;
    std::lock_guard<std::mutex> lock(s.imageMutex);
    s.takenChanged.notify_all();  // a hand-over waiting for this screen's thread stops waiting
}

void SdlDesktopSize(int32_t* width, int32_t* height) {
    *width = State().desktopWidth;
    *height = State().desktopHeight;
}

// The previous picture is given to the screen's thread before it is replaced: another thread
// waits (bounded) until that thread has taken it; the screen's thread itself, outside its own
// pump, takes it at once. A picture replaced untaken is counted. With the display gone no picture
// reaches a screen: it is dropped at once.
void SdlShow(const VvScreenImage& image) {
    SdlScreenState& s = State();
    if (s.displayLost.load()) return;
    const bool ownThread = OnSdlThread();
    if (ownThread && !s.pumping) {
        bool untaken = false;
        {
            std::lock_guard<std::mutex> lock(s.imageMutex);
            untaken = s.image.generation != s.taken;
        }
        if (untaken) PresentAll();
    }
    {
        std::unique_lock<std::mutex> lock(s.imageMutex);
        if (!ownThread && s.image.generation != s.taken) {
            s.takenChanged.wait_for(lock, kHandOverWait, [&s] {
                return s.image.generation == s.taken || !s.open.load() || s.displayLost.load();
            });
        }
        const size_t bytes = static_cast<size_t>(image.pitchBytes) * static_cast<size_t>(image.height);
        try {
            s.image.pixels.assign(image.pixels, image.pixels + bytes);
        } catch (const std::bad_alloc&) {
            return;  // the screen keeps its previous picture; this one never reaches it
        }
        if (s.image.generation != s.taken) s.replaced.fetch_add(1);
        s.image.width = image.width;
        s.image.height = image.height;
        s.image.pitchBytes = image.pitchBytes;
        s.image.layout = image.layout;
        s.image.fullScreen = image.fullScreen;
        s.image.generation += 1;
    }
    if (!ownThread) SdlWake();
}

void SdlPump() {
    if (!OnSdlThread()) return;
    SdlScreenState& s = State();
    if (s.pumping) return;  // a window call made while the screen itself moves a window
    // Each step may be the one that meets a broken connection: none after it talks to SDL.
    if (!s.displayLost.load()) {
        s.pumping = true;
        SyncWindows();
        if (!s.displayLost.load()) HandleEvents();
        if (!s.displayLost.load()) ApplyCursor();
        if (!s.displayLost.load()) PresentAll();
        s.pumping = false;
    }
    GiveUpDisplay();
}

bool SdlWaitsHere() {
    // SDL's event wait sleeps only while the screen has a window to be woken through; without
    // one it would poll, so the thread waits on the kernel then (with the wake event). With the
    // display gone SDL is not asked to wait either.
    SdlScreenState& s = State();
    return OnSdlThread() && !s.pumping && !s.windows.empty() && s.wakeType.load() != 0 &&
           !s.displayLost.load();
}

void SdlSleepForInput(DWORD milliseconds) {
    const int timeout =
        milliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(milliseconds, INT_MAX));
    SdlScreenState& s = State();
    const int connection = s.xConnection.load();
    if (connection < 0) {
        // A null event leaves what arrives in SDL's queue for the pump that follows.
        (void)SDL_WaitEventTimeout(nullptr, timeout);
        return;
    }
    // What the X server sent already is in SDL's queue after the pump; anything later makes the
    // connection readable, and a wake makes the pipe readable.
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) return;
    pollfd fds[2] = {{connection, POLLIN, 0}, {s.wakePipe[0], POLLIN, 0}};
    (void)poll(fds, 2, timeout);
    char drained[64];
    while (read(s.wakePipe[0], drained, sizeof drained) > 0) {
    }
}

void SdlWake() {
    SdlScreenState& s = State();
    if (s.wakeEvent) SetEvent(s.wakeEvent);
    if (s.xConnection.load() >= 0) {
        const char one = 1;
        (void)!write(s.wakePipe[1], &one, 1);  // a full pipe is already a wake
        return;
    }
    const Uint32 type = s.wakeType.load();
    if (type == 0 || !s.open.load() || s.wakePosted.exchange(true)) return;
    SDL_Event event{};
    event.type = type;
    if (SDL_PushEvent(&event) != 1) s.wakePosted.store(false);  // filtered or full: next wake tries again
}

HANDLE SdlWakeEvent() {
    return OnSdlThread() ? State().wakeEvent : nullptr;
}

void SdlSetExclusive(HWND window) {
    SdlScreenState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.imageMutex);
        s.exclusive = window;
    }
    if (OnSdlThread()) {
        SdlPump();  // the window goes full screen now, before the first picture
    } else {
        SdlWake();
    }
}

uint32_t SdlReplacedPictures() {
    return State().replaced.load();
}

void SdlRedraw(HWND window) {
    if (!OnSdlThread()) return;
    const auto it = State().windows.find(window);
    if (it != State().windows.end()) it->second.dirty = true;
    SdlPump();
}

bool SdlSetFullscreen(HWND window, bool on) {
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (!table.Find(window)) return false;
    }
    {
        std::lock_guard<std::mutex> lock(State().imageMutex);
        State().toggles[window] = on;
    }
    SdlPump();
    return true;
}

bool SdlSetOverlay(HWND window, VvScreenOverlay overlay) {
    if (!OnSdlThread()) return false;
    {
        UserWindowTable& table = UserWindowTable::Instance();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (!table.Find(window)) return false;
    }
    if (overlay) {
        State().overlays[window] = std::move(overlay);
    } else {
        State().overlays.erase(window);
    }
    SdlRedraw(window);
    return true;
}

int SdlMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    if (!OnSdlThread() || State().displayLost.load()) return -1;  // the terminal has the text
    const bool retryCancel = (type & 0xFu) == MB_RETRYCANCEL;
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    if (retryCancel) {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDRETRY, "Retry"};
        count = 2;
    } else {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK,
                      "OK"};
        count = 1;
    }
    SDL_MessageBoxData data{};
    data.flags = (type & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    auto it = State().windows.find(owner);
    data.window = it != State().windows.end() ? it->second.window : nullptr;
    data.title = caption;
    data.message = text;
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return -1;
    if (pressed < 0) return retryCancel ? IDCANCEL : IDOK;  // closed without a button
    return pressed;
}

}  // namespace

const VvScreenBackend kVvScreenSdl = {
    "sdl",     SdlOpen,          SdlClose,        SdlDesktopSize,      SdlShow,
    SdlPump,   SdlSetFullscreen, SdlMessageBox,   SdlWaitsHere,        SdlSleepForInput,
    SdlWake,   SdlWakeEvent,     SdlSetExclusive, SdlReplacedPictures, SdlSetOverlay,
    SdlRedraw,
};

#endif  // _WIN32
