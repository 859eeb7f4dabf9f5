// The DirectSound object: the device choice (None fails), the primary buffer and the device
// format, capabilities and cooperative levels, recordings (only when asked; in memory, or
// into WAV files as the sound plays), fault hooks.
#include "platform/dsound/DirectSoundDevice.h"

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dsound/WavFile.h"
#include "platform/testhooks/Faults.h"
#include "tests/platform/DirectSoundTestSupport.h"

namespace {

// Describes the primary buffer with a byte count of zero and no format. The size must stay zero,
// since a primary request with a size is refused, and the format is set later through SetFormat.
const DSBUFFERDESC kPrimaryDesc = {sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};

// Reads the whole file in binary mode so that no byte is translated. A file that cannot be opened
// gives an empty vector, so callers check the size before they index into it.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Asks the file system for the size without opening the file, which makes it usable while a
// recording is still being written. Bytes the writer still holds in memory are not counted, and a
// missing file gives 0, just like an empty one.
uint64_t FileSizeOnDisk(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// Joins four bytes, lowest first, as WAV headers store their numbers: 0x44 0xAC 0x00 0x00 gives
// 0x44 + 0xAC00 = 44100. There is no bounds check, so the caller must first have established that
// at + 3 lies inside the vector.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
}

std::string TempWav(const char* name) {
    return vv_test::TempPath(std::string(name) + ".wav");
}

TEST(DirectSoundDeviceTest, NoDeviceMeansNoDirectSoundObject) {
    SoundDeviceScope scope(VvSoundDevice::None);
    // Starts from a bogus non-null pointer, so the null check below proves that the failed call
    // wrote to it and did not merely leave it alone.
    IDirectSound* ds = reinterpret_cast<IDirectSound*>(1);
    EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(ds, nullptr);
    EXPECT_EQ(VvLiveSoundObjectCount(), 0);
}

TEST(DirectSoundDeviceTest, CreateRefusesWhatItDoesNotOffer) {
    SoundDeviceScope scope(VvSoundDevice::Manual);
    IDirectSound* ds = nullptr;
    // The values are arbitrary: this GUID stands for a device other than the default one, which
    // callers choose by passing null.
    GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(DirectSoundCreate(&other, &ds, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(DirectSoundCreate(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
    // A count of 0 makes the very next call fail, and OneCall disarms the fault after that, so the
    // create that follows succeeds. The earlier refusals come first so that they cannot use up the
    // fault.
    VvArmFault(VvFaultPoint::DirectSoundCreate, 0, VvFaultRepeat::OneCall);
    EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    ds->Release();
    EXPECT_EQ(VvLiveSoundObjectCount(), 0);
}

TEST(DirectSoundDeviceTest, CapsNeedTheirSizeAndCooperativeLevelsAreChecked) {
    SoundDeviceScope scope(VvSoundDevice::Manual);
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    static_assert(sizeof(DSCAPS) == 96, "the capabilities record is 24 words");
    DSCAPS caps{};
    // The record is zeroed, so its dwSize is 0 and the call is refused. The caller has to fill in
    // the size before GetCaps will write anything useful.
    EXPECT_EQ(ds->GetCaps(&caps), DSERR_INVALIDPARAM);
    caps.dwSize = sizeof caps;
    EXPECT_EQ(ds->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwSize, 96u);
    EXPECT_GT(caps.dwMaxSecondarySampleRate, 44100u);
    // The three valid levels lie between 0 and 4, the nearest values outside the range, so both
    // edges are tested. The null window handle is accepted with every valid level.
    const DWORD levels[] = {0, DSSCL_NORMAL, DSSCL_PRIORITY, DSSCL_EXCLUSIVE, 4};
    for (DWORD level : levels) {
        SCOPED_TRACE(level);
        EXPECT_EQ(ds->SetCooperativeLevel(nullptr, level),
                  level >= DSSCL_NORMAL && level <= DSSCL_EXCLUSIVE ? DS_OK : DSERR_INVALIDPARAM);
    }
    ds->Release();
}

// Walks the primary buffer through its rules in order: one shared object, no size of its own, then
// a format change that needs first the right cooperative level and then a 16-bit format.
TEST(DirectSoundDeviceTest, PrimaryBufferIsOneObjectAndSetsTheDeviceFormatAtPriorityLevel) {
    SoundDeviceScope scope(VvSoundDevice::Manual);
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    IDirectSoundBuffer* primary = nullptr;
    IDirectSoundBuffer* again = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&kPrimaryDesc, &primary, nullptr), DS_OK);
    ASSERT_EQ(ds->CreateSoundBuffer(&kPrimaryDesc, &again, nullptr), DS_OK);
    EXPECT_EQ(primary, again);
    // Both creates returned the same object, and each one added a reference. Giving back the
    // second leaves the first usable for the rest of the test.
    again->Release();
    DSBUFFERDESC withBytes = kPrimaryDesc;
    withBytes.dwBufferBytes = 100;
    IDirectSoundBuffer* refused = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&withBytes, &refused, nullptr), DSERR_INVALIDPARAM);

    EXPECT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    WAVEFORMATEX mono = PcmFormat(22050, 1);
    // The same valid format is refused at the normal level and accepted at the exclusive one, so
    // the level alone decides the result.
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
    EXPECT_EQ(primary->SetFormat(&mono), DSERR_PRIOLEVELNEEDED);
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_EXCLUSIVE), DS_OK);
    // The level is high enough by now, so this refusal can come only from the 8-bit samples.
    WAVEFORMATEX eightBit = PcmFormat(22050, 1, 8);
    EXPECT_EQ(primary->SetFormat(&eightBit), DSERR_BADFORMAT);
    ASSERT_EQ(primary->SetFormat(&mono), DS_OK);
    // Time on the Manual device moves in device frames. With the new format a frame is one 16-bit
    // sample, so 100 frames record 100 * 2 = 200 bytes; in stereo there would be twice as many.
    VvSoundAdvance(100);
    VvSoundRecording device = VvSoundDeviceRecording();
    EXPECT_EQ(device.format.nSamplesPerSec, 22050u);
    EXPECT_EQ(device.format.nChannels, 1u);
    EXPECT_EQ(device.bytes.size(), 200u);
    // The primary buffer goes with its DirectSound object, as the sample player expects.
    ds->Release();
    EXPECT_EQ(VvLiveSoundObjectCount(), 0);
}

