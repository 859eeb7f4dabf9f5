// Sound fed end to end through the segment ring on the Null device, in real time, as the sound
// feeder does it: pieces of PCM of awkward sizes split across and gathered into segments. What
// the buffer played must be the input byte for byte, at about real-time pace.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "sound/SoundSegmentRing.h"
#include "sound/SoundStream.h"
#include "tests/platform/DirectSoundTestSupport.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

struct FeedCase {
    const char* name;
    int32_t channels;
    int32_t rate;
    int32_t segments;
    int32_t segmentBytes;
    int32_t totalSegments;        // sound fed, in segments
    std::vector<int32_t> pieces;  // PCM piece sizes, used in turn (0: an empty piece)
};

void PrintTo(const FeedCase& c, std::ostream* os) {
    *os << c.name;
}

// The PCM cut into pieces, handed out the way the PCM ring hands out its slots.
class PieceSource {
public:
    PieceSource(const std::vector<uint8_t>& pcm, const std::vector<int32_t>& sizes) : pcm_(pcm) {
        size_t at = 0;
        for (size_t i = 0; at < pcm.size(); ++i) {
            size_t n = std::min<size_t>(static_cast<size_t>(sizes[i % sizes.size()]), pcm.size() - at);
            cuts_.push_back({at, n});
            at += n;
        }
    }
    bool WaitReadable() const { return slot_ < cuts_.size(); }  // false: no more sound, as a stop
    int32_t ReadRemaining() const { return static_cast<int32_t>(cuts_[slot_].second - taken_); }
    void TakeBytes(int32_t n, uint8_t* to) {
        std::copy_n(pcm_.begin() + static_cast<ptrdiff_t>(cuts_[slot_].first + taken_), n, to);
        taken_ += static_cast<size_t>(n);
    }
    void ReleaseRead() {
        ++slot_;
        taken_ = 0;
    }

private:
    const std::vector<uint8_t>& pcm_;
    std::vector<std::pair<size_t, size_t>> cuts_;
    size_t slot_ = 0;
    size_t taken_ = 0;
};

// Fills segment after segment: a piece larger than the rest of the segment is split, smaller
// ones are gathered (each locked at its offset), and a segment is committed only when full.
void Feed(SoundSegmentRing& ring, PieceSource& source, HANDLE stop, HANDLE firstCommitted) {
    bool first = true;
    for (;;) {
        if (ring.WaitSegment(stop) != RING_WAIT_READY) return;
        int32_t need = ring.SegmentBytes();
        int32_t filled = 0;
        bool ended = false;
        while (need > 0) {
            if (!source.WaitReadable()) {
                ended = true;
                break;
            }
            int32_t avail = source.ReadRemaining();
            if (avail >= need) {
                uint8_t* p = ring.LockSegment(filled, need);
                ASSERT_NE(p, nullptr);
                source.TakeBytes(need, p);
                ring.CommitSegment();
                if (avail == need) source.ReleaseRead();
                break;
            }
            if (avail > 0) {
                uint8_t* p = ring.LockSegment(filled, avail);
                ASSERT_NE(p, nullptr);
                source.TakeBytes(avail, p);
                ring.UnlockSegment();
                filled += avail;
                need -= avail;
            }
            source.ReleaseRead();
        }
        if (first) {
            SetEvent(firstCommitted);
            first = false;
        }
        if (ended) return;
    }
}

class SoundFeedEndToEndTest : public ::testing::TestWithParam<FeedCase> {};

TEST_P(SoundFeedEndToEndTest, RecordingEqualsTheInputAndPlaysInRealTime) {
    const FeedCase& c = GetParam();
    SoundDeviceScope scope(VvSoundDevice::Null);
    SoundStream stream;
    SoundSegmentRing ring;
    SoundMovie movie(c.channels, c.rate);
    ASSERT_EQ(stream.SetDirectSound(nullptr), OK);
    (void)stream.SetWindow(FakeWindow());  // a setter that cannot fail
    ASSERT_EQ(stream.SetFormat(&movie.movie), OK);
    ring.Attach(&stream);
    ASSERT_EQ(ring.Create(c.segments, c.segmentBytes), OK);

    std::vector<uint8_t> pcm = PatternBytes(static_cast<size_t>(c.totalSegments) * c.segmentBytes, 17);
    PieceSource source(pcm, c.pieces);
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE firstCommitted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread feeder([&] { Feed(ring, source, stop, firstCommitted); });

    // Sound starts once the first segment is in the buffer, as pictures and sound start together.
    ASSERT_EQ(WaitForSingleObject(firstCommitted, 10000), WAIT_OBJECT_0);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(stream.Play(), OK);
    feeder.join();
    EXPECT_EQ(ring.WaitAllPlayed(stop), RING_WAIT_READY);
    double playedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(stream.Stop(), OK);

    std::vector<VvSoundRecording> recordings = VvSoundBufferRecordings();
    ASSERT_EQ(recordings.size(), 1u);
    const std::vector<uint8_t>& played = recordings[0].bytes;
    ASSERT_GE(played.size(), pcm.size());
    size_t firstDifference = std::mismatch(pcm.begin(), pcm.end(), played.begin()).first - pcm.begin();
    EXPECT_EQ(firstDifference, pcm.size())
        << "played sound differs from the input at byte " << firstDifference;

    double soundMs = 1000.0 * static_cast<double>(pcm.size()) / (c.rate * c.channels * 2);
    EXPECT_GT(playedMs, 0.5 * soundMs) << "played too fast";
    EXPECT_LT(playedMs, 3.0 * soundMs) << "played too slowly";

    EXPECT_EQ(stream.Release(), OK);
    ring.Destroy();
    CloseHandle(stop);
    CloseHandle(firstCommitted);
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, SoundFeedEndToEndTest,
    ::testing::Values(
        // 0.1 s segments; pieces of exactly one segment, two and a half, a third, none, odd sizes.
        FeedCase{"stereo22050", 2, 22050, 8, 8820, 12, {8820, 22050, 2940, 0, 2940, 2940, 1001, 17}},
        FeedCase{"stereo44100", 2, 44100, 4, 17640, 10, {44100, 3, 9999, 17640, 0}},
        FeedCase{"mono22050", 1, 22050, 6, 4410, 12, {11025, 1470, 0, 777, 4410}}),
    [](const ::testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

}  // namespace
