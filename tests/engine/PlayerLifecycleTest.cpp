// The player's host operations around a playback: probing, Play's refusals, failed starts that
// undo their steps, parameter words outside their ranges, synchronous mode, and the engine's
// own window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "authoring/MovieBuilder.h"
#include "decoder/DecoderPlugin.h"
#include "engine/MoviePlayer.h"
#include "platform/kernel/KernelClock.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/testhooks/Faults.h"
#include "platform/testhooks/TestHooks.h"
#include "tests/engine/PlayerInternals.h"
#include "tests/engine/TestHost.h"

namespace {

// Builds a movie of eight frames unless shape says otherwise: shape runs after the count is set,
// so it can replace it, as the 120-frame movie further down does. As a plain function pointer it
// takes only lambdas that capture nothing. A failed build is recorded with ADD_FAILURE, since a
// fatal gtest assertion cannot be used in a function that returns a value; the path is returned
// all the same.
std::string Movie(const std::string& name, void (*shape)(MovieBuildOptions&)) {
    const std::string path = TempMoviePath("life-" + name + ".rvx");
    MovieBuildOptions options;
    options.frameCount = 8;
    shape(options);
    std::string error;
    if (!MovieBuilder::BuildToFile(options, path, nullptr, &error)) ADD_FAILURE() << error;
    return path;
}

std::string SilentMovie() {
    return Movie("silent", [](MovieBuildOptions& o) { o.sound = false; });
}
// Changes nothing, so the tests using this movie rely on the builder's defaults having sound, at
// 15 frames per second.
std::string SoundMovie() {
    return Movie("sound", [](MovieBuildOptions&) {});
}

// Writes the bytes exactly as given, for files the movie builder would not produce. An empty
// vector leaves a file of length zero, which one of the opening failures needs.
std::string RawFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = TempMoviePath(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

// Adds a leak check around every test: whatever a player did, no decoder may stay loaded and the
// number of live sound objects must be back where it started.
class PlayerLifecycleTest : public NullDevicesTest {
protected:
    void SetUp() override {
        NullDevicesTest::SetUp();
        soundObjectsBefore_ = VvLiveSoundObjectCount();
    }
    // Runs after the test body's local players have been destroyed, so their destructors have had
    // their chance to release things. Armed faults and the decoder directory are put back first,
    // so that a test which ended early does not pass them on to the next one.
    void TearDown() override {
        VvResetFaults();
        DecoderSetSearchDirectory(nullptr);
        EXPECT_EQ(g_decoderPlugin.loaded, 0) << "a decoder was left loaded";
        EXPECT_EQ(VvLiveSoundObjectCount(), soundObjectsBefore_) << "sound objects left";
        NullDevicesTest::TearDown();
    }
    // A baseline rather than an assumed zero, so that objects already alive before the test are
    // not blamed on it.
    int32_t soundObjectsBefore_ = 0;
};

// Stop is called twice because it must be repeatable, and a Pause with nothing playing must not
// leave the player marked as paused.
TEST_F(PlayerLifecycleTest, StopAndRequestStopOnANewPlayerDoNothing) {
    MoviePlayer player;
    player.RequestStop();
    player.Stop();
    player.Stop();
    player.Pause();
    player.Resume();
    EXPECT_EQ(player.IsPaused(), 0);
}

TEST_F(PlayerLifecycleTest, PlayWithoutAHostRecordIsRefusedBeforeAnythingIsOpened) {
    MoviePlayer player;
    EXPECT_EQ(player.Play(SilentMovie().c_str(), nullptr), ERR_NO_HOST);
    // The movie exists and could be opened, so an invalid handle shows that the host record was
    // checked before the file was touched.
    EXPECT_EQ(Inside(player).movie.file, INVALID_HANDLE_VALUE);
    player.Stop();
}

TEST_F(PlayerLifecycleTest, ProbeReportsTheSizeAndAdjustsTheParameters) {
    MoviePlayer player;
    PlayerParams params;
    // A null path gives the same result as a file that cannot be opened, and the null width and
    // height pointers are accepted along with it.
    EXPECT_EQ(player.Probe(nullptr, &params, nullptr, nullptr), ERR_CANNOT_OPEN);

    params.framesPerSecond = 3.0f;
    params.soundEnabled = 1;
    params.soundPaced = 1;
    int32_t width = 0;
    int32_t height = 0;
    // For a movie without sound the probe switches both sound words off and replaces the rate of 3
    // with 15.
    ASSERT_EQ(player.Probe(SilentMovie().c_str(), &params, &width, &height), OK);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(params.soundEnabled, 0);
    EXPECT_EQ(params.soundPaced, 0);
    EXPECT_EQ(params.framesPerSecond, 15.0f);

    params.framesPerSecond = 3.0f;
    // Sound is now off in the block, and soundPaced is still 0 from the silent probe. The sound
    // movie must turn both on again while leaving the rate of 3 alone.
    params.soundEnabled = 0;
    // Cleared so that the 480 checked below can only have come from this second probe.
    height = 0;
    ASSERT_EQ(player.Probe(SoundMovie().c_str(), &params, nullptr, &height), OK);
    EXPECT_EQ(height, 480) << "a null width pointer does not stop the height";
    EXPECT_EQ(params.soundEnabled, 1);
    EXPECT_EQ(params.soundPaced, 1);
    EXPECT_EQ(params.framesPerSecond, 3.0f);
}

TEST_F(PlayerLifecycleTest, PlayAndProbeReportTheMoviesOpeningFailures) {
    // Sixteen bytes are enough for a frame here, since both of these movies are refused at opening
    // and no picture is ever decoded. This one also has an unusual width and depth, yet the result
    // expected is the bad format.
    MovieWriter plq2;
    std::memcpy(plq2.Header().magic, "PLQ2", 4);
    plq2.Header().width = 500;
    plq2.Header().depth = 8;
    plq2.AddFrame(CHUNK_TAG_IV, std::vector<uint8_t>(16, 1));
    MovieWriter narrow;
    narrow.Header().width = 700;
    narrow.AddFrame(CHUNK_TAG_IV, std::vector<uint8_t>(16, 1));
    struct Case {
        const char* name;
        std::string path;
        ResultCode play;
        ResultCode probe;
    };
    // The play and probe columns agree in every row: both calls must report the same reason for
    // the same file.
    const Case cases[] = {
        {"missing file", TempMoviePath("no-such-movie.rvx"), ERR_CANNOT_OPEN, ERR_CANNOT_OPEN},
        {"empty file", RawFile("empty.rvx", {}), ERR_SEEK, ERR_SEEK},
        {"text file", RawFile("text.rvx", std::vector<uint8_t>(200, 'x')), ERR_BAD_FORMAT, ERR_BAD_FORMAT},
        {"version 5", RawFile("plq2.rvx", plq2.Finish()), ERR_BAD_FORMAT, ERR_BAD_FORMAT},
        {"width 700", RawFile("w700.rvx", narrow.Finish()), ERR_BAD_WIDTH, ERR_BAD_WIDTH},
    };
    // Probed first in each round, so that the prober holds a real size of 640 x 480 that a later
    // failure could wrongly report again.
    const std::string good = SoundMovie();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        PlaybackHost record = host.Record();
        PlayerParams params;
        MoviePlayer player;
        player.Configure(&params);
        EXPECT_EQ(player.Play(c.path.c_str(), &record), c.play);
        player.Stop();

        // The same failure from Probe, also on a player that has probed a movie before: the size
        // is 0 x 0 (never the earlier movie's), the block is left as it was, nothing stays open.
        MoviePlayer prober;
        int32_t width = -1;
        int32_t height = -1;
        ASSERT_EQ(prober.Probe(good.c_str(), &params, &width, &height), OK);
        ASSERT_EQ(width, 640);
        ASSERT_EQ(height, 480);
        // Copied after the good probe has adjusted the block, so the comparison below sees only
        // what the failing probe changes.
        const PlayerParams before = params;
        EXPECT_EQ(prober.Probe(c.path.c_str(), &params, &width, &height), c.probe);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
        EXPECT_EQ(std::memcmp(&params, &before, sizeof params), 0) << "a failed probe changed the block";
        EXPECT_EQ(Inside(prober).movie.file, INVALID_HANDLE_VALUE) << "the file was left open";

        MoviePlayer fresh;
        // Starting from -1 shows that the zeros are written by the failing probe and are not left
        // over from the variables.
        width = height = -1;
        EXPECT_EQ(fresh.Probe(c.path.c_str(), nullptr, &width, &height), c.probe);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
    }
    // A null path must clear the size as well, even though there is no file to try.
    MoviePlayer prober;
    int32_t width = -1;
    int32_t height = -1;
    EXPECT_EQ(prober.Probe(nullptr, nullptr, &width, &height), ERR_CANNOT_OPEN);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

// Probe reports the frame rate a movie's sound implies, as the playback with sound works it out
// from the first sound chunk: the rate the movie was made at, whatever its channels and sample
// rate, wherever in its first frames the first sound chunk is. No rate (0) for a movie without
// sound, a first sound chunk too small to imply one, or sound that is not in the first frames.
TEST_F(PlayerLifecycleTest, ProbeReportsTheFrameRateTheSoundImplies) {
    // Expected is the rate the sound implies, with 0 for none. Shape makes the change that sets a
    // row apart, after the common options have been filled in.
    struct Case {
        const char* name;
        int32_t framesPerSecond;
        int32_t channels;
        int32_t sampleRate;
        void (*shape)(MovieBuildOptions&);
        float expected;
    };
    // A lambda without captures converts to the function pointer that Case holds; one that
    // captured anything would not compile here.
    auto none = [](MovieBuildOptions&) {};
    // The size of a sound chunk alone does not settle the rate. Mono at 22050 Hz and 15 frames per
    // second has 22050 / 15 = 1470 samples for each picture, and mono at 44100 Hz and 30 frames
    // per second has 44100 / 30 = 1470 as well, yet the answers must be 15 and 30.
    const Case cases[] = {
        {"15 fps stereo 22050 Hz", 15, 2, 22050, none, 15.0f},
        {"30 fps stereo 22050 Hz", 30, 2, 22050, none, 30.0f},
        {"15 fps mono 22050 Hz", 15, 1, 22050, none, 15.0f},
        {"30 fps mono 44100 Hz", 30, 1, 44100, none, 30.0f},
        {"15 fps stereo 44100 Hz", 15, 2, 44100, none, 15.0f},
        {"25 fps mono 44100 Hz", 25, 1, 44100, none, 25.0f},
        {"sound chunk after the picture", 30, 2, 22050,
         [](MovieBuildOptions& o) { o.soundAfterVideo = true; }, 30.0f},
        {"sound from the second frame on", 30, 2, 22050,
         [](MovieBuildOptions& o) { o.soundHeldBackFrames = 1; }, 30.0f},
        {"no sound", 30, 2, 22050, [](MovieBuildOptions& o) { o.sound = false; }, 0.0f},
        {"first sound chunk of 40 bytes", 30, 2, 22050,
         [](MovieBuildOptions& o) { o.firstSoundChunkBytes = 40; }, 0.0f},
        {"sound declared, none written", 30, 2, 22050,
         [](MovieBuildOptions& o) { o.declareSoundWithoutChunks = true; }, 0.0f},
        // The probe reads only the first frames: sound that starts later is not looked for.
        {"sound from frame 20 on", 30, 2, 22050, [](MovieBuildOptions& o) { o.soundHeldBackFrames = 20; },
         0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieBuildOptions options;
        // Long enough for the row whose sound starts only after 20 frames; with the usual eight
        // frames that sound would never appear.
        options.frameCount = 24;
        options.height = 48;
        options.framesPerSecond = c.framesPerSecond;
        options.channels = c.channels;
        options.sampleRate = c.sampleRate;
        c.shape(options);
        const std::string path = TempMoviePath("probe-rate.rvx");
        std::string error;
        ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

        PlayerParams params;
        // Neither 3 nor 99 is a rate that any row expects. The 99 must be overwritten in every
        // row, even by 0, while the 3 must survive whenever the movie has sound.
        params.framesPerSecond = 3.0f;
        params.soundFramesPerSecond = 99.0f;
        MoviePlayer player;
        ASSERT_EQ(player.Probe(path.c_str(), &params, nullptr, nullptr), OK);
        EXPECT_FLOAT_EQ(params.soundFramesPerSecond, c.expected);
        // Sound counts as enabled by what the movie declares. The row that declares sound but has
        // no chunks still expects 1 here, together with an implied rate of 0.
        EXPECT_EQ(params.soundEnabled, options.sound ? 1 : 0);
        EXPECT_FLOAT_EQ(params.framesPerSecond, options.sound ? 3.0f : 15.0f)
            << "only a movie without sound gets the rate of 15";
        EXPECT_EQ(Inside(player).movie.file, INVALID_HANDLE_VALUE);
        // Every row builds under the same file name, so the file is removed before the next one.
        std::remove(path.c_str());
    }
}

// The rate Probe reports is the one a playback with sound paces by.
TEST_F(PlayerLifecycleTest, TheProbedRateIsTheRateAPlaybackWithSoundPacesBy) {
    struct Case {
        int32_t framesPerSecond;
        int32_t channels;
        int32_t sampleRate;
    };
    // The three rows vary the frame rate, the channels and the sample rate, so a mistake in any
    // one of them would change the rate worked out.
    for (const Case& c : {Case{30, 2, 22050}, Case{15, 1, 22050}, Case{25, 1, 44100}}) {
        SCOPED_TRACE(std::to_string(c.framesPerSecond) + " fps, " + std::to_string(c.channels) +
                     " channels, " + std::to_string(c.sampleRate) + " Hz");
        MovieBuildOptions options;
        options.frameCount = 6;
        options.height = 48;
        options.framesPerSecond = c.framesPerSecond;
        options.channels = c.channels;
        options.sampleRate = c.sampleRate;
        const std::string path = TempMoviePath("probe-paced.rvx");
        std::string error;
        ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

        // One block goes through both steps: the prober fills in the implied rate and the sound
        // words, then the player is configured with the result.
        PlayerParams params;
        params.fullScreen = 0;
        MoviePlayer prober;
        ASSERT_EQ(prober.Probe(path.c_str(), &params, nullptr, nullptr), OK);

        TestHost host;
        // Only the pacing is of interest here, so the checksums of the pictures are not computed.
        host.SetComputeCrc(false);
        PlaybackHost record = host.Record();
        MoviePlayer player;
        player.Configure(&params);
        ASSERT_EQ(player.Play(path.c_str(), &record), OK);
        ASSERT_TRUE(host.WaitForEnd(20000));
        player.Stop();
        EXPECT_EQ(host.Count(NOTIFY_FRAME), options.frameCount);
        EXPECT_EQ(player.Stats().endResult, OK);
        // The first check compares the playback with the probe, the second compares it with the
        // rate the movie was made at. The second is needed because the two could agree on the same
        // wrong figure.
        EXPECT_FLOAT_EQ(player.FrameRate(), params.soundFramesPerSecond);
        EXPECT_FLOAT_EQ(player.FrameRate(), static_cast<float>(c.framesPerSecond));
        std::remove(path.c_str());
    }
}

// A failed start undoes what it set up: no thread, event, sound object, decoder or engine window
// class is left, and Stop has nothing to do.
void ExpectStartUndone(MoviePlayer& player) {
    EXPECT_EQ(Inside(player).streamDoneEvent, nullptr);
    EXPECT_EQ(player.window, nullptr);
    EXPECT_EQ(player.primary, nullptr);
    EXPECT_EQ(player.directDraw, nullptr);
    EXPECT_EQ(Inside(player).engineClass.lpszClassName, nullptr);
    WNDCLASSEXA info{};
    // Asks Windows itself, because the cleared name above shows only what the player has noted. A
    // class left registered would make registering the same name again fail.
    EXPECT_FALSE(GetClassInfoExA(GetModuleHandleA(nullptr), "_VVWC_", &info))
        << "engine class left registered";
    EXPECT_EQ(Inside(player).movie.file, INVALID_HANDLE_VALUE) << "the movie was left open";
    player.Stop();
}

TEST_F(PlayerLifecycleTest, AFailedStartUndoesItsSteps) {
    // With ownWindow the host gives no window, so the engine has to create one and the undo must
    // remove it along with its class. Arrange brings about the failure just before Play.
    struct Case {
        const char* name;
        bool sound;
        bool ownWindow;
        void (*arrange)();
        ResultCode expected;
    };
    // Thread starts are counted from 0: read-ahead is 0 and the stream thread is 1. A silent movie
    // has no sound feeder, so its presentation thread is number 2 and is started within Play,
    // which can therefore return the error. With sound, number 2 is the feeder, started later by
    // the stream thread, and the same fault would not fail Play.
    const Case cases[] = {
        {"no decoder library", false, true, [] { DecoderSetSearchDirectory("/nonexistent-decoders"); },
         ERR_DECODER_NOT_FOUND},
        {"no decoder library, host window", true, false,
         [] { DecoderSetSearchDirectory("/nonexistent-decoders"); }, ERR_DECODER_NOT_FOUND},
        {"palettized display", false, true,
         [] {
             // Only the layout differs from the default settings. The palettized display must be
             // refused with a bad depth and not played.
             VvScreenSettings screen;
             screen.displayLayout = VvPixelLayout::Palette8;
             VvSelectScreen(screen);
         },
         ERR_BAD_DEPTH},
        {"no sound device", true, true, [] { VvSelectSoundDevice(VvSoundDevice::None); }, ERR_NO_DIRECTSOUND},
        {"stream thread cannot start", false, true,
         [] { VvArmFault(VvFaultPoint::ThreadStart, 1, VvFaultRepeat::OneCall); }, ERR_THREAD_START},
        {"presentation thread cannot start", false, true,
         [] { VvArmFault(VvFaultPoint::ThreadStart, 2, VvFaultRepeat::OneCall); }, ERR_THREAD_START},
    };
    const std::string silent = SilentMovie();
    const std::string sound = SoundMovie();
    // The counts and the rate matter here, not the pace: the clock runs eight times as fast.
    const VvClockScaleScope fast(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        PlaybackHost record = host.Record();
        // A null window is what makes the engine create its own.
        if (c.ownWindow) record.window = nullptr;
        PlayerParams params;
        params.fullScreen = 0;
        params.soundEnabled = c.sound ? 1 : 0;
        MoviePlayer player;
        player.Configure(&params);
        // Called after the movies are built and the player is configured, so that the fault or
        // missing device meets the start and not the preparation.
        c.arrange();
        EXPECT_EQ(player.Play((c.sound ? sound : silent).c_str(), &record), c.expected);
        // Everything an arrange function may have changed is put back before the checks, whichever
        // row ran, so the next row starts from working devices.
        VvResetFaults();
        DecoderSetSearchDirectory(nullptr);
        VvSelectScreen(VvScreenSettings{});
        VvSelectSoundDevice(VvSoundDevice::Null);
        ExpectStartUndone(player);
    }
}

TEST_F(PlayerLifecycleTest, EveryEventCreationThatFailsEndsInACodeOrAnEndAndLeavesNothing) {
    // With two read-ahead blocks and two slots per ring a playback creates few events; failing
    // each in turn reaches every creation of the start, and then those of the threads.
    const std::string path = SoundMovie();
    // Only how each playback ends matters here, not its pace: the clock runs eight times as fast.
    const VvClockScaleScope fast(8);
    // Counted so that the test can prove at the end that the fault really reached the start.
    int32_t failedStarts = 0;
    // Past the start's creations the remaining ones are the sound buffer's (on the stream
    // thread); a few playbacks that start well are enough to reach them.
    int32_t startsInARow = 0;
    // The loop ends after four good starts in a row. If creations 0 to 9 failed the start and the
    // later ones did not, it would run n from 0 to 13. The limit of 60 keeps it finite if the
    // starts go on failing.
    for (int32_t n = 0; n < 60 && startsInARow < 4; ++n) {
        SCOPED_TRACE(n);
        TestHost host;
        host.SetComputeCrc(false);
        PlaybackHost record = host.Record();
        PlayerParams params;
        params.fullScreen = 0;
        params.prefetchBlocks = 2;
        params.videoRingSlots = 2;
        params.pcmRingSlots = 2;
        params.soundSegments = 2;
        MoviePlayer player;
        player.Configure(&params);
        VvArmFault(VvFaultPoint::CreateEvent, n, VvFaultRepeat::OneCall);
        const ResultCode r = player.Play(path.c_str(), &record);
        // One failed start sets the run back to zero, so a lone success between failures does not
        // end the loop early.
        startsInARow = r == OK ? startsInARow + 1 : 0;
        if (r != OK) {
            ++failedStarts;
            // Either code will do, since an event may belong to a larger object whose creation
            // fails as a whole.
            EXPECT_TRUE(r == ERR_EVENT_CREATE || r == ERR_NO_MEMORY) << ResultCodeName(r);
            VvResetFaults();
            ExpectStartUndone(player);
            continue;
        }
        // Play has succeeded, so the fault either hits a thread later or is never reached; the
        // host must get its end in both cases. This is not fatal, so that the fault is still reset
        // and the player stopped.
        EXPECT_TRUE(host.WaitForEnd(20000)) << "no end after a failed event";
        VvResetFaults();
        player.Stop();
    }
    // Without this the test could pass on four clean starts, with no event creation having failed
    // at all.
    EXPECT_GT(failedStarts, 5);
}

TEST_F(PlayerLifecycleTest, LateThreadsThatCannotStartEndThePlayback) {
    // Thread starts: read-ahead, stream, sound feeder (by the stream), presentation (by the
    // feeder). Failing the last two ends the stream with NOTIFY_END.
    for (int32_t n : {2, 3}) {
        SCOPED_TRACE(n);
        TestHost host;
        PlaybackHost record = host.Record();
        PlayerParams params;
        params.fullScreen = 0;
        MoviePlayer player;
        player.Configure(&params);
        VvArmFault(VvFaultPoint::ThreadStart, n, VvFaultRepeat::OneCall);
        // Play still succeeds: the feeder and the presentation thread are started by other
        // threads, so their failure can only be reported through the end of the playback.
        ASSERT_EQ(player.Play(SoundMovie().c_str(), &record), OK);
        EXPECT_TRUE(host.WaitForEnd(10000));
        VvResetFaults();
        player.Stop();
        // In either round the presentation thread never runs, so no frame can have been shown.
        EXPECT_EQ(host.Count(NOTIFY_FRAME), 0);
    }
}

TEST_F(PlayerLifecycleTest, ParameterWordsOutOfRangePlayWithWorkableValues) {
    // Set runs after the two common words are written, so a row can replace anything in the block,
    // even the whole of it.
    struct Case {
        const char* name;
        void (*set)(PlayerParams&);
        bool sound;
    };
    // Each row puts one word, or a pair, outside its range. Not-a-number needs its own row because
    // every ordered comparison with it is false, so a check such as rate <= 0 would let it
    // through.
    const Case cases[] = {
        {"never configured: all zeros",
         [](PlayerParams& p) { std::memset(static_cast<void*>(&p), 0, sizeof(p)); }, false},
        {"frame rate 0", [](PlayerParams& p) { p.framesPerSecond = 0.0f; }, false},
        {"frame rate negative", [](PlayerParams& p) { p.framesPerSecond = -5.0f; }, false},
        {"frame rate not a number", [](PlayerParams& p) { p.framesPerSecond = std::nanf(""); }, false},
        {"frame rate infinite",
         [](PlayerParams& p) { p.framesPerSecond = std::numeric_limits<float>::infinity(); }, false},
        {"no sound segments", [](PlayerParams& p) { p.soundSegments = 0; }, true},
        {"65 sound segments", [](PlayerParams& p) { p.soundSegments = 65; }, true},
        {"no sound buffer chunks", [](PlayerParams& p) { p.soundBufferChunks = 0; }, true},
        {"one frame surface", [](PlayerParams& p) { p.frameSurfaces = 1; }, false},
        {"no ring slots",
         [](PlayerParams& p) {
             // Zero and a negative count are tried together, one for each ring, in a movie with
             // sound so that both rings are in use.
             p.videoRingSlots = 0;
             p.pcmRingSlots = -3;
         },
         true},
        {"no read-ahead",
         [](PlayerParams& p) {
             // The block size is given in KiB, and 0x7FFFFFFF times 1024 does not fit in 32 bits,
             // so it has to be limited before it is turned into bytes.
             p.prefetchBlocks = 0;
             p.prefetchBlockKiB = 0x7FFFFFFF;
         },
         true},
    };
    const std::string silent = SilentMovie();
    const std::string sound = SoundMovie();
    // The counts and the rate matter here, not the pace: the clock runs eight times as fast.
    const VvClockScaleScope fast(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        host.SetComputeCrc(false);
        PlaybackHost record = host.Record();
        PlayerParams params;
        params.fullScreen = 0;
        params.skipLateFrames = 0;
        c.set(params);
        MoviePlayer player;
        player.Configure(&params);
        ASSERT_EQ(player.Play((c.sound ? sound : silent).c_str(), &record), OK);
        ASSERT_TRUE(host.WaitForEnd(20000));
        player.Stop();
        // All eight frames must be shown whatever the bad word was. The rate is 15 in every row:
        // silent movies fall back to it when theirs is unusable, and the sound movie implies it.
        EXPECT_EQ(host.Count(NOTIFY_FRAME), 8);
        EXPECT_FLOAT_EQ(player.FrameRate(), 15.0f);
    }
}

TEST_F(PlayerLifecycleTest, SynchronousModeShowsFramesItselfSendsNothingAndReturnsAfterTheEnd) {
    // Emptied so that the count at the end of the test includes only what this playback puts on
    // the screen.
    VvScreenClearRecording();
    // The -1 selects synchronous mode, in which Play does not return until the playback is over
    // and the host is sent no messages.
    TestHost host(-1);
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 1;
    params.skipLateFrames = 0;
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(SoundMovie().c_str(), &record), OK);
    // A timeout of zero only looks at the event. It must already be signalled when Play returns;
    // any waiting here would hide a Play that came back too soon.
    EXPECT_EQ(WaitForSingleObject(Inside(player).streamDoneEvent, 0), WAIT_OBJECT_0)
        << "Play returns after the end";
    EXPECT_EQ(player.Stats().framesShown, 8);
    player.Stop();
    EXPECT_TRUE(host.Notices().empty());
    // The screen saw the cleared flip chain and then every frame.
    EXPECT_GE(VvScreenRecording().size(), 8u);
}

TEST_F(PlayerLifecycleTest, TheEnginesOwnWindowStopsASynchronousPlaybackWhenClosed) {
    // At 15 frames per second 120 frames last 8 seconds, which leaves plenty of room to tell an
    // early stop from a normal end.
    const std::string path = Movie("long", [](MovieBuildOptions& o) {
        o.frameCount = 120;
        o.sound = false;
    });
    // Zero stands for closing the window, the other value for pressing Escape; both must end the
    // playback.
    for (int32_t key : {0, VK_ESCAPE}) {
        SCOPED_TRACE(key);
        // The window stays null, so the engine makes its own, and that is the one closed below.
        PlaybackHost record{};
        record.instance = GetModuleHandleA(nullptr);
        record.windowDataIndex = 12;  // overwritten: the engine's window keeps the player in its user data
        record.notifyMessage = -1;
        PlayerParams params;
        params.fullScreen = 0;
        MoviePlayer player;
        player.Configure(&params);
        // Play holds this thread until the end, so the closing has to come from a second one. It
        // first waits for three frames, so that the window exists and the playback is under way.
        std::thread closer([&] {
            WaitFor([&] { return player.Stats().framesShown >= 3; }, 10000);
            if (key == 0) {
                VvInjectClose(player.Window());
            } else {
                VvInjectKey(player.Window(), VK_ESCAPE, true);
            }
        });
        const DWORD at = timeGetTime();
        EXPECT_EQ(player.Play(path.c_str(), &record), OK);
        // The closer uses the player and the key by reference, so it must have finished before
        // this round's variables go away.
        closer.join();
        EXPECT_EQ(record.windowDataIndex, GWL_USERDATA);
        EXPECT_LT(timeGetTime() - at, 5000u) << "120 frames would take 8 s";
        EXPECT_LT(player.Stats().framesShown, 120);
        player.Stop();
        MSG msg;
        // Empties this thread's message queue, a quit message included, so that nothing left by
        // the closed window reaches the next round or a later test.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
}

TEST_F(PlayerLifecycleTest, ABadStreamHeaderIsLoggedAndEndsThePlayback) {
    // The file itself opens normally; only the header of its sound stream is spoilt, which is
    // noticed after Play has returned.
    const std::string path = Movie("badmagic", [](MovieBuildOptions& o) { o.badAqdMagic = true; });
    TestHost host;
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    MoviePlayer player;
    player.Configure(&params);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);  // notification mode: logging is on from here
    // The result is kept and checked only after the capture of stderr has ended, so that a timeout
    // cannot leave the capture switched on.
    const bool ended = host.WaitForEnd(10000);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended);
    // Never started, and refused at the end so that neither starts later.
    EXPECT_EQ(Inside(player).feederGate.load(), THREAD_REFUSED)
        << "no feeder for a stream that cannot be opened";
    EXPECT_EQ(Inside(player).presentationGate.load(), THREAD_REFUSED) << "nor a presentation thread";
    EXPECT_EQ(player.Stats().endResult, ERR_ADPCM);
    player.Stop();
    // The captured text must contain this line exactly, line break included, so changing the
    // message in the engine means changing it here.
    EXPECT_NE(log.find("adpcm error in SendFirstSoundBlock()\n"), std::string::npos) << log;
    EXPECT_EQ(host.Count(NOTIFY_FRAME), 0);
}

TEST_F(PlayerLifecycleTest, APlayDuringAPlaybackStopsTheFirstOneBeforeStartingAgain) {
    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(SoundMovie().c_str(), &record), OK);
    // Waits for a frame so that the second Play really meets a running playback and not one that
    // is still starting.
    ASSERT_TRUE(host.WaitForFrames(1, 10000));
    PlaybackHost again = host.Record();
    ASSERT_EQ(player.Play(SilentMovie().c_str(), &again), OK);
    EXPECT_EQ(Inside(player).soundStopEvent, nullptr) << "the second playback is the silent movie";
    // Both playbacks report to the same host, and the one that was stopped sends its end too.
    // Waiting for just one end could be satisfied by the first playback while the second is still
    // running.
    ASSERT_TRUE(WaitFor([&] { return host.Count(NOTIFY_END) == 2; }, 20000));
    player.Stop();
}

