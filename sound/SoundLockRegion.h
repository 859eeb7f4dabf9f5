// The region a sound buffer lock returns: a first part and, when the locked bytes run past the
// end of the looping buffer, a second part at its start. Owned by the caller of the lock.
#pragma once

#include "platform/dsound.h"

struct SoundLockRegion {
    LPVOID part1;      // first part: buffer memory from the lock's offset
    DWORD part1Bytes;  // bytes in the first part
    LPVOID part2;      // second part: the start of the buffer, or null when the lock does not wrap
    DWORD part2Bytes;  // bytes in the second part
};
