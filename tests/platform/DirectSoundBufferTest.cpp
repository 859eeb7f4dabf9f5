// Streaming DirectSound buffers on the Manual device: locks and their two-part regions, play,
// stop and positions, notification positions, one-shot play, volume, formats refused, and
// buffers lost on their own or with their device.
#include "platform/dsound/DirectSoundBuffer.h"

#include <gtest/gtest.h>

#include "platform/testhooks/Faults.h"
#include "tests/platform/DirectSoundTestSupport.h"

namespace {

// Runs every test on the Manual device, where sound moves when the test calls VvSoundAdvance. As a
// member, scope_ is built before SetUp and destroyed after TearDown, so the device is chosen
// before ds_ is made and put back only after ds_ is released.
class DirectSoundBufferTest : public ::testing::Test {
protected:
    void SetUp() override { ds_ = MakeDirectSound(); }
    void TearDown() override {
        // A test that releases ds_ early sets it to null to avoid a second release. The live count
        // must then be zero, so each test has to release its own buffers and notify interfaces.
        if (ds_ != nullptr) ds_->Release();
        EXPECT_EQ(VvLiveSoundObjectCount(), 0);
    }
    SoundDeviceScope scope_{VvSoundDevice::Manual};
    IDirectSound* ds_ = nullptr;
};

// One lock request and what it should give. For a refused lock the part fields are not compared.
struct LockCase {
    DWORD offset;
    DWORD bytes;
    HRESULT result;
    DWORD part1Offset;
    DWORD part1Bytes;
    DWORD part2Bytes;  // the second part, when there is one, starts at the buffer's start
};

TEST_F(DirectSoundBufferTest, LockReturnsTheRegionAndWrapsPastTheEnd) {
    const LockCase cases[] = {
        {0, 1000, DS_OK, 0, 1000, 0},            // the whole buffer
        {200, 300, DS_OK, 200, 300, 0},          // inside
        {600, 400, DS_OK, 600, 400, 0},          // up to the last byte exactly
        {600, 500, DS_OK, 600, 400, 100},        // wraps
        {999, 1000, DS_OK, 999, 1, 999},         // wraps almost all the way round
        {1000, 4, DSERR_INVALIDPARAM, 0, 0, 0},  // offset past the end
        {0, 0, DSERR_INVALIDPARAM, 0, 0, 0},     // nothing
        {0, 1001, DSERR_INVALIDPARAM, 0, 0, 0},  // more than the buffer
    };
    IDirectSoundBuffer* buffer = MakeBuffer(ds_, PcmFormat(22050, 2), 1000);
    ASSERT_NE(buffer, nullptr);
    void* start = nullptr;
    DWORD all = 0;
    // Locks the whole buffer once to learn where its memory starts; the parts returned below are
    // checked against that address. It also shows that a caller may pass null for the second part
    // when nothing wraps.
    ASSERT_EQ(buffer->Lock(0, 1000, &start, &all, nullptr, nullptr, 0), DS_OK);
    ASSERT_EQ(buffer->Unlock(start, all, nullptr, 0), DS_OK);
    for (const LockCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " bytes " << c.bytes);
        // The outputs start with values no lock would return, so a refused call passes only if it
        // really clears them.
        void* p1 = reinterpret_cast<void*>(1);
        void* p2 = reinterpret_cast<void*>(1);
        DWORD b1 = 77, b2 = 77;
        ASSERT_EQ(buffer->Lock(c.offset, c.bytes, &p1, &b1, &p2, &b2, 0), c.result);
        if (c.result != DS_OK) {
            EXPECT_EQ(p1, nullptr);
            EXPECT_EQ(p2, nullptr);
            EXPECT_EQ(b1 + b2, 0u);
            continue;
        }
        EXPECT_EQ(p1, static_cast<uint8_t*>(start) + c.part1Offset);
        EXPECT_EQ(b1, c.part1Bytes);
        EXPECT_EQ(b2, c.part2Bytes);
        // In the 600 and 500 case, 400 bytes reach the end at 1000 and the other 100 start again
        // at the buffer's start. Without a wrap the second pointer must be null.
        EXPECT_EQ(p2, c.part2Bytes != 0 ? start : nullptr);
        EXPECT_EQ(buffer->Unlock(p1, b1, p2, b2), DS_OK);
    }
    EXPECT_EQ(buffer->Unlock(start, all, nullptr, 0), DSERR_INVALIDCALL);  // nothing locked any more
    buffer->Release();
}

