// The sound stream and its segment ring on the system's own DirectSound: the looping secondary
// buffer it makes, and sound fed segment by segment with the ring waiting on the real buffer's
// position notifications. Every segment must hold what was written at its offset, every
// notification must come (the feed would stop at its first missing one), and none may come
// before its segment could have been played.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/dsound.h"
#include "platform/win32.h"
#include "sound/SoundSegmentRing.h"
#include "sound/SoundStream.h"
#include "stream/MovieStream.h"

namespace {

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// The window DirectSound's level is set for: one of the test's own, or the desktop's where no
// window can be made (Wine without an X display).
class SoundWindow {
public:
    SoundWindow() {
        WNDCLASSEXA c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = PlainProc;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = "SoundRingWindows";
        RegisterClassExA(&c);
        own_ = CreateWindowExA(0, c.lpszClassName, "sound", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                               c.hInstance, nullptr);
        window = own_ != nullptr ? own_ : GetDesktopWindow();
    }
    ~SoundWindow() {
        if (own_ != nullptr) DestroyWindow(own_);
        UnregisterClassA("SoundRingWindows", GetModuleHandleA(nullptr));
    }
    SoundWindow(const SoundWindow&) = delete;
    SoundWindow& operator=(const SoundWindow&) = delete;

    HWND window = nullptr;

private:
    HWND own_ = nullptr;
};

bool HaveSoundDevice() {
    IDirectSound* probe = nullptr;
    if (DirectSoundCreate(nullptr, &probe, nullptr) != DS_OK || probe == nullptr) return false;
    probe->Release();
    return true;
}

std::vector<uint8_t> Pattern(size_t bytes) {
    std::vector<uint8_t> out(bytes);
    uint32_t x = 0x9E3779B9u;
    for (uint8_t& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

struct RingCase {
    const char* name;
    int32_t channels;
    int32_t rate;
    int32_t segments;
    int32_t segmentBytes;
    int32_t totalSegments;  // sound fed, in segments: several times round the ring
    int32_t splitAt;        // each segment written in two locks, split here (0: one lock)
};

class SoundRingWindows : public ::testing::TestWithParam<RingCase> {
protected:
    void SetUp() override {
        if (!HaveSoundDevice())
            GTEST_SKIP() << "no sound device for DirectSound (Wine without an audio output?)";
    }
};

TEST_P(SoundRingWindows, FeedsThroughTheRealBuffersNotifications) {
    const RingCase& c = GetParam();
    SoundWindow window;
    MovieStream movie;
    movie.channels = c.channels;
    movie.sampleRate = c.rate;
    SoundStream stream;
    ASSERT_EQ(stream.SetDirectSound(nullptr), OK);
    ASSERT_EQ(stream.SetWindow(window.window), OK);
    ASSERT_EQ(stream.SetFormat(&movie), OK);
    SoundSegmentRing ring;
    ring.Attach(&stream);
    ASSERT_EQ(ring.Create(c.segments, c.segmentBytes), OK);

    // The buffer the system made: the size asked for, the movie's format, and the capabilities
    // the feed relies on (an exact play cursor, position notifications).
    DSBCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(stream.buffer->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwBufferBytes, static_cast<DWORD>(c.segments * c.segmentBytes));
    EXPECT_NE(caps.dwFlags & DSBCAPS_GETCURRENTPOSITION2, 0u);
    EXPECT_NE(caps.dwFlags & DSBCAPS_CTRLPOSITIONNOTIFY, 0u);
    WAVEFORMATEX format{};
    ASSERT_EQ(stream.buffer->GetFormat(&format, sizeof format, nullptr), DS_OK);
    EXPECT_EQ(format.nChannels, c.channels);
    EXPECT_EQ(format.nSamplesPerSec, static_cast<DWORD>(c.rate));
    EXPECT_EQ(format.wBitsPerSample, 16);
    for (int32_t i = 0; i < c.segments; ++i) {
        EXPECT_EQ(stream.SegmentOffset(i), i * c.segmentBytes);
        EXPECT_EQ(WaitForSingleObject(stream.SegmentEvent(i), 0), WAIT_OBJECT_0)
            << "segment " << i << " not free";
    }

    const std::vector<uint8_t> pcm = Pattern(static_cast<size_t>(c.totalSegments) * c.segmentBytes);
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE firstCommitted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int32_t fed = 0;
    int32_t wrong = -1;  // the first segment whose bytes in the buffer differ from the input
    std::thread feeder([&] {
        for (; fed < c.totalSegments; ++fed) {
            if (ring.WaitSegment(stop) != RING_WAIT_READY) return;
            const int32_t index = ring.current;
            const uint8_t* from = pcm.data() + static_cast<size_t>(fed) * c.segmentBytes;
            if (c.splitAt > 0) {
                uint8_t* head = ring.LockSegment(0, c.splitAt);
                if (head == nullptr) return;
                std::memcpy(head, from, static_cast<size_t>(c.splitAt));
                ring.UnlockSegment();
            }
            const int32_t rest = c.segmentBytes - c.splitAt;
            uint8_t* tail = ring.LockSegment(c.splitAt, rest);
            if (tail == nullptr) return;
            std::memcpy(tail, from + c.splitAt, static_cast<size_t>(rest));
            ring.CommitSegment();
            // The segment as the buffer holds it, read back before the feed comes round to it
            // again.
            SoundLockRegion region{};
            if (stream.Lock(static_cast<uint32_t>(stream.SegmentOffset(index)),
                            static_cast<uint32_t>(c.segmentBytes), &region) != OK) {
                return;
            }
            const bool same = region.part1Bytes == static_cast<DWORD>(c.segmentBytes) &&
                              std::memcmp(region.part1, from, static_cast<size_t>(c.segmentBytes)) == 0;
            (void)stream.Unlock(&region);
            if (!same && wrong < 0) wrong = fed;
            if (fed == 0) SetEvent(firstCommitted);
        }
    });
    // A feed that meets a notification that never comes is ended by the stop, well after the
    // sound's own length, and reported as such below.
    const double soundMs = 1000.0 * static_cast<double>(pcm.size()) / (c.rate * c.channels * 2);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread guard([&] {
        if (WaitForSingleObject(done, static_cast<DWORD>(soundMs * 10 + 20000)) != WAIT_OBJECT_0)
            SetEvent(stop);
    });

    // No assertion returns from here before the threads are joined: the guard's stop ends a
    // feed that cannot go on.
    EXPECT_EQ(WaitForSingleObject(firstCommitted, 30000), WAIT_OBJECT_0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(stream.Play(), OK);
    feeder.join();
    const int32_t allPlayed = ring.WaitAllPlayed(stop);
    const double playedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    DWORD playCursor = 0;
    DWORD writeCursor = 0;
    EXPECT_EQ(stream.buffer->GetCurrentPosition(&playCursor, &writeCursor), DS_OK);
    EXPECT_EQ(stream.Stop(), OK);
    SetEvent(done);
    guard.join();

    EXPECT_EQ(fed, c.totalSegments) << "the feed stopped waiting for segment " << fed;
    EXPECT_EQ(allPlayed, RING_WAIT_READY);
    EXPECT_EQ(wrong, -1) << "segment " << wrong << " holds other bytes than were written";
    EXPECT_LT(playCursor, caps.dwBufferBytes);
    // A segment is free only once the cursor has passed it: all but the segments the ring was
    // filled with before the play began must have taken playing time. Wine's ALSA output into a
    // null device drains at about twice the real rate (0.35 s for 0.72 s of sound), so the
    // bound is a third: a notification that came at once would end the feed in no time at all.
    const double lastLapMs = soundMs * (c.totalSegments - c.segments) / c.totalSegments;
    EXPECT_GE(playedMs, lastLapMs / 3) << "segments were freed before they could have been played";

    EXPECT_EQ(stream.Release(), OK);
    ring.Destroy();
    CloseHandle(stop);
    CloseHandle(firstCommitted);
    CloseHandle(done);
}

INSTANTIATE_TEST_SUITE_P(SoundRing, SoundRingWindows,
                         ::testing::Values(
                             // 0.1 s segments of stereo at 22050 Hz, three times round a ring of four.
                             RingCase{"Stereo22050", 2, 22050, 4, 8820, 12, 0},
                             // 50 ms segments of stereo at 44100 Hz, each written in two locks.
                             RingCase{"Stereo44100Split", 2, 44100, 6, 8820, 20, 3000},
                             RingCase{"Mono22050", 1, 22050, 8, 2206, 24, 0}),
                         [](const ::testing::TestParamInfo<RingCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
