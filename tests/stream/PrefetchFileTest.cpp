// The read-ahead reader: opening, reads in file order across block boundaries, the end of the
// file, rings smaller than the file, closing at any point, thread control, and block reads that
// fail or come up short.
#include "stream/PrefetchFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/testhooks/Faults.h"
#include "platform/testhooks/TestHooks.h"
#include "tests/stream/StreamTestSupport.h"

using vvtest::Pattern;
using vvtest::SparseFile;
using vvtest::TempFile;
using vvtest::WaitUntil;

namespace {

bool Signalled(HANDLE event) {
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

bool ThreadEnded(const PrefetchFile& reader) {
    return WaitUntil([&] { return reader.threadEnded.load() == 1; });
}

// The handle is still open and its thread has ended (or ends within the wait): the reader keeps
// the handle of an ended prefetch thread until Close.
bool HandleNamesAnEndedThread(HANDLE thread) {
    return thread != nullptr && WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0;
}

// Reads the whole file in calls of `step` bytes; returns the bytes and checks that only the
// call delivering the file's last byte (and any later one) reports the end.
std::vector<uint8_t> ReadAll(PrefetchFile& reader, int32_t step, int32_t fileSize) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(static_cast<size_t>(step));
    for (;;) {
        const int32_t before = reader.readPosition;
        const ResultCode r = reader.Read(buffer.data(), step);
        const int32_t got = reader.readPosition - before;
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        if (reader.readPosition < fileSize) {
            EXPECT_EQ(r, OK) << "at " << reader.readPosition;
            EXPECT_EQ(got, step);
        } else {
            EXPECT_EQ(r, ERR_END_OF_DATA);
            break;
        }
        if (got == 0) break;  // no progress: fail below rather than loop
    }
    return out;
}

// A read fault for the reader's thread: which of its reads fails, or how many bytes each read may
// deliver, and what the consumer can then be handed before the end.
struct ReadFaultCase {
    const char* name;
    int failingRead;      // -1: none
    DWORD readLimit;      // 0: none
    int32_t deliverable;  // bytes Read can deliver before the end
    int32_t publishedBlocks;
    ResultCode readResult;  // why the data ends: ERR_READ for a read that failed, OK for a short one
};

void ArmReadFault(const ReadFaultCase& c) {
    if (c.failingRead >= 0) VvArmFault(VvFaultPoint::ReadFile, c.failingRead, VvFaultRepeat::OneCall);
    VvSetReadLimit(c.readLimit);
}

void DisarmReadFaults() {
    VvResetFaults();
    VvSetReadLimit(0);
}

// Reads in calls of `step` bytes until a call fails (100 calls at most) and checks that the data
// ended after exactly `deliverable` bytes of the file, intact, with nothing written past them.
// Returns the buffer read into.
std::vector<uint8_t> ExpectDataEndsAfter(PrefetchFile& reader, const std::vector<uint8_t>& bytes,
                                         int32_t step, int32_t deliverable) {
    const int32_t size = static_cast<int32_t>(bytes.size());
    std::vector<uint8_t> out(bytes.size(), 0xEE);
    ResultCode r = OK;
    int32_t delivered = 0;
    for (int call = 0; call < 100 && r == OK; ++call) {
        const int32_t before = reader.readPosition;
        r = reader.Read(out.data() + delivered, step < size - delivered ? step : size - delivered);
        delivered += reader.readPosition - before;
    }
    EXPECT_EQ(r, ERR_END_OF_DATA);
    EXPECT_EQ(delivered, deliverable);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + delivered, bytes.begin()));
    if (delivered < size) {
        EXPECT_EQ(out[static_cast<size_t>(delivered)], 0xEE);
    }
    return out;
}

class PrefetchFileTest : public ::testing::Test {
protected:
    void TearDown() override { VvResetFaults(), VvSetReadLimit(0); }
};

TEST_F(PrefetchFileTest, EmptyFileFailsWithSeekAndStaysOpenUntilClose) {
    TempFile empty;
    PrefetchFile reader;
    EXPECT_EQ(reader.Open(empty.path(), 4, 16), ERR_SEEK);
    EXPECT_NE(reader.file, INVALID_HANDLE_VALUE);
    reader.Close();
    EXPECT_EQ(reader.file, INVALID_HANDLE_VALUE);
}

