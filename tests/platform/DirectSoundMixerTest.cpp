// The mixer on the Manual device: rate and channel conversion to the device format, exact play
// cursor movement at any pair of rates, and saturating sums of several buffers.
#include "platform/dsound/DirectSoundMixer.h"

#include <gtest/gtest.h>

#include "tests/platform/DirectSoundTestSupport.h"

namespace {

// Gives each test a Manual device, a DirectSound object at priority level and a reference to the
// primary buffer, through which the device format is changed. Tests release the buffers they make
// themselves, or the count in TearDown fails.
class DirectSoundMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The priority level is needed because setting the primary buffer's format is refused at
        // the normal one.
        ds_ = MakeDirectSound(DSSCL_PRIORITY);
        ASSERT_EQ(ds_->CreateSoundBuffer(&primaryDesc_, &primary_, nullptr), DS_OK);
    }
    void TearDown() override {
        // The primary buffer goes away with its DirectSound object, so this reference has to be
        // given back first.
        primary_->Release();
        ds_->Release();
        EXPECT_EQ(VvLiveSoundObjectCount(), 0);
    }
    void SetDeviceFormat(DWORD rate, WORD channels) {
        WAVEFORMATEX f = PcmFormat(rate, channels);
        // A failed assertion in a helper leaves the helper but not the test, which would then
        // carry on with the old device format.
        ASSERT_EQ(primary_->SetFormat(&f), DS_OK);
    }
    // Plays samples (of the given format) looping and returns frames of device output.
    std::vector<int16_t> Play(const std::vector<int16_t>& samples, DWORD rate, WORD channels,
                              int32_t frames) {
        // Removes what earlier calls recorded, so that the samples returned are those of this call
        // alone.
        VvClearSoundRecordings();
        IDirectSoundBuffer* buffer =
            MakeBuffer(ds_, PcmFormat(rate, channels), static_cast<DWORD>(samples.size() * 2));
        WriteBuffer(buffer, 0, SamplesToBytes(samples));
        // Looping lets the caller ask for more frames than the samples fill, and it gives the last
        // frame a successor, the first one, to interpolate towards.
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        VvSoundAdvance(frames);
        buffer->Release();
        // The device recording stays readable after the buffer is released. It is in the device's
        // format, so the result holds frames times the device's channel count, not the buffer's.
        std::vector<uint8_t> bytes = VvSoundDeviceRecording().bytes;
        std::vector<int16_t> out(bytes.size() / 2);
        for (size_t i = 0; i < out.size(); ++i) out[i] = SampleAt(bytes, i);
        return out;
    }

    // Being a member, the device scope is entered before SetUp and left after TearDown, so it
    // surrounds the whole life of the objects below.
    SoundDeviceScope scope_{VvSoundDevice::Manual};
    DSBUFFERDESC primaryDesc_{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    IDirectSound* ds_ = nullptr;
    IDirectSoundBuffer* primary_ = nullptr;
};

