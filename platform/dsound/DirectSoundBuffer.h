// A streaming (secondary) DirectSound buffer in memory, with its notification interface: the
// host's threads lock, write, play and stop it while the device thread mixes it, moves its play
// cursor and signals the events of the notification positions the cursor passes. A buffer is
// lost, as DirectSound's are, when its device goes away (for good) or on its own (until Restore):
// it then reports DSBSTATUS_BUFFERLOST, Lock, Unlock and Play return DSERR_BUFFERLOST, and its
// cursor stands still.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dsound.h"

class DirectSoundMixer;
struct DirectSoundTrack;

class DirectSoundBuffer final : public IDirectSoundBuffer, public IDirectSoundNotify {
public:
    // Checks desc (a secondary buffer: PCM, 8 or 16 bits, 1 or 2 channels, 100..200000 Hz,
    // 4..0x0FFFFFFF bytes) and makes the buffer, attached to mixer, with one reference.
    static HRESULT Create(const std::shared_ptr<DirectSoundMixer>& mixer, const DSBUFFERDESC& desc,
                          DirectSoundBuffer** out);

    // IUnknown (shared by both interfaces: one reference count).
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDirectSoundBuffer
    HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override;
    HRESULT GetStatus(LPDWORD status) override;
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD part1Bytes, LPVOID* part2,
                 LPDWORD part2Bytes, DWORD flags) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT GetVolume(LONG* volume) override;
    HRESULT Stop() override;
    HRESULT Unlock(LPVOID part1, DWORD part1Bytes, LPVOID part2, DWORD part2Bytes) override;
    // A buffer lost on its own is usable again, stopped, its bytes silence; DSERR_BUFFERLOST
    // while its device is gone.
    HRESULT Restore() override;

    // IDirectSoundNotify: offsets below the buffer size or DSBPN_OFFSETSTOP, each with an event;
    // only while the buffer is stopped; count 0 removes them all.
    HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override;

    // Device thread: adds this buffer's next frames, converted to device (rate by linear
    // interpolation, channels by copying or averaging, volume), to acc (frames x device
    // channels), advancing the play cursor by exactly the source frames consumed.
    void MixInto(int32_t* acc, int32_t frames, const WAVEFORMATEX& device);

    // The buffer's length in milliseconds of its own sound (its size and format never change).
    DWORD LengthMs() const;

private:
    DirectSoundBuffer(const std::shared_ptr<DirectSoundMixer>& mixer, const DSBUFFERDESC& desc);
    ~DirectSoundBuffer() override;

    void ReadFrame(uint32_t at, int32_t sample[2]) const;  // at: byte offset, wraps
    void MixLocked(int32_t* acc, int32_t frames, const WAVEFORMATEX& device);
    void ConsumeFrame();      // buffer mutex held; adds the positions passed to fired_
    void SignalStopEvents();  // buffer mutex held; adds the stop positions to fired_
    void FindNextNotify();    // buffer mutex held
    bool LostLocked() const;  // buffer mutex held: lost on its own, or its device is gone

    std::atomic<ULONG> refs_{1};
    std::shared_ptr<DirectSoundMixer> mixer_;
    DWORD flags_;
    WAVEFORMATEX format_;
    uint32_t size_;
    uint32_t frameBytes_;

    std::mutex mutex_;  // guards everything below; never held while waiting
    std::vector<uint8_t> data_;
    bool playing_ = false;
    bool looping_ = false;
    bool lost_ = false;    // lost on its own (VvFaultPoint::SoundBufferLost) until Restore
    uint32_t cursor_ = 0;  // play cursor: byte offset of the next frame to play
    // Position between the cursor's frame and the next, in 1/phaseRate_ of a frame: counting
    // in device frames keeps the rate conversion exact (no drift, whatever the two rates).
    uint32_t phase_ = 0;
    uint32_t phaseRate_ = 1;
    LONG volume_ = 0;                          // hundredths of a decibel
    int32_t gain_ = 65536;                     // volume as a factor in 1/65536
    int32_t locks_ = 0;                        // locks not yet unlocked
    std::vector<DSBPOSITIONNOTIFY> notify_;    // sorted by offset
    std::vector<HANDLE> stopEvents_;           // DSBPN_OFFSETSTOP
    size_t nextNotify_ = 0;                    // the first position at or after the cursor
    std::shared_ptr<DirectSoundTrack> track_;  // recording, when on
    std::vector<uint8_t> pending_;             // played bytes not yet added to the track
    std::vector<HANDLE> fired_;                // events to signal after a mix; used by the mixing thread only
};
