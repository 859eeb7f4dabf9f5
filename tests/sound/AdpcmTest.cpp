// Tests of the ADPCM library: stream header checks, the frame accounting of each decode, nibble
// order in mono and stereo, the unclamped predictor, and chunked decoding equal to one-shot.
#include "sound/Adpcm.h"
#include "tests/sound/AqdTestStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A 32-byte AQD stream header followed by the given ADPCM bytes.
std::vector<uint8_t> MakeStream(int32_t frames, int32_t flags, int32_t leftPredictor, int32_t rightPredictor,
                                const std::vector<uint8_t>& data, int32_t frequency = 22050) {
    return MakeAqdStream(frames, flags, leftPredictor, rightPredictor, data, frequency);
}

// Readies the library and opens the stream in one step, so tests that use it need no Init of their
// own. The returned record's data pointer leads into the vector passed in, so that vector must
// outlive any decoding with the record. A failed check is reported without stopping the test.
StreamDatas Open(const std::vector<uint8_t>& stream) {
    StreamDatas record{};
    EXPECT_EQ(Adpcm_Init(ADPCM_LIBRARY_VERSION), ADPCM_OK);
    EXPECT_EQ(Adpcm_OpenStream(stream.data(), &record), ADPCM_OK);
    return record;
}

// Compares field by field, so padding bytes play no part. The data pointers are compared as
// addresses, not by the bytes they lead to: two records count as the same only when they stand at
// the same place in the same buffer.
bool SameRecord(const StreamDatas& a, const StreamDatas& b) {
    return a.stereo == b.stereo && a.data == b.data && a.nibblePhase == b.nibblePhase &&
           a.frequency == b.frequency && a.totalFrames == b.totalFrames && a.framesLeft == b.framesLeft &&
           a.leftPredictor == b.leftPredictor && a.rightPredictor == b.rightPredictor &&
           a.leftStepIndex == b.leftStepIndex && a.rightStepIndex == b.rightStepIndex &&
           a.leftStepSize == b.leftStepSize && a.rightStepSize == b.rightStepSize &&
           a.savedByte == b.savedByte;
}

// The decoding rule written out step by step (phase toggles, shifts, clamp of the index only),
// as an independent model of the library's table-driven loop.
void ModelDecodeCode(uint32_t code, int32_t& predictor, int32_t& index, int32_t& step,
                     std::vector<int16_t>& out) {
    // The difference is built from the step with truncating shifts. For step 7 and code 7 it is 0
    // + 7 + 3 + 1 = 11; for step 16 and code 15 it is 2 + 16 + 8 + 4 = 30, then negated because
    // bit 3 is the sign.
    int32_t diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    if (code & 8) diff = -diff;
    // The sum is made in unsigned arithmetic so that it wraps as a 32-bit word; the same sum on
    // signed values would be undefined on overflow.
    predictor = static_cast<int32_t>(static_cast<uint32_t>(predictor) + static_cast<uint32_t>(diff));
    out.push_back(static_cast<int16_t>(predictor & 0xFFFF));
    // The table is indexed by the three magnitude bits, so codes 7 and 15 move the index alike.
    // This comes after the sample is written: a code's own step is the old one, and the new step
    // first counts for the channel's next code.
    index += kAdpcmIndexAdjust[code & 7];
    if (index < 0) index = 0;
    if (index > 88) index = 88;
    step = kAdpcmStepSizes[index];
}

// Advances the record as Adpcm_Decode is expected to, appends the samples to out and returns the
// count of missing frames. Unlike the library it checks nothing: the request must not be negative,
// and the step indices must already lie from 0 to 88.
int32_t ModelDecode(StreamDatas& s, int32_t frames, std::vector<int16_t>& out) {
    int32_t count;
    int32_t missing;
    if (s.framesLeft > frames) {
        count = frames;
        missing = 0;
        s.framesLeft -= frames;
    } else {
        count = s.framesLeft;
        missing = frames - s.framesLeft;
        s.framesLeft = 0;
    }
    // Leaving here keeps the step sizes, phase and data pointer as they were, which matches a
    // library call that decodes nothing.
    if (count == 0) return missing;
    // The steps are looked up from the indices, not taken from the record's step size fields, so a
    // caller that changes an index need not change the size for the model.
    int32_t ls = kAdpcmStepSizes[s.leftStepIndex];
    int32_t rs = kAdpcmStepSizes[s.rightStepIndex];
    for (int32_t f = 0; f < count; ++f) {
        // The phase is toggled before it is tested: going from 0 to 1 fetches a byte and uses its
        // high nibble, going from 1 to 0 uses the low nibble of the byte saved earlier. A mono
        // stream thus fetches at every second frame, and the saved byte carries over between
        // calls.
        s.nibblePhase ^= 1;
        uint32_t code;
        if (s.nibblePhase) {
            s.savedByte = *s.data++;
            code = s.savedByte >> 4;
        } else {
            code = s.savedByte & 15u;
        }
        ModelDecodeCode(code, s.leftPredictor, s.leftStepIndex, ls, out);
        if (s.stereo) {
            // The second toggle brings the phase back to where the frame began, so a stereo stream
            // that starts at phase 0 fetches one new byte for each frame.
            s.nibblePhase ^= 1;
            ModelDecodeCode(s.savedByte & 15u, s.rightPredictor, s.rightStepIndex, rs, out);
        }
    }
    // Both sizes are stored even for mono, where the right one simply follows from the unchanged
    // right index.
    s.leftStepSize = ls;
    s.rightStepSize = rs;
    return missing;
}

}  // namespace

