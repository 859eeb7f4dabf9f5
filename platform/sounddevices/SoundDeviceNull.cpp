// The Null sound device: plays nothing audible, but mixes in real time on the platform clock
// (a thread of its own, as many frames as timeGetTime says are due, in periods of a quarter of
// the shortest buffer it plays, from 5 to 50 ms, and once a second while it has no buffer) and
// records every byte it played. The Manual device is the same without the thread: it mixes only when a
// test calls VvSoundAdvance. Either can be lost on request (VvFaultPoint::SoundDeviceLost), as a
// real device that goes away: it then mixes nothing more.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dsound/DirectSoundRecorder.h"
#include "platform/kernel/KernelClock.h"
#include "platform/sounddevices/SoundDeviceBackends.h"
#include "platform/testhooks/Faults.h"

namespace {

struct NullOutput final : VvSoundOutput {
    std::mutex mutex;  // guards everything below; held through a mix
    std::condition_variable wake;
    bool quit = false;
    bool buffersChanged = false;  // a buffer was made: the period is looked at again at once
    bool manual = false;
    WAVEFORMATEX format{};
    VvSoundRenderFn render = nullptr;
    VvSoundLengthFn bufferLength = nullptr;
    VvSoundLostFn lost = nullptr;
    bool gone = false;  // the device was lost: it mixes no more
    void* user = nullptr;
    DWORD baseMs = 0;          // clock reading at which mixedFrames was 0
    uint64_t mixedFrames = 0;  // frames mixed since baseMs
    std::vector<uint8_t> scratch;
    std::thread thread;
};

constexpr int32_t kPieceFrames = 2048;  // frames mixed at once
// A buffer's notifications are signalled at most a quarter of its length late, which leaves
// its writer three quarters of it to refill; a long buffer still gets a pass at least every
// 50 ms. Without a buffer the device mixes silence once a second (well inside the minute after
// which a clock jump counts as a new start): the making of a buffer wakes it, so the buffer is
// played in its own periods from the start, and its first sound is not held back.
constexpr DWORD kMinPeriodMs = 5;
constexpr DWORD kMaxPeriodMs = 50;
constexpr DWORD kIdlePeriodMs = 1000;

// The pass count of every Null device, for tests.
std::atomic<int64_t> gNullPasses{0};

DWORD PeriodMs(const NullOutput* output) {
    const DWORD shortest = output->bufferLength != nullptr ? output->bufferLength(output->user) : 0;
    if (shortest == 0) return kIdlePeriodMs;
    return std::clamp<DWORD>(shortest / 4, kMinPeriodMs, kMaxPeriodMs);
}

std::mutex gManualMutex;
std::vector<NullOutput*> gManualOutputs;

// Mixes frames and records them; output->mutex held. A device lost meanwhile stops at the piece
// where it was lost: nothing after it is mixed or recorded, and its owner hears of the loss.
void MixLocked(NullOutput* output, int64_t frames) {
    uint32_t frameBytes = output->format.nBlockAlign;
    while (frames > 0 && !output->gone) {
        if (VvFaultHits(VvFaultPoint::SoundDeviceLost)) {
            output->gone = true;
            if (output->lost != nullptr) output->lost(output->user);
            return;
        }
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(frames, kPieceFrames));
        output->scratch.resize(static_cast<size_t>(piece) * frameBytes);
        output->render(output->user, output->format, output->scratch.data(), piece);
        DirectSoundRecorder::Instance().DeviceAppend(output->format, output->scratch.data(),
                                                     output->scratch.size());
        frames -= piece;
    }
}

