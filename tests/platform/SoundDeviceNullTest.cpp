// The Null sound device: play cursors move in real time on the platform clock, with generous
// bounds (shared machines are noisy), and every byte played is recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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
    buffer->Stop();  // keeps the position: the cursor read below is where playing stopped
    DWORD played = PlayCursor(buffer) / 4;
    DWORD elapsedMs = timeGetTime() - start;
    double playedMs = played * 1000.0 / 22050;
    EXPECT_GT(playedMs, 0.5 * 400);
    EXPECT_LE(playedMs, elapsedMs + 20.0);  // never ahead of the clock (one period of slack)
    // The recording holds exactly what the cursor passed.
    EXPECT_EQ(VvSoundBufferRecordings()[0].bytes.size(), played * 4u);
    // The device's output of the mixing pass under way when the cursor was read may not be
    // appended yet (on a loaded machine one pass can cover many periods): give it time.
    VvSoundRecording device = VvSoundDeviceRecording();
    for (int i = 0; i < 200 && device.bytes.size() < played * 2u * 4u; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        device = VvSoundDeviceRecording();
    }
    EXPECT_EQ(device.format.nSamplesPerSec, 44100u);
    EXPECT_GE(device.bytes.size(), played * 2u * 4u);
    buffer->Release();
    ds->Release();
    EXPECT_EQ(VvLiveSoundObjectCount(), 0);
}

struct PeriodCase {
    const char* name;
    DWORD bufferMs;  // the one buffer's length
    DWORD periodMs;  // the device's pass period that follows from it
};

std::ostream& operator<<(std::ostream& out, const PeriodCase& c) {
    return out << c.name;
}

class NullPeriodTest : public ::testing::TestWithParam<PeriodCase> {};

