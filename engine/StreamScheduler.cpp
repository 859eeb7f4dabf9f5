// The stream scheduler: the engine's producer, run by the stream thread as a state machine.
// It walks the movie frame by frame and chunk by chunk, queues every video chunk for the
// presentation thread, decodes every sound chunk at once into the PCM ring for the sound feeder,
// sizes the sound from the first sound chunk, and at the end drains and stops the consumers.
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "engine/DebugLog.h"
#include "engine/FrameNotice.h"
#include "engine/MoviePlayer.h"
#include "sound/SoundBlock.h"
#include "sound/SoundFeederThread.h"

namespace {

// Bytes the ring's write slot can hold (0 without slots).
int32_t WriteSlotCapacity(const ChunkRing& ring) {
    return ring.slots != nullptr ? ring.slots[ring.writeIndex].capacity : 0;
}

}  // namespace

// The sound device is there but the streaming buffer cannot be made (why): the pictures go on
// without sound, at the rate the sound implies, as for a movie whose sound is not played. From
// then on every sound chunk is read and dropped and the end drains as without sound.
ResultCode MoviePlayer::PlayOnWithoutSound(ResultCode why, float soundFramesPerSecond) {
    LogMessage("sound buffer cannot be created (%s) in SendFirstSoundBlock(): playing on without sound",
               ResultCodeName(why));
    soundPlayed.store(0);
    startSoundHeld = 0;
    std::atomic_ref<float>(params.framesPerSecond).store(soundFramesPerSecond);
    // The feeder never runs, so the presentation thread it would have started is started here
    // (starting at a later frame it runs already, and waits at the start frame for this word).
    int32_t expected = THREAD_NOT_STARTED;
    if (!feederGate.compare_exchange_strong(expected, THREAD_REFUSED)) return ERR_STOPPED;
    if (startFrame > 0) {
        SetEvent(soundReadyEvent);
        return OK;
    }
    const int32_t started = StartGatedThread(presentationGate, presentationFinished, presentationEndedEvent,
                                             presentationThread, PresentationThread);
    if (started == THREAD_REFUSED) return ERR_STOPPED;  // a stop came first
    if (started != THREAD_STARTED) AbortStream(ERR_THREAD_START);
    return OK;
}

void StreamThread(void* argument) {
    MoviePlayer* player = static_cast<MoviePlayer*>(argument);
    player->streamThreadId.store(GetCurrentThreadId());
    // Only a state returning ERR_STOPPED, or an abort, ends the loop: every other failure works
    // through the state and status the failing step has set.
    ResultCode r = player->RunState();
    while (r != ERR_STOPPED) {
        if (player->schedStatus.load() == SCHED_ABORT) break;
        r = player->RunState();
    }
    // The end begins: no pause suspends this thread from here on (one under way is waited for).
    MoviePlayer::BeginThreadEnd(player->streamEndGate);
    // Nothing ended it early: the data ended (a cause noted before, an abort or a stop, wins).
    player->NoteEnd(OK);
    // After an abort the consumers may still wait on their rings: they are ended before the
    // host hears of the end, so that no engine thread outlives NOTIFY_END.
    if (player->schedStatus.load() == SCHED_ABORT) player->EndConsumers();
    player->streamLoopLeft.store(1);
    SetEvent(player->streamDoneEvent);
    // A start that fails after this thread began (the presentation thread cannot be started)
    // ends it on the way out of Play, which reports the failure: the host hears of no end then.
    // The outcome is known before the host thread can wait for this thread.
    player->startOutcome.wait(MoviePlayer::START_UNDER_WAY);
    if (player->notifyMessage != -1 && player->startOutcome.load() == MoviePlayer::START_DONE) {
        FrameNotice notice{};
        notice.player = player;
        CallWindowProcA(player->hostWindowProc, player->hostWindow, static_cast<UINT>(player->notifyMessage),
                        NOTIFY_END, reinterpret_cast<LPARAM>(&notice));
    }
    // The last touch of the player: the host may destroy it as soon as this is seen.
    MoviePlayer::FinishThread(player->streamFinished, player->streamEndedEvent);
}

