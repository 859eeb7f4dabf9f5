// The engine's DirectSound streaming buffer and its segment notifications (see SoundStream.h).
#include "sound/SoundStream.h"

#include <cstring>
#include <new>

#include "stream/MovieStream.h"

// Wraps one DirectSound object and one looping secondary buffer, and turns DirectSound failures
// into result codes. Setup runs in order: SetDirectSound and SetWindow, then SetFormat, which
// fills waveFormat, then CreateBuffer, which reads it and builds the buffer, its events and its
// notifications. After that, sound goes in between Lock and Unlock while Play loops over the
// buffer. Release undoes the setup, with the owned bits deciding whether the DirectSound object is
// released or only forgotten.
SoundStream::SoundStream() {
    std::memset(&bufferDesc, 0, sizeof bufferDesc);
    std::memset(&caps, 0, sizeof caps);
    std::memset(&waveFormat, 0, sizeof waveFormat);
    Reset();
}

// Drops the pointers as they stand, so a stream that still holds a buffer or its own DirectSound
// object needs Release first.
void SoundStream::Reset() {
    state = 0;
    owned = 0;
    directSound = nullptr;
    window = nullptr;
    buffer = nullptr;
    segmentOffsets = nullptr;
    notifyPositions = nullptr;
    segmentEvents = nullptr;
    notify = nullptr;
    segmentCount = 0;
}

ResultCode SoundStream::SetDirectSound(IDirectSound* given) {
    if (given != nullptr) {
        directSound = given;
        owned &= ~SOUND_STATE_DIRECTSOUND;
    } else {
        IDirectSound* made = nullptr;
        if (DirectSoundCreate(nullptr, &made, nullptr) != DS_OK || made == nullptr) return ERR_SOUND;
        directSound = made;
        owned |= SOUND_STATE_DIRECTSOUND;
    }
    state |= SOUND_STATE_DIRECTSOUND;
    return OK;
}

ResultCode SoundStream::SetWindow(HWND w) {
    window = w;
    state |= SOUND_STATE_WINDOW;
    return OK;
}

ResultCode SoundStream::SetFormat(const MovieStream* movie) {
    // These checks make the order of setup binding: GetCaps needs the object and
    // SetCooperativeLevel needs the window.
    if ((state & SOUND_STATE_DIRECTSOUND) == 0) return ERR_NO_DIRECTSOUND;
    if ((state & SOUND_STATE_WINDOW) == 0) return ERR_NO_WINDOW;
    if (movie == nullptr) return ERR_NULL_ARGUMENT;
    std::memset(&caps, 0, sizeof caps);
    // DirectSound checks dwSize to recognise the structure, so it must be set before the call.
    caps.dwSize = sizeof caps;
    if (directSound->GetCaps(&caps) != DS_OK) return ERR_SOUND;
    waveFormat.wFormatTag = WAVE_FORMAT_PCM;
    waveFormat.nChannels = static_cast<WORD>(movie->channels);
    waveFormat.nSamplesPerSec = static_cast<DWORD>(movie->sampleRate);
    waveFormat.wBitsPerSample = 16;
    waveFormat.nBlockAlign = static_cast<WORD>(movie->channels * 2);
    // Derived from the two fields above: stereo at 22050 Hz gives a block of 4 bytes and 88200
    // bytes per second.
    waveFormat.nAvgBytesPerSec = waveFormat.nBlockAlign * waveFormat.nSamplesPerSec;
    waveFormat.cbSize = 0;
    if (directSound->SetCooperativeLevel(window, DSSCL_NORMAL) != DS_OK) return ERR_SOUND;
    return OK;
}

