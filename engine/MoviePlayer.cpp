// The player's host operations: construction, probing, configuration, Play, the stop request,
// Stop, pause and resume, and the statistics. The start itself (display, decoder, sound, rings,
// events, threads) is in MoviePlayerStart.cpp; the thread gates in MoviePlayerThreads.cpp.
#include "engine/MoviePlayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "decoder/DecoderPlugin.h"
#include "engine/DebugLog.h"
#include "engine/PlayClock.h"
#include "sound/SoundBlock.h"

namespace {

// Words of the parameter block that another thread reads or writes during playback.
std::atomic_ref<int32_t> PauseWord(PlayerParams& params) {
    return std::atomic_ref<int32_t>(params.pauseRequest);
}

// How far Probe looks for the first sound chunk. It is normally the first chunk of the first
// frame; a movie that holds its sound back further is given a few frames and chunks, and the
// payload bytes skipped on the way are bounded, so that probing a hostile file (huge chunks
// before the sound, sound declared and never written) stays cheap.
constexpr int32_t kProbeFrames = 4;
constexpr int32_t kProbeChunks = 16;
constexpr int64_t kProbeSkipBytes = 8 << 20;

// Walks an open movie from its first frame to its first sound chunk and returns the frame rate
// that chunk implies, worked out as the stream scheduler does when the chunk starts the sound
// (the sample rate and the sound of 32 movie frames in the chunk; the default sound buffer
// geometry, which does not change the rate). 0 when there is no such chunk within the bound,
// the data ends or is malformed first, or the chunk implies no rate (fewer than 64 bytes).
float ProbeFirstSoundRate(MovieStream& movie) {
    const PlayerParams defaults;
    uint8_t scratch[4096];
    int64_t skipped = 0;
    int32_t chunks = 0;
    for (int32_t frame = 0; frame < kProbeFrames; ++frame) {
        if (movie.NextFrame() != OK) return 0.0f;
        while (movie.FrameExhausted() == 0) {
            if (++chunks > kProbeChunks) return 0.0f;
            if (movie.NextChunk() != OK) return 0.0f;
            if (IsSoundTag(movie.chunk.tag)) {
                const SoundBlockSizing sizing =
                    ComputeFirstSoundBlockSizing(movie.ChunkDataSize(), movie.channels, movie.sampleRate,
                                                 defaults.soundBufferChunks, defaults.soundSegments);
                return sizing.valid ? sizing.soundFramesPerSecond : 0.0f;
            }
            // A picture before the sound: its payload is read past (NextChunk has checked that
            // the file holds all of it).
            const int32_t stored = movie.ChunkStoredSize();
            skipped += stored;
            if (skipped > kProbeSkipBytes) return 0.0f;
            for (int32_t left = stored; left > 0;) {
                const int32_t n = std::min<int32_t>(left, static_cast<int32_t>(sizeof scratch));
                const ResultCode read = movie.ReadPayload(scratch, n);
                left -= n;
                if (read != OK && left > 0) return 0.0f;  // the file ended inside the payload
            }
            movie.AdvancePosition(stored);
            movie.ConsumeFrameBytes(stored);
            if (movie.AtDataEnd() != 0) return 0.0f;
        }
    }
    return 0.0f;
}

}  // namespace

MoviePlayer::MoviePlayer()
    : hostWindow(nullptr),
      hostWindowProc(nullptr),
      noticePrimary(nullptr),
      noticeBack(nullptr),
      hostInstance(nullptr),
      engineClass{},
      stateHandler(STATE_NONE),
      streamDoneEvent(nullptr),
      streamThread(nullptr),
      movieRect{},
      notifyMessage(-1),
      schedStatus(SCHED_RUN),
      bltFastFlags(0),
      framesSinceFirst(0),
      pausedAck(0),
      resumeEvent(nullptr),
      drainEvent(nullptr),
      feederThread(nullptr),
      firstBlockSent(0),
      adpcmState{},
      pcmBytesPerChunk(0),
      pcmSlotMinimum(0),
      soundBufferBytes(0),
      segmentBytes(0),
      presentationThread(nullptr),
      soundStopEvent(nullptr),
      feederFinished(0),
      videoStopEvent(nullptr),
      presentationFinished(0),
      streamStopEvent(nullptr),
      streamFinished(0),
      streamGate(THREAD_NOT_STARTED),
      feederGate(THREAD_NOT_STARTED),
      presentationGate(THREAD_NOT_STARTED),
      streamThreadId(0),
      feederThreadId(0),
      presentationThreadId(0),
      stopRequested(0),
      streamLoopLeft(0),
      soundPlayed(0),
      videoChunksQueued(0),
      soundDrained(0),
      soundTailSent(0),
      soundBytesBeforePicture(0),
      soundBytesQueued(0),
      soundBytesCommitted(0),
      soundGivenUp(0),
      soundBlocksHeld(0),
      decoderLoaded(0),
      framesShown(0),
      framesSkipped(0),
      dueWaits(0),
      framesDecoded(0),
      firstFrameMs(0),
      firstFrameSeen(0),
      lastDueMs(0.0),
      frameRateInUse(0.0f),
      pausedClockMs(-1.0),
      endCause(kEndCauseNone),
      streamEndGate(END_GATE_OPEN),
      feederEndGate(END_GATE_OPEN),
      soundGate(SOUND_MAY_PLAY),
      streamEndedEvent(nullptr),
      feederEndedEvent(nullptr),
      presentationEndedEvent(nullptr),
      finishPasses(0),
      startFrame(0),
      soundBytesToDrop(0),
      startSoundHeld(0),
      soundReadyEvent(nullptr),
      framesPassed(0),
      startDueMs(0.0),
      frameInHand(-1) {
    // A host that never calls Configure plays with all 19 words at 0.
    std::memset(static_cast<void*>(&params), 0, sizeof(params));
    engineClass.lpszClassName = nullptr;
    soundStream.Reset();
}