TEST_F(PrefetchFileTest, OpenFailuresReportTheirCodes) {
    TempFile ten(Pattern(10));
    struct Case {
        const char* name;
        const char* file;
        int32_t blocks, blockSize, offset;
        ResultCode expected;
        bool fileStaysOpen;
    } cases[] = {
        {"no name", nullptr, 4, 16, 0, ERR_CANNOT_OPEN, false},
        {"missing file", "/nonexistent/velvane/movie.rvx", 4, 16, 0, ERR_CANNOT_OPEN, false},
        {"a directory", "/tmp", 4, 16, 0, ERR_CANNOT_OPEN, false},
        {"negative offset", ten.path(), 4, 16, -1, ERR_SEEK, true},
        {"offset at the size", ten.path(), 4, 16, 10, ERR_SEEK, true},
        {"no blocks", ten.path(), 0, 16, 0, ERR_NO_MEMORY, false},
        {"empty blocks", ten.path(), 4, 0, 0, ERR_NO_MEMORY, false},
        {"negative block size", ten.path(), 4, -8, 0, ERR_NO_MEMORY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrefetchFile reader;
        EXPECT_EQ(reader.Open(c.file, c.blocks, c.blockSize, c.offset), c.expected);
        EXPECT_EQ(reader.file != INVALID_HANDLE_VALUE, c.fileStaysOpen);
        EXPECT_EQ(reader.storage, nullptr);
        reader.Close();
        EXPECT_EQ(reader.file, INVALID_HANDLE_VALUE);
    }
}

// Whatever made Open fail, the reader answers every call safely: Read delivers nothing and
// reports the end without waiting, the thread calls report failure, Close releases the rest.
TEST_F(PrefetchFileTest, EveryOperationIsSafeOnAReaderWhoseOpenFailed) {
    TempFile ten(Pattern(10));
    TempFile empty;
    struct Case {
        const char* name;
        const char* file;
        int32_t blocks, offset;
        VvFaultPoint fault;
        int faultAfter;  // < 0: no fault
        ResultCode expected;
    } cases[] = {
        {"empty file", empty.path(), 4, 0, VvFaultPoint::CreateFile, -1, ERR_SEEK},
        {"negative offset", ten.path(), 4, -1, VvFaultPoint::CreateFile, -1, ERR_SEEK},
        {"offset at the size", ten.path(), 4, 10, VvFaultPoint::CreateFile, -1, ERR_SEEK},
        {"missing file", "/nonexistent/velvane/movie.rvx", 4, 0, VvFaultPoint::CreateFile, -1,
         ERR_CANNOT_OPEN},
        {"no blocks", ten.path(), 0, 0, VvFaultPoint::CreateFile, -1, ERR_NO_MEMORY},
        {"file cannot be opened", ten.path(), 4, 0, VvFaultPoint::CreateFile, 0, ERR_CANNOT_OPEN},
        {"a block event", ten.path(), 4, 0, VvFaultPoint::CreateEvent, 3, ERR_EVENT_CREATE},
        {"thread", ten.path(), 4, 0, VvFaultPoint::ThreadStart, 0, ERR_THREAD_START},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrefetchFile reader;
        if (c.faultAfter >= 0) VvArmFault(c.fault, c.faultAfter, VvFaultRepeat::OneCall);
        EXPECT_EQ(reader.Open(c.file, c.blocks, 16, c.offset), c.expected);
        VvResetFaults();
        for (int32_t length : {16, 1, 0}) {
            SCOPED_TRACE(length);
            std::vector<uint8_t> out(16, 0xEE);
            EXPECT_EQ(reader.Read(out.data(), length), ERR_END_OF_DATA);
            EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE));  // nothing copied
            EXPECT_EQ(reader.readPosition, 0);
        }
        EXPECT_EQ(reader.SuspendPrefetch(), 0xFFFFFFFFu);
        EXPECT_EQ(reader.ResumePrefetch(), 0xFFFFFFFFu);
        EXPECT_EQ(reader.SetPriority(1), ERR_PRIORITY);
        reader.Close();
        EXPECT_EQ(reader.file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(reader.Read(nullptr, 4), ERR_END_OF_DATA);
        reader.Close();
    }
}

