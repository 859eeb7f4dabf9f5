// Names and plain-word meanings of the result codes, for tools and messages to people.
#include "engine/ResultCode.h"

namespace {

// Turns a result code into text by a linear search of one constant table, which both public
// functions share through a single lookup. Each row ties a code to its identifier and to a phrase
// for people. A value without a row gets a fixed fallback text, so callers receive a printable
// string and never null.
struct CodeText {
    ResultCode code;
    // Both texts have the same type, so a row with the two swapped would still compile: the
    // identifier comes first, then the phrase.
    const char* name;
    const char* meaning;
};

// Rows are matched by their code, not by position, because the numbering has gaps (-7 is followed
// by -11, -25 by -27). Nothing ties the table to the enum at compile time: a code added there
// without a row here is reported as unknown.
constexpr CodeText kCodes[] = {
    {OK, "OK", "success"},
    {ERR_BAD_HEADER, "ERR_BAD_HEADER", "the movie header has a required field that is zero"},
    {ERR_BAD_CHUNK_TAG, "ERR_BAD_CHUNK_TAG", "a chunk carries an unknown tag"},
    {ERR_BAD_FORMAT, "ERR_BAD_FORMAT", "not an RVX6 movie"},
    {ERR_NO_MEMORY, "ERR_NO_MEMORY", "out of memory"},
    {ERR_NULL_ARGUMENT, "ERR_NULL_ARGUMENT", "a required pointer is missing"},
    {ERR_CANNOT_OPEN, "ERR_CANNOT_OPEN", "the movie file cannot be opened"},
    {ERR_END_OF_DATA, "ERR_END_OF_DATA", "the end of the movie data was reached"},
    {ERR_BAD_DEPTH, "ERR_BAD_DEPTH", "unsupported pixel depth of the movie or the display"},
    {ERR_BAD_WIDTH, "ERR_BAD_WIDTH", "unsupported frame width"},
    {ERR_RING_NOT_CREATED, "ERR_RING_NOT_CREATED", "a ring was used before it was created"},
    {ERR_STOPPED, "ERR_STOPPED", "playback was stopped"},
    {ERR_THREAD_START, "ERR_THREAD_START", "a thread could not be started"},
    {ERR_EVENT_CREATE, "ERR_EVENT_CREATE", "an event could not be created"},
    {ERR_DECODER_NOT_FOUND, "ERR_DECODER_NOT_FOUND", "no video decoder library for this frame width"},
    {ERR_DECODER_ALREADY_LOADED, "ERR_DECODER_ALREADY_LOADED", "the video decoder is already loaded"},
    {ERR_DECODER_ENTRY_POINTS, "ERR_DECODER_ENTRY_POINTS", "the video decoder library lacks an entry point"},
    {ERR_DECODER_NOT_LOADED, "ERR_DECODER_NOT_LOADED", "no video decoder is loaded"},
    {ERR_DISPLAY, "ERR_DISPLAY", "a display call failed"},
    {ERR_NO_WINDOW, "ERR_NO_WINDOW", "no window is set or one could not be created"},
    {ERR_SOUND, "ERR_SOUND", "a sound device call failed"},
    {ERR_NO_SOUND_BUFFER, "ERR_NO_SOUND_BUFFER", "the sound buffer has not been created"},
    {ERR_PRIORITY, "ERR_PRIORITY", "the thread priority could not be set"},
    {ERR_ADPCM, "ERR_ADPCM", "the movie's sound could not be decoded"},
    {ERR_NO_DISPLAY_SIZE, "ERR_NO_DISPLAY_SIZE", "the display size has not been set"},
    {ERR_NO_INSTANCE, "ERR_NO_INSTANCE", "the module instance has not been set"},
    {ERR_WINDOW_CLASS, "ERR_WINDOW_CLASS", "a window class could not be registered or found"},
    {ERR_NO_DIRECTDRAW, "ERR_NO_DIRECTDRAW", "no display object is set"},
    {ERR_SEEK, "ERR_SEEK", "the file is empty or cannot be positioned"},
    {ERR_NO_HOST, "ERR_NO_HOST", "no host record was given"},
    {ERR_BAD_WINDOW_INDEX, "ERR_BAD_WINDOW_INDEX", "invalid window data index"},
    {ERR_SET_WINDOW_DATA, "ERR_SET_WINDOW_DATA", "the player could not be stored in the window"},
    {ERR_NO_DIRECTSOUND, "ERR_NO_DIRECTSOUND", "no sound device object is set"},
    {ERR_DECODER_INIT, "ERR_DECODER_INIT", "the video decoder refused this movie"},
    {ERR_FILE_TOO_LARGE, "ERR_FILE_TOO_LARGE", "the file is too large for a movie (2 GiB and more)"},
    {ERR_DECODER_IN_USE, "ERR_DECODER_IN_USE",
     "the video decoder is in use by another player for another frame size"},
    {ERR_FILE_TRUNCATED, "ERR_FILE_TRUNCATED", "the file ends before the movie data it declares"},
    {ERR_DATA_ENDS_EARLY, "ERR_DATA_ENDS_EARLY", "the movie data ends before the frames its header declares"},
    {ERR_NO_PICTURES, "ERR_NO_PICTURES", "the movie has no pictures"},
    {ERR_READ, "ERR_READ", "a read error stopped the movie"},
    {ERR_DISPLAY_LOST, "ERR_DISPLAY_LOST", "the display was lost"},
};

// The pointer returned refers to the constant table, so it stays valid for the whole run and is
// not to be freed.
const CodeText* Find(ResultCode code) {
    for (const CodeText& entry : kCodes) {
        // The first match wins, so a second row for the same code would never be reached.
        if (entry.code == code) return &entry;
    }
    // Reached for a number no row carries, such as -26 cast to the type; both callers test for
    // this null.
    return nullptr;
}

}  // namespace

// PlayOnWithoutSound hands this result straight to a %s in its log message, which is why a null
// must not come back.
const char* ResultCodeName(ResultCode code) {
    const CodeText* entry = Find(code);
    return entry ? entry->name : "UNKNOWN_RESULT";
}

// -47 gives "the file is too large for a movie (2 GiB and more)", while -26 gives the fallback.
const char* ResultCodeMeaning(ResultCode code) {
    const CodeText* entry = Find(code);
    return entry ? entry->meaning : "unknown result code";
}
