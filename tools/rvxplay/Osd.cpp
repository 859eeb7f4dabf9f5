// Layout of the on-screen display: every element sits on a translucent dark plate over the
// picture, in units of the text's scale, so that it grows with the window.
#include "tools/rvxplay/Osd.h"

#include "tools/rvxplay/OsdFont.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

// Turns the playback state and a few timers into coloured rectangles laid over the picture.
// Activity and VolumeChanged set deadlines, Visible reduces mode, flags and deadlines to a bit
// mask, and Draw appends the boxes for each set bit. Later boxes lie on earlier ones, so a plate
// goes in before its text. Draw also remembers where it put the time bar, and BarFraction maps a
// click back to a position from that, so it answers for the last drawing.
constexpr uint32_t kPlate = 0xA0000000u;  // black, 63 % opaque
constexpr uint32_t kText = 0xFFFFFFFFu;
constexpr uint32_t kTrack = 0xC0505050u;
constexpr uint32_t kFill = 0xFFF0C020u;  // amber
constexpr uint32_t kMutedRed = 0xFFE04040u;

void Box(std::vector<VvOverlayBox>& out, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) {
    out.push_back(VvOverlayBox{x, y, w, h, argb});
}

// A plate with one line of text on it, top left at (x, y); returns the plate's width.
int32_t Label(std::vector<VvOverlayBox>& out, const std::string& text, int32_t x, int32_t y, int32_t u) {
    // Two units of padding on each side of the text, which matches the offset the text is drawn
    // at.
    const int32_t w = OsdFont::TextWidth(text, u) + 4 * u;
    Box(out, x, y, w, OsdFont::TextHeight(u) + 4 * u, kPlate);
    OsdFont::Draw(text, x + 2 * u, y + 2 * u, u, kText, out);
    return w;
}

// The input is hundredths of a decibel: -1050 becomes "-10.5 dB".
std::string Decibels(int32_t centibels) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f dB", centibels / 100.0);
    return text;
}

}  // namespace

// Each call starts the display time afresh. The armed flag is needed because every value of
// timeUntil_, 0 included, can be a real deadline once the 32-bit clock wraps.
void Osd::Activity(uint32_t nowMs) {
    timeArmed_ = true;
    timeUntil_ = nowMs + kTimeShownMs;
}

void Osd::VolumeChanged(int32_t centibels, bool atLimit, uint32_t nowMs) {
    volume_ = centibels;
    volumeAtLimit_ = atLimit;
    volumeArmed_ = true;
    volumeUntil_ = nowMs + kVolumeShownMs;
}

// Mode Never hides everything, the pause sign and the key list too. A pause brings up the time
// line as well, with no deadline.
uint32_t Osd::Visible(uint32_t nowMs) const {
    if (mode_ == OsdMode::Never) return 0;
    uint32_t shown = 0;
    if (paused_) shown |= kPause;
    if (volumeArmed_ && Before(nowMs, volumeUntil_)) shown |= kVolume;
    if (muted_) shown |= kMuted;
    if (mode_ == OsdMode::Always || pinned_ || paused_ || (timeArmed_ && Before(nowMs, timeUntil_)))
        shown |= kTime;
    if (help_) shown |= kHelp;
    return shown;
}

// Tells how long the picture of the display can stand before a timer runs out; UINT32_MAX means
// that no timer is running. Pause, mute and help change by calls, not by time, so they do not
// count here.
uint32_t Osd::MsUntilChange(uint32_t nowMs) const {
    if (mode_ == OsdMode::Never) return UINT32_MAX;
    uint32_t wait = UINT32_MAX;
    // Unsigned subtraction stays right across the clock's wrap: a deadline of 5 seen at 4294967290
    // is 11 ms away.
    if (volumeArmed_ && Before(nowMs, volumeUntil_)) wait = std::min(wait, volumeUntil_ - nowMs);
    if (timeArmed_ && Before(nowMs, timeUntil_)) wait = std::min(wait, timeUntil_ - nowMs);
    return wait;
}

