// The presentation thread: the consumer of the video ring. It has each chunk decoded into the
// frame surface ring, paces the frames against the play clock, shows them (synchronous mode) or
// hands them to the host (NOTIFY_FRAME), skips late ones when asked, and carries out pauses.
#include <atomic>
#include <cmath>

#include "decoder/DecoderPlugin.h"
#include "engine/FrameNotice.h"
#include "engine/MoviePlayer.h"
#include "engine/PlayClock.h"

namespace {

constexpr float kFallbackFramesPerSecond = 15.0f;

// Below this many milliseconds before a due time the wait only yields (Sleep(0)), so frames
// are released within a scheduling quantum; further away it naps 1 ms at a time, which keeps
// the wait from costing a whole processor for the length of every frame.
constexpr double kYieldOnlyMs = 2.5;

}  // namespace

void PresentationThread(void* argument) {
    MoviePlayer* player = static_cast<MoviePlayer*>(argument);
    player->presentationThreadId.store(GetCurrentThreadId());
    player->RunPresentation();
    // The last touch of the player.
    player->presentationFinished.store(1);
}

void MoviePlayer::RunPresentation() {
    bool firstShown = false;
    const bool soundIsPlayed = SoundPlayed();
    std::atomic_ref<float> framesPerSecondWord(params.framesPerSecond);
    if (soundIsPlayed) {
        framesPerSecondWord.store(params.soundFramesPerSecond);
    } else {
        std::atomic_ref<int32_t>(params.soundPaced).store(0);
    }
    // A rate that is not a positive finite number (a sound chunk that implies none) would make
    // every due time unreachable: such a rate is taken as 15 frames per second.
    float framesPerSecond = framesPerSecondWord.load();
    if (!std::isfinite(framesPerSecond) || !(framesPerSecond > 0.0f))
        framesPerSecond = kFallbackFramesPerSecond;
    frameRateInUse.store(framesPerSecond);

    float start = static_cast<float>(ClockNow());
    framesSinceFirst.store(0);
    for (;;) {
        PausePass(firstShown);
        if (videoRing.WaitReadable(videoStopEvent) >= 1) break;

        const int32_t length = videoRing.ReadLength();
        void* current = frameRing.LockCurrent();
        void* previous = frameRing.LockPrevious();
        const uint8_t* data = static_cast<const uint8_t*>(videoRing.ReadData());
        // A surface that could not be locked gives no pixel address: the decode is skipped (the
        // frame keeps what the surface held) rather than handing the decoder a null address.
        if (current != nullptr && previous != nullptr && data != nullptr) {
            DecodeVideoFrame(data, length, previous, current);
        }
        frameRing.UnlockCurrent();
        frameRing.UnlockPrevious();
        videoRing.ReleaseRead();
        framesDecoded.fetch_add(1);

        if (!firstShown) {
            if (soundIsPlayed) (void)soundStream.Play();  // the sound starts with the first frame
            start = static_cast<float>(ClockNow());
            firstShown = true;
            firstFrameMs.store(start);
            firstFrameSeen.store(1);
            movie.CountFrame(1);
            framesSinceFirst.store(0);
            lastDueMs.store(0.0f);
        } else {
            movie.CountFrame(1);
            const int32_t n = framesSinceFirst.fetch_add(1) + 1;
            // Frame n after the first is due n frame periods after the first was decoded; the
            // clock stops during pauses, so they do not count.
            const float due = static_cast<float>(n * 1000.0 / framesPerSecond + start);
            lastDueMs.store(due - start);
            if (params.skipLateFrames != 0 && ClockNow() > due) {
                // Decoded and counted, and the reference for the next frame, but not shown.
                frameRing.Advance();
                framesSkipped.fetch_add(1);
                continue;
            }
            WaitUntilDue(due);
        }
        ShowFrame(length);
    }
}

void MoviePlayer::WaitUntilDue(float dueMs) {
    for (;;) {
        const double now = ClockNow();
        if (now >= dueMs) return;
        // A stop request does not wait out a frame period (which a very low frame rate could
        // make endless): the frame is shown at once and the stop is seen at the next ring wait.
        if (stopRequested.load() != 0) return;
        Sleep(static_cast<double>(dueMs) - now > kYieldOnlyMs ? 1 : 0);
    }
}

void MoviePlayer::ShowFrame(int32_t chunkBytes) {
    if (notifyMessage == -1) {
        frameRing.PresentAndAdvance(this, bltFastFlags);
        if (params.waitVerticalBlank != 0) (void)DDMgr::WaitVerticalBlank();
        (void)DDMgr::Flip();
    } else {
        FrameNotice notice{};
        notice.player = this;
        notice.primary = noticePrimary;
        notice.back = noticeBack;
        notice.frameSurface = frameRing.CurrentSurface();
        notice.chunkBytes = chunkBytes;
        CallWindowProcA(hostWindowProc, hostWindow, static_cast<UINT>(notifyMessage), NOTIFY_FRAME,
                        reinterpret_cast<LPARAM>(&notice));
        frameRing.Advance();
    }
    framesShown.fetch_add(1);
}

void MoviePlayer::PausePass(bool firstShown) {
    std::atomic_ref<int32_t> pauseRequest(params.pauseRequest);
    if (pauseRequest.load() == 0 || stopRequested.load() != 0) return;

    // Acknowledge, then read the request and the stop again: a Resume or a stop that came
    // meanwhile either is seen here or sees the acknowledgement (all these accesses are
    // sequentially consistent), so none of them can miss the pause.
    pausedAck.store(1);
    if (pauseRequest.load() == 0 || stopRequested.load() != 0) {
        pausedAck.store(0);
        return;
    }
    pausedClockMs.store(ClockNow());
    ClockPause();
    (void)soundStream.Stop();
    // Only the threads actually suspended are resumed afterwards. The stream thread is left
    // alone once it has left its loop (it may be inside the host's NOTIFY_END).
    const bool soundIsPlayed = SoundPlayed();
    HANDLE suspendedFeeder = nullptr;
    HANDLE suspendedStream = nullptr;
    if (soundIsPlayed) {
        HANDLE feeder = feederThread.load();
        if (feeder != nullptr && SuspendThread(feeder) != static_cast<DWORD>(-1)) suspendedFeeder = feeder;
    }
    if (streamLoopLeft.load() == 0) {
        HANDLE stream = streamThread.load();
        if (stream != nullptr && SuspendThread(stream) != static_cast<DWORD>(-1)) suspendedStream = stream;
    }
    const bool prefetchSuspended = movie.SuspendPrefetch() != static_cast<DWORD>(-1);

    // Hold. resumeEvent is reset before the request is read again, so a resume signalled at
    // any moment either ends this wait or is seen by that reading; a stale signal only costs a
    // second look. A pause also ends when videoStopEvent ends the wait (a stop under way, or
    // the end of the movie): the threads are then resumed all the same, so that they can end.
    for (;;) {
        ResetEvent(resumeEvent);
        if (pauseRequest.load() == 0 || stopRequested.load() != 0) break;
        HANDLE handles[2] = {resumeEvent, videoStopEvent};
        const DWORD w = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (w != WAIT_OBJECT_0) break;
    }

    ClockResume();
    pausedClockMs.store(-1.0);
    if (prefetchSuspended) (void)movie.ResumePrefetch();
    if (suspendedStream != nullptr) ResumeThread(suspendedStream);
    if (suspendedFeeder != nullptr) ResumeThread(suspendedFeeder);
    // The sound plays again only once it has begun: a pause held before the first frame does
    // not start it early.
    if (soundIsPlayed && firstShown) (void)soundStream.Play();
    pausedAck.store(0);
}
