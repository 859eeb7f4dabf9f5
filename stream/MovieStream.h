// The movie-level reader: opens a movie through the read-ahead reader, checks its header,
// derives the sound parameters, and walks the file one frame size and one chunk header at a
// time, keeping the accounts (read position, bytes left in the frame, frames counted, end
// reached) that the stream scheduler and the presentation thread steer by.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/PlayerParams.h"
#include "engine/ResultCode.h"
#include "stream/ChunkHeader.h"
#include "stream/MovieHeader.h"
#include "stream/PrefetchFile.h"

// Threads: Open and Close on the host's thread; during playback the stream thread is the only
// caller of the reading operations and counters, and the presentation thread calls only
// CountFrame, SuspendPrefetch and ResumePrefetch. frameIndex is the one word two threads
// share; it is atomic.
class MovieStream : public PrefetchFile {
public:
    MovieStream();  // closed; header, frameBytesLeft and chunk all zero
    MovieStream(const MovieStream&) = delete;
    MovieStream& operator=(const MovieStream&) = delete;

    // --- Opening -----------------------------------------------------------------------------

    // Opens fileName with the read-ahead geometry and priority of params (the defaults when
    // params is null), reads and checks the header. Results: those of PrefetchFile::Open; the
    // header check's ERR_BAD_FORMAT, ERR_BAD_HEADER, ERR_BAD_WIDTH, ERR_BAD_DEPTH; ERR_BAD_FORMAT
    // for a valid version-5 header. After a header failure or ERR_SEEK the file stays open
    // until Close. On OK, position is 64.
    ResultCode Open(const char* fileName, const PlayerParams* params);
    // Closes the file and the read-ahead; the reader's own fields keep their values.
    void Close();

    // --- Records -------------------------------------------------------------------------------

    void ReadHeader();             // 64 bytes into header; position += 64
    ResultCode ReadFrameSize();    // the frame size word into frameBytesLeft
    ResultCode ReadChunkHeader();  // 8 bytes into chunk; chunk.size then holds the payload size

    // --- Walking the movie (stream thread) -----------------------------------------------------

    // The next frame size. OK, or ERR_END_OF_DATA (zero or malformed size, or the file ended);
    // endReached is set on failure and when the word ends at or past dataEnd.
    ResultCode NextFrame();
    // The next chunk header (its payload is not read). OK with chunk.tag one of the four tags;
    // ERR_BAD_CHUNK_TAG for an unknown tag (tag then 0) or a malformed chunk (endReached set);
    // ERR_END_OF_DATA at the end of the data or for a payload running past the end of the file.
    ResultCode NextChunk();
    // Reads n payload bytes into destination: OK, or ERR_END_OF_DATA once the file's last byte
    // has been delivered. Moves neither position nor frameBytesLeft.
    ResultCode ReadPayload(void* destination, int32_t n);
    void AdvancePosition(int32_t n);    // position += n
    void ConsumeFrameBytes(int32_t n);  // frameBytesLeft -= n
    int32_t AtDataEnd() const;          // 1 when position >= dataEnd
    int32_t FrameExhausted() const;     // 1 when frameBytesLeft <= 0
    int32_t AtLastFrame() const;        // 1 when endReached, or frameIndex >= frameCount - 1

    // --- Presentation thread -------------------------------------------------------------------

    void CountFrame(int32_t n);  // frameIndex += n
    DWORD SuspendPrefetch();     // previous suspend count, or 0xFFFFFFFF
    DWORD ResumePrefetch();

    // --- Format rules (pure functions) ---------------------------------------------------------

    // 6 for "RVX6", 5 for "PLQ2", 0 otherwise (exactly the four magic bytes).
    static int32_t FormatVersion(const MovieHeader& header);
    // OK or the first failing rule: ERR_BAD_FORMAT, ERR_BAD_HEADER, ERR_BAD_WIDTH, ERR_BAD_DEPTH.
    static ResultCode CheckHeader(const MovieHeader& header);
    // OK for "AA", "BB", "IV", "IX"; otherwise sets chunk.tag to 0 and ERR_BAD_CHUNK_TAG.
    static ResultCode CheckChunkTag(ChunkHeader& chunk);
    // Bytes of the current chunk that follow its header in the file: the payload size raised to
    // a multiple of 4 (0 for a negative payload size).
    int32_t ChunkStoredSize() const;
    // Meaningful bytes of the current chunk, always between 0 and ChunkStoredSize, and such that
    // a buffer of this size raised to a multiple of 4 holds the stored size.
    int32_t ChunkDataSize() const;

    // --- Fields: the reader's original ones, in the order it first laid them out ------------

    int32_t dataEnd;                  // read position at which the movie data ends
    int32_t position;                 // file offset of the next byte of the movie
    int32_t frameCount;               // from the header
    std::atomic<int32_t> frameIndex;  // frames counted; written by the presentation thread
    int32_t endReached;               // 1 once a read met the end of the data
    MovieHeader header;               // as read from the file
    int32_t frameBytesLeft;           // bytes of the current frame not yet read
    ChunkHeader chunk;                // current chunk; size holds the payload size once read
    int32_t channels;                 // 1 or 2
    int32_t sampleRate;               // Hz
    int32_t audioFlags;               // the header's byte, sign-extended; nonzero: sound
    // Added to those fields: 1 once a frame size or chunk header read, or a payload that would
    // run past the end of the file, met the file's end before dataEnd (a truncated file).
    // Payload reads that meet it are told by the fills' ERR_END_OF_DATA with AtDataEnd 0.
    int32_t fileEndedEarly;

private:
    // Reads exactly `bytes` into record; false when the file ended first.
    bool ReadRecord(void* record, int32_t bytes);
};