TEST_F(DirectSoundBufferTest, UnlockRefusesARegionOutsideTheBuffer) {
    IDirectSoundBuffer* buffer = MakeBuffer(ds_, PcmFormat(22050, 2), 1000);
    void* p1 = nullptr;
    DWORD b1 = 0;
    ASSERT_EQ(buffer->Lock(100, 100, &p1, &b1, nullptr, nullptr, 0), DS_OK);
    uint8_t elsewhere[16];
    EXPECT_EQ(buffer->Unlock(elsewhere, 16, nullptr, 0), DSERR_INVALIDPARAM);
    // The locked region starts at byte 100, so 901 bytes would end at 1001, one past the buffer.
    EXPECT_EQ(buffer->Unlock(p1, 901, nullptr, 0), DSERR_INVALIDPARAM);
    // The two refused calls must leave the lock in place, or this correct unlock would fail.
    EXPECT_EQ(buffer->Unlock(p1, b1, nullptr, 0), DS_OK);
    buffer->Release();
}

TEST_F(DirectSoundBufferTest, PlayedBytesAreTheBufferInOrderAcrossTheLoop) {
    const DWORD bytes = 4000;  // 1000 frames of 44100 Hz stereo, the device format
    std::vector<uint8_t> pcm = PatternBytes(bytes);
    IDirectSoundBuffer* buffer = MakeBuffer(ds_, PcmFormat(44100, 2), bytes);
    WriteBuffer(buffer, 0, pcm);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // 2500 frames of 4 bytes are 10000 bytes. Two full loops take 8000 of them, which leaves the
    // cursor at 2000.
    VvSoundAdvance(2500);  // two and a half times round
    EXPECT_EQ(PlayCursor(buffer), 2000u);
    auto recordings = VvSoundBufferRecordings();
    ASSERT_EQ(recordings.size(), 1u);
    std::vector<uint8_t> expected;
    // Three copies make 12000 bytes, cut to the 10000 that were played. As the pattern varies, a
    // gap or a repeat where the loop joins would show.
    for (int loop = 0; loop < 3; ++loop) expected.insert(expected.end(), pcm.begin(), pcm.end());
    expected.resize(10000);
    EXPECT_EQ(recordings[0].bytes, expected);
    // At equal formats and full volume the device plays the buffer's bytes unchanged.
    EXPECT_EQ(VvSoundDeviceRecording().bytes, expected);
    buffer->Release();
}

TEST_F(DirectSoundBufferTest, StopKeepsThePositionAndPlayResumesFromIt) {
    IDirectSoundBuffer* buffer = MakeBuffer(ds_, PcmFormat(44100, 2), 40000);
    DWORD status = 99;
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    VvSoundAdvance(1000);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(PlayCursor(buffer), 4000u);
    // Time passes while the buffer is stopped, and the cursor must not move.
    VvSoundAdvance(500);
    EXPECT_EQ(PlayCursor(buffer), 4000u);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    VvSoundAdvance(10);
    EXPECT_EQ(PlayCursor(buffer), 4040u);
    // The recording holds only what was played: 4000 bytes before the stop and 40 after it. The
    // 500 frames spent stopped add nothing.
    EXPECT_EQ(VvSoundBufferRecordings()[0].bytes.size(), 4040u);
    ASSERT_EQ(buffer->SetCurrentPosition(8002), DS_OK);  // rounded down to a whole frame
    EXPECT_EQ(PlayCursor(buffer), 8000u);
    // Valid positions run from 0 to 39999, so the buffer's size is itself already outside.
    EXPECT_EQ(buffer->SetCurrentPosition(40000), DSERR_INVALIDPARAM);
    buffer->Release();
}