// The library as a process starts with it, whatever ran before in this process.
class AdpcmLibrary : public ::testing::Test {
protected:
    // Whether the library is initialised is state shared by the whole process, and tests that ran
    // earlier may have called Init. Without the reset the checks for the uninitialised state would
    // depend on test order.
    void SetUp() override { Adpcm_Reset(); }
    void TearDown() override { Adpcm_Reset(); }
};

// The record is filled with a non-zero pattern and missing with -7, so a write by a refused call
// would show. The calls with null pointers get the same answer as the others, which shows that the
// initialised check comes before the argument checks.
TEST_F(AdpcmLibrary, OpenAndDecodeReportNotInitialisedBeforeInit) {
    const auto stream = MakeStream(4, 0, 0, 0, {0x12, 0x34});
    StreamDatas record{};
    std::memset(&record, 0x5A, sizeof record);
    const StreamDatas before = record;
    EXPECT_EQ(Adpcm_OpenStream(stream.data(), &record), ADPCM_NOT_INITIALISED);
    EXPECT_EQ(Adpcm_OpenStream(nullptr, nullptr), ADPCM_NOT_INITIALISED);
    int16_t samples[4] = {};
    int16_t* out = samples;
    int32_t missing = -7;
    EXPECT_EQ(Adpcm_Decode(&out, &record, 2, &missing), ADPCM_NOT_INITIALISED);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    EXPECT_EQ(missing, -7);
    EXPECT_EQ(Adpcm_Init(179), ADPCM_BAD_VERSION);
    EXPECT_EQ(Adpcm_OpenStream(stream.data(), &record), ADPCM_NOT_INITIALISED)
        << "a refused Init readies nothing";
}

// A refused version reports its error but does not undo an earlier successful Init, so the stream
// can still be opened after five refusals. A repeated Init with the right version is accepted as
// well.
TEST_F(AdpcmLibrary, InitAcceptsOnlyVersion180AndStaysReadyAfterARefusal) {
    EXPECT_EQ(Adpcm_Init(180), ADPCM_OK);
    EXPECT_EQ(Adpcm_Init(180), ADPCM_OK);
    for (int32_t version : {179, 181, 0, -180, 18}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(Adpcm_Init(version), ADPCM_BAD_VERSION);
    }
    const auto stream = MakeStream(4, 0, 0, 0, {0x12, 0x34});
    StreamDatas record{};
    EXPECT_EQ(Adpcm_OpenStream(stream.data(), &record), ADPCM_OK);
}

TEST(AdpcmOpenStream, FillsTheRecordFromTheHeader) {
    const auto stream = MakeStream(1234, 1, -300, 40000, {0xAB}, 44100);
    StreamDatas record{};
    // Filling the record with a pattern first means that a field OpenStream forgot to set would
    // hold that pattern, not a zero that happens to look right.
    std::memset(&record, 0x5A, sizeof record);
    ASSERT_EQ(Adpcm_Init(180), ADPCM_OK);
    ASSERT_EQ(Adpcm_OpenStream(stream.data(), &record), ADPCM_OK);
    EXPECT_EQ(record.stereo, 1);
    // The record points into the caller's buffer, just past the 32-byte header; the ADPCM bytes
    // are not copied.
    EXPECT_EQ(record.data, stream.data() + 32);
    EXPECT_EQ(record.nibblePhase, 0);
    EXPECT_EQ(record.frequency, 44100);
    EXPECT_EQ(record.totalFrames, 1234);
    EXPECT_EQ(record.framesLeft, 1234);
    EXPECT_EQ(record.leftPredictor, -300);
    EXPECT_EQ(record.rightPredictor, 40000) << "predictors are taken as given, even outside 16 bits";
    EXPECT_EQ(record.leftStepIndex, 0);
    EXPECT_EQ(record.rightStepIndex, 0);
    EXPECT_EQ(record.leftStepSize, 7);
    EXPECT_EQ(record.rightStepSize, 7);
    EXPECT_EQ(record.savedByte, 0);
}

