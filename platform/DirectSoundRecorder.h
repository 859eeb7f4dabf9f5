// The process-wide store of what the sound devices played: the device output (in memory or a
// WAV file) and, when asked, each secondary buffer's played bytes in its own format. Used by the
// device backends and the buffers; read through platform/SoundDevice.h.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SoundDevice.h"

// One secondary buffer's recording; appended on the mixing thread, read by tests.
struct DirectSoundTrack {
    std::mutex mutex;
    VvSoundRecording recording;
};

class DirectSoundRecorder {
public:
    static DirectSoundRecorder& Instance();

    // Device output. Begin opens the WAV file (path non-empty) or resets nothing (memory);
    // Append adds bytes in format; End completes the WAV file. Any thread; internally locked.
    void DeviceBegin(const WAVEFORMATEX& format, const std::string& wavPath);
    void DeviceAppend(const WAVEFORMATEX& format, const uint8_t* bytes, size_t size);
    void DeviceEnd();
    VvSoundRecording DeviceRecording();
    void SetDeviceInMemory(bool on);

    // A new buffer track when buffer recording is on, else null.
    std::shared_ptr<DirectSoundTrack> NewBufferTrack(const WAVEFORMATEX& format);
    void SetRecordBuffers(bool on);
    std::vector<VvSoundRecording> BufferRecordings();

    void Clear();

private:
    void RestartWavLocked();
    void FinishWavLocked();

    std::mutex mutex_;
    VvSoundRecording device_;
    bool toFile_ = false;
    bool inMemory_ = true;
    uint64_t deviceBytes_ = 0;  // recorded since the last clear or format change
    std::string wavPath_;
    FILE* wav_ = nullptr;
    uint64_t wavDataBytes_ = 0;
    bool recordBuffers_ = false;
    int32_t nextSerial_ = 1;
    std::vector<std::shared_ptr<DirectSoundTrack>> tracks_;
};

// Fills a canonical 44-byte WAV header for size data bytes of format.
void DirectSoundWavHeader(const WAVEFORMATEX& format, uint32_t dataBytes, uint8_t header[44]);

// DirectSound objects and buffers alive now (VvLiveSoundObjectCount).
std::atomic<int32_t>& DirectSoundLiveObjects();