// The format's offsets are signed 32-bit: a file of 2 GiB or more is refused by its size as a
// whole, never read as its size modulo 4 GiB (a 4 GiB + 64 byte file that starts like a movie
// would otherwise read as a 64-byte file) nor, above 2 GiB, as an empty file.
TEST_F(PrefetchFileTest, FilesOf2GiBAndMoreAreRefusedAsTooLarge) {
    const std::vector<uint8_t> head = Pattern(64, 5);
    struct Case {
        const char* name;
        uint64_t size;
        ResultCode expected;
    } cases[] = {
        {"2 GiB less one byte", (uint64_t{1} << 31) - 1, OK},
        {"2 GiB", uint64_t{1} << 31, ERR_FILE_TOO_LARGE},
        {"3 GiB", uint64_t{3} << 30, ERR_FILE_TOO_LARGE},
        {"4 GiB less one byte (low word all ones)", (uint64_t{1} << 32) - 1, ERR_FILE_TOO_LARGE},
        {"4 GiB (low word zero)", uint64_t{1} << 32, ERR_FILE_TOO_LARGE},
        {"4 GiB and 64 bytes", (uint64_t{1} << 32) + 64, ERR_FILE_TOO_LARGE},
        {"6 GiB and 10 bytes", (uint64_t{6} << 30) + 10, ERR_FILE_TOO_LARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseFile file(c.size, head);
        if (!file.Made()) GTEST_SKIP() << file.WhyNot();
        PrefetchFile reader;
        ASSERT_EQ(reader.Open(file.path(), 2, 16), c.expected);
        std::vector<uint8_t> out(64, 0xEE);
        if (c.expected == OK) {
            EXPECT_EQ(reader.fileSize, static_cast<int32_t>(c.size));
            EXPECT_EQ(reader.Read(out.data(), 64), OK);
            EXPECT_EQ(out, head);
        } else {
            EXPECT_EQ(reader.file, INVALID_HANDLE_VALUE);  // nothing of the file is kept open
            EXPECT_EQ(reader.blocks, nullptr);
            EXPECT_EQ(reader.Read(out.data(), 64), ERR_END_OF_DATA);
            EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
        }
        reader.Close();
    }
}

TEST_F(PrefetchFileTest, KernelFailuresDuringOpenCloseTheReader) {
    TempFile file(Pattern(100));
    struct Case {
        const char* name;
        VvFaultPoint fault;
        int successes;
        ResultCode expected;
    } cases[] = {
        {"file", VvFaultPoint::CreateFile, 0, ERR_CANNOT_OPEN},
        {"first block event", VvFaultPoint::CreateEvent, 0, ERR_EVENT_CREATE},
        {"a later block event", VvFaultPoint::CreateEvent, 5, ERR_EVENT_CREATE},
        {"stop event", VvFaultPoint::CreateEvent, 8, ERR_EVENT_CREATE},  // 4 blocks x 2 events first
        {"end event", VvFaultPoint::CreateEvent, 9, ERR_EVENT_CREATE},
        {"thread", VvFaultPoint::ThreadStart, 0, ERR_THREAD_START},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrefetchFile reader;
        VvArmFault(c.fault, c.successes, VvFaultRepeat::OneCall);
        EXPECT_EQ(reader.Open(file.path(), 4, 16), c.expected);
        VvResetFaults();
        EXPECT_EQ(reader.file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(reader.blocks, nullptr);
        EXPECT_EQ(reader.stopEvent, nullptr);
        EXPECT_EQ(reader.endedEvent, nullptr);
        reader.Close();
        // The same reader opens normally afterwards.
        EXPECT_EQ(reader.Open(file.path(), 4, 16), OK);
        EXPECT_EQ(ReadAll(reader, 100, 100), Pattern(100));
    }
}

TEST_F(PrefetchFileTest, TenByteFileIsOneShortBlockThenTheEnd) {
    const std::vector<uint8_t> bytes = Pattern(10);
    TempFile file(bytes);
    PrefetchFile reader;
    ASSERT_EQ(reader.Open(file.path(), 64, 8192), OK);
    ASSERT_TRUE(ThreadEnded(reader));
    EXPECT_TRUE(HandleNamesAnEndedThread(reader.thread.load()));
    EXPECT_EQ(reader.blocks[0].lastOffset, 9);
    EXPECT_EQ(reader.blocks[0].available, 10);
    EXPECT_EQ(reader.producerIndex, 1);
    EXPECT_FALSE(Signalled(reader.blocks[1].filledEvent));

    std::vector<uint8_t> out(64, 0xEE);
    EXPECT_EQ(reader.Read(out.data(), 64), ERR_END_OF_DATA);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin()));
    EXPECT_EQ(out[10], 0xEE);  // nothing past the file's bytes
    EXPECT_EQ(reader.readPosition, 10);

    std::vector<uint8_t> again(8, 0xEE);
    EXPECT_EQ(reader.Read(again.data(), 8), ERR_END_OF_DATA);
    EXPECT_EQ(again, std::vector<uint8_t>(8, 0xEE));
    EXPECT_EQ(reader.readPosition, 10);
}

TEST_F(PrefetchFileTest, FilesOfExactBlocksEndAfterTheirLastBlock) {
    const int32_t blockSize = 16;
    for (int32_t blocksInFile : {1, 2, 3}) {
        SCOPED_TRACE(blocksInFile);
        const int32_t size = blocksInFile * blockSize;
        TempFile file(Pattern(static_cast<size_t>(size)));
        PrefetchFile reader;
        ASSERT_EQ(reader.Open(file.path(), 8, blockSize), OK);
        ASSERT_TRUE(ThreadEnded(reader));
        EXPECT_EQ(reader.fillPosition, size);
        EXPECT_EQ(reader.producerIndex, blocksInFile);  // no further block was read
        EXPECT_EQ(reader.blocks[blocksInFile - 1].lastOffset, size - 1);
        EXPECT_FALSE(Signalled(reader.blocks[blocksInFile].filledEvent));
        EXPECT_EQ(ReadAll(reader, 5, size), Pattern(static_cast<size_t>(size)));
    }
}

TEST_F(PrefetchFileTest, EveryGeometryDeliversTheFileInOrder) {
    struct Geometry {
        int32_t fileBytes, blocks, blockSize, step, startOffset;
    } cases[] = {
        {5 * 16, 2, 16, 16, 0},       // ring smaller than the file, reads of exactly one block
        {5 * 16, 2, 16, 7, 0},        // reads that straddle blocks
        {5 * 16 + 3, 2, 16, 48, 0},   // reads across three blocks, a short last block
        {1000, 1, 16, 33, 0},         // a ring of one block
        {1000, 3, 1, 10, 0},          // one-byte blocks
        {1000, 4, 64, 1, 0},          // one byte at a time
        {1000, 4, 64, 4096, 0},       // one read for everything
        {1000, 4, 64, 100, 37},       // from a start offset
        {200000, 64, 8192, 8192, 0},  // the default geometry
    };
    for (const Geometry& g : cases) {
        SCOPED_TRACE(testing::Message() << g.fileBytes << " bytes, " << g.blocks << " x " << g.blockSize
                                        << ", reads of " << g.step << ", from " << g.startOffset);
        const std::vector<uint8_t> bytes = Pattern(static_cast<size_t>(g.fileBytes), 7);
        TempFile file(bytes);
        PrefetchFile reader;
        ASSERT_EQ(reader.Open(file.path(), g.blocks, g.blockSize, g.startOffset), OK);
        EXPECT_EQ(reader.readPosition, g.startOffset);
        const std::vector<uint8_t> expected(bytes.begin() + g.startOffset, bytes.end());
        EXPECT_EQ(ReadAll(reader, g.step, g.fileBytes), expected);
        EXPECT_TRUE(ThreadEnded(reader));
    }
}

