// The presentation thread: the consumer of the video ring. It has each chunk decoded into the
// frame surface ring, paces the frames against the play clock, shows them (synchronous mode) or
// hands them to the host (NOTIFY_FRAME), skips late ones when asked, and carries out pauses.
#include <atomic>
#include <cmath>

#include "decoder/DecoderPlugin.h"
#include "engine/FrameNotice.h"
#include "engine/MoviePlayer.h"
#include "engine/PlayClock.h"
#include "platform/kernel/KernelDueWait.h"

#ifndef _WIN32
#include "platform/screens/Screen.h"
#endif

namespace {

// Pictures the screen replaced before it could take them (never on the system's own screen).
uint32_t ScreenReplacedPictures() {
#ifndef _WIN32
    return VvScreenReplacedPictures();
#else
    return 0;
#endif
}

}  // namespace

void PresentationThread(void* argument) {
    MoviePlayer* player = static_cast<MoviePlayer*>(argument);
    player->presentationThreadId.store(GetCurrentThreadId());
    player->RunPresentation();
    // The last touch of the player; the end of the playback wakes on the event.
    MoviePlayer::FinishThread(player->presentationFinished, player->presentationEndedEvent);
}

bool MoviePlayer::TakeFrameRate(float* framesPerSecondOut) {
    const bool soundIsPlayed = SoundPlayed();
    std::atomic_ref<float> framesPerSecondWord(params.framesPerSecond);
    if (soundIsPlayed) {
        framesPerSecondWord.store(params.soundFramesPerSecond);
    } else {
        std::atomic_ref<int32_t>(params.soundPaced).store(0);
    }
    // A rate that is not a positive finite number (a sound chunk that implies none) would make
    // every due time unreachable: such a rate is taken as the default rate.
    float framesPerSecond = framesPerSecondWord.load();
    if (!std::isfinite(framesPerSecond) || !(framesPerSecond > 0.0f))
        framesPerSecond = kDefaultFramesPerSecond;
    frameRateInUse.store(framesPerSecond);
    *framesPerSecondOut = framesPerSecond;
    return soundIsPlayed;
}

bool MoviePlayer::WaitForStartSound() {
    // The feeder signals once the first segment holds the sound from the start frame on; the
    // stream thread when no sound buffer can be made. A sound not played at all is not waited
    // for. The stop event first, so that it wins.
    if (!SoundPlayed()) return true;
    HANDLE handles[2] = {videoStopEvent, soundReadyEvent};
    return WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
}

void MoviePlayer::RunPresentation() {
    bool firstShown = false;
    // From the start the rate is known now: the feeder starts this thread once the first sound
    // chunk has sized the sound. Starting at a later frame this thread runs from the beginning,
    // and the rate is taken at the start frame.
    float framesPerSecond = 0.0f;
    bool soundIsPlayed = startFrame == 0 ? TakeFrameRate(&framesPerSecond) : false;

    // Due times are kept as milliseconds after the first frame and compared with the clock's
    // run since then (an exact integer difference of two readings), never as absolute readings:
    // a clock that reads days after the process began would leave a 32-bit float only a grain
    // of 16 ms or more there, and frames would be let go early or in pairs.
    uint32_t startCount = ClockCount();
    framesSinceFirst.store(0);
    for (;;) {
        if (WaitForChunk(firstShown) >= 1) break;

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
        // Counted before the end of the data is woken: it waits until every chunk queued has
        // been taken, by this count (a chunk without payload leaves no bytes in the ring to see).
        const int32_t index = framesDecoded.fetch_add(1);
        SetEvent(drainEvent);
        movie.CountFrame(1);

        if (index < startFrame) {
            // Before the start frame: decoded at once as the reference for the next picture,
            // neither paced nor shown.
            frameRing.Advance();
            framesPassed.fetch_add(1);
            continue;
        }
        if (!firstShown) {
            if (startFrame > 0) {
                if (!WaitForStartSound()) break;
                soundIsPlayed = TakeFrameRate(&framesPerSecond);
                startDueMs.store(startFrame * 1000.0 / framesPerSecond);
            }
            // The sound starts with the first frame.
            if (soundIsPlayed && !PlaySoundUnlessEnded()) LoseSound();
            startCount = ClockCount();
            firstShown = true;
            firstFrameMs.store(startCount);
            firstFrameSeen.store(1);
            framesSinceFirst.store(0);
            lastDueMs.store(startDueMs.load());
            frameInHand.store(index);
        } else {
            const int32_t n = framesSinceFirst.fetch_add(1) + 1;
            // Frame n after the first shown is due n frame periods after it was decoded; the
            // clock stops during pauses, so they do not count.
            const double dueMs = n * 1000.0 / framesPerSecond;
            // The frame's own due time and index are published once it is let go (shown or
            // skipped): a pause held while it waits leaves hosts the frame on the screen.
            const double frameDueMs = startFrame > 0 ? index * 1000.0 / framesPerSecond : dueMs;
            if (params.skipLateFrames != 0 && static_cast<uint32_t>(ClockCount() - startCount) > dueMs) {
                // Decoded and counted, and the reference for the next frame, but not shown.
                lastDueMs.store(frameDueMs);
                frameInHand.store(index);
                frameRing.Advance();
                framesSkipped.fetch_add(1);
                continue;
            }
            if (!WaitUntilDue(startCount, dueMs)) break;
            lastDueMs.store(frameDueMs);
            frameInHand.store(index);
        }
        if (WindowGone()) {
            EndForLostDisplay();  // nothing can be shown any more: the playback ends here
            break;
        }
        ShowFrame(length);
    }
    if (soundIsPlayed && firstShown) WaitForSoundTail();
}

