// Tests of ChunkBuffer: storage sizes and growth, event creation and its failure, release, and
// fills straight from the movie stream, including a chunk larger than the buffer and a last
// chunk whose fill bytes are missing at the end of the file.
#include "buffers/ChunkBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "buffers/ChunkRing.h"
#include "platform/testhooks/Faults.h"
#include "platform/testhooks/TestHooks.h"
#include "tests/buffers/BuffersTestSupport.h"

using vvbuffers::IsSet;
using vvbuffers::MovieFile;
using vvbuffers::Payload;

TEST(ChunkBuffer, StartsEmpty) {
    ChunkBuffer buffer;
    EXPECT_EQ(buffer.storage, nullptr);
    EXPECT_EQ(buffer.capacity, 0);
    EXPECT_EQ(buffer.length, 0);
    EXPECT_EQ(buffer.flags, 0u);
    EXPECT_EQ(buffer.writeStop, nullptr);
    EXPECT_EQ(buffer.emptyEvent, nullptr);
    EXPECT_EQ(buffer.readStop, nullptr);
    EXPECT_EQ(buffer.filledEvent, nullptr);
    EXPECT_EQ(buffer.remaining, 0);
    EXPECT_EQ(buffer.cursor, nullptr);
    buffer.Free();  // safe on an empty buffer
    buffer.Free();
}

TEST(ChunkBuffer, ReserveRoundsUpToMultiplesOf4AndKeepsEveryCapacityByte) {
    struct Case {
        int32_t startCapacity;  // from Allocate; 0: no storage
        int32_t reserve;
        int32_t capacity;
        bool samePointer;
    };
    const Case cases[] = {
        {0, 1, 4, false}, {0, 13, 16, false}, {16, 16, 16, true}, {16, 17, 20, false},       {0, 0, 0, true},
        {0, -5, 0, true}, {6, 7, 8, false},   {6, 4, 6, true},    {1740, 1741, 1744, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.startCapacity << " Reserve(" << c.reserve << ")");
        ChunkBuffer buffer;
        ASSERT_EQ(buffer.Allocate(c.startCapacity), OK);
        const auto bytes = Payload(static_cast<size_t>(c.startCapacity), 3);
        if (c.startCapacity) std::memcpy(buffer.storage, bytes.data(), bytes.size());
        // length, remaining and cursor describe less than the capacity: Reserve copies all.
        buffer.length = 3;
        buffer.remaining = 2;
        uint8_t* const oldStorage = buffer.storage;
        buffer.cursor = oldStorage;
        ASSERT_EQ(buffer.Reserve(c.reserve), OK);
        EXPECT_EQ(buffer.capacity, c.capacity);
        EXPECT_EQ(buffer.storage == oldStorage, c.samePointer);
        if (c.startCapacity) {
            EXPECT_EQ(std::memcmp(buffer.storage, bytes.data(), bytes.size()), 0);
        }
        if (c.capacity) {
            EXPECT_EQ(buffer.flags & CHUNK_OWNS_STORAGE, CHUNK_OWNS_STORAGE);
        }
        EXPECT_EQ(buffer.length, 3);
        EXPECT_EQ(buffer.remaining, 2);
        EXPECT_EQ(buffer.cursor, oldStorage) << "the cursor is not touched";
        if (c.capacity > c.startCapacity) std::memset(buffer.storage, 0xEE, static_cast<size_t>(c.capacity));
        buffer.Free();
    }
}

TEST(ChunkBuffer, ReserveTooLargeFailsAndLeavesTheBuffer) {
    ChunkBuffer buffer;
    ASSERT_EQ(buffer.Allocate(8), OK);
    uint8_t* const storage = buffer.storage;
    for (int32_t n : {INT32_MAX, INT32_MAX - 2}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(buffer.Reserve(n), ERR_NO_MEMORY) << "rounded up it is beyond 32 bits";
        EXPECT_EQ(buffer.storage, storage);
        EXPECT_EQ(buffer.capacity, 8);
    }
}