TEST_F(DirectSoundMixerTest, ChannelsAreCopiedOrAveragedToTheDevice) {
    struct ChannelCase {
        WORD bufferChannels;
        WORD deviceChannels;
        std::vector<int16_t> in;
        std::vector<int16_t> out;  // the first frames played
    };
    // Mono samples go to both sides, and stereo pairs become their mean: (100 + 300) / 2 = 200.
    // Halves lose their fraction, so 5 and 6 give 5, and 1 and 2 give 1. Each input is four frames
    // long, one full pass.
    const ChannelCase cases[] = {
        {1, 2, {100, -200, 300, 7}, {100, 100, -200, -200, 300, 300, 7, 7}},
        {2, 1, {100, 300, -200, -400, 5, 6, 1, 2}, {200, -300, 5, 1}},
        {2, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {1, 1, {9, -9, 8, -8}, {9, -9, 8, -8}},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bufferChannels << " to " << c.deviceChannels << " channels");
        // Both rates are 22050 Hz, so no interpolation mixes into the channel results.
        SetDeviceFormat(22050, c.deviceChannels);
        std::vector<int16_t> out = Play(c.in, 22050, c.bufferChannels, 4);
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(DirectSoundMixerTest, DoubleRateInterpolatesHalfwayBetweenFrames) {
    SetDeviceFormat(44100, 1);
    std::vector<int16_t> out = Play({0, 1000, -1000, 3000}, 22050, 1, 8);
    // Every other value is a source frame and those between are means of their neighbours, such as
    // (-1000 + 3000) / 2 = 1000. The last one, 1500, lies between 3000 and the 0 at the start,
    // because the buffer loops.
    std::vector<int16_t> expected = {0, 500, 1000, 0, -1000, 1000, 3000, 1500};
    EXPECT_EQ(out, expected);
}

TEST_F(DirectSoundMixerTest, PlayCursorMovesByExactlyTheSourceFramesAtAnyRates) {
    struct RateCase {
        DWORD bufferRate;
        DWORD deviceRate;
        int32_t deviceFrames;
        DWORD framesPlayed;
    };
    // The expected count is deviceFrames * bufferRate / deviceRate, chosen to come out whole: 441
    // * 8000 / 44100 = 80. The cases cover equal rates as well as conversion both up and down.
    const RateCase cases[] = {
        {44100, 44100, 44100, 44100}, {22050, 44100, 44100, 22050}, {48000, 44100, 44100, 48000},
        {11025, 48000, 48000, 11025}, {44100, 22050, 2205, 4410},   {8000, 44100, 441, 80},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bufferRate << " Hz on a " << c.deviceRate << " Hz device");
        SetDeviceFormat(c.deviceRate, 2);
        VvClearSoundRecordings();
        // Room for 100000 frames, more than any case plays, so the cursor does not wrap and can be
        // compared directly. The content is left unset because only positions and sizes are
        // checked.
        IDirectSoundBuffer* buffer = MakeBuffer(ds_, PcmFormat(c.bufferRate, 2), 4 * 100000);
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        // In uneven pieces: the conversion carries its fraction from one mix to the next.
        int32_t left = c.deviceFrames;
        // The pieces grow as 1, 4, 13, 40, 121 and so on, and the last is cut to what is left.
        // Losing a fraction at each boundary would leave the cursor short of the exact count.
        for (int32_t piece = 1; left > 0; piece = piece * 3 + 1) {
            int32_t n = std::min(piece, left);
            VvSoundAdvance(n);
            left -= n;
        }
        EXPECT_EQ(PlayCursor(buffer), c.framesPlayed * 4);
        // The buffer's recording is counted at its own rate and the device's at the device rate,
        // so the two sizes differ whenever the rates do.
        EXPECT_EQ(VvSoundBufferRecordings()[0].bytes.size(), c.framesPlayed * 4u);
        EXPECT_EQ(VvSoundDeviceRecording().bytes.size(), static_cast<size_t>(c.deviceFrames) * 4);
        buffer->Release();
    }
}

TEST_F(DirectSoundMixerTest, BuffersAreSummedWithSaturation) {
    SetDeviceFormat(44100, 1);
    VvClearSoundRecordings();
    struct Pair {
        int16_t a;
        int16_t b;
        int16_t sum;
    };
    // 30000 + 30000 = 60000 is held at 32767 instead of wrapping to a negative sample, and
    // likewise at the lower end. The last pair uses both extremes, but its sum of -1 fits and must
    // come through unclipped.
    const Pair pairs[] = {
        {30000, 30000, 32767}, {-30000, -30000, -32768}, {1000, -300, 700}, {32767, -32768, -1}};
    std::vector<int16_t> a, b, expected;
    for (const Pair& p : pairs) {
        a.push_back(p.a);
        b.push_back(p.b);
        expected.push_back(p.sum);
    }
    IDirectSoundBuffer* first = MakeBuffer(ds_, PcmFormat(44100, 1), 8);
    IDirectSoundBuffer* second = MakeBuffer(ds_, PcmFormat(44100, 1), 8);
    IDirectSoundBuffer* silent = MakeBuffer(ds_, PcmFormat(44100, 1), 8);  // not playing: not mixed
    WriteBuffer(first, 0, SamplesToBytes(a));
    WriteBuffer(second, 0, SamplesToBytes(b));
    // Loud enough to upset every expected sum except one already at the upper limit, should the
    // stopped buffer be mixed in.
    WriteBuffer(silent, 0, SamplesToBytes({9999, 9999, 9999, 9999}));
    first->Play(0, 0, DSBPLAY_LOOPING);
    second->Play(0, 0, DSBPLAY_LOOPING);
    VvSoundAdvance(4);
    std::vector<uint8_t> bytes = VvSoundDeviceRecording().bytes;
    ASSERT_EQ(bytes.size(), 8u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(SampleAt(bytes, i), expected[i]) << "sample " << i;
    first->Release();
    second->Release();
    silent->Release();
}

TEST_F(DirectSoundMixerTest, PrimaryVolumeIsTheMasterVolumeOfEverythingPlayed) {
    SetDeviceFormat(44100, 1);
    IDirectSoundBuffer* buffer = MakeBuffer(ds_, PcmFormat(44100, 1), 8);
    WriteBuffer(buffer, 0, SamplesToBytes({20000, -20000, 8000, 1}));
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    EXPECT_EQ(primary_->SetVolume(-602), DSERR_CONTROLUNAVAIL);  // not asked for
    DSBUFFERDESC withVolume = primaryDesc_;
    // Asking for the primary buffer again with the volume flag gives volume control to the one
    // existing object, so the SetVolume calls on primary_ work from here on.
    withVolume.dwFlags |= DSBCAPS_CTRLVOLUME;
    IDirectSoundBuffer* again = nullptr;
    ASSERT_EQ(ds_->CreateSoundBuffer(&withVolume, &again, nullptr), DS_OK);
    EXPECT_EQ(again, primary_);
    struct MasterCase {
        LONG volume;
        std::vector<int16_t> out;
    };
    // Volumes are in hundredths of a decibel: -602 is -6.02 dB, a factor of about 0.5, so 20000
    // becomes 10000. Full volume comes last to show that the quieter passes did not alter the
    // buffer's own samples.
    const MasterCase cases[] = {
        {-602, {10000, -10000, 4000, 0}},
        {DSBVOLUME_MIN, {0, 0, 0, 0}},
        {0, {20000, -20000, 8000, 1}},
    };
    for (const MasterCase& c : cases) {
        SCOPED_TRACE(c.volume);
        ASSERT_EQ(primary_->SetVolume(c.volume), DS_OK);
        VvClearSoundRecordings();
        // Four frames are exactly one pass of the buffer, so each case starts again at its first
        // sample.
        VvSoundAdvance(4);
        std::vector<uint8_t> bytes = VvSoundDeviceRecording().bytes;
        ASSERT_EQ(bytes.size(), 8u);
        // The tolerance of 1 covers rounding, as with the sample 1, whose half may end up as 0 or
        // 1.
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(SampleAt(bytes, i), c.out[i], 1) << "sample " << i;
    }
    // Zero is full volume and the upper limit; a positive value would amplify and is refused.
    EXPECT_EQ(primary_->SetVolume(1), DSERR_INVALIDPARAM);
    // This is a second reference to the primary buffer; the fixture's own is released in TearDown.
    again->Release();
    buffer->Release();
}

TEST_F(DirectSoundMixerTest, EightBitBuffersAreWidenedAroundTheirMidpoint) {
    SetDeviceFormat(22050, 1);
    VvClearSoundRecordings();
    IDirectSoundBuffer* buffer = MakeBuffer(ds_, PcmFormat(22050, 1, 8), 4);
    // 8-bit samples are unsigned with silence at 0x80, so each becomes (value - 128) * 256. 0xFF
    // therefore gives 127 * 256 = 32512, a little under the 16-bit maximum, while 0x00 reaches the
    // minimum of -32768 exactly.
    WriteBuffer(buffer, 0, {0x80, 0xFF, 0x00, 0x81});
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    VvSoundAdvance(4);
    std::vector<uint8_t> bytes = VvSoundDeviceRecording().bytes;
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(SampleAt(bytes, 0), 0);
    EXPECT_EQ(SampleAt(bytes, 1), 127 * 256);
    EXPECT_EQ(SampleAt(bytes, 2), -128 * 256);
    EXPECT_EQ(SampleAt(bytes, 3), 256);
    buffer->Release();
}

}  // namespace
