// Read-ahead reader: the prefetch thread fills free blocks from the file in order, Read copies
// bytes out of filled blocks and hands each emptied block straight back.
#include "stream/PrefetchFile.h"

#include <cstring>
#include <new>

namespace {

// Block storage starts on a cache line, so with block sizes that are multiples of 64 bytes (the
// movie reader's are whole KiB) every block read lands on a cache-line boundary: the system's
// copy into a destination that is not line-aligned runs several times slower.
constexpr std::align_val_t kStorageAlignment{64};

// A wait of either side on one block: the stop event first, so that it wins when both are set.
DWORD WaitPair(HANDLE stop, HANDLE event) {
    HANDLE pair[2] = {stop, event};
    return WaitForMultipleObjects(2, pair, FALSE, INFINITE);
}

}  // namespace

PrefetchFile::PrefetchFile()
    : stopEvent(nullptr),
      threadEnded(0),
      file(INVALID_HANDLE_VALUE),
      blockSize(0),
      blockCount(0),
      storage(nullptr),
      fileSize(0),
      blocks(nullptr),
      thread(nullptr),
      readPosition(0),
      fillPosition(0),
      consumerIndex(0),
      producerIndex(0),
      threadStarted(0),
      endedEvent(nullptr),
      readFailed(0),
      readFailedEnd(0),
      readError(0),
      threadUses(0),
      suspensionsHeld(0),
      holdingBlock(false) {}

PrefetchFile::~PrefetchFile() {
    Close();
}

ResultCode PrefetchFile::Open(const char* fileName, int32_t blockCount_, int32_t blockSize_) {
    return Open(fileName, blockCount_, blockSize_, 0);
}

ResultCode PrefetchFile::Open(const char* fileName, int32_t blockCount_, int32_t blockSize_,
                              int32_t startOffset) {
    // Opening an open reader closes it first: the reader is owned by one thread, and a clean
    // start is safer than refusing and leaving a caller with a reader it cannot reopen.
    Close();
    if (fileName == nullptr) return ERR_CANNOT_OPEN;

    file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_READONLY, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ERR_CANNOT_OPEN;

    // Offsets in a movie are signed 32-bit: a file of 2 GiB or more cannot be addressed, and
    // taking only the low word of its size would read it as a file of its size modulo 4 GiB
    // (or, above 2 GiB, as a negative size, that is as an empty file).
    DWORD sizeHigh = 0;
    const DWORD sizeLow = GetFileSize(file, &sizeHigh);
    if (sizeLow == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return ERR_SEEK;  // size unknown
    if (sizeHigh != 0 || sizeLow > static_cast<DWORD>(INT32_MAX)) {
        Close();
        return ERR_FILE_TOO_LARGE;
    }
    fileSize = static_cast<int32_t>(sizeLow);
    if (startOffset < 0 || startOffset >= fileSize) return ERR_SEEK;
    DWORD moved = SetFilePointer(file, startOffset, nullptr, FILE_BEGIN);
    if (moved == INVALID_SET_FILE_POINTER) return ERR_SEEK;
    readPosition = fillPosition = static_cast<int32_t>(moved);

    // A ring needs at least one block of at least one byte; anything else cannot be allocated.
    if (blockCount_ < 1 || blockSize_ < 1) {
        Close();
        return ERR_NO_MEMORY;
    }
    const size_t totalBytes = static_cast<size_t>(blockCount_) * static_cast<size_t>(blockSize_);
    storage = static_cast<uint8_t*>(::operator new[](totalBytes, kStorageAlignment, std::nothrow));
    if (storage != nullptr) blocks = new (std::nothrow) PrefetchBlock[static_cast<size_t>(blockCount_)];
    if (storage == nullptr || blocks == nullptr) {
        Close();
        return ERR_NO_MEMORY;
    }
    blockCount = blockCount_;
    blockSize = blockSize_;

    for (int32_t i = 0; i < blockCount; ++i) {
        PrefetchBlock& block = blocks[i];
        block.data = storage + static_cast<size_t>(i) * static_cast<size_t>(blockSize);
        block.available = 0;
        block.lastOffset = 0;
        block.consumed = 0;
        block.producerStop = nullptr;
        block.consumerStop = nullptr;
        block.filledEvent = nullptr;
        block.emptyEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        if (block.emptyEvent != nullptr) block.filledEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (block.emptyEvent == nullptr || block.filledEvent == nullptr) {
            // Blocks after this one have no events yet: mark them so Close skips them.
            for (int32_t j = i + 1; j < blockCount; ++j) {
                blocks[j].emptyEvent = nullptr;
                blocks[j].filledEvent = nullptr;
            }
            Close();
            return ERR_EVENT_CREATE;
        }
    }

    threadEnded.store(0);
    readFailed.store(0);
    readFailedEnd = 0;
    readError.store(0);
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent != nullptr) endedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent == nullptr || endedEvent == nullptr) {
        Close();
        return ERR_EVENT_CREATE;
    }
    consumerIndex = producerIndex = 0;
    holdingBlock = false;

    // The thread may read the whole file and end before _beginthreadex returns here; its handle
    // stays open all the same, until Close has seen the thread's end and closes it.
    thread.store(nullptr);
    threadUses.store(0);
    suspensionsHeld = 0;
    const uintptr_t started = _beginthreadex(nullptr, 0, PrefetchThread, this, 0, nullptr);
    if (started == static_cast<uintptr_t>(-1) || started == 0) {
        Close();
        return ERR_THREAD_START;
    }
    thread.store(reinterpret_cast<HANDLE>(started));
    threadStarted.store(1, std::memory_order_release);
    return OK;
}

