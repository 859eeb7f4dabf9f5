// Words for the end of a movie's data, shared by rvxdec and rvxprobe so that they say what
// rvxplay says.
#include "tools/common/EndingWords.h"

// Turns a result code and the stream reader's note of how its data ended into sentences for a
// tool's messages. Neither function checks its input: EarlyEndWords prints both numbers as given,
// and DataEndWords reads the movie without moving it.
std::string EarlyEndWords(ResultCode why, int64_t frame, int32_t declaredFrames) {
    return "ended early at frame " + std::to_string(frame) + " of " + std::to_string(declaredFrames) + ": " +
           ResultCodeMeaning(why) + " (" + ResultCodeName(why) + ")";
}

std::string DataEndWords(const MovieStream& movie) {
    const std::string at = std::to_string(movie.DataEndOffset());
    switch (movie.DataEnded()) {
        case DATA_END_FILE_END:
            // A failed read and a short file share this case; the read result tells them apart.
            if (movie.ReadResult() == ERR_READ)
                return "a read of the file failed at byte " + at + ", before its end of data at byte " +
                       std::to_string(movie.dataEnd);
            return "the file ends at byte " + std::to_string(movie.fileSize) +
                   ", before its end of data at byte " + std::to_string(movie.dataEnd);
        case DATA_END_AT_DATA_END:
            return "its data reaches its end of data at byte " + std::to_string(movie.dataEnd);
        case DATA_END_ZERO_FRAME_SIZE:
            return "a frame size of 0 at byte " + at + " ends its data";
        case DATA_END_BAD_FRAME_SIZE:
            return "a frame size of " + std::to_string(movie.dataEndWord) + " at byte " + at +
                   " ends its data";
        case DATA_END_ZERO_CHUNK_SIZE:
            return "a chunk size of 0 at byte " + at + " ends its data";
        // With no end noted, the sentence below falls back on the stream's current position.
        case DATA_END_NONE:
            break;
    }
    return "its data breaks off at byte " + std::to_string(movie.position);
}