TEST_F(PrefetchFileTest, ThirdBlockWaitsUntilTheConsumerEmptiesBlockZero) {
    const int32_t blockSize = 16;
    const std::vector<uint8_t> bytes = Pattern(5 * blockSize, 3);
    TempFile file(bytes);
    PrefetchFile reader;
    ASSERT_EQ(reader.Open(file.path(), 2, blockSize), OK);
    ASSERT_TRUE(WaitUntil([&] { return Signalled(reader.blocks[1].filledEvent); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Both blocks hold the first two blocks of the file; the thread waits for block 0.
    EXPECT_EQ(reader.threadEnded.load(), 0);
    EXPECT_FALSE(Signalled(reader.blocks[0].emptyEvent));
    EXPECT_EQ(reader.blocks[0].lastOffset, blockSize - 1);
    EXPECT_EQ(reader.blocks[1].lastOffset, 2 * blockSize - 1);

    std::vector<uint8_t> out(blockSize);
    ASSERT_EQ(reader.Read(out.data(), blockSize), OK);
    // Block 0 came back and now holds the file's third block.
    ASSERT_TRUE(WaitUntil([&] { return Signalled(reader.blocks[0].filledEvent); }));
    EXPECT_EQ(reader.blocks[0].lastOffset, 3 * blockSize - 1);
    EXPECT_EQ(ReadAll(reader, 9, 5 * blockSize),
              std::vector<uint8_t>(bytes.begin() + blockSize, bytes.end()));
}

TEST_F(PrefetchFileTest, ReadsHandBlocksBackExactlyWhenEmptied) {
    const int32_t blockSize = 16;
    const std::vector<uint8_t> bytes = Pattern(8 * blockSize, 5);
    TempFile file(bytes);
    PrefetchFile reader;
    ASSERT_EQ(reader.Open(file.path(), 8, blockSize), OK);
    std::vector<uint8_t> out(4 * blockSize);

    // One byte less than the block: the block stays with the consumer, one byte available.
    ASSERT_EQ(reader.Read(out.data(), blockSize - 1), OK);
    EXPECT_EQ(reader.consumerIndex, 0);
    EXPECT_EQ(reader.blocks[0].available, 1);
    EXPECT_EQ(reader.blocks[0].consumed, blockSize - 1);
    // Exactly the bytes left: the block goes back at once.
    ASSERT_EQ(reader.Read(out.data(), 1), OK);
    EXPECT_EQ(out[0], bytes[blockSize - 1]);
    EXPECT_EQ(reader.consumerIndex, 1);
    // Across three blocks: the first two go back, the third is partly consumed.
    ASSERT_EQ(reader.Read(out.data(), 2 * blockSize + 5), OK);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2 * blockSize + 5, bytes.begin() + blockSize));
    EXPECT_EQ(reader.consumerIndex, 3);
    EXPECT_EQ(reader.blocks[3].consumed, 5);
    EXPECT_EQ(reader.blocks[3].available, blockSize - 5);
    EXPECT_EQ(reader.readPosition, 3 * blockSize + 5);
}

TEST_F(PrefetchFileTest, ReadOfZeroBytesCopiesNothingAndDoesNotWait) {
    TempFile file(Pattern(64));
    PrefetchFile reader;
    ASSERT_EQ(reader.Open(file.path(), 2, 16), OK);
    // With the prefetch thread held, a Read that had to wait would never return.
    ASSERT_TRUE(WaitUntil([&] { return Signalled(reader.blocks[1].filledEvent); }));
    EXPECT_EQ(reader.SuspendPrefetch(), 0u);
    EXPECT_EQ(reader.Read(nullptr, 0), OK);
    EXPECT_EQ(reader.readPosition, 0);
    EXPECT_EQ(reader.ResumePrefetch(), 1u);
    std::vector<uint8_t> out(64);
    EXPECT_EQ(reader.Read(out.data(), 64), ERR_END_OF_DATA);
    EXPECT_EQ(reader.Read(nullptr, 0), ERR_END_OF_DATA);
}

TEST_F(PrefetchFileTest, CloseIsSafeWhenNeverOpenedAndWhenRepeated) {
    PrefetchFile never;
    never.Close();
    never.Close();
    std::vector<uint8_t> out(4, 0xEE);
    EXPECT_EQ(never.Read(out.data(), 4), ERR_END_OF_DATA);  // nothing to read, nothing waited for
    EXPECT_EQ(never.SuspendPrefetch(), 0xFFFFFFFFu);
    EXPECT_EQ(never.SetPriority(0), ERR_PRIORITY);

    TempFile file(Pattern(100));
    PrefetchFile reader;
    ASSERT_EQ(reader.Open(file.path(), 4, 16), OK);
    reader.Close();
    reader.Close();
    EXPECT_EQ(reader.file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(reader.stopEvent, nullptr);
    EXPECT_EQ(reader.blocks, nullptr);
    EXPECT_EQ(reader.storage, nullptr);
    EXPECT_EQ(reader.fileSize, 0);
    EXPECT_EQ(reader.readPosition, 0);
    EXPECT_EQ(reader.blockCount, 0);
    EXPECT_EQ(reader.blockSize, 0);
}

TEST_F(PrefetchFileTest, CloseEndsAThreadWaitingForAFreeBlock) {
    TempFile file(Pattern(10 * 16));
    PrefetchFile reader;
    ASSERT_EQ(reader.Open(file.path(), 2, 16), OK);
    ASSERT_TRUE(WaitUntil([&] { return Signalled(reader.blocks[1].filledEvent); }));
    const auto start = std::chrono::steady_clock::now();
    reader.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(reader.file, INVALID_HANDLE_VALUE);
}

TEST_F(PrefetchFileTest, CloseEndsASuspendedThreadToo) {
    // Closing with the prefetch thread suspended must not wait for ever: Close lifts the
    // suspension so the thread can see the stop.
    TempFile file(Pattern(10 * 16));
    PrefetchFile reader;
    ASSERT_EQ(reader.Open(file.path(), 2, 16), OK);
    ASSERT_TRUE(WaitUntil([&] { return Signalled(reader.blocks[1].filledEvent); }));
    EXPECT_EQ(reader.SuspendPrefetch(), 0u);
    EXPECT_EQ(reader.SuspendPrefetch(), 1u);
    reader.Close();
    EXPECT_EQ(reader.thread.load(), nullptr);
}

TEST_F(PrefetchFileTest, ReadWhileSuspendedDeliversWhatTheBlocksHold) {
    const std::vector<uint8_t> bytes = Pattern(4 * 16, 9);
    TempFile file(bytes);
    PrefetchFile reader;
    ASSERT_EQ(reader.Open(file.path(), 2, 16), OK);
    ASSERT_TRUE(WaitUntil([&] { return Signalled(reader.blocks[1].filledEvent); }));
    ASSERT_EQ(reader.SuspendPrefetch(), 0u);
    std::vector<uint8_t> out(64);
    EXPECT_EQ(reader.Read(out.data(), 32), OK);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 32, bytes.begin()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Signalled(reader.blocks[0].filledEvent));  // no progress while suspended

    // The rest arrives once the thread runs again; the reader is read from another thread.
    std::thread consumer([&] { EXPECT_EQ(reader.Read(out.data() + 32, 32), ERR_END_OF_DATA); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(reader.ResumePrefetch(), 1u);
    consumer.join();
    EXPECT_EQ(out, bytes);
}

TEST_F(PrefetchFileTest, SuspendCountsAndPriorityFollowTheThreadsLife) {
    TempFile file(Pattern(10 * 16));
    PrefetchFile reader;
    ASSERT_EQ(reader.Open(file.path(), 2, 16), OK);  // the thread stays alive, waiting for a block
    EXPECT_EQ(reader.SuspendPrefetch(), 0u);
    EXPECT_EQ(reader.SuspendPrefetch(), 1u);
    EXPECT_EQ(reader.ResumePrefetch(), 2u);
    EXPECT_EQ(reader.ResumePrefetch(), 1u);
    EXPECT_EQ(reader.ResumePrefetch(), 0u);

    struct Step {
        int32_t priority;
        ResultCode expected;
        int threadPriority;
    } steps[] = {
        {-2, OK, THREAD_PRIORITY_LOWEST},
        {-1, OK, THREAD_PRIORITY_BELOW_NORMAL},
        {0, OK, THREAD_PRIORITY_NORMAL},
        {1, OK, THREAD_PRIORITY_ABOVE_NORMAL},
        {2, OK, THREAD_PRIORITY_HIGHEST},
        {3, ERR_PRIORITY, THREAD_PRIORITY_HIGHEST},
        {-3, ERR_PRIORITY, THREAD_PRIORITY_HIGHEST},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.priority);
        EXPECT_EQ(reader.SetPriority(s.priority), s.expected);
        EXPECT_EQ(GetThreadPriority(reader.thread.load()), s.threadPriority);  // unchanged by a refusal
    }

    // Once the thread has read the last byte and ended, the calls only report failure.
    std::vector<uint8_t> out(160);
    EXPECT_EQ(reader.Read(out.data(), 160), ERR_END_OF_DATA);
    ASSERT_TRUE(ThreadEnded(reader));
    EXPECT_TRUE(HandleNamesAnEndedThread(reader.thread.load()));
    EXPECT_EQ(reader.SuspendPrefetch(), 0xFFFFFFFFu);
    EXPECT_EQ(reader.ResumePrefetch(), 0xFFFFFFFFu);
    EXPECT_EQ(reader.SetPriority(0), ERR_PRIORITY);
}

TEST_F(PrefetchFileTest, AnEndedThreadsHandleStaysOpenUntilClose) {
    // A 10-byte file: the thread reads it at once and ends on its own. Its handle is still open
    // afterwards, the thread calls are refused without a call on an ended thread, and Close
    // closes the handle with everything else.
    TempFile file(Pattern(10, 2));
    const int32_t threadsBefore = VvLiveHandleCount(VvHandleKind::Thread);
    const int32_t handlesBefore = VvLiveHandleCount();
    const int32_t staleBefore = VvStaleThreadCallCount();
    PrefetchFile reader;
    ASSERT_EQ(reader.Open(file.path(), 4, 16), OK);
    ASSERT_TRUE(ThreadEnded(reader));
    const HANDLE thread = reader.thread.load();
    ASSERT_TRUE(HandleNamesAnEndedThread(thread));
    Sleep(20);  // time enough for a wrong close at the thread's end
    EXPECT_EQ(VvLiveHandleCount(VvHandleKind::Thread), threadsBefore + 1);

    EXPECT_EQ(reader.SuspendPrefetch(), 0xFFFFFFFFu);
    EXPECT_EQ(reader.ResumePrefetch(), 0xFFFFFFFFu);
    EXPECT_EQ(reader.SetPriority(1), ERR_PRIORITY);
    EXPECT_EQ(reader.thread.load(), thread);
    EXPECT_EQ(VvLiveHandleCount(VvHandleKind::Thread), threadsBefore + 1);
    std::vector<uint8_t> out(10);
    EXPECT_EQ(reader.Read(out.data(), 10), ERR_END_OF_DATA);
    EXPECT_EQ(out, Pattern(10, 2));

    reader.Close();
    EXPECT_EQ(reader.thread.load(), nullptr);
    EXPECT_EQ(VvLiveHandleCount(VvHandleKind::Thread), threadsBefore);
    EXPECT_EQ(VvLiveHandleCount(), handlesBefore);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);  // the handle is closed
    EXPECT_EQ(VvStaleThreadCallCount() - staleBefore, 0) << "a call on the handle of an ended thread";
}

TEST_F(PrefetchFileTest, ThreadControlRacingTheThreadsOwnEndIsSafe) {
    // A 10-byte file: the thread reads it at once and ends on its own, so each call below may
    // meet it running or gone. Each call either works or reports failure, a resume never
    // works without a suspension before it, every byte still arrives, and no call is ever made
    // on the handle of a thread that has ended (on Windows its value may name another thread).
    const std::vector<uint8_t> bytes = Pattern(10, 4);
    TempFile file(bytes);
    const int32_t staleBefore = VvStaleThreadCallCount();
    int suspendedSome = 0, failedSome = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        PrefetchFile reader;
        ASSERT_EQ(reader.Open(file.path(), 4, 16), OK);
        const ResultCode priority = reader.SetPriority(1);
        EXPECT_TRUE(priority == OK || priority == ERR_PRIORITY);
        const DWORD previous = reader.SuspendPrefetch();
        if (previous == 0) {
            // Suspension takes hold at the thread's next platform call; a thread already past
            // its last one still ends, and the resume then finds it gone.
            ++suspendedSome;
            const DWORD resumed = reader.ResumePrefetch();
            EXPECT_TRUE(resumed == 1u || resumed == 0xFFFFFFFFu) << resumed;
        } else {
            ++failedSome;
            EXPECT_EQ(previous, 0xFFFFFFFFu);
            EXPECT_EQ(reader.ResumePrefetch(), 0xFFFFFFFFu);
        }
        std::vector<uint8_t> out(10);
        EXPECT_EQ(reader.Read(out.data(), 10), ERR_END_OF_DATA);
        EXPECT_EQ(out, bytes);
        reader.Close();
    }
    EXPECT_EQ(suspendedSome + failedSome, 200);
    EXPECT_EQ(VvStaleThreadCallCount() - staleBefore, 0) << "calls on the handle of an ended thread";
}

