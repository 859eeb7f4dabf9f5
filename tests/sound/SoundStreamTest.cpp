// SoundStream on the Manual sound device: the wave format from the movie, the order of the
// set-up checks, the segmented buffer with its notification positions and events, play and stop,
// locks, failures part way, and what Release gives back.
#include "sound/SoundStream.h"

#include <gtest/gtest.h>

#include "platform/testhooks/Faults.h"
#include "platform/testhooks/TestHooks.h"
#include "tests/platform/DirectSoundTestSupport.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

// Drives a SoundStream through set-up, buffer creation, play, lock, loss and release on a
// simulated device whose playback the tests move with VvSoundAdvance, counted in frames. Set-up
// has a fixed order: DirectSound object, window, SetFormat, then CreateBuffer. Failures come from
// VvArmFault, which is armed just before the call that is to fail. The fixture compares live
// DirectSound objects and handles before and after each test, so whatever a test creates must be
// given back by the time TearDown runs.
class SoundStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Baselines rather than zero, so a test answers only for what it created itself and not
        // for what was already alive.
        liveObjects_ = VvLiveSoundObjectCount();
        liveHandles_ = VvLiveHandleCount();
    }
    void TearDown() override {
        EXPECT_EQ(VvLiveSoundObjectCount(), liveObjects_) << "DirectSound objects left behind";
        EXPECT_EQ(VvLiveHandleCount(), liveHandles_) << "events left behind";
    }
    // A stream set up with its own DirectSound object and a movie of this format.
    void SetUpStream(SoundStream& s, int32_t channels = 2, int32_t rate = 44100) {
        // The movie dies when this helper returns, yet the tests go on to CreateBuffer, so the
        // stream has to work from what SetFormat took out of it.
        SoundMovie m(channels, rate);
        // A null argument makes the stream create and own its DirectSound object. An ASSERT here
        // leaves only this helper: the calling test carries on after a failed set-up.
        ASSERT_EQ(s.SetDirectSound(nullptr), OK);
        ASSERT_EQ(s.SetWindow(FakeWindow()), OK);
        ASSERT_EQ(s.SetFormat(&m.movie), OK);
    }

    // Constructed before SetUp and destroyed after TearDown, so both counts are taken within the
    // same device scope.
    SoundDeviceScope scope_{VvSoundDevice::Manual};
    int32_t liveObjects_ = 0;
    int32_t liveHandles_ = 0;
};

TEST_F(SoundStreamTest, WaveFormatComesFromTheMoviesChannelsAndRate) {
    struct FormatCase {
        int32_t channels;
        int32_t rate;
        WORD blockAlign;
        DWORD bytesPerSecond;
    };
    // Samples are 16 bits, so a block is channels * 2 bytes and the byte rate is rate * block:
    // stereo at 44100 gives 2 * 2 = 4 and 44100 * 4 = 176400.
    const FormatCase cases[] = {
        {1, 22050, 2, 44100}, {2, 44100, 4, 176400}, {2, 22050, 4, 88200}, {1, 11025, 2, 22050}};
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
        SoundStream s;
        SetUpStream(s, c.channels, c.rate);
        EXPECT_EQ(s.waveFormat.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(s.waveFormat.nChannels, c.channels);
        EXPECT_EQ(s.waveFormat.nSamplesPerSec, static_cast<DWORD>(c.rate));
        EXPECT_EQ(s.waveFormat.wBitsPerSample, 16);
        EXPECT_EQ(s.waveFormat.nBlockAlign, c.blockAlign);
        EXPECT_EQ(s.waveFormat.nAvgBytesPerSec, c.bytesPerSecond);
        EXPECT_EQ(s.waveFormat.cbSize, 0);
        // DirectSound expects the caller to fill in the structure's size before GetCaps; DSCAPS is
        // 24 DWORDs, 96 bytes.
        EXPECT_EQ(s.caps.dwSize, 96u);
        EXPECT_EQ(s.Release(), OK);
    }
}

