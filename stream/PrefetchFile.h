// Sequential read-ahead of one file: a ring of equal blocks that a prefetch thread fills from
// the file while a single consumer copies bytes out in file order. The two sides meet only
// through two manual-reset events per block, one stop event and one end event; no lock is taken.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/ResultCode.h"
#include "platform/win32.h"

// One block of the ring. The prefetch thread owns a block while its emptyEvent is signalled,
// the consumer while its filledEvent is; available, consumed and lastOffset change hands with
// the events (written before the signal, read after the wait).
struct PrefetchBlock {
    uint8_t* data;        // storage + index * blockSize
    int32_t available;    // bytes of the block not yet delivered
    int32_t lastOffset;   // file offset of the block's last byte read
    int32_t consumed;     // bytes already delivered; the next one is data[consumed]
    HANDLE producerStop;  // the stop event, filled in before each wait of the prefetch thread
    HANDLE emptyEvent;    // manual-reset, created signalled: the block may be filled
    HANDLE consumerStop;  // the stop event, filled in before each wait of Read
    HANDLE filledEvent;   // manual-reset, created non-signalled: the block holds bytes
};

// Threads: Open, Read, Close, SuspendPrefetch, ResumePrefetch and SetPriority belong to one
// consumer thread at a time (never two at once); the prefetch thread is started by Open and
// ends on its own after the file's last byte, after a failed block read, or at Close.
// Sizes and offsets are signed 32-bit: files of 2 GiB and more are refused by Open.
// Every operation is safe on a reader that is closed or whose Open failed.
class PrefetchFile {
public:
    PrefetchFile();
    ~PrefetchFile();  // performs Close
    PrefetchFile(const PrefetchFile&) = delete;
    PrefetchFile& operator=(const PrefetchFile&) = delete;

    // Opens fileName (zero-terminated, narrow characters) for reading from startOffset with a
    // ring of blockCount blocks of blockSize bytes (both at least 1), and starts the prefetch
    // thread. Results: OK; ERR_CANNOT_OPEN (no name, or the file cannot be opened);
    // ERR_FILE_TOO_LARGE (the file holds 2 GiB or more, which 32-bit offsets cannot address;
    // the file is closed again); ERR_SEEK (offset negative or not below the file size, so also
    // every empty file, or the size cannot be read; the file stays open until Close);
    // ERR_NO_MEMORY (the ring cannot be allocated, or a block count or size below 1);
    // ERR_EVENT_CREATE; ERR_THREAD_START. A reader that is already open is closed first, so an
    // Open always starts from a clean reader.
    ResultCode Open(const char* fileName, int32_t blockCount, int32_t blockSize, int32_t startOffset);
    ResultCode Open(const char* fileName, int32_t blockCount, int32_t blockSize);

    // Copies up to length bytes to destination in file order, waiting for the prefetch thread
    // where it is behind. OK while bytes remain; ERR_END_OF_DATA once the read position is at the
    // end of the file (the call that delivers the last bytes reports it together with them),
    // or at the end of what could be read when a block read failed or came up short (ReadResult
    // then tells the two apart). On a reader that is closed or whose Open failed:
    // ERR_END_OF_DATA, nothing copied.
    ResultCode Read(void* destination, int32_t length);

    // Why the data Read delivers ends, once it has ended: OK for the end of the file (also when
    // a block read came up short without an error: the file ended sooner than its size said),
    // ERR_READ when a block read failed (ReadFile reported an error, such as an I/O error of
    // the disk): Read has then delivered every byte read before the failure, and no more.
    // Consumer side; OK on a closed reader.
    ResultCode ReadResult() const;

    // Ends the prefetch thread (lifting a suspension first, so the stop can be seen) and
    // releases every event, the blocks and the file; safe when closed or repeated.
    void Close();

