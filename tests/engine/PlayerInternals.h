// The one window the tests have into a playback's internals: references to the player members
// that only the engine's threads touch, for tests that check the threads' gates, events and
// figures directly. Inside(player).feederGate reads as player.feederGate did.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/MoviePlayer.h"

struct MoviePlayerInternals {
    explicit MoviePlayerInternals(MoviePlayer& p)
        : player(p),
          movie(p.movie),
          params(p.params),
          engineClass(p.engineClass),
          soundChunk(p.soundChunk),
          pcmRing(p.pcmRing),
          segmentBytes(p.segmentBytes),
          schedStatus(p.schedStatus),
          stopRequested(p.stopRequested),
          framesDecoded(p.framesDecoded),
          dueWaits(p.dueWaits),
          finishPasses(p.finishPasses),
          streamDoneEvent(p.streamDoneEvent),
          soundStopEvent(p.soundStopEvent),
          streamThread(p.streamThread),
          feederThread(p.feederThread),
          streamGate(p.streamGate),
          feederGate(p.feederGate),
          presentationGate(p.presentationGate),
          streamFinished(p.streamFinished),
          feederFinished(p.feederFinished),
          presentationFinished(p.presentationFinished),
          feederEndGate(p.feederEndGate),
          streamThreadId(p.streamThreadId),
          feederThreadId(p.feederThreadId),
          presentationThreadId(p.presentationThreadId) {}

    // True once the thread behind gate has ended or will never run.
    static bool ThreadDone(const std::atomic<int32_t>& gate, const std::atomic<int32_t>& finished) {
        return MoviePlayer::ThreadDone(gate, finished);
    }
    // Ends the stream as a fatal stream error would.
    void AbortStream(ResultCode why) { player.AbortStream(why); }

    MoviePlayer& player;
    MovieStream& movie;
    PlayerParams& params;
    WNDCLASSEXA& engineClass;
    ChunkBuffer& soundChunk;
    ChunkRing& pcmRing;
    int32_t& segmentBytes;
    std::atomic<int32_t>& schedStatus;
    std::atomic<int32_t>& stopRequested;
    std::atomic<int32_t>& framesDecoded;
    std::atomic<int32_t>& dueWaits;
    std::atomic<int32_t>& finishPasses;
    HANDLE& streamDoneEvent;
    HANDLE& soundStopEvent;
    std::atomic<HANDLE>& streamThread;
    std::atomic<HANDLE>& feederThread;
    std::atomic<int32_t>& streamGate;
    std::atomic<int32_t>& feederGate;
    std::atomic<int32_t>& presentationGate;
    std::atomic<int32_t>& streamFinished;
    std::atomic<int32_t>& feederFinished;
    std::atomic<int32_t>& presentationFinished;
    std::atomic<int32_t>& feederEndGate;
    std::atomic<DWORD>& streamThreadId;
    std::atomic<DWORD>& feederThreadId;
    std::atomic<DWORD>& presentationThreadId;
};

inline MoviePlayerInternals Inside(MoviePlayer& player) {
    return MoviePlayerInternals(player);
}

// For tests that only read: the same window on a player they hold as const.
inline MoviePlayerInternals Inside(const MoviePlayer& player) {
    return MoviePlayerInternals(const_cast<MoviePlayer&>(player));
}
