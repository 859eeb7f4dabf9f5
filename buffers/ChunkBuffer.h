// A growable byte buffer that carries one chunk between the engine's threads: its storage, the
// bytes of valid data, a read cursor, and two manual-reset events, one signalled while the
// buffer may be filled (empty) and one while it holds data for a reader (filled).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/ResultCode.h"
#include "platform/win32.h"

class MovieStream;

// Bit 0 of ChunkBuffer::flags: storage was allocated by the buffer and is released by it.
inline constexpr uint32_t CHUNK_OWNS_STORAGE = 1u;

// A plain record with operations. Ownership: the buffer owns its storage when ownsStorage is
// set, and always owns its two events. Threads: in a ring, everything up to a publish belongs
// to the producer and everything up to a release to the consumer (see ChunkRing); `length` is
// also read by ChunkRing::HasPending on the producer's thread, so it is an atomic word.
class ChunkBuffer {
public:
    ChunkBuffer();   // every field zero or null
    ~ChunkBuffer();  // Free
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;

    // Fresh storage of exactly `bytes` bytes (none for 0; the old storage is released first),
    // no data, and both events created if missing (existing events keep their state).
    // Results: OK; ERR_NO_MEMORY when the storage cannot be had (the buffer is then left with
    // none: capacity and length 0; also for a negative size); ERR_EVENT_CREATE when an event
    // cannot be created (the storage is kept; a wait on the missing event reports a stop).
    ResultCode Allocate(int32_t bytes);

    // Makes capacity at least `bytes` raised to a multiple of 4, keeping all capacity bytes of
    // the old storage at the start of the new. OK (also when already large enough), or
    // ERR_NO_MEMORY with the buffer unchanged. Only for a buffer no consumer is reading.
    ResultCode Reserve(int32_t bytes);

    // Reads the stream's current chunk payload (its stored size) into storage, sets length to
    // the chunk's data size and publishes the buffer (filled). Moves the stream's position and
    // frame accounts by the stored size. Results: OK; ERR_END_OF_DATA when the read reached the
    // end of the data or of the file, with the chunk published all the same; ERR_NO_MEMORY when
    // the stored size exceeds capacity (the caller did not reserve the data size): nothing is
    // written past capacity, the payload is skipped in the stream so that it stays in step, and
    // the buffer is not published (also at the end of the data). Calling thread: the producer.
    ResultCode FillFromStream(MovieStream& stream);

    // Releases storage it owns and closes its events; capacity and length become 0. Safe on an
    // empty buffer and repeatable. remaining and cursor are not touched.
    void Free();

    // Publish in place: reset emptyEvent, cursor = storage, remaining = length, signal
    // filledEvent. (The hand-over into the filled state.)
    void MarkFilled();
    // Release: reset filledEvent, no data, cursor null, signal emptyEvent. (The hand-over back
    // into the empty state.)
    void MarkEmpty();

    // Waits with no time limit until the stop event or emptyEvent (write side) / filledEvent
    // (read side) is signalled, the stop event first so that it wins when both are. Returns 0
    // for the buffer's event, 1 for the stop event, RING_WAIT_TIMEOUT for a timed-out wait.
    // A missing event (a failed creation, a freed buffer), a null stop event or a failed wait
    // report 1: the caller ends its work rather than waiting for ever or taking a slot it was
    // not handed.
    int32_t WaitEmpty(HANDLE stopEvent);
    int32_t WaitFilled(HANDLE stopEvent);

    // --- Fields, in this order -------------------------------------------------------------------
    // Each event follows its stop slot, so a wait's pair (stop slot, event) reads as a list of
    // two handles, the stop event first.

    uint8_t* storage;             // the buffer's bytes; null when it has none
    int32_t capacity;             // size of storage in bytes
    std::atomic<int32_t> length;  // bytes of valid data; decreases as bytes are taken
    uint32_t flags;               // CHUNK_OWNS_STORAGE; other bits 0
    HANDLE writeStop;             // write-wait stop slot: the caller's stop event
    HANDLE emptyEvent;            // manual-reset, created signalled: the buffer may be filled
    HANDLE readStop;              // read-wait stop slot: the caller's stop event
    HANDLE filledEvent;           // manual-reset, created non-signalled: data for the consumer
    int32_t remaining;            // bytes not yet taken by the consumer
    uint8_t* cursor;              // next byte the consumer takes; null when empty
};
