// Playback of files at the edges of the format: a movie whose last chunk has lost its fill bytes
// at the end of the file still shows its last picture, and a file of 2 GiB or more, which the
// format's 32-bit offsets cannot address, is refused by Probe and Play with ERR_FILE_TOO_LARGE.
#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "authoring/MovieWriter.h"
#include "engine/MoviePlayer.h"
#include "tests/engine/TestHost.h"
#include "tests/stream/StreamTestSupport.h"

namespace {

PlayerParams Params() {
    PlayerParams params;
    params.soundEnabled = 0;
    params.skipLateFrames = 0;  // every frame is shown, so every picture is compared
    return params;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

class FileEdgesTest : public NullDevicesTest {};

// The movie ends with a video chunk whose payload is not a multiple of 4 bytes, and the file
// ends right after its data: the fill bytes (uncounted, or counted by the chunk's size) are
// missing. Every picture, the last one included, reaches the host as the decoder makes it.
TEST_F(FileEdgesTest, LastPictureIsShownWhenTheFillAfterItIsMissing) {
    MovieBuildOptions options;
    options.width = 512;
    options.height = 96;
    options.frameCount = 12;
    options.sound = false;
    std::string error;
    const std::optional<BuiltMovie> built = MovieBuilder::Build(options, &error);
    ASSERT_TRUE(built.has_value()) << error;
    // The movie is cut after the last picture whose payload needs fill.
    size_t frames = built->videoPayloads.size();
    while (frames > 1 && built->videoPayloads[frames - 1].size() % 4 == 0) --frames;
    ASSERT_GT(frames, 1u) << "no picture of the built movie needs fill";
    const std::vector<std::vector<uint8_t>> payloads(
        built->videoPayloads.begin(), built->videoPayloads.begin() + static_cast<long>(frames));
    const size_t fill = 4 - payloads.back().size() % 4;

    for (const ChunkPadding padding : {ChunkPadding::Uncounted, ChunkPadding::Counted}) {
        const bool counted = padding == ChunkPadding::Counted;
        SCOPED_TRACE(counted ? "counted fill" : "uncounted fill");
        MovieWriter writer;
        writer.SetHeaderBytes(
            std::span<const uint8_t, MOVIE_HEADER_BYTES>(built->bytes.data(), MOVIE_HEADER_BYTES));
        for (const std::vector<uint8_t>& payload : payloads) writer.AddFrame(CHUNK_TAG_IV, payload, padding);
        std::vector<uint8_t> bytes = writer.Finish();
        bytes.resize(bytes.size() - fill);
        const std::string path =
            TempMoviePath(std::string("fill-cut-") + (counted ? "counted" : "uncounted") + ".rvx");
        ASSERT_TRUE(WriteFile(path, bytes));

        TestHost host;
        PlaybackHost record = host.Record();
        PlayerParams params = Params();
        MoviePlayer player;
        player.Configure(&params);
        ASSERT_EQ(player.Play(path.c_str(), &record), OK);
        const int32_t depth = player.DisplayDepth();
        ASSERT_TRUE(host.WaitForEnd(30000));
        // Every byte of data is there: only fill is missing, which is not a truncated movie.
        EXPECT_EQ(player.Stats().endResult, OK) << ResultCodeName(player.Stats().endResult);
        player.Stop();

        const std::vector<uint32_t> expected = ReferenceFrameCrcs(bytes, payloads, depth);
        ASSERT_EQ(expected.size(), frames);
        std::vector<uint32_t> shown;
        for (const NoticeRecord& n : host.Notices()) {
            if (n.code == NOTIFY_FRAME) shown.push_back(n.crc);
        }
        EXPECT_EQ(shown, expected) << "the last picture is lost when the fill after it is missing";
        EXPECT_EQ(player.Stats().framesShown, static_cast<int32_t>(frames));
        std::remove(path.c_str());
    }
}

// Sparse files that begin with a whole small movie: read as their size modulo 4 GiB, the
// larger one would play as that movie, and the smaller would be taken for an empty file.
TEST_F(FileEdgesTest, FilesOf2GiBAndMoreAreRefusedByProbeAndPlay) {
    MovieBuildOptions options;
    options.width = 512;
    options.height = 96;
    options.frameCount = 2;
    options.sound = false;
    std::string error;
    const std::optional<BuiltMovie> built = MovieBuilder::Build(options, &error);
    ASSERT_TRUE(built.has_value()) << error;
    for (const uint64_t size : {uint64_t{1} << 31, (uint64_t{1} << 32) + built->bytes.size()}) {
        SCOPED_TRACE(size);
        vvtest::SparseFile file(size, built->bytes);
        if (!file.Made()) GTEST_SKIP() << file.WhyNot();
        PlayerParams params = Params();
        int32_t width = -1;
        int32_t height = -1;
        MoviePlayer prober;
        EXPECT_EQ(prober.Probe(file.path(), &params, &width, &height), ERR_FILE_TOO_LARGE);

        TestHost host;
        PlaybackHost record = host.Record();
        MoviePlayer player;
        player.Configure(&params);
        EXPECT_EQ(player.Play(file.path(), &record), ERR_FILE_TOO_LARGE);
        player.Stop();
        EXPECT_EQ(host.Count(NOTIFY_FRAME), 0);
    }
}

}  // namespace
