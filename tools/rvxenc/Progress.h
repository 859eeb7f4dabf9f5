// rvxenc's progress line on a terminal: percent done, time encoded of the whole, pictures per
// second and time left, rewritten in place at most a few times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

class Progress {
public:
    // Shown only when `enabled` (standard error is a terminal and --quiet was not given).
    // totalSeconds 0: the source's length is unknown (no percent and no time left).
    Progress(std::FILE* out, bool enabled, double totalSeconds);

    // After each picture: the movie's time so far and the pictures made.
    void Update(double encodedSeconds, int64_t pictures);
    // The last line, ended; nothing when disabled or nothing was shown.
    void End(double encodedSeconds, int64_t pictures);

    // Pictures per second since the start.
    double PicturesPerSecond(int64_t pictures) const;

private:
    void Show(double encodedSeconds, int64_t pictures);

    std::FILE* out_;
    bool enabled_;
    double total_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point shown_;
    bool anyShown_ = false;
};