TEST_F(SoundStreamTest, SetFormatChecksDirectSoundBeforeWindow) {
    struct OrderCase {
        bool directSound;
        bool window;
        ResultCode result;
    };
    // The first row decides the order: with both missing, the error names DirectSound and not the
    // window.
    const OrderCase cases[] = {{false, false, ERR_NO_DIRECTSOUND},
                               {false, true, ERR_NO_DIRECTSOUND},
                               {true, false, ERR_NO_WINDOW},
                               {true, true, OK}};
    SoundMovie m(2, 22050);
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "directSound " << c.directSound << " window " << c.window);
        // Declared before the stream so that it outlives it, and new for each case so that its
        // counters start at zero.
        SpyDirectSound spy(RealDirectSound());
        SoundStream s;
        if (c.directSound) (void)s.SetDirectSound(&spy);  // a given object is only stored
        if (c.window) (void)s.SetWindow(FakeWindow());    // a setter that cannot fail
        EXPECT_EQ(s.SetFormat(&m.movie), c.result);
        // Nothing is asked of DirectSound before both checks have passed.
        EXPECT_EQ(spy.getCaps, c.result == OK ? 1 : 0);
        EXPECT_EQ(spy.levelChanges, c.result == OK ? 1 : 0);
        EXPECT_EQ(spy.lastLevel, c.result == OK ? DSSCL_NORMAL : 0u);
        (void)s.Release();  // cleanup only: the checks are made
    }
}

TEST_F(SoundStreamTest, SetFormatReportsFailingDirectSoundCalls) {
    const VvFaultPoint faults[] = {VvFaultPoint::SoundGetCaps, VvFaultPoint::SoundSetCooperativeLevel};
    for (VvFaultPoint fault : faults) {
        SCOPED_TRACE(static_cast<int>(fault));
        SoundStream s;
        SoundMovie m(2, 22050);
        ASSERT_EQ(s.SetDirectSound(nullptr), OK);
        (void)s.SetWindow(FakeWindow());  // a setter that cannot fail
        // The 0 lets no call through first, so the next call of this kind fails, and only that
        // one. Release also sets the cooperative level on an object the stream owns, so a fault
        // that stayed armed would make the cleanup below fail too.
        VvArmFault(fault, 0, VvFaultRepeat::OneCall);
        EXPECT_EQ(s.SetFormat(&m.movie), ERR_SOUND);
        EXPECT_EQ(s.Release(), OK);
    }
}

TEST_F(SoundStreamTest, NoSoundDeviceLeavesNoDirectSoundObject) {
    // Replaces the fixture's Manual device for this test. The window is still set below, so the
    // missing DirectSound object is the only thing SetFormat can object to.
    VvSelectSoundDevice(VvSoundDevice::None);
    SoundStream s;
    SoundMovie m(2, 22050);
    EXPECT_EQ(s.SetDirectSound(nullptr), ERR_SOUND);
    EXPECT_EQ(s.state & SOUND_STATE_DIRECTSOUND, 0u);
    (void)s.SetWindow(FakeWindow());  // a setter that cannot fail
    EXPECT_EQ(s.SetFormat(&m.movie), ERR_NO_DIRECTSOUND);
    EXPECT_EQ(s.Release(), OK);
}

TEST_F(SoundStreamTest, FourSegmentsOf8192BytesHaveTheirOffsetsPositionsAndSignalledEvents) {
    SoundStream s;
    SetUpStream(s, 2, 44100);
    ASSERT_EQ(s.CreateBuffer(4, 8192), OK);
    EXPECT_EQ(s.bufferDesc.dwSize, sizeof(DSBUFFERDESC));
    EXPECT_EQ(s.bufferDesc.dwFlags, 0x10180u);
    EXPECT_EQ(s.bufferDesc.dwBufferBytes, 32768u);
    EXPECT_EQ(s.bufferDesc.dwReserved, 0u);
    EXPECT_EQ(s.bufferDesc.lpwfxFormat, &s.waveFormat);
    EXPECT_EQ(s.segmentCount, 4);
    const int32_t offsets[] = {0, 8192, 16384, 24576};
    // Each position is the last byte of its segment, (i + 1) * 8192 - 1, and not the first byte of
    // the next: segment 1 covers 8192 to 16383.
    const DWORD positions[] = {8191, 16383, 24575, 32767};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.SegmentOffset(i), offsets[i]);
        EXPECT_EQ(s.notifyPositions[i].dwOffset, positions[i]);
        EXPECT_EQ(s.notifyPositions[i].hEventNotify, s.SegmentEvent(i));
        // Signalled before anything has played, so a first wait on any segment returns at once.
        EXPECT_TRUE(Signalled(s.SegmentEvent(i)));
    }
    // Indexes outside the segments are answered, not followed: a null event past the end, offset
    // -1 below zero.
    EXPECT_EQ(s.SegmentEvent(4), nullptr);
    EXPECT_EQ(s.SegmentOffset(-1), -1);
    // The positions are live: 2048 frames of 4 bytes play segment 0 to its last byte.
    for (int32_t i = 0; i < 4; ++i) ResetEvent(s.SegmentEvent(i));
    ASSERT_EQ(s.Play(), OK);
    // 2047 frames are 8188 bytes, short of the position at 8191. One more frame plays bytes 8188
    // to 8191 and reaches it.
    VvSoundAdvance(2047);
    EXPECT_FALSE(Signalled(s.SegmentEvent(0)));
    VvSoundAdvance(1);
    EXPECT_TRUE(Signalled(s.SegmentEvent(0)));
    EXPECT_FALSE(Signalled(s.SegmentEvent(1)));
    EXPECT_EQ(s.Release(), OK);
    EXPECT_EQ(s.buffer, nullptr);
    EXPECT_EQ(s.segmentEvents, nullptr);
    EXPECT_EQ(s.segmentCount, 0);
}

