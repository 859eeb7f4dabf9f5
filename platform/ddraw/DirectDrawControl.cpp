// The in-memory display's modes and exclusive owner, and the pixel formats it knows.
#include <algorithm>
#include <mutex>

#include "platform/ddraw/DirectDrawControl.h"
#include "platform/ddraw/DirectDrawDisplay.h"

#ifndef _WIN32

namespace {

// What a display of today offers besides its own mode: the old 4:3 sizes movies were made for,
// the larger 4:3 and 5:4 ones, and the common 16:10 and 16:9 sizes.
std::vector<VvDisplayMode> DefaultModes() {
    std::vector<VvDisplayMode> modes;
    const int32_t sizes[][2] = {{320, 200},   {320, 240},   {400, 300},  {512, 384},  {640, 400},
                                {640, 480},   {800, 600},   {1024, 768}, {1152, 864}, {1280, 960},
                                {1280, 1024}, {640, 360},   {1024, 576}, {1280, 720}, {1366, 768},
                                {1600, 900},  {1920, 1080}, {1280, 800}, {1440, 900}, {1680, 1050}};
    for (const auto& size : sizes) {
        // With 20 sizes and three depths the list holds 60 modes. Depths 15 and 24 are left out
        // here, though VvLayoutForDepth knows them, so they are offered only through a list passed
        // to VvSetDisplayModes.
        for (int32_t depth : {8, 16, 32}) modes.push_back({size[0], size[1], depth});
    }
    return modes;
}

// The mutex guards all the other fields. The owner is only an identity: its address is compared
// and never followed. The value in mode counts only while modeSet is true.
struct DisplayState {
    std::mutex mutex;
    std::vector<VvDisplayMode> modes = DefaultModes();
    bool desktopOffered = true;  // the default list also holds the desktop's own size
    const void* exclusiveOwner = nullptr;
    bool modeSet = false;
    VvDisplayMode mode{};
};

// Initialising a local static is thread-safe, so the first call may come from any thread. The
// object is never destroyed, so calls made during static destruction still find a live mutex.
DisplayState& State() {
    static DisplayState* state = new DisplayState();  // lives until the process ends
    return *state;
}

bool SameMode(const VvDisplayMode& a, int32_t width, int32_t height, int32_t bitsPerPixel) {
    return a.width == width && a.height == height && a.bitsPerPixel == bitsPerPixel;
}

}  // namespace

// Affects only later ModeOffered answers; a mode already set stays current. With an empty list no
// mode is offered, since the desktop's own size is switched off too.
void VvSetDisplayModes(const std::vector<VvDisplayMode>& modes) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().modes = modes;
    State().desktopOffered = false;
}

void VvResetDisplayModes() {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().modes = DefaultModes();
    State().desktopOffered = true;
}

// A null mode only asks whether one is set. On false the target is left untouched.
bool VvCurrentDisplayMode(VvDisplayMode* mode) {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (!State().modeSet) return false;
    if (mode) *mode = State().mode;
    return true;
}

// Depth 16 follows the screen only if its layout is Rgb555; with an Argb8888 screen, 16 gives
// Rgb565 and 32 gives Argb8888. On false the target is not written.
bool VvLayoutForDepth(int32_t bitsPerPixel, VvPixelLayout* layout) {
    const VvPixelLayout chosen = VvSelectedScreen().displayLayout;
    switch (bitsPerPixel) {
        case 8:
            *layout = VvPixelLayout::Palette8;
            return true;
        case 15:
            *layout = VvPixelLayout::Rgb555;
            return true;
        case 16:
            *layout = chosen == VvPixelLayout::Rgb555 ? VvPixelLayout::Rgb555 : VvPixelLayout::Rgb565;
            return true;
        case 24:
        case 32:
            *layout = chosen == VvPixelLayout::Argb8888 ? VvPixelLayout::Argb8888 : VvPixelLayout::Xrgb8888;
            return true;
        default:
            return false;
    }
}

DDPIXELFORMAT VvPixelFormatOf(VvPixelLayout layout) {
    // Zeroing matters: masks a layout does not set stay 0, and VvLayoutOfPixelFormat compares
    // them.
    DDPIXELFORMAT f{};
    f.dwSize = sizeof(DDPIXELFORMAT);
    f.dwFlags = DDPF_RGB;
    switch (layout) {
        case VvPixelLayout::Palette8:
            f.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
            f.dwRGBBitCount = 8;
            break;
        case VvPixelLayout::Rgb555:
            // The pixel takes 16 bits although its masks cover 15, so only the masks tell this
            // layout from Rgb565.
            f.dwRGBBitCount = 16;
            f.dwRBitMask = 0x7C00;
            f.dwGBitMask = 0x03E0;
            f.dwBBitMask = 0x001F;
            break;
        case VvPixelLayout::Rgb565:
            f.dwRGBBitCount = 16;
            f.dwRBitMask = 0xF800;
            f.dwGBitMask = 0x07E0;
            f.dwBBitMask = 0x001F;
            break;
        case VvPixelLayout::Xrgb8888:
        case VvPixelLayout::Argb8888:
            f.dwRGBBitCount = 32;
            f.dwRBitMask = 0x00FF0000;
            f.dwGBitMask = 0x0000FF00;
            f.dwBBitMask = 0x000000FF;
            if (layout == VvPixelLayout::Argb8888) {
                f.dwFlags |= DDPF_ALPHAPIXELS;
                f.dwRGBAlphaBitMask = 0xFF000000u;
            }
            break;
    }
    return f;
}