unsigned WINAPI PrefetchThread(void* argument) {
    PrefetchFile& reader = *static_cast<PrefetchFile*>(argument);
    // Set when the loop ends for any reason other than the stop event or the file's last byte:
    // the consumer must then not wait for blocks that will never come.
    bool failed = false;
    for (;;) {
        // The next read fills a run of blocks; blocks come back in ring order, so the run is free
        // once its last block is.
        const int32_t run = reader.NextRunBlocks();
        PrefetchBlock& last = reader.blocks[reader.producerIndex + run - 1];
        last.producerStop = reader.stopEvent;
        const DWORD woken = WaitPair(last.producerStop, last.emptyEvent);
        if (woken == WAIT_OBJECT_0) break;  // stop event
        if (woken != WAIT_OBJECT_0 + 1) {
            // A wait that cannot work: no block will come, so release a Read that may be
            // waiting for one through the stop event; Read then reports the end.
            failed = true;
            reader.readFailedEnd = reader.fillPosition;
            reader.readError.store(1, std::memory_order_release);
            reader.readFailed.store(1, std::memory_order_release);
            SetEvent(reader.stopEvent);
            break;
        }

        // One read for the whole run: the blocks of a run are adjacent in storage. A run is more
        // than one block only when blocks are small against kRunBytes, so its size fits.
        const DWORD asked = static_cast<DWORD>(run) * static_cast<DWORD>(reader.blockSize);
        DWORD got = 0;
        const BOOL readOk =
            ReadFile(reader.file, reader.blocks[reader.producerIndex].data, asked, &got, nullptr);
        if (got > asked) got = 0;  // never trust a count past the run

        // The run's blocks are handed over one by one, each with its share of the bytes read. A
        // read that fails, or delivers less than the file still holds, ends the data at the bytes
        // it did deliver: the block where it falls short is marked failed before it is published,
        // and the blocks after it stay with the prefetch thread, unread.
        bool ended = false;
        for (int32_t i = 0; i < run && !ended; ++i) {
            PrefetchBlock& block = reader.blocks[reader.producerIndex];
            const DWORD offsetInRun = static_cast<DWORD>(i) * static_cast<DWORD>(reader.blockSize);
            const DWORD share = got > offsetInRun ? got - offsetInRun : 0;
            block.available =
                share < static_cast<DWORD>(reader.blockSize) ? static_cast<int32_t>(share) : reader.blockSize;
            block.consumed = 0;
            block.lastOffset = reader.fillPosition + block.available - 1;
            const int32_t expected = reader.fileSize - reader.fillPosition < reader.blockSize
                                         ? reader.fileSize - reader.fillPosition
                                         : reader.blockSize;
            if (!readOk || block.available < expected) {
                failed = true;
                reader.readFailedEnd = reader.fillPosition + block.available;
                // A read that reported an error, not one that merely found the file shorter.
                if (!readOk) reader.readError.store(1, std::memory_order_release);
            }
            const int64_t nextFill = static_cast<int64_t>(reader.fillPosition) + reader.blockSize;
            reader.fillPosition = nextFill > INT32_MAX ? INT32_MAX : static_cast<int32_t>(nextFill);
            reader.producerIndex = (reader.producerIndex + 1) % reader.blockCount;
            if (failed) reader.readFailed.store(1, std::memory_order_release);

            ResetEvent(block.emptyEvent);
            SetEvent(block.filledEvent);
            ended = failed || block.lastOffset >= reader.fileSize - 1;
        }
        if (ended) break;
    }
    if (failed) reader.readFailed.store(1, std::memory_order_release);

    // The end begins once no call on this thread's handle is under way and no suspension is
    // held (a suspension that has not taken hold yet is waited out here, as if it had): from
    // then on nobody uses the handle.
    int32_t uses = 0;
    while (!reader.threadUses.compare_exchange_weak(uses, PrefetchFile::kThreadEnding)) {
        if (uses != 0) {
            reader.threadUses.wait(uses);
            uses = 0;
        }
    }
    // Last touches of the reader: once Close is woken it may free everything, so the event's
    // handle is taken before.
    const HANDLE ended = reader.endedEvent;
    reader.threadEnded.store(1, std::memory_order_release);
    SetEvent(ended);
    return 0;
}

