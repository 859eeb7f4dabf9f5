// Movie stream reader: header check, frame and chunk walking and the size arithmetic of
// chunks, on top of the read-ahead reader.
#include "stream/MovieStream.h"

#include <cstring>

namespace {

// Counters never wrap: a corrupt size near the 32-bit limit saturates instead of turning into
// a small or negative position (and signed overflow is undefined in C++).
int32_t SaturatingAdd(int32_t a, int64_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(sum);
}

}  // namespace

MovieStream::MovieStream()
    : dataEnd(0),
      position(0),
      frameCount(0),
      frameIndex(0),
      endReached(0),
      header{},
      frameBytesLeft(0),
      chunk{},
      channels(0),
      sampleRate(0),
      audioFlags(0),
      fileEndedEarly(0),
      framesBegun(0),
      dataEndCause(DATA_END_NONE),
      dataEndAt(0),
      dataEndWord(0) {}

ResultCode MovieStream::Open(const char* fileName, const PlayerParams* params) {
    const PlayerParams defaults;
    const PlayerParams& p = params != nullptr ? *params : defaults;
    // A block size that does not fit in 32 bits cannot be allocated: it becomes 0, which the
    // base refuses with ERR_NO_MEMORY.
    const int32_t blockBytes =
        p.prefetchBlockKiB >= 1 && p.prefetchBlockKiB <= INT32_MAX / 1024 ? p.prefetchBlockKiB * 1024 : 0;
    ResultCode r = PrefetchFile::Open(fileName, p.prefetchBlocks, blockBytes);
    if (r != OK) return r;
    // Ignored: a step outside -2..2 leaves the priority as it is.
    (void)SetPriority(p.prefetchPriority);

    // The records start from zero, so that a file too short for its header fails the header
    // check instead of passing it with bytes left over from the movie opened before.
    std::memset(&header, 0, sizeof header);
    std::memset(&chunk, 0, sizeof chunk);
    frameBytesLeft = 0;
    position = 0;
    ReadHeader();

    r = CheckHeader(header);
    if (r != OK) return r;
    if (FormatVersion(header) != 6) return ERR_BAD_FORMAT;

    audioFlags = header.audioFlags;  // sign-extended
    dataEnd = header.dataEnd;
    frameCount = header.frameCount;
    channels = (audioFlags & 0x80) != 0 ? 2 : 1;
    sampleRate = 11025 * ((audioFlags >> 4) & 6);
    endReached = 0;
    fileEndedEarly = 0;
    framesBegun = 0;
    dataEndCause = DATA_END_NONE;
    dataEndAt = 0;
    dataEndWord = 0;
    frameIndex.store(0);
    return OK;
}

void MovieStream::Close() {
    PrefetchFile::Close();
}

bool MovieStream::ReadRecord(void* record, int32_t bytes) {
    // The read's own result only says whether the file's end was reached, which the record
    // that ends the file also reports; what matters is whether every byte arrived.
    const int32_t before = readPosition;
    (void)Read(record, bytes);
    return readPosition - before == bytes;
}

void MovieStream::NoteDataEnd(DataEndCause cause, int32_t word) {
    if (dataEndCause != DATA_END_NONE) return;  // the first end met is the one the data ended at
    // The file's end met at or past dataEnd is the data's own end: the file holds all of it.
    if (cause == DATA_END_FILE_END && position >= dataEnd) cause = DATA_END_AT_DATA_END;
    if (cause == DATA_END_FILE_END) fileEndedEarly = 1;
    dataEndCause = cause;
    dataEndAt = position;
    dataEndWord = word;
}

void MovieStream::ReadHeader() {
    ReadRecord(&header, MOVIE_HEADER_BYTES);  // a short header keeps zeros and fails its check
    position = SaturatingAdd(position, MOVIE_HEADER_BYTES);
}

ResultCode MovieStream::ReadFrameSize() {
    // A file that ends inside the size word ends the data there, rather than walking on with
    // a word made partly of the previous frame's count.
    if (!ReadRecord(&frameBytesLeft, FRAME_SIZE_BYTES)) {
        frameBytesLeft = 0;  // no frame begins: the part of a word that came is no size
        NoteDataEnd(DATA_END_FILE_END, 0);
        return ERR_END_OF_DATA;
    }
    if (frameBytesLeft == 0) {
        NoteDataEnd(DATA_END_ZERO_FRAME_SIZE, 0);
        return ERR_END_OF_DATA;
    }
    // A frame size below 4 cannot even hold its own word: the data is malformed from here on,
    // and it ends as at a zero size, with position unchanged.
    if (frameBytesLeft < FRAME_SIZE_BYTES) {
        NoteDataEnd(DATA_END_BAD_FRAME_SIZE, frameBytesLeft);
        return ERR_END_OF_DATA;
    }
    position = SaturatingAdd(position, FRAME_SIZE_BYTES);
    frameBytesLeft -= FRAME_SIZE_BYTES;
    if (framesBegun < INT32_MAX) ++framesBegun;
    return OK;
}

