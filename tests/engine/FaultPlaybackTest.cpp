// Malformed movies and movies whose sound cannot be played: each playback ends promptly with
// NOTIFY_END, shows what was read before the damage, tells the host why it ended, Stop returns,
// and nothing is left behind. Then faults of the machine while a movie plays (a read error, the
// sound device or its buffer lost, the display lost): what the host is told, what reached the
// screen and what was heard.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/MovieBuilder.h"
#include "decoder/DecoderPlugin.h"
#include "engine/MoviePlayer.h"
#include "platform/screens/Screen.h"
#include "platform/sounddevices/SoundDevice.h"
#include "platform/testhooks/Faults.h"
#include "tests/engine/PlayerInternals.h"
#include "tests/engine/TestHost.h"

namespace {

struct FaultCase {
    const char* name;
    void (*shape)(MovieBuildOptions& options);
    bool soundEnabled;
    int32_t maxFrames;     // frames that may be shown before the end (-1: any number)
    ResultCode endResult;  // what the statistics say ended the playback
    int32_t framesTaken;   // frames decoded (shown or skipped) before the end (-1: any number)
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
    return out << c.name;
}

class FaultPlaybackTest : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(VvSelectScreen(VvScreenSettings{}));
        VvSelectSoundDevice(VvSoundDevice::Null);
    }
};

TEST_P(FaultPlaybackTest, EndsPromptlyWithOneEndNoticeAndStopLeavesNothingBehind) {
    const FaultCase& c = GetParam();
    MovieBuildOptions options;
    options.frameCount = 24;
    c.shape(options);
    std::string error;
    const std::string path = TempMoviePath(std::string("fault-") + c.name + ".rvx");
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

    const int32_t handlesBefore = LiveHandles();
    const int32_t soundObjectsBefore = VvLiveSoundObjectCount();
    {
        TestHost host;
        host.SetComputeCrc(false);
        PlaybackHost record = host.Record();
        PlayerParams params;
        params.fullScreen = 0;
        params.soundEnabled = c.soundEnabled ? 1 : 0;
        params.videoRingSlots = 16;
        MoviePlayer player;
        player.Configure(&params);
        ASSERT_EQ(player.Play(path.c_str(), &record), OK);
        ASSERT_TRUE(host.WaitForEnd(20000)) << "no NOTIFY_END";
        // The engine's threads have ended when the host hears of the end, so the figures are
        // final and every frame counted as shown reached the host.
        const PlaybackStats stats = player.Stats();
        EXPECT_EQ(stats.ended, 1);
        EXPECT_EQ(stats.endResult, c.endResult)
            << ResultCodeName(stats.endResult) << " instead of " << ResultCodeName(c.endResult);
        EXPECT_EQ(Inside(player).presentationFinished.load() != 0 ||
                      Inside(player).presentationGate.load() != THREAD_STARTED,
                  true)
            << "the presentation thread outlives NOTIFY_END";
        EXPECT_EQ(host.Count(NOTIFY_FRAME), stats.framesShown);
        EXPECT_EQ(stats.framesShown + stats.framesSkipped, stats.framesDecoded);
        if (c.framesTaken >= 0) {
            EXPECT_EQ(stats.framesDecoded, c.framesTaken);
        }
        const DWORD stopAt = timeGetTime();
        player.Stop();
        EXPECT_LT(timeGetTime() - stopAt, 5000u) << "Stop waited too long";
        EXPECT_EQ(Inside(player).streamDoneEvent, nullptr);
        Sleep(20);
        EXPECT_EQ(host.Count(NOTIFY_END), 1);
        if (c.maxFrames >= 0) {
            EXPECT_LE(host.Count(NOTIFY_FRAME), c.maxFrames);
        }
        EXPECT_EQ(g_decoderPlugin.loaded, 0) << "Stop unloads the decoder";
    }
    EXPECT_EQ(VvLiveSoundObjectCount(), soundObjectsBefore);
    if (handlesBefore >= 0) {
        EXPECT_TRUE(WaitFor([&] { return LiveHandles() <= handlesBefore; }, 2000))
            << "handles left: " << LiveHandles() - handlesBefore;
    }
}