TEST(DirectSoundDeviceTest, DeviceOutputGoesIntoAWavFileWhenOneIsChosen) {
    std::string path = vv_test::TempPath("dsound-device.wav");
    // Clears away a file left by an earlier run, so that what is read below was written by this
    // one.
    std::remove(path.c_str());
    {
        SoundDeviceScope scope(VvSoundDevice::Manual, path.c_str());
        IDirectSound* ds = nullptr;
        ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
        // 400 bytes of 16-bit stereo are 100 frames, and the device runs at the same rate and
        // channel count. Advancing 100 frames therefore plays the buffer exactly once,
        // unconverted, and the file's data can be compared with pcm byte by byte.
        IDirectSoundBuffer* buffer = MakeBuffer(ds, PcmFormat(44100, 2), 400);
        std::vector<uint8_t> pcm = PatternBytes(400, 7);
        WriteBuffer(buffer, 0, pcm);
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        VvSoundAdvance(100);
        buffer->Release();
        ds->Release();                                        // completes the file
        EXPECT_TRUE(VvSoundDeviceRecording().bytes.empty());  // into the file, not memory

        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(file.size(), 44u + 400u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
        // Assembles a little-endian header field. It relies on the size assertion above, because
        // it indexes without a check.
        auto le32 = [&](size_t at) {
            return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24;
        };
        // The RIFF size leaves out the first 8 bytes of the file: 444 - 8 = 436, which is 36 +
        // 400.
        EXPECT_EQ(le32(4), 36 + 400);
        EXPECT_EQ(le32(24), 44100);
        // The header fields must agree with each other: 44100 frames a second at 4 bytes a frame
        // make the 176400 bytes a second at offset 28. Offset 22 holds the channel count and
        // offset 40 the number of data bytes.
        EXPECT_EQ(le32(28), 176400);
        EXPECT_EQ(file[22], 2);
        EXPECT_EQ(le32(40), 400);
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + 44));
    }
    std::remove(path.c_str());
}

