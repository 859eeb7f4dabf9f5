// The stream scheduler: the engine's producer, run by the stream thread as a state machine.
// It walks the movie frame by frame and chunk by chunk, queues every video chunk for the
// presentation thread, decodes every sound chunk at once into the PCM ring for the sound feeder,
// sizes the sound from the first sound chunk, and at the end drains and stops the consumers.
#include <atomic>
#include <cstring>

#include "engine/DebugLog.h"
#include "engine/FrameNotice.h"
#include "engine/MoviePlayer.h"
#include "engine/SoundBlockSizing.h"
#include "sound/SoundFeederThread.h"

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
    player->streamLoopLeft.store(1);
    SetEvent(player->streamDoneEvent);
    if (player->notifyMessage != -1) {
        FrameNotice notice{};
        notice.player = player;
        CallWindowProcA(player->hostWindowProc, player->hostWindow, static_cast<UINT>(player->notifyMessage),
                        NOTIFY_END, reinterpret_cast<LPARAM>(&notice));
    }
    // The last touch of the player: the host may destroy it as soon as this is seen.
    player->streamFinished.store(1);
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
            const ResultCode r = StateFinish();
            // The finishing state is polled until the consumers have drained; a 1 ms nap
            // between runs costs at most a millisecond at the end and spares a processor.
            if (r == OK && schedStatus.load() == SCHED_DRAIN) Sleep(1);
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
}

void MoviePlayer::CountSoundBeforePicture(int32_t bytes) {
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

ResultCode MoviePlayer::StateFrame() {
    const ResultCode r = movie.NextFrame();
    if (r != OK) {
        SetSchedule(STATE_FINISH, SCHED_DRAIN);
        return r;
    }
    SetSchedule(STATE_CHUNK, SCHED_RUN);
    return OK;
}

ResultCode MoviePlayer::StateChunk() {
    ResultCode r = movie.NextChunk();
    if (r != OK) {
        SetSchedule(STATE_FINISH, r == ERR_BAD_CHUNK_TAG ? SCHED_ABORT : SCHED_DRAIN);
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
    // The stream header is 32 bytes, read before anything else: a shorter chunk would have it
    // read past the chunk's data.
    if (soundChunk.length < AQD_HEADER_BYTES || soundChunk.storage == nullptr ||
        Adpcm_OpenStream(soundChunk.storage, &adpcmState) != ADPCM_OK) {
        LogMessage("adpcm error in SendFirstSoundBlock()");
        AbortStream(ERR_ADPCM);
        return ERR_ADPCM;
    }
    // The frame rate divides by a thirty-second of the ADPCM data behind the header: a first
    // chunk of fewer than 64 bytes (or sizes that do not fit 32 bits) can size no sound buffer.
    const SoundBlockSizing sizing = ComputeFirstSoundBlockSizing(
        soundChunk.length, movie.channels, movie.sampleRate, params.soundBufferChunks, params.soundSegments);
    if (!sizing.valid) {
        AbortStream(ERR_ADPCM);
        return ERR_ADPCM;
    }
    pcmBytesPerChunk = sizing.pcmBytesPerChunk;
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
    if ((r = segmentRing.Create(params.soundSegments, segmentBytes)) != OK) {
        AbortStream(r);
        return r;
    }

    if ((r = pcmRing.ReserveWrite(sizing.firstBlockBytes)) != OK) {
        AbortStream(r);
        return r;
    }
    int16_t* out = reinterpret_cast<int16_t*>(pcmRing.WriteData());
    int32_t missing = 0;
    if (Adpcm_Decode(&out, &adpcmState, sizing.firstBlockFrames, &missing) != ADPCM_OK) {
        AbortStream(ERR_ADPCM);
        return ERR_ADPCM;
    }
    if (missing > 0) std::memset(out, 0, static_cast<size_t>(missing) * movie.channels * 2);
    pcmRing.PublishWrite(sizing.firstBlockBytes);
    CountSoundBeforePicture(sizing.firstBlockBytes);

    const int32_t started = StartGatedThread(feederGate, feederFinished, feederThread, SoundFeederThread);
    if (started == THREAD_REFUSED) return ERR_STOPPED;             // a stop came first
    if (started != THREAD_STARTED) AbortStream(ERR_THREAD_START);  // the result stays OK
    return OK;
}

ResultCode MoviePlayer::SendNextSoundBlock() {
    // Sound that runs ahead of the first picture by more than the sound buffer and the PCM
    // ring hold would wait here for ever: the sound starts with the first picture, which comes
    // only after this block. The playback ends at once instead.
    if (SoundStallsBeforePicture()) {
        AbortStream(ERR_ADPCM);
        return ERR_STOPPED;
    }
    if (pcmRing.WaitWritable(streamStopEvent) >= 1) return ERR_STOPPED;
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
    int16_t* out = reinterpret_cast<int16_t*>(pcmRing.WriteData());
    if (adpcmState.framesLeft != 0) {
        adpcmState.data = soundChunk.storage;
        int32_t missing = 0;
        if (Adpcm_Decode(&out, &adpcmState, frames, &missing) != ADPCM_OK) {
            AbortStream(ERR_ADPCM);
            return ERR_ADPCM;
        }
        if (missing > 0) std::memset(out, 0, static_cast<size_t>(missing) * movie.channels * 2);
    } else {
        // Sound past the end of the stream is silence of the chunk's full size.
        std::memset(out, 0, static_cast<size_t>(bytes));
    }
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
        AbortStream(ERR_ADPCM);
        return OK;
    }
    if (SoundPlayed() && soundTailSent == 0 && !ThreadDone(feederGate, feederFinished)) {
        // The feeder hands the buffer only whole segments, so the last sound of the movie would
        // stay in a segment left partly filled and never be heard. A block of silence one
        // segment long completes that segment; what is left of the silence is not waited for.
        if (pcmRing.WaitWritable(streamStopEvent) >= 1) return ERR_STOPPED;
        if (pcmRing.ReserveWrite(segmentBytes) == OK) {
            std::memset(pcmRing.WriteData(), 0, static_cast<size_t>(segmentBytes));
            pcmRing.PublishWrite(segmentBytes);
        }
        soundTailSent = 1;
    }
    if (SoundPlayed() && soundDrained == 0 && !ThreadDone(feederGate, feederFinished) &&
        pcmRing.HasPending() == 0) {
        // Every committed segment is heard before the feeder ends and the sound stops.
        (void)segmentRing.WaitAllPlayed(soundStopEvent);
        EndSound();  // for good: a pause's resume does not play it again
        SetEvent(soundStopEvent);
        soundDrained = 1;
    }
    // The data has ended (this state drains), so once the ring holds no untaken chunk the
    // frame in hand is the last one. Its reader's end mark is not waited for: a payload read
    // that met the end of a truncated file ends the data without it, and the frame count of the
    // header may promise frames that never come.
    if (!ThreadDone(presentationGate, presentationFinished) && videoRing.HasPending() == 0) {
        SetEvent(videoStopEvent);  // the presentation thread ends after the frame in hand
    }
    const bool videoDone = ThreadDone(presentationGate, presentationFinished);
    if (SoundPlayed()) return (videoDone && ThreadDone(feederGate, feederFinished)) ? ERR_STOPPED : OK;
    return videoDone ? ERR_STOPPED : OK;
}
