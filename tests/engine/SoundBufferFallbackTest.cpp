// A sound device that opens but cannot make the streaming buffer: the playback goes on without
// sound at the frame rate the movie's sound implies, shows every frame, and ends as a complete
// playback, leaving nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "engine/MoviePlayer.h"
#include "platform/dsound.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/testhooks/Faults.h"
#include "tests/engine/PlayerInternals.h"
#include "tests/engine/TestHost.h"

namespace {

// Runs a movie through the player while one step of creating the sound buffer is made to fail, and
// checks that the pictures carry on alone. Each case names the failing step and the movie's layout
// and rate. The fixture counts live sound objects around each test, builds the movie and removes
// it afterwards. One test lets the movie finish and compares every picture, the other stops it
// midway. The fault must be armed before Play(), because the buffer is created during the
// playback.
struct FallbackCase {
    const char* name;
    VvFaultPoint fault;  // the call of the buffer's creation that fails
    int32_t channels;
    int32_t framesPerSecond;  // the movie's rate, which its first sound chunk implies
};

std::ostream& operator<<(std::ostream& out, const FallbackCase& c) {
    return out << c.name;
}

class SoundBufferFallbackTest : public NullDevicesTest, public ::testing::WithParamInterface<FallbackCase> {
protected:
    void SetUp() override {
        NullDevicesTest::SetUp();
        VvResetFaults();
        VvRecordSoundBuffers(true);
        VvClearSoundRecordings();
        // Baseline for the leak check in TearDown(), which compares against this count rather than
        // zero.
        soundObjectsBefore_ = VvLiveSoundObjectCount();
    }
    void TearDown() override {
        // Disarms a fault that the playback never reached, so it cannot fire in a later test.
        VvResetFaults();
        VvRecordSoundBuffers(false);
        VvClearSoundRecordings();
        // The test body has returned by now, so its local player is already destroyed and must
        // have released its sound objects.
        EXPECT_EQ(VvLiveSoundObjectCount(), soundObjectsBefore_) << "sound objects left";
        std::error_code ignored;
        // The error_code overload does not throw, so a file that was never written does not fail
        // the test.
        for (const std::string& path : files_) std::filesystem::remove(path, ignored);
        NullDevicesTest::TearDown();
    }

    std::string MakeMovie(const FallbackCase& c, int32_t frames, BuiltMovie* built,
                          int32_t soundHeldBackFrames = 0) {
        MovieBuildOptions options;
        options.soundHeldBackFrames = soundHeldBackFrames;
        options.frameCount = frames;
        options.framesPerSecond = c.framesPerSecond;
        options.width = 512;
        options.height = 64;
        options.channels = c.channels;
        const std::string path = TempMoviePath(std::string("fallback-") + c.name + ".rvx");
        files_.push_back(path);
        std::string error;
        EXPECT_TRUE(MovieBuilder::BuildToFile(options, path, built, &error)) << error;
        return path;
    }

    static PlayerParams Params() {
        PlayerParams params;  // framesPerSecond 15: not the movie's rate
        params.fullScreen = 0;
        // The first test expects exactly as many shown frames as the movie has, so a slow machine
        // must not drop any.
        params.skipLateFrames = 0;
        return params;
    }

    int32_t soundObjectsBefore_ = 0;
    std::vector<std::string> files_;
};

TEST_P(SoundBufferFallbackTest, EveryFrameIsShownAtTheSoundsRateAndThePlaybackEndsComplete) {
    const FallbackCase& c = GetParam();
    constexpr int32_t kFrames = 24;
    BuiltMovie built;
    const std::string path = MakeMovie(c, kFrames, &built);

    TestHost host;
    PlaybackHost record = host.Record();
    PlayerParams params = Params();
    MoviePlayer player;
    player.Configure(&params);
    VvArmFault(c.fault, 0, VvFaultRepeat::OneCall);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    const bool ended = host.WaitForEnd(60000);
    // Fetched before the check on ended, so a timeout still finishes the capture.
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << "no NOTIFY_END";
    const PlaybackStats stats = player.Stats();
    EXPECT_EQ(Inside(player).feederGate.load(), THREAD_REFUSED) << "no feeder without a sound buffer";
    EXPECT_EQ(Inside(player).presentationGate.load(), THREAD_STARTED);
    player.Stop();

    EXPECT_EQ(stats.ended, 1);
    EXPECT_EQ(stats.endResult, OK);
    // The cases use 30 and 25, so a player that kept the configured 15 would fail here.
    EXPECT_FLOAT_EQ(stats.framesPerSecond, static_cast<float>(c.framesPerSecond))
        << "the pictures keep the rate the sound implies";
    EXPECT_EQ(stats.framesShown, kFrames);
    std::vector<uint32_t> shown;
    for (const NoticeRecord& n : host.Notices())
        if (n.code == NOTIFY_FRAME) shown.push_back(n.crc);
    EXPECT_EQ(static_cast<int32_t>(shown.size()), stats.framesShown);
    // Comparing whole vectors checks the order of the pictures as well as their content.
    EXPECT_EQ(shown, ReferenceFrameCrcs(built.bytes, built.videoPayloads, 16));
    EXPECT_EQ(host.Count(NOTIFY_END), 1);
    // Passes with no recordings at all as well as with empty ones, since the cases fail at
    // different steps.
    for (const VvSoundRecording& r : VvSoundBufferRecordings())
        EXPECT_TRUE(r.bytes.empty()) << "a buffer that could not be set up played sound";
    EXPECT_NE(log.find("sound buffer cannot be created (ERR_SOUND) in SendFirstSoundBlock(): playing on "
                       "without sound\n"),
              std::string::npos)
        << log;
}

TEST_P(SoundBufferFallbackTest, AStopDuringTheSilentPlaybackEndsItAndLeavesNothing) {
    const FallbackCase& c = GetParam();
    BuiltMovie built;
    // 120 frames last 4 s at 30 frames per second and 4.8 s at 25, which leaves time to stop after
    // the third.
    const std::string path = MakeMovie(c, 120, &built);

    TestHost host;
    // No pictures are compared in this test, so no checksums are needed.
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params = Params();
    MoviePlayer player;
    player.Configure(&params);
    VvArmFault(c.fault, 0, VvFaultRepeat::OneCall);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    ASSERT_TRUE(host.WaitForFrames(3, 30000));
    player.RequestStop();
    ASSERT_TRUE(host.WaitForEnd(10000));
    const PlaybackStats stats = player.Stats();
    player.Stop();
    EXPECT_EQ(stats.endResult, ERR_STOPPED);
    EXPECT_LT(stats.framesShown, 120);
    EXPECT_EQ(host.Count(NOTIFY_END), 1);
}

// The device's DirectSound, except that the sound buffer's creation (on the stream thread, at
// the first sound chunk) waits until the presentation thread has decoded the chunks up to a
// given frame: the playback's threads then meet in that order every time.
class HeldDirectSound : public IDirectSound {
public:
    HeldDirectSound(IDirectSound* device, MoviePlayer& player, int32_t framesDecoded)
        : device_(device), player_(player), framesDecoded_(framesDecoded) {}
    HRESULT QueryInterface(REFIID iid, void** out) override { return device_->QueryInterface(iid, out); }
    ULONG AddRef() override { return 1; }   // the test owns it
    ULONG Release() override { return 1; }  // and the device
    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** out, IUnknown* outer) override {
        held_ = WaitFor([&] { return Inside(player_).framesDecoded.load() >= framesDecoded_; }, 20000);
        return device_->CreateSoundBuffer(desc, out, outer);
    }
    HRESULT GetCaps(LPDSCAPS caps) override { return device_->GetCaps(caps); }
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
        return device_->SetCooperativeLevel(window, level);
    }
    bool Held() const { return held_.load(); }

