// One segment of the sound buffer as the segment ring sees it: where it lies, its event
// (signalled = free: played, or never filled) and the lock through which it is being filled.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "sound/SoundLockRegion.h"

class SoundStream;

struct SoundSegment {
    SoundStream* stream;   // the stream the segment belongs to
    SoundLockRegion lock;  // region of the last lock (only the first part: a segment never wraps)
    HANDLE event;          // the segment's event, owned by the stream
    HANDLE stopEvent;      // stop event of the last wait, kept beside event to wait on both
    int32_t bytes;         // segment size in bytes
    int32_t offset;        // byte offset of the segment in the buffer
    int32_t locked;        // 1 while a lock on this segment is held
};