TEST_F(DirectSoundBufferTest, NotificationIsSignalledWhenTheCursorPassesItsOffset) {
    // 44100 Hz stereo: 4 bytes a frame. Segments of 8192 bytes end at 8191, 16383, ...
    IDirectSoundBuffer* buffer = MakeBuffer(ds_, PcmFormat(44100, 2), 32768);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), DS_OK);
    HANDLE events[4];
    DSBPOSITIONNOTIFY positions[4];
    for (int i = 0; i < 4; ++i) {
        // The events are manual-reset, so polling one does not clear it, and each step below can
        // expect earlier events to be still set.
        events[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        positions[i] = {static_cast<DWORD>(8192 * i + 8191), events[i]};
    }
    ASSERT_EQ(notify->SetNotificationPositions(4, positions), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    struct Step {
        int32_t frames;
        bool signalled[4];
    };
    // The steps add up to 2047, 2048, 6144, 8191 and 8192 frames, which put the cursor at 8188,
    // 8192, 24576, 32764 and, after the wrap, 0. The third step passes two positions in one
    // advance, and both must fire. The last position fires just as the cursor returns to the
    // start.
    const Step steps[] = {
        {2047, {false, false, false, false}},  // byte 8191 is in frame 2047, not yet played
        {1, {true, false, false, false}},     {2048 * 2, {true, true, true, false}},
        {2047, {true, true, true, false}},    {1, {true, true, true, true}},
    };
    for (const Step& step : steps) {
        VvSoundAdvance(step.frames);
        SCOPED_TRACE(testing::Message() << "cursor " << PlayCursor(buffer));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Signalled(events[i]), step.signalled[i]) << "event " << i;
    }
    // Round the loop again: the first position fires again after it is reset.
    ResetEvent(events[0]);
    // The cursor goes from 0 to 8192 and so passes byte 8191 a second time. Only the first event
    // was reset, so only that one can prove a new signal.
    VvSoundAdvance(2048);
    EXPECT_TRUE(Signalled(events[0]));
    EXPECT_EQ(notify->SetNotificationPositions(4, positions), DSERR_INVALIDCALL);  // while playing
    buffer->Stop();
    // The last valid offset is 32767. The buffer is stopped first, so the refusal can come only
    // from the offset and not from playing.
    DSBPOSITIONNOTIFY outside = {32768, events[0]};
    EXPECT_EQ(notify->SetNotificationPositions(1, &outside), DSERR_INVALIDPARAM);
    notify->Release();
    buffer->Release();
    // The handles are closed after the buffer is released, as it was given them as notification
    // targets.
    for (HANDLE e : events) CloseHandle(e);
}

TEST_F(DirectSoundBufferTest, OneShotPlayStopsAtTheEndRewindsAndSignalsTheStopEvent) {
    IDirectSoundBuffer* buffer = MakeBuffer(ds_, PcmFormat(44100, 2), 4000);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), DS_OK);
    HANDLE stopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // DSBPN_OFFSETSTOP is a special value that asks for a signal when playing stops; it is not a
    // byte offset.
    DSBPOSITIONNOTIFY position = {DSBPN_OFFSETSTOP, stopped};
    ASSERT_EQ(notify->SetNotificationPositions(1, &position), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    // The buffer holds 1000 frames, so one is still unplayed here and the event must stay unset.
    VvSoundAdvance(999);
    EXPECT_FALSE(Signalled(stopped));
    // One frame finishes the buffer and the other 99 find it stopped. That is why the recording
    // below ends at 4000 bytes.
    VvSoundAdvance(100);
    EXPECT_TRUE(Signalled(stopped));
    DWORD status = 99;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(PlayCursor(buffer), 0u);
    EXPECT_EQ(VvSoundBufferRecordings()[0].bytes.size(), 4000u);
    // Stop on a playing buffer signals the stop position too.
    ResetEvent(stopped);
    // A looping buffer does not stop by itself, so the signal can come only from the Stop call.
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    buffer->Stop();
    EXPECT_TRUE(Signalled(stopped));
    notify->Release();
    buffer->Release();
    CloseHandle(stopped);
}

