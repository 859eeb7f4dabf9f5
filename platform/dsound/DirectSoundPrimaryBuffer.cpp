// The primary buffer of a DirectSound object (see DirectSoundPrimaryBuffer.h).
#include "platform/dsound/DirectSoundPrimaryBuffer.h"

#include "platform/dsound/DirectSoundDevice.h"
#include "platform/dsound/DirectSoundMixer.h"
#include "platform/dsound/DirectSoundRecorder.h"
#include "platform/kernel/KernelSuspend.h"
#include "platform/testhooks/Faults.h"

// Keeps the primary buffer's play flag, volume and reference count, and passes format and gain
// changes on to the device. Play and Stop only set the flag that GetStatus reads back. The buffer
// holds a plain pointer to the device and takes no reference on it, so the device must outlive it
// or delete it through Destroy. The mutex guards the play flag and the volume fields, while the
// count is atomic.
DirectSoundPrimaryBuffer::DirectSoundPrimaryBuffer(DirectSoundDevice* device) : device_(device) {
    DirectSoundLiveObjects().fetch_add(1);
}

// Both the last Release and Destroy end here, so the live count drops once either way.
DirectSoundPrimaryBuffer::~DirectSoundPrimaryBuffer() {
    DirectSoundLiveObjects().fetch_sub(1);
}

HRESULT DirectSoundPrimaryBuffer::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (!(iid == IID_IDirectSoundBuffer)) return E_NOINTERFACE;
    *out = static_cast<IDirectSoundBuffer*>(this);
    AddRef();
    return S_OK;
}

bool DirectSoundPrimaryBuffer::TryAddRef() {
    ULONG refs = refs_.load();
    // A failed exchange reloads refs, so a count that another thread has just brought to 0 ends
    // the loop instead of being raised again. AddRef makes no such check and needs a caller that
    // already holds a reference.
    while (refs != 0) {
        if (refs_.compare_exchange_weak(refs, refs + 1)) return true;
    }
    return false;
}

ULONG DirectSoundPrimaryBuffer::AddRef() {
    return refs_.fetch_add(1) + 1;
}

ULONG DirectSoundPrimaryBuffer::Release() {
    ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
        // The device has to drop its pointer before the delete, or it would be left pointing at
        // freed memory.
        device_->ForgetPrimary(this);
        delete this;
    }
    return left;
}

HRESULT DirectSoundPrimaryBuffer::GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) {
    if (playCursor == nullptr && writeCursor == nullptr) return DSERR_INVALIDPARAM;
    if (playCursor != nullptr) *playCursor = 0;
    if (writeCursor != nullptr) *writeCursor = 0;
    return DS_OK;
}

// Looping is reported together with playing because Play accepts no flags but DSBPLAY_LOOPING.
HRESULT DirectSoundPrimaryBuffer::GetStatus(LPDWORD status) {
    if (status == nullptr) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(mutex_);
    *status = playing_ ? (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING) : 0;
    return DS_OK;
}

HRESULT DirectSoundPrimaryBuffer::Lock(DWORD, DWORD, LPVOID* part1, LPDWORD part1Bytes, LPVOID* part2,
                                       LPDWORD part2Bytes, DWORD) {
    VvSuspendPoint();
    // The outputs are cleared although the call fails, so a caller that ignores the result finds
    // null pointers and zero lengths.
    if (part1 != nullptr) *part1 = nullptr;
    if (part1Bytes != nullptr) *part1Bytes = 0;
    if (part2 != nullptr) *part2 = nullptr;
    if (part2Bytes != nullptr) *part2Bytes = 0;
    return DSERR_PRIOLEVELNEEDED;  // writing the device directly is not offered
}

HRESULT DirectSoundPrimaryBuffer::Play(DWORD reserved, DWORD, DWORD flags) {
    VvSuspendPoint();
    if (VvFaultHits(VvFaultPoint::SoundPlay)) return DSERR_GENERIC;
    if (reserved != 0 || flags != DSBPLAY_LOOPING) return DSERR_INVALIDPARAM;  // the device loops
    std::lock_guard<std::mutex> hold(mutex_);
    playing_ = true;
    return DS_OK;
}

HRESULT DirectSoundPrimaryBuffer::SetCurrentPosition(DWORD) {
    return DSERR_INVALIDCALL;
}

HRESULT DirectSoundPrimaryBuffer::SetFormat(const WAVEFORMATEX* format) {
    if (VvFaultHits(VvFaultPoint::SoundSetFormat)) return DSERR_GENERIC;
    if (format == nullptr) return DSERR_INVALIDPARAM;
    // The level is checked before the format, so a bad format at too low a level gives
    // DSERR_PRIOLEVELNEEDED, not DSERR_BADFORMAT.
    if (device_->CooperativeLevel() < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    // The block size must agree with the channels: 2 bytes for mono, 4 for stereo.
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->wBitsPerSample != 16 || format->nChannels < 1 ||
        format->nChannels > 2 || format->nBlockAlign != format->nChannels * 2 ||
        format->nSamplesPerSec < 8000 || format->nSamplesPerSec > 192000) {
        return DSERR_BADFORMAT;
    }
    return device_->SetDeviceFormat(*format);
}

void DirectSoundPrimaryBuffer::AllowVolume() {
    std::lock_guard<std::mutex> hold(mutex_);
    volumeAllowed_ = true;
}

HRESULT DirectSoundPrimaryBuffer::SetVolume(LONG volume) {
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!volumeAllowed_) return DSERR_CONTROLUNAVAIL;
    volume_ = volume;
    // Done under the lock so that two concurrent calls leave volume_ and the mixer's gain in
    // agreement.
    device_->SetMasterGain(DirectSoundMixer::GainOf(volume));
    return DS_OK;
}

HRESULT DirectSoundPrimaryBuffer::GetVolume(LONG* volume) {
    if (volume == nullptr) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!volumeAllowed_) return DSERR_CONTROLUNAVAIL;
    *volume = volume_;
    return DS_OK;
}

HRESULT DirectSoundPrimaryBuffer::Stop() {
    VvSuspendPoint();
    if (VvFaultHits(VvFaultPoint::SoundStop)) return DSERR_GENERIC;
    std::lock_guard<std::mutex> hold(mutex_);
    playing_ = false;
    return DS_OK;
}

HRESULT DirectSoundPrimaryBuffer::Unlock(LPVOID, DWORD, LPVOID, DWORD) {
    VvSuspendPoint();
    return DSERR_INVALIDCALL;
}

HRESULT DirectSoundPrimaryBuffer::Restore() {
    return DS_OK;
}
