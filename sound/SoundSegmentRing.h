// The sound feeder's view of the looping sound buffer: n equal segments used in turn as a
// ring. A segment is free while its event is signalled; committing it resets the event, and
// DirectSound signals it again once the play cursor has passed the segment's last byte, so the
// feeder never overwrites sound that has not been heard and never polls the play position.
#pragma once

#include <cstdint>

#include "engine/ResultCode.h"
#include "platform/win32.h"
#include "sound/SoundSegment.h"

class SoundStream;

// Threads: Attach, Create and Destroy on the stream thread (Destroy after the feeder ended);
// the feeder thread alone uses WaitSegment, SegmentBytes, LockSegment, UnlockSegment and
// CommitSegment; WaitAllPlayed runs on the stream thread meanwhile and only waits on the
// segment events, which do not change after Create.
class SoundSegmentRing {
public:
    SoundSegmentRing();   // empty: no stream, count 0, current 0, no segments
    ~SoundSegmentRing();  // Destroy

    // Stores the stream whose buffer Create divides (not owned).
    void Attach(SoundStream* stream);

    // Creates the stream's buffer of n segments of m bytes and the n segment records.
    // ERR_NO_SOUND_BUFFER for n outside 1..MAXIMUM_WAIT_OBJECTS (64) or no stream attached,
    // before anything is made; ERR_NO_MEMORY for the records; else what
    // SoundStream::CreateBuffer returns (the records are then left cleared).
    ResultCode Create(int32_t n, int32_t m);

    // Frees the segment records; count and current become 0. The buffer and its events are
    // the stream's (SoundStream::Release frees them).
    void Destroy();

    // Waits for the current segment to be free (0) or for stop (1), without a time limit or
    // for timeoutMs at most (RING_WAIT_TIMEOUT when the time is up). Both signalled: the segment
    // wins (0). A failed wait, or an empty ring, reports 1. The time limit is for a caller that
    // looks at the buffer meanwhile: a lost buffer signals no segment.
    int32_t WaitSegment(HANDLE stop, DWORD timeoutMs = INFINITE);

    // Size m of the current segment (0 when empty).
    int32_t SegmentBytes() const;

    // Locks b bytes of the current segment from offset a, once, and returns the start of the
    // locked memory. While the lock is held, further calls return the same pointer whatever
    // their arguments. nullptr when the lock fails (the segment then stays unlocked) or the ring
    // is empty: callers must not write through a null pointer.
    uint8_t* LockSegment(int32_t a, int32_t b);

    // Releases the current segment's lock, if held, without committing it.
    void UnlockSegment();

    // Releases the lock, resets the segment's event (handing it to DirectSound: it is free
    // again when played) and moves to the next segment.
    void CommitSegment();

    // Waits until every segment is free (0) or stop is signalled (1), sleeping until the device
    // signals the segments.
    int32_t WaitAllPlayed(HANDLE stop);
    // The same for every segment but `except` (an index outside 0..count-1 leaves none out): the
    // end of a playback waits for its sound but not for the silent guard segment behind it, so
    // that the play cursor is inside that silence when the sound is stopped. With a timeoutMs,
    // RING_WAIT_TIMEOUT once that long has passed without a segment waited for being played
    // (or the stop): a buffer that plays on never comes to it, a lost one does.
    int32_t WaitAllPlayedExcept(int32_t except, HANDLE stop, DWORD timeoutMs = INFINITE);

    // Signals every segment's event: none of them holds sound that is still to be played (the
    // buffer was lost, or restored without its sound), so every wait for one ends and the
    // feeder may fill them all again.
    void FreeAll();

    SoundStream* stream;
    int32_t count;
    int32_t current;
    SoundSegment* segments;
};
