// The sample player's window procedure: keys and closing ask the engine to stop, and the
// engine's notifications put each frame on the screen and report the end of the movie.
#pragma once

#include "platform/win32.h"

#include <atomic>
#include <cstdint>

// The message number the sample player gives the engine for its notifications.
inline constexpr UINT kSampleNotifyMessage = 0x8000;

// Process-wide quit flag: 0 while playing; set to 1 on NOTIFY_END (on the engine's stream
// thread) and polled by WinMain's message loop on the main thread.
extern std::atomic<int32_t> g_sampleQuit;

// The class window procedure of "_VV_SAMPLE_WC_". Runs on the main thread for window messages
// and on the engine's threads for notifications (NOTIFY_FRAME on the presentation thread,
// NOTIFY_END on the stream thread, NOTIFY_CLEAR and NOTIFY_FLIP on the main thread inside Play).
// The window's user data (GWLP_USERDATA) holds the playing MoviePlayer, or null before playback.
LRESULT CALLBACK SampleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
