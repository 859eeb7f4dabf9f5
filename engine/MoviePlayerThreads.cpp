// Starting and ending the playback's threads. Each late-started thread (the sound feeder, the
// presentation thread) sits behind a start gate that its starter and a stop change atomically,
// so a stop waits exactly for the threads that were started and no thread starts after a stop.
// The end gates keep a pause and a thread's end apart, and the sound's gate keeps the sound's
// Plays apart from the stop that ends it.
#include <atomic>
#include <new>

#include "engine/DebugLog.h"
#include "engine/MoviePlayer.h"

namespace {

// What a gated thread starts with: its body and the player, handed over to the thread.
struct GatedStart {
    void (*body)(void*);
    void* player;
};

unsigned WINAPI RunGatedThread(void* argument) {
    const GatedStart start = *static_cast<GatedStart*>(argument);
    delete static_cast<GatedStart*>(argument);
    start.body(start.player);
    return 0;
}

// A thread that has set its ended event is joined before its handle is closed: the event is its
// last step in the engine, but the runtime's end of the thread runs after it, and a process that
// ends meanwhile (a host whose main returns right after Stop) can fault under Wine. The wait is
// for those last steps only; never on the calling thread, nor on one that has not ended.
void CloseThreadHandle(std::atomic<HANDLE>& handle, const std::atomic<int32_t>& finished,
                       const std::atomic<DWORD>& threadId) {
    HANDLE thread = handle.exchange(nullptr);
    if (thread == nullptr) return;
    if (finished.load() != 0 && threadId.load() != GetCurrentThreadId())
        (void)WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// Only when the wait for a thread's ended event cannot work: naps until its flag is set.
void NapWhile(const std::atomic<int32_t>& finished) {
    while (finished.load() == 0) Sleep(1);
}

}  // namespace

bool MoviePlayer::MovieHasSound() const {
    return movie.audioFlags != 0;
}

bool MoviePlayer::SoundPlayed() const {
    return soundPlayed != 0;
}

int32_t MoviePlayer::StartGatedThread(std::atomic<int32_t>& gate, std::atomic<int32_t>& finished,
                                      HANDLE ended, std::atomic<HANDLE>& handle, void (*body)(void*)) {
    int32_t expected = THREAD_NOT_STARTED;
    if (!gate.compare_exchange_strong(expected, THREAD_STARTED)) return THREAD_REFUSED;
    // _beginthreadex, not _beginthread: its handle stays open after the thread has ended, until
    // CloseThreadHandles, so a suspension or a resumption made with it never reaches a thread
    // that got the handle's value after this one ended (on Windows the C runtime closes a
    // _beginthread handle as its thread ends, and the value is reused).
    GatedStart* start = new (std::nothrow) GatedStart{body, this};
    const uintptr_t started = start != nullptr ? _beginthreadex(nullptr, 0, RunGatedThread, start, 0, nullptr)
                                               : static_cast<uintptr_t>(-1);
    if (started == static_cast<uintptr_t>(-1) || started == 0) {
        delete start;
        // The thread never runs: its flag and its event say so, so nobody waits for it.
        FinishThread(finished, ended);
        return -1;
    }
    handle.store(reinterpret_cast<HANDLE>(started));
    return THREAD_STARTED;
}

bool MoviePlayer::ThreadDone(const std::atomic<int32_t>& gate, const std::atomic<int32_t>& finished) {
    return gate.load() == THREAD_REFUSED || finished.load() != 0;
}

void MoviePlayer::FinishThread(std::atomic<int32_t>& finished, HANDLE ended) {
    finished.store(1);
    // On the event alone: whoever closes it waits for this signal first (EndThread), and
    // SetEvent holds the event for the whole call.
    if (ended != nullptr) SetEvent(ended);
}

bool MoviePlayer::WaitConsumersEnded(HANDLE stop) {
    for (;;) {
        HANDLE handles[3] = {stop, nullptr, nullptr};
        DWORD count = 1;
        if (!ThreadDone(feederGate, feederFinished)) handles[count++] = feederEndedEvent;
        if (!ThreadDone(presentationGate, presentationFinished)) handles[count++] = presentationEndedEvent;
        if (count == 1) return true;
        // A consumer's event is signalled just after its flag is set: it wakes this wait, and
        // the flag then reads set. The stop wins when both are set.
        const DWORD woken = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0) return false;
        if (woken == WAIT_FAILED) {
            if (WaitForSingleObject(stop, 1) == WAIT_OBJECT_0) return false;  // cannot sleep on them
        }
    }
}

void MoviePlayer::EndThread(std::atomic<int32_t>& gate, std::atomic<int32_t>& finished, HANDLE ended,
                            HANDLE stopEvent, const std::atomic<DWORD>& threadId) {
    // The stop event stays signalled, so a thread started after this still ends at its first wait.
    if (stopEvent != nullptr) SetEvent(stopEvent);
    int32_t expected = THREAD_NOT_STARTED;
    if (gate.compare_exchange_strong(expected, THREAD_REFUSED)) return;  // it will never run
    if (expected != THREAD_STARTED) return;
    // A call made on the thread itself (a host stopping inside a notification) must not wait
    // for its own end; the thread sees its stop event at its next wait.
    const DWORD id = threadId.load();
    if (id != 0 && id == GetCurrentThreadId()) return;
    // Signalled as the thread's last step, so its event also tells that it no longer touches
    // the player; nothing closes the event before this wait has seen it.
    if (ended == nullptr || WaitForSingleObject(ended, INFINITE) != WAIT_OBJECT_0) NapWhile(finished);
}