TEST_F(DirectSoundBufferTest, VolumeScalesTheMixAndZeroIsExact) {
    struct VolumeCase {
        LONG volume;
        HRESULT result;
        int32_t expected;  // of a sample of 20000
    };
    const VolumeCase cases[] = {
        {0, DS_OK, 20000},         {-602, DS_OK, 10000},  // -6.02 dB halves
        {-2000, DS_OK, 2000},                             // -20 dB is a tenth
        {DSBVOLUME_MIN, DS_OK, 0}, {1, DSERR_INVALIDPARAM, 0}, {-10001, DSERR_INVALIDPARAM, 0},
    };
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume);
        // Each case starts with empty recordings and a new buffer, so the output read below
        // belongs to this volume alone.
        VvClearSoundRecordings();
        IDirectSoundBuffer* buffer = MakeBuffer(ds_, PcmFormat(44100, 1), 200);
        // 100 mono samples of the same value, so the first output samples show the gain directly.
        WriteBuffer(buffer, 0, SamplesToBytes(std::vector<int16_t>(100, 20000)));
        ASSERT_EQ(buffer->SetVolume(c.volume), c.result);
        if (c.result == DS_OK) {
            LONG back = 1;
            buffer->GetVolume(&back);
            EXPECT_EQ(back, c.volume);
            buffer->Play(0, 0, DSBPLAY_LOOPING);
            VvSoundAdvance(10);
            std::vector<uint8_t> out = VvSoundDeviceRecording().bytes;
            // The device output is 16-bit stereo, so 10 frames are 40 bytes even though the buffer
            // is mono.
            ASSERT_EQ(out.size(), 40u);
            // Volume is in hundredths of a decibel, so the factor is 10 to the power volume /
            // 2000: -602 gives about 0.5, or 10000, and -2000 gives 0.1, or 2000. The margin of 2
            // allows for rounding.
            EXPECT_NEAR(SampleAt(out, 0), c.expected, 2);
            // The mono sample must come out equally on the left and the right.
            EXPECT_EQ(SampleAt(out, 0), SampleAt(out, 1));
        }
        buffer->Release();
    }
    // Made with no control flags. The volume -100 is itself in range, so the missing
    // DSBCAPS_CTRLVOLUME is the reason for the refusal.
    IDirectSoundBuffer* plain = MakeBuffer(ds_, PcmFormat(44100, 1), 200, 0);
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    plain->Release();
}

