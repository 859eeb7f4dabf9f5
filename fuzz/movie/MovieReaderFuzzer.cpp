// Fuzz target: the movie reader walking a whole file as the stream scheduler walks it. The input
// is a movie file. It is opened through the read-ahead reader, and then frame after frame and
// chunk after chunk each payload is filled into a buffer reserved for exactly the chunk's data
// size, as the scheduler reserves its ring slots and its sound buffer, until the data ends or a
// chunk is refused. ASan sees any byte written past a buffer; the reader's own promises are
// checked after every step, and Close must leave no event or file open.
#include <cstddef>
#include <cstdint>
#include <string>

#include "buffers/ChunkBuffer.h"
#include "engine/PlayerParams.h"
#include "fuzz/common/FuzzSupport.h"
#include "stream/ChunkHeader.h"
#include "stream/MovieStream.h"

namespace {

// Read-ahead geometries: the players' default (64 blocks of 8 KiB) and blocks of 1 KiB in a ring
// of two and of one, so that records and payloads cross block boundaries in every way the small
// inputs allow. Chosen by the input's length, so that an input always replays the same way.
PlayerParams ParamsFor(size_t size) {
    PlayerParams params;
    if (size % 3 == 1) {
        params.prefetchBlocks = 2;
        params.prefetchBlockKiB = 1;
    } else if (size % 3 == 2) {
        params.prefetchBlocks = 1;
        params.prefetchBlockKiB = 1;
    }
    return params;
}

// The consumer reads every byte of the chunk's data (the decoder, the ADPCM library): so does
// this, so that ASan checks the data lies inside the buffer.
volatile uint32_t g_sink;

void ReadData(const ChunkBuffer& buffer) {
    uint32_t sum = 0;
    const int32_t length = buffer.length.load();
    for (int32_t i = 0; i < length; ++i) sum = sum * 31 + buffer.storage[i];
    g_sink = sum;
}

// The scheduler's walk: a frame size, then chunks with their payloads until the frame is used up,
// then the next frame size; it ends at the end of the data, at a refused chunk, or at a fill
// that met the end of the file.
void Walk(MovieStream& movie) {
    if (movie.NextFrame() != OK) return;
    for (;;) {
        if (movie.position != movie.readPosition) FuzzFail("the read position lost step with the bytes read");
        if (movie.NextChunk() != OK) return;
        if (!IsSoundTag(movie.chunk.tag) && !IsVideoTag(movie.chunk.tag))
            FuzzFail("a chunk of no known kind was accepted");
        if (movie.position != movie.readPosition)
            FuzzFail("the read position lost step after a chunk header");

        const int32_t stored = movie.ChunkStoredSize();
        const int32_t data = movie.ChunkDataSize();
        if (data < 0 || data > stored) FuzzFail("a chunk's data size lies outside 0..its stored size");
        if (((static_cast<int64_t>(data) + 3) & ~int64_t{3}) < stored)
            FuzzFail("a buffer reserved for a chunk's data size cannot hold its stored size");

        ChunkBuffer buffer;  // fresh for every chunk: its storage is exactly what was reserved
        if (buffer.Reserve(data) != OK) return;  // no memory: the scheduler aborts the stream
        const ResultCode fill = buffer.FillFromStream(movie);
        if (fill != OK && fill != ERR_END_OF_DATA)
            FuzzFail("a fill refused the chunk its buffer was reserved for");
        if (buffer.length.load() != data)
            FuzzFail("a fill published another length than the chunk's data size");
        ReadData(buffer);
        if (fill != OK) return;
        if (movie.FrameExhausted() != 0 && movie.NextFrame() != OK) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = FuzzScratchPath("movie.rvx");
    FuzzWriteFile(path, data, size);
    const PlayerParams params = ParamsFor(size);
    const FuzzHandleCheck handles;
    {
        MovieStream movie;
        if (movie.Open(path.c_str(), &params) == OK) Walk(movie);
        movie.Close();
    }
    handles.Check("the movie reader left an event or a file open");
    return 0;
}