ResultCode MovieStream::ReadChunkHeader() {
    if (!ReadRecord(&chunk, CHUNK_HEADER_BYTES)) {  // the file ended inside it
        NoteDataEnd(DATA_END_FILE_END, 0);
        return ERR_END_OF_DATA;
    }
    if (chunk.size == 0) {
        NoteDataEnd(DATA_END_ZERO_CHUNK_SIZE, 0);
        return ERR_END_OF_DATA;
    }
    position = SaturatingAdd(position, CHUNK_HEADER_BYTES);
    chunk.size = SaturatingAdd(chunk.size, -CHUNK_HEADER_BYTES);
    return OK;
}

ResultCode MovieStream::NextFrame() {
    const ResultCode r = ReadFrameSize();
    if (r != OK || position >= dataEnd) endReached = 1;
    return r;
}

ResultCode MovieStream::NextChunk() {
    ResultCode r = ReadChunkHeader();
    if (r != OK) {
        endReached = 1;
        return r;
    }
    if (position >= dataEnd) endReached = 1;
    r = CheckChunkTag(chunk);
    if (r != OK) return r;

    // A chunk smaller than its own header (size 1 to 7, or negative), or one whose fill count
    // is consulted and lies outside 0..3 or above its payload, is malformed: nothing after it
    // can be trusted, so the data is aborted like an unknown tag (tag 0) and ends here.
    const bool padConsulted = chunk.size % 4 == 0;
    const bool padBad =
        padConsulted && (chunk.padCount < 0 || chunk.padCount > 3 || chunk.padCount > chunk.size);
    if (chunk.size < 0 || padBad) {
        chunk.tag = 0;
        endReached = 1;
        return ERR_BAD_CHUNK_TAG;
    }
    // A payload whose data runs past the end of the file cannot be read whole: the data ends
    // before it, and no buffer is ever sized from a length the file cannot back. Only the data
    // bytes must be there: the fill after them may be missing at the very end of the file (the
    // fills read what is there), and the last picture is not lost for it.
    if (static_cast<int64_t>(position) + ChunkDataSize() > fileSize) {
        endReached = 1;
        NoteDataEnd(DATA_END_FILE_END, 0);
        return ERR_END_OF_DATA;
    }
    frameBytesLeft = SaturatingAdd(frameBytesLeft, -CHUNK_HEADER_BYTES);
    return OK;
}

ResultCode MovieStream::ReadPayload(void* destination, int32_t n) {
    const ResultCode r = Read(destination, n);
    // The file's last byte came with this payload (or before it): when the chunk ends before
    // dataEnd, the data goes on past the file. (Only the fill after the data may be missing at
    // the very end of the data: NextChunk refused a chunk whose data the file cannot hold.)
    if (r == ERR_END_OF_DATA && static_cast<int64_t>(position) + ChunkStoredSize() < dataEnd)
        NoteDataEnd(DATA_END_FILE_END, 0);
    return r;
}

void MovieStream::AdvancePosition(int32_t n) {
    position = SaturatingAdd(position, n);
}

void MovieStream::ConsumeFrameBytes(int32_t n) {
    frameBytesLeft = SaturatingAdd(frameBytesLeft, -static_cast<int64_t>(n));
}

int32_t MovieStream::AtDataEnd() const {
    return position >= dataEnd ? 1 : 0;
}

int32_t MovieStream::FrameExhausted() const {
    return frameBytesLeft <= 0 ? 1 : 0;
}

int32_t MovieStream::AtLastFrame() const {
    if (endReached != 0) return 1;
    return static_cast<int64_t>(frameIndex.load()) >= static_cast<int64_t>(frameCount) - 1 ? 1 : 0;
}

DataEndCause MovieStream::DataEnded() const {
    if (dataEndCause != DATA_END_NONE) return dataEndCause;
    return position >= dataEnd ? DATA_END_AT_DATA_END : DATA_END_NONE;
}

int32_t MovieStream::DataEndOffset() const {
    return dataEndCause != DATA_END_NONE ? dataEndAt : position;
}

