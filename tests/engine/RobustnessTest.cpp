// Playbacks that must end whatever the movie or the host does: a stop asked from inside a
// frame notification while the stream drains, a movie whose sound never meets a picture, and
// mutated movies played to their end. Each ends with one NOTIFY_END, Stop returns, and no
// handle is left behind.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "authoring/MovieWriter.h"
#include "engine/MoviePlayer.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "stream/ChunkHeader.h"
#include "stream/MovieHeader.h"
#include "tests/engine/PlayerInternals.h"
#include "tests/engine/TestHost.h"

namespace {

// A playback that does not end leaves engine threads that nothing can stop any more: the
// test reports it and leaves the process at once instead of hanging in the player's destructor.
void FailHung(const char* what) {
    ADD_FAILURE() << what;
    std::fprintf(stderr, "playback hung: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

class RobustnessTest : public NullDevicesTest {
protected:
    static PlayerParams Params(bool sound) {
        PlayerParams params;
        params.fullScreen = 0;
        params.soundEnabled = sound ? 1 : 0;
        params.skipLateFrames = 0;
        params.framesPerSecond = 60.0f;
        params.videoRingSlots = 64;  // the whole movie fits: the stream drains at once
        return params;
    }
};

// Inside a NOTIFY_FRAME the host asks the playback to stop.
struct StopInsideFrame {
    MoviePlayer* player = nullptr;
    int32_t atFrame = 0;
};

void StopFromTheFrame(void* context, const NoticeRecord& record) {
    auto* stop = static_cast<StopInsideFrame*>(context);
    if (record.frameIndex == stop->atFrame) stop->player->RequestStop();
}

TEST_F(RobustnessTest, AStopAskedInsideAFrameNoticeWhileTheStreamDrainsEndsThePlayback) {
    for (const bool sound : {false, true}) {
        SCOPED_TRACE(sound ? "with sound" : "silent");
        MovieBuildOptions options;
        options.frameCount = 12;
        options.sound = sound;
        options.width = 512;
        options.height = 64;
        std::string name = "robust-stop-in-frame-";  // appended, not added: GCC 12 at -O2 warns falsely
        name += sound ? "s.rvx" : "q.rvx";
        const std::string path = TempMoviePath(name);
        std::string error;
        ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

        TestHost host;
        host.SetComputeCrc(false);
        PlaybackHost record = host.Record();
        PlayerParams params = Params(sound);
        MoviePlayer player;
        player.Configure(&params);
        StopInsideFrame stop{&player, 3};
        host.SetFrameHook(StopFromTheFrame, &stop);
        ASSERT_EQ(player.Play(path.c_str(), &record), OK);
        if (!host.WaitForEnd(10000)) FailHung("a stop inside NOTIFY_FRAME during the drain");
        host.SetFrameHook(nullptr, nullptr);
        player.Stop();
        EXPECT_EQ(host.Count(NOTIFY_END), 1);
        EXPECT_LE(host.Count(NOTIFY_FRAME), 5) << "the stop took hold at the next frame";
    }
}

// A movie that declares sound and holds sound chunks, but no video chunk at all: the sound
// starts with the first picture, which never comes. Short, the stream reaches the end of its
// data; long, the sound fills the sound buffer and the PCM ring first.
TEST_F(RobustnessTest, AMovieWithSoundChunksAndNoPictureEnds) {
    for (const int32_t frames : {6, 80}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        MovieBuildOptions options;
        options.frameCount = frames;
        options.framesPerSecond = 63;
        options.width = 512;
        options.height = 64;
        BuiltMovie built;
        std::string error;
        const std::string source = TempMoviePath("robust-sound-source.rvx");
        ASSERT_TRUE(MovieBuilder::BuildToFile(options, source, &built, &error)) << error;
        ASSERT_FALSE(built.soundPayloads.empty());

        MovieWriter writer;
        writer.SetHeaderBytes(
            std::span<const uint8_t, MOVIE_HEADER_BYTES>(built.bytes.data(), MOVIE_HEADER_BYTES));
        for (const std::vector<uint8_t>& payload : built.soundPayloads) {
            writer.AddFrame(CHUNK_TAG_AA, std::span<const uint8_t>(payload));
        }
        const std::string path = TempMoviePath("robust-sound-only.rvx");
        ASSERT_TRUE(writer.FinishToFile(path, &error)) << error;

        TestHost host;
        host.SetComputeCrc(false);
        PlaybackHost record = host.Record();
        PlayerParams params = Params(true);
        params.pcmRingSlots = 4;
        MoviePlayer player;
        player.Configure(&params);
        ASSERT_EQ(player.Play(path.c_str(), &record), OK);
        if (!host.WaitForEnd(10000)) FailHung("a movie of sound chunks only");
        player.Stop();
        EXPECT_EQ(host.Count(NOTIFY_END), 1);
        EXPECT_EQ(host.Count(NOTIFY_FRAME), 0);
    }
}

// The pictures start late: the first P frames hold sound only, the pictures follow, each
// frame's video chunk before its sound chunk. Until the first picture the sound does not play,
// so the sound buffer (two first sound chunks here) and the four PCM slots take what comes
// before it. With P = 37 the thirty-seventh later sound block fills the last slot and the
// picture still gets in: the playback plays. With P = 38 the stream would wait for a slot
// that only playing sound frees: the playback ends at once.
TEST_F(RobustnessTest, PicturesAfterMoreSoundThanTheBuffersHoldEndThePlaybackAndNoEarlier) {
    for (const int32_t heldBack : {37, 38}) {
        SCOPED_TRACE("pictures from frame " + std::to_string(heldBack));
        MovieBuildOptions options;
        options.frameCount = heldBack + 6;
        options.framesPerSecond = 63;
        options.width = 512;
        options.height = 64;
        BuiltMovie built;
        std::string error;
        const std::string source = TempMoviePath("robust-late-pictures-source.rvx");
        ASSERT_TRUE(MovieBuilder::BuildToFile(options, source, &built, &error)) << error;
        const size_t sounds = built.soundPayloads.size();
        ASSERT_GT(sounds, static_cast<size_t>(heldBack));

        MovieWriter writer;
        writer.SetHeaderBytes(
            std::span<const uint8_t, MOVIE_HEADER_BYTES>(built.bytes.data(), MOVIE_HEADER_BYTES));
        int32_t pictures = 0;
        for (size_t i = 0; i < sounds; ++i) {
            writer.BeginFrame();
            if (i >= static_cast<size_t>(heldBack)) {
                writer.AddChunk(CHUNK_TAG_IV, std::span<const uint8_t>(built.videoPayloads[pictures++]));
            }
            writer.AddChunk(CHUNK_TAG_AA, std::span<const uint8_t>(built.soundPayloads[i]));
            writer.EndFrame();
        }
        const std::string path = TempMoviePath("robust-late-pictures.rvx");
        ASSERT_TRUE(writer.FinishToFile(path, &error)) << error;

        TestHost host;
        host.SetComputeCrc(false);
        PlaybackHost record = host.Record();
        PlayerParams params = Params(true);
        params.pcmRingSlots = 4;
        params.soundSegments = 8;
        params.soundBufferChunks = 2;
        MoviePlayer player;
        player.Configure(&params);
        ASSERT_EQ(player.Play(path.c_str(), &record), OK);
        if (!host.WaitForEnd(10000)) FailHung("pictures after a long stretch of sound");
        player.Stop();
        EXPECT_EQ(host.Count(NOTIFY_END), 1);
        EXPECT_EQ(host.Count(NOTIFY_FRAME), heldBack == 37 ? pictures : 0);
    }
}

// Movies made by the builder, then mutated with fixed seeds: bytes of the body overwritten,
// the header's sound flags, frame count or data end changed, the file cut short. Whatever the
// reader makes of them, the playback ends by itself.
TEST_F(RobustnessTest, MutatedMoviesEndByThemselvesAndLeaveNothingBehind) {
    MovieBuildOptions silentOptions;
    silentOptions.frameCount = 8;
    silentOptions.sound = false;
    silentOptions.width = 512;
    silentOptions.height = 64;
    MovieBuildOptions soundOptions = silentOptions;
    soundOptions.sound = true;
    soundOptions.framesPerSecond = 63;  // 350 stereo ADPCM bytes a frame; half a second of sound
    std::string error;
    const std::optional<BuiltMovie> silent = MovieBuilder::Build(silentOptions, &error);
    ASSERT_TRUE(silent.has_value()) << error;
    const std::optional<BuiltMovie> sound = MovieBuilder::Build(soundOptions, &error);
    ASSERT_TRUE(sound.has_value()) << error;

    constexpr int32_t kRounds = 21;
    int32_t played = 0;
    for (int32_t round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::mt19937 random(static_cast<uint32_t>(9100 + round));
        const bool withSound = round % 3 == 2;
        std::vector<uint8_t> bytes = withSound ? sound->bytes : silent->bytes;
        const size_t body = MOVIE_HEADER_BYTES;
        switch (random() % 4) {
            case 0:  // a few bytes of the body overwritten
                for (int32_t i = 0, n = 1 + static_cast<int32_t>(random() % 6); i < n; ++i) {
                    bytes[body + random() % (bytes.size() - body)] = static_cast<uint8_t>(random());
                }
                break;
            case 1: {  // a run of 32-bit words of the body set to extreme values
                static const uint32_t kWords[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x10000u};
                for (int32_t i = 0, n = 1 + static_cast<int32_t>(random() % 3); i < n; ++i) {
                    const size_t at = body + (random() % ((bytes.size() - body) / 4)) * 4;
                    const uint32_t word = kWords[random() % 6];
                    std::memcpy(&bytes[at], &word, 4);
                }
                break;
            }
            case 2: {  // a header word changed: any of the first 64 bytes but the magic
                const size_t at = 4 + random() % (MOVIE_HEADER_BYTES - 4);
                bytes[at] = static_cast<uint8_t>(random());
                break;
            }
            default:  // the file cut short
                bytes.resize(body + random() % (bytes.size() - body));
                break;
        }
        const std::string path = TempMoviePath("robust-mutated-" + std::to_string(round) + ".rvx");
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);

        TestHost host;
        host.SetComputeCrc(false);
        PlaybackHost record = host.Record();
        PlayerParams params = Params(withSound);
        params.videoRingSlots = 4;
        MoviePlayer player;
        player.Configure(&params);
        const ResultCode r = player.Play(path.c_str(), &record);
        if (r == OK) {
            ++played;
            if (!host.WaitForEnd(10000)) FailHung(("mutated movie, round " + std::to_string(round)).c_str());
            const DWORD stopAt = timeGetTime();
            player.Stop();
            EXPECT_LT(timeGetTime() - stopAt, 5000u);
            EXPECT_EQ(host.Count(NOTIFY_END), 1);
        } else {
            player.Stop();  // "a failed Play leaves nothing to stop"
            EXPECT_EQ(host.Count(NOTIFY_END), 0);
        }
        EXPECT_EQ(Inside(player).streamDoneEvent, nullptr);
    }
    // Most mutations leave a header that opens: the engine's threads were really exercised.
    EXPECT_GE(played, kRounds / 2);
    std::printf("%d of %d mutated movies played\n", played, kRounds);
}

// The header's frame height is not checked by the reader: whatever it says, the playback
// either fails to start with a code or plays to its end, and nothing is written out of bounds.
TEST_F(RobustnessTest, AnyFrameHeightInTheHeaderEndsInACodeOrAnEnd) {
    MovieBuildOptions options;
    options.frameCount = 4;
    options.sound = false;
    options.width = 512;
    options.height = 64;
    std::string error;
    const std::optional<BuiltMovie> built = MovieBuilder::Build(options, &error);
    ASSERT_TRUE(built.has_value()) << error;
    for (const int16_t height : {int16_t{0}, int16_t{-1}, int16_t{-32768}, int16_t{1}, int16_t{3},
                                 int16_t{60}, int16_t{68}, int16_t{2048}}) {
        SCOPED_TRACE("height " + std::to_string(height));
        std::vector<uint8_t> bytes = built->bytes;
        std::memcpy(&bytes[offsetof(MovieHeader, height)], &height, sizeof(height));
        const std::string path = TempMoviePath("robust-height.rvx");
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);

        TestHost host;
        host.SetComputeCrc(true);
        PlaybackHost record = host.Record();
        PlayerParams params = Params(false);
        MoviePlayer player;
        player.Configure(&params);
        const ResultCode r = player.Play(path.c_str(), &record);
        if (r == OK && !host.WaitForEnd(10000)) FailHung("a movie with an odd frame height");
        player.Stop();
        EXPECT_EQ(host.Count(NOTIFY_END), r == OK ? 1 : 0) << ResultCodeName(r);
    }
}

}  // namespace
