// Starting a playback on the host's thread: the display manager, the decoder, the sound
// stream, the rings and surfaces, the events and the threads, in the order of the engine's
// start; and releasing them again, on the way out of a failed start or at the end.
#include <atomic>
#include <cstring>

#include "decoder/DecoderPlugin.h"
#include "engine/DebugLog.h"
#include "engine/MoviePlayer.h"
#include "sound/SoundFeederThread.h"

namespace {

constexpr char kEngineClassName[] = "_VVWC_";

// Start sizes of the buffers: they hold typical chunks, so steady playback allocates nothing.
constexpr int32_t kSoundChunkStartBytes = 1740;
constexpr int32_t kPcmSlotStartBytes = 6960;
constexpr int32_t kVideoSlotStartBytes = 0x3000;

HANDLE CreateManualEvent() {
    return CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

void CloseEvent(HANDLE& event) {
    if (event != nullptr) {
        CloseHandle(event);
        event = nullptr;
    }
}

}  // namespace

ResultCode MoviePlayer::StartPlayback(PlaybackHost* host) {
    if (host == nullptr) return ERR_NO_HOST;
    ResetPlaybackState();
    TakeHostRecord(host);
    ResultCode r = OK;
    if (host->window == nullptr && (r = RegisterEngineClass()) != OK) return r;
    if ((r = AttachHostDisplay(host)) != OK) return r;
    if ((r = SetUpScreen()) != OK) return r;
    if ((r = LoadDecoderForDisplay()) != OK) return r;
    if ((r = SetUpSoundStream(host)) != OK) return r;
    if ((r = SetUpBuffers()) != OK) return r;
    if ((r = CreatePlaybackEvents()) != OK) return r;
    if ((r = StartEngineThreads()) != OK) return r;
    // Notification mode returns here; synchronous mode pumps until the stream has ended.
    if (notifyMessage == -1) PumpUntilStreamEnded();
    return OK;
}

// Every member a playback sets, back to its state before a start; whether sound is played.
void MoviePlayer::ResetPlaybackState() {
    engineClass.lpszClassName = nullptr;
    stateHandler.store(STATE_NONE);
    streamDoneEvent = nullptr;
    CloseThreadHandles();  // any left by a start that came after the last stop's ending
    bltFastFlags = 0;
    firstBlockSent = 0;
    soundStopEvent = nullptr;
    feederFinished.store(0);
    videoStopEvent = nullptr;
    presentationFinished.store(0);
    streamStopEvent = nullptr;
    streamFinished.store(0);
    resumeEvent = nullptr;
    drainEvent = nullptr;
    streamEndedEvent = nullptr;
    feederEndedEvent = nullptr;
    presentationEndedEvent = nullptr;
    finishPasses.store(0);
    streamGate.store(THREAD_NOT_STARTED);
    feederGate.store(THREAD_NOT_STARTED);
    presentationGate.store(THREAD_NOT_STARTED);
    streamThreadId.store(0);
    feederThreadId.store(0);
    presentationThreadId.store(0);
    stopRequested.store(0);
    streamLoopLeft.store(0);
    videoChunksQueued = 0;
    soundDrained = 0;
    soundTailSent = 0;
    soundBytesBeforePicture = 0;
    soundBytesQueued = 0;
    soundBytesCommitted.store(0);
    soundGivenUp.store(0);
    soundBlocksHeld = 0;
    decoderLoaded = 0;
    framesShown.store(0);
    framesSkipped.store(0);
    dueWaits.store(0);
    framesDecoded.store(0);
    firstFrameSeen.store(0);
    firstFrameMs.store(0);
    lastDueMs.store(0.0);
    frameRateInUse.store(0.0f);
    pausedClockMs.store(-1.0);
    endCause.store(kEndCauseNone);
    streamEndGate.store(END_GATE_OPEN);
    feederEndGate.store(END_GATE_OPEN);
    soundGate.store(SOUND_MAY_PLAY);
    soundStream.Reset();
    soundPlayed = (MovieHasSound() && params.soundEnabled != 0) ? 1 : 0;
    // startFrame was set by PlayFrom before the start.
    soundBytesToDrop = 0;
    startSoundHeld = (startFrame > 0 && soundPlayed != 0) ? 1 : 0;
    seekSound.clear();
    soundReadyEvent = nullptr;
    framesPassed.store(0);
    startDueMs.store(0.0);
    frameInHand.store(-1);
}

// The host record's window, notify message and instance, and the frame size, into the display
// manager.
void MoviePlayer::TakeHostRecord(PlaybackHost* host) {
    if (host->window == nullptr) host->windowDataIndex = GWLP_USERDATA;
    notifyMessage = host->notifyMessage;
    DDMgr::Reset();
    DDMgr::SetInstance(host->instance);
    hostInstance = host->instance;
    DDMgr::SetDisplaySize(movie.header.width, movie.header.height, movie.header.depth);
    // Starting at a later frame (a seek) the window keeps the picture it shows until the start
    // frame's comes, rather than going black while the frames before it are decoded.
    DDMgr::KeepWindowPicture(startFrame > 0);
}

// The engine's own window class, when the host gives no window.
ResultCode MoviePlayer::RegisterEngineClass() {
    std::memset(static_cast<void*>(&engineClass), 0, sizeof(engineClass));
    engineClass.cbSize = sizeof(WNDCLASSEXA);
    engineClass.style = CS_HREDRAW | CS_VREDRAW;
    engineClass.lpfnWndProc = EngineWindowProc;
    engineClass.cbClsExtra = 0;
    engineClass.cbWndExtra = 0;
    engineClass.hInstance = instance;
    engineClass.hIcon = nullptr;
    engineClass.hCursor = nullptr;
    engineClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BACKGROUND + 1));
    engineClass.lpszMenuName = nullptr;
    engineClass.lpszClassName = kEngineClassName;
    engineClass.hIconSm = nullptr;
    if (RegisterClassExA(&engineClass) == 0) {
        engineClass.lpszClassName = nullptr;
        return ERR_WINDOW_CLASS;
    }
    return DDMgr::SetWindowClass(kEngineClassName);
}