int32_t PrefetchFile::NextRunBlocks() const {
    // Runs of a quarter of the ring at most, so that the thread refills while three quarters of
    // the read-ahead are still held, and of kRunBytes at most.
    int32_t run = blockCount / 4;
    if (run > kRunBytes / blockSize) run = kRunBytes / blockSize;
    if (run > blockCount - producerIndex) run = blockCount - producerIndex;  // up to the ring's edge
    // No block past the one that holds the file's last byte.
    const int64_t blocksLeft = (static_cast<int64_t>(fileSize) - fillPosition + blockSize - 1) / blockSize;
    if (run > blocksLeft) run = static_cast<int32_t>(blocksLeft);
    return run < 1 ? 1 : run;
}

int32_t PrefetchFile::DeliverableEnd() const {
    if (readFailed.load(std::memory_order_acquire) != 0 && readFailedEnd < fileSize) return readFailedEnd;
    return fileSize;
}

ResultCode PrefetchFile::ReadResult() const {
    if (readFailed.load(std::memory_order_acquire) == 0) return OK;
    return readError.load(std::memory_order_acquire) != 0 ? ERR_READ : OK;
}

ResultCode PrefetchFile::Read(void* destination, int32_t length) {
    // A reader that is closed, or whose Open failed, has no blocks to deliver from.
    if (blocks == nullptr || stopEvent == nullptr) return ERR_END_OF_DATA;
    uint8_t* out = static_cast<uint8_t*>(destination);
    while (length > 0 && readPosition < DeliverableEnd()) {
        PrefetchBlock& block = blocks[consumerIndex];
        // A block partly delivered by an earlier call is still this side's: no wait for it, so a
        // run of small reads costs no platform call until the block is emptied. Once the prefetch
        // thread has failed, every block is waited for again, so that a stop it signalled wins.
        if (!holdingBlock || readFailed.load(std::memory_order_acquire) != 0) {
            block.consumerStop = stopEvent;
            const DWORD woken = WaitPair(block.consumerStop, block.filledEvent);
            if (woken == WAIT_OBJECT_0) {
                // Released by Close (fewer bytes than asked), or by a prefetch thread that failed.
                if (readFailed.load(std::memory_order_acquire) != 0) return ERR_END_OF_DATA;
                break;
            }
            if (woken != WAIT_OBJECT_0 + 1) return ERR_END_OF_DATA;  // a wait that cannot work ends the data
            holdingBlock = true;
        }

        const int32_t n = block.available;
        if (n > length) {
            std::memcpy(out, block.data + block.consumed, static_cast<size_t>(length));
            block.consumed += length;
            block.available -= length;
            readPosition += length;
            break;
        }
        if (n > 0) std::memcpy(out, block.data + block.consumed, static_cast<size_t>(n));
        readPosition += n;
        out += n;
        length -= n;
        block.consumed = 0;
        block.available = 0;
        holdingBlock = false;
        ResetEvent(block.filledEvent);
        SetEvent(block.emptyEvent);
        consumerIndex = (consumerIndex + 1) % blockCount;
    }
    return readPosition < DeliverableEnd() ? OK : ERR_END_OF_DATA;
}