TEST_F(SoundStreamTest, CreateBufferRefusesSegmentCountsOneWaitCannotCover) {
    struct SizeCase {
        int32_t n;
        int32_t m;
        ResultCode result;
    };
    // WaitForMultipleObjects takes at most 64 handles, so 64 segments pass and 65 do not. The row
    // with 0x7FFFFFFF has a valid count, but 64 times that size does not fit in 32 bits. The last
    // row is a single segment of one stereo frame, 4 bytes.
    const SizeCase cases[] = {{0, 4096, ERR_NO_SOUND_BUFFER},
                              {-1, 4096, ERR_NO_SOUND_BUFFER},
                              {65, 4096, ERR_NO_SOUND_BUFFER},
                              {8, 0, ERR_NO_SOUND_BUFFER},
                              {64, 0x7FFFFFFF, ERR_NO_SOUND_BUFFER},
                              {64, 64, OK},
                              {1, 4, OK}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " segments of " << c.m);
        SoundStream s;
        SetUpStream(s);
        EXPECT_EQ(s.CreateBuffer(c.n, c.m), c.result);
        EXPECT_EQ(s.buffer != nullptr, c.result == OK);
        EXPECT_EQ(s.Release(), OK);
    }
}

TEST_F(SoundStreamTest, CreateBufferFailingPartWayLeavesWhatReleaseFrees) {
    struct FailCase {
        const char* what;
        void (*arm)();
        ResultCode result;
        bool buffer;
    };
    // Only a failure of the buffer itself leaves no buffer; the later steps fail with it already
    // in place. The 2 for CreateEvent lets two events through and fails the third, so Release has
    // to free a partly filled set of events.
    const FailCase cases[] = {
        {"buffer", [] { VvArmFault(VvFaultPoint::SoundCreateBuffer, 0, VvFaultRepeat::OneCall); }, ERR_SOUND,
         false},
        {"third event", [] { VvArmFault(VvFaultPoint::CreateEvent, 2, VvFaultRepeat::OneCall); },
         ERR_EVENT_CREATE, true},
        {"notify query", [] { VvArmFault(VvFaultPoint::SoundQueryNotify, 0, VvFaultRepeat::OneCall); },
         ERR_SOUND, true},
        {"positions",
         [] { VvArmFault(VvFaultPoint::SoundSetNotificationPositions, 0, VvFaultRepeat::OneCall); },
         ERR_SOUND, true},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        SoundStream s;
        SetUpStream(s);
        // Armed after the set-up, so that the fault falls inside CreateBuffer.
        c.arm();
        EXPECT_EQ(s.CreateBuffer(8, 1024), c.result);
        EXPECT_EQ(s.buffer != nullptr, c.buffer);
        VvResetFaults();
        EXPECT_EQ(s.Release(), OK);
        EXPECT_EQ(s.buffer, nullptr);
        EXPECT_EQ(s.notify, nullptr);
        EXPECT_EQ(s.segmentEvents, nullptr);
    }
}

TEST_F(SoundStreamTest, SecondCreateBufferReplacesTheFirst) {
    SoundStream s;
    SetUpStream(s);
    ASSERT_EQ(s.CreateBuffer(4, 1024), OK);
    int32_t objects = VvLiveSoundObjectCount();
    int32_t handles = VvLiveHandleCount();
    ASSERT_EQ(s.CreateBuffer(2, 512), OK);
    EXPECT_EQ(VvLiveSoundObjectCount(), objects);
    // Four events became two, hence two handles fewer, while the DirectSound objects were
    // exchanged one for one. If the first set were not freed, both counts would have grown.
    EXPECT_EQ(VvLiveHandleCount(), handles - 2);
    EXPECT_EQ(s.bufferDesc.dwBufferBytes, 1024u);
    EXPECT_EQ(s.Release(), OK);
}