TEST(ChunkBuffer, AllocateGivesExactSizeFreshStorageAndEvents) {
    ChunkBuffer buffer;
    ASSERT_EQ(buffer.Allocate(1740), OK);
    EXPECT_EQ(buffer.capacity, 1740) << "not raised to a multiple of 4";
    EXPECT_NE(buffer.storage, nullptr);
    EXPECT_EQ(buffer.flags, CHUNK_OWNS_STORAGE);
    EXPECT_TRUE(IsSet(buffer.emptyEvent));
    EXPECT_FALSE(IsSet(buffer.filledEvent));
    std::memset(buffer.storage, 1, 1740);
    buffer.length = 100;
    const HANDLE empty = buffer.emptyEvent;
    ASSERT_EQ(buffer.Allocate(10), OK);  // releases the first storage (the leak checker would see it)
    EXPECT_EQ(buffer.capacity, 10);
    EXPECT_EQ(buffer.length, 0);
    EXPECT_EQ(buffer.emptyEvent, empty);
    ASSERT_EQ(buffer.Allocate(0), OK);
    EXPECT_EQ(buffer.storage, nullptr);
    EXPECT_EQ(buffer.capacity, 0);
    EXPECT_EQ(buffer.flags, 0u);
    EXPECT_EQ(buffer.Allocate(-1), ERR_NO_MEMORY);
    EXPECT_EQ(buffer.storage, nullptr);
    EXPECT_EQ(buffer.capacity, 0);
}

TEST(ChunkBuffer, AllocateZeroMakesEventsOnceAndKeepsTheirStates) {
    ChunkBuffer buffer;
    ASSERT_EQ(buffer.Allocate(0), OK);
    EXPECT_EQ(buffer.storage, nullptr);
    ASSERT_NE(buffer.emptyEvent, nullptr);
    ASSERT_NE(buffer.filledEvent, nullptr);
    // Turn the states round, then allocate again: same events, same states.
    ResetEvent(buffer.emptyEvent);
    SetEvent(buffer.filledEvent);
    const HANDLE empty = buffer.emptyEvent;
    const HANDLE filled = buffer.filledEvent;
    ASSERT_EQ(buffer.Allocate(0), OK);
    EXPECT_EQ(buffer.emptyEvent, empty);
    EXPECT_EQ(buffer.filledEvent, filled);
    EXPECT_FALSE(IsSet(buffer.emptyEvent));
    EXPECT_TRUE(IsSet(buffer.filledEvent));
}

TEST(ChunkBuffer, FailedEventCreationIsReportedAndItsWaitsReportAStop) {
    struct Case {
        int successes;  // event creations that succeed before they fail
        bool filledMade;
        bool emptyMade;
    };
    for (const Case c : {Case{0, false, false}, Case{1, true, false}}) {
        SCOPED_TRACE(c.successes);
        ChunkBuffer buffer;
        VvArmFault(VvFaultPoint::CreateEvent, c.successes);
        const ResultCode result = buffer.Allocate(16);
        VvResetFaults();
        EXPECT_EQ(result, ERR_EVENT_CREATE);
        EXPECT_EQ(buffer.capacity, 16) << "the storage is kept";
        EXPECT_EQ(buffer.filledEvent != nullptr, c.filledMade);
        EXPECT_EQ(buffer.emptyEvent != nullptr, c.emptyMade);
        const HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        EXPECT_EQ(buffer.WaitEmpty(stop), RING_WAIT_STOP) << "returns at once instead of waiting for ever";
        if (!c.filledMade) {
            EXPECT_EQ(buffer.WaitFilled(stop), RING_WAIT_STOP);
        }
        // A later Allocate makes what is missing.
        EXPECT_EQ(buffer.Allocate(0), OK);
        EXPECT_TRUE(IsSet(buffer.emptyEvent));
        EXPECT_EQ(buffer.WaitEmpty(stop), RING_WAIT_READY);
        CloseHandle(stop);
    }
}

