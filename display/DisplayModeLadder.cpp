// The full-screen mode ladder, its fall-backs in the order a refusing display meets them, and
// the frame's place on the mode that was set.
#include "display/DisplayModeLadder.h"

#include "engine/DebugLog.h"

// Frame size goes in here and a display mode and a destination rectangle come out, through static
// functions that share no state. Candidates merges the caller's wanted size, SameShape and
// ForFrame into one list, which SetFirstAccepted then tries in order on the display. FitFrame and
// FillsASide work on whatever area results. ForFrame's mode can be smaller than the frame:
// 1280x720 gets 1024x768.
DisplayModeSize DisplayModeLadder::ForFrame(int32_t frameWidth, int32_t frameHeight) {
    if (frameWidth <= 320) return {320, frameHeight > 200 ? 240 : 200};
    if (frameWidth <= 400) return {400, 300};
    if (frameWidth <= 512) return {512, 384};
    if (frameWidth <= 640) return {640, frameHeight > 400 ? 480 : 400};
    if (frameWidth <= 800) return {800, 600};
    return {1024, 768};
}

DisplayModeSize DisplayModeLadder::SameShape(int32_t frameWidth, int32_t frameHeight) {
    // Smallest first within each shape.
    static constexpr DisplayModeSize kWide[] = {{640, 360},   {1024, 576}, {1280, 720}, {1600, 900},
                                                {1920, 1080}, {1280, 800}, {1440, 900}, {1680, 1050}};
    // A 0x0 frame would make both cross products 0 and pass every test below, so it is turned away
    // here.
    if (frameWidth <= 0 || frameHeight <= 0) return {0, 0};
    DisplayModeSize best{0, 0};
    for (const DisplayModeSize& mode : kWide) {
        // |mode shape - frame shape| <= 2 % of the frame's shape, in integers.
        const int64_t modeCross = int64_t{mode.width} * frameHeight;
        const int64_t frameCross = int64_t{frameWidth} * mode.height;
        const int64_t difference = modeCross > frameCross ? modeCross - frameCross : frameCross - modeCross;
        // Multiplying by 50 tests 2 % without division. For 854x480 against 1024x576 the products
        // are 491520 and 491904; 384 * 50 = 19200 is below 491904, so the mode matches.
        if (difference * 50 > frameCross) continue;
        if (mode.width < frameWidth || mode.height < frameHeight) continue;
        // Width 0 marks that nothing has been chosen yet; comparing pixel counts keeps the result
        // independent of the table's order.
        if (best.width == 0 || int64_t{mode.width} * mode.height < int64_t{best.width} * best.height)
            best = mode;
    }
    return best;
}

int32_t DisplayModeLadder::Candidates(int32_t frameWidth, int32_t frameHeight, DisplayModeSize wanted,
                                      DisplayModeSize out[kMaxCandidates]) {
    int32_t count = 0;
    // Nothing checks the bound of `out`: the four calls below are exactly what kMaxCandidates has
    // room for, so another call needs a larger array.
    const auto add = [&](DisplayModeSize mode) {
        for (int32_t i = 0; i < count; ++i) {
            if (out[i].width == mode.width && out[i].height == mode.height) return;
        }
        out[count++] = mode;
    };
    // For a 1280x720 frame with the same size wanted, SameShape's answer is a duplicate and is
    // dropped, leaving 1280x720, 1024x768, 640x480.
    if (wanted.width > 0 && wanted.height > 0) {
        add(wanted);
        const DisplayModeSize wide = SameShape(frameWidth, frameHeight);
        if (wide.width > 0) add(wide);
    }
    const DisplayModeSize ladder = ForFrame(frameWidth, frameHeight);
    add(ladder);
    if (ladder.width != 640) add({640, 480});
    return count;
}

int32_t DisplayModeLadder::SetFirstAccepted(IDirectDraw2* directDraw2, const DisplayModeSize* candidates,
                                            int32_t count, int32_t depth) {
    // Null arguments give the same result as a refusal of every mode, but without a log line.
    if (directDraw2 == nullptr || candidates == nullptr) return kDesktopMode;
    for (int32_t i = 0; i < count; ++i) {
        const DisplayModeSize& mode = candidates[i];
        const HRESULT result = directDraw2->SetDisplayMode(
            static_cast<DWORD>(mode.width), static_cast<DWORD>(mode.height), static_cast<DWORD>(depth), 0, 0);
        if (result == DD_OK) return i;
        if (i + 1 < count) {
            LogMessage("display mode %dx%dx%d refused (0x%08X): trying %dx%dx%d", mode.width, mode.height,
                       depth, static_cast<unsigned>(result), candidates[i + 1].width,
                       candidates[i + 1].height, depth);
        } else {
            LogMessage(
                "display mode %dx%dx%d refused (0x%08X): staying in the desktop's mode, frames "
                "scaled to fit",
                mode.width, mode.height, depth, static_cast<unsigned>(result));
        }
    }
    return kDesktopMode;
}

RECT DisplayModeLadder::FitFrame(const RECT& area, int32_t frameWidth, int32_t frameHeight) {
    const int64_t areaWidth = int64_t{area.right} - area.left;
    const int64_t areaHeight = int64_t{area.bottom} - area.top;
    // Also keeps the divisions below from dividing by zero.
    if (frameWidth <= 0 || frameHeight <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return RECT{area.left, area.top, area.left, area.top};
    int64_t width = areaWidth;
    int64_t height = areaHeight;
    // Whichever side is the tighter one is filled; the other is rounded to the nearest pixel.
    if (areaWidth * frameHeight <= areaHeight * frameWidth) {
        // Adding half the divisor rounds to nearest: 854x480 in 640x480 gives (614400 + 854) /
        // 1708 = 360, placed at top 60.
        height = (areaWidth * frameHeight * 2 + frameWidth) / (2 * int64_t{frameWidth});
    } else {
        width = (areaHeight * frameWidth * 2 + frameHeight) / (2 * int64_t{frameHeight});
    }
    // An odd leftover pixel goes to the right or bottom, because the halving truncates.
    const int64_t left = area.left + (areaWidth - width) / 2;
    const int64_t top = area.top + (areaHeight - height) / 2;
    return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
                static_cast<LONG>(top + height)};
}

bool DisplayModeLadder::FillsASide(const RECT& area, int32_t frameWidth, int32_t frameHeight) {
    const int64_t width = int64_t{area.right} - area.left;
    const int64_t height = int64_t{area.bottom} - area.top;
    // On 640x480, a 640x360 frame passes, while 320x240 fills neither side and 800x450 does not
    // fit.
    return frameWidth <= width && frameHeight <= height && (frameWidth == width || frameHeight == height);
}