void RunClock(NullOutput* output) {
    std::unique_lock<std::mutex> hold(output->mutex);
    while (!output->quit) {
        // The period is clock time: with the clock run faster (a test's time scale) the device
        // mixes as often on the clock as it does in real time, not once per scaled-down buffer.
        output->wake.wait_for(hold, VvRealWaitTime(PeriodMs(output)),
                              [output] { return output->quit || output->buffersChanged; });
        if (output->quit) break;
        output->buffersChanged = false;
        gNullPasses.fetch_add(1, std::memory_order_relaxed);
        // Unsigned difference: right across the 32-bit wrap of the clock.
        uint64_t elapsedMs = static_cast<DWORD>(timeGetTime() - output->baseMs);
        uint64_t due = elapsedMs * output->format.nSamplesPerSec / 1000;
        if (due <= output->mixedFrames) continue;
        uint64_t frames = due - output->mixedFrames;
        output->mixedFrames = due;
        // A clock that jumped by more than a minute (a test's clock set back, for instance)
        // is taken as a new start rather than played out.
        if (frames > 60ull * output->format.nSamplesPerSec) {
            output->baseMs = timeGetTime();
            output->mixedFrames = 0;
            continue;
        }
        MixLocked(output, static_cast<int64_t>(frames));
    }
}

VvSoundOutput* OpenOutput(const WAVEFORMATEX& format, VvSoundRenderFn render, VvSoundLengthFn bufferLength,
                          VvSoundLostFn lost, void* user, bool manual) {
    auto* output = new NullOutput();
    output->manual = manual;
    output->format = format;
    output->render = render;
    output->bufferLength = bufferLength;
    output->lost = lost;
    output->user = user;
    output->baseMs = timeGetTime();
    DirectSoundRecorder::Instance().DeviceBegin(format, VvChosenSoundWavPath());
    if (manual) {
        std::lock_guard<std::mutex> hold(gManualMutex);
        gManualOutputs.push_back(output);
    } else {
        output->thread = std::thread(RunClock, output);
    }
    return output;
}

VvSoundOutput* NullOpen(const WAVEFORMATEX& format, VvSoundRenderFn render, VvSoundLengthFn bufferLength,
                        VvSoundLostFn lost, void* user) {
    return OpenOutput(format, render, bufferLength, lost, user, false);
}

VvSoundOutput* ManualOpen(const WAVEFORMATEX& format, VvSoundRenderFn render, VvSoundLengthFn bufferLength,
                          VvSoundLostFn lost, void* user) {
    return OpenOutput(format, render, bufferLength, lost, user, true);
}

bool NullSetFormat(VvSoundOutput* device, const WAVEFORMATEX& format) {
    auto* output = static_cast<NullOutput*>(device);
    std::lock_guard<std::mutex> hold(output->mutex);
    if (output->gone) return false;
    output->format = format;
    output->baseMs = timeGetTime();
    output->mixedFrames = 0;
    return true;
}

void NullClose(VvSoundOutput* device) {
    auto* output = static_cast<NullOutput*>(device);
    if (output->manual) {
        std::lock_guard<std::mutex> hold(gManualMutex);
        gManualOutputs.erase(std::remove(gManualOutputs.begin(), gManualOutputs.end(), output),
                             gManualOutputs.end());
    } else {
        {
            std::lock_guard<std::mutex> hold(output->mutex);
            output->quit = true;
        }
        output->wake.notify_all();
        output->thread.join();
    }
    DirectSoundRecorder::Instance().DeviceEnd();
    delete output;
}

void NullBuffersChanged(VvSoundOutput* device) {
    auto* output = static_cast<NullOutput*>(device);
    if (output->manual) return;  // mixes only when asked
    {
        std::lock_guard<std::mutex> hold(output->mutex);
        output->buffersChanged = true;
    }
    output->wake.notify_all();
}

const VvSoundBackend kNullBackend = {"null", NullOpen, NullSetFormat, NullClose, NullBuffersChanged};
const VvSoundBackend kManualBackend = {"manual", ManualOpen, NullSetFormat, NullClose, nullptr};

}  // namespace

const VvSoundBackend& VvNullSoundBackend() {
    return kNullBackend;
}
const VvSoundBackend& VvManualSoundBackend() {
    return kManualBackend;
}

void VvSoundAdvance(int32_t frames) {
    if (frames <= 0) return;
    // Held through the mix, so a Manual device cannot be closed under it.
    std::lock_guard<std::mutex> manualHold(gManualMutex);
    for (NullOutput* output : gManualOutputs) {
        std::lock_guard<std::mutex> hold(output->mutex);
        MixLocked(output, frames);
    }
}

int64_t VvNullSoundPasses() {
    return gNullPasses.load(std::memory_order_relaxed);
}