int32_t MoviePlayer::WaitForChunk(bool firstShown) {
    // The ring's own wait, widened by resumeEvent so that a pause asked while the next chunk is
    // slow to come (the stream thread held up, or waiting for the sound to drain after the last
    // chunk) is carried out at once rather than when the chunk comes; Pause() signals it.
    for (;;) {
        // Reset before the request is read (in PausePass): a pause asked after that reading
        // signals the event again and is carried out at the next turn.
        ResetEvent(resumeEvent);
        // A stop ends the sound feeder first and signals videoStopEvent only once the feeder has
        // ended; the chunks still queued meanwhile are not taken, since every due wait ends at
        // once from the stop on and they would be shown one after the other, unpaced. Read
        // after the reset: a stop asked later signals resumeEvent and is seen at the next turn.
        if (stopRequested.load() != 0) return RING_WAIT_STOP;
        PausePass(firstShown, videoStopEvent);
        if (videoRing.slots == nullptr) return RING_WAIT_STOP;
        // The stop event first, so that it wins when both are set, as in the ring's wait.
        HANDLE handles[3] = {videoStopEvent, videoRing.slots[videoRing.readIndex].filledEvent, resumeEvent};
        if (handles[0] == nullptr || handles[1] == nullptr) return RING_WAIT_STOP;
        const DWORD woken = WaitForMultipleObjects(3, handles, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 + 1) return RING_WAIT_READY;
        if (woken != WAIT_OBJECT_0 + 2) return RING_WAIT_STOP;  // the stop, or a wait that cannot work
    }
}

bool MoviePlayer::WaitUntilDue(uint32_t startCount, double dueMs) {
    // The frame is let go at the first clock reading not below its due time. Until then the
    // thread sleeps in a timed wait on resumeEvent, which a stop signals (so a stop does not
    // wait out a frame period, which a very low frame rate could make endless: the frame is
    // shown at once and the stop is seen at the next ring wait). A Pause signals it too, and is
    // carried out here, before the frame is due: the frame waited for is shown only after the
    // resume, so a pause takes hold within the frame period under way, never a picture later.
    // A pause that ends in a stop shows no more pictures (false).
    // The clock reads whole milliseconds, so the first reading not below the due time is its
    // next whole millisecond: the wait sleeps until the timer shows that count, one wake-up
    // per frame, at the start of that millisecond.
    const uint32_t dueCount = startCount + static_cast<uint32_t>(std::ceil(dueMs));
    for (;;) {
        ResetEvent(resumeEvent);
        // Read after the reset: a stop or a pause that signalled before it is seen here, a
        // later one wakes the wait.
        if (stopRequested.load() != 0) return true;
        // A pause that is not carried out (the end of the playback has begun) leaves the frame
        // to be shown when due, as it would have been without the pause.
        if (std::atomic_ref<int32_t>(params.pauseRequest).load() != 0 && PausePass(true, videoStopEvent)) {
            if (stopRequested.load() != 0) return false;
            continue;
        }
        const double runMs = static_cast<uint32_t>(ClockCount() - startCount);
        if (runMs >= dueMs) return true;
        dueWaits.fetch_add(1);
        // The clock's timer count is taken again each turn: a pause in between moved it.
        (void)WaitForObjectUntilTimer(resumeEvent, ClockTimerCount(dueCount));
    }
}

