// Result codes: the signed 32-bit outcome of every engine operation that can fail.
// 0 is success; every failure has its own negative code, passed up the call chain unchanged,
// so the code that reaches a host names the step that failed.
#pragma once

// A host may include <X11/Xlib.h> (macro DisplayWidth) or <curses.h> (macro OK) before this
// header: their macros are set aside while it is read and restored at its end.
#pragma push_macro("DisplayWidth")
#pragma push_macro("OK")
#undef DisplayWidth
#undef OK

#include <cstdint>

enum [[nodiscard]] ResultCode : int32_t{
    OK = 0, ERR_BAD_HEADER = -2, ERR_BAD_CHUNK_TAG = -3, ERR_BAD_FORMAT = -4, ERR_NO_MEMORY = -5,
    ERR_NULL_ARGUMENT = -6, ERR_CANNOT_OPEN = -7, ERR_END_OF_DATA = -11, ERR_BAD_DEPTH = -13,
    ERR_BAD_WIDTH = -14, ERR_RING_NOT_CREATED = -15, ERR_STOPPED = -16, ERR_THREAD_START = -17,
    ERR_EVENT_CREATE = -18, ERR_DECODER_NOT_FOUND = -19, ERR_DECODER_ALREADY_LOADED = -20,
    ERR_DECODER_ENTRY_POINTS = -21, ERR_DECODER_NOT_LOADED = -22, ERR_DISPLAY = -23, ERR_NO_WINDOW = -24,
    ERR_SOUND = -25, ERR_NO_SOUND_BUFFER = -27, ERR_PRIORITY = -28, ERR_ADPCM = -29,
    ERR_NO_DISPLAY_SIZE = -30, ERR_NO_INSTANCE = -31, ERR_WINDOW_CLASS = -32, ERR_NO_DIRECTDRAW = -33,
    ERR_SEEK = -34, ERR_NO_HOST = -35, ERR_BAD_WINDOW_INDEX = -36, ERR_SET_WINDOW_DATA = -37,
    ERR_NO_DIRECTSOUND = -38, ERR_DECODER_INIT = -46,
    // Beyond the engine's original codes, numbered on from the last one.
    ERR_FILE_TOO_LARGE = -47,  // the file is larger than the format's 32-bit offsets can address
    ERR_DECODER_IN_USE = -48,  // the decoder library is in use by another player in another geometry
    ERR_FILE_TRUNCATED = -49,  // the file ends before the movie data its header declares

    ERR_DATA_ENDS_EARLY = -50,  // the data ends (a zero size, its dataEnd) before its declared frames
    ERR_NO_PICTURES = -51,      // the movie holds no pictures: sound alone, or nothing at all
    ERR_READ = -52,             // reading the file failed (an I/O error) before the movie data ended
    ERR_DISPLAY_LOST = -53,     // the window the movie was shown in, or the display it was on, is gone
};

// Results of the ring and segment waits (not result codes): 0 ready, 1 stop event seen,
// RING_WAIT_TIMEOUT for a timed-out wait. Callers take 1 or more as a stop.
enum : int32_t {
    RING_WAIT_READY = 0,
    RING_WAIT_STOP = 1,
    RING_WAIT_TIMEOUT = 9999,
};

// The code's name ("ERR_BAD_FORMAT"), or "UNKNOWN_RESULT" for a value that is not a code.
const char* ResultCodeName(ResultCode code);

// What the code means, in a few plain words, for messages to people.
const char* ResultCodeMeaning(ResultCode code);

#pragma pop_macro("OK")
#pragma pop_macro("DisplayWidth")