TEST(DirectSoundDeviceTest, DeviceOutputCanBeKeptOutOfMemory) {
    SoundDeviceScope scope(VvSoundDevice::Manual);
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    // SoundDeviceScope has the device recording in memory, so this test has to turn it off before
    // any sound is made.
    VvRecordSoundDeviceInMemory(false);
    VvSoundAdvance(441);
    VvSoundRecording off = VvSoundDeviceRecording();
    EXPECT_TRUE(off.bytes.empty());
    EXPECT_NE(off.firstByteMs, 0u);  // the times are still kept
    VvRecordSoundDeviceInMemory(true);
    VvSoundAdvance(441);
    // The count covers the second advance alone: 441 stereo frames of 4 bytes are 1764 bytes. The
    // 441 frames played while recording was off are not added afterwards.
    EXPECT_EQ(VvSoundDeviceRecording().bytes.size(), 441u * 4);
    // The start time still belongs to the first sound the device made, so it can be earlier than
    // the first byte held in memory.
    EXPECT_EQ(VvSoundDeviceRecording().firstByteMs, off.firstByteMs);
    ds->Release();
}

TEST(DirectSoundDeviceTest, WavWriterWritesTheHeaderAndTheBytes) {
    std::string path = vv_test::TempPath("dsound-writer.wav");
    // 1002 bytes are 501 mono frames of 16 bits, so the data ends on a whole frame.
    std::vector<uint8_t> pcm = PatternBytes(1002, 3);
    WAVEFORMATEX mono = PcmFormat(22050, 1);
    ASSERT_TRUE(VvWriteWavFile(path.c_str(), mono, pcm.data(), pcm.size()));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 44u + pcm.size());
    EXPECT_EQ(file[22], 1);
    EXPECT_EQ(file[32], 2);  // block align
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + 44));
    // A buffer's own recording, in its own format, gives the same file.
    {
        SoundDeviceScope scope(VvSoundDevice::Manual);
        IDirectSound* ds = nullptr;
        ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
        IDirectSoundBuffer* buffer = MakeBuffer(ds, mono, static_cast<DWORD>(pcm.size()));
        WriteBuffer(buffer, 0, pcm);
        // Played without the looping flag, so the buffer stops at its end and its recording holds
        // the samples once, however far the device then runs.
        buffer->Play(0, 0, 0);
        // At twice the buffer's rate the 501 frames last 1002 device frames, so 2000 leave room to
        // reach the end.
        VvSoundAdvance(2000);  // 44100 Hz device: the whole 22050 Hz buffer once
        buffer->Release();
        ds->Release();
        std::string copy = path + ".copy.wav";
        // The recording outlives its buffer: it is written out here after both the buffer and the
        // device object have been released.
        ASSERT_TRUE(VvWriteSoundBufferWav(copy.c_str()));
        std::ifstream again(copy, std::ios::binary);
        std::vector<uint8_t> back((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
        EXPECT_EQ(back, file);
        // One buffer was recorded, so its index is 0 and there is nothing at index 1 to write.
        EXPECT_FALSE(VvWriteSoundBufferWav(copy.c_str(), 1));
        std::remove(copy.c_str());
    }
    EXPECT_FALSE(
        VvWriteWavFile(vv_test::TempPath("no/such/dir/x.wav").c_str(), mono, pcm.data(), pcm.size()));
    std::remove(path.c_str());
}

// Runs each faultable call three times with the fault set for the second, which shows that the
// calls before and after it are untouched.
TEST(DirectSoundDeviceTest, FaultHooksFailDeviceCalls) {
    SoundDeviceScope scope(VvSoundDevice::Manual);
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    struct FaultCase {
        VvFaultPoint fault;
        // A plain function pointer is enough because the lambdas below capture nothing; the object
        // under test is passed in.
        HRESULT (*call)(IDirectSound*);
    };
    const FaultCase cases[] = {
        {VvFaultPoint::SoundGetCaps,
         [](IDirectSound* d) {
             DSCAPS caps{};
             // Without the size GetCaps would fail with DSERR_INVALIDPARAM, and the unfaulted
             // calls could not return DS_OK.
             caps.dwSize = sizeof caps;
             return d->GetCaps(&caps);
         }},
        {VvFaultPoint::SoundSetCooperativeLevel,
         [](IDirectSound* d) { return d->SetCooperativeLevel(nullptr, 1); }},
        {VvFaultPoint::SoundCreateBuffer,
         [](IDirectSound* d) {
             WAVEFORMATEX f = PcmFormat(22050, 2);
             DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0, 400, 0, &f};
             IDirectSoundBuffer* b = nullptr;
             HRESULT hr = d->CreateSoundBuffer(&desc, &b, nullptr);
             // The pointer starts as null and is released when the call set it. The buffers from
             // the two successful calls must go, or the live object count at the end would not be
             // 0.
             if (b != nullptr) b->Release();
             return hr;
         }},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        // A count of 1 lets one call through before the fault strikes, and OneCall limits it to a
        // single failure, hence the order success, failure, success.
        VvArmFault(c.fault, 1, VvFaultRepeat::OneCall);
        EXPECT_EQ(c.call(ds), DS_OK);
        EXPECT_EQ(c.call(ds), DSERR_GENERIC);
        EXPECT_EQ(c.call(ds), DS_OK);
    }
    ds->Release();
    EXPECT_EQ(VvLiveSoundObjectCount(), 0);
}

