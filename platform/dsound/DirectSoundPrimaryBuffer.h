// The primary buffer of a DirectSound object: it stands for the device itself. Its format is
// the device format that every secondary buffer is mixed to; its play state is kept but, as on
// a real device in normal use, the device plays whether or not the primary buffer does.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/dsound.h"

class DirectSoundDevice;

class DirectSoundPrimaryBuffer final : public IDirectSoundBuffer {
public:
    explicit DirectSoundPrimaryBuffer(DirectSoundDevice* device);

    // Called by the device when it goes away with the primary buffer still referenced: the
    // primary buffer goes with its device (the host's pointer is then stale, as on Windows).
    void Destroy() { delete this; }

    // One more reference unless the last one is already gone (the buffer is then being deleted).
    bool TryAddRef();
    void AllowVolume();  // a CreateSoundBuffer asked for DSBCAPS_CTRLVOLUME

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override;
    HRESULT GetStatus(LPDWORD status) override;
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD part1Bytes, LPVOID* part2,
                 LPDWORD part2Bytes, DWORD flags) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    // 16-bit PCM, 1 or 2 channels, 8000..192000 Hz; needs DSSCL_PRIORITY or DSSCL_EXCLUSIVE.
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    // The master volume, applied in the mixer to everything the device plays; only when one
    // of the CreateSoundBuffer calls that returned this buffer asked for DSBCAPS_CTRLVOLUME.
    HRESULT SetVolume(LONG volume) override;
    HRESULT GetVolume(LONG* volume) override;
    HRESULT Stop() override;
    HRESULT Unlock(LPVOID part1, DWORD part1Bytes, LPVOID part2, DWORD part2Bytes) override;
    HRESULT Restore() override;  // the primary buffer is never lost: DS_OK

private:
    ~DirectSoundPrimaryBuffer() override;

    DirectSoundDevice* device_;
    std::atomic<ULONG> refs_{1};
    std::mutex mutex_;
    bool playing_ = false;
    bool volumeAllowed_ = false;
    LONG volume_ = 0;
};