// The negative flags show that the bit is tested, not the sign or the whole value: -2 ends in
// binary 10 and means mono, -1 has all its bits set and means stereo. The streams carry no ADPCM
// bytes, as opening needs just the header.
TEST(AdpcmOpenStream, OnlyBitZeroOfTheFlagsSelectsStereo) {
    struct Case {
        int32_t flags;
        int32_t stereo;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 0}, Case{3, 1}, Case{-2, 0}, Case{-1, 1}}) {
        SCOPED_TRACE(c.flags);
        const auto stream = MakeStream(1, c.flags, 0, 0, {});
        EXPECT_EQ(Open(stream).stereo, c.stereo);
    }
}

TEST(AdpcmOpenStream, EveryByteOfMagicAndVersionIsCheckedAndFailuresLeaveTheRecord) {
    ASSERT_EQ(Adpcm_Init(180), ADPCM_OK);
    for (int offset = 0; offset < 12; ++offset) {
        for (uint8_t replacement : {uint8_t{0}, uint8_t{'x'}}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " byte " << int(replacement));
            auto stream = MakeStream(8, 0, 0, 0, {0x11});
            // When the header byte already equals the replacement, 'y' is written instead. Without
            // this the header would stay valid at that offset and the expected refusal would not
            // come.
            stream[offset] = stream[offset] == replacement ? uint8_t{'y'} : replacement;
            StreamDatas record{};
            std::memset(&record, 0x5A, sizeof record);
            const StreamDatas before = record;
            // Offsets 0 to 7 hold the magic and 8 to 11 the version, and each part has its own
            // error code.
            EXPECT_EQ(Adpcm_OpenStream(stream.data(), &record),
                      offset < 8 ? ADPCM_BAD_MAGIC : ADPCM_BAD_STREAM_VERSION);
            EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
        }
    }
    // A lower-case magic is a different magic.
    auto stream = MakeStream(8, 0, 0, 0, {});
    std::memcpy(stream.data(), "tarn_aqd", 8);
    StreamDatas record{};
    EXPECT_EQ(Adpcm_OpenStream(stream.data(), &record), ADPCM_BAD_MAGIC);
}

TEST(AdpcmOpenStream, NullArguments) {
    ASSERT_EQ(Adpcm_Init(180), ADPCM_OK);
    const auto stream = MakeStream(8, 0, 0, 0, {});
    StreamDatas record{};
    EXPECT_EQ(Adpcm_OpenStream(nullptr, &record), ADPCM_NULL_ARGUMENT);
    EXPECT_EQ(Adpcm_OpenStream(nullptr, nullptr), ADPCM_NULL_ARGUMENT) << "the header is checked first";
    EXPECT_EQ(Adpcm_OpenStream(stream.data(), nullptr), ADPCM_NULL_STREAM);
}

// The checks have an order: the output first, both as a null pointer and as a pointer to null,
// then the record. A refusal comes before any result is stored, so missing keeps its -7 and the
// caller must look at the status before using it.
TEST(AdpcmDecode, NullArgumentsLeaveEverythingUntouched) {
    const auto stream = MakeStream(8, 0, 0, 0, {0x12, 0x34, 0x56, 0x78});
    StreamDatas record = Open(stream);
    const StreamDatas before = record;
    int16_t* nullOut = nullptr;
    int16_t samples[8] = {};
    int16_t* out = samples;
    int32_t missing = -7;
    EXPECT_EQ(Adpcm_Decode(nullptr, &record, 2, &missing), ADPCM_NULL_OUTPUT);
    EXPECT_EQ(Adpcm_Decode(&nullOut, &record, 2, &missing), ADPCM_NULL_OUTPUT);
    EXPECT_EQ(Adpcm_Decode(&nullOut, nullptr, 2, &missing), ADPCM_NULL_OUTPUT) << "output is checked first";
    EXPECT_EQ(Adpcm_Decode(&out, nullptr, 2, &missing), ADPCM_NULL_ARGUMENT);
    EXPECT_TRUE(SameRecord(record, before));
    EXPECT_EQ(out, samples);
    EXPECT_EQ(missing, -7);
}

// Whether bytes are needed depends on the phase as well as on the request. In mono at phase 1 the
// first frame comes from the saved byte, so one frame needs no fetch and two frames need one; a
// request for nothing, or a stream with nothing left, needs none.
TEST(AdpcmDecode, ANullDataPointerIsRefusedOnlyWhenBytesMustBeFetched) {
    const auto stream = MakeStream(8, 0, 0, 0, {0x12, 0x34, 0x56, 0x78});
    int16_t samples[8] = {};
    int32_t missing = -1;
    struct Case {
        int32_t stereo;
        int32_t phase;
        int32_t framesLeft;
        int32_t wanted;
        int32_t status;
    };
    const Case cases[] = {
        {0, 0, 8, 1, ADPCM_NULL_ARGUMENT},  // a fetch is needed
        {1, 0, 8, 1, ADPCM_NULL_ARGUMENT},
        {0, 1, 8, 2, ADPCM_NULL_ARGUMENT},  // the pending nibble, then a fetch
        {0, 1, 8, 1, ADPCM_OK},             // only the pending nibble: no fetch
        {0, 0, 8, 0, ADPCM_OK},             // nothing wanted
        {1, 0, 0, 4, ADPCM_OK},             // nothing left: all missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stereo " << c.stereo << " phase " << c.phase << " left "
                                        << c.framesLeft << " wanted " << c.wanted);
        StreamDatas record = Open(stream);
        record.stereo = c.stereo;
        // Setting the phase to 1 by hand makes the saved byte count as half used. Opening left
        // that byte at 0, so the pending nibble is code 0.
        record.nibblePhase = c.phase;
        record.framesLeft = c.framesLeft;
        record.data = nullptr;
        const StreamDatas before = record;
        int16_t* out = samples;
        EXPECT_EQ(Adpcm_Decode(&out, &record, c.wanted, &missing), c.status);
        if (c.status != ADPCM_OK) {
            // The refusal is all or nothing: in the case with a pending nibble and two frames
            // wanted, even the first frame, which could be decoded, is not taken, and the phase
            // stays at 1.
            EXPECT_TRUE(SameRecord(record, before));
        }
    }
}