void MoviePlayer::EndConsumers() {
    // The stop events stay signalled: a consumer that has not started yet is refused, one that
    // runs ends at its next wait (the presentation thread after the frame in hand).
    if (soundStopEvent != nullptr) SetEvent(soundStopEvent);
    if (videoStopEvent != nullptr) SetEvent(videoStopEvent);
    int32_t notStarted = THREAD_NOT_STARTED;
    feederGate.compare_exchange_strong(notStarted, THREAD_REFUSED);
    notStarted = THREAD_NOT_STARTED;
    presentationGate.compare_exchange_strong(notStarted, THREAD_REFUSED);
    if (feederGate.load() == THREAD_STARTED) EndSound();  // for good: no late Play restarts it
    // A stop asked on a consumer's own thread (inside NOTIFY_FRAME) waits for this thread while
    // that consumer cannot end before it returns: the stop event this thread then sees ends the
    // wait, and that consumer ends by itself after the notification.
    (void)WaitConsumersEnded(streamStopEvent);
}

ResultCode MoviePlayer::RunState() {
    switch (stateHandler.load()) {
        case STATE_START:
            return StateStart();
        case STATE_FRAME:
            return StateFrame();
        case STATE_CHUNK:
            return StateChunk();
        case STATE_VIDEO:
            return StateVideo();
        case STATE_FINISH: {
            // The consumers still running are noted before the state looks at them: one that
            // ends after this note is waited for below, and its ended event, signalled by
            // then, sends the state round again at once. (Noted after the state, a consumer
            // that ended in between would be left out of the wait although the state saw it
            // running, and nothing would wake the wait.)
            const bool feederRuns = !ThreadDone(feederGate, feederFinished);
            const bool presentationRuns = !ThreadDone(presentationGate, presentationFinished);
            const ResultCode r = StateFinish();
            // The finishing state runs again when something it looks at changes: the
            // presentation thread signals drainEvent as it takes each chunk, the feeder as it
            // commits each segment and frees each PCM slot, an abort as it is noted; a
            // consumer's end signals its ended event, and a stop ends the wait. Nothing else
            // wakes the stream thread while the tail of the movie plays.
            finishPasses.fetch_add(1);
            if (r == OK && schedStatus.load() == SCHED_DRAIN) {
                HANDLE handles[4] = {streamStopEvent, drainEvent, nullptr, nullptr};
                DWORD count = 2;
                if (feederRuns) handles[count++] = feederEndedEvent;
                if (presentationRuns) handles[count++] = presentationEndedEvent;
                if (WaitForMultipleObjects(count, handles, FALSE, INFINITE) == WAIT_FAILED) {
                    (void)WaitForSingleObject(streamStopEvent, 1);  // cannot sleep on them: look again soon
                }
            }
            return r;
        }
        default:
            return ERR_STOPPED;
    }
}

void MoviePlayer::SetSchedule(int32_t state, int32_t status) {
    // An abort is final: the sound feeder may abort (the presentation thread could not start)
    // while this thread changes state, and its abort must not be overwritten.
    int32_t current = schedStatus.load();
    do {
        if (current == SCHED_ABORT) return;
    } while (!schedStatus.compare_exchange_weak(current, status));
    stateHandler.store(state);
}

void MoviePlayer::AbortStream(ResultCode why) {
    NoteEnd(why);
    stateHandler.store(STATE_FINISH);
    schedStatus.store(SCHED_ABORT);
    // The sound feeder aborts too: a stream thread asleep in the finishing state looks again.
    if (drainEvent != nullptr) SetEvent(drainEvent);
}

