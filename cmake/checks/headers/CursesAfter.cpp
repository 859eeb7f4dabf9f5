// A host that includes curses after the engine: the engine's result codes were read before
// curses' OK macro existed.
#include "engine/MoviePlayer.h"
#include "engine/PlaybackHost.h"
#include "engine/PlaybackStats.h"
#include "engine/ResultCode.h"

namespace {
constexpr ResultCode kEngineOk = OK;
}

#include <curses.h>

int VvCursesAfterRefresh() {
    return refresh() == OK && kEngineOk == 0 ? 0 : 1;
}
