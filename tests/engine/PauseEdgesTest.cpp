// Pauses and stops in the last moments of a playback, heard through the null sound device: a
// pause after the sound has drained while pictures still come, a pause while only the sound's
// tail plays, a stop while paused, and a pause that meets the end of the stream. What the sound
// buffer played is read to its very end: the movie's sound, then only silence, and nothing
// after the sound has ended or the playback was stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "engine/MoviePlayer.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/testhooks/TestHooks.h"
#include "tests/engine/PlayerInternals.h"
#include "tests/engine/TestHost.h"

namespace {

// 10 pictures and 41 frames of sound (the first sound chunk carries 32): the sound plays on for
// about two seconds after the last picture. The sound buffer holds one sound chunk (32 frames),
// less than the sound, so once the sound has ended it holds sound from a loop earlier: played
// again, that is heard in the recording. 41 frames end inside a sound segment in mono and in
// stereo, so the silence queued at the end completes that segment.
constexpr int32_t kFrames = 10;
constexpr int32_t kSoundFrames = kFrames + 31;

struct Movie {
    std::string path;
    std::vector<uint8_t> expectedPcm;  // the decoded stream, then silence, as long as every block
};

const Movie& SoundMovie(int32_t channels) {
    static std::map<int32_t, Movie> made;  // each movie is made once per process
    auto found = made.find(channels);
    if (found != made.end()) return found->second;
    MovieBuildOptions options;
    options.frameCount = kFrames;
    options.channels = channels;
    options.pcm =
        MovieBuilder::MakeTone(options.sampleRate / 15 * kSoundFrames, channels, options.sampleRate);
    BuiltMovie built;
    std::string error;
    Movie movie;
    movie.path = TempMoviePath("pause-edges-" + std::to_string(channels) + ".rvx");
    if (!MovieBuilder::BuildToFile(options, movie.path, &built, &error)) ADD_FAILURE() << error;
    if (built.stream.has_value()) {
        const std::vector<int16_t> decoded = AqdEncoder::Decode(*built.stream);
        size_t total = 0;
        for (size_t i = 0; i < built.soundPayloads.size(); ++i) {
            total += 4 * (built.soundPayloads[i].size() - (i == 0 ? 32 : 0));
        }
        movie.expectedPcm.assign(total, 0);
        std::memcpy(movie.expectedPcm.data(), decoded.data(),
                    std::min(total, decoded.size() * sizeof(int16_t)));
    }
    return made.emplace(channels, std::move(movie)).first->second;
}

std::vector<uint8_t> Played() {
    const std::vector<VvSoundRecording> recordings = VvSoundBufferRecordings();
    return recordings.empty() ? std::vector<uint8_t>() : recordings.back().bytes;
}

size_t PlayedBytes() {
    return Played().size();
}

// The recording holds the movie's sound from its start (all of it when `whole`), and after the
// sound's end only silence, to its very end. Empty when so, else what is wrong.
std::string CheckRecording(const std::vector<uint8_t>& expected, bool whole) {
    const std::vector<VvSoundRecording> recordings = VvSoundBufferRecordings();
    if (recordings.size() != 1) return "sound buffers recorded: " + std::to_string(recordings.size());
    const std::vector<uint8_t>& played = recordings[0].bytes;
    if (whole && played.size() < expected.size()) {
        return "only " + std::to_string(played.size()) + " of " + std::to_string(expected.size()) +
               " bytes of the sound were played";
    }
    for (size_t i = 0; i < played.size(); ++i) {
        const uint8_t want = i < expected.size() ? expected[i] : 0;
        if (played[i] != want) {
            return "byte " + std::to_string(i) + " of " + std::to_string(played.size()) +
                   " played differs (" +
                   (i < expected.size() ? "within the sound" : "after the sound: stale sound") + ")";
        }
    }
    return "";
}

bool AllThreadsDone(const MoviePlayer& player) {
    return MoviePlayerInternals::ThreadDone(Inside(player).streamGate, Inside(player).streamFinished) &&
           MoviePlayerInternals::ThreadDone(Inside(player).presentationGate,
                                            Inside(player).presentationFinished) &&
           MoviePlayerInternals::ThreadDone(Inside(player).feederGate, Inside(player).feederFinished);
}

class PauseEdgesTest : public NullDevicesTest {
protected:
    void SetUp() override {
        NullDevicesTest::SetUp();
        VvRecordSoundBuffers(true);
        VvClearSoundRecordings();
        staleBefore_ = VvStaleThreadCallCount();
    }
    void TearDown() override {
        VvSetThreadCallHook(nullptr, nullptr);
        VvRecordSoundBuffers(false);
        EXPECT_EQ(VvStaleThreadCallCount() - staleBefore_, 0)
            << "a thread was suspended or resumed through a handle that no longer names it";
        NullDevicesTest::TearDown();
    }
    static PlayerParams Params() {
        PlayerParams params;
        params.fullScreen = 0;
        params.soundEnabled = 1;
        params.skipLateFrames = 0;
        params.soundBufferChunks = 1;
        return params;
    }
    int32_t staleBefore_ = 0;
};

// ---------------------------------------------------------------------------------------------
// A pause at the end of the pictures or of the sound, let go by a resume or by a stop
// ---------------------------------------------------------------------------------------------

enum class Moment {
    MidPictures,        // pictures and sound both still to come
    AfterSoundDrained,  // the sound has been heard to its end (the feeder has ended); pictures to come
    DuringSoundTail,    // every picture shown; only the sound's tail still plays
};
enum class Ending { Resume, Stop };

struct EdgeCase {
    const char* name;
    Moment moment;
    Ending ending;
    int32_t channels;
};

std::ostream& operator<<(std::ostream& out, const EdgeCase& c) {
    return out << c.name;
}

// The host holds the third picture until the sound has drained, notes what has been played by
// then, and asks for the pause.
struct DrainHold {
    MoviePlayer* player = nullptr;
    std::atomic<int64_t> playedAtDrain{-1};
};

void HoldUntilTheSoundHasDrained(void* context, const NoticeRecord& record) {
    DrainHold& hold = *static_cast<DrainHold*>(context);
    if (record.frameIndex != 2) return;
    if (!WaitFor([&] { return Inside(*hold.player).feederFinished.load() != 0; }, 20000)) return;
    hold.playedAtDrain.store(static_cast<int64_t>(PlayedBytes()));
    hold.player->Pause();
}

// A stop while paused: the presentation thread, resuming the feeder on its way out of the pause,
// is held until the feeder has ended and the stop has stopped the sound (the stop does so right
// after the feeder's end), so that whatever it does with the sound next comes after the stop. A
// feeder that cannot end before the presentation thread goes on is waited for a while only.
void HoldTheResumeUntilTheStopStoppedTheSound(VvThreadCall call, HANDLE thread, void* context) {
    MoviePlayer& player = *static_cast<MoviePlayer*>(context);
    if (call != VvThreadCall::Resume || thread != Inside(player).feederThread.load()) return;
    if (WaitFor([&] { return Inside(player).feederFinished.load() != 0; }, 500)) Sleep(50);
}

class PauseEdgeTest : public PauseEdgesTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(PauseEdgeTest, IsCarriedOutAndThenOnlyTheRestOfTheSoundIsHeard) {
    const EdgeCase& c = GetParam();
    const Movie& movie = SoundMovie(c.channels);
    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params = Params();
    MoviePlayer player;
    DrainHold drain;
    drain.player = &player;
    if (c.moment == Moment::AfterSoundDrained) host.SetFrameHook(HoldUntilTheSoundHasDrained, &drain);
    player.Configure(&params);
    ASSERT_EQ(player.Play(movie.path.c_str(), &record), OK);

