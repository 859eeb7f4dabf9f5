// The engine's debug log: printf-style lines sent to the debugger (OutputDebugStringA), active
// only while a MoviePlayer::Play is in progress. Process-wide; LogBegin and LogEnd run on the
// host's thread, LogMessage on any thread.
#pragma once

// Depth += 1; logging is on while the depth is above 0.
void LogBegin();

// Depth -= 1; logging is off once the depth is 0 or less.
void LogEnd();

// When logging is on: formats the message into a buffer of 4096 characters (longer text is cut),
// appends "\n" and sends the line to the debugger. Otherwise does nothing.
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// 1 while logging is on (for tests and hosts).
int LogEnabled();

// Whether the lines also reach the process's standard error (1, the default) or the debugger
// alone (0). Where the platform's debugger output is standard error itself (every host but
// Windows), 0 keeps them off it altogether. Command-line tools turn it off unless asked for
// the engine's lines (--verbose), so that only their own one-line messages reach a terminal.
// Process-wide; any thread.
void LogToStandardError(int on);
int LogGoesToStandardError();
