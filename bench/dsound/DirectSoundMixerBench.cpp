// How fast the mixer turns streaming buffers into device sound: seconds of sound mixed per
// second of processor time, for the formats a movie plays in, on the Manual device.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/dsound.h"
#include "platform/sounddevices/SoundDevice.h"

namespace {

WAVEFORMATEX Pcm(DWORD rate, WORD channels) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<WORD>(channels * 2);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// state.range(0): buffer rate; range(1): buffer channels; range(2): buffers playing at once.
void BM_MixOneSecond(benchmark::State& state) {
    VvSelectSoundDevice(VvSoundDevice::Manual);
    VvRecordSoundBuffers(false);
    IDirectSound* ds = nullptr;
    if (DirectSoundCreate(nullptr, &ds, nullptr) != DS_OK) {
        state.SkipWithError("no DirectSound object");
        return;
    }
    WAVEFORMATEX format = Pcm(static_cast<DWORD>(state.range(0)), static_cast<WORD>(state.range(1)));
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME,
                      format.nAvgBytesPerSec / 2, 0, &format};
    IDirectSoundBuffer* buffers[4] = {};
    for (int64_t i = 0; i < state.range(2); ++i) {
        ds->CreateSoundBuffer(&desc, &buffers[i], nullptr);
        buffers[i]->Play(0, 0, DSBPLAY_LOOPING);
    }
    for (auto _ : state) {
        VvSoundAdvance(44100);  // one second of the 44100 Hz device
        VvClearSoundRecordings();
    }
    state.counters["sound_s_per_cpu_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    for (IDirectSoundBuffer* b : buffers) {
        if (b != nullptr) b->Release();
    }
    ds->Release();
    VvSelectSoundDevice(VvSoundDevice::Null);
}

BENCHMARK(BM_MixOneSecond)
    ->Args({44100, 2, 1})
    ->Args({22050, 2, 1})
    ->Args({22050, 1, 1})
    ->Args({22050, 2, 4})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
