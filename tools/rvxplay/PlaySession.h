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
// nothing shown, the display lost), with one line on err that says why; 2 when a record cannot
// be written where it is named (the movie itself, another record, a folder); 128 + the signal's
// number after InterruptPlaySession, once the playback is stopped and the records are finished.
// At most one session runs at a time in a process.
int RunPlaySession(const PlayOptions& options, FILE* err);

// Stops the session running now as q does, or the next one as soon as it plays, and makes its
// exit status 128 + signalNumber: for a stop signal, from a thread that is not the signal's
// handler (StopSignals calls it). Any thread.
void InterruptPlaySession(int signalNumber);

// The window of the session running now, or null. For tests that send keys to it; any thread.
HWND PlaySessionWindow();

// True when the SDL screen can start (a display is reachable and usable). Leaves the SDL screen
// selected when it can.
bool CheckDisplay();
