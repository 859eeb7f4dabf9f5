// SoundSegmentRing on the Manual sound device: segments free at creation, committed segments
// freed by the play cursor, the waits with and without the stop event, locks at offsets within
// a segment, and the limits of Create.
#include "sound/SoundSegmentRing.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/testhooks/Faults.h"
#include "platform/testhooks/TestHooks.h"
#include "sound/SoundStream.h"
#include "tests/platform/DirectSoundTestSupport.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Device and stream both 44100 Hz stereo: one device frame plays 4 bytes of the buffer.
class SoundSegmentRingTest : public ::testing::Test {
protected:
    // Each test starts from a stream that has its DirectSound object, window and format but no
    // buffer, because the segment count and size are chosen by the test's own Create call. The
    // movie is a local that is gone when SetUp returns, so the tests rely on the stream not
    // needing it after SetFormat.
    void SetUp() override {
        SoundMovie m(2, 44100);
        ASSERT_EQ(stream_.SetDirectSound(nullptr), OK);
        (void)stream_.SetWindow(FakeWindow());  // a setter that cannot fail
        ASSERT_EQ(stream_.SetFormat(&m.movie), OK);
        ring_.Attach(&stream_);
        // Manual reset, initially unset: once set it stays set through any number of waits, so a
        // test that sets it and waits again must reset it first.
        stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        ring_.Destroy();
        EXPECT_EQ(stream_.Release(), OK);
        CloseHandle(stop_);
    }
    // Writes into the segment at ring_.current, since LockSegment takes an offset but no segment
    // index. Committing is left to the caller, so that several calls can gather pieces into one
    // segment. The ASSERT leaves only this helper; the calling test runs on after a failure.
    void Fill(const std::vector<uint8_t>& bytes, int32_t offset) {
        uint8_t* p = ring_.LockSegment(offset, static_cast<int32_t>(bytes.size()));
        ASSERT_NE(p, nullptr);
        std::copy(bytes.begin(), bytes.end(), p);
        ring_.UnlockSegment();
    }

    // Declared first so that it is destroyed last: the Manual device stays selected for the whole
    // life of the stream and the ring.
    SoundDeviceScope scope_{VvSoundDevice::Manual};
    SoundStream stream_;
    SoundSegmentRing ring_;
    HANDLE stop_ = nullptr;
};

TEST_F(SoundSegmentRingTest, EightSegmentsAreFreeAtCreationAndEachCommitTakesOneAway) {
    ASSERT_EQ(ring_.Create(8, 4096), OK);
    EXPECT_EQ(ring_.count, 8);
    for (int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ring_.current, i);
        EXPECT_EQ(ring_.segments[i].offset, i * 4096);
        EXPECT_EQ(ring_.segments[i].bytes, 4096);
        EXPECT_EQ(ring_.segments[i].event, stream_.SegmentEvent(i));
        ASSERT_TRUE(Signalled(ring_.segments[i].event));  // so the wait below cannot block
        EXPECT_EQ(ring_.WaitSegment(stop_), RING_WAIT_READY);
        EXPECT_EQ(ring_.SegmentBytes(), 4096);
        ring_.CommitSegment();
        // Checked through i because CommitSegment has already moved current on to the next
        // segment.
        EXPECT_FALSE(Signalled(ring_.segments[i].event));
    }
    EXPECT_EQ(ring_.current, 0);  // round the ring
}