// The host's window (and the player in its window data), DirectDraw objects, surfaces and pixel
// format, into the display manager.
ResultCode MoviePlayer::AttachHostDisplay(PlaybackHost* host) {
    ResultCode r = OK;
    if ((r = DDMgr::SetWindow(host->window)) != OK) return r;
    if ((r = DDMgr::SetWindowData(host->windowDataIndex, reinterpret_cast<LONG_PTR>(this))) != OK) return r;
    if ((r = DDMgr::SetDirectDraw(host->directDraw)) != OK) return r;
    if ((r = DDMgr::SetDirectDraw2(host->directDraw2)) != OK) return r;
    if ((r = DDMgr::SetSurfaces(host->primarySurface, host->backSurface)) != OK) return r;
    // Only records that the host has set the level; it cannot fail.
    if (host->primarySurface != nullptr) (void)DDMgr::SetHostCooperativeLevel(1);
    return DDMgr::SetPixelFormat(host->pixelFormat);
}

// The full-screen or windowed set-up, the surfaces the notices name, and the start's notices
// (full screen: the host clears and flips, or the engine does so itself in synchronous mode).
ResultCode MoviePlayer::SetUpScreen() {
    ResultCode r = OK;
    if (params.fullScreen != 0) {
        if ((r = DDMgr::SetupFullscreen()) != OK) return r;
    } else {
        if ((r = DDMgr::SetupWindowed()) != OK) return r;
    }
    hostWindow = DDMgr::Window();
    hostWindowProc = windowClass.lpfnWndProc;
    noticePrimary = primary;
    noticeBack = back;
    if (params.fullScreen != 0) {
        if (notifyMessage != -1) {
            FrameNotice notice{};
            notice.player = this;
            notice.primary = noticePrimary;
            notice.back = noticeBack;
            CallWindowProcA(hostWindowProc, hostWindow, static_cast<UINT>(notifyMessage), NOTIFY_CLEAR,
                            reinterpret_cast<LPARAM>(&notice));
            CallWindowProcA(hostWindowProc, hostWindow, static_cast<UINT>(notifyMessage), NOTIFY_FLIP,
                            reinterpret_cast<LPARAM>(&notice));
        } else if (noticePrimary != nullptr) {
            // The results of the clearing are not looked at: a screen left uncleared is harmless.
            DDBLTFX fx;
            std::memset(&fx, 0, sizeof(fx));
            fx.dwSize = sizeof(DDBLTFX);
            RECT area = ClientRect();
            noticePrimary->Blt(&area, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
            noticePrimary->Flip(nullptr, DDFLIP_WAIT);
            if (noticeBack != nullptr)
                noticeBack->Blt(&area, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
        }
    }
    return OK;
}

// The blit flags, and the decoder for the display's depth.
ResultCode MoviePlayer::LoadDecoderForDisplay() {
    bltFastFlags = params.bltFastWait != 0 ? DDBLTFAST_WAIT : 0;
    const int32_t depth = DDMgr::DisplayDepth();
    if (depth == 0) return ERR_BAD_DEPTH;
    // The decoder library is shared by the process: this player becomes one of its users. One
    // set up for this frame size and depth is shared; one kept from an earlier playback in
    // another geometry is loaded afresh, unless another player still decodes with it: then
    // this start fails with ERR_DECODER_IN_USE and the other player's decoder stays as it is.
    const ResultCode r = AcquireDecoder(&movie.header, depth);
    if (r != OK && r != ERR_DECODER_ALREADY_LOADED) {
        (void)DDMgr::Release();  // the start's own failure is the one reported
        return r;
    }
    decoderLoaded = 1;
    return OK;
}

// The sound stream, when sound is played. The first two results are not looked at: a
// DirectSound object that could not be made makes SetFormat fail with ERR_NO_DIRECTSOUND.
ResultCode MoviePlayer::SetUpSoundStream(PlaybackHost* host) {
    if (soundPlayed == 0) return OK;
    soundStream.Reset();
    (void)soundStream.SetDirectSound(host->directSound);
    (void)soundStream.SetWindow(DDMgr::Window());
    return soundStream.SetFormat(&movie);
}

// The frame rectangle, the rings and surfaces, and their first storage.
ResultCode MoviePlayer::SetUpBuffers() {
    ResultCode r = OK;
    movieRect.left = 0;
    movieRect.top = 0;
    movieRect.right = movie.header.width;
    movieRect.bottom = movie.header.height;
    if ((r = AllocateBuffers(params.videoRingSlots, params.pcmRingSlots, params.frameSurfaces)) != OK)
        return r;
    if (MovieHasSound()) {
        if ((r = soundChunk.Allocate(kSoundChunkStartBytes)) != OK) return r;
        if (soundPlayed != 0 && (r = pcmRing.AllocateAll(kPcmSlotStartBytes)) != OK) return r;
    }
    return videoRing.AllocateAll(kVideoSlotStartBytes);
}

// The scheduler's first state, and the events of the playback.
ResultCode MoviePlayer::CreatePlaybackEvents() {
    stateHandler.store(STATE_START);
    schedStatus.store(SCHED_RUN);
    streamDoneEvent = CreateManualEvent();
    if (streamDoneEvent == nullptr) return ERR_EVENT_CREATE;
    if (MovieHasSound()) {
        firstBlockSent = 0;
    } else {
        params.soundEnabled = 0;
    }
    pausedAck.store(0);
    if (soundPlayed != 0 && (soundStopEvent = CreateManualEvent()) == nullptr) return ERR_EVENT_CREATE;
    if ((videoStopEvent = CreateManualEvent()) == nullptr) return ERR_EVENT_CREATE;
    if ((streamStopEvent = CreateManualEvent()) == nullptr) return ERR_EVENT_CREATE;
    if ((resumeEvent = CreateManualEvent()) == nullptr) return ERR_EVENT_CREATE;
    if ((drainEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr)) == nullptr) return ERR_EVENT_CREATE;
    if ((streamEndedEvent = CreateManualEvent()) == nullptr) return ERR_EVENT_CREATE;
    if ((feederEndedEvent = CreateManualEvent()) == nullptr) return ERR_EVENT_CREATE;
    if ((presentationEndedEvent = CreateManualEvent()) == nullptr) return ERR_EVENT_CREATE;
    if ((soundReadyEvent = CreateManualEvent()) == nullptr) return ERR_EVENT_CREATE;
    return OK;
}

// The stream thread, and the presentation thread when no sound is played.
ResultCode MoviePlayer::StartEngineThreads() {
    // With sound played the feeder starts the presentation thread once the first sound segment
    // is filled, so that pictures wait for the first sound. Decided before the stream thread
    // runs: it clears soundPlayed, and starts the pictures itself, when the sound buffer cannot
    // be made.
    // Starting at a later frame, the pictures before it are decoded while the sound before it
    // is dropped, so the presentation thread starts at once and waits for the first sound only
    // at the start frame.
    const bool startPresentation = soundPlayed == 0 || startFrame > 0;
    startOutcome.store(START_UNDER_WAY);
    if (StartGatedThread(streamGate, streamFinished, streamEndedEvent, streamThread, StreamThread) !=
        THREAD_STARTED) {
        return ERR_THREAD_START;
    }
    ResultCode r = OK;
    if (startPresentation && StartGatedThread(presentationGate, presentationFinished, presentationEndedEvent,
                                              presentationThread, PresentationThread) != THREAD_STARTED) {
        r = ERR_THREAD_START;
    }
    // The stream thread waits for this before it tells the host of the end.
    startOutcome.store(r == OK ? START_DONE : START_FAILED);
    startOutcome.notify_all();
    return r;
}

// Synchronous mode: dispatches the calling thread's messages until the stream has ended.
void MoviePlayer::PumpUntilStreamEnded() {
    // The thread sleeps until a message comes or the stream has ended; pictures handed to its
    // window's screen are presented inside the wait. A failing wait falls back to looking once a
    // millisecond, so the end is still seen.
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        const DWORD woken = MsgWaitForMultipleObjects(1, &streamDoneEvent, FALSE, INFINITE, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) break;
        if (woken == WAIT_FAILED && WaitForSingleObject(streamDoneEvent, 1) == WAIT_OBJECT_0) break;
    }
    LogEnd();
}