TEST_F(DirectSoundBufferTest, CreateRefusesWhatItCannotPlay) {
    struct FormatCase {
        const char* what;
        WAVEFORMATEX format;
        DWORD bytes;
        HRESULT result;
    };
    WAVEFORMATEX badTag = PcmFormat(22050, 2);
    badTag.wFormatTag = 2;
    WAVEFORMATEX badAlign = PcmFormat(22050, 2);
    // 16-bit stereo needs 4 bytes a frame. Only this field is changed, so it alone can cause the
    // refusal.
    badAlign.nBlockAlign = 2;
    // Sizes are whole frames wherever the format is the thing under test: 120 bytes are 20 frames
    // of 6 bytes for three channels or for 24 bits. A refusal there cannot be blamed on the size.
    const FormatCase cases[] = {
        {"mono 8-bit", PcmFormat(11025, 1, 8), 100, DS_OK},
        {"stereo 16-bit", PcmFormat(48000, 2), 100, DS_OK},
        {"not PCM", badTag, 100, DSERR_BADFORMAT},
        {"three channels", PcmFormat(22050, 3), 120, DSERR_BADFORMAT},
        {"24 bits", PcmFormat(22050, 2, 24), 120, DSERR_BADFORMAT},
        {"wrong block align", badAlign, 100, DSERR_BADFORMAT},
        {"rate too low", PcmFormat(50, 2), 100, DSERR_BADFORMAT},
        {"rate too high", PcmFormat(400000, 2), 100, DSERR_BADFORMAT},
        {"too small", PcmFormat(22050, 2), 3, DSERR_INVALIDPARAM},
        {"too large", PcmFormat(22050, 2), 0x10000000, DSERR_INVALIDPARAM},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The description only points at the format, which lives in the cases array and so
        // outlasts the call. The const_cast is needed because the field is not const.
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0, c.bytes, 0, const_cast<WAVEFORMATEX*>(&c.format)};
        // Starts non-null, so a refused creation must write null to pass.
        IDirectSoundBuffer* buffer = reinterpret_cast<IDirectSoundBuffer*>(1);
        EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &buffer, nullptr), c.result);
        if (c.result == DS_OK) {
            ASSERT_NE(buffer, nullptr);
            buffer->Release();
        } else {
            EXPECT_EQ(buffer, nullptr);
        }
    }
    WAVEFORMATEX f = PcmFormat(22050, 2);
    // Everything but dwSize is valid here, so the refusal comes from the structure size being 4
    // bytes short.
    DSBUFFERDESC shortDesc{sizeof(DSBUFFERDESC) - 4, 0, 100, 0, &f};
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&shortDesc, &buffer, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundBufferTest, NotifyInterfaceSharesTheBuffersReferences) {
    IDirectSoundBuffer* buffer = MakeBuffer(ds_, PcmFormat(22050, 2), 100);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), DS_OK);
    // Both interfaces belong to one counted object with two references by now. The first Release
    // must leave the live count as it was, and only the second may lower it by one.
    int32_t live = VvLiveSoundObjectCount();
    EXPECT_EQ(buffer->Release(), 1u);  // the notify interface still holds the buffer
    EXPECT_EQ(VvLiveSoundObjectCount(), live);
    EXPECT_EQ(notify->Release(), 0u);
    EXPECT_EQ(VvLiveSoundObjectCount(), live - 1);

    IDirectSoundBuffer* plain = MakeBuffer(ds_, PcmFormat(22050, 2), 100, 0);
    void* none = reinterpret_cast<void*>(1);
    // Without DSBCAPS_CTRLPOSITIONNOTIFY the buffer does not offer the notify interface, and the
    // output pointer must be cleared.
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSoundNotify, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    plain->Release();
}

TEST_F(DirectSoundBufferTest, BufferOutlivingItsDirectSoundObjectStaysSafe) {
    IDirectSoundBuffer* buffer = MakeBuffer(ds_, PcmFormat(22050, 2), 1000);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    ds_->Release();
    // Cleared so that TearDown does not release the object again.
    ds_ = nullptr;
    VvSoundAdvance(100);  // no device any more: nothing moves
    EXPECT_EQ(PlayCursor(buffer), 0u);
    // 20 bytes at 990 in a buffer of 1000 wrap into two parts of 10, so locking is shown to work
    // in full without the device.
    WriteBuffer(buffer, 990, PatternBytes(20));
    EXPECT_EQ(buffer->Stop(), DS_OK);
    EXPECT_EQ(buffer->Release(), 0u);
}

