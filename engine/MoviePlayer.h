// The engine object a host creates for one playback. It is the display manager (it derives
// from DDMgr) and owns everything a playback needs: the sound stream, the movie reader, the
// rings that carry chunks between the engine's threads, the frame surfaces, the events and the
// threads. Host operations run on the host's thread; the scheduler states run on the stream
// thread, and the presentation and sound feeder threads meet the player through its events and
// its atomic words.
#pragma once

// A host may include <X11/Xlib.h> (macro DisplayWidth) or <curses.h> (macro OK) before this
// header: their macros are set aside while it is read and restored at its end.
#pragma push_macro("DisplayWidth")
#pragma push_macro("OK")
#undef DisplayWidth
#undef OK

#include <atomic>
#include <cstdint>
#include <vector>

#include "buffers/ChunkBuffer.h"
#include "buffers/ChunkRing.h"
#include "display/DDMgr.h"
#include "display/FrameSurfaceRing.h"
#include "engine/FrameNotice.h"
#include "engine/PlaybackHost.h"
#include "engine/PlaybackStats.h"
#include "engine/PlayerParams.h"
#include "engine/ResultCode.h"
#include "platform/win32.h"
#include "sound/Adpcm.h"
#include "sound/SoundSegmentRing.h"
#include "sound/SoundStream.h"
#include "stream/MovieStream.h"

// Scheduler status values.
enum : int32_t {
    SCHED_RUN = 0,    // reading the movie
    SCHED_DRAIN = 2,  // the data has ended; the finishing state waits for the consumers
    SCHED_ABORT = 5,  // a fatal stream error: the stream thread leaves its loop at once
};

// The scheduler's states: the value of stateHandler names the state operation to run next.
enum : int32_t {
    STATE_NONE = 0,
    STATE_START = 1,   // MoviePlayer::StateStart
    STATE_FRAME = 2,   // MoviePlayer::StateFrame
    STATE_CHUNK = 3,   // MoviePlayer::StateChunk
    STATE_VIDEO = 4,   // MoviePlayer::StateVideo
    STATE_FINISH = 5,  // MoviePlayer::StateFinish
};

// Start gate of an engine thread. The starter moves it from NOT_STARTED to STARTED before it
// starts the thread, a stop moves it from NOT_STARTED to REFUSED; whichever comes first wins,
// so a stop never waits for a thread that will never run, and a thread refused by a stop is
// never started later.
enum : int32_t {
    THREAD_NOT_STARTED = 0,
    THREAD_STARTED = 1,
    THREAD_REFUSED = 2,
};

// End gate of a thread that a pause suspends (the stream thread, the sound feeder). The pausing
// presentation thread holds it (OPEN to HELD) from before it suspends the thread until after it
// has resumed it; the thread closes it (OPEN to ENDED) as its end begins, waiting while it is
// held. So a thread is only ever suspended or resumed while it cannot end, its handle is valid
// for both calls (the C runtime closes it when the thread ends), and no pause suspends a thread
// whose end has begun: the stream thread is never held inside NOTIFY_END.
enum : int32_t {
    END_GATE_OPEN = 0,
    END_GATE_HELD = 1,
    END_GATE_ENDED = 2,
};

// The sound's gate, between the presentation thread's Plays (the first frame, the way out of a
// pause) and the stop that ends the sound for good (the drain after the last sound, a stop
// request): a Play under way is let finish before that stop, and none is made after it.
enum : int32_t {
    SOUND_MAY_PLAY = 0,
    SOUND_STARTING = 1,  // the presentation thread is in SoundStream::Play
    SOUND_ENDED = 2,
};

// Thread bodies, each started with the player as its only argument.
void StreamThread(void* player);        // the stream scheduler (engine/StreamScheduler.cpp)
void PresentationThread(void* player);  // decoding, pacing, showing (engine/PresentationThread.cpp)

// The engine window's procedure, for the class "_VVWC_" (engine/EngineWindowProc.cpp).
LRESULT CALLBACK EngineWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

class MoviePlayer : public DDMgr {
public:
    // -----------------------------------------------------------------------------------------
    // Host operations (host's thread)
    // -----------------------------------------------------------------------------------------