void MoviePlayer::EndAllThreads() {
    if (streamDoneEvent == nullptr) return;  // no playback was started
    // From here on no pause can begin, and one that is held ends: the presentation thread reads
    // stopRequested again after resetting resumeEvent and before every pause wait, so this
    // signal is never lost, and the threads it suspended run again and can end.
    stopRequested.store(1);
    // A stop asked before the stream ended is why it ends (unless an earlier cause is known).
    if (streamLoopLeft.load() == 0) NoteEnd(ERR_STOPPED);
    std::atomic_ref<int32_t>(params.pauseRequest).store(0);
    // The sound is over from here: the presentation thread, on its way out of a pause or at its
    // first frame, would otherwise play it again after the stop below.
    CloseSoundGate();
    if (resumeEvent != nullptr) SetEvent(resumeEvent);
    // Consumers first, each before its producer: sound feeder, presentation thread, stream.
    EndThread(feederGate, feederFinished, feederEndedEvent, soundStopEvent, feederThreadId);
    // The sound buffer exists once the feeder was started (it is created just before); its
    // result is not looked at (there is no buffer when the feeder never ran).
    if (feederGate.load() == THREAD_STARTED) (void)soundStream.Stop();
    EndThread(presentationGate, presentationFinished, presentationEndedEvent, videoStopEvent,
              presentationThreadId);
    EndThread(streamGate, streamFinished, streamEndedEvent, streamStopEvent, streamThreadId);
    CloseThreadHandles();
}

void MoviePlayer::CloseThreadHandles() {
    // Called once the presentation thread, the one that suspends and resumes the others, has
    // ended or is the caller, and once the threads that start others have ended: every start
    // has stored its handle by then.
    CloseThreadHandle(feederThread, feederFinished, feederThreadId);
    CloseThreadHandle(presentationThread, presentationFinished, presentationThreadId);
    CloseThreadHandle(streamThread, streamFinished, streamThreadId);
}

bool MoviePlayer::HoldThreadEnd(std::atomic<int32_t>& gate) {
    int32_t expected = END_GATE_OPEN;
    return gate.compare_exchange_strong(expected, END_GATE_HELD);
}

void MoviePlayer::LetGoThreadEnd(std::atomic<int32_t>& gate) {
    gate.store(END_GATE_OPEN);
    gate.notify_all();
}

void MoviePlayer::BeginThreadEnd(std::atomic<int32_t>& gate) {
    // A thread that finds its gate held is suspended by a pause, or about to be: it waits here,
    // as it would have stopped a moment earlier had the suspension come first, and ends once
    // the pause is over.
    int32_t state = gate.load();
    for (;;) {
        if (state == END_GATE_ENDED) return;
        if (state == END_GATE_OPEN) {
            if (gate.compare_exchange_weak(state, END_GATE_ENDED)) return;
            continue;
        }
        gate.wait(state);
        state = gate.load();
    }
}

bool MoviePlayer::WindowGone() const {
    return hostWindow != nullptr && !IsWindow(hostWindow);
}

void MoviePlayer::EndForLostDisplay() {
    AbortStream(ERR_DISPLAY_LOST);
    // The sound ends with the pictures: the end of the playback, which may be waiting for its
    // last segments to be heard, goes on at once.
    if (SoundPlayed()) GiveUpSound(nullptr);
    // The stream thread may be waiting for room in the video ring, where it would not see the
    // abort: every chunk is taken and dropped until it has seen it and ends this thread.
    while (videoRing.WaitReadable(videoStopEvent) == RING_WAIT_READY) {
        videoRing.ReleaseRead();
        SetEvent(drainEvent);
    }
}

bool MoviePlayer::PlaySoundUnlessEnded() {
    int32_t expected = SOUND_MAY_PLAY;
    if (!soundGate.compare_exchange_strong(expected, SOUND_STARTING)) return true;  // ended: nothing to play
    const ResultCode played = soundStream.Play();
    soundGate.store(SOUND_MAY_PLAY);
    soundGate.notify_all();
    return played == OK;
}

void MoviePlayer::LoseSound() {
    // A buffer that does not play never frees a segment: the feeder would wait for one for ever,
    // the stream thread for a free PCM slot behind it, and the end of the data for sound that is
    // never heard. The sound is given up instead, as when no sound buffer can be made.
    LogMessage("sound buffer does not play: playing on without sound");
    EndSound();
    if (soundStopEvent != nullptr) SetEvent(soundStopEvent);  // the feeder ends at its next wait
}

void MoviePlayer::CloseSoundGate() {
    int32_t state = soundGate.load();
    for (;;) {
        if (state == SOUND_ENDED) return;
        if (state == SOUND_MAY_PLAY) {
            if (soundGate.compare_exchange_weak(state, SOUND_ENDED)) return;
            continue;
        }
        soundGate.wait(state);  // a Play under way: one call, never held up by a pause
        state = soundGate.load();
    }
}

void MoviePlayer::EndSound() {
    CloseSoundGate();
    (void)soundStream.Stop();  // its result is not looked at (no buffer: nothing plays)
}
