// A fixed number of ChunkBuffer slots used in turn by exactly one producer thread and one
// consumer thread, with no lock: each side waits for its slot's event (and a stop event it
// gives), and the two hand the slot over by resetting the event of the state it leaves before
// signalling the event of the state it enters.
#pragma once

#include <cstdint>

#include "buffers/ChunkBuffer.h"
#include "engine/ResultCode.h"
#include "platform/win32.h"

class MovieStream;

// Threads: Create, AllocateAll and Destroy belong to the owner, before the two threads start and
// after both have ended. The producer calls HasPending, ReserveAll (before the consumer starts),
// ReserveWrite, WaitWritable, FillWriteFromStream, AdvanceWrite, WriteData and PublishWrite; the
// consumer WaitReadable, ReadData, ReadLength, ReadRemaining, TakeBytes and ReleaseRead.
// Every operation is safe on a ring without slots (waits report a stop, the rest do nothing).
class ChunkRing {
public:
    ChunkRing();   // no slots
    ~ChunkRing();  // Destroy
    ChunkRing(const ChunkRing&) = delete;
    ChunkRing& operator=(const ChunkRing&) = delete;

    // --- Owner -----------------------------------------------------------------------------------

    // Makes `slots` empty slots (no storage, both events, emptyEvent signalled), indices 0.
    // Results: OK; ERR_NO_MEMORY when the slots cannot be had, when `slots` is below 1, and when
    // the ring still has slots (refused: a thread might still be using them; Destroy first);
    // ERR_EVENT_CREATE when an event cannot be created. On failure the ring has no slots
    // (except when refused, which leaves it as it was).
    ResultCode Create(int32_t slots);
    // Gives every slot fresh storage of `bytes` bytes. ERR_RING_NOT_CREATED without slots;
    // otherwise the first failing slot's result (earlier slots keep their storage), or OK.
    ResultCode AllocateAll(int32_t bytes);
    // Frees every slot and the slots themselves; indices and count 0. Repeatable.
    void Destroy();

    // --- Producer --------------------------------------------------------------------------------

    // 1 while any slot holds bytes not yet taken (a slot whose bytes have all been taken counts
    // as empty before it is released); 0 otherwise and for a ring without slots. The consumer
    // may be changing the answer meanwhile: callers repeat the test.
    int32_t HasPending() const;
    // Reserve(bytes) on every slot in order; the first failure, or OK. Before the consumer starts.
    ResultCode ReserveAll(int32_t bytes);
    // Reserve(bytes) on the write slot (which the producer has waited for as empty).
    ResultCode ReserveWrite(int32_t bytes);
    // Waits until the write slot is empty (0) or stopEvent is signalled (1, also when both are).
    int32_t WaitWritable(HANDLE stopEvent);
    // ChunkBuffer::FillFromStream on the write slot, which it publishes; writeIndex is not moved.
    ResultCode FillWriteFromStream(MovieStream& stream);
    // Moves to the next write slot after FillWriteFromStream.
    void AdvanceWrite();
    // The write slot's storage (null without slots).
    uint8_t* WriteData();
    // Publishes the write slot with `bytes` bytes of data (0 keeps its length, which is 0 for a
    // released slot) and moves to the next write slot.
    void PublishWrite(int32_t bytes);

    // --- Consumer --------------------------------------------------------------------------------

    // Waits until the read slot is filled (0) or stopEvent is signalled (1, also when both are).
    int32_t WaitReadable(HANDLE stopEvent);
    uint8_t* ReadData();      // the read slot's storage (null without slots)
    int32_t ReadLength();     // the read slot's length (0 without slots)
    int32_t ReadRemaining();  // the read slot's remaining bytes (0 without slots)
    // Copies `bytes` bytes from the read slot's cursor to destination and advances past them.
    // Never more than the slot's remaining bytes are copied (a larger request copies those).
    void TakeBytes(int32_t bytes, void* destination);
    // Releases the read slot to the producer and moves to the next read slot.
    void ReleaseRead();

    // --- Fields, in this order -------------------------------------------------------------------

    int32_t count;       // number of slots
    int32_t readIndex;   // slot the consumer uses; changed only by the consumer
    int32_t writeIndex;  // slot the producer uses; changed only by the producer
    ChunkBuffer* slots;  // `count` slots, owned by the ring; null without slots
};