int32_t MovieStream::FramesWhole() const {
    // A frame in hand is whole once its chunks have all been read; the data can end inside it
    // (a zero chunk size, dataEnd, the file's end, a malformed chunk) with bytes of it unread.
    // A failed frame size read leaves no frame in hand: the frame before it was exhausted.
    const bool inFrame = framesBegun > 0 && frameBytesLeft > 0 && dataEndCause != DATA_END_ZERO_FRAME_SIZE &&
                         dataEndCause != DATA_END_BAD_FRAME_SIZE;
    return inFrame ? framesBegun - 1 : framesBegun;
}

ResultCode MovieStream::DataEndResult() const {
    const ResultCode ending = ClassifyDataEnd(DataEnded(), FramesWhole(), frameCount);
    // The data cut short by a read that failed, not by the file's end: the file holds more than
    // could be read.
    if (ending == ERR_FILE_TRUNCATED && ReadResult() == ERR_READ) return ERR_READ;
    return ending;
}

ResultCode MovieStream::ClassifyDataEnd(DataEndCause cause, int32_t framesWhole, int32_t frameCount) {
    if (cause == DATA_END_FILE_END) return ERR_FILE_TRUNCATED;
    if (cause == DATA_END_NONE) return ERR_DATA_ENDS_EARLY;
    // The data ended where the movie ends it: at dataEnd, or at a size word (0, or one that
    // cannot be a frame's). It is complete when every frame the header declares came before
    // that end; an end before them is an early one, wherever it lies.
    // "Every frame" allows one frame less than frameCount: the engine's last-frame test
    // (AtLastFrame) takes frameCount - 1 frames counted as the last one being in hand, and a
    // header that counts one frame more than its data holds plays every frame there is, so it
    // is not called damaged. The project's writers (MovieWriter, MovieStreamWriter) declare
    // exactly the frames they write. A frame count of 0 or less declares none.
    const int64_t needed = static_cast<int64_t>(frameCount) - 1;
    return static_cast<int64_t>(framesWhole) >= needed ? OK : ERR_DATA_ENDS_EARLY;
}

void MovieStream::CountFrame(int32_t n) {
    frameIndex.fetch_add(n);
}

DWORD MovieStream::SuspendPrefetch() {
    return PrefetchFile::SuspendPrefetch();
}

DWORD MovieStream::ResumePrefetch() {
    return PrefetchFile::ResumePrefetch();
}

int32_t MovieStream::FormatVersion(const MovieHeader& h) {
    if (std::memcmp(h.magic, "RVX6", 4) == 0) return 6;
    if (std::memcmp(h.magic, "PLQ2", 4) == 0) return 5;
    return 0;
}

ResultCode MovieStream::CheckHeader(const MovieHeader& h) {
    const int32_t version = FormatVersion(h);
    if (version == 0) return ERR_BAD_FORMAT;
    if (h.reserved28 == 0) return ERR_BAD_HEADER;
    if (version == 6) {
        if (!FrameWidthAllowed(h.width)) return ERR_BAD_WIDTH;
        if (h.depth != 15 && h.depth != 16) return ERR_BAD_DEPTH;
    } else {
        if (!FrameWidthAllowed(h.width, 5)) return ERR_BAD_WIDTH;
        if (h.depth != 8) return ERR_BAD_DEPTH;
    }
    return OK;
}

ResultCode MovieStream::CheckChunkTag(ChunkHeader& c) {
    if (IsSoundTag(c.tag) || IsVideoTag(c.tag)) return OK;
    c.tag = 0;
    return ERR_BAD_CHUNK_TAG;
}

int32_t MovieStream::ChunkStoredSize() const {
    if (chunk.size <= 0) return 0;
    const int64_t stored = (static_cast<int64_t>(chunk.size) + 3) & ~static_cast<int64_t>(3);
    return stored > INT32_MAX ? (INT32_MAX & ~3) : static_cast<int32_t>(stored);
}

int32_t MovieStream::ChunkDataSize() const {
    if (chunk.size <= 0) return 0;
    const int32_t stored = ChunkStoredSize();
    int32_t data = chunk.size;
    // The fill count is consulted only for a size that is a multiple of 4. A count outside
    // 0..3 is ignored (such a chunk is refused by NextChunk anyway), so that a buffer reserved
    // for the data size, raised to a multiple of 4, always holds the stored size.
    if (chunk.size % 4 == 0 && chunk.padCount >= 0 && chunk.padCount <= 3) data -= chunk.padCount;
    if (data < 0) data = 0;
    if (data > stored) data = stored;
    return data;
}
