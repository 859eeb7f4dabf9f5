// The SDL2 sound device: real sound through SDL's audio device, whose callback runs the mixer.
// It asks for the device format (44100 Hz stereo 16-bit until the primary buffer's SetFormat)
// and takes the sample rate SDL gives. A device that SDL reports removed (unplugged, or its
// driver failing: SDL_AUDIODEVICEREMOVED) is lost for good: the mixer is told and run no more.
#include <SDL.h>

#include <atomic>
#include <cstring>

#include "platform/sounddevices/QuietAlsa.h"
#include "platform/sounddevices/SoundDeviceBackends.h"

namespace {

struct SdlOutput final : VvSoundOutput {
    std::atomic<SDL_AudioDeviceID> device{0};  // read by the event watch on SDL's threads
    WAVEFORMATEX format{};                     // what SDL gave; changed only while the device is closed
    VvSoundRenderFn render = nullptr;
    VvSoundLostFn lost = nullptr;
    void* user = nullptr;
    std::atomic<bool> gone{false};  // SDL reported the device removed
};

void SdlCallback(void* userdata, Uint8* stream, int len) {
    auto* output = static_cast<SdlOutput*>(userdata);
    // A removed device that SDL still runs (it may, with silence of its own) mixes nothing more:
    // the buffers' cursors stand still, as the owner was told.
    if (output->gone.load()) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    int frameBytes = output->format.nBlockAlign;
    int frames = len / frameBytes;
    output->render(output->user, output->format, stream, frames);
    if (frames * frameBytes < len) std::memset(stream + frames * frameBytes, 0, len - frames * frameBytes);
}

// SDL posts SDL_AUDIODEVICEREMOVED from its own threads; a watch sees it as it is posted, whether
// or not anything reads SDL's event queue.
int SdlRemovedWatch(void* userdata, SDL_Event* event) {
    auto* output = static_cast<SdlOutput*>(userdata);
    if (event->type != SDL_AUDIODEVICEREMOVED || event->adevice.iscapture != 0) return 1;
    const SDL_AudioDeviceID device = output->device.load();
    if (device == 0 || event->adevice.which != device) return 1;
    if (!output->gone.exchange(true) && output->lost != nullptr) output->lost(output->user);
    return 1;
}

bool OpenDevice(SdlOutput* output, const WAVEFORMATEX& format) {
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = static_cast<int>(format.nSamplesPerSec);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(format.nChannels);
    want.samples = 1024;  // about 23 ms at 44100 Hz
    want.callback = SdlCallback;
    want.userdata = output;
    SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) return false;
    output->device.store(device);
    output->format = format;
    output->format.nSamplesPerSec = static_cast<DWORD>(have.freq);
    output->format.nAvgBytesPerSec = output->format.nSamplesPerSec * output->format.nBlockAlign;
    SDL_PauseAudioDevice(device, 0);
    // SDL runs the device from the open on (paused, it plays silence), so it may fail before its
    // id is stored above: the watch then saw a removal it could not tell was this device's. The
    // device's status still says it: a device SDL has given up is stopped, never paused.
    if (SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED && !output->gone.exchange(true) &&
        output->lost != nullptr)
        output->lost(output->user);
    return true;
}

VvSoundOutput* SdlOpen(const WAVEFORMATEX& format, VvSoundRenderFn render, VvSoundLengthFn,
                       VvSoundLostFn lost, void* user) {
    VvQuietAlsaErrors();  // ALSA's own lines when it finds no sound card
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    auto* output = new SdlOutput();
    output->render = render;
    output->lost = lost;
    output->user = user;
    // Watched before the device runs: a device that fails at once is heard of too.
    SDL_AddEventWatch(SdlRemovedWatch, output);
    if (!OpenDevice(output, format)) {
        SDL_DelEventWatch(SdlRemovedWatch, output);
        delete output;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return output;
}

bool SdlSetFormat(VvSoundOutput* device, const WAVEFORMATEX& format) {
    auto* output = static_cast<SdlOutput*>(device);
    if (output->gone.load()) return false;  // a removed device cannot be opened again
    WAVEFORMATEX old = output->format;
    SDL_CloseAudioDevice(output->device.exchange(0));  // waits for a callback in progress
    if (OpenDevice(output, format)) return true;
    // Keep sounding in the old format if the new one is refused; a device that opens in neither
    // is gone.
    if (!OpenDevice(output, old) && !output->gone.exchange(true) && output->lost != nullptr)
        output->lost(output->user);
    return false;
}

void SdlClose(VvSoundOutput* device) {
    auto* output = static_cast<SdlOutput*>(device);
    // The watch goes first (it waits for one under way), so none runs on the output once freed.
    SDL_DelEventWatch(SdlRemovedWatch, output);
    const SDL_AudioDeviceID opened = output->device.exchange(0);
    if (opened != 0) SDL_CloseAudioDevice(opened);
    delete output;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const VvSoundBackend kSdlBackend = {"sdl", SdlOpen, SdlSetFormat, SdlClose, nullptr};

}  // namespace

const VvSoundBackend& VvSdlSoundBackend() {
    return kSdlBackend;
}