void MoviePlayer::WaitForSoundTail() {
    // The movie's sound runs on after its last picture (the first sound chunk carries the sound
    // of many frames): the stream thread waits for that tail to be heard, then signals
    // soundStopEvent. This thread stays until then instead of ending with the pictures, so a
    // pause asked while the tail plays is carried out here, by the one code that pauses, and
    // the stream thread's drain wait needs no pause handling of its own (it is simply suspended
    // with the other threads). Pause() wakes this wait through resumeEvent.
    HANDLE handles[2] = {soundStopEvent, resumeEvent};
    for (;;) {
        // Reset before the request is read (in PausePass): a pause asked after that reading
        // signals the event again and is carried out at the next turn.
        ResetEvent(resumeEvent);
        PausePass(true, soundStopEvent);
        // The end of the sound wins over a pause asked at the same moment (lowest index).
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    }
}

void MoviePlayer::ShowFrame(int32_t chunkBytes) {
    const uint32_t replacedBefore = ScreenReplacedPictures();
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
    // Showing this frame replaced the previous frame's picture before the screen took it: that
    // frame never reached the screen, so it counts as skipped, and this one as shown.
    if (ScreenReplacedPictures() != replacedBefore && framesShown.load() > 0) {
        framesSkipped.fetch_add(1);
    } else {
        framesShown.fetch_add(1);
    }
}

bool MoviePlayer::PausePass(bool firstShown, HANDLE endEvent) {
    std::atomic_ref<int32_t> pauseRequest(params.pauseRequest);
    if (pauseRequest.load() == 0 || stopRequested.load() != 0) return false;

    // Acknowledge, then read the request and the stop again: a Resume or a stop that came
    // meanwhile either is seen here or sees the acknowledgement (all these accesses are
    // sequentially consistent), so none of them can miss the pause.
    pausedAck.store(1);
    if (pauseRequest.load() == 0 || stopRequested.load() != 0) {
        pausedAck.store(0);
        return false;
    }
    // The pause and the end of the playback exclude each other. Once the stream thread has
    // begun to end (it may be inside the host's NOTIFY_END, where a RequestStop must not find it
    // suspended), the pause is let go: the playback is over and nothing is suspended. Otherwise
    // the stream thread cannot begin its end until this pause has resumed it.
    if (!HoldThreadEnd(streamEndGate)) {
        pausedAck.store(0);
        return false;
    }
    pausedClockMs.store(ClockCount());
    ClockPause();
    (void)soundStream.Stop();
    // Only the threads actually suspended are resumed afterwards. Each is suspended only while
    // its end gate is held, so its handle still names it: a feeder that has already ended (the
    // sound drained before the last pictures) is left alone.
    const bool soundIsPlayed = SoundPlayed();
    HANDLE suspendedFeeder = nullptr;
    bool feederHeld = false;
    if (soundIsPlayed && HoldThreadEnd(feederEndGate)) {
        feederHeld = true;
        HANDLE feeder = feederThread.load();
        if (feeder != nullptr && SuspendThread(feeder) != static_cast<DWORD>(-1)) suspendedFeeder = feeder;
    }
    HANDLE suspendedStream = nullptr;
    HANDLE stream = streamThread.load();
    if (stream != nullptr && SuspendThread(stream) != static_cast<DWORD>(-1)) suspendedStream = stream;
    const bool prefetchSuspended = movie.SuspendPrefetch() != static_cast<DWORD>(-1);

    // Hold. resumeEvent is reset before the request is read again, so a resume signalled at
    // any moment either ends this wait or is seen by that reading; a stale signal only costs a
    // second look. A pause also ends when endEvent ends the wait (a stop under way): the
    // threads are then resumed all the same, so that they can end.
    for (;;) {
        ResetEvent(resumeEvent);
        if (pauseRequest.load() == 0 || stopRequested.load() != 0) break;
        HANDLE handles[2] = {resumeEvent, endEvent};
        const DWORD w = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (w != WAIT_OBJECT_0) break;
    }

    ClockResume();
    pausedClockMs.store(-1.0);
    if (prefetchSuspended) (void)movie.ResumePrefetch();
    if (suspendedStream != nullptr) ResumeThread(suspendedStream);
    if (suspendedFeeder != nullptr) ResumeThread(suspendedFeeder);
    // The sound plays again only once it has begun (a pause held before the first frame does
    // not start it early), and only while it has not ended: after the drain or a stop request
    // the looping buffer holds nothing but sound already heard.
    if (soundIsPlayed && firstShown && !PlaySoundUnlessEnded()) LoseSound();
    pausedAck.store(0);
    // Last: the threads may end from here on (the acknowledgement is withdrawn first, so an end
    // notice never finds the playback paused).
    if (feederHeld) LetGoThreadEnd(feederEndGate);
    LetGoThreadEnd(streamEndGate);
    return true;
}
