// Chunk buffers: storage that grows in whole multiples of 4 bytes, fills straight from the
// movie stream, and the two event hand-overs between a producer and a consumer.
#include "buffers/ChunkBuffer.h"

#include <cstdlib>
#include <cstring>

#include "stream/MovieStream.h"

namespace {

// Waits on (stop, event) as one list, the stop event first so that it wins when both are set.
int32_t WaitPair(HANDLE stop, HANDLE event) {
    // A handle that is missing cannot be waited on: report a stop so the caller ends its work.
    if (stop == nullptr || event == nullptr) return RING_WAIT_STOP;
    const HANDLE pair[2] = {stop, event};
    const DWORD woken = WaitForMultipleObjects(2, pair, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1) return RING_WAIT_READY;
    if (woken == WAIT_TIMEOUT) return RING_WAIT_TIMEOUT;
    return RING_WAIT_STOP;  // the stop event, or a wait that failed
}

// Skips `bytes` payload bytes of the stream in small reads; ERR_END_OF_DATA if a read met the end.
ResultCode SkipPayload(MovieStream& stream, int32_t bytes) {
    uint8_t scratch[512];
    ResultCode result = OK;
    while (bytes > 0) {
        const int32_t n =
            bytes < static_cast<int32_t>(sizeof scratch) ? bytes : static_cast<int32_t>(sizeof scratch);
        if (stream.ReadPayload(scratch, n) == ERR_END_OF_DATA) result = ERR_END_OF_DATA;
        bytes -= n;
    }
    return result;
}

}  // namespace

ChunkBuffer::ChunkBuffer()
    : storage(nullptr),
      capacity(0),
      length(0),
      flags(0),
      writeStop(nullptr),
      emptyEvent(nullptr),
      readStop(nullptr),
      filledEvent(nullptr),
      remaining(0),
      cursor(nullptr) {}

ChunkBuffer::~ChunkBuffer() {
    Free();
}

ResultCode ChunkBuffer::Allocate(int32_t bytes) {
    if (flags & CHUNK_OWNS_STORAGE) std::free(storage);
    flags &= ~CHUNK_OWNS_STORAGE;
    storage = nullptr;
    capacity = 0;
    length.store(0, std::memory_order_relaxed);
    if (bytes < 0) return ERR_NO_MEMORY;
    if (bytes != 0) {
        storage = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
        if (storage == nullptr) return ERR_NO_MEMORY;
        flags |= CHUNK_OWNS_STORAGE;
        capacity = bytes;
    }
    // Event creation is checked: a buffer without its events could never be waited on.
    if (filledEvent == nullptr) filledEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (emptyEvent == nullptr) emptyEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    if (filledEvent == nullptr || emptyEvent == nullptr) return ERR_EVENT_CREATE;
    return OK;
}

ResultCode ChunkBuffer::Reserve(int32_t bytes) {
    // Worked in 64 bits so that a size near the top of the range cannot overflow.
    const int64_t rounded = (static_cast<int64_t>(bytes) + 3) & ~static_cast<int64_t>(3);
    if (rounded <= capacity) return OK;
    if (rounded > INT32_MAX) return ERR_NO_MEMORY;
    auto* grown = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(rounded)));
    if (grown == nullptr) return ERR_NO_MEMORY;
    if (storage != nullptr) {
        // All capacity bytes, not only length: a producer may have written past length.
        if (capacity > 0) std::memcpy(grown, storage, static_cast<size_t>(capacity));
        if (flags & CHUNK_OWNS_STORAGE) std::free(storage);
    }
    storage = grown;
    capacity = static_cast<int32_t>(rounded);
    flags |= CHUNK_OWNS_STORAGE;
    return OK;
}

ResultCode ChunkBuffer::FillFromStream(MovieStream& stream) {
    const int32_t stored = stream.ChunkStoredSize();
    if (stored > capacity) {
        // A chunk larger than the buffer (its data size was not reserved): take what fits, skip
        // the rest so that the stream stays in step, and keep the buffer unpublished, its
        // length as it was. Reported as ERR_NO_MEMORY even at the end of the data, so that
        // ERR_END_OF_DATA always means the chunk is in the buffer.
        const int32_t fit = capacity > 0 ? capacity : 0;
        // The chunk is reported as not kept whatever these reads find; a read that fails leaves
        // the stream where the next read reports it.
        if (fit > 0) (void)stream.ReadPayload(storage, fit);
        (void)SkipPayload(stream, stored - fit);
        stream.AdvancePosition(stored);
        stream.ConsumeFrameBytes(stored);
        return ERR_NO_MEMORY;
    }
    const ResultCode read = stream.ReadPayload(storage, stored);
    length.store(stream.ChunkDataSize(), std::memory_order_relaxed);
    stream.AdvancePosition(stored);
    stream.ConsumeFrameBytes(stored);
    // Published also when the read reports the end: the read that delivers the file's last
    // bytes reports the end together with them.
    MarkFilled();
    if (stream.AtDataEnd() || read == ERR_END_OF_DATA) return ERR_END_OF_DATA;
    return OK;
}

void ChunkBuffer::Free() {
    if (flags & CHUNK_OWNS_STORAGE) std::free(storage);
    flags &= ~CHUNK_OWNS_STORAGE;
    storage = nullptr;
    capacity = 0;
    length.store(0, std::memory_order_relaxed);
    if (emptyEvent != nullptr) CloseHandle(emptyEvent);
    if (filledEvent != nullptr) CloseHandle(filledEvent);
    emptyEvent = nullptr;
    filledEvent = nullptr;
}

void ChunkBuffer::MarkFilled() {
    if (emptyEvent != nullptr) ResetEvent(emptyEvent);
    cursor = storage;
    remaining = length.load(std::memory_order_relaxed);
    if (filledEvent != nullptr) SetEvent(filledEvent);
}

void ChunkBuffer::MarkEmpty() {
    if (filledEvent != nullptr) ResetEvent(filledEvent);
    cursor = nullptr;
    length.store(0, std::memory_order_relaxed);
    remaining = 0;
    if (emptyEvent != nullptr) SetEvent(emptyEvent);
}

int32_t ChunkBuffer::WaitEmpty(HANDLE stopEvent) {
    writeStop = stopEvent;
    return WaitPair(writeStop, emptyEvent);
}

int32_t ChunkBuffer::WaitFilled(HANDLE stopEvent) {
    readStop = stopEvent;
    return WaitPair(readStop, filledEvent);
}