    switch (c.moment) {
        case Moment::MidPictures:
            ASSERT_TRUE(host.WaitForFrames(3, 10000));
            player.Pause();
            break;
        case Moment::AfterSoundDrained:
            ASSERT_TRUE(WaitFor([&] { return drain.playedAtDrain.load() >= 0; }, 30000));
            break;
        case Moment::DuringSoundTail:
            ASSERT_TRUE(host.WaitForFrames(kFrames, 10000));
            ASSERT_EQ(Inside(player).feederFinished.load(), 0) << "the sound's tail had already ended";
            player.Pause();
            break;
    }
    ASSERT_TRUE(WaitFor([&] { return player.IsPaused() == 1; }, 5000)) << "the pause was never carried out";
    // The pause is acknowledged first and the sound stopped right after: let that moment pass.
    size_t lastPlayed = PlayedBytes();
    EXPECT_TRUE(WaitFor(
        [&] {
            Sleep(30);
            const size_t now = PlayedBytes();
            const bool still = now == lastPlayed;
            lastPlayed = now;
            return still;
        },
        5000))
        << "the sound went on playing";
    const size_t playedAtPause = PlayedBytes();
    const double clockAtPause = player.PlayTimeMs();
    const int32_t framesAtPause = host.Count(NOTIFY_FRAME);
    Sleep(300);
    EXPECT_EQ(PlayedBytes(), playedAtPause) << "sound was played while paused";
    EXPECT_EQ(player.PlayTimeMs(), clockAtPause) << "the play clock ran while paused";
    EXPECT_EQ(host.Count(NOTIFY_FRAME), framesAtPause) << "a picture was shown while paused";