// The hook runs as the test thread is about to suspend the prefetch thread: it empties the ring, so
// that the thread reads the file's last bytes and ends, and gives it every chance to do so before
// the suspension is made.
struct EndingUnderASuspend {
    PrefetchFile* reader = nullptr;
    std::vector<uint8_t> delivered;
    bool endedFirst = false;
};

void EndTheThreadFirst(VvThreadCall call, HANDLE, void* context) {
    auto& race = *static_cast<EndingUnderASuspend*>(context);
    if (call != VvThreadCall::Suspend || race.reader == nullptr) return;
    PrefetchFile& reader = *race.reader;
    race.reader = nullptr;  // once
    race.delivered.resize(48);
    (void)reader.Read(race.delivered.data(), 48);  // the test looks at which thread ended first
    race.endedFirst = vvtest::WaitUntil([&] { return ThreadEnded(reader); }, 300);
}

TEST_F(PrefetchFileTest, ASuspensionOnItsWayNeverMeetsAThreadThatHasEnded) {
    // Three blocks of file in a ring of two: the thread waits for a free block when the
    // suspension is asked, and would end on its own as soon as the hook frees the ring.
    const std::vector<uint8_t> bytes = Pattern(48, 6);
    TempFile file(bytes);
    PrefetchFile reader;
    ASSERT_EQ(reader.Open(file.path(), 2, 16), OK);
    ASSERT_TRUE(vvtest::WaitUntil([&] {
        return reader.blocks[1].filledEvent != nullptr &&
               WaitForSingleObject(reader.blocks[1].filledEvent, 0) == WAIT_OBJECT_0;
    }));
    const int32_t staleBefore = VvStaleThreadCallCount();
    EndingUnderASuspend race;
    race.reader = &reader;
    VvSetThreadCallHook(EndTheThreadFirst, &race);
    const DWORD previous = reader.SuspendPrefetch();
    VvSetThreadCallHook(nullptr, nullptr);
    // The thread's end waits for the suspension, which is made on a handle that is still its own.
    EXPECT_FALSE(race.endedFirst) << "the thread ended under a suspension on its way";
    EXPECT_EQ(previous, 0u);
    EXPECT_EQ(reader.ResumePrefetch(), 1u);
    EXPECT_TRUE(vvtest::WaitUntil([&] { return ThreadEnded(reader); }));
    EXPECT_EQ(VvStaleThreadCallCount() - staleBefore, 0) << "a call on the handle of an ended thread";
    EXPECT_EQ(race.delivered, bytes);
    reader.Close();
}