void MoviePlayer::CountSoundBeforePicture(int32_t bytes) {
    if (bytes > 0) soundBytesQueued += bytes;
    if (videoChunksQueued != 0 || bytes <= 0) return;
    // Until the sound plays, the feeder fills every segment of the buffer once and then waits:
    // the buffer takes exactly its segments' bytes. A block that ends past them stays in its
    // PCM slot (a block that ends with them is taken whole and released; an empty one is
    // released at once).
    soundBytesBeforePicture += bytes;
    const int64_t bufferTakes = static_cast<int64_t>(segmentBytes) * params.soundSegments;
    if (soundBytesBeforePicture > bufferTakes) ++soundBlocksHeld;
}

bool MoviePlayer::SoundStallsBeforePicture() const {
    // The blocks held are the latest ones published, so when there are as many as slots the
    // write slot is among them, and nothing frees it before a picture starts the sound.
    return videoChunksQueued == 0 && soundBlocksHeld >= pcmRing.count;
}

ResultCode MoviePlayer::StateStart() {
    SetSchedule(STATE_FRAME, SCHED_RUN);
    return OK;
}

void MoviePlayer::NoteDataEnd() {
    // The data ends: complete, cut by the file's end, or early, before the frames the header
    // declares (the reader's classification, which the tools share).
    const ResultCode ending = movie.DataEndResult();
    if (ending != OK) NoteEnd(ending);
    // Without a single picture nothing is shown, with the movie's sound or without it.
    if (videoChunksQueued == 0) NoteEnd(ERR_NO_PICTURES);
}

ResultCode MoviePlayer::StateFrame() {
    const ResultCode r = movie.NextFrame();
    if (r != OK) {
        NoteDataEnd();
        SetSchedule(STATE_FINISH, SCHED_DRAIN);
        return r;
    }
    SetSchedule(STATE_CHUNK, SCHED_RUN);
    return OK;
}

ResultCode MoviePlayer::StateChunk() {
    ResultCode r = movie.NextChunk();
    if (r != OK) {
        // A malformed chunk (an unknown tag, an impossible size or fill count) ends the data at
        // the chunks before it: nothing after it can be trusted, but everything read so far is
        // still shown and heard, and the playback ends as at the end of the data, with the
        // damage as its end result.
        if (r == ERR_BAD_CHUNK_TAG) {
            NoteEnd(ERR_BAD_CHUNK_TAG);
        } else {
            NoteDataEnd();
        }
        SetSchedule(STATE_FINISH, SCHED_DRAIN);
        return r;
    }
    if (IsSoundTag(movie.chunk.tag)) return HandleSoundChunk();

    // Video. With sound played nothing takes video chunks before the first sound chunk has
    // started the feeder; a movie that holds its sound back until the video ring is full (or
    // declares sound and has none) would stall here for ever, so it ends at once instead.
    if (SoundPlayed() && firstBlockSent == 0 && videoChunksQueued >= videoRing.count) {
        AbortStream(ERR_ADPCM);
        return ERR_STOPPED;
    }
    // The start frame's picture: the sound held back for it goes to the feeder first.
    if (startSoundHeld != 0 && videoChunksQueued >= startFrame && (r = ReleaseHeldSound()) != OK) return r;
    if (videoRing.WaitWritable(streamStopEvent) >= 1) return ERR_STOPPED;
    r = videoRing.ReserveWrite(movie.ChunkDataSize());
    if (r != OK) {
        AbortStream(r);
        return r;
    }
    SetSchedule(STATE_VIDEO, SCHED_RUN);
    return OK;
}

ResultCode MoviePlayer::StateVideo() {
    const ResultCode r = videoRing.FillWriteFromStream(movie);
    // Published by the fill, also at the end of the data.
    if (r == OK || r == ERR_END_OF_DATA) ++videoChunksQueued;
    if (r == ERR_END_OF_DATA) {
        NoteDataEnd();
        SetSchedule(STATE_FINISH, SCHED_DRAIN);
        return OK;
    }
    if (r != OK) {
        // A payload that could not be stored leaves the reader out of step with the file.
        AbortStream(r);
        return r;
    }
    videoRing.AdvanceWrite();
    SetSchedule(movie.FrameExhausted() ? STATE_FRAME : STATE_CHUNK, SCHED_RUN);
    return OK;
}

