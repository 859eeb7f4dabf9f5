// The DirectSound object and DirectSoundCreate (see DirectSoundDevice.h).
#include "platform/dsound/DirectSoundDevice.h"

#include <cstring>
#include <new>

#include "platform/dsound/DirectSoundBuffer.h"
#include "platform/dsound/DirectSoundMixer.h"
#include "platform/dsound/DirectSoundPrimaryBuffer.h"
#include "platform/dsound/DirectSoundRecorder.h"
#include "platform/testhooks/Faults.h"

namespace {

// The device format until the primary buffer's SetFormat: 44100 Hz stereo 16-bit.
WAVEFORMATEX DefaultDeviceFormat() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    // A frame is 2 channels of 16 bits, 2 * 16 / 8 = 4 bytes, so a second takes 44100 * 4 = 176400
    // bytes.
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 44100 * 4;
    return f;
}

}  // namespace

HRESULT DirectSoundCreate(GUID* guid, IDirectSound** out, IUnknown* outer) {
    // From here on a failed call leaves null in out, because it is cleared before the other
    // checks.
    if (out == nullptr) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer != nullptr) return DSERR_INVALIDPARAM;  // no aggregation
    if (guid != nullptr) return DSERR_NODRIVER;       // only the default device exists
    if (VvFaultHits(VvFaultPoint::DirectSoundCreate)) return DSERR_NODRIVER;
    return DirectSoundDevice::Create(out);
}

HRESULT DirectSoundDevice::Create(IDirectSound** out) {
    DirectSoundDevice* device = new (std::nothrow) DirectSoundDevice();
    if (device == nullptr) return DSERR_OUTOFMEMORY;
    try {
        // The mixer is shared rather than owned outright: each secondary buffer holds its own
        // share, so a buffer released after this object can still detach itself.
        device->mixer_ = std::make_shared<DirectSoundMixer>();
    } catch (const std::bad_alloc&) {
        delete device;
        return DSERR_OUTOFMEMORY;
    }
    device->backend_ = &VvChosenSoundBackend();
    device->format_ = DefaultDeviceFormat();
    // The callbacks get the mixer as a bare pointer that holds no share, so the mixer must exist
    // before the output opens and live until it is closed.
    device->output_ = device->backend_->open(device->format_, &DirectSoundMixer::RenderThunk,
                                             &DirectSoundMixer::ShortestBufferMsThunk,
                                             &DirectSoundMixer::DeviceLostThunk, device->mixer_.get());
    if (device->output_ == nullptr) {
        // The destructor skips close here, since output_ is null, and takes back the live object
        // count the constructor added.
        delete device;
        return DSERR_NODRIVER;
    }
    *out = device;
    return DS_OK;
}

DirectSoundDevice::DirectSoundDevice() {
    DirectSoundLiveObjects().fetch_add(1);
}

DirectSoundDevice::~DirectSoundDevice() {
    // Closing comes first because the output still calls into the mixer, whose share held here is
    // dropped after this body ends.
    if (output_ != nullptr) backend_->close(output_);  // no mix runs after this
    if (primary_ != nullptr) primary_->Destroy();
    DirectSoundLiveObjects().fetch_sub(1);
}