    // An empty player whose parameter copy is all zeros (a host that never calls Configure
    // plays with the zeros, which Play replaces by workable values, see Play).
    MoviePlayer();
    // Closes the movie. A playback still under way (no Stop) is stopped first, as RequestStop
    // and Stop would: its threads are ended before anything they use is freed, and what the
    // engine created for it is released (what the host lent is never released).
    ~MoviePlayer();

    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Opens the movie, reports its frame size (either pointer may be null) and adjusts params
    // to it, then closes it. With sound: soundEnabled = soundPaced = 1, and soundFramesPerSecond
    // = the frame rate the first sound chunk implies, worked out as the stream scheduler does
    // when that chunk starts the sound (sample rate and the sound of 32 movie frames in the
    // chunk); 0 when the chunk implies none (fewer than 64 bytes) or is not among the first few
    // frames and chunks, which is all the probe reads. A host that plays such a movie without
    // its sound sets framesPerSecond to this rate to keep the movie's pace (a playback with
    // sound paces by the rate itself). Without sound: soundEnabled = soundPaced = 0,
    // framesPerSecond kDefaultFramesPerSecond and soundFramesPerSecond 0. framesPerSecond is
    // left alone for a movie with sound.
    // Results: OK; ERR_CANNOT_OPEN for no file name; otherwise any failure of
    // MovieStream::Open (ERR_CANNOT_OPEN for a missing file, ERR_SEEK for an empty one,
    // ERR_FILE_TOO_LARGE, ERR_BAD_HEADER, ERR_BAD_FORMAT, ERR_BAD_DEPTH, ERR_BAD_WIDTH, ...).
    // On any failure the size reported is 0 x 0, params is not changed and nothing stays open.
    // Not during a playback.
    ResultCode Probe(const char* fileName, PlayerParams* params, int32_t* widthOut, int32_t* heightOut);

    // Copies the 19 words of params (ignored when null) into the player's copy.
    void Configure(const PlayerParams* params);

    // Opens the movie and starts playback for host (see StartPlayback). Before opening, words
    // of the player's copy outside their ranges are replaced (framesPerSecond not a positive
    // finite number: kDefaultFramesPerSecond; slot counts below 1, soundSegments outside 1..64,
    // soundBufferChunks below 1, frameSurfaces below 2, prefetch sizes below 1 or too large:
    // their defaults; soundSegments 1: 2, since a single segment cannot be refilled while it
    // plays; soundBufferChunks above soundSegments: soundSegments, so the first sound segment
    // can be filled from the first sound chunk alone). A failed Play undoes what it set up: display
    // manager objects, the engine's window and class, the decoder, the sound stream, rings and
    // the open movie; Stop then has nothing left to do. A playback still under way on this
    // player is stopped and released first.
    // Host's thread only, never from inside a notification: the notifying thread still uses
    // this playback after the call returns (a host that loops a movie plays it again from its
    // message loop once NOTIFY_END has come, after Stop).
    // Results: ERR_NO_HOST, any code of MovieStream::Open or of StartPlayback.
    ResultCode Play(const char* fileName, PlaybackHost* host);

    // Play, starting at frame startFrame (counted from 0) instead of the first: Play(f, h) is
    // PlayFrom(f, h, 0). Every picture is predicted from the one before and the sound's decoder
    // state runs through the whole stream, so the stream and presentation threads decode
    // everything before startFrame at full speed, without showing a picture or playing a sound;
    // the play clock then starts at startFrame's due time with the sound in step (the sound
    // heard from there is the sound a playback from the start hears from that frame on).
    // CurrentFrameIndex counts on from startFrame, PlayTimeMs and CurrentFrameDueMs read
    // startFrame x 1000 / fps there, and the frames passed over are counted in
    // Stats().framesPassed, neither shown nor skipped. A startFrame at or past the number of
    // frames the header declares is taken as its last frame (a seek past the end shows the
    // last picture rather than nothing); a movie whose data ends before startFrame ends
    // without a picture, as at the end of its data.
    // Results: as Play.
    ResultCode PlayFrom(const char* fileName, PlaybackHost* host, uint32_t startFrame);

    // Makes every engine thread of the playback end and waits until each that was started has
    // ended: a pause is ended first, then the sound feeder, the presentation thread and the
    // stream thread are stopped in this order. Threads not yet started are refused, so none is
    // started later. Safe at any time, twice, after the end, and before or without a Play.
    // Not from inside a notification (it would wait for the notifying thread; a call made there
    // anyway does not wait for the calling thread itself).
    void RequestStop();

