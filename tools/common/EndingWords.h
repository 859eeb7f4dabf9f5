// The words the tools end a movie with when its data did not end whole: rvxdec's error line says
// it as rvxplay's does ("ended early at frame N of M: why (CODE)"), and rvxprobe says where and
// how the data ended, from the stream reader's one classification of the end.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ResultCode.h"
#include "stream/MovieStream.h"

// "ended early at frame 7 of 8: the file ends before the movie data it declares
// (ERR_FILE_TRUNCATED)": frame is the first frame not played (the pictures read before the end),
// declaredFrames the header's frame count.
std::string EarlyEndWords(ResultCode why, int64_t frame, int32_t declaredFrames);

// Where and how the data of a walk that has ended came to its end, from the reader's note:
// "the file ends at byte 3000, before its end of data at byte 3200", "a frame size of 0 at byte
// 132 ends its data", "its data reaches its end of data at byte 3200", ...
std::string DataEndWords(const MovieStream& movie);
