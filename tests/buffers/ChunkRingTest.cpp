// Tests of ChunkRing on one thread: creation and its refusals, slot hand-over through the
// events, byte taking, zero-length publishing, stop events winning, and stream fills.
#include "buffers/ChunkRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/testhooks/Faults.h"
#include "platform/testhooks/TestHooks.h"
#include "tests/buffers/BuffersTestSupport.h"

using vvbuffers::IsSet;
using vvbuffers::MovieFile;
using vvbuffers::Payload;

namespace {

// One manual-reset event per test object, closed when it goes out of scope. Once set it stays set
// until ResetEvent, so a single SetEvent can end several waits in a row.
struct Event {
    HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(handle); }
};

// The state that creation and release must both leave: only the empty event is set, and there is
// neither data nor a read position. Storage and capacity are left out because a released slot
// keeps them.
void ExpectEmptySlot(const ChunkBuffer& slot) {
    EXPECT_TRUE(IsSet(slot.emptyEvent));
    EXPECT_FALSE(IsSet(slot.filledEvent));
    EXPECT_EQ(slot.length, 0);
    EXPECT_EQ(slot.remaining, 0);
    EXPECT_EQ(slot.cursor, nullptr);
}

}  // namespace

TEST(ChunkRing, CreateMakesEmptySlots) {
    ChunkRing ring;
    EXPECT_EQ(ring.count, 0);
    EXPECT_EQ(ring.slots, nullptr);
    ASSERT_EQ(ring.Create(3), OK);
    EXPECT_EQ(ring.count, 3);
    EXPECT_EQ(ring.readIndex, 0);
    EXPECT_EQ(ring.writeIndex, 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ring.slots[i].storage, nullptr);
        ExpectEmptySlot(ring.slots[i]);
    }
    EXPECT_EQ(ring.HasPending(), 0);
}

TEST(ChunkRing, CreateRefusesBadCountsAndARingThatStillHasSlots) {
    ChunkRing ring;
    for (int32_t n : {0, -1}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ring.Create(n), ERR_NO_MEMORY);
        EXPECT_EQ(ring.slots, nullptr);
        EXPECT_EQ(ring.count, 0);
    }
    ASSERT_EQ(ring.Create(2), OK);
    ChunkBuffer* const slots = ring.slots;
    // The refusal must leave the existing slots alone, so both the pointer and the count are
    // compared with their earlier values.
    EXPECT_EQ(ring.Create(5), ERR_NO_MEMORY) << "refused, not rebuilt";
    EXPECT_EQ(ring.slots, slots);
    EXPECT_EQ(ring.count, 2);
    ring.Destroy();
    EXPECT_EQ(ring.Create(5), OK) << "after Destroy it can be created again";
    EXPECT_EQ(ring.count, 5);
}

TEST(ChunkRing, CreateReportsAFailedEventAndLeavesNoSlots) {
    // Three slots with an empty and a filled event each take six creations. Letting 0, 1, 4 or 5
    // succeed makes the first or second event of the first or last slot fail, so slots already
    // built must be undone too.
    for (int successes : {0, 1, 4, 5}) {
        SCOPED_TRACE(successes);
        ChunkRing ring;
        VvArmFault(VvFaultPoint::CreateEvent, successes);
        const ResultCode result = ring.Create(3);
        // Disarmed right after the one call under test, so the fault cannot reach event creations
        // in the next round or in another test.
        VvResetFaults();
        EXPECT_EQ(result, ERR_EVENT_CREATE);
        EXPECT_EQ(ring.slots, nullptr);
        EXPECT_EQ(ring.count, 0);
        Event stop;
        // The stop event is not set here. The STOP result comes from the ring having no slots, and
        // the wait must return it rather than block.
        EXPECT_EQ(ring.WaitWritable(stop.handle), RING_WAIT_STOP);
        EXPECT_EQ(ring.WaitReadable(stop.handle), RING_WAIT_STOP);
    }
}