    // Waits until the stream has ended (a playback held paused is stopped instead, as a paused
    // movie never ends), ends any consumer thread that still runs (after a stream error), then
    // closes the movie and releases the sound stream, rings, surfaces, display manager objects,
    // the decoder and the engine window class; returns at once when nothing was started.
    // Host's thread only, never from inside a notification (it would wait for the notifying
    // thread to end).
    void Stop();

    // -----------------------------------------------------------------------------------------
    // Pause and statistics for hosts (host's thread; the queries any thread)
    // -----------------------------------------------------------------------------------------

    // Asks the presentation thread to pause: at once while it waits for the next chunk or, after
    // the last frame, for the sound's tail to end; otherwise before its next frame (before the
    // first frame when it has not shown one yet). The pause stops the sound and the play clock
    // and holds the other engine threads. Not carried out once the playback has begun to end.
    // Safe at any time; twice is once.
    void Pause();
    // Ends a pause, requested or held: clears the request and wakes the paused presentation
    // thread. After Resume returns, playback is paused for at most the pass under way. Safe at
    // any time, also before the pause was acknowledged and together with a stop.
    void Resume();
    // 1 while the presentation thread holds playback paused (the pause is acknowledged).
    int32_t IsPaused() const;
    // The playback's figures so far.
    PlaybackStats Stats() const;
    // Inside NOTIFY_FRAME (presentation thread), or after the frame, from any thread: the index
    // of the frame being shown, counted from 0 over all video chunks (skipped frames included,
    // so gaps between two notifications are the frames skipped), and its due time in play-clock
    // milliseconds after the first frame (0 for the first frame; frame n is due n x 1000 / fps,
    // exactly, whatever the play clock reads). -1 / 0 before the first frame. While paused, the
    // frame on the screen (the next one, decoded already, waits for the resume). After a
    // skipped frame, that frame.
    int32_t CurrentFrameIndex() const;
    double CurrentFrameDueMs() const;
    // Play-clock milliseconds since the first frame was decoded (0 before it; stands still
    // while paused); after PlayFrom, the start frame's due time is added, so the clock reads
    // as it would have in a playback from the first frame.
    double PlayTimeMs() const;
    // Frames per second the presentation thread paces by (0 until it has started).
    float FrameRate() const;
    // Where a frame is in its frame surface: (0, 0, frame width, frame height) of the movie being
    // played (after a Play; kept after the end). The rectangle a host copies at NOTIFY_FRAME.
    RECT MovieRect() const;
    // The number of frames the movie's header declares (after a Play; kept after the end, 0
    // before), for a host that compares it with the frames shown and skipped.
    int32_t MovieFrameCount() const;

private:
    // The engine's own threads and their helpers work on the members below; hosts use only
    // the operations above (and the display manager's).
    friend void StreamThread(void* player);
    friend void PresentationThread(void* player);
    friend void SoundFeederThread(void* player);
    friend class SoundFeeder;            // the sound feeder's steps (sound/SoundFeederThread.cpp)
    friend struct MoviePlayerInternals;  // tests that look inside a playback

    // -----------------------------------------------------------------------------------------
    // Playback start (host's thread, called by Play)
    // -----------------------------------------------------------------------------------------

    // Sets up the display manager, the decoder, the sound stream, the rings and surfaces, the
    // events and the threads for host, in the order of the engine's start; notification mode
    // returns at once, synchronous mode (notify message -1) pumps the calling thread's messages
    // until the stream has ended. On failure, what was allocated for the threads is released.
    ResultCode StartPlayback(PlaybackHost* host);
    // StartPlayback's steps, in their order (each stops the start at its first failure).
    void ResetPlaybackState();
    void TakeHostRecord(PlaybackHost* host);
    ResultCode RegisterEngineClass();
    ResultCode AttachHostDisplay(PlaybackHost* host);
    ResultCode SetUpScreen();
    ResultCode LoadDecoderForDisplay();
    ResultCode SetUpSoundStream(PlaybackHost* host);
    ResultCode SetUpBuffers();
    ResultCode CreatePlaybackEvents();
    ResultCode StartEngineThreads();
    void PumpUntilStreamEnded();
    // Creates the rings and surfaces: videoSlots video slots, pcmSlots PCM slots (sound played
    // only), surfaces frame surfaces; undoes its own steps on failure.
    ResultCode AllocateBuffers(int32_t videoSlots, int32_t pcmSlots, int32_t surfaces);
    // Ends any thread of the playback that still runs, then closes the playback's events and
    // releases every ring, buffer and surface. Nothing when no playback events exist.
    void ReleaseBuffers();