HRESULT DirectSoundDevice::QueryInterface(REFIID iid, void** out) {
    (void)iid;
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG DirectSoundDevice::AddRef() {
    return refs_.fetch_add(1) + 1;
}

ULONG DirectSoundDevice::Release() {
    // The count comes from the atomic subtraction itself; reading refs_ again could touch an
    // object another thread has just deleted.
    ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

// Requests for the primary share one object and add a reference to it, while each successful
// request for a secondary buffer makes a new one.
HRESULT DirectSoundDevice::CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** out,
                                             IUnknown* outer) {
    if (out == nullptr) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (VvFaultHits(VvFaultPoint::SoundCreateBuffer)) return DSERR_GENERIC;
    if (desc == nullptr || outer != nullptr || desc->dwSize != sizeof(DSBUFFERDESC))
        return DSERR_INVALIDPARAM;
    if ((desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr) return DSERR_INVALIDPARAM;
        // Held across the test, the replacement and the hand-out, so two callers cannot each make
        // a primary.
        std::lock_guard<std::mutex> hold(mutex_);
        // A primary buffer whose last reference is going right now is replaced by a new one.
        if (primary_ == nullptr || !primary_->TryAddRef()) {
            primary_ = new (std::nothrow) DirectSoundPrimaryBuffer(this);
            if (primary_ == nullptr) return DSERR_OUTOFMEMORY;
        }
        // Volume control is added to the shared primary when a request asks for it; a later
        // request without the flag does not take it away.
        if ((desc->dwFlags & DSBCAPS_CTRLVOLUME) != 0) primary_->AllowVolume();
        *out = primary_;
        return DS_OK;
    }
    // A device that is gone makes no buffers (as DirectSound with its driver gone).
    if (mixer_->Lost()) return DSERR_NODRIVER;
    DirectSoundBuffer* buffer = nullptr;
    // The device can still be lost after the test above; the buffer is then made but reports
    // DSBSTATUS_BUFFERLOST. Create attaches it to the mixer before returning, so it is already
    // there when the backend is told of the change.
    HRESULT hr = DirectSoundBuffer::Create(mixer_, *desc, &buffer);
    if (hr != DS_OK) return hr;
    // A device that sizes its passes by its buffers sizes them for this one before it plays.
    if (backend_->buffersChanged != nullptr) backend_->buffersChanged(output_);
    *out = static_cast<IDirectSoundBuffer*>(buffer);
    return DS_OK;
}

HRESULT DirectSoundDevice::GetCaps(LPDSCAPS caps) {
    if (VvFaultHits(VvFaultPoint::SoundGetCaps)) return DSERR_GENERIC;
    if (caps == nullptr || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    // The clear also wipes the caller's dwSize, so it is written again. Fields left at zero report
    // no hardware buffers or memory.
    std::memset(caps, 0, sizeof(DSCAPS));
    caps->dwSize = sizeof(DSCAPS);
    // These two rates match the limits DirectSoundBuffer::Create enforces; change them together.
    caps->dwMinSecondarySampleRate = 100;
    caps->dwMaxSecondarySampleRate = 200000;
    caps->dwPrimaryBuffers = 1;
    return DS_OK;
}

HRESULT DirectSoundDevice::SetCooperativeLevel(HWND window, DWORD level) {
    (void)window;  // the device is not tied to a window here: sound goes on when it loses focus
    if (VvFaultHits(VvFaultPoint::SoundSetCooperativeLevel)) return DSERR_GENERIC;
    // The levels are the consecutive values 1 to 3, so a range test accepts just those and refuses
    // 0 or 4.
    if (level < DSSCL_NORMAL || level > DSSCL_EXCLUSIVE) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(mutex_);
    level_ = level;
    return DS_OK;
}

DWORD DirectSoundDevice::CooperativeLevel() {
    std::lock_guard<std::mutex> hold(mutex_);
    return level_;
}

HRESULT DirectSoundDevice::SetDeviceFormat(const WAVEFORMATEX& format) {
    std::lock_guard<std::mutex> hold(mutex_);
    WAVEFORMATEX f = format;
    f.cbSize = 0;
    // The caller's average is ignored and worked out anew: 22050 Hz with 4-byte frames gives
    // 88200.
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    // format_ changes after the backend accepts, so a refusal keeps the old one; the lock keeps
    // two changes from leaving format_ and the output apart.
    if (!backend_->setFormat(output_, f)) return DSERR_GENERIC;
    format_ = f;
    return DS_OK;
}

void DirectSoundDevice::SetMasterGain(int32_t gain) {
    mixer_->SetMasterGain(gain);
}

// Takes mutex_, which is not recursive, so it must not be called while this object already holds
// it.
void DirectSoundDevice::ForgetPrimary(DirectSoundPrimaryBuffer* primary) {
    std::lock_guard<std::mutex> hold(mutex_);
    // CreateSoundBuffer may have put a new primary in place while the old one was going; the
    // comparison keeps the old one from clearing its successor.
    if (primary_ == primary) primary_ = nullptr;
}