TEST_F(SoundStreamTest, PlayStopLockWithoutABufferChangeNothing) {
    SoundStream s;
    // Filled with values that are not null, so that a null part1 after the failed Lock shows that
    // Lock cleared it.
    SoundLockRegion lock = {reinterpret_cast<void*>(1), 5, reinterpret_cast<void*>(1), 5};
    EXPECT_EQ(s.Play(), ERR_NO_SOUND_BUFFER);
    EXPECT_EQ(s.Stop(), ERR_NO_SOUND_BUFFER);
    EXPECT_EQ(s.Lock(0, 16, &lock), ERR_NO_SOUND_BUFFER);
    EXPECT_EQ(lock.part1, nullptr);
    EXPECT_EQ(s.Unlock(&lock), ERR_NO_SOUND_BUFFER);
    EXPECT_EQ(s.Release(), OK);  // after Reset alone: nothing to do
}

TEST_F(SoundStreamTest, StopThenPlayResumesFromThePosition) {
    SoundStream s;
    SetUpStream(s, 2, 44100);
    ASSERT_EQ(s.CreateBuffer(4, 4000), OK);
    ASSERT_EQ(s.Play(), OK);
    // 1500 frames of 4 bytes put the cursor at 6000. The 800 frames advanced while stopped must
    // not move it, and 500 more after Play bring it to 6000 + 2000 = 8000, still inside the
    // 16000-byte buffer, so no wrap hides an error.
    VvSoundAdvance(1500);
    ASSERT_EQ(s.Stop(), OK);
    DWORD stoppedAt = PlayCursor(s.buffer);
    EXPECT_EQ(stoppedAt, 6000u);
    VvSoundAdvance(800);
    EXPECT_EQ(PlayCursor(s.buffer), stoppedAt);
    ASSERT_EQ(s.Play(), OK);
    VvSoundAdvance(500);
    EXPECT_EQ(PlayCursor(s.buffer), 8000u);
    // The recording holds played bytes only: the 3200 bytes' worth of time spent stopped added
    // nothing to it.
    EXPECT_EQ(VvSoundBufferRecordings()[0].bytes.size(), 8000u);
    EXPECT_EQ(s.Release(), OK);
}

// A buffer is lost as DirectSound loses one: on its own (then Restore brings it back, stopped) or
// with its device (for good). The stream tells of it only when asked, as DirectSound does.
TEST_F(SoundStreamTest, ALostBufferIsSeenWhenAskedAndRestoredUnlessItsDeviceIsGone) {
    struct LossCase {
        const char* name;
        VvFaultPoint loss;
        ResultCode restored;  // what Restore gives
    };
    const LossCase cases[] = {
        {"the buffer alone", VvFaultPoint::SoundBufferLost, OK},
        {"the device", VvFaultPoint::SoundDeviceLost, ERR_SOUND},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.name);
        SoundStream s;
        SetUpStream(s, 2, 44100);
        EXPECT_FALSE(s.BufferLost()) << "no buffer: nothing lost";
        EXPECT_EQ(s.Restore(), ERR_NO_SOUND_BUFFER);
        ASSERT_EQ(s.CreateBuffer(4, 8192), OK);
        EXPECT_EQ(s.Restore(), OK) << "a buffer that is not lost needs nothing";
        ASSERT_EQ(s.Play(), OK);
        EXPECT_TRUE(s.BufferPlaying());
        // The 1 lets the first piece play and makes the second one fail.
        VvArmFault(c.loss, 1, VvFaultRepeat::OneCall);
        VvSoundAdvance(3 * 2048);  // lost at the second piece
        EXPECT_TRUE(s.BufferLost());
        EXPECT_FALSE(s.BufferPlaying());
        const DWORD stood = PlayCursor(s.buffer);
        // Only the first 2048 of the 6144 frames were played, so the cursor stands at 8192, the
        // end of segment 0.
        EXPECT_EQ(stood, 2048u * 4);
        SoundLockRegion lock{};
        EXPECT_EQ(s.Lock(0, 16, &lock), ERR_SOUND);
        EXPECT_EQ(s.Play(), ERR_SOUND);
        EXPECT_EQ(s.Restore(), c.restored);
        // A failed Restore leaves the buffer reported as lost.
        EXPECT_EQ(s.BufferLost(), c.restored != OK);
        if (c.restored == OK) {
            // Stopped where it stood; played again from wherever it is put.
            EXPECT_FALSE(s.BufferPlaying());
            // Start of segment 2, byte 16384; the 100 frames played next add 400 bytes.
            ASSERT_EQ(s.SetPlayPosition(8192 * 2), OK);
            ASSERT_EQ(s.Play(), OK);
            VvSoundAdvance(100);
            EXPECT_EQ(PlayCursor(s.buffer), 8192u * 2 + 400);
        }
        VvResetFaults();
        EXPECT_EQ(s.Release(), OK);
    }
}