TEST(AdpcmDecode, RequestsAreCutToTheFramesLeft) {
    struct Case {
        int32_t framesLeft;
        int32_t wanted;
        int32_t decoded;
        int32_t missing;
        int32_t leftAfter;
    };
    const Case cases[] = {
        {0, 5, 0, 5, 0},   // an exhausted stream writes nothing and reports all missing
        {6, 6, 6, 0, 0},   // exactly the frames left
        {6, 0, 0, 0, 6},   // a request for nothing changes nothing
        {6, 4, 4, 0, 2},   // fewer than left
        {6, 9, 6, 3, 0},   // more than left: the rest is missing
        {6, -3, 0, 0, 6},  // a negative request is a request for nothing
    };
    for (const Case& c : cases) {
        for (int32_t flags : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                         << "left " << c.framesLeft << " wanted " << c.wanted << " flags " << flags);
            const auto stream = MakeStream(c.framesLeft, flags, 100, -100, RandomBytes(16, 7));
            StreamDatas record = Open(stream);
            const StreamDatas before = record;
            // The buffer is larger than any case needs and filled with a marker, so a sample
            // written past the decoded frames can be seen.
            std::vector<int16_t> samples(64, 0x7777);
            int16_t* out = samples.data();
            int32_t missing = -1;
            ASSERT_EQ(Adpcm_Decode(&out, &record, c.wanted, &missing), ADPCM_OK);
            const int32_t channels = flags + 1;
            EXPECT_EQ(missing, c.missing);
            EXPECT_EQ(record.framesLeft, c.leftAfter);
            // The output pointer moves by samples, not frames: six decoded stereo frames move it
            // by twelve.
            EXPECT_EQ(out - samples.data(), c.decoded * channels);
            EXPECT_EQ(samples[c.decoded * channels], 0x7777) << "nothing written past the decoded frames";
            if (c.decoded == 0) {
                // With no frame decoded, the data pointer, phase, predictors and steps must be
                // exactly as before; only the count of frames left is set from the table.
                StreamDatas expected = before;
                expected.framesLeft = c.leftAfter;
                EXPECT_TRUE(SameRecord(record, expected));
            }
            // The next request past the end reports all its frames missing.
            if (c.leftAfter == 0) {
                ASSERT_EQ(Adpcm_Decode(&out, &record, 3, &missing), ADPCM_OK);
                EXPECT_EQ(missing, 3);
            }
        }
    }
}

// The high nibble of 0x7F is decoded first. Both codes add 8 to the index because their magnitude
// bits are equal, and 11 - 30 gives the -19 left in the predictor. One byte holds both codes, so
// the data pointer ends one past the header.
TEST(AdpcmDecode, KnownCodesGiveKnownSamples) {
    // Codes 7 then 15 from step 7: +11 (index 8, step 16), then -(2+16+8+4) (index 16, step 34).
    const auto stream = MakeStream(2, 0, 0, 0, {0x7F});
    StreamDatas record = Open(stream);
    int16_t samples[2] = {};
    int16_t* out = samples;
    int32_t missing = -1;
    ASSERT_EQ(Adpcm_Decode(&out, &record, 2, &missing), ADPCM_OK);
    EXPECT_EQ(samples[0], 11);
    EXPECT_EQ(samples[1], -19);
    EXPECT_EQ(record.leftPredictor, -19);
    EXPECT_EQ(record.leftStepIndex, 16);
    EXPECT_EQ(record.leftStepSize, 34);
    EXPECT_EQ(record.data, stream.data() + 33);
}

// Three frames are asked of a stream that has two, so one is missing and there is nowhere to
// report it. The caller can still learn what was decoded from how far the output pointer moved.
TEST(AdpcmDecode, ANullMissingCountIsNotWanted) {
    const auto stream = MakeStream(2, 0, 0, 0, {0x7F});
    StreamDatas record = Open(stream);
    int16_t samples[3] = {0, 0, 0x4444};
    int16_t* out = samples;
    ASSERT_EQ(Adpcm_Decode(&out, &record, 3, nullptr), ADPCM_OK);
    EXPECT_EQ(out, samples + 2);
    EXPECT_EQ(samples[1], -19);
    EXPECT_EQ(samples[2], 0x4444);
    EXPECT_EQ(record.framesLeft, 0);
}

