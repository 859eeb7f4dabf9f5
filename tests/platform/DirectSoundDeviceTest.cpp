// The DirectSound object: the device choice (None fails), the primary buffer and the device
// format, capabilities and cooperative levels, recordings into WAV files, fault hooks.
#include "platform/DirectSoundDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/platform/DirectSoundTestSupport.h"

namespace {

const DSBUFFERDESC kPrimaryDesc = {sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};

TEST(DirectSoundDeviceTest, NoDeviceMeansNoDirectSoundObject) {
    SoundDeviceScope scope(VvSoundDevice::None);
    IDirectSound* ds = reinterpret_cast<IDirectSound*>(1);
    EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(ds, nullptr);
    EXPECT_EQ(VvLiveSoundObjectCount(), 0);
}

TEST(DirectSoundDeviceTest, CreateRefusesWhatItDoesNotOffer) {
    SoundDeviceScope scope(VvSoundDevice::Manual);
    IDirectSound* ds = nullptr;
    GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(DirectSoundCreate(&other, &ds, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(DirectSoundCreate(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
    VvSoundFailOnce(VvSoundFault::DirectSoundCreate, 0);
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
    EXPECT_EQ(ds->GetCaps(&caps), DSERR_INVALIDPARAM);
    caps.dwSize = sizeof caps;
    EXPECT_EQ(ds->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwSize, 96u);
    EXPECT_GT(caps.dwMaxSecondarySampleRate, 44100u);
    const DWORD levels[] = {0, DSSCL_NORMAL, DSSCL_PRIORITY, DSSCL_EXCLUSIVE, 4};
    for (DWORD level : levels) {
        SCOPED_TRACE(level);
        EXPECT_EQ(ds->SetCooperativeLevel(nullptr, level),
                  level >= DSSCL_NORMAL && level <= DSSCL_EXCLUSIVE ? DS_OK : DSERR_INVALIDPARAM);
    }
    ds->Release();
}

TEST(DirectSoundDeviceTest, PrimaryBufferIsOneObjectAndSetsTheDeviceFormatAtPriorityLevel) {
    SoundDeviceScope scope(VvSoundDevice::Manual);
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    IDirectSoundBuffer* primary = nullptr;
    IDirectSoundBuffer* again = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&kPrimaryDesc, &primary, nullptr), DS_OK);
    ASSERT_EQ(ds->CreateSoundBuffer(&kPrimaryDesc, &again, nullptr), DS_OK);
    EXPECT_EQ(primary, again);
    again->Release();
    DSBUFFERDESC withBytes = kPrimaryDesc;
    withBytes.dwBufferBytes = 100;
    IDirectSoundBuffer* refused = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&withBytes, &refused, nullptr), DSERR_INVALIDPARAM);

    EXPECT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    WAVEFORMATEX mono = PcmFormat(22050, 1);
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
    EXPECT_EQ(primary->SetFormat(&mono), DSERR_PRIOLEVELNEEDED);
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_EXCLUSIVE), DS_OK);
    WAVEFORMATEX eightBit = PcmFormat(22050, 1, 8);
    EXPECT_EQ(primary->SetFormat(&eightBit), DSERR_BADFORMAT);
    ASSERT_EQ(primary->SetFormat(&mono), DS_OK);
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
    std::string path = ::testing::TempDir() + "vv_dsound_device.wav";
    std::remove(path.c_str());
    {
        SoundDeviceScope scope(VvSoundDevice::Manual, path.c_str());
        IDirectSound* ds = nullptr;
        ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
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
        auto le32 = [&](size_t at) {
            return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24;
        };
        EXPECT_EQ(le32(4), 36 + 400);
        EXPECT_EQ(le32(24), 44100);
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
    VvRecordSoundDeviceInMemory(false);
    VvSoundAdvance(441);
    VvSoundRecording off = VvSoundDeviceRecording();
    EXPECT_TRUE(off.bytes.empty());
    EXPECT_NE(off.firstByteMs, 0u);  // the times are still kept
    VvRecordSoundDeviceInMemory(true);
    VvSoundAdvance(441);
    EXPECT_EQ(VvSoundDeviceRecording().bytes.size(), 441u * 4);
    EXPECT_EQ(VvSoundDeviceRecording().firstByteMs, off.firstByteMs);
    ds->Release();
}

TEST(DirectSoundDeviceTest, WavWriterWritesTheHeaderAndTheBytes) {
    std::string path = ::testing::TempDir() + "vv_dsound_writer.wav";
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
        buffer->Play(0, 0, 0);
        VvSoundAdvance(2000);  // 44100 Hz device: the whole 22050 Hz buffer once
        buffer->Release();
        ds->Release();
        std::string copy = path + ".copy.wav";
        ASSERT_TRUE(VvWriteSoundBufferWav(copy.c_str()));
        std::ifstream again(copy, std::ios::binary);
        std::vector<uint8_t> back((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
        EXPECT_EQ(back, file);
        EXPECT_FALSE(VvWriteSoundBufferWav(copy.c_str(), 1));
        std::remove(copy.c_str());
    }
    EXPECT_FALSE(
        VvWriteWavFile((::testing::TempDir() + "no/such/dir/x.wav").c_str(), mono, pcm.data(), pcm.size()));
    std::remove(path.c_str());
}

TEST(DirectSoundDeviceTest, FaultHooksFailDeviceCalls) {
    SoundDeviceScope scope(VvSoundDevice::Manual);
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    struct FaultCase {
        VvSoundFault fault;
        HRESULT (*call)(IDirectSound*);
    };
    const FaultCase cases[] = {
        {VvSoundFault::GetCaps,
         [](IDirectSound* d) {
             DSCAPS caps{};
             caps.dwSize = sizeof caps;
             return d->GetCaps(&caps);
         }},
        {VvSoundFault::SetCooperativeLevel,
         [](IDirectSound* d) { return d->SetCooperativeLevel(nullptr, 1); }},
        {VvSoundFault::CreateSoundBuffer,
         [](IDirectSound* d) {
             WAVEFORMATEX f = PcmFormat(22050, 2);
             DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0, 400, 0, &f};
             IDirectSoundBuffer* b = nullptr;
             HRESULT hr = d->CreateSoundBuffer(&desc, &b, nullptr);
             if (b != nullptr) b->Release();
             return hr;
         }},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        VvSoundFailOnce(c.fault, 1);
        EXPECT_EQ(c.call(ds), DS_OK);
        EXPECT_EQ(c.call(ds), DSERR_GENERIC);
        EXPECT_EQ(c.call(ds), DS_OK);
    }
    ds->Release();
    EXPECT_EQ(VvLiveSoundObjectCount(), 0);
}

}  // namespace
