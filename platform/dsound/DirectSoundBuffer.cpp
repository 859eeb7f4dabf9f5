// A streaming DirectSound buffer in memory with its notification positions (see
// DirectSoundBuffer.h).
#include "platform/dsound/DirectSoundBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/dsound/DirectSoundMixer.h"
#include "platform/dsound/DirectSoundRecorder.h"
#include "platform/kernel/KernelSuspend.h"
#include "platform/testhooks/Faults.h"

// Keeps PCM samples in a ring of memory that callers fill through Lock and Unlock and a mixer
// drains through MixInto. Create checks the format, fills the ring with silence and attaches the
// buffer to the mixer; the last Release detaches it again. Callers and the mixer share the cursor,
// play flags, gain and notification lists, all guarded by mutex_. During a mix MixLocked reads and
// blends frames while ConsumeFrame moves the cursor and collects the events it passed. Those
// events, like the ones Stop raises, are set only after mutex_ is given back.
const IID IID_IDirectSoundNotify = {
    0xB0210783, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};
const IID IID_IDirectSoundBuffer = {
    0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

namespace {

constexpr DWORD kMinRate = 100;          // DSBFREQUENCY_MIN
constexpr DWORD kMaxRate = 200000;       // DSBFREQUENCY_MAX
constexpr DWORD kMinBytes = 4;           // DSBSIZE_MIN
constexpr DWORD kMaxBytes = 0x0FFFFFFF;  // DSBSIZE_MAX

// Checks that the bytes starting at p lie within the size bytes at base. The length is compared
// with the room left after p, not added to p, so a huge count cannot wrap round and pass. A zero
// length exactly at the end is accepted.
bool Inside(const uint8_t* base, size_t size, const void* p, DWORD bytes) {
    auto b = reinterpret_cast<uintptr_t>(base);
    auto q = reinterpret_cast<uintptr_t>(p);
    return q >= b && q <= b + size && bytes <= b + size - q;
}

}  // namespace

// Writes to out only on success. Size limits are checked first and give DSERR_INVALIDPARAM; an
// unsupported format gives DSERR_BADFORMAT.
HRESULT DirectSoundBuffer::Create(const std::shared_ptr<DirectSoundMixer>& mixer, const DSBUFFERDESC& desc,
                                  DirectSoundBuffer** out) {
    const WAVEFORMATEX* f = desc.lpwfxFormat;
    if (f == nullptr || desc.dwBufferBytes < kMinBytes || desc.dwBufferBytes > kMaxBytes) {
        return DSERR_INVALIDPARAM;
    }
    // The block size must match the other fields, for example 2 channels of 16 bits need 4 bytes.
    // With these limits a frame is 1 to 4 bytes, so it fits both the smallest buffer and the
    // 4-byte scratch array in ReadFrame.
    if (f->wFormatTag != WAVE_FORMAT_PCM || f->nChannels < 1 || f->nChannels > 2 ||
        (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) ||
        f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8 || f->nSamplesPerSec < kMinRate ||
        f->nSamplesPerSec > kMaxRate) {
        return DSERR_BADFORMAT;
    }
    DirectSoundBuffer* buffer = new (std::nothrow) DirectSoundBuffer(mixer, desc);
    if (buffer == nullptr) return DSERR_OUTOFMEMORY;
    try {
        // Eight-bit PCM is unsigned with its middle at 0x80, so zero bytes would not be silence
        // there; 16-bit samples are signed and rest at 0.
        buffer->data_.assign(desc.dwBufferBytes, f->wBitsPerSample == 8 ? 0x80 : 0);  // silence
    } catch (const std::bad_alloc&) {
        // Deleted directly, not through Release, because the mixer has not been given this buffer
        // yet and there is nothing to detach.
        delete buffer;
        return DSERR_OUTOFMEMORY;
    }
    buffer->track_ = DirectSoundRecorder::Instance().NewBufferTrack(buffer->format_);
    // Attached last: from here on a mix may reach the buffer, so its samples and track must
    // already be in place.
    mixer->Attach(buffer);
    *out = buffer;
    return DS_OK;
}

DirectSoundBuffer::DirectSoundBuffer(const std::shared_ptr<DirectSoundMixer>& mixer, const DSBUFFERDESC& desc)
    : mixer_(mixer),
      flags_(desc.dwFlags),
      format_(*desc.lpwfxFormat),
      size_(desc.dwBufferBytes),
      frameBytes_(desc.lpwfxFormat->nBlockAlign) {
    format_.cbSize = 0;
    // Create does not check the caller's byte rate, so the stored copy is worked out again: 44100
    // frames of 4 bytes give 176400.
    format_.nAvgBytesPerSec = format_.nSamplesPerSec * format_.nBlockAlign;
    DirectSoundLiveObjects().fetch_add(1);
}

DirectSoundBuffer::~DirectSoundBuffer() {
    if (track_ != nullptr) DirectSoundRecorder::Instance().BufferReleased(*track_);
    DirectSoundLiveObjects().fetch_sub(1);
}

// Both interfaces are views of one object and share one reference count. The notify interface is
// given only to a buffer created with DSBCAPS_CTRLPOSITIONNOTIFY.
HRESULT DirectSoundBuffer::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (iid == IID_IDirectSoundNotify) {
        if ((flags_ & DSBCAPS_CTRLPOSITIONNOTIFY) == 0 || VvFaultHits(VvFaultPoint::SoundQueryNotify)) {
            return E_NOINTERFACE;
        }
        *out = static_cast<IDirectSoundNotify*>(this);
    } else if (iid == IID_IDirectSoundBuffer) {
        *out = static_cast<IDirectSoundBuffer*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG DirectSoundBuffer::AddRef() {
    return refs_.fetch_add(1) + 1;
}

ULONG DirectSoundBuffer::Release() {
    ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
        mixer_->Detach(this);  // waits for a mix in progress; no mix touches this buffer after it
        delete this;
    }
    return left;
}

HRESULT DirectSoundBuffer::GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) {
    if (playCursor == nullptr && writeCursor == nullptr) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(mutex_);
    if (playCursor != nullptr) *playCursor = cursor_;
    // The mixer reads the frame at the cursor and, while converting the rate, the one after it.
    if (writeCursor != nullptr) *writeCursor = (cursor_ + 2 * frameBytes_) % size_;
    return DS_OK;
}

