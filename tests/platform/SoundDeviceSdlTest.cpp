// The SDL2 sound device, through SDL's "disk" audio driver (it writes what it would have
// played to a file and paces itself like a device): the mix reaches SDL's callback intact.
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

}  // namespace