// A lost buffer signals no segment, and says so only when asked: the waits take a time limit, so
// that their callers can look at it, and FreeAll ends every wait for a segment that will never
// be played.
TEST_F(SoundSegmentRingTest, WaitsWithATimeLimitEndWhenNoSegmentIsPlayedAndFreeAllEndsThem) {
    ASSERT_EQ(ring_.Create(4, 4096), OK);
    ASSERT_EQ(stream_.Play(), OK);
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(ring_.WaitSegment(stop_, 0), RING_WAIT_READY);
        ring_.CommitSegment();
    }
    VvArmFault(VvFaultPoint::SoundBufferLost, 0, VvFaultRepeat::OneCall);
    VvSoundAdvance(2048);  // the buffer is lost at once: its cursor stands at 0
    ASSERT_TRUE(stream_.BufferLost());
    EXPECT_EQ(ring_.WaitSegment(stop_, 20), RING_WAIT_TIMEOUT);
    EXPECT_EQ(ring_.WaitAllPlayedExcept(-1, stop_, 20), RING_WAIT_TIMEOUT);
    EXPECT_EQ(ring_.WaitAllPlayedExcept(3, stop_, 20), RING_WAIT_TIMEOUT);
    SetEvent(stop_);
    EXPECT_EQ(ring_.WaitSegment(stop_, 20), RING_WAIT_STOP);
    EXPECT_EQ(ring_.WaitAllPlayedExcept(-1, stop_, 20), RING_WAIT_STOP);
    ResetEvent(stop_);
    ring_.FreeAll();
    EXPECT_EQ(ring_.WaitSegment(stop_, 20), RING_WAIT_READY);
    EXPECT_EQ(ring_.WaitAllPlayedExcept(-1, stop_, 20), RING_WAIT_READY);
    EXPECT_EQ(ring_.WaitAllPlayed(stop_), RING_WAIT_READY);
    VvResetFaults();
}

TEST_F(SoundSegmentRingTest, SegmentWaitReportsTheSegmentBeforeTheStop) {
    struct WaitCase {
        bool segmentFree;
        bool stopSet;
        int32_t result;
    };
    const WaitCase cases[] = {
        {true, false, RING_WAIT_READY}, {false, true, RING_WAIT_STOP}, {true, true, RING_WAIT_READY}};
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "free " << c.segmentFree << " stop " << c.stopSet);
        // Create runs again over the ring of the previous row, which gives fresh records with
        // signalled events and current back at 0.
        ASSERT_EQ(ring_.Create(4, 1024), OK);
        // Stands in for a commit without moving current, so the wait below still looks at segment
        // 0.
        if (!c.segmentFree) ResetEvent(ring_.segments[0].event);
        if (c.stopSet) SetEvent(stop_);
        // Each row has at least one event set; with neither, nothing would end this wait. In the
        // third row both are set and the free segment must win.
        EXPECT_EQ(ring_.WaitSegment(stop_), c.result);
        EXPECT_EQ(ring_.segments[0].stopEvent, stop_);
        ResetEvent(stop_);
    }
}

TEST_F(SoundSegmentRingTest, CommittedSegmentIsFreeOnlyOnceThePlayCursorPassesItsLastByte) {
    ASSERT_EQ(ring_.Create(4, 4096), OK);  // 1024 frames a segment
    Fill(PatternBytes(4096), 0);
    ring_.CommitSegment();
    ring_.current = 0;  // wait on the segment just committed, as the feeder does a round later
    ASSERT_EQ(stream_.Play(), OK);
    // -1 marks a wait that has not returned yet.
    std::atomic<int32_t> result{-1};
    std::thread waiter([&] { result = ring_.WaitSegment(stop_); });
    // 1023 frames are 4092 bytes, 4 short of the segment's 4096, so the event must still be unset.
    VvSoundAdvance(1023);
    // Gives a wrong early return time to show; a slow machine can hide such a fault but cannot
    // make correct code fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // EXPECT and not ASSERT: leaving the test here would destroy a joinable std::thread, which
    // terminates the process.
    EXPECT_EQ(result.load(), -1) << "free before its last byte was played";
    VvSoundAdvance(1);
    waiter.join();
    EXPECT_EQ(result.load(), RING_WAIT_READY);
}

