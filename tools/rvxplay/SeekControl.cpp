// Seeking as a stop and a play from another frame. The stopped playback's NOTIFY_END sets the
// session's end flag; it is cleared before the next playback starts, so the host's loop goes on.
#include "tools/rvxplay/SeekControl.h"

#include <algorithm>
#include <cmath>
#include <utility>

SeekControl::SeekControl(MoviePlayer& player, const std::string& movie, const PlaybackHost& host,
                         const PlayerParams& params, std::atomic<int32_t>& ended, HANDLE endEvent)
    : player_(player), movie_(movie), host_(host), params_(params), ended_(ended), endEvent_(endEvent) {}

ResultCode SeekControl::Start(uint32_t startFrame) {
    PlaybackHost host = host_;  // Play may change the record: each playback gets a fresh copy
    player_.Configure(&params_);
    return player_.PlayFrom(movie_.c_str(), &host, startFrame);
}

int32_t SeekControl::FrameShown() const {
    return std::max(0, player_.CurrentFrameIndex());
}

int32_t SeekControl::LastFrame() const {
    // The header's frame count is whatever the file says, INT32_MIN included: the last frame
    // is worked out in 64 bits (a count of 0 or less declares no frame after the first).
    const int64_t last = static_cast<int64_t>(player_.MovieFrameCount()) - 1;
    return last > 0 ? static_cast<int32_t>(last) : 0;
}

double SeekControl::FrameRate() const {
    const double rate = player_.FrameRate();
    if (rate > 0.0 && std::isfinite(rate)) return rate;
    const double configured = params_.framesPerSecond;
    return configured > 0.0 && std::isfinite(configured) ? configured : kDefaultFramesPerSecond;
}

DWORD SeekControl::FramePeriodMs() const {
    // A rate that a movie's sound implies can be as low as a few ten-thousandths of a frame a
    // second: the period is kept within the range of the clock's 32-bit milliseconds.
    const double period = std::ceil(1000.0 / FrameRate());
    return period < 4.0e9 ? static_cast<DWORD>(period) : static_cast<DWORD>(4.0e9);
}

int32_t SeekControl::ClampFrame(int64_t frame) const {
    return static_cast<int32_t>(std::clamp<int64_t>(frame, 0, LastFrame()));
}

ResultCode SeekControl::Restart(int32_t target, bool holdAtFirst) {
    lastFrameShown_.store(false);
    player_.RequestStop();
    player_.Stop();
    // The stopped playback's end, which its NOTIFY_END announced, is not the session's.
    ended_.store(0);
    if (endEvent_ != nullptr) ResetEvent(endEvent_);
    if (restartHook_) restartHook_(target);
    PlayerParams params = params_;
    if (holdAtFirst) {
        // Silent, at the pace the sound gave: the frame is shown and held without a sound
        // starting for a moment; the resume plays again from it with the sound.
        params.soundEnabled = 0;
    }
    holdAtFirst_.store(holdAtFirst);
    PlaybackHost host = host_;
    player_.Configure(&params);
    const ResultCode r = player_.PlayFrom(movie_.c_str(), &host, static_cast<uint32_t>(std::max(0, target)));
    if (r != OK) {
        lastError_ = r;
        holdAtFirst_.store(false);
    }
    return r;
}

void SeekControl::SeekBy(int32_t milliseconds) {
    // In 64 bits and clamped before any conversion: a rate and a time of any size land on a
    // frame of the movie.
    const double frames = std::clamp(std::round(milliseconds * FrameRate() / 1000.0), -4.0e9, 4.0e9);
    const int32_t target = ClampFrame(FrameShown() + static_cast<int64_t>(frames));
    silentHold_ = paused_;
    (void)Restart(target, paused_);
}

void SeekControl::SeekToFraction(double fraction) {
    if (!std::isfinite(fraction)) return;
    const double f = std::clamp(fraction, 0.0, 1.0);
    const int32_t target = ClampFrame(static_cast<int64_t>(f * (static_cast<double>(LastFrame()) + 1.0)));
    silentHold_ = paused_;
    (void)Restart(target, paused_);
}

void SeekControl::SeekToStart() {
    silentHold_ = paused_;
    (void)Restart(0, paused_);
}

void SeekControl::StepFrame() {
    if (!paused_) return;
    if (FrameShown() >= LastFrame()) return;
    const int32_t next = FrameShown() + 1;
    silentHold_ = true;
    (void)Restart(next, true);
}

void SeekControl::Pause() {
    paused_ = true;
    player_.Pause();
}

void SeekControl::Resume() {
    paused_ = false;
    if (silentHold_) {
        // The frame held was shown by a silent playback: go on from it with the sound.
        silentHold_ = false;
        (void)Restart(FrameShown(), false);
        return;
    }
    player_.Resume();
}

void SeekControl::OnFrameShown() {
    const DWORD now = timeGetTime();
    if (holdAtFirst_.exchange(false)) player_.Pause();  // held before the next frame is due
    if (awaitingFirst_.exchange(false)) {
        const double gap = static_cast<double>(now - restartLastMs_.load()) - 1000.0 / FrameRate();
        lastGapMs_.store(gap);
        if (gap > largestGapMs_.load()) largestGapMs_.store(gap);
        gapsMeasured_.fetch_add(1);
    }
    if (player_.CurrentFrameIndex() >= LastFrame()) {
        lastFrameMs_.store(now);
        lastFrameShown_.store(true);
        // Wakes the host's loop, which then waits out the last frame's period (the end flag
        // stays clear, so the loop goes on).
        if (loop_ && endEvent_ != nullptr) SetEvent(endEvent_);
    }
}

DWORD SeekControl::MsUntilDue() const {
    // Paused on the last frame, the loop waits for the resume.
    if (!loop_ || paused_ || !lastFrameShown_.load()) return INFINITE;
    const DWORD period = FramePeriodMs();
    const DWORD since = timeGetTime() - lastFrameMs_.load();
    return since >= period ? 0 : period - since;
}

void SeekControl::NoteEnd() {
    if (!loop_ || lastFrameShown_.load()) return;
    lastFrameMs_.store(timeGetTime() - FramePeriodMs());
    lastFrameShown_.store(true);
}

bool SeekControl::Poll() {
    if (!loop_ || paused_ || !lastFrameShown_.load()) return true;
    if (endEvent_ != nullptr && ended_.load() == 0) ResetEvent(endEvent_);
    if (MsUntilDue() != 0) return true;
    // The last frame has had its period: the sound after it (the sound that runs ahead of the
    // pictures) is cut, and the movie starts again.
    restartLastMs_.store(lastFrameMs_.load());
    awaitingFirst_.store(true);
    ++loops_;
    paused_ = false;
    silentHold_ = false;
    return Restart(0, false) == OK;
}
