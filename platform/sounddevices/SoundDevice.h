// The sound devices behind DirectSound: SDL2 (real sound), Null (advances play cursors in real
// time on the platform clock and records what it played when asked), Manual (like Null, but
// mixes only when a test asks) and None (no device: DirectSoundCreate fails). The host chooses
// one before DirectSoundCreate; tests and tools ask for recordings and read them here. Nothing
// is recorded unless asked, so a long headless playback holds no sound in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dsound.h"

#ifndef _WIN32

enum class VvSoundDevice : int32_t {
    Null,    // default: real-time pacing on timeGetTime, recording when asked, no sound heard
    Sdl,     // real sound through SDL's audio device (44100 Hz stereo 16-bit, or what SDL gives)
    None,    // no device: DirectSoundCreate returns DSERR_NODRIVER
    Manual,  // like Null, but the play cursors move only in VvSoundAdvance (for tests)
};

// Chooses the device that later DirectSoundCreate calls open; objects already made keep theirs.
// wavPath (Null and Manual only; may be null): the device output goes into this WAV file
// (written as it plays, completed when the DirectSound object is released) instead of memory.
// Any thread; the path is copied.
void VvSelectSoundDevice(VvSoundDevice device, const char* wavPath = nullptr);
VvSoundDevice VvSelectedSoundDevice();

// ---------------------------------------------------------------------------------------------
// Recordings (Null and Manual devices)
// ---------------------------------------------------------------------------------------------

// What a device or one secondary buffer played, in order, in the format named.
struct VvSoundRecording {
    WAVEFORMATEX format{};
    std::vector<uint8_t> bytes;
    DWORD firstByteMs = 0;  // timeGetTime when the first byte was played (0: nothing played)
    DWORD lastByteMs = 0;   // timeGetTime when the last byte was played
    int32_t serial = 0;     // secondary buffers: 1, 2, ... in order of creation since the clear
};

// The device output kept in memory since the last clear (when asked, and no WAV path was
// chosen), in the device format (the primary buffer's format; 44100 Hz stereo 16-bit until
// SetFormat). A format change after bytes were recorded starts the recording afresh in the new
// format. The times of the first and last bytes are kept in any case. A copy.
VvSoundRecording VvSoundDeviceRecording();

// Whether the Null and Manual devices keep their output in memory when no WAV path was chosen
// (off until asked: 10 MiB a minute at 44100 Hz stereo, without limit). Off: only the times
// are kept. Turning it off forgets the bytes kept.
void VvRecordSoundDeviceInMemory(bool on);

// On: every secondary buffer created from now on records the bytes its play cursor passes, in
// the buffer's own format, so a test can compare them byte for byte with the PCM it wrote.
// Recordings outlive their buffers until VvClearSoundRecordings.
void VvRecordSoundBuffers(bool on);
std::vector<VvSoundRecording> VvSoundBufferRecordings();  // copies, in order of creation

// Streams one secondary buffer's sound into a WAV file as it plays, in that buffer's own format,
// so that nothing of it is held in memory: the first buffer made from now on that plays a byte
// is recorded, every byte its play cursor passes, in order. The header is completed when that
// buffer is released or at VvEndSoundBufferStream. A stream still open is ended first. False
// (nothing is recorded) when the file cannot be made. Independent of VvRecordSoundBuffers.
bool VvStreamSoundBufferToWav(const char* wavPath);
// Where a buffer stream's WAV bytes go when the caller writes the file itself (a tool that makes
// it under a temporary name and renames it when complete): `append` gets the bytes in order (the
// 44-byte header first, then the sound), `writeAt` the header again, complete, at offset 0 when
// the stream ends. Each returns false when the bytes could not be written; the stream then counts
// as failed. They are called on the device's mixing thread while the stream lasts and on the
// thread that ends it, always under the recorder's lock, and never once VvEndSoundBufferStream
// has returned: from then on the caller has the file to itself again.
struct VvSoundStreamSink {
    void* user = nullptr;
    bool (*append)(void* user, const uint8_t* bytes, size_t size) = nullptr;
    bool (*writeAt)(void* user, uint64_t offset, const uint8_t* bytes, size_t size) = nullptr;
};
// As VvStreamSoundBufferToWav, into the sink. False (nothing is recorded) when either call is
// missing.
bool VvStreamSoundBufferToSink(const VvSoundStreamSink& sink);

// Ends the buffer stream: completes its header and closes the file; no buffer records into it
// afterwards. The data bytes the last stream wrote (also when its buffer's release completed it
// already; 0 when no buffer played, the file then holding a header of no data), or -1 when
// writing the file failed.
int64_t VvEndSoundBufferStream();

// Writes one buffer's recording (index into VvSoundBufferRecordings; -1: the last buffer made)
// as a WAV file in that buffer's own format. False when there is no such recording or the file
// cannot be written.
bool VvWriteSoundBufferWav(const char* path, int32_t index = -1);

// Forgets the device recording and every buffer recording (buffer recording stays on or off).
void VvClearSoundRecordings();

// Manual device: mixes this many device frames now, on the calling thread, moving the play
// cursors and signalling notifications as the device thread would. Nothing when no Manual
// device is open.
void VvSoundAdvance(int32_t frames);

// Mixing passes the Null devices have made since the process began (for tests of their pace).
int64_t VvNullSoundPasses();

// Secondary and primary buffer objects and DirectSound objects alive now (for leak tests).
int32_t VvLiveSoundObjectCount();

// ---------------------------------------------------------------------------------------------
// Backend table (for the platform layer's own DirectSound object)
// ---------------------------------------------------------------------------------------------

// Fills out with frames of sound in format (16-bit PCM), on the device's thread.
using VvSoundRenderFn = void (*)(void* user, const WAVEFORMATEX& format, uint8_t* out, int32_t frames);

// The length in milliseconds of the shortest buffer the device plays (0: none), any thread: a
// device that mixes in periods of its own sizes them by it.
using VvSoundLengthFn = DWORD (*)(void* user);

// One open device; each backend extends it with its own state (a type of its own in each
// backend's file) and casts back to that in its operations.
struct VvSoundOutput {
    virtual ~VvSoundOutput() = default;
};

// The device is gone (unplugged, its driver failed, SDL reported it removed): called once, on
// any thread (the device's own, as a rule), after which the device calls render no more.
using VvSoundLostFn = void (*)(void* user);

// One backend: open starts a device that calls render until close (or until it is lost, when
// it calls lost once); null when there is none. bufferLength (may be null) tells it how long the
// buffers it plays are.
// setFormat changes the device format (false: refused, the old one stays; a lost device
// refuses).
// buffersChanged (may be null): a buffer was made, any thread; a device that sizes its passes
// by bufferLength looks at it again at once.
struct VvSoundBackend {
    const char* name;
    VvSoundOutput* (*open)(const WAVEFORMATEX& format, VvSoundRenderFn render, VvSoundLengthFn bufferLength,
                           VvSoundLostFn lost, void* user);
    bool (*setFormat)(VvSoundOutput* output, const WAVEFORMATEX& format);
    void (*close)(VvSoundOutput* output);
    void (*buffersChanged)(VvSoundOutput* output);
};

// The backend of the chosen device.
const VvSoundBackend& VvChosenSoundBackend();

#endif  // _WIN32