TEST(AdpcmDecode, MonoCarriesAPendingLowNibbleIntoTheNextCall) {
    const auto stream = MakeStream(4, 0, 0, 0, {0x12, 0x34});
    StreamDatas record = Open(stream);
    int16_t samples[4] = {};
    int16_t* out = samples;
    int32_t missing = -1;
    ASSERT_EQ(Adpcm_Decode(&out, &record, 1, &missing), ADPCM_OK);
    EXPECT_EQ(record.nibblePhase, 1);
    EXPECT_EQ(record.savedByte, 0x12);
    // The data pointer moves when the byte is fetched, not when its low nibble is used, so it
    // already stands past a byte that is still half pending. The saved byte is what the next call
    // relies on.
    EXPECT_EQ(record.data, stream.data() + 33);
    ASSERT_EQ(Adpcm_Decode(&out, &record, 2, &missing), ADPCM_OK);
    EXPECT_EQ(record.nibblePhase, 1) << "low nibble of 0x12, then high nibble of 0x34";
    EXPECT_EQ(record.savedByte, 0x34);
    EXPECT_EQ(record.data, stream.data() + 34);
    ASSERT_EQ(Adpcm_Decode(&out, &record, 1, &missing), ADPCM_OK);
    EXPECT_EQ(record.nibblePhase, 0);
    EXPECT_EQ(record.data, stream.data() + 34) << "the last low nibble needs no fetch";

    // Codes 1, 2, 3, 4 decoded one after another from the initial state.
    StreamDatas model{};
    const auto modelStream = MakeStream(4, 0, 0, 0, {0x12, 0x34});
    // This calls OpenStream directly and relies on the Open above having initialised the library.
    ASSERT_EQ(Adpcm_OpenStream(modelStream.data(), &model), ADPCM_OK);
    std::vector<int16_t> expected;
    ModelDecode(model, 4, expected);
    EXPECT_EQ(std::vector<int16_t>(samples, samples + 4), expected);
}

TEST(AdpcmDecode, StereoTakesOneBytePerFrameLeftFromTheHighNibble) {
    // Left codes 7, 0; right codes 0, 7: the two channels keep separate state.
    const auto stream = MakeStream(2, 1, 1000, -1000, {0x70, 0x07});
    StreamDatas record = Open(stream);
    int16_t samples[5] = {0, 0, 0, 0, 0x5555};
    int16_t* out = samples;
    int32_t missing = -1;
    ASSERT_EQ(Adpcm_Decode(&out, &record, 2, &missing), ADPCM_OK);
    EXPECT_EQ(out, samples + 4);
    EXPECT_EQ(record.data, stream.data() + 34);
    EXPECT_EQ(record.nibblePhase, 0);
    // Left: +11 (index 8, step 16), then code 0 at step 16: +2. Right: code 0 at step 7: +0,
    // then code 7 at step 7: +11.
    EXPECT_EQ(samples[0], 1011);
    EXPECT_EQ(samples[1], -1000);
    EXPECT_EQ(samples[2], 1013);
    EXPECT_EQ(samples[3], -989);
    EXPECT_EQ(samples[4], 0x5555);
    // The left index goes from 0 to 8 with code 7, then down to 7 with code 0. The right one would
    // go to -1 with code 0, is held at 0, and then reaches 8 with code 7, which is why its step
    // was still 7 for that code.
    EXPECT_EQ(record.leftStepIndex, 7);
    EXPECT_EQ(record.rightStepIndex, 8);
    EXPECT_EQ(record.rightStepSize, 16);
}

TEST(AdpcmDecode, PredictorIsNeverClampedAndTheSampleIsItsLow16Bits) {
    // From 32767: code 1 adds 1 (written as -32768), code 0 adds 0, code 9 subtracts 1.
    const auto stream = MakeStream(3, 0, 32767, 0, {0x10, 0x90});
    StreamDatas record = Open(stream);
    int16_t samples[3] = {};
    int16_t* out = samples;
    int32_t missing = -1;
    ASSERT_EQ(Adpcm_Decode(&out, &record, 2, &missing), ADPCM_OK);
    EXPECT_EQ(samples[0], -32768);
    EXPECT_EQ(samples[1], -32768);
    EXPECT_EQ(record.leftPredictor, 32768);
    ASSERT_EQ(Adpcm_Decode(&out, &record, 1, &missing), ADPCM_OK);
    // The predictor is 32768 here although the last sample was written as -32768, and 32768 - 1
    // gives 32767. A predictor clamped to 32767 would give 32766 instead, and one taken back from
    // the written sample would give 32767 by wrapping but leave a different record.
    EXPECT_EQ(samples[2], 32767) << "decoding continues from the unclamped predictor";

    // The predictor wraps as a 32-bit word too: INT32_MAX + 11.
    const auto edge = MakeStream(1, 0, INT32_MAX, 0, {0x70});
    // The record now points into another stream, so the output pointer is set back to the start of
    // the samples too.
    record = Open(edge);
    out = samples;
    ASSERT_EQ(Adpcm_Decode(&out, &record, 1, &missing), ADPCM_OK);
    EXPECT_EQ(record.leftPredictor, static_cast<int32_t>(0x7FFFFFFFu + 11u));
    EXPECT_EQ(samples[0], 10) << "low 16 bits of 0x8000000A";
}