TEST(ChunkBuffer, FreeReleasesStorageAndEventsButNotTheCursor) {
    ChunkBuffer buffer;
    ASSERT_EQ(buffer.Allocate(32), OK);
    buffer.length = 5;
    buffer.remaining = 5;
    buffer.cursor = buffer.storage + 1;
    uint8_t* const cursor = buffer.cursor;
    buffer.Free();
    EXPECT_EQ(buffer.storage, nullptr);
    EXPECT_EQ(buffer.capacity, 0);
    EXPECT_EQ(buffer.length, 0);
    EXPECT_EQ(buffer.flags, 0u);
    EXPECT_EQ(buffer.emptyEvent, nullptr);
    EXPECT_EQ(buffer.filledEvent, nullptr);
    EXPECT_EQ(buffer.remaining, 5);
    EXPECT_EQ(buffer.cursor, cursor);
    buffer.Free();
}

namespace {

// A movie of one frame with a sound chunk of 6 bytes (fill not counted), a video chunk of 10
// bytes (fill counted, padCount 2) and a sound chunk of 13 bytes, the last data of the movie.
std::vector<uint8_t> ThreeChunkMovie() {
    MovieWriter writer;
    writer.BeginFrame();
    writer.AddChunk(CHUNK_TAG_AA, Payload(6, 1), ChunkPadding::Uncounted);
    writer.AddChunk(CHUNK_TAG_IV, Payload(10, 2), ChunkPadding::Counted);
    writer.AddChunk(CHUNK_TAG_BB, Payload(13, 3), ChunkPadding::Uncounted);
    writer.EndFrame();
    return writer.Finish();
}

}  // namespace

TEST(ChunkBuffer, FillFromStreamReadsTheStoredSizeAndPublishesTheDataSize) {
    MovieFile file(ThreeChunkMovie());
    MovieStream stream;
    ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
    ASSERT_EQ(stream.NextFrame(), OK);
    struct Step {
        int32_t stored;
        int32_t data;
        ResultCode result;
    };
    const Step steps[] = {{8, 6, OK}, {12, 10, OK}, {16, 13, ERR_END_OF_DATA}};
    ChunkBuffer buffer;
    ASSERT_EQ(buffer.Allocate(0), OK);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(stream.NextChunk(), OK);
        ASSERT_EQ(buffer.Reserve(stream.ChunkDataSize()), OK);
        EXPECT_EQ(buffer.capacity, steps[i].stored) << "the data size raised to 4 holds the stored size";
        const int32_t position = stream.position;
        const int32_t left = stream.frameBytesLeft;
        buffer.MarkEmpty();
        EXPECT_EQ(buffer.FillFromStream(stream), steps[i].result);
        EXPECT_EQ(buffer.length, steps[i].data);
        EXPECT_EQ(buffer.remaining, steps[i].data);
        EXPECT_EQ(buffer.cursor, buffer.storage);
        EXPECT_TRUE(IsSet(buffer.filledEvent));
        EXPECT_FALSE(IsSet(buffer.emptyEvent));
        EXPECT_EQ(stream.position, position + steps[i].stored);
        EXPECT_EQ(stream.frameBytesLeft, left - steps[i].stored);
        const auto expected = Payload(static_cast<size_t>(steps[i].data), i + 1);
        EXPECT_EQ(std::memcmp(buffer.storage, expected.data(), expected.size()), 0);
    }
    EXPECT_EQ(stream.FrameExhausted(), 1);
}