ResultCode MoviePlayer::HandleSoundChunk() {
    ResultCode r = soundChunk.Reserve(movie.ChunkDataSize());
    if (r != OK) {
        // Without room for the payload the reader would next take payload bytes for a chunk
        // header: the stream ends here.
        AbortStream(r);
        return r;
    }
    r = soundChunk.FillFromStream(movie);
    const bool lastData = (r == ERR_END_OF_DATA);
    if (r != OK && !lastData) {
        AbortStream(r);
        return r;
    }
    // A sound chunk that is the last data of the movie is decoded too, like every other one,
    // so that its sound is heard before the end.
    if (SoundPlayed()) {
        if (firstBlockSent != 0) {
            r = SendNextSoundBlock();
        } else {
            r = SendFirstSoundBlock();
            firstBlockSent = 1;
        }
        if (r != OK) return r;
    }
    if (lastData) {
        NoteDataEnd();
        SetSchedule(STATE_FINISH, SCHED_DRAIN);
        return OK;
    }
    SetSchedule(movie.FrameExhausted() ? STATE_FRAME : STATE_CHUNK, SCHED_RUN);
    return OK;
}

ResultCode MoviePlayer::SendFirstSoundBlock() {
    if (!MovieHasSound()) return OK;
    if (Adpcm_Init(ADPCM_LIBRARY_VERSION) != ADPCM_OK) {
        LogMessage("wrong adpcm version in SendFirstSoundBlock()");
        AbortStream(ERR_ADPCM);
        return ERR_ADPCM;
    }
    // The stream header is 32 bytes, read before anything else (a shorter chunk would have it
    // read past the chunk's data); a stream whose layout disagrees with the movie header would
    // have its blocks sized for one layout and decoded as the other.
    const int32_t opened =
        OpenSoundBlockStream(soundChunk.storage, soundChunk.length, movie.channels, &adpcmState);
    if (opened == SOUND_BLOCK_LAYOUT_MISMATCH) {
        LogMessage("adpcm stream is %s but the movie header says %s in SendFirstSoundBlock()",
                   adpcmState.stereo != 0 ? "stereo" : "mono", movie.channels == 2 ? "stereo" : "mono");
        AbortStream(ERR_ADPCM);
        return ERR_ADPCM;
    }
    if (opened == SOUND_BLOCK_SHORT_HEADER || opened == SOUND_BLOCK_BAD_HEADER) {
        LogMessage("adpcm error in SendFirstSoundBlock()");
        AbortStream(ERR_ADPCM);
        return ERR_ADPCM;
    }
    // The frame rate divides by a thirty-second of the ADPCM data behind the header: a first
    // chunk of fewer than 64 bytes (or sizes that do not fit 32 bits) can size no sound buffer.
    const SoundBlockSizing sizing = ComputeFirstSoundBlockSizing(
        soundChunk.length, movie.channels, movie.sampleRate, params.soundBufferChunks, params.soundSegments);
    if (opened != SOUND_BLOCK_OK || !sizing.valid) {
        AbortStream(ERR_ADPCM);
        return ERR_ADPCM;
    }
    pcmBytesPerChunk = sizing.pcmBytesPerChunk;
    // Frame n is heard n frame periods after the sound starts: n x (adpcmBytes / 32) x 4 PCM
    // bytes in, the PCM of one frame period at the rate the sizing gives.
    soundBytesToDrop = static_cast<int64_t>(startFrame) * ((sizing.adpcmBytes / 32) * 4);
    pcmSlotMinimum = sizing.pcmSlotMinimum;
    params.soundFramesPerSecond = sizing.soundFramesPerSecond;

    ResultCode r = pcmRing.ReserveWrite(pcmBytesPerChunk);
    if (r == OK) r = pcmRing.ReserveAll(pcmSlotMinimum);
    if (r != OK) {
        AbortStream(r);
        return r;
    }
    soundBufferBytes = sizing.soundBufferBytes;
    segmentBytes = sizing.segmentBytes;
    segmentRing.Attach(&soundStream);
    if ((r = segmentRing.Create(params.soundSegments, segmentBytes)) != OK)
        return PlayOnWithoutSound(r, sizing.soundFramesPerSecond);

    if ((r = pcmRing.ReserveWrite(sizing.firstBlockBytes)) != OK) {
        AbortStream(r);
        return r;
    }
    int32_t blockBytes = 0;
    if (FillSoundBlock(&adpcmState, soundChunk.storage + AQD_HEADER_BYTES, sizing.adpcmBytes, movie.channels,
                       pcmRing.WriteData(), WriteSlotCapacity(pcmRing), &blockBytes) != SOUND_BLOCK_OK) {
        AbortStream(ERR_ADPCM);
        return ERR_ADPCM;
    }
    if ((r = PublishSoundBlock(blockBytes)) != OK) return r;

    const int32_t started =
        StartGatedThread(feederGate, feederFinished, feederEndedEvent, feederThread, SoundFeederThread);
    if (started == THREAD_REFUSED) return ERR_STOPPED;             // a stop came first
    if (started != THREAD_STARTED) AbortStream(ERR_THREAD_START);  // the result stays OK
    return OK;
}