    // -----------------------------------------------------------------------------------------
    // Stream scheduler (stream thread; engine/StreamScheduler.cpp)
    // -----------------------------------------------------------------------------------------

    ResultCode StateStart();
    ResultCode StateFrame();
    ResultCode StateChunk();
    ResultCode StateVideo();
    ResultCode StateFinish();
    ResultCode HandleSoundChunk();
    ResultCode SendFirstSoundBlock();
    ResultCode SendNextSoundBlock();
    // Hands the block of blockBytes just decoded into the PCM ring's write slot on. Starting at a
    // later frame, the sound before that frame is dropped first, and what follows it is held
    // back (gathered in seekSound) until the start frame's picture is queued, so that it reaches
    // the feeder as one block, as the first sound chunk does from the start.
    ResultCode PublishSoundBlock(int32_t blockBytes);
    // Publishes the sound held back for the start frame (nothing when none is held).
    ResultCode ReleaseHeldSound();
    // The sound device is there but the streaming buffer cannot be made (why): the pictures go
    // on without sound, at soundFramesPerSecond.
    ResultCode PlayOnWithoutSound(ResultCode why, float soundFramesPerSecond);

    // A sound buffer lost during the playback (engine/MoviePlayerSoundLoss.cpp). A lost buffer
    // plays nothing and signals no segment, and DirectSound tells of it only when asked: the
    // feeder and the end of the playback look at the buffer whenever no segment has been played
    // for SoundLookMs. The feeder restores a lost buffer and fills it again; one that cannot be
    // restored is given up (GiveUpSound): the pictures go on at the movie's rate on the play
    // clock, the rest of the sound is dropped, and the playback ends as it would have.
    DWORD SoundLookMs() const;
    // Why the sound will not be played on (it was given up, the buffer is lost, or, with the
    // sound begun and no pause held or asked, it has stopped), in words for the log; null while
    // it plays on.
    const char* SoundWillNotPlayOn();
    // One look, made after no segment has been played for SoundLookMs: the reason, once it is
    // decided (a lost buffer at once, a stopped one at the second look in a row, counted in
    // stoppedLooks), else null.
    const char* LookAtSound(int32_t* stoppedLooks);
    // The end of the playback (stream thread): waits until every committed segment but except
    // (the silent guard) has been played, the sound's stop is signalled, or the sound will not
    // be played on (it is then given up).
    void WaitSoundPlayed(int32_t except);
    // The sound is over for this playback: logged once (why; nothing when null), the sound ended
    // for good, every segment freed so that no wait for one goes on, and the rest of the sound
    // dropped by the feeder as it comes. Any thread.
    void GiveUpSound(const char* why);

    // Runs the state named by stateHandler.
    ResultCode RunState();
    // Sets the state to run next and the status. An abort is final: once schedStatus is
    // SCHED_ABORT (set by this thread or by the sound feeder), later changes are refused.
    void SetSchedule(int32_t state, int32_t status);
    // stateHandler = StateFinish, schedStatus = SCHED_ABORT; why is kept as the playback's end
    // result (NoteEnd).
    void AbortStream(ResultCode why);
    // Records why the playback ends, for Stats().endResult; the first cause noted wins. Any thread.
    void NoteEnd(ResultCode why);
    // At the end of the data: notes how it ended when not complete (ERR_FILE_TRUNCATED,
    // ERR_READ, ERR_DATA_ENDS_EARLY), and ERR_NO_PICTURES when no picture came.
    void NoteDataEnd();
    // After an abort, on the stream thread: ends the sound feeder and the presentation thread
    // (refusing those not started) and waits until they have ended, or a stop is asked.
    void EndConsumers();
    // Counts a PCM block of `bytes` just published (and, before the first video chunk is queued,
    // the sound that runs ahead of the pictures).
    void CountSoundBeforePicture(int32_t bytes);
    // True when, with no video chunk queued yet, every PCM slot holds sound that the sound
    // buffer cannot take before it plays, which it does only from the first picture on.
    bool SoundStallsBeforePicture() const;

    // -----------------------------------------------------------------------------------------
    // Presentation (presentation thread; engine/PresentationThread.cpp)
    // -----------------------------------------------------------------------------------------