// The movie has 24 frames; each frame is a sound chunk and a video chunk (chunks 2n and 2n + 1),
// or a video chunk alone without sound.
const FaultCase kFaults[] = {
    {"corrupt_tag_first_chunk", [](MovieBuildOptions& o) { o.corruptTagAtChunk = 0; }, true, 0,
     ERR_BAD_CHUNK_TAG, 0},
    {"corrupt_tag_first_video_chunk", [](MovieBuildOptions& o) { o.corruptTagAtChunk = 1; }, true, 0,
     ERR_BAD_CHUNK_TAG, 0},
    // The damage ends the data at frame 10: the ten frames before it are all shown.
    {"corrupt_tag_mid_movie", [](MovieBuildOptions& o) { o.corruptTagAtChunk = 21; }, true, 10,
     ERR_BAD_CHUNK_TAG, 10},
    {"corrupt_tag_silent_movie",
     [](MovieBuildOptions& o) {
         o.sound = false;
         o.corruptTagAtChunk = 10;
     },
     false, 10, ERR_BAD_CHUNK_TAG, 10},
    {"truncated_mid_chunk", [](MovieBuildOptions& o) { o.truncateBytes = 5000; }, true, -1,
     ERR_FILE_TRUNCATED, -1},
    {"truncated_to_the_header", [](MovieBuildOptions& o) { o.truncateBytes = 100000000; }, true, 0,
     ERR_FILE_TRUNCATED, 0},
    {"truncated_silent_movie",
     [](MovieBuildOptions& o) {
         o.sound = false;
         o.truncateBytes = 3000;
     },
     false, -1, ERR_FILE_TRUNCATED, -1},
    {"bad_aqd_magic", [](MovieBuildOptions& o) { o.badAqdMagic = true; }, true, 0, ERR_ADPCM, 0},
    {"bad_aqd_magic_sound_off", [](MovieBuildOptions& o) { o.badAqdMagic = true; }, false, -1, OK, 24},
    {"first_sound_chunk_of_40_bytes", [](MovieBuildOptions& o) { o.firstSoundChunkBytes = 40; }, true, 0,
     ERR_ADPCM, 0},
    {"first_sound_chunk_of_63_bytes", [](MovieBuildOptions& o) { o.firstSoundChunkBytes = 63; }, true, 0,
     ERR_ADPCM, 0},
    {"first_sound_chunk_of_20_bytes", [](MovieBuildOptions& o) { o.firstSoundChunkBytes = 20; }, true, 0,
     ERR_ADPCM, 0},
    {"sound_declared_none_written", [](MovieBuildOptions& o) { o.declareSoundWithoutChunks = true; }, true, 0,
     ERR_ADPCM, 0},
    {"sound_held_back_past_the_video_ring", [](MovieBuildOptions& o) { o.soundHeldBackFrames = 20; }, true, 0,
     ERR_ADPCM, 0},
    {"sound_held_back_within_the_ring", [](MovieBuildOptions& o) { o.soundHeldBackFrames = 8; }, true, -1, OK,
     -1},
};

