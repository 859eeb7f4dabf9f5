// The mixer of one DirectSound object: on the device's thread it converts every playing
// secondary buffer to the device format, adds them up with saturation, and lets each buffer
// advance its play cursor and signal the notifications it passes. Once the device is lost it
// mixes nothing more, and every buffer reports itself lost.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/dsound.h"

class DirectSoundBuffer;

class DirectSoundMixer {
public:
    // Buffers join at creation and leave at their final release (any thread). Leaving waits for
    // a mix in progress, so a buffer that has left is never touched by the mixer again.
    void Attach(DirectSoundBuffer* buffer);
    void Detach(DirectSoundBuffer* buffer);

    // Fills out with frames of the device format (16-bit PCM, 1 or 2 channels); device thread.
    void Render(const WAVEFORMATEX& format, uint8_t* out, int32_t frames);
    // Render as a VvSoundRenderFn; user is the mixer.
    static void RenderThunk(void* user, const WAVEFORMATEX& format, uint8_t* out, int32_t frames);

    // The length in milliseconds of the shortest buffer attached, 0 with none; any thread. How
    // much a device may mix at once without passing a buffer's notifications by more than a
    // fraction of its length.
    DWORD ShortestBufferMs();
    // ShortestBufferMs as a VvSoundLengthFn; user is the mixer.
    static DWORD ShortestBufferMsThunk(void* user);

    // The master volume (the primary buffer's), as a factor in 1/65536; any thread.
    void SetMasterGain(int32_t gain) { masterGain_.store(gain); }

    // The device is gone (any thread, once): from now on Render gives silence without moving a
    // cursor, and Lost is true for good.
    void DeviceLost() { lost_.store(true); }
    bool Lost() const { return lost_.load(); }
    // DeviceLost as a VvSoundLostFn; user is the mixer.
    static void DeviceLostThunk(void* user);

    // Hundredths of a decibel (DSBVOLUME_MIN..DSBVOLUME_MAX) to an amplitude factor in 1/65536:
    // 10^(volume / 100 / 20). 0 is exactly 65536, so full volume mixes bit for bit; the minimum
    // is silence.
    static int32_t GainOf(LONG volume);

private:
    std::mutex mutex_;  // guards buffers_ and acc_; held through a whole Render
    std::vector<DirectSoundBuffer*> buffers_;
    std::vector<int32_t> acc_;
    std::atomic<int32_t> masterGain_{65536};
    std::atomic<bool> lost_{false};
};