TEST_F(PrefetchFileTest, OpenOnAnOpenReaderClosesItFirst) {
    const std::vector<uint8_t> first = Pattern(100, 1);
    const std::vector<uint8_t> second = Pattern(50, 2);
    TempFile a(first), b(second);
    PrefetchFile reader;
    ASSERT_EQ(reader.Open(a.path(), 2, 16), OK);
    std::vector<uint8_t> out(10);
    ASSERT_EQ(reader.Read(out.data(), 10), OK);
    ASSERT_EQ(reader.Open(b.path(), 3, 8), OK);
    EXPECT_EQ(reader.readPosition, 0);
    EXPECT_EQ(reader.fileSize, 50);
    EXPECT_EQ(ReadAll(reader, 13, 50), second);
}

TEST_F(PrefetchFileTest, FailedOrShortBlockReadsEndTheDataInsteadOfWaiting) {
    const int32_t blockSize = 16;
    const int32_t size = 6 * blockSize;
    const std::vector<uint8_t> bytes = Pattern(static_cast<size_t>(size), 11);
    TempFile file(bytes);
    const ReadFaultCase cases[] = {
        {"first block read fails", 0, 0, 0, 0, ERR_READ},
        {"third block read fails", 2, 0, 2 * blockSize, 0, ERR_READ},
        {"every read comes up short", -1, 5, 5, 0, OK},
    };
    for (const ReadFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        PrefetchFile reader;
        ArmReadFault(c);
        ASSERT_EQ(reader.Open(file.path(), 2, blockSize), OK);
        std::vector<uint8_t> out = ExpectDataEndsAfter(reader, bytes, 7, c.deliverable);
        EXPECT_TRUE(ThreadEnded(reader));
        EXPECT_EQ(reader.readFailed.load(), 1);
        EXPECT_EQ(reader.ReadResult(), c.readResult) << ResultCodeName(reader.ReadResult());
        EXPECT_EQ(reader.Read(out.data(), 4), ERR_END_OF_DATA);  // and stays ended
        DisarmReadFaults();
        reader.Close();
    }
}

