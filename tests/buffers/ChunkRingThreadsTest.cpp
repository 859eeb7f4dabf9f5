// Tests of ChunkRing across two threads: thousands of chunks of awkward sizes through rings of
// 1, 2, 3 and 64 slots arrive once each and in order, a one-slot ring holds its producer back,
// and a stop event releases a blocked producer and a blocked consumer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "buffers/ChunkRing.h"
#include "tests/buffers/BuffersTestSupport.h"

namespace {

// The stop event of each test. In the streaming test it is never set, so a wait that returns
// anything but READY there is a failure.
struct Event {
    HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(handle); }
};

// The two shifted terms keep the pattern from repeating every 256 chunks or offsets. Chunk 256 at
// offset 512 gives 33536 + 3584 + 1 + 1 = 37122, which is 2 as a byte; without them it would be 0,
// the same as chunk 0 at offset 0.
uint8_t ByteOf(uint32_t chunk, uint32_t offset) {
    return static_cast<uint8_t>(chunk * 131u + offset * 7u + (offset >> 9) + (chunk >> 8));
}

}  // namespace

class ChunkRingAcrossThreads : public testing::TestWithParam<int32_t> {};

TEST_P(ChunkRingAcrossThreads, EveryByteArrivesOnceAndInOrder) {
    const int32_t slots = GetParam();
    // Ten sizes against 3000 chunks make 300 rounds. Sizes above the 1000 bytes allocated make
    // slots grow while the other thread is reading.
    const std::vector<int32_t> sizes = {1, 3, 4095, 12289, 0, 7, 64, 5000, 2, 12288};
    const uint32_t chunks = 3000;
    ChunkRing ring;
    ASSERT_EQ(ring.Create(slots), OK);
    ASSERT_EQ(ring.AllocateAll(1000), OK);
    Event stop;

    std::atomic<int32_t> producerFailures{0};
    std::thread producer([&] {
        for (uint32_t i = 0; i < chunks; ++i) {
            const int32_t size = sizes[i % sizes.size()];
            // The order matters: only after the wait does the slot belong to the producer, which
            // may then change its storage.
            if (ring.WaitWritable(stop.handle) != RING_WAIT_READY || ring.ReserveWrite(size) != OK) {
                producerFailures.fetch_add(1);
                return;
            }
            uint8_t* out = ring.WriteData();
            for (int32_t j = 0; j < size; ++j) out[j] = ByteOf(i, static_cast<uint32_t>(j));
            // For the chunk of size 0 this keeps the slot's length, which is right only because
            // ReleaseRead has reset it to 0.
            ring.PublishWrite(size);
        }
    });

    uint32_t received = 0;
    uint64_t wrongBytes = 0;
    uint32_t wrongLengths = 0;
    std::vector<uint8_t> piece(13000);
    for (uint32_t i = 0; i < chunks; ++i) {
        if (ring.WaitReadable(stop.handle) != RING_WAIT_READY) break;
        const int32_t size = sizes[i % sizes.size()];
        if (ring.ReadLength() != size) ++wrongLengths;
        // The number of sizes is even, so each size is always read the same way: 12289, for
        // example, is always taken in pieces.
        if (i % 2 == 0) {
            // Whole-chunk reading, as the presentation thread does.
            const uint8_t* data = ring.ReadData();
            for (int32_t j = 0; j < ring.ReadLength(); ++j)
                wrongBytes += data[j] != ByteOf(i, static_cast<uint32_t>(j));
        } else {
            // Piecewise taking, as the sound feeder does, in steps that do not divide the sizes.
            int32_t offset = 0;
            while (ring.ReadRemaining() > 0) {
                // A step is 1 to 977 bytes, so the loop always advances. Chunk 3 starts with steps
                // of 4, 8 and 16, as the offset goes 0, 4, 12.
                const int32_t n =
                    std::min(ring.ReadRemaining(), 1 + static_cast<int32_t>((i + offset) % 977));
                ring.TakeBytes(n, piece.data());
                for (int32_t j = 0; j < n; ++j) {
                    wrongBytes +=
                        piece[static_cast<size_t>(j)] != ByteOf(i, static_cast<uint32_t>(offset + j));
                }
                offset += n;
            }
            if (offset != size) ++wrongLengths;
        }
        // Comes after the last byte is compared, since the producer may overwrite the slot as soon
        // as it is released.
        ring.ReleaseRead();
        ++received;
    }
    producer.join();
    EXPECT_EQ(producerFailures.load(), 0);
    EXPECT_EQ(received, chunks);
    EXPECT_EQ(wrongLengths, 0u);
    EXPECT_EQ(wrongBytes, 0u);
    EXPECT_EQ(ring.HasPending(), 0);
}

// One slot forces strict turns, 2 and 3 wrap often, and 64 lets the producer run far ahead.
INSTANTIATE_TEST_SUITE_P(Slots, ChunkRingAcrossThreads, testing::Values(1, 2, 3, 64),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return "Slots" + std::to_string(info.param);
                         });

TEST(ChunkRingThreads, OneSlotRingHoldsTheProducerUntilTheConsumerReleases) {
    ChunkRing ring;
    ASSERT_EQ(ring.Create(1), OK);
    ASSERT_EQ(ring.AllocateAll(4), OK);
    Event stop;
    ASSERT_EQ(ring.WaitWritable(stop.handle), RING_WAIT_READY);
    ring.PublishWrite(4);
    std::atomic<int32_t> result{-1};
    std::thread producer([&] { result.store(ring.WaitWritable(stop.handle)); });
    // Gives the thread time to reach its wait. A thread that starts late still leaves -1, so
    // slowness cannot fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(result.load(), -1) << "the second wait must block while the slot is filled";
    ASSERT_EQ(ring.WaitReadable(stop.handle), RING_WAIT_READY);
    // Must come before the join, because the producer can finish only once the slot is empty
    // again.
    ring.ReleaseRead();
    producer.join();
    EXPECT_EQ(result.load(), RING_WAIT_READY);
}

TEST(ChunkRingThreads, StopEventReleasesABlockedProducerAndABlockedConsumer) {
    ChunkRing full;  // every slot filled: the producer blocks
    ASSERT_EQ(full.Create(2), OK);
    ASSERT_EQ(full.AllocateAll(4), OK);
    full.PublishWrite(4);
    // The second publish wraps the write index back to slot 0, which is still filled, so the
    // producer has to wait.
    full.PublishWrite(4);
    ChunkRing empty;  // nothing published: the consumer blocks
    ASSERT_EQ(empty.Create(3), OK);
    // Separate stop events, so each thread is released by its own.
    Event producerStop;
    Event consumerStop;
    std::atomic<int32_t> produced{-1};
    std::atomic<int32_t> consumed{-1};
    std::thread producer([&] { produced.store(full.WaitWritable(producerStop.handle)); });
    std::thread consumer([&] { consumed.store(empty.WaitReadable(consumerStop.handle)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(produced.load(), -1);
    EXPECT_EQ(consumed.load(), -1);
    SetEvent(producerStop.handle);
    SetEvent(consumerStop.handle);
    producer.join();
    consumer.join();
    EXPECT_EQ(produced.load(), RING_WAIT_STOP);
    EXPECT_EQ(consumed.load(), RING_WAIT_STOP);
    EXPECT_EQ(full.HasPending(), 1) << "a stop changes nothing in the ring";
}
