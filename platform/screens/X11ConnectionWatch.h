// Watching the X connection under the SDL screen. Xlib's own answer to a connection that breaks
// (the X server killed, the session gone) is a line on standard error and exit() from inside
// whatever X call met it, with the engine's threads still running and the exit handlers tearing
// down what they use. Watched, the loss is recorded instead and that call returns (Xlib fails
// every later call on the connection at once), so the screen can give up its windows and the
// playback end with a result the host reports.
#pragma once

struct SDL_Window;

// Watches the X connection of window (nothing when it is not an X window). lost is called once,
// on the thread of the X call that met the broken connection and from inside that call: it may
// only note the loss and wake threads. Where this Xlib cannot let a broken connection return
// (before libX11 1.7), the process ends at once after lost, with one line and status 1, without
// running exit handlers while other threads run. True when the connection is watched.
bool VvWatchX11Connection(SDL_Window* window, void (*lost)());

// The file descriptor of window's X connection, for a thread that sleeps until the X server
// sends something; -1 when the window is not an X window.
int VvX11ConnectionFd(SDL_Window* window);