// One unit per 240 lines, rounded to nearest by the added 120: 480 lines give 600 / 240 = 2. Width
// counts as if the frame were 4:3, so a window 800 wide and 1200 high is treated as 600 lines and
// gets 3. The floor of 1 keeps tiny windows from a scale of zero.
int32_t Osd::ScaleFor(const VvOverlayFrame& frame) {
    // 2 at 512x384 and 640x480, 3 at 720 lines, 5 at 1080: seven-pixel glyphs stay readable.
    return std::max<int32_t>(1, (std::min(frame.height, frame.width * 3 / 4) + 120) / 240);
}

// Cuts to whole seconds and treats negative times as zero: 59999 ms is "00:59" and 3725000 ms is
// "1:02:05".
std::string Osd::Clock(int64_t ms) {
    const int64_t seconds = std::max<int64_t>(0, ms) / 1000;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof(text), "%" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600,
                      seconds / 60 % 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof(text), "%02" PRId64 ":%02" PRId64, seconds / 60, seconds % 60);
    }
    return text;
}

// The first entry is the heading; Draw gives it the amber colour by its position.
const std::vector<std::string>& Osd::KeyLines() {
    static const std::vector<std::string> lines = {
        "Keys",
        "space      pause / resume",
        "f          full screen on / off",
        "up / down  volume",
        "m          mute",
        "o          time line on / off",
        "h or ?     this list",
        "q, Escape  stop",
        "double click: full screen",
        "click the bar: jump there",
    };
    return lines;
}