void PrefetchFile::Close() {
    if (threadStarted.load(std::memory_order_acquire) != 0) {
        // A suspended thread could never see the stop: lift every suspension first.
        for (; suspensionsHeld > 0; --suspensionsHeld) {
            HANDLE running = BeginHandleUse();
            if (running != nullptr) (void)ResumeThread(running);
            if (running != nullptr) EndHandleUse();
            EndHandleUse();  // the suspension's own use
        }
        SetEvent(stopEvent);
        if (WaitForSingleObject(endedEvent, INFINITE) != WAIT_OBJECT_0) {
            // Only a wait that cannot work comes here: the word set just before the event
            // then says when the thread is done with the reader.
            while (threadEnded.load(std::memory_order_acquire) == 0) Sleep(1);
        }
        // The thread is done with the reader: its handle, which Open's _beginthreadex left to us,
        // is closed only now, once the thread has ended (a process ending while the runtime still
        // ends a thread can fault under Wine).
        const HANDLE ended = thread.exchange(nullptr);
        if (ended != nullptr) (void)WaitForSingleObject(ended, INFINITE);
        if (ended != nullptr) CloseHandle(ended);
        threadStarted.store(0);
    }
    thread.store(nullptr);
    if (stopEvent != nullptr) {
        CloseHandle(stopEvent);
        stopEvent = nullptr;
    }
    if (endedEvent != nullptr) {
        CloseHandle(endedEvent);
        endedEvent = nullptr;
    }
    if (blocks != nullptr) {
        for (int32_t i = 0; i < blockCount; ++i) {
            if (blocks[i].emptyEvent != nullptr) CloseHandle(blocks[i].emptyEvent);
            if (blocks[i].filledEvent != nullptr) CloseHandle(blocks[i].filledEvent);
            blocks[i].emptyEvent = nullptr;
            blocks[i].filledEvent = nullptr;
        }
        delete[] blocks;
        blocks = nullptr;
    }
    if (storage != nullptr) ::operator delete[](storage, kStorageAlignment);
    storage = nullptr;
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    fileSize = 0;
    readPosition = 0;
    readFailed.store(0);
    readError.store(0);
    holdingBlock = false;
    blockCount = 0;
    blockSize = 0;
}

HANDLE PrefetchFile::BeginHandleUse() {
    int32_t uses = threadUses.load();
    do {
        if ((uses & kThreadEnding) != 0) return nullptr;
    } while (!threadUses.compare_exchange_weak(uses, uses + 1));
    HANDLE running = thread.load();
    if (running == nullptr) EndHandleUse();
    return running;
}

void PrefetchFile::EndHandleUse() {
    threadUses.fetch_sub(1);
    threadUses.notify_all();
}

DWORD PrefetchFile::SuspendPrefetch() {
    HANDLE running = BeginHandleUse();
    if (running == nullptr) return 0xFFFFFFFFu;
    const DWORD previous = SuspendThread(running);
    // A suspension that took keeps its use until it is resumed: the thread cannot end under it.
    if (previous == 0xFFFFFFFFu) {
        EndHandleUse();
    } else {
        ++suspensionsHeld;
    }
    return previous;
}

DWORD PrefetchFile::ResumePrefetch() {
    HANDLE running = BeginHandleUse();
    if (running == nullptr) return 0xFFFFFFFFu;
    const DWORD previous = ResumeThread(running);
    EndHandleUse();
    if (previous != 0xFFFFFFFFu && previous > 0 && suspensionsHeld > 0) {
        --suspensionsHeld;
        EndHandleUse();  // the suspension's use
    }
    return previous;
}

ResultCode PrefetchFile::SetPriority(int32_t priority) {
    if (priority < -2 || priority > 2) return ERR_PRIORITY;
    // The steps -2..2 are the platform's LOWEST, BELOW_NORMAL, NORMAL, ABOVE_NORMAL, HIGHEST.
    static constexpr int kThreadPriority[5] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                                               THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL,
                                               THREAD_PRIORITY_HIGHEST};
    HANDLE running = BeginHandleUse();
    if (running == nullptr) return ERR_PRIORITY;
    const BOOL set = SetThreadPriority(running, kThreadPriority[priority + 2]);
    EndHandleUse();
    return set ? OK : ERR_PRIORITY;
}
