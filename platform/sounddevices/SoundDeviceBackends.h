// The device backends the sound device table chooses from; private to the platform layer.
#pragma once

#include <string>

#include "platform/sounddevices/SoundDevice.h"

const VvSoundBackend& VvNullSoundBackend();    // SoundDeviceNull.cpp
const VvSoundBackend& VvManualSoundBackend();  // SoundDeviceNull.cpp
const VvSoundBackend& VvSdlSoundBackend();     // SoundDeviceSdl.cpp
std::string VvChosenSoundWavPath();            // SoundDevice.cpp: the chosen WAV path or ""
