// The single-producer, single-consumer ring of chunk buffers: slots used in turn, handed over
// through their empty and filled events, with a stop event watched by every wait.
#include "buffers/ChunkRing.h"

#include <cstring>
#include <new>

// Slots are built once and then cycled by two indices, one per thread, so neither index needs a
// lock. The producer waits on its slot, fills it and publishes it, either through WriteData and
// PublishWrite or through FillWriteFromStream and AdvanceWrite. The consumer waits on the same
// slot in its turn, takes bytes and releases it. Slot contents are ordered between the threads by
// the events, which is why the length accesses are relaxed.
ChunkRing::ChunkRing() : count(0), readIndex(0), writeIndex(0), slots(nullptr) {}

ChunkRing::~ChunkRing() {
    Destroy();
}

ResultCode ChunkRing::Create(int32_t slotCount) {
    // A ring that still has slots is refused rather than rebuilt: its threads might still be
    // waiting on the old slots' events.
    if (slots != nullptr) return ERR_NO_MEMORY;
    if (slotCount < 1) return ERR_NO_MEMORY;
    ChunkBuffer* made = new (std::nothrow) ChunkBuffer[static_cast<size_t>(slotCount)];
    if (made == nullptr) return ERR_NO_MEMORY;
    for (int32_t i = 0; i < slotCount; ++i) {
        ChunkBuffer& slot = made[i];
        // A size of 0 creates the two events without storage, which AllocateAll or a reserve call
        // supplies later.
        const ResultCode result = slot.Allocate(0);
        if (result != OK) {
            delete[] made;  // each slot frees its events
            return result;
        }
        ResetEvent(slot.filledEvent);
        slot.cursor = nullptr;
        slot.length.store(0, std::memory_order_relaxed);
        slot.remaining = 0;
        SetEvent(slot.emptyEvent);
    }
    // Stored only once each slot has its events, so a failure above leaves the ring without slots.
    slots = made;
    readIndex = 0;
    writeIndex = 0;
    count = slotCount;
    return OK;
}

ResultCode ChunkRing::AllocateAll(int32_t bytes) {
    if (slots == nullptr) return ERR_RING_NOT_CREATED;
    for (int32_t i = 0; i < count; ++i) {
        const ResultCode result = slots[i].Allocate(bytes);
        if (result != OK) return result;
    }
    return OK;
}

void ChunkRing::Destroy() {
    if (slots != nullptr) {
        for (int32_t i = 0; i < count; ++i) slots[i].Free();
        delete[] slots;
        slots = nullptr;
    }
    count = 0;
    readIndex = 0;
    writeIndex = 0;
}

int32_t ChunkRing::HasPending() const {
    if (slots == nullptr) return 0;
    for (int32_t i = 0; i < count; ++i) {
        // Relaxed is enough because only the count is tested; no slot bytes are read on the
        // strength of it.
        if (slots[i].length.load(std::memory_order_relaxed) != 0) return 1;
    }
    return 0;
}

ResultCode ChunkRing::ReserveAll(int32_t bytes) {
    if (slots == nullptr) return OK;
    for (int32_t i = 0; i < count; ++i) {
        const ResultCode result = slots[i].Reserve(bytes);
        if (result != OK) return result;
    }
    return OK;
}

ResultCode ChunkRing::ReserveWrite(int32_t bytes) {
    if (slots == nullptr) return ERR_RING_NOT_CREATED;
    return slots[writeIndex].Reserve(bytes);
}

int32_t ChunkRing::WaitWritable(HANDLE stopEvent) {
    if (slots == nullptr) return RING_WAIT_STOP;
    return slots[writeIndex].WaitEmpty(stopEvent);
}

ResultCode ChunkRing::FillWriteFromStream(MovieStream& stream) {
    if (slots == nullptr) return ERR_RING_NOT_CREATED;
    // The fill publishes the slot itself, so AdvanceWrite must follow or the next WaitWritable
    // waits on this same slot.
    return slots[writeIndex].FillFromStream(stream);
}

void ChunkRing::AdvanceWrite() {
    if (slots == nullptr) return;
    // Wraps to the first slot: with 3 slots, index 2 becomes 0.
    writeIndex = (writeIndex + 1) % count;
}

uint8_t* ChunkRing::WriteData() {
    return slots != nullptr ? slots[writeIndex].storage : nullptr;
}

void ChunkRing::PublishWrite(int32_t bytes) {
    if (slots == nullptr) return;
    ChunkBuffer& slot = slots[writeIndex];
    writeIndex = (writeIndex + 1) % count;
    // Must precede MarkFilled, which copies length into remaining and then wakes the consumer.
    if (bytes != 0) slot.length.store(bytes, std::memory_order_relaxed);
    slot.MarkFilled();
}

int32_t ChunkRing::WaitReadable(HANDLE stopEvent) {
    if (slots == nullptr) return RING_WAIT_STOP;
    return slots[readIndex].WaitFilled(stopEvent);
}

uint8_t* ChunkRing::ReadData() {
    return slots != nullptr ? slots[readIndex].storage : nullptr;
}

int32_t ChunkRing::ReadLength() {
    return slots != nullptr ? slots[readIndex].length.load(std::memory_order_relaxed) : 0;
}

int32_t ChunkRing::ReadRemaining() {
    return slots != nullptr ? slots[readIndex].remaining : 0;
}

void ChunkRing::TakeBytes(int32_t bytes, void* destination) {
    if (slots == nullptr) return;
    ChunkBuffer& slot = slots[readIndex];
    // Never past the slot's data, whatever the request.
    if (bytes > slot.remaining) bytes = slot.remaining;
    if (bytes <= 0 || slot.cursor == nullptr) return;
    std::memcpy(destination, slot.cursor, static_cast<size_t>(bytes));
    slot.cursor += bytes;
    slot.remaining -= bytes;
    // Length falls with remaining so that HasPending sees a drained slot before its release. With
    // 100 bytes, two requests for 60 copy 60 and then 40, leaving 0. A separate load and store
    // suffices, since only the consumer changes a published slot's length.
    slot.length.store(slot.length.load(std::memory_order_relaxed) - bytes, std::memory_order_relaxed);
}

void ChunkRing::ReleaseRead() {
    if (slots == nullptr) return;
    ChunkBuffer& slot = slots[readIndex];
    readIndex = (readIndex + 1) % count;
    // Comes last because the producer may refill the slot as soon as emptyEvent is signalled.
    slot.MarkEmpty();
}