TEST(ChunkRing, AllocateAllNeedsACreatedRing) {
    ChunkRing ring;
    EXPECT_EQ(ring.AllocateAll(12288), ERR_RING_NOT_CREATED);
    ASSERT_EQ(ring.Create(4), OK);
    ASSERT_EQ(ring.AllocateAll(12288), OK);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ring.slots[i].capacity, 12288);
        ExpectEmptySlot(ring.slots[i]);
    }
    // Reserving less than a slot already has changes nothing, so 6961 leaves 12288 in place, while
    // 20000 below does grow every slot.
    ASSERT_EQ(ring.ReserveAll(6961), OK);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ring.slots[i].capacity, 12288);
    ASSERT_EQ(ring.ReserveAll(20000), OK);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ring.slots[i].capacity, 20000);
    // Only the current write slot, slot 0, grows. The expected 30004 is 30001 raised to the next
    // multiple of four; 12288 and 20000 are such multiples already and come out unchanged.
    ASSERT_EQ(ring.ReserveWrite(30001), OK);
    EXPECT_EQ(ring.slots[0].capacity, 30004);
    EXPECT_EQ(ring.slots[1].capacity, 20000);
}

TEST(ChunkRing, DestroyedAndNeverCreatedRingsHaveNothingPendingAndNothingToDo) {
    ChunkRing never;
    EXPECT_EQ(never.HasPending(), 0);
    EXPECT_EQ(never.WriteData(), nullptr);
    EXPECT_EQ(never.ReadData(), nullptr);
    EXPECT_EQ(never.ReadLength(), 0);
    // With no slots there is no index to work on, so each of these calls must return without
    // touching anything.
    never.PublishWrite(4);
    never.AdvanceWrite();
    never.ReleaseRead();
    never.Destroy();

    ChunkRing ring;
    ASSERT_EQ(ring.Create(2), OK);
    ASSERT_EQ(ring.AllocateAll(16), OK);
    // Moves the write index to 1 and leaves data pending, so the checks after Destroy show that
    // both are really reset.
    ring.PublishWrite(8);
    EXPECT_EQ(ring.HasPending(), 1);
    ring.Destroy();
    EXPECT_EQ(ring.HasPending(), 0);
    EXPECT_EQ(ring.count, 0);
    EXPECT_EQ(ring.readIndex, 0);
    EXPECT_EQ(ring.writeIndex, 0);
    EXPECT_EQ(ring.slots, nullptr);
    ring.Destroy();
}

TEST(ChunkRing, PublishAndReleaseHandTheSlotOverThroughItsEvents) {
    ChunkRing ring;
    ASSERT_EQ(ring.Create(2), OK);
    ASSERT_EQ(ring.AllocateAll(16), OK);
    Event stop;
    ASSERT_EQ(ring.WaitWritable(stop.handle), RING_WAIT_READY);
    EXPECT_EQ(ring.slots[0].writeStop, stop.handle) << "the wait fills in the stop slot";
    std::memcpy(ring.WriteData(), "abcdefgh", 8);
    ring.PublishWrite(8);
    EXPECT_EQ(ring.writeIndex, 1);
    const ChunkBuffer& slot = ring.slots[0];
    EXPECT_TRUE(IsSet(slot.filledEvent));
    EXPECT_FALSE(IsSet(slot.emptyEvent));
    EXPECT_EQ(slot.cursor, slot.storage);
    EXPECT_EQ(slot.length, 8);
    EXPECT_EQ(slot.remaining, 8);

    ASSERT_EQ(ring.WaitReadable(stop.handle), RING_WAIT_READY);
    // The reader's stop handle goes into a field of its own, apart from writeStop, so the two
    // sides can wait with different stop events.
    EXPECT_EQ(ring.slots[0].readStop, stop.handle);
    EXPECT_EQ(ring.ReadLength(), 8);
    EXPECT_EQ(std::memcmp(ring.ReadData(), "abcdefgh", 8), 0);
    ring.ReleaseRead();
    EXPECT_EQ(ring.readIndex, 1);
    ExpectEmptySlot(slot);
    EXPECT_EQ(slot.capacity, 16) << "storage stays with the slot";
}