// Out of the box the Null and Manual devices keep no sound in memory (a headless playback
// would grow by 10 MiB a minute): only the times, until a test or tool asks for the bytes.
TEST(DirectSoundDeviceTest, NothingIsRecordedInMemoryUnlessAsked) {
    // Selects the device directly instead of through SoundDeviceScope, which turns recording on
    // and would hide the default being tested. Old recordings are cleared so that they cannot be
    // mistaken for new ones.
    VvSelectSoundDevice(VvSoundDevice::Manual);
    VvClearSoundRecordings();
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    IDirectSoundBuffer* buffer = MakeBuffer(ds, PcmFormat(44100, 2), 4000);
    WriteBuffer(buffer, 0, PatternBytes(4000, 5));
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    // The buffer holds 1000 frames, so it loops more than four times here: there is plenty of
    // sound that could have been kept.
    VvSoundAdvance(4410);
    const VvSoundRecording device = VvSoundDeviceRecording();
    EXPECT_TRUE(device.bytes.empty());
    EXPECT_NE(device.firstByteMs, 0u);  // the times are still kept
    EXPECT_TRUE(VvSoundBufferRecordings().empty());

    VvRecordSoundDeviceInMemory(true);  // asked: the bytes are kept from now on
    VvSoundAdvance(441);
    EXPECT_EQ(VvSoundDeviceRecording().bytes.size(), 441u * 4);
    // Switching recording off also drops what was already held: 1764 bytes were there just before,
    // and none are left after it.
    VvRecordSoundDeviceInMemory(false);
    EXPECT_TRUE(VvSoundDeviceRecording().bytes.empty());
    buffer->Release();
    ds->Release();
    // With no scope object to restore the state, the test clears the recordings and selects the
    // Null device itself, after its own objects are gone.
    VvClearSoundRecordings();
    VvSelectSoundDevice(VvSoundDevice::Null);
}

