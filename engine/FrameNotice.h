// The record whose address is the lParam of every notification the engine sends to its host,
// and the notification codes (the wParam). A notice lives on the sending thread's stack for the
// duration of the call only; fields not filled in for a code must not be read.
#pragma once

#include <cstdint>

#include "platform/ddraw.h"

class MoviePlayer;

// Notification codes.
enum : int32_t {
    NOTIFY_FLIP = 0,   // full-screen start, notification mode: flip the primary (host thread)
    NOTIFY_CLEAR = 1,  // full-screen start, notification mode: clear both buffers (host thread)
    NOTIFY_FRAME = 2,  // a frame is due: copy MovieRect() of frameSurface (presentation thread)
    NOTIFY_END = 3,    // playback has ended; the host may call Stop from its own thread (stream thread)
};

struct FrameNotice {
    MoviePlayer* player;               // the sending player: every code
    IDirectDrawSurface* primary;       // the player's primary surface: FLIP, CLEAR, FRAME
    IDirectDrawSurface* back;          // its back surface, null without a flip chain: FLIP, CLEAR, FRAME
    IDirectDrawSurface* frameSurface;  // the surface holding the frame, top-left MovieRect(): FRAME
    int32_t chunkBytes;                // data bytes of the video chunk the frame came from: FRAME
};
