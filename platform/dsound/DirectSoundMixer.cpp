// The mixer of one DirectSound object (see DirectSoundMixer.h).
#include "platform/dsound/DirectSoundMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dsound/DirectSoundBuffer.h"

// Mixes the attached buffers into one block of 16-bit samples per Render. Each buffer adds its
// samples to a shared 32-bit accumulator, then the master gain is applied and the result is
// clamped. One mutex covers the list and the accumulator, so Attach and Detach wait for a running
// mix; it is not recursive, so nothing called from MixInto may take it again.
void DirectSoundMixer::Attach(DirectSoundBuffer* buffer) {
    std::lock_guard<std::mutex> hold(mutex_);
    buffers_.push_back(buffer);
}

void DirectSoundMixer::Detach(DirectSoundBuffer* buffer) {
    std::lock_guard<std::mutex> hold(mutex_);
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
}

void DirectSoundMixer::Render(const WAVEFORMATEX& format, uint8_t* out, int32_t frames) {
    if (frames <= 0 || out == nullptr) return;
    int32_t channels = format.nChannels == 1 ? 1 : 2;
    size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    if (lost_.load()) {  // a lost device plays nothing: no cursor moves, no notification fires
        std::memset(out, 0, samples * 2);
        return;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    acc_.assign(samples, 0);  // keeps its capacity: no allocation once the largest period was seen
    for (DirectSoundBuffer* buffer : buffers_) buffer->MixInto(acc_.data(), frames, format);
    int64_t master = masterGain_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < samples; ++i) {
        // The gain comes before the clamp, so a loud sum can still fit: two samples of 30000 give
        // 60000, which a master of 32768 halves to 30000, while at 65536 it is clamped to 32767.
        int64_t sum = master == 65536 ? acc_[i] : (acc_[i] * master) >> 16;
        int32_t v = static_cast<int32_t>(std::clamp<int64_t>(sum, -32768, 32767));
        int16_t s = static_cast<int16_t>(v);
        std::memcpy(out + 2 * i, &s, 2);  // the device format is native-endian 16-bit
    }
}

DWORD DirectSoundMixer::ShortestBufferMs() {
    std::lock_guard<std::mutex> hold(mutex_);
    DWORD shortest = 0;
    for (DirectSoundBuffer* buffer : buffers_) {
        const DWORD length = buffer->LengthMs();
        // 0 means no length has been taken yet, so the first buffer sets it.
        if (shortest == 0 || length < shortest) shortest = length;
    }
    return shortest;
}

DWORD DirectSoundMixer::ShortestBufferMsThunk(void* user) {
    return static_cast<DirectSoundMixer*>(user)->ShortestBufferMs();
}

int32_t DirectSoundMixer::GainOf(LONG volume) {
    if (volume <= DSBVOLUME_MIN) return 0;
    if (volume >= DSBVOLUME_MAX) return 65536;
    // For example, -2000 gives 10^-1, and 6553.6 rounds to 6554.
    return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, volume / 2000.0)));
}

void DirectSoundMixer::RenderThunk(void* user, const WAVEFORMATEX& format, uint8_t* out, int32_t frames) {
    static_cast<DirectSoundMixer*>(user)->Render(format, out, frames);
}

void DirectSoundMixer::DeviceLostThunk(void* user) {
    static_cast<DirectSoundMixer*>(user)->DeviceLost();
}
