// The process-wide store of what the sound devices played, each only when asked: the device
// output (in memory or a WAV file), each secondary buffer's played bytes in its own format (in
// memory), and one buffer's played bytes streamed into a WAV file. Used by the device backends
// and the buffers; read through platform/SoundDevice.h.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sounddevices/SoundDevice.h"

// One secondary buffer's recording; appended on the mixing thread, read by tests. Made for a
// buffer when its bytes are kept in memory, or when it may be the one streamed to a file.
struct DirectSoundTrack {
    std::mutex mutex;            // guards everything below
    VvSoundRecording recording;  // the format, the times, and the bytes when kept
    bool keepBytes = false;      // the played bytes go into recording.bytes
    bool played = false;         // a byte was played (recording.firstByteMs is set)
    bool streamable = false;     // may still become (or is) the buffer streamed to the file
    uint32_t stream = 0;         // the stream it may record into (streams are numbered from 1)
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

    // A new buffer track when buffer recording is on or a buffer stream waits for its buffer,
    // else null.
    std::shared_ptr<DirectSoundTrack> NewBufferTrack(const WAVEFORMATEX& format);
    // Mixing thread, the buffer's lock held: the bytes its play cursor just passed.
    void BufferPlayed(DirectSoundTrack& track, const uint8_t* bytes, size_t size);
    // The buffer of the track is going: a stream it fed is completed.
    void BufferReleased(DirectSoundTrack& track);
    void SetRecordBuffers(bool on);
    std::vector<VvSoundRecording> BufferRecordings();

    // The buffer stream (VvStreamSoundBufferToWav, VvStreamSoundBufferToSink, VvEndSoundBufferStream).
    bool StreamBufferTo(const std::string& wavPath);
    bool StreamBufferTo(const VvSoundStreamSink& sink);
    int64_t EndBufferStream();

    void Clear();

private:
    void RestartWavLocked();
    void FinishWavLocked();
    // streamMutex_ held.
    bool StreamAppendLocked(const DirectSoundTrack& track, const uint8_t* bytes, size_t size);
    void StartStreamLocked(const VvSoundStreamSink& sink);
    void FinishStreamLocked();

    std::mutex mutex_;
    VvSoundRecording device_;
    bool toFile_ = false;
    bool inMemory_ = false;     // device output in memory only when asked
    uint64_t deviceBytes_ = 0;  // recorded since the last clear or format change
    std::string wavPath_;
    FILE* wav_ = nullptr;
    uint64_t wavDataBytes_ = 0;
    bool recordBuffers_ = false;
    int32_t nextSerial_ = 1;
    std::vector<std::shared_ptr<DirectSoundTrack>> tracks_;

    // One buffer's played bytes streamed into a WAV file. Taken after mutex_ or a track's
    // mutex, never before either.
    std::mutex streamMutex_;
    bool streamOpen_ = false;                        // from StreamBufferTo until it is completed
    VvSoundStreamSink sink_;                         // where the stream's bytes go
    FILE* streamFile_ = nullptr;                     // the file of a stream opened by its path
    uint32_t streamNumber_ = 0;                      // counts the streams begun
    bool streamWaiting_ = false;                     // open, and no buffer has played into it yet
    const DirectSoundTrack* streamOwner_ = nullptr;  // the buffer it records
    WAVEFORMATEX streamFormat_{};
    uint64_t streamBytes_ = 0;  // data bytes written
    bool streamFailed_ = false;
};

// DirectSound objects and buffers alive now (VvLiveSoundObjectCount).
std::atomic<int32_t>& DirectSoundLiveObjects();