int32_t MoviePlayer::WaitForPcmSlot() {
    // The feeder is the PCM ring's only consumer: once it has ended (the sound was given up, or
    // a stop ends the threads one by one) no slot is freed any more, so its end wakes this wait
    // too. The stop first and the free slot second, so that each wins as in the ring's own wait.
    if (ThreadDone(feederGate, feederFinished)) return PCM_SLOT_NO_FEEDER;
    if (pcmRing.slots == nullptr) return PCM_SLOT_STOP;
    HANDLE handles[3] = {streamStopEvent, pcmRing.slots[pcmRing.writeIndex].emptyEvent, feederEndedEvent};
    if (handles[0] == nullptr || handles[1] == nullptr || handles[2] == nullptr) return PCM_SLOT_STOP;
    const DWORD woken = WaitForMultipleObjects(3, handles, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1) return PCM_SLOT_FREE;
    if (woken == WAIT_OBJECT_0 + 2) return PCM_SLOT_NO_FEEDER;
    return PCM_SLOT_STOP;  // the stop, or a wait that cannot work
}

ResultCode MoviePlayer::SendNextSoundBlock() {
    // Sound that runs ahead of the first picture by more than the sound buffer and the PCM
    // ring hold would wait here for ever: the sound starts with the first picture, which comes
    // only after this block. The playback ends at once instead: the movie has no picture to
    // show with all the sound the buffers hold.
    if (SoundStallsBeforePicture()) {
        AbortStream(ERR_NO_PICTURES);
        return ERR_STOPPED;
    }
    const int32_t slot = WaitForPcmSlot();
    if (slot == PCM_SLOT_STOP) return ERR_STOPPED;
    if (slot == PCM_SLOT_NO_FEEDER) return OK;  // nothing plays sound any more: the block is dropped
    int32_t frames = 0;
    int32_t bytes = 0;
    if (!ComputeNextSoundBlockSize(soundChunk.length, movie.channels, &frames, &bytes)) {
        AbortStream(ERR_ADPCM);
        return ERR_ADPCM;
    }
    const ResultCode r = pcmRing.ReserveWrite(bytes);
    if (r != OK) {
        AbortStream(r);
        return r;
    }
    // Decoded while the stream has frames; past its end the block is silence of its full size.
    int32_t blockBytes = 0;
    if (FillSoundBlock(&adpcmState, soundChunk.storage, soundChunk.length, movie.channels,
                       pcmRing.WriteData(), WriteSlotCapacity(pcmRing), &blockBytes) != SOUND_BLOCK_OK) {
        AbortStream(ERR_ADPCM);
        return ERR_ADPCM;
    }
    return PublishSoundBlock(blockBytes);
}