TEST_F(SoundStreamTest, LockReturnsBothPartsWhenTheRegionWraps) {
    SoundStream s;
    SetUpStream(s);
    ASSERT_EQ(s.CreateBuffer(2, 1000), OK);
    SoundLockRegion lock{};
    // The buffer is 2 * 1000 bytes, so 1000 bytes from 1500 run to the end (500) and continue at
    // byte 0 (500). Part 2 is therefore the buffer's start, and part 1 lies 1500 bytes above it.
    ASSERT_EQ(s.Lock(1500, 1000, &lock), OK);
    EXPECT_EQ(lock.part1Bytes, 500u);
    EXPECT_EQ(lock.part2Bytes, 500u);
    EXPECT_EQ(static_cast<uint8_t*>(lock.part1) - static_cast<uint8_t*>(lock.part2), 1500);
    EXPECT_EQ(s.Unlock(&lock), OK);
    VvArmFault(VvFaultPoint::SoundLock, 0, VvFaultRepeat::OneCall);
    // The region still holds the pointers of the lock just undone; a failed Lock must clear them
    // so that no caller writes through them.
    EXPECT_EQ(s.Lock(0, 100, &lock), ERR_SOUND);
    EXPECT_EQ(lock.part1, nullptr);
    EXPECT_EQ(s.Lock(0, 100, nullptr), ERR_NULL_ARGUMENT);
    EXPECT_EQ(s.Release(), OK);
}

TEST_F(SoundStreamTest, ReleaseLeavesTheHostsDirectSoundObjectAlone) {
    SpyDirectSound spy(RealDirectSound());
    SoundStream s;
    SoundMovie m(2, 22050);
    ASSERT_EQ(s.SetDirectSound(&spy), OK);
    (void)s.SetWindow(FakeWindow());  // a setter that cannot fail
    ASSERT_EQ(s.SetFormat(&m.movie), OK);
    ASSERT_EQ(s.CreateBuffer(8, 2048), OK);
    // Taken after SetFormat, which set the level once, so the comparison below sees only what
    // Release does.
    int levelChanges = spy.levelChanges;
    EXPECT_EQ(s.Release(), OK);
    EXPECT_EQ(spy.releases, 0);
    EXPECT_EQ(spy.levelChanges, levelChanges);
    EXPECT_EQ(s.directSound, nullptr);
    // Compared as a whole, not by bit: every other state flag must be gone.
    EXPECT_EQ(s.state, SOUND_STATE_WINDOW);  // the window stays for a next playback
    EXPECT_EQ(s.window, FakeWindow());
}

TEST_F(SoundStreamTest, ReleaseGivesBackItsOwnDirectSoundObjectOrKeepsItWhenTheLevelFails) {
    SoundStream s;
    SetUpStream(s);
    EXPECT_EQ(s.owned, SOUND_STATE_DIRECTSOUND);
    ASSERT_EQ(s.CreateBuffer(4, 1024), OK);
    // SetFormat has already made its own level call, so the next one, inside Release, is the one
    // that fails.
    VvArmFault(VvFaultPoint::SoundSetCooperativeLevel, 0, VvFaultRepeat::OneCall);
    EXPECT_EQ(s.Release(), ERR_SOUND);
    EXPECT_NE(s.directSound, nullptr);  // kept: a later Release tries again
    EXPECT_EQ(s.buffer, nullptr);       // the buffer went before the level was tried
    // The fault was spent on the first attempt, so this one can set the level and let go of the
    // object.
    EXPECT_EQ(s.Release(), OK);
    EXPECT_EQ(s.directSound, nullptr);
    EXPECT_EQ(s.owned, 0u);
}

}  // namespace
