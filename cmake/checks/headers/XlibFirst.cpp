// A host that includes Xlib before the engine: the engine's headers read as they are, and Xlib's
// DisplayWidth macro is still the host's after them.
#include <X11/Xlib.h>

#include "engine/MoviePlayer.h"
#include "engine/PlaybackHost.h"
#include "engine/PlaybackStats.h"
#include "engine/ResultCode.h"

#ifndef DisplayWidth
#error "Xlib's DisplayWidth macro was lost"
#endif

int VvXlibFirstDisplayWidth(Display* display) {
    return DisplayWidth(display, 0);
}
ResultCode VvXlibFirstResult() {
    return ERR_BAD_HEADER;
}
