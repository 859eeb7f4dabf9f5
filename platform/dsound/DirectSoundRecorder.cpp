// The process-wide store of what the sound devices and buffers played (see DirectSoundRecorder.h).
#include "platform/dsound/DirectSoundRecorder.h"

#include "platform/dsound/WavFile.h"

namespace {

// Compares only the fields that decide how samples are read; a difference in the block size or
// byte rate alone does not start a new recording.
bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.wBitsPerSample == b.wBitsPerSample && a.wFormatTag == b.wFormatTag;
}

// A buffer stream into a file opened by its path, through stdio.
bool FileAppend(void* user, const uint8_t* bytes, size_t size) {
    return std::fwrite(bytes, 1, size, static_cast<FILE*>(user)) == size;
}

// Leaves the file position just behind the written bytes, so a later append would land there.
// FinishStreamLocked therefore uses it as the last write before closing.
bool FileWriteAt(void* user, uint64_t offset, const uint8_t* bytes, size_t size) {
    FILE* file = static_cast<FILE*>(user);
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fwrite(bytes, 1, size, file) == size;
}

}  // namespace

// Constructed on first use, which C++ makes thread-safe. The device output is guarded by mutex_,
// each buffer track by its own mutex and the single buffer stream by streamMutex_, which is taken
// last.
DirectSoundRecorder& DirectSoundRecorder::Instance() {
    static DirectSoundRecorder recorder;
    return recorder;
}

void DirectSoundRecorder::DeviceBegin(const WAVEFORMATEX& format, const std::string& wavPath) {
    std::lock_guard<std::mutex> hold(mutex_);
    // The old file must be completed first, because its header is built from device_.format, which
    // is replaced below.
    FinishWavLocked();
    toFile_ = !wavPath.empty();
    wavPath_ = wavPath;
    // A recording in memory that already has bytes survives the reopening of a device; a file
    // recording starts anew.
    if (deviceBytes_ == 0 || toFile_) {
        device_.format = format;
        device_.bytes.clear();
        device_.firstByteMs = device_.lastByteMs = 0;
        deviceBytes_ = 0;
    }
    if (toFile_) RestartWavLocked();
}

void DirectSoundRecorder::RestartWavLocked() {
    // The old file is closed without a final header: it is either about to be truncated by the
    // reopening or already finished.
    if (wav_ != nullptr) std::fclose(wav_);
    wav_ = std::fopen(wavPath_.c_str(), "wb");
    wavDataBytes_ = 0;
    if (wav_ == nullptr) {
        // The recording is lost, the sound still plays: say so once instead of failing the device.
        std::fprintf(stderr, "velvane: cannot write the sound recording %s\n", wavPath_.c_str());
        return;
    }
    // Reserves the header's place with a data length of 0; FinishWavLocked overwrites it once the
    // length is known.
    uint8_t header[kVvWavHeaderBytes];
    VvWavHeader(device_.format, 0, header);
    std::fwrite(header, 1, sizeof header, wav_);
}

void DirectSoundRecorder::FinishWavLocked() {
    if (wav_ == nullptr) return;
    uint8_t header[kVvWavHeaderBytes];
    // The cap leaves room for 36 more bytes in a 32-bit size: 5000000000 recorded bytes are
    // entered as 4294967259.
    uint32_t data =
        wavDataBytes_ > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(wavDataBytes_);
    VvWavHeader(device_.format, data, header);
    std::fseek(wav_, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, wav_);
    std::fclose(wav_);
    wav_ = nullptr;
}

void DirectSoundRecorder::DeviceAppend(const WAVEFORMATEX& format, const uint8_t* bytes, size_t size) {
    if (size == 0) return;
    DWORD now = timeGetTime();
    std::lock_guard<std::mutex> hold(mutex_);
    bool fresh = deviceBytes_ == 0;
    if (!SameFormat(format, device_.format)) {
        // A recording has one format: a change starts it afresh.
        device_.format = format;
        device_.bytes.clear();
        deviceBytes_ = 0;
        fresh = true;
        if (toFile_) RestartWavLocked();
    }
    // The first time is set only for the first bytes of a recording, the last time on every
    // append.
    if (fresh) device_.firstByteMs = now;
    device_.lastByteMs = now;
    deviceBytes_ += size;
    if (toFile_) {
        // Only complete writes are counted for the header, whereas deviceBytes_ counts all bytes
        // played, even when they are kept nowhere.
        if (wav_ != nullptr && std::fwrite(bytes, 1, size, wav_) == size) wavDataBytes_ += size;
    } else if (inMemory_) {
        device_.bytes.insert(device_.bytes.end(), bytes, bytes + size);
    }
}

void DirectSoundRecorder::DeviceEnd() {
    std::lock_guard<std::mutex> hold(mutex_);
    FinishWavLocked();
}

VvSoundRecording DirectSoundRecorder::DeviceRecording() {
    std::lock_guard<std::mutex> hold(mutex_);
    return device_;
}

