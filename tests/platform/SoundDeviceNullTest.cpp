// The Null sound device: play cursors move in real time on the platform clock, with generous
// bounds (shared machines are noisy), and every byte played is recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/platform/DirectSoundTestSupport.h"

namespace {

TEST(SoundDeviceNullTest, PlayCursorFollowsTheClockInRealTime) {
    SoundDeviceScope scope(VvSoundDevice::Null);
    IDirectSound* ds = MakeDirectSound();
    ASSERT_NE(ds, nullptr);
    IDirectSoundBuffer* buffer = MakeBuffer(ds, PcmFormat(22050, 2), 22050 * 4 * 4);  // 4 seconds
    DWORD start = timeGetTime();
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    DWORD played = PlayCursor(buffer) / 4;
    buffer->Stop();
    DWORD elapsedMs = timeGetTime() - start;
    double playedMs = played * 1000.0 / 22050;
    EXPECT_GT(playedMs, 0.5 * 400);
    EXPECT_LE(playedMs, elapsedMs + 20.0);  // never ahead of the clock (one period of slack)
    // The recording holds exactly what the cursor passed.
    EXPECT_EQ(VvSoundBufferRecordings()[0].bytes.size(), played * 4u);
    VvSoundRecording device = VvSoundDeviceRecording();
    EXPECT_EQ(device.format.nSamplesPerSec, 44100u);
    EXPECT_GE(device.bytes.size(), played * 2u * 4u);
    buffer->Release();
    ds->Release();
    EXPECT_EQ(VvLiveSoundObjectCount(), 0);
}

}  // namespace