// Dividing the limit by n keeps the check itself from overflowing, and once it passes, n * m and
// each i * m + m - 1 below fit in 32 bits.
ResultCode SoundStream::CreateBuffer(int32_t n, int32_t m) {
    // The segment events are waited on all at once, so there can be no more of them than one
    // wait takes; the buffer size is bounded by what a DirectSound buffer can hold.
    if (n < 1 || n > MAXIMUM_WAIT_OBJECTS || m < 1 || m > 0x0FFFFFFF / n) return ERR_NO_SOUND_BUFFER;
    if (directSound == nullptr) return ERR_NO_DIRECTSOUND;
    // A second buffer replaces the first: nothing of the first is left behind.
    FreeBuffer();

    // Set only after FreeBuffer, which needs the old count to close the old events, and before the
    // arrays exist, so that a failure below leaves the right count for the next FreeBuffer.
    segmentCount = n;
    std::memset(&bufferDesc, 0, sizeof bufferDesc);
    bufferDesc.dwSize = sizeof bufferDesc;
    // Without DSBCAPS_CTRLPOSITIONNOTIFY the buffer would not offer the notify interface asked for
    // below.
    bufferDesc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME;
    bufferDesc.dwBufferBytes = static_cast<DWORD>(n) * static_cast<DWORD>(m);
    bufferDesc.lpwfxFormat = &waveFormat;
    if (directSound->CreateSoundBuffer(&bufferDesc, &buffer, nullptr) != DS_OK) {
        buffer = nullptr;
        return ERR_SOUND;
    }

    // Arrays cleared, so that Release after a failure part way frees exactly what was made.
    segmentOffsets = new (std::nothrow) int32_t[n]();
    notifyPositions = new (std::nothrow) DSBPOSITIONNOTIFY[n]();
    segmentEvents = new (std::nothrow) HANDLE[n]();
    if (segmentOffsets == nullptr || notifyPositions == nullptr || segmentEvents == nullptr)
        return ERR_NO_MEMORY;

    for (int32_t i = 0; i < n; ++i) {
        // Manual reset keeps the event signalled through a wait, so several waits can see the same
        // free segment.
        HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);  // signalled: the segment is free
        if (event == nullptr) return ERR_EVENT_CREATE;
        // Stored at once, so that FreeBuffer closes it if a later step fails. With n = 4 and m =
        // 1000, segment 2 starts at 2000 and notifies at 2999.
        segmentEvents[i] = event;
        segmentOffsets[i] = i * m;
        notifyPositions[i].dwOffset = static_cast<DWORD>(i * m + m - 1);  // the segment's last byte
        notifyPositions[i].hEventNotify = event;
    }

    void* query = nullptr;
    if (buffer->QueryInterface(IID_IDirectSoundNotify, &query) != DS_OK || query == nullptr) return ERR_SOUND;
    notify = static_cast<IDirectSoundNotify*>(query);
    // DirectSound accepts positions only while the buffer is stopped, which a new buffer is.
    if (notify->SetNotificationPositions(static_cast<DWORD>(n), notifyPositions) != DS_OK) return ERR_SOUND;
    return OK;
}

// Works on a half-built buffer and when called twice, since each pointer is tested or may be null,
// and is cleared afterwards. Stopping comes first, so that the play cursor reaches no more
// notifications while their events are being closed.
void SoundStream::FreeBuffer() {
    if (buffer != nullptr) buffer->Stop();  // result not looked at: the buffer goes anyway
    if (notify != nullptr) {
        notify->Release();
        notify = nullptr;
    }
    if (segmentEvents != nullptr) {
        for (int32_t i = 0; i < segmentCount; ++i) {
            // A null entry is an event that CreateBuffer did not get to.
            if (segmentEvents[i] != nullptr) CloseHandle(segmentEvents[i]);
        }
        delete[] segmentEvents;
        segmentEvents = nullptr;
    }
    delete[] segmentOffsets;
    segmentOffsets = nullptr;
    delete[] notifyPositions;
    notifyPositions = nullptr;
    if (buffer != nullptr) {
        buffer->Release();
        buffer = nullptr;
    }
}

// The buffer goes before the DirectSound object that made it.
ResultCode SoundStream::Release() {
    FreeBuffer();
    segmentCount = 0;
    if ((owned & SOUND_STATE_DIRECTSOUND) != 0 && directSound != nullptr) {
        // Returning here leaves directSound and its owned bit set, so Release can be called again;
        // FreeBuffer then finds nothing left to free.
        if (directSound->SetCooperativeLevel(window, DSSCL_NORMAL) != DS_OK) return ERR_SOUND;
        directSound->Release();
    }
    directSound = nullptr;
    state &= ~SOUND_STATE_DIRECTSOUND;
    owned &= ~SOUND_STATE_DIRECTSOUND;
    return OK;
}

