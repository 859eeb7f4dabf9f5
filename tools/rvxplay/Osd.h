// rvxplay's on-screen display: what it shows over the picture (pause symbol with the time and
// frame it stopped at, the volume bar with its level in decibels, the muted symbol, the time and
// a progress bar, the list of keys) and for how long. The session tells it what happened; the
// screen asks it for boxes each time it draws the window; the session's wait loop asks it when
// something it shows next times out, so that no timer or polling is needed.
#pragma once

#include "platform/screens/Screen.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class OsdMode {
    Auto,    // the time shows for a while after a key or a mouse movement, or while pinned
    Always,  // the time always shows
    Never,   // nothing is drawn at all
};

// Where the playback stands, for the time line.
struct OsdTimes {
    int64_t positionMs = 0;  // of the picture on the screen
    int64_t durationMs = 0;
    int32_t frame = 0;  // the picture on the screen
};

class Osd {
public:
    static constexpr uint32_t kTimeShownMs = 3000;           // after a key or mouse movement
    static constexpr uint32_t kVolumeShownMs = 1000;         // after a change of the volume
    static constexpr int32_t kVolumeFloorCentibels = -5000;  // the volume bar's empty end

    explicit Osd(OsdMode mode) : mode_(mode) {}

    // What happened, with the time now in milliseconds (any steady clock, wrapping allowed).
    void Activity(uint32_t nowMs);
    void TogglePinned() { pinned_ = !pinned_; }
    void ToggleHelp() { help_ = !help_; }
    // Paused, the display shows where the playback stands, which is where it stopped once the
    // pictures still under way when the pause was asked have come.
    void SetPaused(bool paused) { paused_ = paused; }
    // The level in hundredths of a decibel (0 the maximum); atLimit when the key asked to go past
    // the end (the bar then says so).
    void VolumeChanged(int32_t centibels, bool atLimit, uint32_t nowMs);
    void SetMuted(bool muted) { muted_ = muted; }

    // Milliseconds until something shown goes away, or UINT32_MAX when nothing will.
    uint32_t MsUntilChange(uint32_t nowMs) const;
    // True when what would be drawn now differs from what was drawn last.
    bool Changed(uint32_t nowMs) const { return Visible(nowMs) != drawn_; }

    // The boxes of everything shown now over a window's frame; the progress bar's place is kept
    // for BarFraction.
    void Draw(const VvOverlayFrame& frame, const OsdTimes& times, uint32_t nowMs,
              std::vector<VvOverlayBox>& out);
    // The fraction of the movie at a point of the frame, when the point is on the progress bar as
    // drawn last (a band a little taller than the bar itself).
    std::optional<double> BarFraction(int32_t x, int32_t y) const;

    // The scale of the display's text for a frame (pixels per font pixel).
    static int32_t ScaleFor(const VvOverlayFrame& frame);
    // "mm:ss" (or "h:mm:ss" from an hour on).
    static std::string Clock(int64_t ms);
    // The lines of the key list.
    static const std::vector<std::string>& KeyLines();

    // Which elements show now, one bit each.
    enum Element : uint32_t { kPause = 1, kVolume = 2, kMuted = 4, kTime = 8, kHelp = 16 };
    uint32_t Visible(uint32_t nowMs) const;

private:
    static bool Before(uint32_t nowMs, uint32_t untilMs) { return static_cast<int32_t>(untilMs - nowMs) > 0; }

    OsdMode mode_;
    bool pinned_ = false;
    bool help_ = false;
    bool paused_ = false;
    bool muted_ = false;
    bool timeArmed_ = false;
    uint32_t timeUntil_ = 0;
    bool volumeArmed_ = false;
    uint32_t volumeUntil_ = 0;
    int32_t volume_ = 0;
    bool volumeAtLimit_ = false;
    uint32_t drawn_ = 0;
    bool barDrawn_ = false;
    RECT bar_{};
};
