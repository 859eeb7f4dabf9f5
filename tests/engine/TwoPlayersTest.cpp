// Two players in one process share the one decoder library: players of one geometry share it
// and the first one's Stop leaves the other decoding, and a player that needs it in another
// geometry is refused while the first plays and starts once the first has stopped. Every
// picture that reached each host is compared with the decoder's own pictures of its movie.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "decoder/DecoderPlugin.h"
#include "engine/MoviePlayer.h"
#include "tests/engine/TestHost.h"

namespace {

struct Movie {
    std::string path;
    BuiltMovie built;
};

Movie MakeMovie(const std::string& name, int32_t width, int32_t height, int32_t frames) {
    Movie movie;
    movie.path = TempMoviePath("two-players-" + name + ".rvx");
    MovieBuildOptions options;
    options.width = width;
    options.height = height;
    options.frameCount = frames;
    options.sound = false;
    std::string error;
    if (!MovieBuilder::BuildToFile(options, movie.path, &movie.built, &error)) ADD_FAILURE() << error;
    return movie;
}

PlayerParams Params() {
    PlayerParams params;
    params.soundEnabled = 0;
    params.skipLateFrames = 0;  // every frame is shown, so every picture is compared
    return params;
}

// Holds a player's presentation thread inside the host's NOTIFY_FRAME of one frame until the
// test lets it go, so that the player is certainly in the middle of its playback meanwhile.
// Made before the hosts and players, so that it outlives them; a GateOpener made after the
// players lets the thread go before they are destroyed, also when an assertion ends the test.
class FrameGate {
public:
    explicit FrameGate(int32_t frameIndex)
        : frameIndex_(frameIndex),
          reached_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          open_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~FrameGate() {
        Open();
        CloseHandle(reached_);
        CloseHandle(open_);
    }
    FrameGate(const FrameGate&) = delete;
    FrameGate& operator=(const FrameGate&) = delete;

    void HoldIn(TestHost& host) { host.SetFrameHook(&FrameGate::Hook, this); }
    bool WaitReached() { return WaitForSingleObject(reached_, 30000) == WAIT_OBJECT_0; }
    void Open() { SetEvent(open_); }

private:
    static void Hook(void* context, const NoticeRecord& record) {
        auto* gate = static_cast<FrameGate*>(context);
        if (record.frameIndex != gate->frameIndex_) return;
        SetEvent(gate->reached_);
        WaitForSingleObject(gate->open_, 60000);
    }

