// The sample player's entry point: plays the movie named by the command-line tail once,
// full screen with its sound, and returns the program's exit code.
#pragma once

#include "platform/win32.h"

// Runs on the main thread. commandLine is the whole command-line tail: one file name, spaces
// included, quotes removed. Returns 0 after a playback (also when the engine refuses to play or
// the playback ends early; either is told in one line on the debug output), -1 when no file
// name was given, the file does not exist, the movie cannot be probed, a player cannot be
// allocated or the display or sound set-up fails, and -32 (the window class code) when the
// window class cannot be registered. previousInstance and showCommand are not used.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

// The window WinMain made for the playback running now, or null (before it is made). For tests
// that send keys to it; any thread.
HWND SampleWindow();

// The caption of every message the sample player shows.
inline constexpr const char* kSampleCaption = "Velvane Sample Player";