std::shared_ptr<DirectSoundTrack> DirectSoundRecorder::NewBufferTrack(const WAVEFORMATEX& format) {
    std::lock_guard<std::mutex> hold(mutex_);
    uint32_t stream = 0;  // only a buffer made while a stream waits may record into it
    {
        std::lock_guard<std::mutex> streamHold(streamMutex_);
        if (streamWaiting_) stream = streamNumber_;
    }
    // With neither use the buffer gets no track at all.
    if (!recordBuffers_ && stream == 0) return nullptr;
    auto track = std::make_shared<DirectSoundTrack>();
    track->recording.format = format;
    // Fixed at creation: a later SetRecordBuffers affects new buffers only.
    track->keepBytes = recordBuffers_;
    track->streamable = stream != 0;
    track->stream = stream;
    // A track made just for the stream is not listed and uses up no serial number; the returned
    // pointer is then its only owner.
    if (recordBuffers_) {
        track->recording.serial = nextSerial_++;
        tracks_.push_back(track);
    }
    return track;
}

void DirectSoundRecorder::BufferPlayed(DirectSoundTrack& track, const uint8_t* bytes, size_t size) {
    if (size == 0) return;
    const DWORD now = timeGetTime();
    std::lock_guard<std::mutex> hold(track.mutex);
    VvSoundRecording& r = track.recording;
    if (!track.played) r.firstByteMs = now;
    track.played = true;
    r.lastByteMs = now;
    if (track.keepBytes) r.bytes.insert(r.bytes.end(), bytes, bytes + size);
    if (track.streamable) {
        std::lock_guard<std::mutex> streamHold(streamMutex_);
        // Once refused, a track stays refused, which spares later calls the stream lock.
        if (!StreamAppendLocked(track, bytes, size)) track.streamable = false;
    }
}

bool DirectSoundRecorder::StreamAppendLocked(const DirectSoundTrack& track, const uint8_t* bytes,
                                             size_t size) {
    // The number keeps a buffer made for an earlier stream out of the current one. If two buffers
    // are made while stream 3 waits, both carry 3; the first to play becomes the owner and the
    // other is turned away below.
    if (!streamOpen_ || track.stream != streamNumber_) return false;
    if (streamOwner_ == nullptr) {
        if (!streamWaiting_) return false;
        // The first buffer that plays is the one recorded, in its own format.
        streamOwner_ = &track;
        streamFormat_ = track.recording.format;
        streamWaiting_ = false;
    }
    if (streamOwner_ != &track) return false;
    if (sink_.append(sink_.user, bytes, size)) {
        streamBytes_ += size;
    } else {
        // A failed write still returns true: the track stays the owner, later bytes are still
        // offered to the sink, and EndBufferStream reports the failure.
        streamFailed_ = true;
    }
    return true;
}

void DirectSoundRecorder::BufferReleased(DirectSoundTrack& track) {
    std::lock_guard<std::mutex> hold(track.mutex);
    if (!track.streamable) return;
    std::lock_guard<std::mutex> streamHold(streamMutex_);
    // streamOwner_ is a plain pointer, so it must be cleared before the track can be freed. A
    // buffer released before it ever played leaves the stream waiting for another.
    if (streamOwner_ == &track) FinishStreamLocked();
}

void DirectSoundRecorder::FinishStreamLocked() {
    if (streamOpen_) {
        // A WAV file holds at most 4 GiB of data: a longer stream keeps its first bytes counted.
        const uint32_t data =
            streamBytes_ > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(streamBytes_);
        uint8_t header[kVvWavHeaderBytes];
        VvWavHeader(streamFormat_, data, header);
        // The header has to be rewritten before the close. A failing fclose counts as a failure
        // too, since buffered data may not have reached the file.
        if (!sink_.writeAt(sink_.user, 0, header, sizeof header)) streamFailed_ = true;
        if (streamFile_ != nullptr && std::fclose(streamFile_) != 0) streamFailed_ = true;
        streamFile_ = nullptr;
        sink_ = VvSoundStreamSink{};
        streamOpen_ = false;
    }
    streamWaiting_ = false;
    streamOwner_ = nullptr;
}

void DirectSoundRecorder::StartStreamLocked(const VvSoundStreamSink& sink) {
    sink_ = sink;
    streamOpen_ = true;
    // The header's place; it is written again, complete, at the end.
    uint8_t header[kVvWavHeaderBytes];
    VvWavHeader(streamFormat_, 0, header);
    // The header is not added to streamBytes_, which counts sound data only.
    if (!sink_.append(sink_.user, header, sizeof header)) streamFailed_ = true;
    streamWaiting_ = true;
}

bool DirectSoundRecorder::StreamBufferTo(const std::string& wavPath) {
    std::lock_guard<std::mutex> hold(streamMutex_);
    // Completes any earlier stream before its counters are reset, even if the new one then fails
    // to open.
    FinishStreamLocked();
    streamBytes_ = 0;
    streamFailed_ = false;
    streamFormat_ = WAVEFORMATEX{};
    ++streamNumber_;
    if (streamNumber_ == 0) streamNumber_ = 1;  // 0 marks a track of no stream
    streamFile_ = std::fopen(wavPath.c_str(), "wb");
    if (streamFile_ == nullptr) return false;
    // The data goes out in large writes.
    std::setvbuf(streamFile_, nullptr, _IOFBF, 64 * 1024);
    StartStreamLocked(VvSoundStreamSink{streamFile_, FileAppend, FileWriteAt});
    return true;
}

