// The SDL2 sound device: real sound through SDL's audio device, whose callback runs the mixer.
// It asks for the device format (44100 Hz stereo 16-bit until the primary buffer's SetFormat)
// and takes the sample rate SDL gives.
#include <SDL.h>

#include <cstring>

#include "platform/sounddevices/QuietAlsa.h"
#include "platform/sounddevices/SoundDeviceBackends.h"

namespace {

struct SdlOutput final : VvSoundOutput {
    SDL_AudioDeviceID device = 0;
    WAVEFORMATEX format{};  // what SDL gave; changed only while the device is closed
    VvSoundRenderFn render = nullptr;
    void* user = nullptr;
};

void SdlCallback(void* userdata, Uint8* stream, int len) {
    auto* output = static_cast<SdlOutput*>(userdata);
    int frameBytes = output->format.nBlockAlign;
    int frames = len / frameBytes;
    output->render(output->user, output->format, stream, frames);
    if (frames * frameBytes < len) std::memset(stream + frames * frameBytes, 0, len - frames * frameBytes);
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
    output->device = device;
    output->format = format;
    output->format.nSamplesPerSec = static_cast<DWORD>(have.freq);
    output->format.nAvgBytesPerSec = output->format.nSamplesPerSec * output->format.nBlockAlign;
    SDL_PauseAudioDevice(device, 0);
    return true;
}

VvSoundOutput* SdlOpen(const WAVEFORMATEX& format, VvSoundRenderFn render, VvSoundLengthFn, void* user) {
    VvQuietAlsaErrors();  // ALSA's own lines when it finds no sound card
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    auto* output = new SdlOutput();
    output->render = render;
    output->user = user;
    if (!OpenDevice(output, format)) {
        delete output;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return output;
}

bool SdlSetFormat(VvSoundOutput* device, const WAVEFORMATEX& format) {
    auto* output = static_cast<SdlOutput*>(device);
    WAVEFORMATEX old = output->format;
    SDL_CloseAudioDevice(output->device);  // waits for a callback in progress
    output->device = 0;
    if (OpenDevice(output, format)) return true;
    OpenDevice(output, old);  // keep sounding in the old format if the new one is refused
    return false;
}

void SdlClose(VvSoundOutput* device) {
    auto* output = static_cast<SdlOutput*>(device);
    if (output->device != 0) SDL_CloseAudioDevice(output->device);
    delete output;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const VvSoundBackend kSdlBackend = {"sdl", SdlOpen, SdlSetFormat, SdlClose, nullptr};

}  // namespace

const VvSoundBackend& VvSdlSoundBackend() {
    return kSdlBackend;
}