TEST_F(DirectSoundBufferTest, FaultHooksFailTheChosenCall) {
    IDirectSoundBuffer* buffer = MakeBuffer(ds_, PcmFormat(22050, 2), 1000);
    void* p1 = nullptr;
    DWORD b1 = 0;
    // The number is how many calls pass before the fault: with 1 the first Lock succeeds, the
    // second fails, and OneCall lets the third through.
    VvArmFault(VvFaultPoint::SoundLock, 1, VvFaultRepeat::OneCall);
    EXPECT_EQ(buffer->Lock(0, 10, &p1, &b1, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(buffer->Unlock(p1, b1, nullptr, 0), DS_OK);
    EXPECT_EQ(buffer->Lock(0, 10, &p1, &b1, nullptr, nullptr, 0), DSERR_GENERIC);
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(buffer->Lock(0, 10, &p1, &b1, nullptr, nullptr, 0), DS_OK);  // once only
    EXPECT_EQ(buffer->Unlock(p1, b1, nullptr, 0), DS_OK);
    // With 0 the very first call fails. No repeat mode is given, and the fault then goes on
    // failing calls until VvResetFaults.
    VvArmFault(VvFaultPoint::SoundPlay, 0);
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_GENERIC);
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_GENERIC);
    VvResetFaults();
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    buffer->Release();
}