bool DirectSoundRecorder::StreamBufferTo(const VvSoundStreamSink& sink) {
    std::lock_guard<std::mutex> hold(streamMutex_);
    FinishStreamLocked();
    streamBytes_ = 0;
    streamFailed_ = false;
    streamFormat_ = WAVEFORMATEX{};
    ++streamNumber_;
    if (streamNumber_ == 0) streamNumber_ = 1;  // 0 marks a track of no stream
    // Only the functions are checked; user is passed back to them as it is. streamFile_ stays null
    // here, so closing whatever lies behind the sink is left to the caller.
    if (sink.append == nullptr || sink.writeAt == nullptr) return false;
    StartStreamLocked(sink);
    return true;
}

int64_t DirectSoundRecorder::EndBufferStream() {
    std::lock_guard<std::mutex> hold(streamMutex_);
    FinishStreamLocked();
    // Both values outlast the stream, so the result is still right when the buffer's release has
    // already completed it.
    return streamFailed_ ? -1 : static_cast<int64_t>(streamBytes_);
}

void DirectSoundRecorder::SetRecordBuffers(bool on) {
    std::lock_guard<std::mutex> hold(mutex_);
    recordBuffers_ = on;
}

std::vector<VvSoundRecording> DirectSoundRecorder::BufferRecordings() {
    std::vector<std::shared_ptr<DirectSoundTrack>> tracks;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Copying the pointers keeps the tracks alive and lets mutex_ go before each track is
        // locked, so a long copy of bytes does not hold up the device output.
        tracks = tracks_;
    }
    std::vector<VvSoundRecording> out;
    out.reserve(tracks.size());
    for (auto& track : tracks) {
        std::lock_guard<std::mutex> hold(track->mutex);
        out.push_back(track->recording);
    }
    return out;
}

void DirectSoundRecorder::SetDeviceInMemory(bool on) {
    std::lock_guard<std::mutex> hold(mutex_);
    inMemory_ = on;
    // The swap gives the memory back, which clear() would not do.
    if (!on) std::vector<uint8_t>().swap(device_.bytes);
}

void DirectSoundRecorder::Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    deviceBytes_ = 0;
    device_.bytes.clear();
    device_.firstByteMs = device_.lastByteMs = 0;
    // With no file open nothing is restarted, so a file completed by DeviceEnd is not truncated.
    if (toFile_ && wav_ != nullptr) RestartWavLocked();
    // Drops only the recorder's references: a track still held elsewhere goes on recording but is
    // no longer listed. The buffer stream is left alone.
    tracks_.clear();
    nextSerial_ = 1;
}

VvSoundRecording VvSoundDeviceRecording() {
    return DirectSoundRecorder::Instance().DeviceRecording();
}
void VvRecordSoundDeviceInMemory(bool on) {
    DirectSoundRecorder::Instance().SetDeviceInMemory(on);
}
void VvRecordSoundBuffers(bool on) {
    DirectSoundRecorder::Instance().SetRecordBuffers(on);
}
bool VvStreamSoundBufferToWav(const char* wavPath) {
    // Checked here because a std::string must not be built from a null pointer.
    if (wavPath == nullptr || *wavPath == 0) return false;
    return DirectSoundRecorder::Instance().StreamBufferTo(wavPath);
}
bool VvStreamSoundBufferToSink(const VvSoundStreamSink& sink) {
    return DirectSoundRecorder::Instance().StreamBufferTo(sink);
}
int64_t VvEndSoundBufferStream() {
    return DirectSoundRecorder::Instance().EndBufferStream();
}
std::vector<VvSoundRecording> VvSoundBufferRecordings() {
    return DirectSoundRecorder::Instance().BufferRecordings();
}
bool VvWriteSoundBufferWav(const char* path, int32_t index) {
    std::vector<VvSoundRecording> recordings = DirectSoundRecorder::Instance().BufferRecordings();
    if (recordings.empty()) return false;
    // Any negative index means the newest recording: with three of them, -1 selects index 2, while
    // 3 is out of range and fails.
    if (index < 0) index = static_cast<int32_t>(recordings.size()) - 1;
    if (index >= static_cast<int32_t>(recordings.size())) return false;
    const VvSoundRecording& r = recordings[static_cast<size_t>(index)];
    return VvWriteWavFile(path, r.format, r.bytes.data(), r.bytes.size());
}

void VvClearSoundRecordings() {
    DirectSoundRecorder::Instance().Clear();
}

// A static inside the function exists before its first use, whatever the order in which other
// files' statics are initialized.
std::atomic<int32_t>& DirectSoundLiveObjects() {
    static std::atomic<int32_t> live{0};
    return live;
}

int32_t VvLiveSoundObjectCount() {
    return DirectSoundLiveObjects().load();
}