    void RunPresentation();
    // Carries out a requested pause until it is resumed or stopped, or until endEvent is
    // signalled (videoStopEvent while pictures come, soundStopEvent while only the sound's tail
    // plays). Nothing once a stop was requested or the stream's end has begun. True when a
    // pause was held.
    bool PausePass(bool firstShown, HANDLE endEvent);
    // Waits for the next video chunk (RING_WAIT_READY) or videoStopEvent (RING_WAIT_STOP),
    // carrying out pauses asked before and meanwhile.
    int32_t WaitForChunk(bool firstShown);
    // After the last frame, while the sound still plays its tail: stays until the sound has
    // ended (soundStopEvent), carrying out pauses asked meanwhile.
    void WaitForSoundTail();
    // Waits until the play clock has run dueMs milliseconds since the reading startCount (ends
    // early when a stop is requested), carrying out a pause asked meanwhile; false when the
    // playback stopped during such a pause (the frame is then not shown).
    bool WaitUntilDue(uint32_t startCount, double dueMs);
    // The rate the pictures are paced by, decided once the sound is sized; whether the sound
    // is played.
    bool TakeFrameRate(float* framesPerSecond);
    // Starting at a later frame: waits until the sound buffer holds its first segment from the
    // start frame on (or no sound will be played); false when a stop ends the wait.
    bool WaitForStartSound();
    // Shows the current frame surface (synchronous mode) or hands it to the host.
    void ShowFrame(int32_t chunkBytes);
    // The window frames are shown in is gone: destroyed by someone else, or the display it was
    // on is lost (engine/MoviePlayerThreads.cpp).
    bool WindowGone() const;
    // Ends the playback for a lost display (ERR_DISPLAY_LOST): the stream is aborted, and the
    // chunks still coming are taken unshown until the stream thread ends this thread.
    void EndForLostDisplay();

    // -----------------------------------------------------------------------------------------
    // Threads (engine/MoviePlayerThreads.cpp)
    // -----------------------------------------------------------------------------------------

    // The movie has sound, and the sound is played (has sound and soundEnabled).
    bool MovieHasSound() const;
    bool SoundPlayed() const;
    // Starts body with this player behind gate; finished and ended are set at once when the
    // thread cannot be started. THREAD_STARTED, THREAD_REFUSED (a stop came first) or -1 (start
    // failed).
    int32_t StartGatedThread(std::atomic<int32_t>& gate, std::atomic<int32_t>& finished, HANDLE ended,
                             std::atomic<HANDLE>& handle, void (*body)(void*));
    // Signals stopEvent (when it exists), then refuses a thread not yet started, or sleeps until
    // a started one has signalled ended, unless it is the calling thread.
    void EndThread(std::atomic<int32_t>& gate, std::atomic<int32_t>& finished, HANDLE ended, HANDLE stopEvent,
                   const std::atomic<DWORD>& threadId);
    // The last step of an engine thread: sets finished, then signals ended, whose handle is read
    // before (after the store the thread no longer touches the player).
    static void FinishThread(std::atomic<int32_t>& finished, HANDLE ended);
    // Sleeps until each of the consumers that is still running has ended, or stop is signalled
    // (false then).
    bool WaitConsumersEnded(HANDLE stop);
    // True once the thread has ended or will never run.
    static bool ThreadDone(const std::atomic<int32_t>& gate, const std::atomic<int32_t>& finished);
    // RequestStop's work on the threads; closes their handles at its end.
    void EndAllThreads();
    // Closes the thread handles the starts kept, once no thread of this player is suspended or
    // re-prioritised through them any more.
    void CloseThreadHandles();
    // End gates (END_GATE_...). Hold: the caller (the pausing presentation thread, the gate's only
    // holder) may suspend and resume the thread until it lets go; false when the thread's end
    // has begun. BeginThreadEnd: the thread itself, as its end begins; waits while held.
    static bool HoldThreadEnd(std::atomic<int32_t>& gate);
    static void LetGoThreadEnd(std::atomic<int32_t>& gate);
    static void BeginThreadEnd(std::atomic<int32_t>& gate);
    // The sound's gate (SOUND_...). PlaySoundUnlessEnded (presentation thread): SoundStream::Play
    // unless the sound has ended; false when Play failed (see LoseSound). CloseSoundGate (any
    // thread): no Play from now on (waits for one under way). EndSound: closes the gate, then
    // stops the sound.
    bool PlaySoundUnlessEnded();
    void CloseSoundGate();
    void EndSound();
    // The sound buffer would not play (presentation thread): nothing would ever play what the
    // feeder commits, so the sound is ended for good and the feeder stopped; the stream thread
    // drops the rest of the sound (see WaitForPcmSlot) and the pictures go on at their pace.
    void LoseSound();
    // Stream thread: waits until the PCM ring's write slot is free (PCM_SLOT_FREE), a stop is
    // seen (PCM_SLOT_STOP), or the sound feeder has ended or will never run (PCM_SLOT_NO_FEEDER:
    // nothing takes sound any more, the block is dropped).
    enum : int32_t { PCM_SLOT_FREE = 0, PCM_SLOT_STOP = 1, PCM_SLOT_NO_FEEDER = 2 };
    int32_t WaitForPcmSlot();
    // Undoes a failed start (display manager, decoder, sound stream, window class, movie).
    void UndoFailedStart();
    // Replaces parameter words outside their ranges (see Play).
    void SanitizeParams();