bool DirectSoundBuffer::LostLocked() const {
    return lost_ || mixer_->Lost();
}

HRESULT DirectSoundBuffer::GetStatus(LPDWORD status) {
    if (status == nullptr) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(mutex_);
    // A lost buffer does not play, whatever it was doing when it was lost.
    if (LostLocked()) {
        *status = DSBSTATUS_BUFFERLOST;
        return DS_OK;
    }
    *status = playing_ ? (DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0)) : 0;
    return DS_OK;
}

HRESULT DirectSoundBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD part1Bytes, LPVOID* part2,
                                LPDWORD part2Bytes, DWORD flags) {
    VvSuspendPoint();
    if (part1 == nullptr || part1Bytes == nullptr) return DSERR_INVALIDPARAM;
    *part1 = nullptr;
    *part1Bytes = 0;
    if (part2 != nullptr) *part2 = nullptr;
    if (part2Bytes != nullptr) *part2Bytes = 0;
    if (VvFaultHits(VvFaultPoint::SoundLock)) return DSERR_GENERIC;
    if (flags != 0 || offset >= size_ || bytes == 0 || bytes > size_) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(mutex_);
    if (LostLocked()) return DSERR_BUFFERLOST;
    DWORD first = std::min<DWORD>(bytes, size_ - offset);
    *part1 = data_.data() + offset;
    *part1Bytes = first;
    // A region past the end wraps to the start; without a second part the lock is cut there.
    if (part2 != nullptr && part2Bytes != nullptr && bytes > first) {
        *part2 = data_.data();
        *part2Bytes = bytes - first;
    }
    ++locks_;
    return DS_OK;
}