// What a caller sees of a buffer while it is lost: the status says so, and every call that would
// play or fill it reports DSERR_BUFFERLOST.
void ExpectLost(IDirectSoundBuffer* buffer) {
    DWORD status = 99;
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    // Compared for equality, so the playing and looping flags must be gone as well as the lost
    // flag being set.
    EXPECT_EQ(status, DSBSTATUS_BUFFERLOST) << "not playing, and lost";
    void* p1 = reinterpret_cast<void*>(1);
    DWORD b1 = 7;
    EXPECT_EQ(buffer->Lock(0, 16, &p1, &b1, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Stop(), DS_OK);  // stopping what does not play is no failure
}

// 44100 Hz stereo, the device format: each piece the device mixes (2048 frames) moves a playing
// buffer's cursor by 8192 bytes.
constexpr DWORD kPieceBytes = 2048 * 4;

TEST_F(DirectSoundBufferTest, ABufferLostOnItsOwnStandsStillUntilItIsRestored) {
    // Eight pieces are more than this test ever plays, so no cursor wraps and each one can be read
    // as a count of pieces.
    const DWORD bytes = 8 * kPieceBytes;
    IDirectSoundBuffer* lost = MakeBuffer(ds_, PcmFormat(44100, 2), bytes);
    IDirectSoundBuffer* other = MakeBuffer(ds_, PcmFormat(44100, 2), bytes);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(lost->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), DS_OK);
    HANDLE passed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The last byte of the third piece, 24575. The buffer is lost with its cursor at 16384, so the
    // event must wait until after the restore.
    DSBPOSITIONNOTIFY position{3 * kPieceBytes - 1, passed};
    ASSERT_EQ(notify->SetNotificationPositions(1, &position), DS_OK);
    WriteBuffer(lost, 0, PatternBytes(bytes, 3));
    ASSERT_EQ(lost->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(other->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

    // The fault counts the mixes of every playing buffer, this one first in each piece: lost at
    // its third mix, after two pieces were played; the third and every later one is not.
    VvArmFault(VvFaultPoint::SoundBufferLost, 2 * 2, VvFaultRepeat::OneCall);
    VvSoundAdvance(5 * 2048);
    EXPECT_EQ(PlayCursor(lost), 2 * kPieceBytes) << "the cursor stands where the buffer was lost";
    EXPECT_FALSE(Signalled(passed)) << "a position the cursor never reached was signalled";
    EXPECT_EQ(PlayCursor(other), 5 * kPieceBytes) << "the device and its other buffers play on";
    ExpectLost(lost);
    // The fault has already been used up, so the buffer stays still because it is lost and not
    // because the fault fires again.
    VvSoundAdvance(2048);
    EXPECT_EQ(PlayCursor(lost), 2 * kPieceBytes);
    ASSERT_EQ(VvSoundBufferRecordings().size(), 2u);
    EXPECT_EQ(VvSoundBufferRecordings()[0].bytes.size(), 2 * kPieceBytes) << "nothing more was heard";

    // Restored: stopped where it stood, its sound gone, usable again.
    VvArmFault(VvFaultPoint::SoundRestore, 0, VvFaultRepeat::OneCall);
    EXPECT_EQ(lost->Restore(), DSERR_BUFFERLOST);
    ExpectLost(lost);
    EXPECT_EQ(lost->Restore(), DS_OK);
    EXPECT_EQ(lost->Restore(), DS_OK) << "a buffer that is not lost needs nothing";
    DWORD status = 99;
    ASSERT_EQ(lost->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    void* p1 = nullptr;
    DWORD b1 = 0;
    ASSERT_EQ(lost->Lock(0, bytes, &p1, &b1, nullptr, nullptr, 0), DS_OK);
    // Copied out while the lock is held, since the pointer is valid only until Unlock. The pattern
    // written earlier must be gone.
    const std::vector<uint8_t> held(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + b1);
    EXPECT_EQ(held, std::vector<uint8_t>(bytes, 0)) << "a restored buffer holds silence";
    ASSERT_EQ(lost->Unlock(p1, b1, nullptr, 0), DS_OK);
    ASSERT_EQ(lost->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // One piece takes the cursor from 16384 to 24576, past byte 24575, so the position set before
    // the loss still signals after the restore.
    VvSoundAdvance(2048);
    EXPECT_EQ(PlayCursor(lost), 3 * kPieceBytes) << "it plays on from where it stood";
    EXPECT_TRUE(Signalled(passed));

    CloseHandle(passed);
    notify->Release();
    lost->Release();
    other->Release();
}

TEST_F(DirectSoundBufferTest, ADeviceLostTakesEveryBufferWithItForGood) {
    const DWORD bytes = 8 * kPieceBytes;
    // The second buffer has another rate and channel count, so the loss is shown for a converted
    // buffer too.
    IDirectSoundBuffer* buffers[2] = {MakeBuffer(ds_, PcmFormat(44100, 2), bytes),
                                      MakeBuffer(ds_, PcmFormat(22050, 1), bytes)};
    for (IDirectSoundBuffer* buffer : buffers) ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Gone at the third piece the device mixes: two pieces of sound, then nothing at all.
    VvArmFault(VvFaultPoint::SoundDeviceLost, 2);
    VvSoundAdvance(4 * 2048);
    EXPECT_EQ(PlayCursor(buffers[0]), 2 * kPieceBytes);
    // 2048 device frames at 44100 Hz use 1024 frames at 22050 Hz. At 2 bytes each that is 2048
    // bytes a piece, or 4096 after two.
    EXPECT_EQ(PlayCursor(buffers[1]), 2 * 1024u * 2) << "half the rate, mono: 1024 frames a piece";
    EXPECT_EQ(VvSoundDeviceRecording().bytes.size(), 2 * kPieceBytes);
    EXPECT_EQ(VvFaultCount(VvFaultPoint::SoundDeviceLost), 1) << "a lost device mixes no more pieces";
    // The fault is disarmed before the next advance, so the silence that follows comes from the
    // lost device itself.
    VvResetFaults();
    VvSoundAdvance(2048);
    EXPECT_EQ(PlayCursor(buffers[0]), 2 * kPieceBytes) << "a device that is gone does not come back";
    for (IDirectSoundBuffer* buffer : buffers) {
        SCOPED_TRACE(buffer == buffers[0] ? "first buffer" : "second buffer");
        ExpectLost(buffer);
        EXPECT_EQ(buffer->Restore(), DSERR_BUFFERLOST) << "nothing to restore it on";
    }
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = bytes;
    WAVEFORMATEX format = PcmFormat(44100, 2);
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* made = reinterpret_cast<IDirectSoundBuffer*>(1);
    // The description is valid, so the refusal is due to the lost device. The pointer starts
    // non-null to show that it is cleared.
    EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &made, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(made, nullptr);
    // Lost buffers still hold their references and must be released, or the live count in TearDown
    // would not reach zero.
    for (IDirectSoundBuffer* buffer : buffers) buffer->Release();
}

}  // namespace