TEST_F(PlayerLifecycleTest, ASoundMovieWithSoundOffPlaysSilentlyAtTheConfiguredRate) {
    VvRecordSoundBuffers(true);
    VvClearSoundRecordings();
    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    params.soundEnabled = 0;
    // Deliberately different from the 15 that the movie's sound implies, so the check at the end
    // can tell which of the two rates was used.
    params.framesPerSecond = 20.0f;
    params.skipLateFrames = 0;
    MoviePlayer player;
    player.Configure(&params);
    ASSERT_EQ(player.Play(SoundMovie().c_str(), &record), OK);
    // No stop event for the sound means that the sound side of the playback was never set up.
    EXPECT_EQ(Inside(player).soundStopEvent, nullptr);
    ASSERT_TRUE(host.WaitForEnd(20000));
    // The stream thread has left its loop: its buffers can be looked at.
    EXPECT_GE(Inside(player).soundChunk.capacity, 1740) << "sound chunks are still read";
    EXPECT_EQ(Inside(player).pcmRing.count, 0) << "no PCM ring without sound played";
    player.Stop();
    EXPECT_EQ(host.Count(NOTIFY_FRAME), 8);
    EXPECT_FLOAT_EQ(player.FrameRate(), 20.0f);
    // With sound off there is nothing to pace by, so the player has cleared this word in its
    // parameters and goes by the configured rate of 20.
    EXPECT_EQ(Inside(player).params.soundPaced, 0);
    EXPECT_TRUE(VvSoundBufferRecordings().empty()) << "no sound buffer was made";
    VvRecordSoundBuffers(false);
}

}  // namespace
