// The engine's one DirectSound streaming buffer: a looping secondary buffer in the movie's PCM
// format, divided into equal segments, each with a notification on its last byte that signals
// the segment's event when the play cursor passes it. Wraps the DirectSound calls, records
// which objects it created, and turns every DirectSound failure into ERR_SOUND.
#pragma once

#include <cstdint>

#include "engine/ResultCode.h"
#include "platform/dsound.h"
#include "sound/SoundLockRegion.h"

class MovieStream;

// Bits of SoundStream::state and SoundStream::owned.
enum : uint32_t {
    SOUND_STATE_DIRECTSOUND = 1u << 0,  // state: a DirectSound object is set; owned: created here
    SOUND_STATE_WINDOW = 1u << 1,       // state: a window is set
};

// Threads: the host's thread sets the stream up (Reset, SetDirectSound, SetWindow, SetFormat) and
// releases it; the stream thread creates the buffer (through SoundSegmentRing::Create); the
// feeder locks and unlocks; the presentation, stream and host threads play and stop. There is
// no lock here: the platform's buffer serialises its own calls, and the engine's order of steps
// makes the buffer exist before anyone but the stop paths uses it.
class SoundStream {
public:
    SoundStream();  // empty, as after Reset

    // Clears every field but caps, bufferDesc and waveFormat without releasing anything.
    void Reset();

    // directSound given: used and never released here. Null: one is created with
    // DirectSoundCreate (default device) and released by Release; ERR_SOUND when that fails.
    ResultCode SetDirectSound(IDirectSound* directSound);
    ResultCode SetWindow(HWND window);

    // ERR_NO_DIRECTSOUND without a DirectSound object, then ERR_NO_WINDOW without a window,
    // ERR_NULL_ARGUMENT without a movie; then the capabilities (ERR_SOUND), the wave format from
    // the movie's channels and sampleRate (16-bit PCM), and DSSCL_NORMAL (ERR_SOUND).
    ResultCode SetFormat(const MovieStream* movie);

    // The looping buffer of n x m bytes, n events (manual-reset, signalled: every segment
    // starts free) and a notification on each segment's last byte. Results: ERR_NO_SOUND_BUFFER
    // for n outside 1..MAXIMUM_WAIT_OBJECTS, m < 1 or n x m over 0x0FFFFFFF bytes, and
    // ERR_NO_DIRECTSOUND without a DirectSound object (nothing made in either case);
    // ERR_SOUND for a failing DirectSound call, ERR_NO_MEMORY for an array and ERR_EVENT_CREATE
    // for an event that cannot be made. After a failure what was made stays and Release frees
    // it. A buffer already made is released first, with its events and arrays.
    ResultCode CreateBuffer(int32_t n, int32_t m);

    // Stops and releases everything this stream holds. A DirectSound object created here gets
    // DSSCL_NORMAL and is released (ERR_SOUND, keeping it, when the level cannot be set); one
    // given by the host is only forgotten. window and state bit 1 stay.
    ResultCode Release();

    // Event and byte offset of segment i; null / -1 for i outside 0..segmentCount-1.
    HANDLE SegmentEvent(int32_t i) const;
    int32_t SegmentOffset(int32_t i) const;

    // ERR_NO_SOUND_BUFFER without a buffer; else the buffer plays looping from its current
    // position / stops keeping its position (ERR_SOUND when DirectSound fails).
    ResultCode Play();
    ResultCode Stop();

    // Locks bytes from offset into lock (parts cleared on failure); Unlock gives the region
    // back. ERR_NO_SOUND_BUFFER without a buffer, ERR_NULL_ARGUMENT without a region,
    // ERR_SOUND when DirectSound refuses.
    ResultCode Lock(uint32_t offset, uint32_t bytes, SoundLockRegion* lock);
    ResultCode Unlock(const SoundLockRegion* lock);

    // A lost buffer (its device went away, or DirectSound took its memory back) plays nothing
    // and signals no segment: DirectSound says so only when asked, through the buffer's status.
    // BufferLost: DSBSTATUS_BUFFERLOST, or a status that cannot be read at all (false without a
    // buffer). BufferPlaying: DSBSTATUS_PLAYING.
    bool BufferLost() const;
    bool BufferPlaying() const;
    // DirectSound's way back from a loss: Restore, after which the buffer is stopped and what it
    // held is gone. OK when it is usable again (not lost any more); ERR_SOUND when it cannot be
    // restored (its device is gone); ERR_NO_SOUND_BUFFER without a buffer.
    ResultCode Restore();
    // Moves the play position to offset (ERR_SOUND when refused, ERR_NO_SOUND_BUFFER).
    ResultCode SetPlayPosition(uint32_t offset);

    HWND window;
    IDirectSound* directSound;
    DSBUFFERDESC bufferDesc;
    IDirectSoundBuffer* buffer;
    DSCAPS caps;
    WAVEFORMATEX waveFormat;
    int32_t segmentCount;
    int32_t* segmentOffsets;
    DSBPOSITIONNOTIFY* notifyPositions;
    HANDLE* segmentEvents;
    IDirectSoundNotify* notify;
    uint32_t state;
    uint32_t owned;

private:
    void FreeBuffer();  // steps 1-5 of Release
};
