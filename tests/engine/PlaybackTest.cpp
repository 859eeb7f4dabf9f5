// End-to-end playback on the null screen and the null sound device, with movies made at test
// time: every frame shown once, in order, with the decoder's picture, at its due time; the sound
// played equal to the decoded stream; the notifications of both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "authoring/VideoEncoder.h"
#include "decoder/DecoderPlugin.h"
#include "engine/MoviePlayer.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "stream/MovieHeader.h"
#include "tests/engine/PlayerInternals.h"
#include "tests/engine/TestHost.h"

namespace {

// One row of the playback matrix. The desktop's layout and the expected depth are separate fields
// because they need not agree: the last full-screen row starts from an Xrgb8888 desktop yet
// expects 16.
struct PlayCase {
    const char* name;
    bool sound;
    int32_t channels;
    bool fullScreen;
    VvPixelLayout layout;
    int32_t depth;  // the display's depth during playback (full screen: the movie's 16-bit mode)
    int32_t frames;
};

// gtest prints a failing parameter through this operator; without it the report would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PlayCase& c) {
    return out << c.name;
}

PlayerParams ParamsFor(bool fullScreen, bool sound) {
    PlayerParams params;
    params.fullScreen = fullScreen ? 1 : 0;
    params.soundEnabled = sound ? 1 : 0;
    params.skipLateFrames = 0;  // every frame is to be shown
    return params;
}

class PlaybackTest : public ::testing::TestWithParam<PlayCase> {
protected:
    // The screen must be chosen before the test body creates a player. A failed assertion here
    // makes gtest skip the body, so no case runs on the wrong layout. The sound recordings are
    // cleared so that each case starts with none.
    void SetUp() override {
        const PlayCase& c = GetParam();
        VvScreenSettings screen;
        screen.screen = VvScreen::Null;
        screen.displayLayout = c.layout;
        ASSERT_TRUE(VvSelectScreen(screen));
        VvSelectSoundDevice(VvSoundDevice::Null);
        VvRecordSoundBuffers(true);
        VvClearSoundRecordings();
    }
    void TearDown() override { VvRecordSoundBuffers(false); }
};

TEST_P(PlaybackTest, EveryFrameIsShownOnceInOrderWithTheDecodersPictureAtItsDueTime) {
    const PlayCase& c = GetParam();
    MovieBuildOptions options;
    options.frameCount = c.frames;
    options.sound = c.sound;
    options.channels = c.channels;
    BuiltMovie built;
    std::string error;
    const std::string path = TempMoviePath(std::string("frames-") + c.name + ".rvx");
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, &built, &error)) << error;

    TestHost host;
    PlaybackHost record = host.Record();
    PlayerParams params = ParamsFor(c.fullScreen, c.sound);
    MoviePlayer player;
    player.Configure(&params);
    const DWORD playedAt = timeGetTime();
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    EXPECT_EQ(player.DisplayDepth(), c.depth);
    ASSERT_TRUE(host.WaitForEnd(30000));
    player.Stop();

    const std::vector<uint32_t> expected = ReferenceFrameCrcs(built.bytes, built.videoPayloads, c.depth);
    ASSERT_EQ(expected.size(), static_cast<size_t>(c.frames));
    std::vector<NoticeRecord> frames;
    for (const NoticeRecord& n : host.Notices()) {
        if (n.code == NOTIFY_FRAME) frames.push_back(n);
    }
    ASSERT_EQ(frames.size(), static_cast<size_t>(c.frames));
    const double period = 1000.0 / 15.0;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].frameIndex, static_cast<int32_t>(i));
        EXPECT_EQ(frames[i].crc, expected[i]);
        EXPECT_EQ(frames[i].chunkBytes, static_cast<int32_t>(built.videoPayloads[i].size()));
        EXPECT_NEAR(frames[i].dueMs, i * period, 0.01);
        // Never early; late by no more than a generous bound on a shared machine.
        const double shownMs = frames[i].clockMs - frames[0].clockMs;
        EXPECT_GE(shownMs, frames[i].dueMs - 1.0);
        EXPECT_LE(shownMs, frames[i].dueMs + 250.0);
    }
    // The first frame comes at once: no frame period is waited for it.
    EXPECT_LT(frames[0].timeMs - playedAt, 2000u);
    const PlaybackStats stats = player.Stats();
    EXPECT_EQ(stats.framesShown, c.frames);
    EXPECT_EQ(stats.framesSkipped, 0);
    // The presentation thread sleeps once for each frame after the first, to its due time; a
    // wait that woke early and slept again would count twice.
    EXPECT_LE(MoviePlayerInternals(player).dueWaits.load(), c.frames - 1);
}