ResultCode MoviePlayer::AllocateBuffers(int32_t videoSlots, int32_t pcmSlots, int32_t surfaces) {
    ResultCode r = OK;
    if (MovieHasSound() && (r = soundChunk.Allocate(0)) != OK) return r;
    if ((r = videoRing.Create(videoSlots)) != OK) {
        soundChunk.Free();
        return r;
    }
    if (SoundPlayed() && (r = pcmRing.Create(pcmSlots)) != OK) {
        soundChunk.Free();
        videoRing.Destroy();
        return r;
    }
    if ((r = frameRing.Create(this, surfaces, movie.header.width, movie.header.height)) != OK) {
        soundChunk.Free();
        pcmRing.Destroy();
        videoRing.Destroy();
        // The surfaces made before the failing one stay in the ring until it is destroyed.
        frameRing.Destroy();
        return r;
    }
    return OK;
}

void MoviePlayer::ReleaseBuffers() {
    if (streamDoneEvent == nullptr) return;
    // Nothing is closed or freed while a thread may still use it: every thread that was started
    // is ended first, and those not started are refused. (Waiting for the stream-done event
    // alone would wait for ever for a stream thread that was never started, or that nothing
    // stops.)
    EndAllThreads();
    CloseEvent(streamDoneEvent);
    CloseEvent(videoStopEvent);
    CloseEvent(streamStopEvent);
    CloseEvent(resumeEvent);
    CloseEvent(drainEvent);
    CloseEvent(soundStopEvent);
    CloseEvent(streamEndedEvent);
    CloseEvent(feederEndedEvent);
    CloseEvent(presentationEndedEvent);
    CloseEvent(soundReadyEvent);
    // Every release below is safe on an empty object, so whatever a failed start made is freed.
    segmentRing.Destroy();
    frameRing.Destroy();
    videoRing.Destroy();
    soundChunk.Free();
    pcmRing.Destroy();
}