// The device mixes in passes of a quarter of its shortest buffer, bounded, so a long buffer
// costs few wake-ups; however large a pass, the buffer played to its end is recorded exactly,
// to its last byte, and its stop is signalled.
TEST_P(NullPeriodTest, PassesFollowTheBufferLengthAndTheRecordingIsExact) {
    const PeriodCase& c = GetParam();
    SoundDeviceScope scope(VvSoundDevice::Null);
    IDirectSound* ds = MakeDirectSound();
    ASSERT_NE(ds, nullptr);
    const DWORD bytes = 22050u * c.bufferMs / 1000u * 4u;  // whole frames, as every caller makes them
    IDirectSoundBuffer* buffer = MakeBuffer(ds, PcmFormat(22050, 2), bytes);
    ASSERT_NE(buffer, nullptr);
    const std::vector<uint8_t> pattern = PatternBytes(bytes, c.bufferMs);
    WriteBuffer(buffer, 0, pattern);
    // Plays a second or more: the buffer over and over, then once more to its end.
    const int64_t passesBefore = VvNullSoundPasses();
    const DWORD start = timeGetTime();
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max<DWORD>(1000, c.bufferMs)));
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);  // the loop ends at the buffer's end
    DWORD status = DSBSTATUS_PLAYING;
    for (int i = 0; i < 1000 && (status & DSBSTATUS_PLAYING) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    }
    ASSERT_EQ(status & DSBSTATUS_PLAYING, 0u) << "never reached its end";
    const DWORD elapsedMs = timeGetTime() - start;
    const int64_t passes = VvNullSoundPasses() - passesBefore;
    // A timed wait never ends early: no more passes than periods, and one or two at the ends.
    EXPECT_LE(passes, elapsedMs / c.periodMs + 2);
    EXPECT_GE(passes, 1);
    const std::vector<VvSoundRecording> recordings = VvSoundBufferRecordings();
    ASSERT_EQ(recordings.size(), 1u);
    const std::vector<uint8_t>& played = recordings[0].bytes;
    ASSERT_GE(played.size(), bytes);
    ASSERT_EQ(played.size() % bytes, 0u) << "the last pass stopped inside the buffer";
    for (size_t at = 0; at < played.size(); at += bytes) {
        ASSERT_TRUE(
            std::equal(pattern.begin(), pattern.end(), played.begin() + static_cast<std::ptrdiff_t>(at)))
            << "loop at byte " << at;
    }
    buffer->Release();
    ds->Release();
    EXPECT_EQ(VvLiveSoundObjectCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(SoundDeviceNullTest, NullPeriodTest,
                         ::testing::Values(PeriodCase{"ShortBufferAtTheFloor", 12, 5},
                                           PeriodCase{"QuarterOfAFifthOfASecond", 200, 50},
                                           PeriodCase{"QuarterOf120Ms", 120, 30},
                                           PeriodCase{"LongBufferAtTheCeiling", 2000, 50}),
                         [](const ::testing::TestParamInfo<PeriodCase>& info) {
                             return std::string(info.param.name);
                         });

// Without a buffer the device mixes its silence once a second, not every few milliseconds; the
// making of a buffer wakes it at once, so the buffer is mixed in its own short periods from the
// start. Counted in passes: 400 ms idle take at most one, and the 100 ms after a 20 ms buffer
// is made take many (its 5 ms periods), where a device left asleep would take none.
TEST(SoundDeviceNullTest, AnIdleDeviceSleepsUntilABufferIsMade) {
    SoundDeviceScope scope(VvSoundDevice::Null);
    IDirectSound* ds = MakeDirectSound();
    ASSERT_NE(ds, nullptr);
    const int64_t idleBefore = VvNullSoundPasses();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LE(VvNullSoundPasses() - idleBefore, 1);

    IDirectSoundBuffer* buffer = MakeBuffer(ds, PcmFormat(22050, 2), 22050u * 4u * 20u / 1000u);
    ASSERT_NE(buffer, nullptr);
    const int64_t madeBefore = VvNullSoundPasses();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GE(VvNullSoundPasses() - madeBefore, 5);
    buffer->Release();
    ds->Release();
    EXPECT_EQ(VvLiveSoundObjectCount(), 0);
}

std::atomic<DWORD> gFakeNowMs{0};
DWORD FakeClock() {
    return gFakeNowMs.load();
}

// Waits (in real time, generously) until the buffer's cursor reaches bytes; false if it never does.
bool CursorReaches(IDirectSoundBuffer* buffer, DWORD bytes) {
    for (int i = 0; i < 400; ++i) {
        if (PlayCursor(buffer) >= bytes) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(SoundDeviceNullTest, PlaysExactlyWhatThePlatformClockSaysIsDueAcrossItsWrap) {
    const DWORD starts[] = {1000, 0xFFFFFF00u};  // the second crosses the 32-bit wrap
    for (DWORD startMs : starts) {
        SCOPED_TRACE(startMs);
        gFakeNowMs = startMs;
        VvSetClock(FakeClock);
        {
            SoundDeviceScope scope(VvSoundDevice::Null);
            IDirectSound* ds = MakeDirectSound();
            IDirectSoundBuffer* buffer = MakeBuffer(ds, PcmFormat(22050, 2), 22050 * 4 * 2);
            ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(PlayCursor(buffer), 0u) << "moved while the clock stood still";
            gFakeNowMs += 1000;  // one second: 44100 device frames, 22050 of the buffer's
            EXPECT_TRUE(CursorReaches(buffer, 88200));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(PlayCursor(buffer), 88200u);
            EXPECT_EQ(VvSoundDeviceRecording().bytes.size(), 44100u * 4);
            buffer->Release();
            ds->Release();
        }
        VvSetClock(nullptr);
    }
}

TEST(SoundDeviceNullTest, BuffersTakeCallsFromSeveralThreadsWhileTheDeviceMixes) {
    SoundDeviceScope scope(VvSoundDevice::Null);
    IDirectSound* ds = MakeDirectSound();
    IDirectSoundBuffer* buffer = MakeBuffer(ds, PcmFormat(22050, 2), 8820);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), DS_OK);
    HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                        CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    DSBPOSITIONNOTIFY positions[2] = {{4409, events[0]}, {8819, events[1]}};
    ASSERT_EQ(notify->SetNotificationPositions(2, positions), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {  // a feeder: locks and unlocks both halves in turn
        // (No bytes written: writing where the cursor plays is a race the device cannot prevent.)
        for (int i = 0; !done; ++i) {
            void* p1 = nullptr;
            void* p2 = nullptr;
            DWORD b1 = 0, b2 = 0;
            EXPECT_EQ(buffer->Lock((i % 2) * 4410, 6000, &p1, &b1, &p2, &b2, 0), DS_OK);
            EXPECT_EQ(buffer->Unlock(p1, b1, p2, b2), DS_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    threads.emplace_back([&] {  // a presentation thread: pauses and resumes
        while (!done) {
            buffer->Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            buffer->Play(0, 0, DSBPLAY_LOOPING);
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
    });
    threads.emplace_back([&] {  // a host: volume and status
        for (LONG v = 0; !done; v = (v - 100) % 3000) {
            buffer->SetVolume(v);
            DWORD status = 0, play = 0, write = 0;
            buffer->GetStatus(&status);
            buffer->GetCurrentPosition(&play, &write);
            EXPECT_LT(play, 8820u);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The notifications keep coming while all that goes on.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 5000), WAIT_OBJECT_0) << "round " << round;
        ResetEvent(events[0]);
        ResetEvent(events[1]);
    }
    done = true;
    for (std::thread& t : threads) t.join();
    notify->Release();
    buffer->Release();
    ds->Release();
    for (HANDLE e : events) CloseHandle(e);
    EXPECT_EQ(VvLiveSoundObjectCount(), 0);
}

}  // namespace