ResultCode MoviePlayer::PublishSoundBlock(int32_t blockBytes) {
    uint8_t* block = static_cast<uint8_t*>(pcmRing.WriteData());
    int32_t kept = blockBytes;
    if (soundBytesToDrop > 0 && block != nullptr) {
        const int32_t dropped = static_cast<int32_t>(soundBytesToDrop < kept ? soundBytesToDrop : kept);
        std::memmove(block, block + dropped, static_cast<size_t>(kept - dropped));
        kept -= dropped;
        soundBytesToDrop -= dropped;
    }
    if (startSoundHeld != 0) {
        if (kept > 0) {
            try {
                seekSound.insert(seekSound.end(), block, block + kept);
            } catch (const std::bad_alloc&) {
                AbortStream(ERR_NO_MEMORY);
                return ERR_NO_MEMORY;
            }
        }
        return OK;  // the write slot is not published: the next block is decoded into it again
    }
    if (kept == 0 && blockBytes > 0) return OK;  // all of it was before the start frame
    pcmRing.PublishWrite(kept);
    CountSoundBeforePicture(kept);
    return OK;
}

ResultCode MoviePlayer::ReleaseHeldSound() {
    startSoundHeld = 0;
    if (seekSound.empty()) return OK;
    const int32_t slot = WaitForPcmSlot();
    if (slot == PCM_SLOT_STOP) return ERR_STOPPED;
    if (slot == PCM_SLOT_NO_FEEDER) {
        std::vector<uint8_t>().swap(seekSound);  // nothing plays sound any more
        return OK;
    }
    const ResultCode r = pcmRing.ReserveWrite(static_cast<int32_t>(seekSound.size()));
    if (r != OK) {
        AbortStream(r);
        return r;
    }
    std::memcpy(pcmRing.WriteData(), seekSound.data(), seekSound.size());
    const int32_t bytes = static_cast<int32_t>(seekSound.size());
    std::vector<uint8_t>().swap(seekSound);
    pcmRing.PublishWrite(bytes);
    CountSoundBeforePicture(bytes);
    return OK;
}

