// The host's choice of sound device and the table of device backends (see SoundDevice.h).
#include "platform/sounddevices/SoundDevice.h"

#include <mutex>
#include <string>

#include "platform/sounddevices/SoundDeviceBackends.h"

namespace {

std::mutex gChoiceMutex;
VvSoundDevice gChoice = VvSoundDevice::Null;  // tests and headless runs unless a host says otherwise
std::string gWavPath;

// The None device: there is no sound hardware, so DirectSoundCreate fails.
VvSoundOutput* NoneOpen(const WAVEFORMATEX&, VvSoundRenderFn, VvSoundLengthFn, VvSoundLostFn, void*) {
    return nullptr;
}
bool NoneSetFormat(VvSoundOutput*, const WAVEFORMATEX&) {
    return false;
}
void NoneClose(VvSoundOutput*) {}

const VvSoundBackend kNoneBackend = {"none", NoneOpen, NoneSetFormat, NoneClose, nullptr};

}  // namespace

void VvSelectSoundDevice(VvSoundDevice device, const char* wavPath) {
    std::lock_guard<std::mutex> hold(gChoiceMutex);
    gChoice = device;
    gWavPath = wavPath != nullptr ? wavPath : "";
}

VvSoundDevice VvSelectedSoundDevice() {
    std::lock_guard<std::mutex> hold(gChoiceMutex);
    return gChoice;
}

std::string VvChosenSoundWavPath() {
    std::lock_guard<std::mutex> hold(gChoiceMutex);
    return gWavPath;
}

const VvSoundBackend& VvChosenSoundBackend() {
    switch (VvSelectedSoundDevice()) {
        case VvSoundDevice::Null:
            return VvNullSoundBackend();
        case VvSoundDevice::Manual:
            return VvManualSoundBackend();
        case VvSoundDevice::Sdl:
            return VvSdlSoundBackend();
        case VvSoundDevice::None:
            break;
    }
    return kNoneBackend;
}
