// What a host lends the engine for one playback: its module, window, DirectDraw and DirectSound
// objects and the message number of the notifications. MoviePlayer::Play reads the record and
// keeps the objects (never the record itself); objects the host gave are never released by the
// engine, objects the engine created in their place are released by MoviePlayer::Stop.
#pragma once

#include <cstdint>

#include "platform/ddraw.h"
#include "platform/dsound.h"
#include "platform/win32.h"

struct PlaybackHost {
    HINSTANCE instance;                  // the host's module: display manager, window classes
    int32_t windowDataIndex;             // where the player pointer is stored in the window: GWLP_USERDATA
                                         // (-21) or a byte offset into the class's extra bytes; overwritten
                                         // with -21 by Play when window is null
    HWND window;                         // the host's window, or null: the engine makes a window of its own
    int32_t notifyMessage;               // message number of the notifications; -1 = synchronous mode
    IDirectDraw* directDraw;             // or null: the engine creates one
    IDirectDraw2* directDraw2;           // or null: queried from directDraw
    IDirectDrawSurface* primarySurface;  // or null: the engine creates the primary surface
    IDirectDrawSurface* backSurface;     // back buffer of the host's flip chain, or null
    DDPIXELFORMAT* pixelFormat;          // the display's pixel format, or null: from the primary
    IDirectSound* directSound;           // or null: the engine creates one when it plays sound
};