    // -----------------------------------------------------------------------------------------
    // Members: the player's original fields, in the order the engine first laid them out
    // -----------------------------------------------------------------------------------------

    SoundStream soundStream;                    // the DirectSound streaming buffer
    HWND hostWindow;                            // window that receives notifications
    WNDPROC hostWindowProc;                     // its class's window procedure (notifications go here)
    IDirectDrawSurface* noticePrimary;          // primary surface after the display set-up
    IDirectDrawSurface* noticeBack;             // back surface (null without a flip chain)
    HINSTANCE hostInstance;                     // the host's instance (for unregistering "_VVWC_")
    WNDCLASSEXA engineClass;                    // the engine window class; name null unless registered
    PlayerParams params;                        // the player's own copy of the parameters
    std::atomic<int32_t> stateHandler;          // STATE_...: the scheduler's state to run next
    HANDLE streamDoneEvent;                     // set by the stream thread when it leaves its loop
    std::atomic<HANDLE> streamThread;           // the stream thread (open until closed after its end)
    MovieStream movie;                          // the movie stream reader
    RECT movieRect;                             // (0, 0, frame width, frame height)
    int32_t notifyMessage;                      // the host's notify message; -1 = synchronous mode
    std::atomic<int32_t> schedStatus;           // SCHED_RUN, SCHED_DRAIN or SCHED_ABORT
    uint32_t bltFastFlags;                      // 0 or DDBLTFAST_WAIT, from bltFastWait
    std::atomic<int32_t> framesSinceFirst;      // pacing counter of the presentation thread
    std::atomic<int32_t> pausedAck;             // 1 while the presentation thread holds a pause
    HANDLE resumeEvent;                         // ends a pause
    HANDLE drainEvent;                          // auto reset: a consumer moved on (the end looks again)
    ChunkBuffer soundChunk;                     // payload of the current sound chunk
    ChunkRing pcmRing;                          // decoded PCM: stream thread to sound feeder
    SoundSegmentRing segmentRing;               // the segments of the sound buffer
    std::atomic<HANDLE> feederThread;           // the sound feeder thread (open until closed after its end)
    int32_t firstBlockSent;                     // 1 once the first sound chunk has been handled
    StreamDatas adpcmState;                     // the ADPCM stream state
    int32_t pcmBytesPerChunk;                   // sound sizing from the first sound chunk
    int32_t pcmSlotMinimum;                     // pcmBytesPerChunk / 32
    int32_t soundBufferBytes;                   // soundBufferChunks x pcmBytesPerChunk
    int32_t segmentBytes;                       // soundBufferBytes / soundSegments
    std::atomic<HANDLE> presentationThread;     // the presentation thread (open until closed after its end)
    ChunkRing videoRing;                        // video chunk payloads: stream to presentation thread
    FrameSurfaceRing frameRing;                 // the decode target surfaces
    HANDLE soundStopEvent;                      // ends the sound feeder; only when sound is played
    std::atomic<int32_t> feederFinished;        // 1: the sound feeder has ended (or will never run)
    HANDLE videoStopEvent;                      // ends the presentation thread
    std::atomic<int32_t> presentationFinished;  // 1: the presentation thread has ended
    HANDLE streamStopEvent;                     // ends the stream thread
    std::atomic<int32_t> streamFinished;        // 1: the stream thread has ended