TEST(AdpcmDecode, StepIndexStaysInsideTheTable) {
    // At index 0, codes 0 to 3 (and 8 to 11) keep it at 0.
    const auto low = MakeStream(8, 0, 0, 0, {0x01, 0x23, 0x89, 0xAB});
    StreamDatas record = Open(low);
    std::vector<int16_t> samples(8);
    int16_t* out = samples.data();
    int32_t missing = -1;
    for (int i = 0; i < 8; ++i) {
        // Decoding one frame at a time lets the index be checked after each code, not just at the
        // end, where a brief excursion could have been corrected.
        ASSERT_EQ(Adpcm_Decode(&out, &record, 1, &missing), ADPCM_OK);
        EXPECT_EQ(record.leftStepIndex, 0);
        EXPECT_EQ(record.leftStepSize, 7);
    }
    // Eleven codes 7 take the index to 88; codes 4 to 7 then keep it there.
    std::vector<uint8_t> data(6, 0x77);
    data.push_back(0x45);
    data.push_back(0x67);
    data.push_back(0xCD);
    data.push_back(0xEF);
    const auto high = MakeStream(20, 0, 0, 0, data);
    record = Open(high);
    samples.assign(20, 0);
    // Resizing the vector may have moved its storage, so the output pointer must be taken again.
    out = samples.data();
    ASSERT_EQ(Adpcm_Decode(&out, &record, 11, &missing), ADPCM_OK);
    EXPECT_EQ(record.leftStepIndex, 88);
    EXPECT_EQ(record.leftStepSize, 32767);
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(Adpcm_Decode(&out, &record, 1, &missing), ADPCM_OK);
        EXPECT_EQ(record.leftStepIndex, 88);
        EXPECT_EQ(record.leftStepSize, 32767);
    }
}

// The seeds are fixed, so a failing trial can be repeated. Even trials are mono and odd ones
// stereo, and requests run from 0 to 96 frames, which covers empty requests and mono calls that
// end in the middle of a byte.
TEST(AdpcmDecode, MatchesTheStepByStepRuleOnRandomStreamsAndRequests) {
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 200; ++trial) {
        const int32_t flags = trial & 1;
        const int32_t frames = static_cast<int32_t>(rng() % 3000);
        const auto data = RandomBytes(static_cast<size_t>(frames) + 16, static_cast<uint32_t>(trial));
        const int32_t lp = static_cast<int32_t>(rng() % 65536) - 32768;
        const int32_t rp = static_cast<int32_t>(rng() % 65536) - 32768;
        const auto stream = MakeStream(frames, flags, lp, rp, data);
        SCOPED_TRACE(testing::Message() << "trial " << trial << " frames " << frames << " flags " << flags);
        StreamDatas record = Open(stream);
        // The model starts as a copy, so both records read the same buffer and their data pointers
        // can be compared directly. Both hold their own state from here on.
        StreamDatas model = record;
        std::vector<int16_t> got(static_cast<size_t>(frames + 600) * 2);
        std::vector<int16_t> want;
        int16_t* out = got.data();
        int32_t total = 0;
        // The loop ends once the requests exceed the stream by at least 100 frames. As one request
        // is at most 96, the last one starts past the end, so a wholly missing request is tried in
        // every trial.
        while (total < frames + 100) {
            const int32_t request = static_cast<int32_t>(rng() % 97);
            int32_t missing = -1;
            ASSERT_EQ(Adpcm_Decode(&out, &record, request, &missing), ADPCM_OK);
            // ModelDecode has side effects: it moves the model on and appends to want. It must run
            // exactly once for each library call, and before the two records are compared.
            EXPECT_EQ(missing, ModelDecode(model, request, want));
            ASSERT_TRUE(SameRecord(record, model));
            total += request;
        }
        ASSERT_EQ(out - got.data(), static_cast<ptrdiff_t>(want.size()));
        // The buffer was made larger than the stream can fill, so the unused tail is dropped
        // before the vectors are compared.
        got.resize(want.size());
        EXPECT_EQ(got, want);
    }
}