INSTANTIATE_TEST_SUITE_P(Movies, FaultPlaybackTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// What a host reads at each NOTIFY_FRAME (presentation thread).
struct StatsAtFrames {
    MoviePlayer* player = nullptr;
    std::mutex mutex;
    std::vector<PlaybackStats> seen;
};

void NoteStats(void* context, const NoticeRecord&) {
    StatsAtFrames& at = *static_cast<StatsAtFrames*>(context);
    const PlaybackStats stats = at.player->Stats();
    std::lock_guard<std::mutex> lock(at.mutex);
    at.seen.push_back(stats);
}

class EarlyEndStatsTest : public FaultPlaybackTest {};

// The stream thread meets the damage while frames read before it are still to be shown: the
// statistics a host reads at each of those frames say that the playback runs and that nothing
// has gone wrong (OK), until it has ended; then they give the cause.
TEST_P(EarlyEndStatsTest, StatisticsReadAtEachFrameSayOKUntilThePlaybackHasEnded) {
    const FaultCase& c = GetParam();
    MovieBuildOptions options;
    options.frameCount = 24;
    c.shape(options);
    std::string error;
    const std::string path = TempMoviePath(std::string("early-end-") + c.name + ".rvx");
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, nullptr, &error)) << error;

    TestHost host;
    host.SetComputeCrc(false);
    PlaybackHost record = host.Record();
    PlayerParams params;
    params.fullScreen = 0;
    params.soundEnabled = c.soundEnabled ? 1 : 0;
    params.skipLateFrames = 0;
    params.videoRingSlots = 16;  // the stream reads far ahead of the pictures
    MoviePlayer player;
    StatsAtFrames at;
    at.player = &player;
    host.SetFrameHook(NoteStats, &at);
    player.Configure(&params);
    ASSERT_EQ(player.Play(path.c_str(), &record), OK);
    ASSERT_TRUE(host.WaitForEnd(20000)) << "no NOTIFY_END";
    host.SetFrameHook(nullptr, nullptr);
    const PlaybackStats end = player.Stats();
    player.Stop();

    EXPECT_EQ(end.ended, 1);
    EXPECT_EQ(end.endResult, c.endResult) << ResultCodeName(end.endResult);
    std::lock_guard<std::mutex> lock(at.mutex);
    ASSERT_GE(static_cast<int32_t>(at.seen.size()), 5) << "too few frames to see the statistics run";
    for (size_t i = 0; i < at.seen.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(at.seen[i].ended, 0);
        EXPECT_EQ(at.seen[i].endResult, OK) << ResultCodeName(at.seen[i].endResult);
    }
}

const FaultCase kEarlyEnds[] = {
    {"corrupt_tag_mid_movie", [](MovieBuildOptions& o) { o.corruptTagAtChunk = 21; }, true, 10,
     ERR_BAD_CHUNK_TAG, 10},
    {"corrupt_tag_silent_movie",
     [](MovieBuildOptions& o) {
         o.sound = false;
         o.corruptTagAtChunk = 10;
     },
     false, 10, ERR_BAD_CHUNK_TAG, 10},
    {"truncated_mid_chunk", [](MovieBuildOptions& o) { o.truncateBytes = 5000; }, true, -1,
     ERR_FILE_TRUNCATED, -1},
};

