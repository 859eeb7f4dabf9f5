// A host that includes curses before the engine: the engine's headers read as they are, and
// curses' OK macro is still the host's after them.
#include <curses.h>

#include "engine/MoviePlayer.h"
#include "engine/PlaybackHost.h"
#include "engine/PlaybackStats.h"
#include "engine/ResultCode.h"

#ifndef OK
#error "curses' OK macro was lost"
#endif

static_assert(OK == 0, "curses' OK is the host's");
int VvCursesFirstRefresh() {
    return refresh() == OK ? 0 : 1;
}