void Osd::Draw(const VvOverlayFrame& frame, const OsdTimes& times, uint32_t nowMs,
               std::vector<VvOverlayBox>& out) {
    const uint32_t shown = Visible(nowMs);
    drawn_ = shown;
    // Cleared before the early return, so a click cannot hit a bar that is no longer on screen.
    barDrawn_ = false;
    if (shown == 0) return;
    const int32_t u = ScaleFor(frame);
    const RECT& p = frame.picture;
    const int32_t margin = 3 * u;
    const int32_t line = OsdFont::TextHeight(u) + 4 * u;  // a plate's height

    if (shown & kPause) {
        // Two bars, then where the playback stopped.
        const int32_t x = p.left + margin;
        const int32_t y = p.top + margin;
        // The plate is 9 units wide and the label starts at 10, which leaves a gap of one unit.
        Box(out, x, y, 9 * u, line, kPlate);
        Box(out, x + 2 * u, y + 2 * u, 2 * u, line - 4 * u, kText);
        Box(out, x + 5 * u, y + 2 * u, 2 * u, line - 4 * u, kText);
        char text[64];
        std::snprintf(text, sizeof(text), "paused  %s  frame %d", Clock(times.positionMs).c_str(),
                      times.frame);
        Label(out, text, x + 10 * u, y, u);
    }
    if (shown & kMuted) {
        // A loudspeaker crossed out, at the top right.
        const std::string text = "muted";
        // The loudspeaker and its cross take the first 13 units; the last 2 are padding after the
        // text.
        const int32_t w = 13 * u + OsdFont::TextWidth(text, u) + 2 * u;
        const int32_t x = p.right - margin - w;
        const int32_t y = p.top + margin;
        Box(out, x, y, w, line, kPlate);
        const int32_t cy = y + line / 2;
        Box(out, x + 2 * u, cy - u, 2 * u, 2 * u, kText);
        // Three columns of 4, 6 and 8 units, each centred on cy, widen into the loudspeaker's
        // cone.
        for (int32_t i = 0; i < 3; ++i)
            Box(out, x + (4 + i) * u, cy - (2 + i) * u, u, (4 + 2 * i) * u, kText);
        // Each pass adds one square to each diagonal: columns 7 and 10 at the top, 8 and 9 next,
        // then 9 and 8, and 10 and 7 at the bottom.
        for (int32_t i = 0; i < 4; ++i) {
            Box(out, x + (7 + i) * u, cy - 2 * u + i * u, u, u, kMutedRed);
            Box(out, x + (10 - i) * u, cy - 2 * u + i * u, u, u, kMutedRed);
        }
        OsdFont::Draw(text, x + 13 * u, y + 2 * u, u, kText, out);
    }
    if (shown & kVolume) {
        // The level as a bar over a track, with its value, centred near the top.
        const std::string text = volumeAtLimit_ && volume_ >= 0 ? "volume " + Decibels(volume_) + " (maximum)"
                                 : volumeAtLimit_               ? "volume " + Decibels(volume_) + " (minimum)"
                                                                : "volume " + Decibels(volume_);
        const int32_t track = 50 * u;
        const int32_t w = std::max(track, OsdFont::TextWidth(text, u)) + 4 * u;
        const int32_t x = (p.left + p.right - w) / 2;
        // One plate and a gap below the top row, so it does not cover the pause or muted plates.
        const int32_t y = p.top + margin + line + u;
        Box(out, x, y, w, line + 5 * u, kPlate);
        OsdFont::Draw(text, x + 2 * u, y + 2 * u, u, kText, out);
        const int32_t ty = y + line;
        // Linear in centibels: the floor gives 0, half the floor 0.5, and 0 centibels a full bar.
        const double level = std::clamp(
            (volume_ - kVolumeFloorCentibels) / static_cast<double>(-kVolumeFloorCentibels), 0.0, 1.0);
        Box(out, x + 2 * u, ty, track, 3 * u, kTrack);
        Box(out, x + 2 * u, ty, static_cast<int32_t>(track * level + 0.5), 3 * u, kFill);
    }
    if (shown & kTime) {
        // "mm:ss / mm:ss" above a thin bar along the bottom of the picture.
        const int32_t barHeight = std::max<int32_t>(2, u + u / 2);
        // Laid out from the bottom edge upwards: margin, bar, a gap of one unit, then the label.
        const int32_t barY = p.bottom - margin - barHeight;
        const int32_t barX = p.left + margin;
        const int32_t barW = std::max<int32_t>(1, p.right - p.left - 2 * margin);
        const std::string text = Clock(times.positionMs) + " / " + Clock(times.durationMs);
        Label(out, text, barX, barY - u - line, u);
        // An unknown duration leaves the bar empty instead of dividing by zero.
        const double done =
            times.durationMs > 0
                ? std::clamp(static_cast<double>(times.positionMs) / times.durationMs, 0.0, 1.0)
                : 0.0;
        Box(out, barX, barY, barW, barHeight, kTrack);
        Box(out, barX, barY, static_cast<int32_t>(barW * done + 0.5), barHeight, kFill);
        // The clickable area reaches 2 units above and below the thin bar. At u = 2 the bar is 3
        // pixels high and the area 3 + 4 + 4 = 11.
        bar_ = RECT{barX, barY - 2 * u, barX + barW, barY + barHeight + 2 * u};
        barDrawn_ = true;
    }
    if (shown & kHelp) {
        const std::vector<std::string>& lines = KeyLines();
        int32_t w = 0;
        for (const std::string& l : lines) w = std::max(w, OsdFont::TextWidth(l, u));
        w += 6 * u;
        const int32_t step = OsdFont::TextHeight(u) + 3 * u;
        // Each step already ends in a gap of 3 units, which serves as the bottom padding after the
        // last line; the added 3 units are the top padding.
        const int32_t h = step * static_cast<int32_t>(lines.size()) + 3 * u;
        const int32_t x = (p.left + p.right - w) / 2;
        // When the list is taller than the picture it starts at the top edge, so the heading stays
        // in view and the end runs over.
        const int32_t y = std::max<int32_t>(p.top, (p.top + p.bottom - h) / 2);
        Box(out, x, y, w, h, kPlate);
        for (size_t i = 0; i < lines.size(); ++i)
            OsdFont::Draw(lines[i], x + 3 * u, y + 3 * u + static_cast<int32_t>(i) * step, u,
                          i == 0 ? kFill : kText, out);
    }
}

std::optional<double> Osd::BarFraction(int32_t x, int32_t y) const {
    if (!barDrawn_ || x < bar_.left || x >= bar_.right || y < bar_.top || y >= bar_.bottom)
        return std::nullopt;
    // Dividing by the width less one lets the last pixel reach the end: in a bar 101 pixels wide,
    // offset 50 gives 0.5 and offset 100 gives 1.0. The minimum of 1 covers a bar one pixel wide.
    return std::clamp(static_cast<double>(x - bar_.left) / std::max<LONG>(1, bar_.right - bar_.left - 1), 0.0,
                      1.0);
}