INSTANTIATE_TEST_SUITE_P(Movies, EarlyEndStatsTest, ::testing::ValuesIn(kEarlyEnds),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Faults while a movie plays
// ---------------------------------------------------------------------------------------------

constexpr int32_t kFrames = 30;
constexpr int32_t kRate = 15;
constexpr int32_t kWidth = 512;
constexpr int32_t kHeight = 384;

// Where one chunk of a movie file lies: the end of its header and of its data.
struct ChunkPlace {
    uint16_t tag;
    int64_t headerEnd;
    int64_t dataEnd;
};

uint32_t LittleEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The chunks of a well-formed movie in file order (frame size words, chunk headers, payloads
// padded to 4 bytes).
std::vector<ChunkPlace> ChunkPlaces(const std::vector<uint8_t>& movie) {
    std::vector<ChunkPlace> places;
    size_t at = 64;
    while (at + 4 <= movie.size()) {
        const uint32_t frameBytes = LittleEndian32(movie, at);
        if (frameBytes < 4) break;
        const size_t frameEnd = at + frameBytes;
        at += 4;
        while (at + 8 <= frameEnd && at + 8 <= movie.size()) {
            const uint32_t chunkBytes = LittleEndian32(movie, at);
            const uint16_t tag = static_cast<uint16_t>(movie[at + 4] | movie[at + 5] << 8);
            const int64_t payload = static_cast<int64_t>(chunkBytes) - 8;
            places.push_back({tag, static_cast<int64_t>(at) + 8, static_cast<int64_t>(at) + 8 + payload});
            at += 8 + static_cast<size_t>((payload + 3) & ~int64_t{3});
        }
        at = frameEnd;
    }
    return places;
}

// The PCM the engine makes of each sound chunk: the first chunk 4 x its ADPCM bytes behind the
// 32-byte stream header, each later one 4 x its bytes; the decoded stream, then silence.
std::vector<uint8_t> PcmOfSoundChunks(const BuiltMovie& built, size_t chunks) {
    const std::vector<int16_t> decoded = AqdEncoder::Decode(*built.stream);
    size_t total = 0;
    for (size_t i = 0; i < chunks && i < built.soundPayloads.size(); ++i)
        total += 4 * (built.soundPayloads[i].size() - (i == 0 ? 32 : 0));
    std::vector<uint8_t> pcm(total, 0);
    std::memcpy(pcm.data(), decoded.data(), std::min(total, decoded.size() * sizeof(int16_t)));
    return pcm;
}

// The zlib CRC-32 of the frame at the top left of a recorded picture (the client area of the
// host's window: the frame is put at its corner).
uint32_t FrameCrcOf(const VvScreenPicture& picture, int32_t width, int32_t height) {
    const size_t bytesPerPixel = static_cast<size_t>(VvPixelLayoutBytes(picture.layout));
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    const size_t pitch = static_cast<size_t>(picture.width) * bytesPerPixel;
    if (picture.width < width || picture.height < height || picture.pixels.size() < pitch * height) return 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (int32_t y = 0; y < height; ++y)
        crc = crc32(crc, picture.pixels.data() + static_cast<size_t>(y) * pitch, static_cast<uInt>(rowBytes));
    return static_cast<uint32_t>(crc);
}

size_t FirstDifference(const std::vector<uint8_t>& a, size_t aFrom, const std::vector<uint8_t>& b,
                       size_t bFrom, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[aFrom + i] != b[bFrom + i]) return i;
    }
    return n;
}

// What the case expects of the sound heard, read to the very end of the recording.
enum class Heard {
    None,           // no sound played (a silent movie)
    ReadThenQuiet,  // exactly the PCM of the sound chunks read, then silence to the end
    CutShort,       // the movie's sound from its start, broken off early: nothing after it
    CutAndResumed,  // the movie's sound from its start, then, after a gap, on in order from a
                    // later point of it to its end, then silence
};

struct MidFault {
    const char* name;
    bool sound;
    void (*arm)(const std::vector<ChunkPlace>& places, int32_t* readErrorFrame);
    bool destroyWindow;  // the test destroys the host's window after a few frames
    ResultCode endResult;
    bool allFramesShown;     // else: ends early
    int32_t screenPictures;  // frames that reached the screen; -1: all the frames shown
    Heard heard;
    const char* logLine;  // a word of the one log line the fault gives; null: no such line
};

std::ostream& operator<<(std::ostream& out, const MidFault& c) {
    return out << c.name;
}

// A read error in the middle of frame `frame`'s video payload: the reader reads the file in
// blocks of 1 KiB, one per read, so the reads before that payload's middle succeed.
void ArmReadErrorInFrame(const std::vector<ChunkPlace>& places, int32_t frame, int32_t* readErrorFrame) {
    int32_t video = 0;
    for (const ChunkPlace& place : places) {
        if (!IsVideoTag(place.tag) || video++ != frame) continue;
        const int64_t middle = (place.headerEnd + place.dataEnd) / 2;
        VvArmFault(VvFaultPoint::ReadFile, static_cast<int32_t>(middle / 1024), VvFaultRepeat::OneCall);
        *readErrorFrame = frame;
        return;
    }
}

constexpr int32_t kReadErrorFrame = 12;
constexpr int32_t kLostAfterFrames = 8;