    // SuspendThread / ResumeThread on the prefetch thread: the previous suspend count, or
    // 0xFFFFFFFF once the thread has ended (a stale handle only makes the call fail).
    DWORD SuspendPrefetch();
    DWORD ResumePrefetch();

    // Priority step -2..2 of the prefetch thread. ERR_PRIORITY for a step outside the range
    // (nothing changed) or when the platform refuses it (for instance the thread has ended).
    ResultCode SetPriority(int32_t priority);

    // Fields, in the order the reader first laid them out.
    HANDLE stopEvent;                  // manual-reset; signalled by Close; null when closed
    std::atomic<int32_t> threadEnded;  // set to 1 by the prefetch thread just before endedEvent
    HANDLE file;                       // INVALID_HANDLE_VALUE when closed
    int32_t blockSize;                 // bytes per block
    int32_t blockCount;                // blocks in the ring
    uint8_t* storage;                  // blockCount * blockSize bytes; null when closed
    int32_t fileSize;                  // the file size (below 2 GiB: Open refuses larger files)
    PrefetchBlock* blocks;             // one descriptor per block; null when closed
    std::atomic<HANDLE> thread;        // the prefetch thread; kept after it ends, until Close
    int32_t readPosition;              // file offset of the next byte Read delivers
    int32_t fillPosition;              // file offset of the next block read
    int32_t consumerIndex;             // block Read takes bytes from next
    int32_t producerIndex;             // block the prefetch thread fills next

    // 1 once Open has started the thread and stored its handle: Close waits only for a thread
    // that was started, and closes its handle once the thread has ended. The handle comes from
    // _beginthreadex, so it stays open after the thread has ended and a call made with it never
    // reaches a thread that was started later.
    std::atomic<int32_t> threadStarted;
    // Manual-reset, set by the prefetch thread as its very last act (after threadEnded): Close
    // sleeps on it instead of watching threadEnded. Made by Open with the stop event; null when
    // closed.
    HANDLE endedEvent;
    // Set by the prefetch thread when a block read failed or came up short before the end of
    // the file (or a wait of the thread failed); readFailedEnd, written before this word, is
    // then the end of what Read can deliver. Both are reset by Open.
    std::atomic<int32_t> readFailed;
    int32_t readFailedEnd;
    // Set with readFailed (before it) when the failure was an error of the read itself rather
    // than a read that came up short; reset by Open.
    std::atomic<int32_t> readError;
    // The thread handle's users against the thread's own end: the calls on the handle under way
    // and the suspensions held, plus kThreadEnding once the thread's end has begun. The thread
    // ends only when no call is under way and no suspension held, and no call starts once its
    // end has begun: a suspension on its way never lands on a thread in its last steps (on
    // Windows suspension is pre-emptive), and calls after the end are refused by the reader
    // itself rather than left to what the platform answers for an ended thread.
    std::atomic<int32_t> threadUses;
    int32_t suspensionsHeld;  // consumer side: SuspendPrefetch calls not yet resumed

    static constexpr int32_t kThreadEnding = 1 << 30;

private:
    // Bytes one read of the prefetch thread asks for at most when it fills several free blocks at
    // once: a read call costs about as much as copying 8 KiB out of the page cache, so reading
    // runs of small blocks in one call takes most of that cost off every block.
    static constexpr int32_t kRunBytes = 128 * 1024;
    // Blocks the prefetch thread's next read fills: at least 1, more when blocks are small.
    int32_t NextRunBlocks() const;
    int32_t DeliverableEnd() const;
    // A use of the thread's handle: the handle, or null once the thread's end has begun (or there
    // is no thread). Every non-null result is given back with EndHandleUse.
    HANDLE BeginHandleUse();
    void EndHandleUse();

    // Consumer side: the block at consumerIndex was taken by a wait and not given back yet.
    bool holdingBlock;

    friend unsigned WINAPI PrefetchThread(void* reader);
};

// The prefetch thread's body, started by Open with the reader as its argument.
unsigned WINAPI PrefetchThread(void* reader);