// Decoding a stream in two calls split at any frame gives exactly the samples and the final
// record of decoding it in one call, for a mono and a stereo stream.
TEST(AdpcmDecode, ChunkedDecodeEqualsOneShotForEverySplitPoint) {
    for (int32_t flags : {0, 1}) {
        const int32_t frames = 41;
        const auto stream = MakeStream(frames, flags, -5000, 7000, RandomBytes(48, 99 + flags));
        const int32_t channels = flags + 1;
        StreamDatas whole = Open(stream);
        std::vector<int16_t> reference(static_cast<size_t>(frames * channels));
        int16_t* out = reference.data();
        int32_t missing = -1;
        ASSERT_EQ(Adpcm_Decode(&out, &whole, frames, &missing), ADPCM_OK);
        ASSERT_EQ(missing, 0);
        // The splits 0 and 41 make one of the two calls empty. In mono an odd split leaves a low
        // nibble pending for the second call, and since 41 is odd, the whole decode also ends with
        // one pending, which the record comparison covers.
        for (int32_t split = 0; split <= frames; ++split) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << " split " << split);
            StreamDatas record = Open(stream);
            std::vector<int16_t> got(reference.size());
            out = got.data();
            ASSERT_EQ(Adpcm_Decode(&out, &record, split, &missing), ADPCM_OK);
            ASSERT_EQ(Adpcm_Decode(&out, &record, frames - split, &missing), ADPCM_OK);
            EXPECT_EQ(missing, 0);
            EXPECT_EQ(got, reference);
            EXPECT_TRUE(SameRecord(record, whole));
        }
    }
}

// The engine's way: each chunk's bytes arrive in a buffer of their own, the data pointer is set
// to it, and a mono chunk of n bytes is asked for 2n frames, a stereo one for n.
TEST(AdpcmDecode, ChunksInSeparateBuffersDecodeAsOneStream) {
    for (int32_t flags : {0, 1}) {
        const int32_t channels = flags + 1;
        const std::vector<int32_t> chunkBytes = {5, 1, 17, 3, 8, 30};
        int32_t bytes = 0;
        for (int32_t n : chunkBytes) bytes += n;
        // The chunks add up to 64 bytes, so there are 128 - 3 = 125 mono frames or 64 - 3 = 61
        // stereo frames. The last chunk then asks for 60 frames with 57 left, or 30 with 27 left.
        const int32_t frames = bytes * 2 / channels - 3;  // ends inside the last chunk
        const auto data = RandomBytes(static_cast<size_t>(bytes), 5 + flags);
        const auto stream = MakeStream(frames, flags, 0, 0, data);
        SCOPED_TRACE(flags);

        StreamDatas whole = Open(stream);
        std::vector<int16_t> reference(static_cast<size_t>(frames * channels));
        int16_t* out = reference.data();
        int32_t missing = -1;
        ASSERT_EQ(Adpcm_Decode(&out, &whole, frames, &missing), ADPCM_OK);

        StreamDatas record = Open(stream);
        std::vector<int16_t> got;
        int32_t offset = 0;
        int32_t totalMissing = 0;
        for (int32_t n : chunkBytes) {
            std::vector<uint8_t> chunk(data.begin() + offset, data.begin() + offset + n);
            offset += n;
            // The pointer is replaced before every decode because the previous chunk's vector no
            // longer exists. The rest of the record, with its predictors and steps, carries on.
            // Asking for all the frames a chunk holds brings a mono stream back to phase 0, so the
            // next byte comes from the new buffer.
            record.data = chunk.data();
            const int32_t want = n * 2 / channels;
            std::vector<int16_t> block(static_cast<size_t>(want * channels));
            out = block.data();
            ASSERT_EQ(Adpcm_Decode(&out, &record, want, &missing), ADPCM_OK);
            totalMissing += missing;
            // The block is cut to the samples really written. Otherwise the last one would add
            // three frames of zeros that the reference does not have.
            block.resize(static_cast<size_t>(out - block.data()));
            got.insert(got.end(), block.begin(), block.end());
        }
        EXPECT_EQ(totalMissing, 3);
        EXPECT_EQ(got, reference);
    }
}

// A negative frame count in the header announces no sound: the stream has no frames, so every
// decode writes nothing and reports all its frames missing, and the missing count of a request
// can never overflow (INT_MIN would overflow frames - framesLeft).
TEST(AdpcmOpenStream, ANegativeFrameCountIsAStreamOfNoFrames) {
    for (int32_t count : {-1, -2, -47040, INT32_MIN + 1, INT32_MIN}) {
        for (int32_t flags : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "count " << count << " flags " << flags);
            const auto stream = MakeStream(count, flags, 100, -100, RandomBytes(16, 3));
            StreamDatas record = Open(stream);
            EXPECT_EQ(record.framesLeft, 0);
            // The total is set to 0 as well, so it does not show the header's negative number.
            EXPECT_EQ(record.totalFrames, 0);
            std::vector<int16_t> samples(64, 0x7777);
            int16_t* out = samples.data();
            for (int32_t wanted : {0, 1, 16, INT32_MAX}) {
                int32_t missing = -1;
                ASSERT_EQ(Adpcm_Decode(&out, &record, wanted, &missing), ADPCM_OK);
                // With no frames left the missing count is simply the request, so even INT32_MAX
                // is reported without overflow.
                EXPECT_EQ(missing, wanted);
                EXPECT_EQ(out, samples.data()) << "nothing written";
                EXPECT_EQ(record.framesLeft, 0);
            }
            EXPECT_EQ(samples[0], 0x7777);
        }
    }
}

