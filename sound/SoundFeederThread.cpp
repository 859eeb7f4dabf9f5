// The sound feeder: segment by segment, PCM slot by slot. A segment is committed only when it
// is full: a PCM slot larger than the rest of a segment is split across segments, smaller ones
// are gathered into one, each piece locked and unlocked at its offset within the segment.
#include "sound/SoundFeederThread.h"

#include <atomic>

#include "engine/MoviePlayer.h"

// The feeder's steps, as a friend of the player whose rings and events they work on.
class SoundFeeder {
public:
    static void FeedSegments(MoviePlayer& player);

private:
    static void CopyPiece(MoviePlayer& player, int32_t filled, int32_t n);
    static void Commit(MoviePlayer& player);
};

// Copies n bytes of the PCM ring's read slot into the current segment at offset filled. A
// segment lock that fails gives no address: those bytes are taken into a small scratch buffer
// piece by piece and dropped (that part of the segment keeps what it held), so the sound
// stays in step with the stream and nothing is written through a null pointer.
void SoundFeeder::CopyPiece(MoviePlayer& player, int32_t filled, int32_t n) {
    uint8_t* destination = static_cast<uint8_t*>(player.segmentRing.LockSegment(filled, n));
    if (destination != nullptr) {
        player.pcmRing.TakeBytes(n, destination);
        return;
    }
    uint8_t scratch[1024];
    for (int32_t left = n; left > 0;) {
        const int32_t piece =
            left < static_cast<int32_t>(sizeof(scratch)) ? left : static_cast<int32_t>(sizeof(scratch));
        player.pcmRing.TakeBytes(piece, scratch);
        left -= piece;
    }
}

// Hands the full segment to the buffer and counts its bytes, which the end of the playback
// waits for (the stream thread knows how many it queued).
void SoundFeeder::Commit(MoviePlayer& player) {
    const int32_t bytes = player.segmentRing.SegmentBytes();
    player.segmentRing.CommitSegment();
    player.soundBytesCommitted.fetch_add(bytes);
    SetEvent(player.drainEvent);  // the end of the data waits for every byte to be committed
}

void SoundFeeder::FeedSegments(MoviePlayer& player) {
    bool started = false;
    for (;;) {
        if (player.segmentRing.WaitSegment(player.soundStopEvent) != 0) return;
        int32_t need = player.segmentRing.SegmentBytes();
        int32_t filled = 0;
        bool stopSeen = false;
        while (need > 0) {
            if (player.pcmRing.WaitReadable(player.soundStopEvent) != 0) {
                stopSeen = true;
                break;
            }
            const int32_t available = player.pcmRing.ReadRemaining();
            if (available > need) {
                // The slot stays current with its remaining bytes for the next segment.
                CopyPiece(player, filled, need);
                Commit(player);
                break;
            }
            if (available == need) {
                CopyPiece(player, filled, need);
                Commit(player);
                player.pcmRing.ReleaseRead();
                SetEvent(player.drainEvent);  // the end of the data may wait for the ring to empty
                break;
            }
            if (available > 0) {
                CopyPiece(player, filled, available);
                player.segmentRing.UnlockSegment();
                filled += available;
                need -= available;
            }
            player.pcmRing.ReleaseRead();  // an empty slot is released too
            SetEvent(player.drainEvent);
        }
        if (!started && player.startFrame > 0) {
            // Starting at a later frame the presentation thread runs already, decoding up to
            // the start frame, where it waits for this first segment.
            started = true;
            SetEvent(player.soundReadyEvent);
        }
        if (!started) {
            // Tried once: when the presentation thread cannot be started the stream ends.
            started = true;
            const int32_t r = player.StartGatedThread(player.presentationGate, player.presentationFinished,
                                                      player.presentationEndedEvent,
                                                      player.presentationThread, PresentationThread);
            if (r != THREAD_STARTED && r != THREAD_REFUSED) player.AbortStream(ERR_THREAD_START);
        }
        if (stopSeen) return;
    }
}

void SoundFeederThread(void* argument) {
    MoviePlayer* player = static_cast<MoviePlayer*>(argument);
    player->feederThreadId.store(GetCurrentThreadId());
    SoundFeeder::FeedSegments(*player);
    // From here on no pause suspends this thread (a pause under way is waited for), so the
    // presentation thread never suspends or resumes it through a handle closed at its end.
    MoviePlayer::BeginThreadEnd(player->feederEndGate);
    // The last touch of the player; the end of the playback wakes on the event.
    MoviePlayer::FinishThread(player->feederFinished, player->feederEndedEvent);
}