const MidFault kMidFaults[] = {
    {"read_error_mid_movie", true,
     [](const std::vector<ChunkPlace>& p, int32_t* f) { ArmReadErrorInFrame(p, kReadErrorFrame, f); }, false,
     ERR_READ, false, -1, Heard::ReadThenQuiet, nullptr},
    {"read_error_silent_movie", false,
     [](const std::vector<ChunkPlace>& p, int32_t* f) { ArmReadErrorInFrame(p, kReadErrorFrame, f); }, false,
     ERR_READ, false, -1, Heard::None, nullptr},
    // The device goes after 12 pieces of 2048 frames at 44100 Hz, about 0.56 s after it opened.
    {"sound_device_lost", true,
     [](const std::vector<ChunkPlace>&, int32_t*) { VvArmFault(VvFaultPoint::SoundDeviceLost, 12); }, false,
     OK, true, -1, Heard::CutShort, "playing on without sound"},
    {"sound_buffer_lost_and_not_restored", true,
     [](const std::vector<ChunkPlace>&, int32_t*) {
         VvArmFault(VvFaultPoint::SoundBufferLost, 12, VvFaultRepeat::OneCall);
         VvArmFault(VvFaultPoint::SoundRestore, 0);
     },
     false, OK, true, -1, Heard::CutShort, "playing on without sound"},
    {"sound_buffer_lost_and_restored", true,
     [](const std::vector<ChunkPlace>&, int32_t*) {
         VvArmFault(VvFaultPoint::SoundBufferLost, 12, VvFaultRepeat::OneCall);
     },
     false, OK, true, -1, Heard::CutAndResumed, "restored"},
    // The display goes with the ninth frame's picture (the first picture is the window's clear).
    {"display_lost", true,
     [](const std::vector<ChunkPlace>&, int32_t*) {
         VvArmFault(VvFaultPoint::ScreenLost, 1 + kLostAfterFrames);
     },
     false, ERR_DISPLAY_LOST, false, kLostAfterFrames, Heard::CutShort, nullptr},
    {"display_lost_silent_movie", false,
     [](const std::vector<ChunkPlace>&, int32_t*) {
         VvArmFault(VvFaultPoint::ScreenLost, 1 + kLostAfterFrames);
     },
     false, ERR_DISPLAY_LOST, false, kLostAfterFrames, Heard::None, nullptr},
    {"window_destroyed_by_its_host", true, [](const std::vector<ChunkPlace>&, int32_t*) {}, true,
     ERR_DISPLAY_LOST, false, -1, Heard::CutShort, nullptr},
};

class MidPlaybackFaultTest : public ::testing::TestWithParam<MidFault> {
protected:
    void SetUp() override {
        ASSERT_TRUE(VvSelectScreen(VvScreenSettings{}));
        VvSelectSoundDevice(VvSoundDevice::Null);
        VvRecordSoundBuffers(true);
        VvClearSoundRecordings();
        VvScreenRecordPixels(true);
        VvScreenClearRecording();
    }
    void TearDown() override {
        VvResetFaults();
        VvRecordSoundBuffers(false);
        VvScreenRecordPixels(false);
        VvScreenClearRecording();
        ASSERT_TRUE(VvSelectScreen(VvScreenSettings{}));  // a lost Null screen is whole again
    }
};