// Rings of many small blocks are filled a run at a time (a quarter of the ring per read here:
// runs of 4 blocks of 16 bytes in a ring of 16). Each case: where the runs end (at the ring's
// edge, inside a run at the file's end) and how the reads cut across them (across a run, across
// the ring's edge, a read larger than the whole ring, from an offset inside a block).
TEST_F(PrefetchFileTest, RunsOfBlocksDeliverTheFileInOrder) {
    struct Case {
        const char* name;
        int32_t fileBytes, blocks, step, startOffset;
    } cases[] = {
        {"file of exactly one run", 64, 16, 16, 0},
        {"file ends inside a run", 16 * 5 + 3, 16, 7, 0},
        {"file ends one byte into a run", 64 + 1, 16, 16, 0},
        {"file of the whole ring", 256, 16, 256, 0},
        {"reads across runs and the ring's edge", 1000, 16, 24, 0},
        {"each read larger than the ring", 1000, 16, 300, 0},
        {"one read for a file of many rings", 5000, 16, 5000, 0},
        {"from inside a block", 1000, 16, 40, 21},
        {"ring of 10 blocks in runs of 2", 1000, 10, 33, 0},
        // Rings that runs of a quarter do not divide: the last run before the edge is shorter.
        {"ring of 14 blocks: runs of 3, two blocks left at the edge", 1000, 14, 33, 0},
        {"ring of 13 blocks: runs of 3, one block left at the edge", 1000, 13, 24, 0},
        {"ring of 11 blocks: runs of 2, from inside a block", 1000, 11, 40, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = Pattern(static_cast<size_t>(c.fileBytes), 13);
        TempFile file(bytes);
        PrefetchFile reader;
        ASSERT_EQ(reader.Open(file.path(), c.blocks, 16, c.startOffset), OK);
        const std::vector<uint8_t> expected(bytes.begin() + c.startOffset, bytes.end());
        EXPECT_EQ(ReadAll(reader, c.step, c.fileBytes), expected);
        EXPECT_TRUE(ThreadEnded(reader));
        EXPECT_EQ(reader.ReadResult(), OK) << "the file's end is no read error";
    }
}

// A file that fits in the ring is read in runs without a Read: every block of the file holds its
// own bytes (the run's bytes shared out block by block), no block past the file's last one is
// published, and the thread ends after that block.
TEST_F(PrefetchFileTest, RunsShareTheirBytesOutBlockByBlock) {
    for (int32_t size : {16, 63, 64, 65, 100, 256}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> bytes = Pattern(static_cast<size_t>(size), 17);
        TempFile file(bytes);
        PrefetchFile reader;
        ASSERT_EQ(reader.Open(file.path(), 16, 16), OK);
        ASSERT_TRUE(ThreadEnded(reader));
        const int32_t blocksInFile = (size + 15) / 16;
        EXPECT_EQ(reader.producerIndex, blocksInFile % 16);
        EXPECT_EQ(reader.fillPosition, blocksInFile * 16);
        for (int32_t i = 0; i < 16; ++i) {
            SCOPED_TRACE(i);
            const PrefetchBlock& block = reader.blocks[i];
            if (i < blocksInFile) {
                const int32_t held = size - i * 16 < 16 ? size - i * 16 : 16;
                EXPECT_TRUE(Signalled(block.filledEvent));
                EXPECT_FALSE(Signalled(block.emptyEvent));
                EXPECT_EQ(block.available, held);
                EXPECT_EQ(block.lastOffset, i * 16 + held - 1);
                EXPECT_TRUE(std::equal(block.data, block.data + held, bytes.begin() + i * 16));
            } else {
                EXPECT_FALSE(Signalled(block.filledEvent));
                EXPECT_TRUE(Signalled(block.emptyEvent));
            }
        }
        EXPECT_EQ(ReadAll(reader, 16, size), bytes);
    }
}

// With the ring full, the thread reads again only once a whole run has come back: three emptied
// blocks leave it waiting, the fourth lets it refill all four with the file's next bytes.
TEST_F(PrefetchFileTest, AFullRingIsRefilledARunAtATime) {
    const std::vector<uint8_t> bytes = Pattern(40 * 16, 19);
    TempFile file(bytes);
    PrefetchFile reader;
    ASSERT_EQ(reader.Open(file.path(), 16, 16), OK);
    ASSERT_TRUE(WaitUntil([&] { return Signalled(reader.blocks[15].filledEvent); }));
    std::vector<uint8_t> out(bytes.size());
    ASSERT_EQ(reader.Read(out.data(), 3 * 16), OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Signalled(reader.blocks[i].emptyEvent));
        EXPECT_FALSE(Signalled(reader.blocks[i].filledEvent));
    }
    EXPECT_EQ(reader.fillPosition, 16 * 16);

    ASSERT_EQ(reader.Read(out.data() + 3 * 16, 16), OK);
    ASSERT_TRUE(WaitUntil([&] { return Signalled(reader.blocks[3].filledEvent); }));
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Signalled(reader.blocks[i].filledEvent));
        EXPECT_EQ(reader.blocks[i].lastOffset, (16 + i) * 16 + 15);
    }
    const int32_t delivered = reader.readPosition;
    const std::vector<uint8_t> rest = ReadAll(reader, 50, static_cast<int32_t>(bytes.size()));
    std::copy(rest.begin(), rest.end(), out.begin() + delivered);
    EXPECT_EQ(out, bytes);
}