    int32_t frameIndex_;
    HANDLE reached_;
    HANDLE open_;
};

struct GateOpener {
    FrameGate& gate;
    ~GateOpener() { gate.Open(); }
};

std::vector<uint32_t> ShownCrcs(const TestHost& host) {
    std::vector<uint32_t> crcs;
    for (const NoticeRecord& n : host.Notices()) {
        if (n.code == NOTIFY_FRAME) crcs.push_back(n.crc);
    }
    return crcs;
}

// The pictures that reached the host are the decoder's pictures of the movie, one per frame,
// and the statistics count them all as shown.
// depth: the display depth the player decoded at.
void ExpectEveryPictureOfTheMovie(const TestHost& host, const MoviePlayer& player, const Movie& movie,
                                  int32_t depth) {
    const std::vector<uint32_t> expected =
        ReferenceFrameCrcs(movie.built.bytes, movie.built.videoPayloads, depth);
    ASSERT_EQ(expected.size(), movie.built.videoPayloads.size());
    EXPECT_EQ(ShownCrcs(host), expected);
    EXPECT_EQ(player.Stats().framesShown, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(player.Stats().framesSkipped, 0);
}

class TwoPlayersTest : public NullDevicesTest {
protected:
    void TearDown() override {
        EXPECT_EQ(DecoderUsers(), 0);
        EXPECT_EQ(g_decoderPlugin.loaded, 0) << "the last Stop unloads the decoder";
        NullDevicesTest::TearDown();
    }
};

// The first player ends and stops while the second is held in the middle of its movie: the
// decoder stays loaded for the second, whose later pictures are still decoded correctly.
TEST_F(TwoPlayersTest, PlayersOfOneSizeShareTheDecoderAndTheFirstStopLeavesTheSecondDecoding) {
    const Movie shortMovie = MakeMovie("same-short", 512, 96, 6);
    const Movie longMovie = MakeMovie("same-long", 512, 96, 16);
    FrameGate gate(3);
    TestHost firstHost;
    TestHost secondHost;
    gate.HoldIn(secondHost);
    PlayerParams params = Params();
    MoviePlayer first;
    MoviePlayer second;
    GateOpener opener{gate};
    first.Configure(&params);
    second.Configure(&params);
    PlaybackHost firstRecord = firstHost.Record();
    PlaybackHost secondRecord = secondHost.Record();

    ASSERT_EQ(first.Play(shortMovie.path.c_str(), &firstRecord), OK);
    ASSERT_EQ(second.Play(longMovie.path.c_str(), &secondRecord), OK);
    const int32_t depth = second.DisplayDepth();
    EXPECT_EQ(DecoderUsers(), 2);
    ASSERT_TRUE(gate.WaitReached());
    ASSERT_TRUE(firstHost.WaitForEnd(30000));
    first.Stop();
    EXPECT_EQ(DecoderUsers(), 1);
    EXPECT_EQ(DecoderFitsFrame(512, 96), 1) << "the first Stop unloaded the decoder under the second";

    gate.Open();
    ASSERT_TRUE(secondHost.WaitForEnd(30000));
    second.Stop();
    EXPECT_EQ(DecoderUsers(), 0);
    EXPECT_EQ(g_decoderPlugin.loaded, 0);

    ExpectEveryPictureOfTheMovie(firstHost, first, shortMovie, depth);
    ExpectEveryPictureOfTheMovie(secondHost, second, longMovie, depth);
}

struct GeometryCase {
    const char* name;
    int32_t firstWidth, firstHeight;
    int32_t secondWidth, secondHeight;
};

class TwoGeometriesTest : public TwoPlayersTest, public ::testing::WithParamInterface<GeometryCase> {};

// While the first player plays, a second one that needs the decoder in another geometry is
// refused with ERR_DECODER_IN_USE and the first goes on with its own pictures; once the first
// has stopped, the second plays its movie.
TEST_P(TwoGeometriesTest, AnotherGeometryIsRefusedWhileTheFirstPlaysAndPlaysAfterItsStop) {
    const GeometryCase& c = GetParam();
    const Movie firstMovie = MakeMovie(std::string(c.name) + "-first", c.firstWidth, c.firstHeight, 8);
    const Movie secondMovie = MakeMovie(std::string(c.name) + "-second", c.secondWidth, c.secondHeight, 6);
    FrameGate gate(2);
    TestHost firstHost;
    TestHost secondHost;
    gate.HoldIn(firstHost);
    PlayerParams params = Params();
    MoviePlayer first;
    MoviePlayer second;
    GateOpener opener{gate};
    first.Configure(&params);
    second.Configure(&params);
    PlaybackHost firstRecord = firstHost.Record();
    PlaybackHost secondRecord = secondHost.Record();

    ASSERT_EQ(first.Play(firstMovie.path.c_str(), &firstRecord), OK);
    const int32_t depth = first.DisplayDepth();
    ASSERT_TRUE(gate.WaitReached());
    EXPECT_EQ(second.Play(secondMovie.path.c_str(), &secondRecord), ERR_DECODER_IN_USE);
    EXPECT_EQ(DecoderUsers(), 1);
    EXPECT_EQ(DecoderFitsFrame(c.firstWidth, c.firstHeight), 1);

    // The first decodes its remaining pictures with the decoder as it was set up for it.
    gate.Open();
    ASSERT_TRUE(firstHost.WaitForEnd(30000));
    first.Stop();
    second.Stop();  // the failed start left nothing to stop
    EXPECT_EQ(DecoderUsers(), 0);

    ASSERT_EQ(second.Play(secondMovie.path.c_str(), &secondRecord), OK);
    ASSERT_TRUE(secondHost.WaitForEnd(30000));
    second.Stop();

    ExpectEveryPictureOfTheMovie(firstHost, first, firstMovie, depth);
    ExpectEveryPictureOfTheMovie(secondHost, second, secondMovie, depth);
}

// The taller picture second: a decoder set up again for it would write past the first
// player's smaller surfaces.
INSTANTIATE_TEST_SUITE_P(Cases, TwoGeometriesTest,
                         ::testing::Values(GeometryCase{"AnotherHeight", 512, 96, 512, 128},
                                           GeometryCase{"AnotherWidth", 512, 96, 640, 96}),
                         [](const ::testing::TestParamInfo<GeometryCase>& info) {
                             return std::string(info.param.name);
                         });

struct HostThreadsCase {
    const char* name;
    int32_t secondHeight;  // the first host's movies are 512 x 96
};

class HostThreadsTest : public TwoPlayersTest, public ::testing::WithParamInterface<HostThreadsCase> {};

// Two hosts, each on a thread of its own, play a movie three times each, starting and stopping
// their players at the same moments: every start either shares the decoder (same geometry) or,
// while the other's player uses it in another geometry, is refused with ERR_DECODER_IN_USE and
// tried again; every playback shows each of its pictures as the decoder makes it.
TEST_P(HostThreadsTest, HostsOnTwoThreadsStartAndStopPlayersAtOnce) {
    const HostThreadsCase& c = GetParam();
    const Movie movies[2] = {MakeMovie(std::string(c.name) + "-a", 512, 96, 4),
                             MakeMovie(std::string(c.name) + "-b", 512, c.secondHeight, 4)};
    constexpr int32_t kRounds = 3;
    struct Outcome {
        std::vector<std::vector<uint32_t>> shown;  // per playback
        int32_t depth = 0;
        int32_t refused = 0;
        int32_t unexpected = 0;
    } outcomes[2];
    std::latch ready(2);
    auto host = [&](int32_t side) {
        Outcome& out = outcomes[side];
        PlayerParams params = Params();
        MoviePlayer player;
        player.Configure(&params);
        ready.arrive_and_wait();                       // both start together
        const DWORD giveUpAt = timeGetTime() + 60000;  // a guard against a hang only
        while (static_cast<int32_t>(out.shown.size()) < kRounds && timeGetTime() < giveUpAt) {
            TestHost testHost;
            PlaybackHost record = testHost.Record();
            const ResultCode r = player.Play(movies[side].path.c_str(), &record);
            if (r == ERR_DECODER_IN_USE) {
                ++out.refused;
                Sleep(5);
                continue;
            }
            if (r != OK || !testHost.WaitForEnd(30000)) {
                ++out.unexpected;
                player.RequestStop();
                player.Stop();
                continue;
            }
            out.depth = player.DisplayDepth();
            player.Stop();
            out.shown.push_back(ShownCrcs(testHost));
            Sleep(40);  // room for the other host's start between two of this one's
        }
    };
    std::thread first(host, 0);
    std::thread second(host, 1);
    first.join();
    second.join();

    for (int32_t side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const Outcome& out = outcomes[side];
        EXPECT_EQ(out.unexpected, 0);
        ASSERT_EQ(static_cast<int32_t>(out.shown.size()), kRounds);
        if (c.secondHeight == 96) {
            EXPECT_EQ(out.refused, 0) << "one geometry is always shared";
        }
        const std::vector<uint32_t> expected =
            ReferenceFrameCrcs(movies[side].built.bytes, movies[side].built.videoPayloads, out.depth);
        ASSERT_EQ(expected.size(), 4u);
        for (const std::vector<uint32_t>& shown : out.shown) EXPECT_EQ(shown, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostThreadsTest,
                         ::testing::Values(HostThreadsCase{"SameGeometry", 96},
                                           HostThreadsCase{"AnotherHeight", 128}),
                         [](const ::testing::TestParamInfo<HostThreadsCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
