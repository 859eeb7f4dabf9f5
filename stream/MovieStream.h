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

// What ended the movie data, as the reader met it (see MovieStream::DataEndResult).
enum DataEndCause : int32_t {
    DATA_END_NONE = 0,             // the data has not ended
    DATA_END_AT_DATA_END = 1,      // the read position reached the header's dataEnd
    DATA_END_ZERO_FRAME_SIZE = 2,  // a frame size word of 0
    DATA_END_BAD_FRAME_SIZE = 3,   // a frame size word below 4: negative, or too small for itself
    DATA_END_ZERO_CHUNK_SIZE = 4,  // a chunk size of 0
    DATA_END_FILE_END = 5,         // the file ended first: a record or a payload is cut off
};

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

    // --- How the data ended (the engine's scheduler and the tools alike) -----------------------

    // What ended the data: the first end a read met, or DATA_END_AT_DATA_END once the read
    // position has reached dataEnd; DATA_END_NONE while the data goes on.
    DataEndCause DataEnded() const;
    // File offset where the data ended: of the record or payload that met the end, or the read
    // position once it has reached dataEnd.
    int32_t DataEndOffset() const;
    // Frames walked whole: every frame whose size word was read, less the one in hand when the
    // data ended inside it (bytes of it left unread).
    int32_t FramesWhole() const;
    // Once the data has ended (a read reported ERR_END_OF_DATA): OK when the movie was read
    // complete, ERR_FILE_TRUNCATED when the file ended first (ERR_READ when a read of the file
    // failed there, PrefetchFile::ReadResult), ERR_DATA_ENDS_EARLY when the data
    // ended (at dataEnd or at a size word) before the frames the header declares. While the data
    // goes on (the walk stopped for another reason), ERR_DATA_ENDS_EARLY too.
    ResultCode DataEndResult() const;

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
    // The classification of an ended walk: ERR_FILE_TRUNCATED when the file ended first, else
    // ERR_DATA_ENDS_EARLY when fewer frames were walked whole than frameCount declares, else OK.
    static ResultCode ClassifyDataEnd(DataEndCause cause, int32_t framesWhole, int32_t frameCount);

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
    // Added to those fields: 1 once a frame size or chunk header read, a payload that would run
    // past the end of the file, or a payload read that met the file's end with the chunk ending
    // before dataEnd, met the file's end before dataEnd (a truncated file).
    int32_t fileEndedEarly;
    int32_t framesBegun;        // frame size words read whole and accepted since Open
    DataEndCause dataEndCause;  // the first end a read met (DATA_END_NONE: none yet)
    int32_t dataEndAt;          // file offset of the record or payload that met it
    int32_t dataEndWord;        // the size word read there (0 for an end of the file)

private:
    // Reads exactly `bytes` into record; false when the file ended first.
    bool ReadRecord(void* record, int32_t bytes);
    // Notes the first end of the data met at the current position.
    void NoteDataEnd(DataEndCause cause, int32_t word);
};