MoviePlayer::~MoviePlayer() {
    // A player destroyed during a playback (no Stop) ends its threads before anything they use
    // is freed, and then releases what Stop would: objects it created itself (never the host's),
    // so that no thread works on freed memory and no sound buffer keeps playing.
    if (streamDoneEvent != nullptr) {
        EndAllThreads();
        Stop();
    }
    CloseThreadHandles();
    ReleaseBuffers();
    // Stop and a failed start give the decoder back; a destroyed player is never left a user.
    if (decoderLoaded != 0) {
        (void)ReleaseDecoder();
        decoderLoaded = 0;
    }
    movie.Close();
}

ResultCode MoviePlayer::Probe(const char* fileName, PlayerParams* probeParams, int32_t* widthOut,
                              int32_t* heightOut) {
    // Until a movie has been read the size is 0 x 0, so that a failed probe never reports the
    // size of a movie this player probed before.
    if (widthOut != nullptr) *widthOut = 0;
    if (heightOut != nullptr) *heightOut = 0;
    if (fileName == nullptr) return ERR_CANNOT_OPEN;
    const ResultCode r = movie.Open(fileName, probeParams);
    if (r != OK) {
        // A header failure or an empty file leaves the file open; the probe holds nothing on.
        movie.Close();
        return r;
    }
    if (probeParams != nullptr) {
        if (movie.audioFlags != 0) {
            probeParams->soundEnabled = 1;
            probeParams->soundPaced = 1;
            probeParams->soundFramesPerSecond = ProbeFirstSoundRate(movie);
        } else {
            probeParams->soundEnabled = 0;
            probeParams->soundPaced = 0;
            probeParams->framesPerSecond = kDefaultFramesPerSecond;
            probeParams->soundFramesPerSecond = 0.0f;
        }
    }
    if (widthOut != nullptr) *widthOut = movie.header.width;
    if (heightOut != nullptr) *heightOut = movie.header.height;
    movie.Close();
    return OK;
}

void MoviePlayer::Configure(const PlayerParams* newParams) {
    if (newParams == nullptr) return;
    std::memcpy(static_cast<void*>(&params), newParams, sizeof(params));
}

void MoviePlayer::SanitizeParams() {
    const PlayerParams defaults;
    if (params.prefetchBlocks < 1) params.prefetchBlocks = defaults.prefetchBlocks;
    // The reader is given prefetchBlockKiB x 1024 bytes: a size whose product does not fit 32
    // bits would overflow there.
    if (params.prefetchBlockKiB < 1 || params.prefetchBlockKiB > INT32_MAX / 1024) {
        params.prefetchBlockKiB = defaults.prefetchBlockKiB;
    }
    // A frame rate of 0, below 0, infinite or not a number makes every due time unreachable.
    if (!std::isfinite(params.framesPerSecond) || !(params.framesPerSecond > 0.0f)) {
        params.framesPerSecond = defaults.framesPerSecond;
    }
    // One wait covers all segment events, so at most 64 segments.
    if (params.soundSegments < 1 || params.soundSegments > MAXIMUM_WAIT_OBJECTS) {
        params.soundSegments = defaults.soundSegments;
    }
    // A buffer of one segment would be refilled only once all of it has been heard, while the
    // looping buffer already plays its start again: the old sound would be heard before the new.
    // Two segments let one be filled while the other plays.
    if (params.soundSegments == 1) params.soundSegments = 2;
    if (params.soundBufferChunks < 1) params.soundBufferChunks = defaults.soundBufferChunks;
    // The presentation thread starts once the first segment is full; with more buffer chunks
    // than segments that segment needs more sound than the first sound chunk gives, and the
    // stream thread could stall on a full video ring before it comes.
    if (params.soundBufferChunks > params.soundSegments) params.soundBufferChunks = params.soundSegments;
    if (params.pcmRingSlots < 1) params.pcmRingSlots = defaults.pcmRingSlots;
    if (params.videoRingSlots < 1) params.videoRingSlots = defaults.videoRingSlots;
    // The frame surface ring starts with its previous surface at 0 and its current one at 1.
    if (params.frameSurfaces < 2) params.frameSurfaces = defaults.frameSurfaces;
}