// Runs of a quarter of the ring that do not divide it: the run that reaches the ring's edge is cut
// there (the next one starts again at block 0), so each block of a full ring holds its own bytes,
// nothing is read past the last block's storage, and the refills across the edge keep the order.
TEST_F(PrefetchFileTest, RunsThatDoNotDivideTheRingAreCutAtItsEdge) {
    for (const int32_t blocks : {11, 13, 14}) {
        SCOPED_TRACE(blocks);
        const int32_t size = 5 * blocks * 16 + 7;
        const std::vector<uint8_t> bytes = Pattern(static_cast<size_t>(size), 29);
        TempFile file(bytes);
        PrefetchFile reader;
        ASSERT_EQ(reader.Open(file.path(), blocks, 16), OK);
        ASSERT_TRUE(WaitUntil([&] { return Signalled(reader.blocks[blocks - 1].filledEvent); }));
        EXPECT_EQ(reader.fillPosition, blocks * 16) << "a run went past the ring's edge";
        EXPECT_EQ(reader.producerIndex, 0);
        for (int32_t i = 0; i < blocks; ++i) {
            SCOPED_TRACE(i);
            const PrefetchBlock& block = reader.blocks[i];
            EXPECT_TRUE(Signalled(block.filledEvent));
            EXPECT_EQ(block.available, 16);
            EXPECT_EQ(block.lastOffset, i * 16 + 15);
            EXPECT_TRUE(std::equal(block.data, block.data + 16, bytes.begin() + i * 16));
        }
        EXPECT_EQ(ReadAll(reader, 24, size), bytes);
        EXPECT_TRUE(ThreadEnded(reader));
    }
}

// A run read that fails or comes up short ends the data where its bytes end, whichever block of
// the run that falls in; the run's blocks after that one are never handed over.
TEST_F(PrefetchFileTest, FailedOrShortRunReadsEndTheDataInsideTheRun) {
    const int32_t size = 20 * 16;
    const std::vector<uint8_t> bytes = Pattern(static_cast<size_t>(size), 23);
    TempFile file(bytes);
    const ReadFaultCase cases[] = {
        {"first run read fails", 0, 0, 0, 1, ERR_READ},
        {"second run read fails", 1, 0, 64, 5, ERR_READ},
        {"run read short inside its second block", -1, 20, 20, 2, OK},
        {"run read short at a block's end", -1, 32, 32, 3, OK},
    };
    for (const ReadFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        PrefetchFile reader;
        ArmReadFault(c);
        ASSERT_EQ(reader.Open(file.path(), 16, 16), OK);
        ASSERT_TRUE(ThreadEnded(reader));
        EXPECT_EQ(reader.readFailed.load(), 1);
        for (int32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(Signalled(reader.blocks[i].filledEvent), i < c.publishedBlocks) << "block " << i;
        }
        (void)ExpectDataEndsAfter(reader, bytes, 9, c.deliverable);
        EXPECT_EQ(reader.ReadResult(), c.readResult) << ResultCodeName(reader.ReadResult());
        DisarmReadFaults();
        reader.Close();
        EXPECT_EQ(reader.ReadResult(), OK) << "a closed reader has no failed read";
    }
}

TEST_F(PrefetchFileTest, DestroyingAnOpenReaderClosesIt) {
    TempFile file(Pattern(10 * 16));
    HANDLE fileHandle = nullptr;
    HANDLE stop = nullptr;
    {
        PrefetchFile reader;
        ASSERT_EQ(reader.Open(file.path(), 2, 16), OK);
        fileHandle = reader.file;
        stop = reader.stopEvent;
        ASSERT_NE(GetFileSize(fileHandle, nullptr), INVALID_FILE_SIZE);
    }
    // The handles the reader held are closed: using them now only fails.
    EXPECT_EQ(GetFileSize(fileHandle, nullptr), INVALID_FILE_SIZE);
    EXPECT_FALSE(SetEvent(stop));
}

}  // namespace