    if (c.ending == Ending::Resume) {
        player.Resume();
        ASSERT_TRUE(host.WaitForEnd(20000));
        EXPECT_EQ(host.Count(NOTIFY_FRAME), kFrames);
        Sleep(200);  // sound the buffer were still to play would be heard by now
        EXPECT_EQ(player.IsPaused(), 0);
        player.Stop();
        EXPECT_EQ(CheckRecording(movie.expectedPcm, true), "");
        if (c.moment == Moment::AfterSoundDrained) {
            EXPECT_EQ(static_cast<int64_t>(PlayedBytes()), drain.playedAtDrain.load())
                << "sound was played after the sound had ended";
        }
    } else {
        VvSetThreadCallHook(HoldTheResumeUntilTheStopStoppedTheSound, &player);
        const DWORD stopAt = timeGetTime();
        player.RequestStop();
        EXPECT_LT(timeGetTime() - stopAt, 5000u) << "RequestStop waited too long";
        VvSetThreadCallHook(nullptr, nullptr);
        EXPECT_TRUE(AllThreadsDone(player));
        EXPECT_TRUE(host.WaitForEnd(5000));
        const size_t playedAtStop = PlayedBytes();
        Sleep(300);
        EXPECT_EQ(PlayedBytes(), playedAtStop) << "sound was played after the stop";
        EXPECT_EQ(player.IsPaused(), 0);
        EXPECT_EQ(player.Stats().endResult, ERR_STOPPED);
        player.Stop();
        EXPECT_EQ(CheckRecording(movie.expectedPcm, false), "");
    }
    EXPECT_EQ(host.Count(NOTIFY_END), 1);
}

const EdgeCase kEdgeCases[] = {
    {"mid_pictures_resumed", Moment::MidPictures, Ending::Resume, 2},
    {"mid_pictures_stopped", Moment::MidPictures, Ending::Stop, 2},
    {"after_the_sound_drained_resumed", Moment::AfterSoundDrained, Ending::Resume, 2},
    {"after_the_sound_drained_resumed_mono", Moment::AfterSoundDrained, Ending::Resume, 1},
    {"after_the_sound_drained_stopped", Moment::AfterSoundDrained, Ending::Stop, 2},
    {"during_the_sound_tail_resumed", Moment::DuringSoundTail, Ending::Resume, 2},
    {"during_the_sound_tail_resumed_mono", Moment::DuringSoundTail, Ending::Resume, 1},
    {"during_the_sound_tail_stopped", Moment::DuringSoundTail, Ending::Stop, 2},
};

INSTANTIATE_TEST_SUITE_P(Moments, PauseEdgeTest, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// A pause that begins as the stream thread leaves its loop after an abort
// ---------------------------------------------------------------------------------------------

// The host's window: the test host's procedure, and a handler of NOTIFY_END that notes whether
// the playback was paused, makes a platform call (where a suspended thread stops) and then
// asks for a stop, as a host that ends on the end notice does.
constexpr char kEndHostClass[] = "VV_PAUSE_EDGES_END_HOST";

struct EndRace {
    MoviePlayer* player = nullptr;
    std::atomic<int32_t> inEndNotice{0};
    std::atomic<int32_t> pausedInEndNotice{-1};
    std::atomic<int32_t> stopInEndNoticeReturned{0};
    std::atomic<int32_t> suspendedInsideEndNotice{0};
    std::atomic<int32_t> suspendHookDone{0};
};
std::atomic<EndRace*> g_endRace{nullptr};

LRESULT CALLBACK EndHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = TestHost::WindowProc(window, message, wParam, lParam);
    EndRace* race = g_endRace.load();
    if (race != nullptr && static_cast<int32_t>(message) == TestHost::kNotifyMessage &&
        wParam == NOTIFY_END) {
        race->pausedInEndNotice.store(race->player->IsPaused());
        race->inEndNotice.store(1);
        Sleep(20);
        race->player->RequestStop();
        race->stopInEndNoticeReturned.store(1);
    }
    return result;
}

// The pausing presentation thread is about to suspend the stream thread: the stream is aborted
// now, and the stream thread given every chance to leave its loop and enter NOTIFY_END before
// the suspension takes effect.
void AbortAsThePauseSuspendsTheStream(VvThreadCall call, HANDLE thread, void* context) {
    EndRace& race = *static_cast<EndRace*>(context);
    if (call != VvThreadCall::Suspend || thread != Inside(*race.player).streamThread.load()) return;
    if (race.suspendHookDone.load() != 0) return;
    Inside(*race.player).AbortStream(ERR_NO_MEMORY);
    WaitFor([&] { return race.inEndNotice.load() != 0; }, 1000);
    race.suspendedInsideEndNotice.store(race.inEndNotice.load() != 0 &&
                                        race.stopInEndNoticeReturned.load() == 0);
    race.suspendHookDone.store(1);
}

std::ostream& operator<<(std::ostream& out, Ending ending) {
    return out << (ending == Ending::Resume ? "resume" : "stop");
}

class PauseMeetsEndTest : public PauseEdgesTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(PauseMeetsEndTest, NoThreadIsSuspendedOnceTheEndHasBegun) {
    const Ending ending = GetParam();
    MovieBuildOptions options;
    options.frameCount = 40;
    options.sound = false;
    const std::string path = TempMoviePath("pause-meets-end.rvx");
    std::string error;
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