// A buffer that was not reserved for the chunk gets no byte past its capacity; the chunk is
// skipped in the stream, which stays in step with the next chunk.
TEST(ChunkBuffer, FillOfAChunkLargerThanTheBufferWritesNothingPastItAndKeepsTheStreamInStep) {
    for (int32_t capacity : {0, 4, 7}) {
        SCOPED_TRACE(capacity);
        MovieFile file(ThreeChunkMovie());
        MovieStream stream;
        ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
        ASSERT_EQ(stream.NextFrame(), OK);
        ASSERT_EQ(stream.NextChunk(), OK);
        ChunkBuffer buffer;
        ASSERT_EQ(buffer.Allocate(capacity), OK);  // exactly `capacity` bytes: ASan sees any overrun
        const int32_t position = stream.position;
        EXPECT_EQ(buffer.FillFromStream(stream), ERR_NO_MEMORY);
        EXPECT_EQ(buffer.length, 0);
        EXPECT_TRUE(IsSet(buffer.emptyEvent)) << "not published";
        EXPECT_FALSE(IsSet(buffer.filledEvent));
        EXPECT_EQ(stream.position, position + 8);
        if (capacity >= 4) {
            const auto expected = Payload(4, 1);
            EXPECT_EQ(std::memcmp(buffer.storage, expected.data(), 4), 0);
        }
        // The next chunk is read as if the first had been taken normally.
        ASSERT_EQ(stream.NextChunk(), OK);
        EXPECT_EQ(stream.chunk.tag, CHUNK_TAG_IV);
        ASSERT_EQ(buffer.Reserve(stream.ChunkDataSize()), OK);
        EXPECT_EQ(buffer.FillFromStream(stream), OK);
        EXPECT_EQ(buffer.length, 10);
        // Too small for the last chunk too: not the end but the failure is reported, as the end
        // would promise a chunk in the buffer; the reader is at the end of the data all the same.
        ASSERT_EQ(stream.NextChunk(), OK);
        buffer.MarkEmpty();
        EXPECT_EQ(buffer.FillFromStream(stream), ERR_NO_MEMORY);
        EXPECT_FALSE(IsSet(buffer.filledEvent));
        EXPECT_EQ(buffer.length, 0);
        EXPECT_EQ(stream.AtDataEnd(), 1);
    }
}

// The movie's last chunk with its data bytes in the file and its fill bytes cut off: the fill
// reads what is there, publishes the data, reports the end, and writes nothing of the missing
// fill (storage of exactly the stored size, marked beforehand, so that ASan and the marks see
// any byte past the file). Through a buffer and through a ring slot alike.
TEST(ChunkBuffer, FillOfALastChunkWhoseFillIsMissingPublishesItsDataAndReportsTheEnd) {
    for (const ChunkPadding padding : {ChunkPadding::Uncounted, ChunkPadding::Counted}) {
        for (const bool throughRing : {false, true}) {
            SCOPED_TRACE(std::string(padding == ChunkPadding::Counted ? "counted" : "uncounted") +
                         (throughRing ? " fill, ring slot" : " fill, buffer"));
            MovieWriter writer;
            writer.AddFrame(CHUNK_TAG_IV, Payload(8, 1));
            writer.AddFrame(CHUNK_TAG_IX, Payload(13, 2), padding);
            std::vector<uint8_t> bytes = writer.Finish();
            bytes.resize(bytes.size() - 3);  // stored 16, data 13: the three fill bytes go
            MovieFile file(bytes);
            MovieStream stream;
            ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
            ChunkRing ring;
            ASSERT_EQ(ring.Create(1), OK);
            ChunkBuffer buffer;
            ChunkBuffer& target = throughRing ? ring.slots[0] : buffer;
            ASSERT_EQ(target.Allocate(16), OK);
            for (int32_t chunk = 0; chunk < 2; ++chunk) {
                SCOPED_TRACE(chunk);
                ASSERT_EQ(stream.NextFrame(), OK);
                ASSERT_EQ(stream.NextChunk(), OK);
                ASSERT_EQ(target.Reserve(stream.ChunkDataSize()), OK);
                ASSERT_EQ(target.capacity, 16);
                std::memset(target.storage, 0xEE, 16);
                target.MarkEmpty();
                const ResultCode r =
                    throughRing ? ring.FillWriteFromStream(stream) : target.FillFromStream(stream);
                EXPECT_EQ(r, chunk == 0 ? OK : ERR_END_OF_DATA);
                EXPECT_TRUE(IsSet(target.filledEvent));
                const int32_t data = chunk == 0 ? 8 : 13;
                EXPECT_EQ(target.length, data);
                const auto expected = Payload(static_cast<size_t>(data), static_cast<uint32_t>(chunk + 1));
                EXPECT_EQ(std::memcmp(target.storage, expected.data(), expected.size()), 0);
                for (int32_t i = data; i < 16; ++i) EXPECT_EQ(target.storage[i], 0xEE) << "byte " << i;
            }
        }
    }
}