TEST(ChunkRing, TakeBytesThreeThenFive) {
    ChunkRing ring;
    ASSERT_EQ(ring.Create(1), OK);
    ASSERT_EQ(ring.AllocateAll(8), OK);
    std::memcpy(ring.WriteData(), "01234567", 8);
    ring.PublishWrite(8);
    Event stop;
    ASSERT_EQ(ring.WaitReadable(stop.handle), RING_WAIT_READY);
    const ChunkBuffer& slot = ring.slots[0];
    // Eight data bytes plus a zero that stays in place, which EXPECT_STREQ needs to find the end.
    char out[9] = {};
    ring.TakeBytes(3, out);
    EXPECT_EQ(ring.ReadRemaining(), 5);
    // ReadLength follows what is left, not what was published: 8 - 3 = 5.
    EXPECT_EQ(ring.ReadLength(), 5);
    EXPECT_EQ(slot.cursor, slot.storage + 3);
    EXPECT_EQ(ring.HasPending(), 1);
    ring.TakeBytes(5, out + 3);
    EXPECT_STREQ(out, "01234567");
    EXPECT_EQ(ring.ReadRemaining(), 0);
    EXPECT_EQ(ring.ReadLength(), 0);
    EXPECT_EQ(slot.cursor, slot.storage + 8);
    // Pending is judged by the bytes left, not by the filled event, which stays set. The slot
    // returns to the writer only with ReleaseRead.
    EXPECT_EQ(ring.HasPending(), 0) << "all taken counts as nothing pending before the release";
    EXPECT_TRUE(IsSet(slot.filledEvent));
    ring.ReleaseRead();
    ExpectEmptySlot(slot);
}

TEST(ChunkRing, TakeBytesNeverCopiesPastTheSlotsData) {
    ChunkRing ring;
    ASSERT_EQ(ring.Create(1), OK);
    ASSERT_EQ(ring.AllocateAll(8), OK);
    std::memcpy(ring.WriteData(), "ABCDEFGH", 8);
    // Publishes 6 of the 8 bytes written. G and H are still in storage, so a take of 10 that went
    // by capacity would copy them over the dots.
    ring.PublishWrite(6);
    char out[12];
    std::memset(out, '.', sizeof out);
    ring.TakeBytes(10, out);
    EXPECT_EQ(std::memcmp(out, "ABCDEF......", 12), 0);
    EXPECT_EQ(ring.ReadRemaining(), 0);
    EXPECT_EQ(ring.ReadLength(), 0);
    // A negative count must take nothing and must not raise the remaining count.
    ring.TakeBytes(-3, out);
    EXPECT_EQ(ring.ReadRemaining(), 0);
}

TEST(ChunkRing, PublishWriteZeroPublishesAReleasedSlotWithNoData) {
    ChunkRing ring;
    ASSERT_EQ(ring.Create(1), OK);
    ASSERT_EQ(ring.AllocateAll(16), OK);
    // An unused slot has length 0, and publishing 0 keeps it. The reader is woken for an empty
    // chunk, yet HasPending stays 0, so it cannot stand in for WaitReadable.
    ring.PublishWrite(0);
    Event stop;
    EXPECT_EQ(ring.WaitReadable(stop.handle), RING_WAIT_READY);
    EXPECT_EQ(ring.ReadLength(), 0);
    EXPECT_EQ(ring.ReadRemaining(), 0);
    EXPECT_EQ(ring.HasPending(), 0);
    EXPECT_EQ(ring.slots[0].cursor, ring.slots[0].storage);
    ring.ReleaseRead();
    // With 0 a slot keeps the length it was given (here by a fill-like write of its own).
    ring.slots[0].length = 5;
    // The remaining count is taken from the kept length, so the reader sees 5 bytes.
    ring.PublishWrite(0);
    EXPECT_EQ(ring.ReadLength(), 5);
    EXPECT_EQ(ring.ReadRemaining(), 5);
}

TEST(ChunkRing, OneSlotRingIsNotWritableAgainUntilReleased) {
    ChunkRing ring;
    ASSERT_EQ(ring.Create(1), OK);
    ASSERT_EQ(ring.AllocateAll(4), OK);
    Event stop;
    ASSERT_EQ(ring.WaitWritable(stop.handle), RING_WAIT_READY);
    ring.PublishWrite(4);
    // With one slot the next index wraps at once: 0 + 1 is back to 0, the slot just filled.
    EXPECT_EQ(ring.writeIndex, 0);
    EXPECT_FALSE(IsSet(ring.slots[0].emptyEvent)) << "a second WaitWritable would block";
    // Without the stop event the next wait would block this single thread for good.
    SetEvent(stop.handle);
    EXPECT_EQ(ring.WaitWritable(stop.handle), RING_WAIT_STOP);
    ring.ReleaseRead();
    // A stop wins over a free slot, so the event must be cleared before the wait can report READY.
    ResetEvent(stop.handle);
    EXPECT_EQ(ring.WaitWritable(stop.handle), RING_WAIT_READY);
}

