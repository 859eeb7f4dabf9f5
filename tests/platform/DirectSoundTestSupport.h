// Helpers for the DirectSound tests: a scope that chooses a sound device and records every
// buffer, formats, buffer creation, and PCM patterns that are never constant.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dsound.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/testhooks/Faults.h"
#include "platform/testhooks/TestHooks.h"

// Chooses a device for one test and asks for every recording the tests read: each buffer's,
// and the device output in memory. Restores the defaults after: the Null device, recording
// nothing.
class SoundDeviceScope {
public:
    explicit SoundDeviceScope(VvSoundDevice device, const char* wavPath = nullptr) {
        VvSelectSoundDevice(device, wavPath);
        VvClearSoundRecordings();
        VvRecordSoundBuffers(true);
        VvRecordSoundDeviceInMemory(true);
    }
    ~SoundDeviceScope() {
        VvResetFaults();
        VvRecordSoundBuffers(false);
        VvRecordSoundDeviceInMemory(false);
        VvEndSoundBufferStream();
        VvClearSoundRecordings();
        VvSelectSoundDevice(VvSoundDevice::Null);
    }
};

inline WAVEFORMATEX PcmFormat(DWORD rate, WORD channels, WORD bits = 16) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

inline IDirectSound* MakeDirectSound(DWORD level = DSSCL_NORMAL) {
    IDirectSound* ds = nullptr;
    EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    if (ds != nullptr) {
        EXPECT_EQ(ds->SetCooperativeLevel(nullptr, level), DS_OK);
    }
    return ds;
}

inline IDirectSoundBuffer* MakeBuffer(IDirectSound* ds, WAVEFORMATEX format, DWORD bytes,
                                      DWORD flags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME |
                                                    DSBCAPS_GETCURRENTPOSITION2) {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    return buffer;
}

// Bytes of a 16-bit pattern: every sample differs from its neighbours and the pattern does not
// repeat within 65536 samples, so a gap, a repeat or a reordering shows.
inline std::vector<uint8_t> PatternBytes(size_t bytes, uint32_t seed = 1) {
    std::vector<uint8_t> out(bytes);
    uint32_t x = seed * 2654435761u;
    for (size_t i = 0; i < bytes; i += 2) {
        x = x * 1664525u + 1013904223u;
        uint16_t s = static_cast<uint16_t>(x >> 16);
        out[i] = static_cast<uint8_t>(s);
        if (i + 1 < bytes) out[i + 1] = static_cast<uint8_t>(s >> 8);
    }
    return out;
}

// Writes bytes into the buffer at offset through Lock/Unlock (both parts when it wraps).
inline void WriteBuffer(IDirectSoundBuffer* buffer, DWORD offset, const std::vector<uint8_t>& bytes) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD b1 = 0, b2 = 0;
    ASSERT_EQ(buffer->Lock(offset, static_cast<DWORD>(bytes.size()), &p1, &b1, &p2, &b2, 0), DS_OK);
    std::memcpy(p1, bytes.data(), b1);
    if (b2 != 0) std::memcpy(p2, bytes.data() + b1, b2);
    ASSERT_EQ(buffer->Unlock(p1, b1, p2, b2), DS_OK);
}

inline int16_t SampleAt(const std::vector<uint8_t>& bytes, size_t sample) {
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * sample] | (bytes[2 * sample + 1] << 8)));
}

inline std::vector<uint8_t> SamplesToBytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out(samples.size() * 2);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

inline DWORD PlayCursor(IDirectSoundBuffer* buffer) {
    DWORD play = 0xFFFFFFFFu;
    EXPECT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    return play;
}

inline bool Signalled(HANDLE event) {
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}
