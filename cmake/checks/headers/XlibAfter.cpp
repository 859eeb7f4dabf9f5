// A host that includes Xlib after the engine: Xlib's macros and the engine's names side by side.
#include "engine/MoviePlayer.h"
#include "engine/PlaybackHost.h"
#include "engine/PlaybackStats.h"
#include "engine/ResultCode.h"

#include <X11/Xlib.h>

int VvXlibAfterDisplayWidth(Display* display) {
    return DisplayWidth(display, 0);
}
// The parentheses keep the member's name from being read as Xlib's function-like macro.
int32_t VvXlibAfterEngineDisplayWidth(const DDMgr& display) {
    return (display.DisplayWidth)();
}