private:
    IDirectSound* device_;
    MoviePlayer& player_;
    const int32_t framesDecoded_;
    std::atomic<bool> held_{false};
};

// Starting at a later frame, the start frame's picture waits for the sound from there on; with no
// sound buffer there is no sound to wait for: the pictures from the start frame on are shown, at
// the sound's rate, and the playback ends complete. The movie's first sound chunk comes in the
// frame after the start frame, and the buffer it would set up is made (and fails) only once the
// start frame is decoded: its picture is then already waiting for the sound.
TEST_P(SoundBufferFallbackTest, FromALaterFrameThePicturesDoNotWaitForTheSound) {
    const FallbackCase& c = GetParam();
    constexpr int32_t kFrames = 24, kStart = 4;
    BuiltMovie built;
    const std::string path = MakeMovie(c, kFrames, &built, kStart + 1);

    IDirectSound* device = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    MoviePlayer player;
    HeldDirectSound held(device, player, kStart + 1);
    TestHost host;
    PlaybackHost record = host.Record();
    record.directSound = &held;
    PlayerParams params = Params();
    player.Configure(&params);
    VvArmFault(c.fault, 0, VvFaultRepeat::OneCall);
    ASSERT_EQ(player.PlayFrom(path.c_str(), &record, kStart), OK);
    const bool ended = host.WaitForEnd(30000);
    if (!ended) player.RequestStop();  // a picture left waiting for the sound
    const PlaybackStats stats = player.Stats();
    player.Stop();
    device->Release();
    ASSERT_TRUE(ended) << "no NOTIFY_END";
    EXPECT_TRUE(held.Held()) << "the start frame was not decoded before the buffer was made";

    EXPECT_EQ(stats.endResult, OK);
    EXPECT_EQ(stats.framesPassed, kStart);
    EXPECT_EQ(stats.framesShown, kFrames - kStart) << "the pictures waited for a sound that never comes";
    EXPECT_FLOAT_EQ(stats.framesPerSecond, static_cast<float>(c.framesPerSecond));
    std::vector<uint32_t> shown;
    std::vector<int32_t> indices;
    for (const NoticeRecord& n : host.Notices()) {
        if (n.code != NOTIFY_FRAME) continue;
        shown.push_back(n.crc);
        indices.push_back(n.frameIndex);
    }
    const std::vector<uint32_t> all = ReferenceFrameCrcs(built.bytes, built.videoPayloads, 16);
    ASSERT_EQ(all.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(shown, std::vector<uint32_t>(all.begin() + kStart, all.end()));
    ASSERT_FALSE(indices.empty());
    EXPECT_EQ(indices.front(), kStart);
    for (const VvSoundRecording& r : VvSoundBufferRecordings())
        EXPECT_TRUE(r.bytes.empty()) << "a buffer that could not be set up played sound";
}

const FallbackCase kCases[] = {
    {"stereo_30fps_buffer_refused", VvFaultPoint::SoundCreateBuffer, 2, 30},
    {"stereo_30fps_notify_refused", VvFaultPoint::SoundQueryNotify, 2, 30},
    {"mono_25fps_positions_refused", VvFaultPoint::SoundSetNotificationPositions, 1, 25},
    {"mono_25fps_buffer_refused", VvFaultPoint::SoundCreateBuffer, 1, 25},
};

INSTANTIATE_TEST_SUITE_P(Faults, SoundBufferFallbackTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FallbackCase>& info) {
                             // gtest accepts only letters, digits and underscores here, and names
                             // must be unique.
                             return std::string(info.param.name);
                         });

}  // namespace
