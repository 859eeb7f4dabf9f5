// Figures of one playback that hosts and tools read while it runs (rvxplay's progress line,
// benchmarks): frames shown and skipped, and the play clock since the first frame.
#pragma once

#include <cstdint>

struct PlaybackStats {
    int32_t framesShown;    // frames presented or handed to the host with NOTIFY_FRAME
    int32_t framesSkipped;  // frames decoded but not shown because they were late
    int32_t framesDecoded;  // video chunks taken from the video ring and decoded
    double playTimeMs;      // play clock since the first frame was decoded (0 before it)
    float lastDueMs;        // due time of the frame last shown or skipped, play-clock ms after
                            // the first frame (0 for the first frame)
    int32_t paused;         // 1 while the presentation thread holds playback paused
    float framesPerSecond;  // the rate frames are paced by (0 until the presentation starts)
};