ResultCode MoviePlayer::StateFinish() {
    // A stop signals this thread's event only once the consumers have ended, or have been left
    // to end by themselves because the stop was asked on one of them (a host stopping inside
    // NOTIFY_FRAME waits for this thread, while this state would wait for that consumer): the
    // drain ends here either way, as a ring wait would.
    if (WaitForSingleObject(streamStopEvent, 0) == WAIT_OBJECT_0) return ERR_STOPPED;
    if (schedStatus.load() != SCHED_DRAIN) return OK;
    if (SoundPlayed() && (firstBlockSent == 0 || videoChunksQueued == 0)) {
        // The movie declares sound and has none: no feeder and no presentation thread will
        // ever take the chunks. Or it has sound and no picture: the sound starts with the first
        // picture, so it would never be heard and its drain never end. Either way the playback
        // ends now instead of waiting for them.
        AbortStream(videoChunksQueued == 0 ? ERR_NO_PICTURES : ERR_ADPCM);
        return OK;
    }
    if (SoundPlayed() && videoChunksQueued <= startFrame && soundDrained == 0) {
        // The data ended before the start frame: no picture comes, so the sound, which starts
        // with it, is never played. What was held back for it is dropped and the sound ended.
        startSoundHeld = 0;
        std::vector<uint8_t>().swap(seekSound);
        EndSound();
        SetEvent(soundStopEvent);
        soundDrained = 1;
    }
    if (SoundPlayed() && soundTailSent == 0 && soundDrained == 0 && !ThreadDone(feederGate, feederFinished)) {
        // The feeder hands the buffer only whole segments, so the last sound of the movie would
        // stay in a segment left partly filled and never be heard: silence completes that
        // segment. Behind it comes one more segment of silence, the guard: the looping buffer
        // plays on past the last sound until the stop lands, and without the guard it would
        // play the next segment's sound from one loop earlier. The end waits for the sound, not
        // for the guard (see below), so the stop lands inside the guard's silence.
        const int32_t slot = WaitForPcmSlot();
        if (slot == PCM_SLOT_STOP) return ERR_STOPPED;
        const int64_t partial = segmentBytes > 0 ? soundBytesQueued % segmentBytes : 0;
        const int32_t tail = static_cast<int32_t>((partial == 0 ? 0 : segmentBytes - partial) + segmentBytes);
        if (slot == PCM_SLOT_FREE && pcmRing.ReserveWrite(tail) == OK) {
            std::memset(pcmRing.WriteData(), 0, static_cast<size_t>(tail));
            pcmRing.PublishWrite(tail);
            CountSoundBeforePicture(tail);
            soundTailSent = 2;  // the guard is queued
        } else {
            soundTailSent = 1;
        }
    }
    const bool guardQueued = soundTailSent == 2;
    if (SoundPlayed() && soundDrained == 0 && !ThreadDone(feederGate, feederFinished) &&
        (guardQueued ? soundBytesCommitted.load() >= soundBytesQueued : pcmRing.HasPending() == 0)) {
        // Every byte queued is in the buffer's segments (the count is the feeder's own, taken as
        // it commits; without a guard, which could not be queued, the ring's emptying has to
        // do). The last segment committed is the guard: the sound has been heard once every
        // other segment has been played, and the play cursor is then in the guard's silence.
        const int64_t committedSegments = segmentBytes > 0 ? soundBytesCommitted.load() / segmentBytes : 0;
        const int32_t guard = (guardQueued && committedSegments > 0 && segmentRing.count > 0)
                                  ? static_cast<int32_t>((committedSegments - 1) % segmentRing.count)
                                  : -1;
        WaitSoundPlayed(guard);  // or until the sound will not be played on (a lost buffer)
        EndSound();              // for good: a pause's resume does not play it again
        SetEvent(soundStopEvent);
        soundDrained = 1;
    }
    // The data has ended (this state drains), so once the presentation thread has taken every
    // chunk queued the frame in hand is the last one. Counted, not read from the ring: a chunk
    // without payload (a picture that repeats the one before) holds no bytes there, and ending
    // the thread before it takes such chunks would drop pictures, and with sound the first
    // picture, which starts the sound this drain waits for. The reader's end mark is not waited
    // for: a payload read that met the end of a truncated file ends the data without it, and
    // the frame count of the header may promise frames that never come.
    // Starting at a later frame, the frame in hand may be the start frame's picture, waiting for
    // the feeder to signal that the sound from there on is ready: the sound starts with that
    // picture, so ending the thread in that wait would leave the sound never played and this
    // drain waiting for it for ever. The picture is shown first; the feeder's next commit (or
    // its end, after which no signal can come) runs this state again.
    const bool startPictureWaits = startFrame > 0 && SoundPlayed() && soundDrained == 0 &&
                                   videoChunksQueued > startFrame && firstFrameSeen.load() == 0 &&
                                   !ThreadDone(feederGate, feederFinished);
    if (!ThreadDone(presentationGate, presentationFinished) && framesDecoded.load() >= videoChunksQueued &&
        !startPictureWaits) {
        SetEvent(videoStopEvent);  // the presentation thread ends after the frame in hand
    }
    const bool videoDone = ThreadDone(presentationGate, presentationFinished);
    if (SoundPlayed()) return (videoDone && ThreadDone(feederGate, feederFinished)) ? ERR_STOPPED : OK;
    return videoDone ? ERR_STOPPED : OK;
}
