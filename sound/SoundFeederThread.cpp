// The sound feeder: segment by segment, PCM slot by slot. A segment is committed only when it
// is full: a PCM slot larger than the rest of a segment is split across segments, smaller ones
// are gathered into one, each piece locked and unlocked at its offset within the segment. A
// buffer lost on the way is restored and filled again, or, when it cannot be, the sound is
// given up and the rest of it dropped as it comes.
#include "sound/SoundFeederThread.h"

#include <atomic>

#include "engine/DebugLog.h"
#include "engine/MoviePlayer.h"

// The feeder's steps, as a friend of the player whose rings and events they work on.
class SoundFeeder {
public:
    static void FeedSegments(MoviePlayer& player);

private:
    static void CopyPiece(MoviePlayer& player, int32_t filled, int32_t n);
    static void Commit(MoviePlayer& player);
    static void StartPictures(MoviePlayer& player, bool* started);
    static int32_t WaitForSegment(MoviePlayer& player, bool* restored);
    static bool RestoreBuffer(MoviePlayer& player);
    static void PlayRestored(MoviePlayer& player, bool* restored);
    static void DropSound(MoviePlayer& player);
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

// Once the first segment is filled the pictures may start (the first of them starts the sound).
void SoundFeeder::StartPictures(MoviePlayer& player, bool* started) {
    if (*started) return;
    *started = true;
    if (player.startFrame > 0) {
        // Starting at a later frame the presentation thread runs already, decoding up to the
        // start frame, where it waits for this first segment.
        SetEvent(player.soundReadyEvent);
        return;
    }
    // Tried once: when the presentation thread cannot be started the stream ends.
    const int32_t r =
        player.StartGatedThread(player.presentationGate, player.presentationFinished,
                                player.presentationEndedEvent, player.presentationThread, PresentationThread);
    if (r != THREAD_STARTED && r != THREAD_REFUSED) player.AbortStream(ERR_THREAD_START);
}

// Waits for the current segment to be free; RING_WAIT_READY also once the sound is given up
// (the caller then drops the rest). A buffer that plays frees a segment every segment's length;
// when none has come for a look's time the buffer is looked at, since DirectSound tells of a
// loss only when asked. A lost buffer is restored (and then filled again from this segment on);
// one that cannot be, or one stopped for good, ends the sound.
int32_t SoundFeeder::WaitForSegment(MoviePlayer& player, bool* restored) {
    int32_t stoppedLooks = 0;
    for (;;) {
        const int32_t waited = player.segmentRing.WaitSegment(player.soundStopEvent, player.SoundLookMs());
        if (waited != RING_WAIT_TIMEOUT) return waited;
        if (player.soundGivenUp.load() != 0) return RING_WAIT_READY;  // by the end of the playback
        if (player.soundStream.BufferLost()) {
            stoppedLooks = 0;
            if (RestoreBuffer(player)) {
                *restored = true;
                continue;
            }
            player.GiveUpSound("buffer lost and cannot be restored");
            return RING_WAIT_READY;
        }
        if (const char* why = player.LookAtSound(&stoppedLooks)) {
            player.GiveUpSound(why);
            return RING_WAIT_READY;
        }
    }
}

// DirectSound's way back from a lost buffer: Restore gives its memory back without its sound.
// Every segment is filled again from the current one on, where the play cursor is put, so the
// sound goes on in order from there (what the segments held before the loss is not heard).
bool SoundFeeder::RestoreBuffer(MoviePlayer& player) {
    if (player.soundStream.Restore() != OK) return false;
    SoundSegmentRing& ring = player.segmentRing;
    (void)player.soundStream.SetPlayPosition(static_cast<uint32_t>(ring.segments[ring.current].offset));
    ring.FreeAll();
    LogMessage("sound buffer lost and restored: the sound goes on from its next segment");
    return true;
}

// A restored buffer is stopped: it is played again once a segment is filled, if the sound had
// begun (the first picture plays it otherwise) and no pause holds it (the resume plays it then).
void SoundFeeder::PlayRestored(MoviePlayer& player, bool* restored) {
    if (player.firstFrameSeen.load() == 0) return;
    *restored = false;
    std::atomic_ref<int32_t> pauseRequest(player.params.pauseRequest);
    if (player.pausedAck.load() != 0 || pauseRequest.load() != 0) return;
    if (!player.PlaySoundUnlessEnded()) return;
    // A pause acknowledged meanwhile stopped the sound, maybe before this Play: stopped again.
    if (player.pausedAck.load() != 0) (void)player.soundStream.Stop();
}

// The sound is given up: each PCM block is taken as it comes and dropped, so the stream thread
// never waits for room in the ring, and counted as handed over, so the end of the playback does
// not wait for it either.
void SoundFeeder::DropSound(MoviePlayer& player) {
    while (player.pcmRing.WaitReadable(player.soundStopEvent) == 0) {
        player.soundBytesCommitted.fetch_add(player.pcmRing.ReadRemaining());
        player.pcmRing.ReleaseRead();
        SetEvent(player.drainEvent);
    }
}

void SoundFeeder::FeedSegments(MoviePlayer& player) {
    bool started = false;
    bool restored = false;  // the buffer was restored and is not played again yet
    for (;;) {
        if (WaitForSegment(player, &restored) != RING_WAIT_READY) return;
        if (player.soundGivenUp.load() != 0) {
            StartPictures(player, &started);  // the pictures go on without the sound
            DropSound(player);
            return;
        }
        int32_t need = player.segmentRing.SegmentBytes();
        int32_t filled = 0;
        bool stopSeen = false;
        bool committed = false;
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
                committed = true;
                break;
            }
            if (available == need) {
                CopyPiece(player, filled, need);
                Commit(player);
                committed = true;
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
        StartPictures(player, &started);
        if (restored && committed) PlayRestored(player, &restored);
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