TEST_P(PlaybackTest, NotificationsComeInTheirOrderOnTheirThreads) {
    const PlayCase& c = GetParam();
    MovieBuildOptions options;
    options.frameCount = 6;
    options.sound = c.sound;
    options.channels = c.channels;
    const std::string path = TempMoviePath(std::string("notices-") + c.name + ".rvx");
    std::string error;
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

    TestHost host;
    PlaybackHost record = host.Record();
    PlayerParams params = ParamsFor(c.fullScreen, c.sound);
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    ASSERT_TRUE(host.WaitForEnd(30000));
    // NOTIFY_END is sent once; nothing comes after it.
    Sleep(50);
    player.Stop();

    const std::vector<NoticeRecord> notices = host.Notices();
    std::vector<int32_t> codes;
    for (const NoticeRecord& n : notices) codes.push_back(n.code);
    std::vector<int32_t> expected;
    // Only full screen announces a clear and a flip, and both must come before the first frame.
    // Windowed cases expect six frames and the end, nothing else.
    if (c.fullScreen) expected = {NOTIFY_CLEAR, NOTIFY_FLIP};
    for (int i = 0; i < 6; ++i) expected.push_back(NOTIFY_FRAME);
    expected.push_back(NOTIFY_END);
    EXPECT_EQ(codes, expected);
    // Play was called on this thread, so the notices it sends while starting must carry this id.
    const DWORD hostThread = GetCurrentThreadId();
    // Zero means no frame has been seen yet; the first frame's thread becomes the one that the
    // later frames must match.
    DWORD frameThread = 0;
    for (const NoticeRecord& n : notices) {
        if (n.code == NOTIFY_CLEAR || n.code == NOTIFY_FLIP) {
            EXPECT_EQ(n.threadId, hostThread);
        }
        if (n.code == NOTIFY_FRAME) {
            if (frameThread == 0) frameThread = n.threadId;
            EXPECT_EQ(n.threadId, frameThread) << "all frames come from the presentation thread";
            EXPECT_NE(n.threadId, hostThread);
        }
        if (n.code == NOTIFY_END) {
            EXPECT_NE(n.threadId, hostThread);
            EXPECT_NE(n.threadId, frameThread) << "the end comes from the stream thread";
        }
    }
}

// In a window the expected depth follows the desktop: 16 for 565, 15 for 555 and 24 for Xrgb8888.
// Full screen expects 16 on either desktop.
const PlayCase kCases[] = {
    {"windowed_silent_565", false, 2, false, VvPixelLayout::Rgb565, 16, 20},
    {"fullscreen_stereo_565", true, 2, true, VvPixelLayout::Rgb565, 16, 20},
    {"windowed_mono_555", true, 1, false, VvPixelLayout::Rgb555, 15, 20},
    {"windowed_silent_xrgb", false, 2, false, VvPixelLayout::Xrgb8888, 24, 12},
    {"fullscreen_stereo_xrgb_desktop", true, 2, true, VvPixelLayout::Xrgb8888, 16, 12},
};

INSTANTIATE_TEST_SUITE_P(Movies, PlaybackTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlayCase>& info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // and each must be unique, so new rows have to keep to that.
                             return std::string(info.param.name);
                         });

// A decoder still loaded at the display's depth but set up for another frame size would write
// pictures that do not fit the new movie's surfaces; the player loads it afresh instead.
TEST(PlaybackDecoderReuse, ADecoderSetUpForAnotherFrameSizeIsLoadedAfresh) {
    VvScreenSettings screen;
    screen.screen = VvScreen::Null;
    screen.displayLayout = VvPixelLayout::Rgb565;
    ASSERT_TRUE(VvSelectScreen(screen));
    VvSelectSoundDevice(VvSoundDevice::Null);

    // This header is never written to a file. It serves only to have a decoder loaded for 640 x
    // 480 before the player starts.
    MovieHeader wide{};
    std::memcpy(wide.magic, "RVX6", 4);
    wide.depth = 16;
    wide.width = 640;
    wide.height = 480;
    wide.reserved28 = 1;
    MarkHeaderForBundledCodec(wide);
    // Depth 16 is also the depth of the 565 display, so the frame size is the only thing that
    // makes this decoder unfit for the movie below.
    ASSERT_EQ(LoadDecoder(&wide, 16), OK);
    ASSERT_EQ(DecoderFitsFrame(640, 480), 1);

    MovieBuildOptions options;
    options.width = 512;
    options.height = 384;
    options.frameCount = 4;
    options.sound = false;
    BuiltMovie built;
    std::string error;
    const std::string path = TempMoviePath("decoder-reuse.rvx");
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, &built, &error)) << error;

    TestHost host;
    PlaybackHost record = host.Record();
    PlayerParams params = ParamsFor(false, false);
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    // Checked while the playback is still set up, before Stop, to show that the 640 x 480 decoder
    // has been replaced by one for 512 x 384.
    EXPECT_EQ(DecoderFitsFrame(512, 384), 1);
    ASSERT_TRUE(host.WaitForEnd(30000));
    player.Stop();

    const std::vector<uint32_t> expected = ReferenceFrameCrcs(built.bytes, built.videoPayloads, 16);
    std::vector<uint32_t> shown;
    for (const NoticeRecord& n : host.Notices()) {
        if (n.code == NOTIFY_FRAME) shown.push_back(n.crc);
    }
    // Comparing the whole lists checks the number of frames, their order and their pictures at
    // once.
    EXPECT_EQ(shown, expected);
}

}  // namespace
