// The Null screen: no window; while recording is on, every picture that reaches it is recorded
// with its time on the platform clock, the CRC-32 of its visible pixels and, on request, the
// pixels themselves. It can be lost on request (VvFaultPoint::ScreenLost), as a real display
// that goes away: no picture reaches it from then on, and its windows are destroyed.
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/screens/RowCrc.h"
#include "platform/screens/ScreenBackend.h"
#include "platform/testhooks/Faults.h"
#include "platform/user/UserWindowTable.h"

#ifndef _WIN32

namespace {

struct NullScreenState {
    std::mutex mutex;
    std::vector<VvScreenPicture> pictures;
    bool recording = false;
    bool keepPixels = false;
    std::atomic<bool> lost{false};  // the display is gone, until the screen is chosen again
};

NullScreenState& State() {
    static NullScreenState* state = new NullScreenState();  // lives until the process ends
    return *state;
}

bool NullOpen(const VvScreenSettings& settings) {
    (void)settings;
    State().lost.store(false);
    return true;
}

void NullClose() {}

void NullDesktopSize(int32_t* width, int32_t* height) {
    // There is no display to ask, so the size comes from the selected settings.
    const VvScreenSettings settings = VvSelectedScreen();
    *width = settings.desktopWidth;
    *height = settings.desktopHeight;
}

void NullShow(const VvScreenImage& image) {
    const DWORD now = timeGetTime();
    NullScreenState& state = State();
    if (state.lost.load()) return;
    if (VvFaultHits(VvFaultPoint::ScreenLost)) {
        // The display went away with this picture: it never reaches the screen, and nothing
        // after it does; the windows on it are gone.
        if (!state.lost.exchange(true)) UserLoseAllWindows();
        return;
    }
    bool keep = false;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.recording) return;
        keep = state.keepPixels;
    }
    VvScreenPicture picture;
    picture.timeMs = now;
    picture.layout = image.layout;
    picture.fullScreen = image.fullScreen;
    picture.area = VvScreenVisibleArea(image);
    picture.width = picture.area.right - picture.area.left;
    picture.height = picture.area.bottom - picture.area.top;
    const int32_t bytesPerPixel = VvPixelLayoutBytes(image.layout);
    const size_t rowBytes = static_cast<size_t>(picture.width) * static_cast<size_t>(bytesPerPixel);
    const uint8_t* first =
        image.pixels == nullptr
            ? nullptr
            : image.pixels + static_cast<size_t>(picture.area.top) * static_cast<size_t>(image.pitchBytes) +
                  static_cast<size_t>(picture.area.left) * static_cast<size_t>(bytesPerPixel);
    picture.crc32 = VvPixelRowsCrc(first, static_cast<int32_t>(rowBytes), picture.height, image.pitchBytes);
    for (int32_t y = 0; y < picture.height && keep && first; ++y) {
        const uint8_t* row = first + static_cast<size_t>(y) * static_cast<size_t>(image.pitchBytes);
        picture.pixels.insert(picture.pixels.end(), row, row + rowBytes);
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    state.pictures.push_back(std::move(picture));
}

void NullPump() {}

bool NullSetFullscreen(HWND window, bool on) {
    (void)on;
    UserWindowTable& table = UserWindowTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Nothing changes mode here; the result only tells whether the window exists.
    return table.Find(window) != nullptr;
}

int NullMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    (void)owner;
    (void)text;
    (void)caption;
    (void)type;
    return -1;  // no box of its own: the text goes to standard error
}

// Every picture is recorded as it comes, so nothing waits for the screen: its threads wait on the
// kernel alone.
bool NullWaitsHere() {
    return false;
}

void NullSleepForInput(DWORD milliseconds) {
    (void)milliseconds;
}

void NullWake() {}

HANDLE NullWakeEvent() {
    return nullptr;
}

void NullSetExclusive(HWND window) {
    (void)window;
}

uint32_t NullReplacedPictures() {
    return 0;
}

bool NullSetOverlay(HWND window, VvScreenOverlay overlay) {
    (void)window;
    (void)overlay;
    return false;  // nothing is shown, so nothing is drawn over it
}

void NullRedraw(HWND window) {
    (void)window;
}

}  // namespace

const VvScreenBackend kVvScreenNull = {
    "null",     NullOpen,          NullClose,        NullDesktopSize,      NullShow,
    NullPump,   NullSetFullscreen, NullMessageBox,   NullWaitsHere,        NullSleepForInput,
    NullWake,   NullWakeEvent,     NullSetExclusive, NullReplacedPictures, NullSetOverlay,
    NullRedraw,
};

std::vector<VvScreenPicture> VvScreenRecording() {
    NullScreenState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // The copy is made before the lock is released.
    return state.pictures;
}

void VvScreenClearRecording() {
    NullScreenState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // The choice to keep pixels survives a clear.
    state.pictures.clear();
}

void VvScreenRecordPictures(bool on) {
    NullScreenState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.recording = on;
}

void VvScreenRecordPixels(bool on) {
    NullScreenState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Pictures already recorded stay as they are.
    state.keepPixels = on;
}

#endif  // _WIN32
