// One rvxplay playback: chooses the screen and sound device, probes the movie, makes the window
// and the DirectDraw and DirectSound objects, drives a MoviePlayer in notification (or
// synchronous) mode as its host, handles the keys, and writes the records asked for.
#pragma once

#include "tools/rvxplay/PlayOptions.h"

#include "platform/win32.h"

#include <cstdio>

// Plays options.movie once. Runs on the calling thread, which becomes the window's thread.
// Returns the process exit status: 0 after a playback that reached the end of the movie's data
// with a frame shown, or that the person stopped (keys, closing the window); 1 when the movie
// cannot be played, or its playback ended early (an abort, a truncated file, a read error,
// nothing shown, the display lost), with one line on err that says why. At most one session
// runs at a time in a process.
int RunPlaySession(const PlayOptions& options, FILE* err);

// The window of the session running now, or null. For tests that send keys to it; any thread.
HWND PlaySessionWindow();

// True when the SDL screen can start (a display is reachable and usable). Leaves the SDL screen
// selected when it can.
bool CheckDisplay();
