// Stops and pauses at awkward moments: RequestStop at many points of a playback, Stop alone on
// a paused playback, pauses before the first frame, and storms of Pause and Resume. Nothing
// hangs, every thread ends, and nothing is left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "authoring/MovieBuilder.h"
#include "decoder/DecoderPlugin.h"
#include "engine/MoviePlayer.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "tests/engine/PlayerInternals.h"
#include "tests/engine/TestHost.h"

namespace {

// Builds short movies, plays them on the null screen and null sound device, and interrupts them to
// see whether the engine's threads end in time. The parameterized test takes its moment from a
// table: a reach function brings the running playback there, then RequestStop is called and the
// threads, the end notice and the pause state are checked. The other tests follow fixed scripts
// around Pause, Resume, Stop and the destructor. In each test the host is declared before the
// player, so it is destroyed after it and can still take notices while the player ends.
std::string MoviePath(bool sound, int32_t frames, int32_t heldBack = 0) {
    // The name is also the key of the set below, so it carries every option that varies: with
    // sound, 48 frames and a hold-back of 40 it is stops-1-48-40.rvx. A further option has to go
    // into the name too, or two different movies would share one file.
    const std::string path = TempMoviePath("stops-" + std::to_string(sound) + "-" + std::to_string(frames) +
                                           "-" + std::to_string(heldBack) + ".rvx");
    // Each movie is made once per process and shared by the tests that play it.
    static std::set<std::string> made;
    if (made.count(path) != 0) return path;
    MovieBuildOptions options;
    options.frameCount = frames;
    options.sound = sound;
    options.soundHeldBackFrames = heldBack;
    std::string error;
    if (!MovieBuilder::BuildToFile(options, path, nullptr, &error)) ADD_FAILURE() << error;
    made.insert(path);
    return path;
}

// True only when the stream, presentation and feeder threads are all done, each judged by its own
// gate and finished flag. It looks once and does not wait, so call it after RequestStop has
// returned.
bool AllThreadsDone(const MoviePlayer& player) {
    return MoviePlayerInternals::ThreadDone(Inside(player).streamGate, Inside(player).streamFinished) &&
           MoviePlayerInternals::ThreadDone(Inside(player).presentationGate,
                                            Inside(player).presentationFinished) &&
           MoviePlayerInternals::ThreadDone(Inside(player).feederGate, Inside(player).feederFinished);
}

// The inherited TearDown runs after the test body's locals are destroyed, so a handle that
// outlives its player fails the test even when every check in the body held.
class StopPauseTest : public NullDevicesTest {
protected:
    // Late frames are not skipped by default, so a full playback shows exactly the movie's frame
    // count. The 64 slots exceed the 48 frames of the longest movie here; a stop point that needs
    // a full ring asks for fewer.
    static PlayerParams Params(bool sound, int32_t videoSlots = 64) {
        PlayerParams params;
        params.fullScreen = 0;
        params.soundEnabled = sound ? 1 : 0;
        params.skipLateFrames = 0;
        params.videoRingSlots = videoSlots;
        return params;
    }
};

// The name becomes the suffix of the test's name, so it must be unique and hold only letters,
// digits and underscores. A plain function pointer serves for reach, so its lambdas cannot capture
// anything.
struct StopPoint {
    const char* name;
    bool sound;
    int32_t heldBack;  // first sound chunk in this frame
    int32_t videoSlots;
    // Brings the playback to the moment of the stop; the host's frame hook may stall frames.
    void (*reach)(MoviePlayer& player, TestHost& host);
};

// GoogleTest prints the parameter through this; without it a failure would show the struct's raw
// bytes.
std::ostream& operator<<(std::ostream& out, const StopPoint& p) {
    return out << p.name;
}

// The hook runs inside the notification, so the sleep holds up the thread that sent it. Later
// frames pass without delay.
void StallFirstFrame(void*, const NoticeRecord& record) {
    if (record.frameIndex == 0) Sleep(400);
}

// The results of the waits are ignored: if a moment is not reached in time, the stop is made
// wherever the playback stands, and the same checks must hold.
const StopPoint kStopPoints[] = {
    {"at_once_silent", false, 0, 64, [](MoviePlayer&, TestHost&) {}},
    {"at_once_with_sound", true, 0, 64, [](MoviePlayer&, TestHost&) {}},
    {"before_the_first_sound_chunk", true, 40, 64, [](MoviePlayer&, TestHost&) {}},
    {"after_5_ms", true, 0, 64, [](MoviePlayer&, TestHost&) { Sleep(5); }},
    {"after_the_first_frame", true, 0, 64,
     [](MoviePlayer&, TestHost& host) { host.WaitForFrames(1, 10000); }},
    {"after_ten_frames_silent", false, 0, 64,
     [](MoviePlayer&, TestHost& host) { host.WaitForFrames(10, 10000); }},
    {"while_the_stream_waits_for_a_full_ring", false, 0, 2,
     [](MoviePlayer& player, TestHost& host) {
         host.SetFrameHook(StallFirstFrame, nullptr);
         WaitFor([&] { return Inside(player).framesDecoded.load() >= 1; }, 10000);
         // With 150 ms of the 400 ms stall used up, the stop should fall while the host still
         // holds the frame.
         Sleep(150);  // the first frame is held in the host; the stream fills the two slots
     }},
    {"while_paused", true, 0, 64,
     [](MoviePlayer& player, TestHost& host) {
         host.WaitForFrames(3, 10000);
         player.Pause();
         // Pause only asks; IsPaused turns 1 once the playback has taken the request up, so the
         // stop meets a playback that really stands still.
         WaitFor([&] { return player.IsPaused() == 1; }, 10000);
     }},
    {"with_a_pause_just_asked", true, 0, 64,
     [](MoviePlayer& player, TestHost& host) {
         host.WaitForFrames(2, 10000);
         // No wait for IsPaused here, so the stop may overtake the request.
         player.Pause();
     }},
    {"while_paused_before_the_first_frame", true, 0, 64,
     [](MoviePlayer& player, TestHost&) {
         player.Pause();
         WaitFor([&] { return player.IsPaused() == 1; }, 10000);
     }},
    {"while_draining", true, 0, 64,
     [](MoviePlayer& player, TestHost&) {
         WaitFor([&] { return Inside(player).schedStatus.load() == SCHED_DRAIN; }, 20000);
     }},
};

class RequestStopTest : public StopPauseTest, public ::testing::WithParamInterface<StopPoint> {};

// The threads are checked without a wait because RequestStop must not return before they are done.
// The end notice gets a wait of its own, and it is counted only after the second RequestStop and
// Stop, so that an extra notice from either would show.
TEST_P(RequestStopTest, EndsEveryThreadAndTheEndNoticeStillComes) {
    const StopPoint& p = GetParam();
    const std::string path = MoviePath(p.sound, 48, p.heldBack);
    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params = Params(p.sound, p.videoSlots);
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    p.reach(player, host);
    const DWORD stopAt = timeGetTime();
    player.RequestStop();
    // The unsigned difference stays right when timeGetTime wraps: from 0xFFFFFFF0 to 0x10 it gives
    // 32 ms.
    EXPECT_LT(timeGetTime() - stopAt, 5000u) << "RequestStop waited too long";
    EXPECT_TRUE(AllThreadsDone(player));
    EXPECT_TRUE(host.WaitForEnd(5000));
    EXPECT_EQ(player.IsPaused(), 0);
    player.RequestStop();  // a second request does nothing more
    player.Stop();
    EXPECT_EQ(host.Count(NOTIFY_END), 1);
}

INSTANTIATE_TEST_SUITE_P(Points, RequestStopTest, ::testing::ValuesIn(kStopPoints),
                         [](const ::testing::TestParamInfo<StopPoint>& info) {
                             return std::string(info.param.name);
                         });

// A stop ends the sound feeder before the presentation thread, and waits for it: meanwhile the
// presentation thread shows the frame in hand and no other, however many chunks the ring still
// holds (they were once shown one after the other at once, unpaced, until the stop reached it).
// The feeder's end is held here as a pause holds it, so that the stop waits for it long enough
// for any such frames to come.
TEST_F(StopPauseTest, AStopShowsNoMoreFramesWhileTheSoundFeederIsEnding) {
    const std::string path = MoviePath(true, 48);
    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params = Params(true);
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    ASSERT_TRUE(host.WaitForFrames(3, 10000));
    std::atomic<int32_t>& feederEnd = Inside(player).feederEndGate;
    int32_t open = END_GATE_OPEN;
    ASSERT_TRUE(feederEnd.compare_exchange_strong(open, END_GATE_HELD));
    const int32_t framesBefore = host.Count(NOTIFY_FRAME);
    std::thread stopper([&] { player.RequestStop(); });
    WaitFor([&] { return Inside(player).stopRequested.load() != 0; }, 10000);
    const bool presentationEnded =
        WaitFor([&] { return Inside(player).presentationFinished.load() != 0; }, 3000);
    const int32_t framesAfter = host.Count(NOTIFY_FRAME);
    feederEnd.store(END_GATE_OPEN);
    feederEnd.notify_all();
    stopper.join();
    EXPECT_TRUE(presentationEnded) << "the presentation thread did not end while the feeder was ending";
    // One frame may come before the stop is asked, and the one in hand after it.
    EXPECT_LE(framesAfter - framesBefore, 2) << "frames shown after the stop was asked";
    EXPECT_TRUE(host.WaitForEnd(5000));
    player.Stop();
    EXPECT_EQ(host.Count(NOTIFY_END), 1);
    EXPECT_EQ(host.Count(NOTIFY_FRAME), player.Stats().framesShown);
}

// Neither Resume nor RequestStop comes first, so Stop itself has to get the paused playback to
// end.
TEST_F(StopPauseTest, StopAloneOnAPausedPlaybackStopsIt) {
    const std::string path = MoviePath(true, 48);
    TestHost host;
    PlaybackHost record = host.Record();
    PlayerParams params = Params(true);
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    host.WaitForFrames(2, 10000);
    player.Pause();
    ASSERT_TRUE(WaitFor([&] { return player.IsPaused() == 1; }, 10000));
    const DWORD stopAt = timeGetTime();
    player.Stop();
    EXPECT_LT(timeGetTime() - stopAt, 5000u);
    // Fewer than all 48 frames shows that Stop cut the movie short and did not let it play out.
    EXPECT_LT(host.Count(NOTIFY_FRAME), 48);
}

TEST_F(StopPauseTest, APauseAskedBeforePlayHoldsTheFirstFrameUntilResume) {
    const std::string path = MoviePath(true, 12);
    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params = Params(true);
    params.pauseRequest = 1;
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    ASSERT_TRUE(WaitFor([&] { return player.IsPaused() == 1; }, 10000));
    // Time enough for a frame to slip through if the pause did not hold; the clock must still read
    // exactly 0, not merely stand still.
    Sleep(300);
    EXPECT_EQ(host.Count(NOTIFY_FRAME), 0);
    EXPECT_EQ(player.PlayTimeMs(), 0.0);
    player.Resume();
    ASSERT_TRUE(host.WaitForEnd(20000));
    EXPECT_EQ(host.Count(NOTIFY_FRAME), 12);
    player.Stop();
}

TEST_F(StopPauseTest, APauseStopsPicturesAndClockAndTheFramesKeepTheirDueTimes) {
    const std::string path = MoviePath(true, 20);
    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params = Params(true);
    // With skipping on, a frame made late by the pause would be dropped and the count below would
    // fall short of 20.
    params.skipLateFrames = 1;  // a pause must not make frames late
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    ASSERT_TRUE(host.WaitForFrames(5, 10000));
    player.Pause();
    ASSERT_TRUE(WaitFor([&] { return player.IsPaused() == 1; }, 10000));
    // Read only after IsPaused is 1, since frames may still be shown between the request and the
    // pause taking hold.
    const int32_t framesAtPause = host.Count(NOTIFY_FRAME);
    const double clockAtPause = player.PlayTimeMs();
    Sleep(700);
    EXPECT_EQ(host.Count(NOTIFY_FRAME), framesAtPause) << "no frame is shown while paused";
    EXPECT_NEAR(player.PlayTimeMs(), clockAtPause, 5.0) << "the play clock stands still";
    player.Resume();
    ASSERT_TRUE(host.WaitForEnd(20000));
    player.Stop();
    std::vector<NoticeRecord> frames;
    for (const NoticeRecord& n : host.Notices()) {
        if (n.code == NOTIFY_FRAME) frames.push_back(n);
    }
    EXPECT_EQ(frames.size(), 20u) << "no frame became late through the pause";
    for (const NoticeRecord& f : frames) {
        SCOPED_TRACE(f.frameIndex);
        // Measured from the first frame's clock: if that read 30 and a frame due at 200 came at
        // 236, shown is 206, inside 199 to 450. The 700 ms pause is longer than the 250 ms
        // allowance, so it cannot hide in it.
        const double shown = f.clockMs - frames[0].clockMs;
        EXPECT_GE(shown, f.dueMs - 1.0);
        EXPECT_LE(shown, f.dueMs + 250.0);
    }
}

TEST_F(StopPauseTest, PauseAndResumeStormsNeverLeaveThePlaybackPaused) {
    const std::string path = MoviePath(true, 30);
    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params = Params(true);
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    // The fixed seed repeats the same calls and sleeps on every run; only the thread timing
    // differs.
    std::mt19937 random(1234);
    for (int i = 0; i < 300; ++i) {
        player.Pause();
        if (random() % 3 == 0) player.Pause();  // twice is once
        // Sleeps 0, 1 or 2 ms, so that requests sometimes follow each other at once and sometimes
        // leave the playback time to react.
        if (random() % 2 == 0) Sleep(random() % 3);
        player.Resume();
        if (random() % 4 == 0) player.Resume();
        if (random() % 2 == 0) Sleep(random() % 3);
    }
    // After the last Resume the playback runs on: at most the pass under way stays paused.
    EXPECT_TRUE(WaitFor([&] { return player.IsPaused() == 0; }, 1000));
    ASSERT_TRUE(host.WaitForEnd(30000)) << "the playback stayed paused";
    EXPECT_EQ(host.Count(NOTIFY_FRAME), 30);
    player.Stop();
}

TEST_F(StopPauseTest, PausesAndAStopFromTwoThreadsNeverBlockEachOther) {
    // Even rounds play with sound and odd ones without, and the stop comes 0, 20, 40, 60, 80 or
    // 100 ms after the storm starts.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const std::string path = MoviePath(round % 2 == 0, 30);
        TestHost host;
        host.SetComputeCrc(false);
        PlaybackHost record = host.Record();
        PlayerParams params = Params(round % 2 == 0);
        MoviePlayer player;
        player.Configure(&params);
        ASSERT_EQ(player.Play(path.c_str(), &record), OK);
        // From the thread's start to its join only EXPECT is used: an ASSERT would return early
        // and destroy a joinable std::thread, which terminates the process.
        std::atomic<bool> storming{true};
        // Pause and Resume only write the request word and signal the resume event, so a
        // second thread may drive them beside the host's stop.
        std::thread storm([&] {
            while (storming.load()) {
                player.Pause();
                Sleep(0);
                player.Resume();
            }
        });
        Sleep(20 * round);
        const DWORD stopAt = timeGetTime();
        player.RequestStop();
        EXPECT_LT(timeGetTime() - stopAt, 5000u);
        // Cleared only after RequestStop has returned, so the storm covers the whole stop. The
        // join must come before the player is destroyed, because the thread calls into it.
        storming.store(false);
        storm.join();
        EXPECT_TRUE(AllThreadsDone(player));
        EXPECT_TRUE(host.WaitForEnd(5000));
        player.Stop();
    }
}

TEST_F(StopPauseTest, DestroyingAPlayingPlayerEndsItsThreads) {
    const std::string path = MoviePath(true, 48);
    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params = Params(true);
    // Held by pointer so that the destruction can be timed while the host is still alive to take
    // notices.
    auto player = std::make_unique<MoviePlayer>();
    player->Configure(&params);
    ASSERT_EQ(player->Play(path.c_str(), &record), OK);
    host.WaitForFrames(2, 10000);
    // No Stop: the destructor ends the threads before it frees what they use, and releases
    // what the engine made for the playback.
    const DWORD at = timeGetTime();
    player.reset();
    EXPECT_LT(timeGetTime() - at, 5000u);
    EXPECT_EQ(g_decoderPlugin.loaded, 0);
}

}  // namespace