// A record whose frames left were set negative from outside has no frames left: the request is
// all missing, nothing is written, and the count becomes 0.
TEST(AdpcmDecode, NegativeFramesLeftSetFromOutsideMeanNoFramesLeft) {
    for (int32_t left : {-1, -5, INT32_MIN}) {
        for (int32_t flags : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "left " << left << " flags " << flags);
            const auto stream = MakeStream(8, flags, 0, 0, RandomBytes(16, 4));
            StreamDatas record = Open(stream);
            record.framesLeft = left;
            int16_t samples[4] = {0x1111, 0x1111, 0x1111, 0x1111};
            int16_t* out = samples;
            // The request for 3 is the one that meets the negative count. It stores 0, so the
            // second request starts from a normal exhausted stream. Subtracting INT32_MIN from 3
            // would not fit in 32 bits, so the count has to be treated as 0 before the
            // subtraction.
            for (int32_t wanted : {3, INT32_MAX}) {
                int32_t missing = -1;
                ASSERT_EQ(Adpcm_Decode(&out, &record, wanted, &missing), ADPCM_OK);
                EXPECT_EQ(missing, wanted);
                EXPECT_EQ(record.framesLeft, 0);
            }
            EXPECT_EQ(out, samples);
            EXPECT_EQ(samples[0], 0x1111);
        }
    }
}

// Step indices set in the record from outside, below 0 or above 88, decode exactly as 0 and 88:
// the same samples, the same record afterwards (indices and step sizes back in the table).
TEST(AdpcmDecode, StepIndicesOutsideTheTableDecodeExactlyAsTheNearestEnd) {
    struct Case {
        int32_t index;
        int32_t asIndex;
    };
    const Case cases[] = {{-1, 0}, {-88, 0}, {INT32_MIN, 0}, {89, 88}, {1000, 88}, {INT32_MAX, 88}};
    const auto data = RandomBytes(40, 11);
    for (int32_t flags : {0, 1}) {
        for (const Case& left : cases) {
            for (const Case& right : cases) {
                SCOPED_TRACE(testing::Message()
                             << "flags " << flags << " left " << left.index << " right " << right.index);
                // The header announces 60 frames, but the 40 bytes hold just 40 stereo frames. The
                // test stays within them by decoding 7 + 30 = 37 frames.
                const auto stream = MakeStream(60, flags, 1000, -1000, data);
                StreamDatas outside = Open(stream);
                StreamDatas inside = outside;
                outside.leftStepIndex = left.index;
                outside.rightStepIndex = right.index;
                inside.leftStepIndex = left.asIndex;
                inside.rightStepIndex = right.asIndex;
                // The step sizes are set to match in this record alone; the other keeps the 7 it
                // was opened with. Equal samples then show that the library takes its step from
                // the index, not from the stored size.
                inside.leftStepSize = kAdpcmStepSizes[left.asIndex];
                inside.rightStepSize = kAdpcmStepSizes[right.asIndex];
                std::vector<int16_t> got(120, 0), want(120, 0);
                int16_t* gotOut = got.data();
                int16_t* wantOut = want.data();
                int32_t missing = -1;
                // Two calls, so the second starts from what the first stored back.
                for (int32_t frames : {7, 30}) {
                    // The first call's 7 frames end a mono stream in the middle of a byte, so the
                    // second also starts with a pending nibble.
                    ASSERT_EQ(Adpcm_Decode(&gotOut, &outside, frames, &missing), ADPCM_OK);
                    ASSERT_EQ(Adpcm_Decode(&wantOut, &inside, frames, &missing), ADPCM_OK);
                }
                EXPECT_EQ(got, want);
                // The right channel is compared for mono streams too, so its index and step size
                // must be brought back into the table even though no right sample is decoded.
                EXPECT_TRUE(SameRecord(outside, inside));
                // And equal to the step-by-step rule from the clamped indices.
                StreamDatas model = Open(stream);
                model.leftStepIndex = left.asIndex;
                model.rightStepIndex = right.asIndex;
                std::vector<int16_t> modelled;
                ModelDecode(model, 37, modelled);
                // The 37 frames give 37 or 74 samples, while the library's buffers hold 120 with
                // zeros in the part not written. Padding the model's output with zeros makes the
                // vectors comparable, and also checks that this tail stayed untouched.
                modelled.resize(want.size(), 0);
                EXPECT_EQ(want, modelled);
            }
        }
    }
}