HANDLE SoundStream::SegmentEvent(int32_t i) const {
    if (segmentEvents == nullptr || i < 0 || i >= segmentCount) return nullptr;
    return segmentEvents[i];
}

// Returns -1 rather than 0 for no segment, because 0 is the offset of the first one.
int32_t SoundStream::SegmentOffset(int32_t i) const {
    if (segmentOffsets == nullptr || i < 0 || i >= segmentCount) return -1;
    return segmentOffsets[i];
}

ResultCode SoundStream::Play() {
    if (buffer == nullptr) return ERR_NO_SOUND_BUFFER;
    return buffer->Play(0, 0, DSBPLAY_LOOPING) == DS_OK ? OK : ERR_SOUND;
}

ResultCode SoundStream::Stop() {
    if (buffer == nullptr) return ERR_NO_SOUND_BUFFER;
    return buffer->Stop() == DS_OK ? OK : ERR_SOUND;
}

ResultCode SoundStream::Lock(uint32_t offset, uint32_t bytes, SoundLockRegion* lock) {
    if (lock == nullptr) return ERR_NULL_ARGUMENT;
    // Cleared before the buffer check, so that every failure with a region given leaves null parts
    // and no stale pointers.
    lock->part1 = nullptr;
    lock->part1Bytes = 0;
    lock->part2 = nullptr;
    lock->part2Bytes = 0;
    if (buffer == nullptr) return ERR_NO_SOUND_BUFFER;
    // DirectSound splits a range that wraps past the buffer's end: 1000 bytes from offset 3500 of
    // a 4000-byte buffer give 500 in part1 and 500 in part2. A range that does not wrap leaves
    // part2 null.
    if (buffer->Lock(offset, bytes, &lock->part1, &lock->part1Bytes, &lock->part2, &lock->part2Bytes, 0) !=
        DS_OK) {
        lock->part1 = nullptr;
        lock->part1Bytes = 0;
        lock->part2 = nullptr;
        lock->part2Bytes = 0;
        return ERR_SOUND;
    }
    return OK;
}

// Takes the region as Lock filled it in, since DirectSound needs the same pointers back.
ResultCode SoundStream::Unlock(const SoundLockRegion* lock) {
    if (lock == nullptr) return ERR_NULL_ARGUMENT;
    if (buffer == nullptr) return ERR_NO_SOUND_BUFFER;
    return buffer->Unlock(lock->part1, lock->part1Bytes, lock->part2, lock->part2Bytes) == DS_OK ? OK
                                                                                                 : ERR_SOUND;
}

bool SoundStream::BufferLost() const {
    if (buffer == nullptr) return false;
    DWORD status = 0;
    if (buffer->GetStatus(&status) != DS_OK) return true;  // a buffer that cannot even say plays nothing
    return (status & DSBSTATUS_BUFFERLOST) != 0;
}

// An unreadable status counts as not playing here and as lost in BufferLost, so the two never both
// report true for one failed read.
bool SoundStream::BufferPlaying() const {
    if (buffer == nullptr) return false;
    DWORD status = 0;
    return buffer->GetStatus(&status) == DS_OK && (status & DSBSTATUS_PLAYING) != 0;
}

ResultCode SoundStream::Restore() {
    if (buffer == nullptr) return ERR_NO_SOUND_BUFFER;
    if (buffer->Restore() != DS_OK) return ERR_SOUND;
    // Asks again after a successful restore, because the buffer can be lost once more in between.
    return BufferLost() ? ERR_SOUND : OK;
}

// The offset is in bytes from the buffer's start, and Play continues from it.
ResultCode SoundStream::SetPlayPosition(uint32_t offset) {
    if (buffer == nullptr) return ERR_NO_SOUND_BUFFER;
    return buffer->SetCurrentPosition(offset) == DS_OK ? OK : ERR_SOUND;
}
