// Late frames: with a decoder that falls behind on purpose, skipLateFrames skips the frames
// that are late (decoded and counted, never shown) and playback catches up; without it every
// frame is shown, the late ones at once, and the due times do not move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "decoder/DecoderPlugin.h"
#include "engine/MoviePlayer.h"
#include "platform/ddraw/DirectDrawControl.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/testhooks/Faults.h"
#include "tests/engine/TestHost.h"

namespace {

using ConfigureFn = void (*)(int32_t, int32_t, int32_t);
using CountFn = int32_t (*)();

constexpr int32_t kFrames = 40;
constexpr int32_t kFirstSlow = 5;
constexpr int32_t kSlowFrames = 5;
constexpr int32_t kSlowMs = 150;  // 5 x 150 ms: about 11 frame periods behind at 15 fps

class SkipLateTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        ASSERT_TRUE(VvSelectScreen(VvScreenSettings{}));
        VvSelectSoundDevice(VvSoundDevice::Null);
        std::string library = VV_SLOW_PLUGIN_DIR;  // appended, not added: GCC 12 at -O2 warns falsely
        library += "/VV6_640x16.DLL";
        plugin_ = LoadLibraryA(library.c_str());
        ASSERT_NE(plugin_, nullptr) << library;
        // Through void*: an entry point's address is taken as the type it was exported with.
        auto configure = reinterpret_cast<ConfigureFn>(
            reinterpret_cast<void*>(GetProcAddress(plugin_, "SlowPluginConfigure")));
        ASSERT_NE(configure, nullptr);
        configure(kFirstSlow, kSlowFrames, kSlowMs);
        DecoderSetSearchDirectory(VV_SLOW_PLUGIN_DIR);
    }
    template <typename Fn>
    Fn Entry(const char* name) {
        // Through void*: an entry point's address is taken as the type it was exported with.
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(plugin_, name)));
    }
    void TearDown() override {
        DecoderSetSearchDirectory(nullptr);
        if (plugin_ != nullptr) FreeLibrary(plugin_);
    }
    HMODULE plugin_ = nullptr;
};

TEST_P(SkipLateTest, LateFramesAreSkippedOrShownAtOnceAndPlaybackCatchesUp) {
    const bool skip = GetParam() != 0;
    const std::string path = TempMoviePath("slow.rvx");
    MovieBuildOptions options;
    options.frameCount = kFrames;
    options.sound = false;
    std::string error;
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    params.skipLateFrames = skip ? 1 : 0;
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    ASSERT_TRUE(host.WaitForEnd(30000));
    player.Stop();

    std::vector<NoticeRecord> frames;
    for (const NoticeRecord& n : host.Notices()) {
        if (n.code == NOTIFY_FRAME) frames.push_back(n);
    }
    const PlaybackStats stats = player.Stats();
    EXPECT_EQ(stats.framesDecoded, kFrames);
    EXPECT_EQ(stats.framesShown + stats.framesSkipped, kFrames);
    EXPECT_EQ(static_cast<int32_t>(frames.size()), stats.framesShown);
    if (skip) {
        EXPECT_GE(stats.framesSkipped, 5) << "frames late by about 11 periods are skipped";
    } else {
        EXPECT_EQ(stats.framesSkipped, 0);
        EXPECT_EQ(static_cast<int32_t>(frames.size()), kFrames);
    }
    int32_t previousIndex = -1;
    int32_t late = 0;
    for (const NoticeRecord& f : frames) {
        SCOPED_TRACE(f.frameIndex);
        EXPECT_GT(f.frameIndex, previousIndex) << "frames are shown in order, skipped ones leave gaps";
        previousIndex = f.frameIndex;
        const double shown = f.clockMs - frames[0].clockMs;
        EXPECT_GE(shown, f.dueMs - 1.0) << "never early";
        EXPECT_NEAR(f.dueMs, f.frameIndex * 1000.0 / 15.0, 0.01) << "due times do not move";
        late += shown > f.dueMs + 30.0 ? 1 : 0;
    }
    // Caught up: the last frames are shown on time again.
    ASSERT_GE(frames.size(), 10u);
    for (size_t i = frames.size() - 10; i < frames.size(); ++i) {
        SCOPED_TRACE(frames[i].frameIndex);
        EXPECT_LE(frames[i].clockMs - frames[0].clockMs, frames[i].dueMs + 100.0);
    }
    if (!skip) {
        EXPECT_GE(late, 5) << "without skipping, the late frames are shown late";
    }
}

INSTANTIATE_TEST_SUITE_P(SkipLate, SkipLateTest, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param != 0 ? "skipping" : "showing_every_frame");
                         });

TEST_P(SkipLateTest, AFrameSurfaceThatCannotBeLockedNeverReachesTheDecoder) {
    Entry<ConfigureFn>("SlowPluginConfigure")(-1, 0, 0);
    const std::string path = TempMoviePath("locks.rvx");
    MovieBuildOptions options;
    options.frameCount = 10;
    options.sound = false;
    std::string error;
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

    TestHost host;
    host.SetComputeCrc(false);  // the host locks nothing either
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    params.skipLateFrames = GetParam();
    MoviePlayer player;
    player.Configure(&params);
    // Two frames decode with both surfaces locked; every lock after that fails.
    VvArmFault(VvFaultPoint::DrawLock, 4);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    ASSERT_TRUE(host.WaitForEnd(30000));
    player.Stop();
    VvResetFaults();
    EXPECT_EQ(Entry<CountFn>("SlowPluginDecodes")(), 2);
    EXPECT_EQ(Entry<CountFn>("SlowPluginNullDecodes")(), 0) << "a null pixel address reached the decoder";
    EXPECT_EQ(player.Stats().framesDecoded, 10) << "the frames are still taken, counted and paced";
}

}  // namespace