    TestHost host;
    host.SetComputeCrc(false);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA existing{};
    if (!GetClassInfoExA(instance, kEndHostClass, &existing)) {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = EndHostProc;
        windowClass.cbWndExtra = 16;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kEndHostClass;
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
    }
    HWND window = CreateWindowExA(0, kEndHostClass, "pause edges", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                                  nullptr, nullptr, instance, nullptr);
    ASSERT_NE(window, nullptr);
    host.Serve(window);
    PlaybackHost record = host.Record();
    record.window = window;

    MoviePlayer player;
    EndRace race;
    race.player = &player;
    g_endRace.store(&race);
    PlayerParams params = Params();
    params.soundEnabled = 0;
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    // Every chunk is in the video ring and the stream thread runs its finishing state.
    ASSERT_TRUE(WaitFor([&] { return Inside(player).schedStatus.load() == SCHED_DRAIN; }, 10000));
    ASSERT_TRUE(host.WaitForFrames(2, 10000));

    VvSetThreadCallHook(AbortAsThePauseSuspendsTheStream, &race);
    player.Pause();
    ASSERT_TRUE(WaitFor([&] { return race.suspendHookDone.load() != 0; }, 10000));
    // The host lets the pause go, by a resume or by a stop of its own.
    if (ending == Ending::Resume) {
        player.Resume();
    } else {
        player.RequestStop();
    }
    EXPECT_TRUE(WaitFor([&] { return race.stopInEndNoticeReturned.load() != 0; }, 5000))
        << "the stop asked inside NOTIFY_END never returned";
    VvSetThreadCallHook(nullptr, nullptr);
    if (race.stopInEndNoticeReturned.load() == 0) player.Resume();  // untangle, so that the test ends
    EXPECT_EQ(race.suspendedInsideEndNotice.load(), 0) << "the stream thread was suspended inside NOTIFY_END";
    EXPECT_EQ(race.pausedInEndNotice.load(), 0) << "NOTIFY_END came while the playback was held paused";
    EXPECT_TRUE(host.WaitForEnd(5000));
    EXPECT_TRUE(WaitFor([&] { return AllThreadsDone(player); }, 5000));
    EXPECT_EQ(player.IsPaused(), 0);
    EXPECT_EQ(player.Stats().endResult, ERR_NO_MEMORY) << "the abort is why the playback ended";
    player.Stop();
    EXPECT_EQ(host.Count(NOTIFY_END), 1);
    g_endRace.store(nullptr);
    DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(HostLetsGo, PauseMeetsEndTest, ::testing::Values(Ending::Resume, Ending::Stop),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param == Ending::Resume ? "by_resume" : "by_stop");
                         });

}  // namespace