void MoviePlayer::UndoFailedStart() {
    // A failed start leaves nothing behind: the threads are ended and the buffers freed, then
    // the sound stream, the display manager's objects (and the engine's window), the decoder,
    // the window class and the movie are released, so a following Stop finds nothing to do.
    if (streamDoneEvent != nullptr) {
        ReleaseBuffers();
    } else {
        segmentRing.Destroy();
        frameRing.Destroy();
        videoRing.Destroy();
        soundChunk.Free();
        pcmRing.Destroy();
        CloseEvent(videoStopEvent);
        CloseEvent(streamStopEvent);
        CloseEvent(resumeEvent);
        CloseEvent(drainEvent);
        CloseEvent(soundStopEvent);
        CloseEvent(streamEndedEvent);
        CloseEvent(feederEndedEvent);
        CloseEvent(presentationEndedEvent);
        CloseEvent(soundReadyEvent);
    }
    // The start's own failure is the one reported; a release that fails as well leaves nothing
    // more to undo.
    (void)soundStream.Release();
    (void)DDMgr::Release();
    if (decoderLoaded != 0) {
        (void)ReleaseDecoder();  // unloads it when this player was its last user
        decoderLoaded = 0;
    }
    if (engineClass.lpszClassName != nullptr) {
        UnregisterClassA(engineClass.lpszClassName, hostInstance);
        engineClass.lpszClassName = nullptr;
    }
    movie.Close();
}