// Inverts VvPixelFormatOf by building each known format and comparing, so a layout added there
// must also join this list to be recognised.
bool VvLayoutOfPixelFormat(const DDPIXELFORMAT& format, VvPixelLayout* layout) {
    if (format.dwSize != sizeof(DDPIXELFORMAT)) return false;
    for (VvPixelLayout candidate : {VvPixelLayout::Palette8, VvPixelLayout::Rgb555, VvPixelLayout::Rgb565,
                                    VvPixelLayout::Xrgb8888, VvPixelLayout::Argb8888}) {
        const DDPIXELFORMAT known = VvPixelFormatOf(candidate);
        const bool palette = (format.dwFlags & DDPF_PALETTEINDEXED8) != 0;
        if (palette != ((known.dwFlags & DDPF_PALETTEINDEXED8) != 0)) continue;
        // The palette flag alone decides; bit count and masks are not compared.
        if (palette) {
            *layout = candidate;
            return true;
        }
        // The alpha flag separates Xrgb8888 from Argb8888, whose colour masks are equal. Without
        // the flag, the alpha mask is ignored.
        const bool alpha = (format.dwFlags & DDPF_ALPHAPIXELS) != 0;
        if (format.dwRGBBitCount == known.dwRGBBitCount && format.dwRBitMask == known.dwRBitMask &&
            format.dwGBitMask == known.dwGBitMask && format.dwBBitMask == known.dwBBitMask &&
            alpha == ((known.dwFlags & DDPF_ALPHAPIXELS) != 0) &&
            (!alpha || format.dwRGBAlphaBitMask == known.dwRGBAlphaBitMask)) {
            *layout = candidate;
            return true;
        }
    }
    return false;
}

bool DirectDrawDisplay::ModeOffered(int32_t width, int32_t height, int32_t bitsPerPixel) {
    int32_t desktopWidth = 0;
    int32_t desktopHeight = 0;
    VvScreenDesktopSize(&desktopWidth, &desktopHeight);  // outside the lock: the screen has its own
    std::lock_guard<std::mutex> lock(State().mutex);
    if (State().desktopOffered && width == desktopWidth && height == desktopHeight &&
        (bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 32)) {
        return true;
    }
    const auto& modes = State().modes;
    return std::any_of(modes.begin(), modes.end(),
                       [&](const VvDisplayMode& m) { return SameMode(m, width, height, bitsPerPixel); });
}

// Asking again as the current owner succeeds, but nothing is counted: a single ReleaseExclusive
// ends the ownership.
bool DirectDrawDisplay::AcquireExclusive(const void* owner) {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (State().exclusiveOwner && State().exclusiveOwner != owner) return false;
    State().exclusiveOwner = owner;
    return true;
}

void DirectDrawDisplay::ReleaseExclusive(const void* owner) {
    std::lock_guard<std::mutex> lock(State().mutex);
    // A release from anyone but the owner changes nothing, so it cannot drop another object's
    // mode.
    if (State().exclusiveOwner != owner) return;
    // Leaving the exclusive level gives the desktop its own mode back.
    State().exclusiveOwner = nullptr;
    State().modeSet = false;
}

bool DirectDrawDisplay::HoldsExclusive(const void* owner) {
    std::lock_guard<std::mutex> lock(State().mutex);
    // Without the null test, a null owner would match the state in which nobody holds the display.
    return owner && State().exclusiveOwner == owner;
}

// The mode is stored as given, without consulting ModeOffered.
void DirectDrawDisplay::SetMode(const void* owner, const VvDisplayMode& mode) {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (State().exclusiveOwner != owner) return;
    State().modeSet = true;
    State().mode = mode;
}

VvPixelLayout DirectDrawDisplay::DesktopLayout() {
    return VvSelectedScreen().displayLayout;
}

void DirectDrawDisplay::PrimaryGeometry(const void* owner, int32_t* width, int32_t* height,
                                        VvPixelLayout* layout, bool* fullScreen) {
    VvDisplayMode mode{};
    bool exclusive = false;
    bool modeSet = false;
    {
        // Copies one consistent state, then frees the lock before the screen is asked for its size
        // below.
        std::lock_guard<std::mutex> lock(State().mutex);
        exclusive = owner && State().exclusiveOwner == owner;
        modeSet = exclusive && State().modeSet;
        mode = State().mode;
    }
    *fullScreen = exclusive;
    VvPixelLayout modeLayout{};
    // An owner that set 640x480 at 16 bits on an Rgb565 screen gets 640, 480 and Rgb565. A depth
    // without a layout, such as 12, falls through to the desktop.
    if (modeSet && VvLayoutForDepth(mode.bitsPerPixel, &modeLayout)) {
        *width = mode.width;
        *height = mode.height;
        *layout = modeLayout;
        return;
    }
    // Also reached by an exclusive owner that has set no mode, so fullScreen may be true with the
    // desktop's size.
    VvScreenDesktopSize(width, height);
    *layout = DesktopLayout();
}

#endif  // _WIN32