TEST_F(SoundSegmentRingTest, StopEndsASegmentWaitOnASegmentStillPlaying) {
    ASSERT_EQ(ring_.Create(4, 4096), OK);
    // The commit unsets the event, and with no Play and no advance the cursor never sets it again,
    // so only the stop can end the wait.
    ring_.CommitSegment();
    ring_.current = 0;
    std::atomic<int32_t> result{-1};
    std::thread waiter([&] { result = ring_.WaitSegment(stop_); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(result.load(), -1);
    SetEvent(stop_);
    waiter.join();
    EXPECT_EQ(result.load(), RING_WAIT_STOP);
}

TEST_F(SoundSegmentRingTest, WaitAllPlayedReturnsAtOnceWhenNothingIsCommitted) {
    ASSERT_EQ(ring_.Create(8, 1024), OK);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(ring_.WaitAllPlayed(stop_), RING_WAIT_READY);
    // Catches a slow return only; a wait that never ended would hang the test on the line before.
    EXPECT_LT(MsSince(start), 500.0);
}

TEST_F(SoundSegmentRingTest, WaitAllPlayedReturnsWhenTheCommittedSegmentsHaveBeenPlayed) {
    ASSERT_EQ(ring_.Create(4, 4096), OK);
    for (int i = 0; i < 3; ++i) {
        Fill(PatternBytes(4096, i + 1), 0);
        ring_.CommitSegment();
    }
    ASSERT_EQ(stream_.Play(), OK);
    std::atomic<int32_t> result{-1};
    std::atomic<long> sleeps{-1};  // the waiter's voluntary context switches during the wait
    std::thread waiter([&] {
        rusage before{};
        rusage after{};
        getrusage(RUSAGE_THREAD, &before);
        result = ring_.WaitAllPlayed(stop_);
        getrusage(RUSAGE_THREAD, &after);
        sleeps = after.ru_nvcsw - before.ru_nvcsw;
    });
    VvSoundAdvance(3 * 1024 - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(result.load(), -1) << "the last committed byte has not been played yet";
    VvSoundAdvance(1);
    waiter.join();
    EXPECT_EQ(result.load(), RING_WAIT_READY);
    // It slept until the device signalled the segments, waking a few times at most, rather
    // than looking every few milliseconds through the 100 ms.
    EXPECT_LE(sleeps.load(), 6);
}

TEST_F(SoundSegmentRingTest, WaitAllPlayedSeesTheStopWithinAFewMilliseconds) {
    ASSERT_EQ(ring_.Create(4, 4096), OK);
    ring_.CommitSegment();  // committed, never played: only the stop can end the wait
    std::atomic<int32_t> result{-1};
    std::atomic<double> afterStopMs{-1};
    // Not atomic: it is written before SetEvent and read after the wait that this event ends,
    // which orders the two accesses.
    Clock::time_point stopAt;
    std::thread waiter([&] {
        result = ring_.WaitAllPlayed(stop_);
        afterStopMs = MsSince(stopAt);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(result.load(), -1);
    stopAt = Clock::now();
    SetEvent(stop_);
    waiter.join();
    EXPECT_EQ(result.load(), RING_WAIT_STOP);
    EXPECT_LT(afterStopMs.load(), 100.0);  // about 3 ms; generous for a shared machine
}

TEST_F(SoundSegmentRingTest, SecondLockOfASegmentReturnsTheSamePointerWithoutLockingAgain) {
    ASSERT_EQ(ring_.Create(4, 4096), OK);
    // Moves on to segment 1, so that the pointer check at the end covers a segment that does not
    // start at byte 0.
    ring_.CommitSegment();
    VvArmFault(VvFaultPoint::SoundLock, 1);  // a second real lock would fail
    uint8_t* first = ring_.LockSegment(100, 200);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ring_.segments[1].locked, 1);
    // The held pointer comes back although another offset is asked for: it still points at byte
    // 100, not 0. A caller must unlock before locking a different piece.
    EXPECT_EQ(ring_.LockSegment(0, 4096), first);
    ring_.UnlockSegment();
    EXPECT_EQ(ring_.segments[1].locked, 0);
    // A failing lock: null, and the segment stays unlocked.
    EXPECT_EQ(ring_.LockSegment(0, 16), nullptr);
    EXPECT_EQ(ring_.segments[1].locked, 0);
    // Unlocking a segment that holds no lock must do no harm; the lock further down still has to
    // succeed.
    ring_.UnlockSegment();
    VvResetFaults();
    // The pointer is the buffer's memory at the segment's offset plus the offset asked for.
    SoundLockRegion whole{};
    ASSERT_EQ(stream_.Lock(0, 16384, &whole), OK);
    EXPECT_EQ(ring_.LockSegment(100, 200), static_cast<uint8_t*>(whole.part1) + 4096 + 100);
    ring_.UnlockSegment();
    EXPECT_EQ(stream_.Unlock(&whole), OK);
}

TEST_F(SoundSegmentRingTest, PiecesLockedAtOffsetsPlayInOrder) {
    const int32_t m = 3000;  // 750 frames
    ASSERT_EQ(ring_.Create(4, m), OK);
    std::vector<uint8_t> pcm = PatternBytes(2 * m, 5);
    // Segment 0 gathered from three pieces at 0, m/3 and 2m/3; segment 1 in one piece.
    const int32_t cuts[] = {0, m / 3, 2 * m / 3, m};
    // The cuts are 0, 1000, 2000 and 3000. Fill unlocks after each piece, so each one gets a
    // pointer for its own offset.
    for (int i = 0; i < 3; ++i) {
        Fill(std::vector<uint8_t>(pcm.begin() + cuts[i], pcm.begin() + cuts[i + 1]), cuts[i]);
    }
    ring_.CommitSegment();
    Fill(std::vector<uint8_t>(pcm.begin() + m, pcm.end()), 0);
    ring_.CommitSegment();
    ASSERT_EQ(stream_.Play(), OK);
    // 6000 bytes at 4 a frame are 1500 frames, which play both segments exactly to their last byte
    // and no further.
    VvSoundAdvance(2 * m / 4);
    EXPECT_EQ(VvSoundBufferRecordings()[0].bytes, pcm);
    EXPECT_TRUE(Signalled(ring_.segments[0].event));
    EXPECT_TRUE(Signalled(ring_.segments[1].event));
}

TEST_F(SoundSegmentRingTest, CreateRefusesSegmentCountsOneWaitCannotCover) {
    struct CountCase {
        int32_t n;
        ResultCode result;
    };
    const CountCase cases[] = {{0, ERR_NO_SOUND_BUFFER}, {65, ERR_NO_SOUND_BUFFER}, {64, OK}, {1, OK}};
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(ring_.Create(c.n, 256), c.result);
        // A refused Create must leave an empty ring, not the count asked for.
        EXPECT_EQ(ring_.count, c.result == OK ? c.n : 0);
        EXPECT_EQ(ring_.WaitAllPlayed(stop_), RING_WAIT_READY);  // nothing committed (or no ring)
        ring_.Destroy();
    }
    SoundSegmentRing unattached;
    EXPECT_EQ(unattached.Create(8, 256), ERR_NO_SOUND_BUFFER);
    // A ring without segments reports a stop although stop_ is unset, so a feeding loop ends
    // instead of blocking.
    EXPECT_EQ(unattached.WaitSegment(stop_), RING_WAIT_STOP);
    EXPECT_EQ(unattached.LockSegment(0, 4), nullptr);
}

TEST_F(SoundSegmentRingTest, RingWhoseBufferCouldNotBeMadeReportsStopAndLocksNothing) {
    // Only the first buffer creation fails, so the second Create below succeeds without resetting
    // the faults.
    VvArmFault(VvFaultPoint::SoundCreateBuffer, 0, VvFaultRepeat::OneCall);
    EXPECT_EQ(ring_.Create(8, 1024), ERR_SOUND);
    EXPECT_EQ(ring_.WaitSegment(stop_), RING_WAIT_STOP);
    EXPECT_EQ(ring_.LockSegment(0, 16), nullptr);
    ring_.CommitSegment();
    EXPECT_EQ(ring_.Create(8, 1024), OK);  // a later try can succeed
}

TEST_F(SoundSegmentRingTest, DestroyFreesTheRecordsButNotTheStreamsEvents) {
    ASSERT_EQ(ring_.Create(4, 1024), OK);
    ring_.CommitSegment();
    // Segment 1 was not committed, so its event is still signalled. The handle is fetched first
    // because the ring's records are gone after Destroy.
    HANDLE event = stream_.SegmentEvent(1);
    ring_.Destroy();
    EXPECT_EQ(ring_.count, 0);
    EXPECT_EQ(ring_.current, 0);
    EXPECT_EQ(ring_.segments, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // still open, still signalled
    EXPECT_EQ(ring_.SegmentBytes(), 0);
}

}  // namespace
