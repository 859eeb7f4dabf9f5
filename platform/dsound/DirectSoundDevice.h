// The DirectSound object (IDirectSound): the cooperative level, the one primary buffer, the
// streaming buffers and the sound device (platform/sounddevices/SoundDevice.h) that plays their mix.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/dsound.h"
#include "platform/sounddevices/SoundDevice.h"

class DirectSoundMixer;
class DirectSoundPrimaryBuffer;

class DirectSoundDevice final : public IDirectSound {
public:
    // Opens the chosen device; DSERR_NODRIVER when there is none.
    static HRESULT Create(IDirectSound** out);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    // The last release closes the device, takes the primary buffer with it and stops mixing
    // the streaming buffers, which stay valid (silent) until their own last release.
    ULONG Release() override;

    // Primary (DSBCAPS_PRIMARYBUFFER, no bytes, no format: the one primary buffer, one more
    // reference each time) or streaming buffer (see DirectSoundBuffer::Create).
    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** out, IUnknown* outer) override;
    HRESULT GetCaps(LPDSCAPS caps) override;                         // dwSize must be sizeof(DSCAPS)
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override;  // DSSCL_NORMAL..EXCLUSIVE

    // For the primary buffer.
    DWORD CooperativeLevel();
    HRESULT SetDeviceFormat(const WAVEFORMATEX& format);
    void ForgetPrimary(DirectSoundPrimaryBuffer* primary);
    void SetMasterGain(int32_t gain);

private:
    DirectSoundDevice();
    ~DirectSoundDevice() override;

    std::atomic<ULONG> refs_{1};
    std::shared_ptr<DirectSoundMixer> mixer_;
    const VvSoundBackend* backend_ = nullptr;
    VvSoundOutput* output_ = nullptr;
    std::mutex mutex_;  // guards the fields below
    WAVEFORMATEX format_{};
    DWORD level_ = 0;
    DirectSoundPrimaryBuffer* primary_ = nullptr;
};
