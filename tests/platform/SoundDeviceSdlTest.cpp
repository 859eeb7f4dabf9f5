// The SDL2 sound device, through SDL's "disk" audio driver (it writes what it would have
// played to a file and paces itself like a device): the mix reaches SDL's callback intact, and a
// device SDL reports removed (as it does when the driver cannot write) is lost with its buffers.
#include <SDL.h>
#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <unistd.h>

#include "tests/platform/DirectSoundTestSupport.h"

namespace {

TEST(SoundDeviceSdlTest, MixPlaysThroughSdlsAudioDevice) {
    std::string path = vv_test::TempPath("sdl-disk-audio.raw");
    std::remove(path.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "5", 1);
    std::vector<uint8_t> pcm = PatternBytes(44100 * 4 / 2, 11);  // half a second, the device format
    {
        SoundDeviceScope scope(VvSoundDevice::Sdl);
        IDirectSound* ds = nullptr;
        HRESULT hr = DirectSoundCreate(nullptr, &ds, nullptr);
        if (hr == DSERR_NODRIVER) GTEST_SKIP() << "SDL has no disk audio driver here";
        ASSERT_EQ(hr, DS_OK);
        IDirectSoundBuffer* buffer = MakeBuffer(ds, PcmFormat(44100, 2), static_cast<DWORD>(pcm.size()));
        WriteBuffer(buffer, 0, pcm);
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);  // once through
        DWORD status = DSBSTATUS_PLAYING;
        for (int i = 0; i < 500 && (status & DSBSTATUS_PLAYING) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            buffer->GetStatus(&status);
        }
        EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u) << "the buffer never finished playing";
        buffer->Release();
        ds->Release();
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // SDL may give another rate; at 44100 Hz the buffer's bytes must be in the output as they are.
    auto at = std::search(played.begin(), played.end(), pcm.begin(), pcm.end());
    EXPECT_NE(at, played.end()) << "the played sound is not in SDL's output (" << played.size() << " bytes)";
    std::remove(path.c_str());
}

// The disk driver for one test, writing to path, restored afterwards.
class DiskAudio {
public:
    explicit DiskAudio(const std::string& path) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "5", 1);
    }
    ~DiskAudio() {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }
};

bool BufferLost(IDirectSoundBuffer* buffer) {
    DWORD status = 0;
    return buffer->GetStatus(&status) == DS_OK && (status & DSBSTATUS_BUFFERLOST) != 0;
}

// Waits (at most 5 s) until done() holds; nothing signals the loss to a caller of DirectSound,
// which, as on Windows, learns of it by asking.
template <typename Done>
bool WaitUntil(Done done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// The driver fails its first write (the device's file is full): SDL reports the device removed,
// and the device is lost: its buffers stand still and report the loss, no buffer can be made.
TEST(SoundDeviceSdlTest, ADeviceWhoseWritesFailIsLostWithItsBuffers) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full to make the driver's writes fail";
    DiskAudio disk("/dev/full");
    SoundDeviceScope scope(VvSoundDevice::Sdl);
    IDirectSound* ds = nullptr;
    HRESULT hr = DirectSoundCreate(nullptr, &ds, nullptr);
    if (hr == DSERR_NODRIVER) GTEST_SKIP() << "SDL has no disk audio driver here";
    ASSERT_EQ(hr, DS_OK);
    WAVEFORMATEX format = PcmFormat(44100, 2);
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = 44100 * 4;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    // Made before the first write failed, or refused as the device is gone already.
    hr = ds->CreateSoundBuffer(&desc, &buffer, nullptr);
    ASSERT_TRUE(hr == DS_OK || hr == DSERR_NODRIVER) << std::hex << hr;
    if (buffer != nullptr) {
        (void)buffer->Play(0, 0, DSBPLAY_LOOPING);
        EXPECT_TRUE(WaitUntil([&] { return BufferLost(buffer); })) << "the buffer was never lost";
        void* p1 = nullptr;
        DWORD b1 = 0;
        EXPECT_EQ(buffer->Lock(0, 16, &p1, &b1, nullptr, nullptr, 0), DSERR_BUFFERLOST);
        EXPECT_EQ(buffer->Restore(), DSERR_BUFFERLOST);
        buffer->Release();
    }
    IDirectSoundBuffer* another = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return ds->CreateSoundBuffer(&desc, &another, nullptr) == DSERR_NODRIVER; }));
    EXPECT_EQ(another, nullptr);
    ds->Release();
}

// SDL's event for a device removed (as when it is unplugged), sent while a buffer plays: the
// device is lost at once, and the buffer's cursor stands still from then on.
TEST(SoundDeviceSdlTest, ADeviceSdlReportsRemovedIsLostAtOnce) {
    const std::string path = vv_test::TempPath("sdl-disk-audio-removed.raw");
    DiskAudio disk(path);
    SoundDeviceScope scope(VvSoundDevice::Sdl);
    IDirectSound* ds = nullptr;
    HRESULT hr = DirectSoundCreate(nullptr, &ds, nullptr);
    if (hr == DSERR_NODRIVER) GTEST_SKIP() << "SDL has no disk audio driver here";
    ASSERT_EQ(hr, DS_OK);
    IDirectSoundBuffer* buffer = MakeBuffer(ds, PcmFormat(44100, 2), 44100 * 4);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_TRUE(WaitUntil([&] { return PlayCursor(buffer) != 0; })) << "the device never played";
    // The device SDL opened for it is the one playing.
    SDL_AudioDeviceID device = 0;
    for (SDL_AudioDeviceID id = 1; id < 32 && device == 0; ++id) {
        if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING) device = id;
    }
    ASSERT_NE(device, 0u);
    SDL_Event removed{};
    removed.type = SDL_AUDIODEVICEREMOVED;
    removed.adevice.which = device;
    removed.adevice.iscapture = 0;
    ASSERT_EQ(SDL_PushEvent(&removed), 1);
    EXPECT_TRUE(BufferLost(buffer));
    const DWORD stood = PlayCursor(buffer);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // several of the device's periods
    EXPECT_EQ(PlayCursor(buffer), stood) << "the cursor moved on after the device was removed";
    buffer->Release();
    ds->Release();
    std::remove(path.c_str());
}

}  // namespace