TEST(ChunkRing, StopEventWinsOverAReadySlot) {
    ChunkRing ring;
    ASSERT_EQ(ring.Create(2), OK);
    ASSERT_EQ(ring.AllocateAll(4), OK);
    ring.PublishWrite(4);  // slot 0 filled; the write slot (1) is empty
    ring.AdvanceWrite();   // write slot back at 0... the filled one
    // Now slot 1 is free to write and slot 0 is ready to read. Either wait would succeed but for
    // the stop event, which is what makes the two STOP results below meaningful.
    ring.AdvanceWrite();   // and on to the empty slot 1
    Event stop;
    SetEvent(stop.handle);
    EXPECT_TRUE(IsSet(ring.slots[1].emptyEvent));
    EXPECT_TRUE(IsSet(ring.slots[0].filledEvent));
    EXPECT_EQ(ring.WaitWritable(stop.handle), RING_WAIT_STOP);
    EXPECT_EQ(ring.WaitReadable(stop.handle), RING_WAIT_STOP);
    EXPECT_EQ(ring.ReadLength(), 4) << "a stop changes nothing in the ring";
    EXPECT_EQ(ring.WaitWritable(nullptr), RING_WAIT_STOP) << "no stop event: nothing to wait with";
}

// The video chunks of a movie pass through the ring; the last chunk's fill reports the end of
// the data and the consumer still receives it.
TEST(ChunkRing, FillWriteFromStreamPublishesEveryChunkAndTheLastReportsTheEnd) {
    // The first and last sizes exceed the 1024 bytes allocated below, so ReserveWrite has to grow
    // the slots; 0 checks that an empty chunk is still handed over.
    const std::vector<size_t> sizes = {12288, 5, 0, 4097};
    MovieWriter writer;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // The index seeds the payload, so chunks that swapped places would differ in content as
        // well as in length.
        writer.AddFrame(CHUNK_TAG_IV, Payload(sizes[i], static_cast<uint32_t>(i)),
                        i % 2 ? ChunkPadding::Counted : ChunkPadding::Uncounted);
    }
    MovieFile file(writer.Finish());
    MovieStream stream;
    ASSERT_EQ(stream.Open(file.path(), nullptr), OK);
    ChunkRing ring;
    ASSERT_EQ(ring.Create(2), OK);
    ASSERT_EQ(ring.AllocateAll(1024), OK);
    Event stop;
    for (size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(stream.NextFrame(), OK);
        ASSERT_EQ(stream.NextChunk(), OK);
        ASSERT_EQ(ring.WaitWritable(stop.handle), RING_WAIT_READY);
        // Reserving comes after the wait, when the slot belongs to the writer, and before the
        // fill, which needs room for the whole chunk.
        ASSERT_EQ(ring.ReserveWrite(stream.ChunkDataSize()), OK);
        const int32_t writeIndex = ring.writeIndex;
        const ResultCode result = ring.FillWriteFromStream(stream);
        EXPECT_EQ(ring.writeIndex, writeIndex) << "the fill does not move the write index";
        EXPECT_EQ(result, i + 1 == sizes.size() ? ERR_END_OF_DATA : OK);
        // The fill marks the slot as filled but leaves the index to the caller, unlike
        // PublishWrite, which does both. After the end of the data no further slot is needed, so
        // the index stays.
        if (result == OK) ring.AdvanceWrite();

        ASSERT_EQ(ring.WaitReadable(stop.handle), RING_WAIT_READY);
        ASSERT_EQ(ring.ReadLength(), static_cast<int32_t>(sizes[i]));
        const auto expected = Payload(sizes[i], static_cast<uint32_t>(i));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ring.ReadData()));
        ring.ReleaseRead();
    }
    EXPECT_EQ(ring.HasPending(), 0);
}