TEST_P(MidPlaybackFaultTest, TheHostTheScreenAndTheSpeakersSeeTheFaultAsDescribed) {
    const MidFault& c = GetParam();
    MovieBuildOptions options;
    options.frameCount = kFrames;
    options.framesPerSecond = kRate;
    options.width = kWidth;
    options.height = kHeight;
    options.sound = c.sound;
    BuiltMovie built;
    std::string error;
    const std::string path = TempMoviePath(std::string("mid-fault-") + c.name + ".rvx");
    ASSERT_TRUE(MovieBuilder::BuildToFile(options, path, &built, &error)) << error;
    const std::vector<uint32_t> reference = ReferenceFrameCrcs(built.bytes, built.videoPayloads, 16);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));
    const std::vector<ChunkPlace> places = ChunkPlaces(built.bytes);

    const int32_t handlesBefore = LiveHandles();
    PlaybackStats stats{};
    std::vector<NoticeRecord> frames;
    int32_t endNotices = 0;
    int32_t readErrorFrame = -1;
    std::string log;
    {
        TestHost host;
        host.SetPresentFrames(true);
        PlaybackHost record = host.Record();
        PlayerParams params;
        params.fullScreen = 0;
        params.skipLateFrames = 0;  // every frame is shown, whenever it comes
        params.prefetchBlocks = 4;  // read-ahead in reads of one block of 1 KiB
        params.prefetchBlockKiB = 1;
        // A sound buffer of the first chunk's sound (32 frames), half the movie's: the sound is
        // still being fed to it when a fault comes.
        params.soundBufferChunks = 1;
        MoviePlayer player;
        player.Configure(&params);
        c.arm(places, &readErrorFrame);
        ::testing::internal::CaptureStderr();
        const ResultCode played = player.Play(path.c_str(), &record);
        if (played == OK && c.destroyWindow) {
            // Destroyed by its owner while the engine shows frames in it.
            EXPECT_TRUE(host.WaitForFrames(kLostAfterFrames, 20000));
            EXPECT_TRUE(DestroyWindow(host.Window()));
        }
        const bool ended = played == OK && host.WaitForEnd(30000);
        if (!ended) player.RequestStop();  // a playback that a fault left hanging: the test goes on
        player.Stop();
        log = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(played, OK);
        ASSERT_TRUE(ended) << "no NOTIFY_END: the playback did not end";
        stats = player.Stats();
        for (const NoticeRecord& n : host.Notices()) {
            if (n.code == NOTIFY_FRAME) frames.push_back(n);
        }
        endNotices = host.Count(NOTIFY_END);
        Sleep(20);
        EXPECT_EQ(host.Count(NOTIFY_END), 1) << "one end notice, and nothing after it";
    }
    VvResetFaults();

    // The host: why it ended, one end notice, every frame counted as shown was handed over.
    EXPECT_EQ(stats.ended, 1);
    EXPECT_EQ(stats.endResult, c.endResult)
        << ResultCodeName(stats.endResult) << " instead of " << ResultCodeName(c.endResult);
    EXPECT_EQ(endNotices, 1);
    EXPECT_EQ(static_cast<int32_t>(frames.size()), stats.framesShown);
    EXPECT_EQ(stats.framesSkipped, 0);
    if (c.allFramesShown) {
        EXPECT_EQ(stats.framesShown, kFrames);
    } else {
        EXPECT_GT(stats.framesShown, 0);
        EXPECT_LT(stats.framesShown, kFrames);
    }
    if (readErrorFrame >= 0) {
        // Every frame before the error, and the one it cut short (its payload as far as read).
        EXPECT_EQ(stats.framesShown, readErrorFrame + 1);
    }
    if (c.screenPictures >= 0) {
        // The frame whose picture the display took with it was handed over; the next one found
        // the window gone.
        EXPECT_EQ(stats.framesShown, c.screenPictures + 1);
    }
    // Frames in order, each the decoder's own picture (but for one cut short by a read error).
    const size_t whole = readErrorFrame >= 0 ? static_cast<size_t>(readErrorFrame) : frames.size();
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "frame " << i);
        EXPECT_EQ(frames[i].frameIndex, static_cast<int32_t>(i));
        if (i < whole && i < reference.size()) {
            EXPECT_EQ(frames[i].crc, reference[i]);
        }
    }
    if (c.allFramesShown && frames.size() == static_cast<size_t>(kFrames)) {
        // The pictures go on at the movie's rate, on the play clock, whatever became of the sound.
        const double runMs = static_cast<double>(frames.back().timeMs - frames.front().timeMs);
        const double movieMs = (kFrames - 1) * 1000.0 / kRate;
        EXPECT_GE(runMs, movieMs * 0.9) << "the pictures ran faster than the movie's rate";
        EXPECT_LE(runMs, movieMs + 5000.0) << "the pictures were held up";
    }

    // The screen: the window's clear, then each frame that reached it, the decoder's picture.
    if (!c.destroyWindow) {
        const std::vector<VvScreenPicture> pictures = VvScreenRecording();
        const int32_t onScreen = c.screenPictures >= 0 ? c.screenPictures : stats.framesShown;
        ASSERT_EQ(static_cast<int32_t>(pictures.size()), 1 + onScreen);
        for (int32_t i = 0; i < onScreen && static_cast<size_t>(i) < whole; ++i) {
            SCOPED_TRACE(::testing::Message() << "picture of frame " << i);
            EXPECT_EQ(FrameCrcOf(pictures[static_cast<size_t>(i) + 1], kWidth, kHeight), reference[i]);
        }
    }

    // The speakers, read to the very end of what the buffer played.
    const std::vector<VvSoundRecording> recordings = VvSoundBufferRecordings();
    if (c.heard == Heard::None) {
        EXPECT_TRUE(recordings.empty());
    } else {
        ASSERT_EQ(recordings.size(), 1u);
        const std::vector<uint8_t>& played = recordings[0].bytes;
        const std::vector<uint8_t> all = PcmOfSoundChunks(built, built.soundPayloads.size());
        ASSERT_GT(played.size(), 0u) << "nothing was heard";
        if (c.heard == Heard::ReadThenQuiet) {
            // Each frame's sound chunk comes before its video chunk: those of the frames up to
            // the one the error cut short were all read.
            const std::vector<uint8_t> read =
                PcmOfSoundChunks(built, static_cast<size_t>(readErrorFrame) + 1);
            ASSERT_GE(played.size(), read.size());
            EXPECT_EQ(FirstDifference(played, 0, read, 0, read.size()), read.size())
                << "the sound read before the error was not heard as it is";
            EXPECT_EQ(std::count(played.begin() + static_cast<std::ptrdiff_t>(read.size()), played.end(), 0),
                      static_cast<std::ptrdiff_t>(played.size() - read.size()))
                << "something but silence after the sound read";
        } else {
            const size_t common = std::min(played.size(), all.size());
            const size_t cut = FirstDifference(played, 0, all, 0, common);
            EXPECT_LT(cut, all.size()) << "the fault did not cut the sound";
            EXPECT_GT(cut, 0u);
            if (c.heard == Heard::CutShort) {
                EXPECT_EQ(cut, played.size()) << "sound after the loss";
            } else {
                // After the loss the sound goes on in order from a later point of the movie's
                // sound (what the lost buffer held is not heard again), to its end, then silence.
                ASSERT_LT(cut + 4096, played.size()) << "no sound after the restore";
                size_t resumedAt = all.size();
                for (size_t k = cut; k + 4096 <= all.size(); k += 4) {
                    if (FirstDifference(played, cut, all, k, 4096) == 4096) {
                        resumedAt = k;
                        break;
                    }
                }
                ASSERT_LT(resumedAt, all.size()) << "the sound after the restore is not the movie's";
                const size_t rest = std::min(played.size() - cut, all.size() - resumedAt);
                EXPECT_EQ(FirstDifference(played, cut, all, resumedAt, rest), rest);
                EXPECT_EQ(
                    std::count(played.begin() + static_cast<std::ptrdiff_t>(cut + rest), played.end(), 0),
                    static_cast<std::ptrdiff_t>(played.size() - cut - rest));
            }
        }
    }

    // The log: one line for a fault of the sound, none otherwise.
    int32_t soundLines = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("sound ", 0) == 0) ++soundLines;
        if (c.logLine != nullptr && line.rfind("sound ", 0) == 0) {
            EXPECT_NE(line.find(c.logLine), std::string::npos) << line;
        }
    }
    EXPECT_EQ(soundLines, c.logLine != nullptr ? 1 : 0) << log;
    if (handlesBefore >= 0) {
        EXPECT_TRUE(WaitFor([&] { return LiveHandles() <= handlesBefore; }, 2000))
            << "handles left: " << LiveHandles() - handlesBefore;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, MidPlaybackFaultTest, ::testing::ValuesIn(kMidFaults),
                         [](const ::testing::TestParamInfo<MidFault>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