HRESULT DirectSoundBuffer::Unlock(LPVOID part1, DWORD part1Bytes, LPVOID part2, DWORD part2Bytes) {
    VvSuspendPoint();
    if (VvFaultHits(VvFaultPoint::SoundUnlock)) return DSERR_GENERIC;
    std::lock_guard<std::mutex> hold(mutex_);
    if (locks_ == 0) return DSERR_INVALIDCALL;
    if (part1 == nullptr || !Inside(data_.data(), size_, part1, part1Bytes)) return DSERR_INVALIDPARAM;
    if (part2 != nullptr && (part2 != data_.data() || part2Bytes > size_)) return DSERR_INVALIDPARAM;
    --locks_;  // given back either way: a lock taken before the loss does not stay held
    return LostLocked() ? DSERR_BUFFERLOST : DS_OK;
}

HRESULT DirectSoundBuffer::Play(DWORD reserved, DWORD priority, DWORD flags) {
    VvSuspendPoint();
    (void)priority;  // only meaningful for hardware voices, which this layer does not have
    if (VvFaultHits(VvFaultPoint::SoundPlay)) return DSERR_GENERIC;
    if (reserved != 0 || (flags & ~DSBPLAY_LOOPING) != 0) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(mutex_);
    if (LostLocked()) return DSERR_BUFFERLOST;
    playing_ = true;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
}

HRESULT DirectSoundBuffer::Stop() {
    VvSuspendPoint();
    if (VvFaultHits(VvFaultPoint::SoundStop)) return DSERR_GENERIC;
    std::vector<HANDLE> stops;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Stopping a stopped buffer succeeds without signalling the stop events again.
        if (!playing_) return DS_OK;
        playing_ = false;  // the cursor stays where it is, so Play resumes from there
        // Copied under the lock, because SetNotificationPositions may swap the list once mutex_ is
        // released.
        stops = stopEvents_;
    }
    // Signalled with no lock held: SetEvent is a point where a suspended caller stops.
    for (HANDLE event : stops) SetEvent(event);
    return DS_OK;
}

HRESULT DirectSoundBuffer::Restore() {
    VvSuspendPoint();
    std::lock_guard<std::mutex> hold(mutex_);
    if (!LostLocked()) return DS_OK;
    // A device that is gone cannot give the buffer back; a test may refuse it too.
    if (mixer_->Lost() || VvFaultHits(VvFaultPoint::SoundRestore)) return DSERR_BUFFERLOST;
    // Its memory is back, its sound is not: it holds silence and is stopped where it stood.
    std::fill(data_.begin(), data_.end(), format_.wBitsPerSample == 8 ? 0x80 : 0);
    lost_ = false;
    playing_ = false;
    return DS_OK;
}

HRESULT DirectSoundBuffer::SetCurrentPosition(DWORD position) {
    if (position >= size_) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(mutex_);
    // Rounded down to a whole frame, so 10 becomes 8 with 4-byte frames; otherwise channels or
    // sample halves would be read out of step. The fraction and the next notification belong to
    // the old position and are reset with it.
    cursor_ = position - position % frameBytes_;
    phase_ = 0;
    FindNextNotify();
    return DS_OK;
}

HRESULT DirectSoundBuffer::SetFormat(const WAVEFORMATEX* format) {
    (void)format;
    return DSERR_INVALIDCALL;  // only the primary buffer's format can be set
}