// A buffer stream records the first buffer made after it that plays, in that buffer's format,
// written to the file while it plays (no more than the file's write-behind is held), completed
// with its header when the buffer goes; buffers made before it, or after the first, are not in
// it, and nothing is kept in memory.
TEST(DirectSoundDeviceTest, BufferStreamWritesTheFirstBufferThatPlaysIntoItsFileAsItPlays) {
    const std::string path = TempWav("vv_dsound_stream");
    {
        SoundDeviceScope scope(VvSoundDevice::Manual);
        // Turns off the ordinary per-buffer recordings, so that the check for an empty list
        // further down speaks for the stream alone.
        VvRecordSoundBuffers(false);
        IDirectSound* ds = nullptr;
        ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
        IDirectSoundBuffer* before = MakeBuffer(ds, PcmFormat(22050, 1), 4000);
        WriteBuffer(before, 0, PatternBytes(4000, 1));
        // This buffer is already playing when the stream is opened and keeps playing throughout,
        // so it would be the one recorded if age did not matter.
        before->Play(0, 0, DSBPLAY_LOOPING);
        VvSoundAdvance(100);

        ASSERT_TRUE(VvStreamSoundBufferToWav(path.c_str()));
        // Made first after the stream is opened, but creation alone does not claim the stream;
        // starting to play does.
        IDirectSoundBuffer* idle = MakeBuffer(ds, PcmFormat(22050, 1), 4000);  // never plays
        const std::vector<uint8_t> pcm = PatternBytes(7996, 2);                // not a block size
        // Its format differs from that of the two earlier buffers, so the header fields checked
        // below also show which buffer was recorded.
        IDirectSoundBuffer* recorded = MakeBuffer(ds, PcmFormat(44100, 2), static_cast<DWORD>(pcm.size()));
        WriteBuffer(recorded, 0, pcm);
        recorded->Play(0, 0, DSBPLAY_LOOPING);
        VvSoundAdvance(1000);
        // Has the same format as the recorded buffer but another pattern, so a mix-up with this
        // one would show in the bytes, not in the header.
        IDirectSoundBuffer* after = MakeBuffer(ds, PcmFormat(44100, 2), 4000);
        WriteBuffer(after, 0, PatternBytes(4000, 3));
        after->Play(0, 0, DSBPLAY_LOOPING);

        // Three seconds at 44100 Hz stereo (the device's own rate: one source frame per device
        // frame), mixed in pieces; the file grows with them.
        constexpr uint64_t kFrames = 3 * 44100;
        // Thirty steps of 4410 frames make up the 132300, so the writer is called many times and
        // not handed everything at once.
        for (uint64_t done = 0; done < kFrames; done += 4410) VvSoundAdvance(4410);
        // The 1000 frames played before the third buffer was made count too: (1000 + 132300) * 4 =
        // 533200 bytes.
        const uint64_t played = (1000 + kFrames) * 4;
        // The file is still open, so up to 64 KiB may not have reached the disk yet. Anything
        // beyond that allowance means the sound is piling up in memory.
        EXPECT_GE(FileSizeOnDisk(path) + 64 * 1024, 44 + played) << "the sound is held instead of written";
        EXPECT_TRUE(VvSoundBufferRecordings().empty()) << "nothing of it is kept in memory";

        recorded->Release();  // completes the file
        std::vector<uint8_t> file = FileBytes(path);
        ASSERT_EQ(file.size(), 44 + played);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        EXPECT_EQ(Le32(file, 4), 36 + played);
        EXPECT_EQ(file[22], 2);  // the recorded buffer's format
        EXPECT_EQ(Le32(file, 24), 44100u);
        EXPECT_EQ(Le32(file, 40), played);
        // The buffer loops, so byte i of the recording is byte i % 7996 of the pattern, over more
        // than 66 passes. Stopping at the first difference keeps one slip from filling the log
        // with failures.
        for (size_t i = 0; i < played; ++i) {
            if (file[44 + i] != pcm[i % pcm.size()]) {
                ADD_FAILURE() << "byte " << i << " of the recording is not the buffer's";
                break;
            }
        }
        VvSoundAdvance(1000);  // the other buffers play on, into nothing
        EXPECT_EQ(FileBytes(path), file);
        // The stream was completed when its buffer was released, yet ending it still reports the
        // data bytes, without the 44 of the header.
        EXPECT_EQ(VvEndSoundBufferStream(), static_cast<int64_t>(played));
        EXPECT_EQ(VvEndSoundBufferStream(), static_cast<int64_t>(played));  // the same answer again
        after->Release();
        idle->Release();
        before->Release();
        ds->Release();
    }
    std::remove(path.c_str());
}

// A stream whose file cannot be made is refused; one that no buffer played into is ended as a
// WAV file of no data.
TEST(DirectSoundDeviceTest, BufferStreamWithoutAFileOrWithoutSound) {
    SoundDeviceScope scope(VvSoundDevice::Manual);
    EXPECT_FALSE(VvStreamSoundBufferToWav(vv_test::TempPath("no/such/dir/x.wav").c_str()));
    EXPECT_FALSE(VvStreamSoundBufferToWav(nullptr));
    EXPECT_FALSE(VvStreamSoundBufferToWav(""));
    const std::string path = TempWav("vv_dsound_silent_stream");
    ASSERT_TRUE(VvStreamSoundBufferToWav(path.c_str()));
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    IDirectSoundBuffer* buffer = MakeBuffer(ds, PcmFormat(22050, 1), 4000);  // made, never played
    // The device runs for 1000 frames, but a stream takes the bytes of a playing buffer and not
    // the device's output, so this silence adds nothing to the file.
    VvSoundAdvance(1000);
    EXPECT_EQ(VvEndSoundBufferStream(), 0);
    const std::vector<uint8_t> file = FileBytes(path);
    // A header with no data behind it is still a complete file; its data size field must read 0.
    ASSERT_EQ(file.size(), 44u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(file, 40), 0u);
    buffer->Release();
    ds->Release();
    std::remove(path.c_str());
}

}  // namespace
