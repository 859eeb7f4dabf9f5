// The progress line.
#include "tools/rvxenc/Progress.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Draws one status line on a terminal and rewrites it in place with a carriage return. Update
// limits how often it is redrawn, Show composes the text from the movie time and the wall clock,
// and End draws it a last time and moves to a new line.
std::string Clock(double seconds) {
    // Rounding to tenths before the split keeps the seconds below 60: 59.96 becomes 600 tenths and
    // prints as 1:00.0, not 0:60.0.
    const int64_t tenths = std::llround(std::max(seconds, 0.0) * 10);
    const int64_t minutes = tenths / 600;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%04.1f", static_cast<long long>(minutes),
                  static_cast<double>(tenths % 600) / 10.0);
    return text;
}

}  // namespace

Progress::Progress(std::FILE* out, bool enabled, double totalSeconds)
    : out_(out),
      enabled_(enabled),
      total_(totalSeconds),
      start_(std::chrono::steady_clock::now()),
      shown_(start_) {}

double Progress::PicturesPerSecond(int64_t pictures) const {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return elapsed > 0 ? static_cast<double>(pictures) / elapsed : 0;
}

void Progress::Show(double encodedSeconds, int64_t pictures) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string line = "\r";
    if (total_ > 0) {
        char percent[16];
        std::snprintf(percent, sizeof percent, "%3d%%  ",
                      static_cast<int>(std::clamp(100.0 * encodedSeconds / total_, 0.0, 100.0)));
        line += percent + Clock(encodedSeconds) + " of " + Clock(total_);
    } else {
        line += Clock(encodedSeconds);
    }
    char rate[48];
    std::snprintf(rate, sizeof rate, "  %.0f pictures/s", PicturesPerSecond(pictures));
    line += rate;
    if (total_ > 0 && encodedSeconds > 0 && elapsed > 0) {
        // Assumes the average speed so far: with 20 of 60 seconds encoded in 10, (60 - 20) * 10 /
        // 20 gives 20 seconds left.
        const double left = std::max(0.0, (total_ - encodedSeconds) * elapsed / encodedSeconds);
        line += "  " + Clock(left) + " left";
    }
    line += "\033[K";  // the rest of an earlier, longer line cleared
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    anyShown_ = true;
}

void Progress::Update(double encodedSeconds, int64_t pictures) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // shown_ starts at the construction time, so anyShown_ is what lets the first update through
    // without a wait.
    if (anyShown_ && now - shown_ < std::chrono::milliseconds(250)) return;
    shown_ = now;
    Show(encodedSeconds, pictures);
}

void Progress::End(double encodedSeconds, int64_t pictures) {
    if (!enabled_ || !anyShown_) return;
    Show(encodedSeconds, pictures);
    std::fputc('\n', out_);
}