HRESULT DirectSoundBuffer::SetVolume(LONG volume) {
    if ((flags_ & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    // The mixing gain is worked out once here, so a mix only multiplies; volume_ keeps the
    // caller's value for GetVolume.
    int32_t gain = DirectSoundMixer::GainOf(volume);
    std::lock_guard<std::mutex> hold(mutex_);
    volume_ = volume;
    gain_ = gain;
    return DS_OK;
}

HRESULT DirectSoundBuffer::GetVolume(LONG* volume) {
    if (volume == nullptr) return DSERR_INVALIDPARAM;
    if ((flags_ & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> hold(mutex_);
    *volume = volume_;
    return DS_OK;
}

DWORD DirectSoundBuffer::LengthMs() const {
    const uint64_t bytesPerSecond = static_cast<uint64_t>(format_.nSamplesPerSec) * frameBytes_;
    return bytesPerSecond == 0 ? 0
                               : static_cast<DWORD>(static_cast<uint64_t>(size_) * 1000u / bytesPerSecond);
}

// Replaces the whole set, and a count of 0 clears it. Both new lists are built and checked before
// anything is stored, so a failure leaves the old positions in force.
HRESULT DirectSoundBuffer::SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) {
    if (VvFaultHits(VvFaultPoint::SoundSetNotificationPositions)) return DSERR_GENERIC;
    if (count > 0 && positions == nullptr) return DSERR_INVALIDPARAM;
    std::vector<DSBPOSITIONNOTIFY> notify;
    std::vector<HANDLE> stops;
    try {
        for (DWORD i = 0; i < count; ++i) {
            const DSBPOSITIONNOTIFY& p = positions[i];
            if (p.hEventNotify == nullptr) return DSERR_INVALIDPARAM;
            if (p.dwOffset == DSBPN_OFFSETSTOP) {
                stops.push_back(p.hEventNotify);
            } else if (p.dwOffset < size_) {
                notify.push_back(p);
            } else {
                return DSERR_INVALIDPARAM;
            }
        }
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    // ConsumeFrame looks only at the next position and relies on this order. The stable sort keeps
    // events with equal offsets in the order the caller gave them.
    std::stable_sort(
        notify.begin(), notify.end(),
        [](const DSBPOSITIONNOTIFY& a, const DSBPOSITIONNOTIFY& b) { return a.dwOffset < b.dwOffset; });
    std::lock_guard<std::mutex> hold(mutex_);
    // Tested under the lock, since a mix can end a one-shot buffer at any moment.
    if (playing_) return DSERR_INVALIDCALL;
    // The old lists end up in the locals, which are declared before the guard and so are freed
    // after mutex_ is released.
    notify_.swap(notify);
    stopEvents_.swap(stops);
    FindNextNotify();
    return DS_OK;
}

// Picks the first position at or after the cursor, or the first of all when none is left before
// the end. With offsets 0, 500 and 900, cursor 500 gives index 1 and cursor 904 gives 0. The
// caller holds mutex_; call it whenever the cursor jumps or the list changes.
void DirectSoundBuffer::FindNextNotify() {
    nextNotify_ = 0;
    while (nextNotify_ < notify_.size() && notify_[nextNotify_].dwOffset < cursor_) ++nextNotify_;
    if (nextNotify_ == notify_.size()) nextNotify_ = 0;
}

// Only queues the events: it runs with mutex_ held, and MixInto sets them afterwards.
void DirectSoundBuffer::SignalStopEvents() {
    fired_.insert(fired_.end(), stopEvents_.begin(), stopEvents_.end());
}

// Widens one frame to two samples in the 16-bit range; mono is copied to both sides.
void DirectSoundBuffer::ReadFrame(uint32_t at, int32_t sample[2]) const {
    uint8_t raw[4];
    const uint8_t* p = data_.data() + at;
    // For example, with size 10 and 4-byte frames, the frame at 8 is made of bytes 8, 9, 0 and 1.
    if (at + frameBytes_ > size_) {  // a frame across the end of a buffer of odd size
        for (uint32_t i = 0; i < frameBytes_; ++i) raw[i] = data_[(at + i) % size_];
        p = raw;
    }
    int channels = format_.nChannels;
    for (int c = 0; c < channels; ++c) {
        if (format_.wBitsPerSample == 16) {
            sample[c] = static_cast<int16_t>(static_cast<uint16_t>(p[2 * c] | (p[2 * c + 1] << 8)));
        } else {
            // Moves unsigned 8-bit samples to the signed 16-bit scale: 0 becomes -32768, 128
            // becomes 0 and 255 becomes 32512.
            sample[c] = (static_cast<int32_t>(p[c]) - 128) * 256;
        }
    }
    if (channels == 1) sample[1] = sample[0];
}

// Moves the cursor one source frame on, with mutex_ held. The recorder gets the bytes as stored,
// before rate conversion and gain.
void DirectSoundBuffer::ConsumeFrame() {
    uint32_t at = cursor_;
    if (track_ != nullptr) {
        for (uint32_t i = 0; i < frameBytes_; ++i) pending_.push_back(data_[(at + i) % size_]);
    }
    // Signal every position inside the frame just played (the frame's bytes are at..at+n-1,
    // modulo the size); positions are sorted, so only the next ones need looking at.
    size_t first = nextNotify_;
    while (!notify_.empty()) {
        const DSBPOSITIONNOTIFY& n = notify_[nextNotify_];
        // Distance from the frame's start to the position, going round the ring. With size 1000
        // and a 4-byte frame at 996, offset 998 is 2 ahead and fires, while offset 0 is 4 ahead
        // and waits for the next frame.
        uint32_t ahead = (n.dwOffset + size_ - at) % size_;
        if (ahead >= frameBytes_) break;
        fired_.push_back(n.hEventNotify);
        nextNotify_ = (nextNotify_ + 1) % notify_.size();
        // Ends after one full round. A single position inside the frame would otherwise be its own
        // successor and fire forever.
        if (nextNotify_ == first) break;
    }
    uint32_t next = at + frameBytes_;
    if (next >= size_) {
        // Keeps the remainder rather than going to 0: in a looping buffer of size 10, the 4-byte
        // frame at 8 is followed by one at 2.
        next -= size_;
        if (!looping_) {  // a one-shot buffer stops at its end and rewinds
            playing_ = false;
            cursor_ = 0;
            phase_ = 0;
            FindNextNotify();
            SignalStopEvents();
            return;
        }
    }
    cursor_ = next;
}

void DirectSoundBuffer::MixInto(int32_t* acc, int32_t frames, const WAVEFORMATEX& device) {
    MixLocked(acc, frames, device);
    // The events the cursor passed are signalled once the buffer's lock is given back; the
    // mixer's own lock, still held, keeps this buffer from being deleted meanwhile.
    for (HANDLE event : fired_) SetEvent(event);
    fired_.clear();
}

void DirectSoundBuffer::MixLocked(int32_t* acc, int32_t frames, const WAVEFORMATEX& device) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!playing_ || lost_ || device.nSamplesPerSec == 0) return;
    if (VvFaultHits(VvFaultPoint::SoundBufferLost)) {
        // Lost on its own: the cursor stands where it is, nothing more is played or signalled.
        lost_ = true;
        playing_ = false;
        return;
    }
    int devChannels = device.nChannels == 1 ? 1 : 2;
    // Each device frame moves the source position by srcRate/devRate frames: phase_ counts
    // the fraction in 1/devRate, so equal rates step by exactly one frame with phase_ at 0.
    uint32_t srcRate = format_.nSamplesPerSec;
    uint32_t devRate = device.nSamplesPerSec;
    if (phaseRate_ != devRate) {  // the device format changed: keep the fraction, rescaled
        phase_ = static_cast<uint32_t>(static_cast<uint64_t>(phase_) * devRate / phaseRate_);
        phaseRate_ = devRate;
    }
    for (int32_t f = 0; f < frames && playing_; ++f) {
        int32_t s[2];
        ReadFrame(cursor_, s);
        if (phase_ != 0) {  // linear interpolation towards the next frame
            int32_t t[2];
            ReadFrame((cursor_ + frameBytes_) % size_, t);
            for (int c = 0; c < 2; ++c) {
                s[c] += static_cast<int32_t>(static_cast<int64_t>(t[c] - s[c]) * phase_ / devRate);
            }
        }
        if (devChannels == 1 && format_.nChannels == 2) s[0] = (s[0] + s[1]) / 2;
        for (int c = 0; c < devChannels; ++c) {
            acc[f * devChannels + c] += static_cast<int32_t>((static_cast<int64_t>(s[c]) * gain_) >> 16);
        }
        uint64_t total = static_cast<uint64_t>(phase_) + srcRate;
        phase_ = static_cast<uint32_t>(total % devRate);
        for (uint64_t k = total / devRate; k > 0 && playing_; --k) ConsumeFrame();
    }
    if (!pending_.empty()) {
        DirectSoundRecorder::Instance().BufferPlayed(*track_, pending_.data(), pending_.size());
        pending_.clear();
    }
}
