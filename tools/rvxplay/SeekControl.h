// rvxplay's seeking: moves a running playback to another frame by stopping it and playing the
// movie again from that frame (the engine decodes up to it at full speed, then starts the picture
// and the sound there together), steps one frame while paused, and plays the movie again from
// its start when it ends (--loop). Host thread only, outside the engine's notifications, except
// OnFrameShown.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "engine/MoviePlayer.h"
#include "engine/PlaybackHost.h"
#include "engine/PlayerParams.h"
#include "platform/win32.h"

class SeekControl {
public:
    // What a restart needs and resets: the player, the movie, the host record and parameters of
    // the first Play (copied), and the session's end flag and end event, which the stopped
    // playback's NOTIFY_END sets and a restart clears.
    SeekControl(MoviePlayer& player, const std::string& movie, const PlaybackHost& host,
                const PlayerParams& params, std::atomic<int32_t>& ended, HANDLE endEvent);

    // The first playback, from frame startFrame.
    ResultCode Start(uint32_t startFrame);

    // Seeks relative to the frame shown last (negative: back), to a fraction 0..1 of the movie,
    // or to its first frame. Playing, the playback goes on from there with its sound; paused, the
    // frame sought is shown and held, silent, until Resume.
    void SeekBy(int32_t milliseconds);
    void SeekToFraction(double fraction);
    void SeekToStart();
    // Paused: shows the next frame and stays paused. Playing: nothing.
    void StepFrame();

    // The person's pause key. Pause holds the playback; Resume goes on from the frame shown, with
    // its sound (after a seek or a step while paused, by playing again from that frame).
    void Pause();
    void Resume();
    bool Paused() const { return paused_; }

    // --loop: from now on, the movie plays again from its start one frame period after its last
    // frame was shown.
    void SetLoop(bool on) { loop_ = on; }
    // Milliseconds until the host's loop should call Poll (INFINITE: nothing due).
    DWORD MsUntilDue() const;
    // The playback ended at the end of its data: with --loop the restart is due now, also when
    // its last frame was not shown (skipped as late).
    void NoteEnd();
    // Carries out a restart that has come due (the loop). True when a playback runs afterwards.
    bool Poll();
    // Gaps measured so far between the last frame of a run and the first of the next, less the
    // frame period between them (ms; the last one, and the largest).
    double LastLoopGapMs() const { return lastGapMs_.load(); }
    double LargestLoopGapMs() const { return largestGapMs_.load(); }
    int32_t Loops() const { return loops_; }
    int32_t GapsMeasured() const { return gapsMeasured_.load(); }

    // Inside NOTIFY_FRAME (presentation thread), after the frame was put on the screen.
    void OnFrameShown();

    // Called on the host thread between the stop of a playback and the start of the next, with
    // the frame the next starts at (the host's records follow the jump).
    void SetRestartHook(std::function<void(int32_t frame)> hook) { restartHook_ = std::move(hook); }

    // The result of the last restart that failed (OK when none did).
    ResultCode LastError() const { return lastError_; }

private:
    // Stops the playback under way and plays from frame target: with sound, or silent and held
    // paused at its first frame.
    ResultCode Restart(int32_t target, bool holdAtFirst);
    int32_t FrameShown() const;
    int32_t LastFrame() const;
    double FrameRate() const;                 // positive and finite
    DWORD FramePeriodMs() const;              // one frame period at FrameRate, rounded up
    int32_t ClampFrame(int64_t frame) const;  // into 0..LastFrame

    MoviePlayer& player_;
    std::string movie_;
    PlaybackHost host_;
    PlayerParams params_;
    std::atomic<int32_t>& ended_;
    HANDLE endEvent_;
    bool paused_ = false;
    bool silentHold_ = false;  // paused in a silent playback made by a seek or a step
    bool loop_ = false;
    int32_t loops_ = 0;
    // Presentation thread to host thread.
    std::atomic<bool> holdAtFirst_{false};
    std::atomic<DWORD> lastFrameMs_{0};  // timeGetTime when the last frame was shown
    std::atomic<bool> lastFrameShown_{false};
    std::atomic<bool> awaitingFirst_{false};  // a loop restarted: the gap ends at the next frame
    std::atomic<DWORD> restartLastMs_{0};     // the last frame's time of the run before it
    std::atomic<int32_t> gapsMeasured_{0};
    std::atomic<double> lastGapMs_{0.0};
    std::atomic<double> largestGapMs_{0.0};
    ResultCode lastError_ = OK;
    std::function<void(int32_t)> restartHook_;
};