    // Added to those fields: start gates, the stop request, the playback's own decisions and
    // the statistics.
    std::atomic<int32_t> streamGate;        // THREAD_... of the stream thread
    std::atomic<int32_t> feederGate;        // THREAD_... of the sound feeder
    std::atomic<int32_t> presentationGate;  // THREAD_... of the presentation thread
    std::atomic<DWORD> streamThreadId;      // thread ids, so that no thread waits for itself
    std::atomic<DWORD> feederThreadId;
    std::atomic<DWORD> presentationThreadId;
    std::atomic<int32_t> stopRequested;        // 1 from the first RequestStop of a playback on
    std::atomic<int32_t> streamLoopLeft;       // 1 once the stream thread has left its loop
    std::atomic<int32_t> soundPlayed;          // sound is played: decided at StartPlayback, cleared by
                                               // the stream thread when no sound buffer can be made
    int32_t videoChunksQueued;                 // stream thread: video chunks put into the ring
    int32_t soundDrained;                      // stream thread: the end of the sound was waited for
    int32_t soundTailSent;                     // stream thread: the silence after the sound is queued
    int64_t soundBytesBeforePicture;           // stream thread: PCM bytes queued before any video chunk
    int64_t soundBytesQueued;                  // stream thread: PCM bytes queued in all
    std::atomic<int64_t> soundBytesCommitted;  // sound feeder: bytes handed to the buffer in segments
                                               // (or dropped, once the sound is given up)
    std::atomic<int32_t> soundGivenUp;         // 1 once a lost sound buffer was given up
    int32_t soundBlocksHeld;                   // stream thread: of those, blocks the buffer cannot take
    int32_t decoderLoaded;                     // this player is one of the decoder's users
    std::atomic<int32_t> framesShown;
    std::atomic<int32_t> framesSkipped;
    std::atomic<int32_t> dueWaits;  // presentation thread: sleeps taken waiting for due times
    std::atomic<int32_t> framesDecoded;
    std::atomic<uint32_t> firstFrameMs;  // ClockCount() when the first frame was decoded
    std::atomic<int32_t> firstFrameSeen;
    std::atomic<double> lastDueMs;  // due time of the last frame, ms after the first one
    std::atomic<float> frameRateInUse;
    std::atomic<double> pausedClockMs;   // ClockCount() when the pause held began; -1 otherwise
    std::atomic<int32_t> endCause;       // why the playback ends; kEndCauseNone until it is known
    std::atomic<int32_t> streamEndGate;  // END_GATE_...: the stream thread's end against a pause
    std::atomic<int32_t> feederEndGate;  // END_GATE_...: the sound feeder's end against a pause
    std::atomic<int32_t> soundGate;      // SOUND_...: Plays of the sound against its end
    // Manual reset, each signalled by its thread as its very last step (or at once when the
    // thread could not be started): whoever waits for a thread's end sleeps on these.
    HANDLE streamEndedEvent;
    HANDLE feederEndedEvent;
    HANDLE presentationEndedEvent;
    std::atomic<int32_t> finishPasses;  // stream thread: runs of the finishing state
    // How the start of the threads came out, for the stream thread's end notice: a start that
    // fails after the stream thread runs ends it before Play returns the failure, and a host told
    // of the failure must not hear of an end as well.
    enum : int32_t { START_UNDER_WAY = 0, START_DONE = 1, START_FAILED = 2 };
    std::atomic<int32_t> startOutcome;

    // Starting at a later frame (PlayFrom).
    int32_t startFrame;                 // the first frame shown; 0 for Play
    int64_t soundBytesToDrop;           // stream thread: PCM bytes before the start frame still to drop
    int32_t startSoundHeld;             // stream thread: 1 while the sound after them is held back
    std::vector<uint8_t> seekSound;     // stream thread: that sound
    HANDLE soundReadyEvent;             // manual reset: the first segment is filled, or no sound plays
    std::atomic<int32_t> framesPassed;  // presentation thread: frames decoded before the start frame
    std::atomic<double> startDueMs;     // the start frame's due time, ms after frame 0
    std::atomic<int32_t> frameInHand;   // the frame last shown or skipped; -1 before the first
};

// endCause before any cause is known (a positive value, so never a result code).
inline constexpr int32_t kEndCauseNone = 1;

#pragma pop_macro("OK")
#pragma pop_macro("DisplayWidth")