ResultCode MoviePlayer::Play(const char* fileName, PlaybackHost* host) {
    return PlayFrom(fileName, host, 0);
}

ResultCode MoviePlayer::PlayFrom(const char* fileName, PlaybackHost* host, uint32_t firstFrame) {
    if (host == nullptr) return ERR_NO_HOST;
    // A playback still under way shares the movie, rings and events a new start would reuse:
    // it is stopped and released first.
    if (streamDoneEvent != nullptr) {
        EndAllThreads();
        Stop();
    }
    LogBegin();
    SanitizeParams();
    ResultCode r = movie.Open(fileName, &params);
    if (r != OK) {
        movie.Close();
        return r;
    }
    // Past the declared frames: the last one (none declared: the start).
    const uint32_t declared = movie.frameCount > 0 ? static_cast<uint32_t>(movie.frameCount) : 1u;
    startFrame = static_cast<int32_t>(firstFrame < declared ? firstFrame : declared - 1);
    r = StartPlayback(host);
    if (r != OK) UndoFailedStart();
    return r;
}

void MoviePlayer::NoteEnd(ResultCode why) {
    int32_t none = kEndCauseNone;
    endCause.compare_exchange_strong(none, why);
}

void MoviePlayer::RequestStop() {
    EndAllThreads();
}

void MoviePlayer::Stop() {
    if (streamDoneEvent == nullptr) return;
    // A held or requested pause would keep the movie from ever ending: stop it instead.
    if (PauseWord(params).load() != 0 || pausedAck.load() != 0) EndAllThreads();
    // Stop asks nothing else to end: either the movie has ended or the host stopped it.
    // The stream thread signals the event as it leaves its loop; a wait that cannot work (no
    // such event) returns at once, and the threads are ended below all the same.
    (void)WaitForSingleObject(streamDoneEvent, INFINITE);
    // After a stream error the consumers still wait on their rings: end them before anything
    // they use is closed or freed.
    EndAllThreads();
    movie.Close();
    // Neither release's failure (a cooperative level that cannot be set back) leaves anything
    // the stop could still do: the playback is over either way.
    (void)soundStream.Release();  // nothing to release when no sound was played
    ReleaseBuffers();
    (void)DDMgr::Release();
    if (decoderLoaded != 0) {
        (void)ReleaseDecoder();  // unloads it when this player was its last user
        decoderLoaded = 0;
    }
    if (engineClass.lpszClassName != nullptr) {
        UnregisterClassA(engineClass.lpszClassName, hostInstance);
        engineClass.lpszClassName = nullptr;
    }
}

void MoviePlayer::Pause() {
    PauseWord(params).store(1);
    // The presentation thread may be waiting for the next chunk, or after the last frame for the
    // end of the sound's tail, rather than at the top of a pass: the signal makes it look at the
    // request. Every wait that watches resumeEvent reads the request again, so the signal costs
    // the others only a second look.
    if (resumeEvent != nullptr) SetEvent(resumeEvent);
}

void MoviePlayer::Resume() {
    PauseWord(params).store(0);
    // The paused presentation thread resets resumeEvent and reads the request again before each
    // wait, so a signal sent before it began waiting, or when no pause was held, is never lost
    // and never ends a later pause.
    if (resumeEvent != nullptr) SetEvent(resumeEvent);
}

int32_t MoviePlayer::IsPaused() const {
    return pausedAck.load();
}

PlaybackStats MoviePlayer::Stats() const {
    PlaybackStats stats{};
    stats.framesShown = framesShown.load();
    stats.framesSkipped = framesSkipped.load();
    stats.framesDecoded = framesDecoded.load();
    stats.framesPassed = framesPassed.load();
    stats.playTimeMs = PlayTimeMs();
    stats.lastDueMs = static_cast<float>(lastDueMs.load());
    stats.paused = pausedAck.load();
    stats.framesPerSecond = frameRateInUse.load();
    stats.ended = streamLoopLeft.load();
    const int32_t cause = endCause.load();
    stats.endResult = (stats.ended != 0 && cause != kEndCauseNone) ? static_cast<ResultCode>(cause) : OK;
    return stats;
}

int32_t MoviePlayer::CurrentFrameIndex() const {
    return frameInHand.load();
}

double MoviePlayer::CurrentFrameDueMs() const {
    return lastDueMs.load();
}

double MoviePlayer::PlayTimeMs() const {
    if (firstFrameSeen.load() == 0) return 0.0;
    // The clock's reading is only corrected when a pause ends; meanwhile hosts see it stand.
    // The run since the first frame is the exact difference of two readings.
    const double paused = pausedClockMs.load();
    const uint32_t now = paused >= 0.0 ? static_cast<uint32_t>(paused) : ClockCount();
    return startDueMs.load() + static_cast<double>(static_cast<uint32_t>(now - firstFrameMs.load()));
}

float MoviePlayer::FrameRate() const {
    return frameRateInUse.load();
}

RECT MoviePlayer::MovieRect() const {
    return movieRect;
}

int32_t MoviePlayer::MovieFrameCount() const {
    return movie.frameCount;
}
