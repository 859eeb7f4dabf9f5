// The engine's play clock: milliseconds of the multimedia timer with the time spent paused taken
// out. Process-wide (one clock for all players); the presentation thread is its only writer
// (ClockPause, ClockResume), any thread may read it.
#pragma once

// The clock's reading in milliseconds. Counted from the first reading of the process with an
// unsigned 32-bit difference, so a wrap of the timer's count (every 49.7 days) does not move
// the clock, and readings stay small enough to keep whole milliseconds in single precision
// (the due times are stored as floats) for the first 4.6 hours of a process.
double ClockNow();

// Marks the start of a pause: the clock stops reading forward from now until ClockResume.
void ClockPause();

// Ends a pause: its length is added to the paused total, so the clock goes on from where it
// stood when the pause began.
void ClockResume();

// For tests and hosts that install another timer: takes the timer's present count as the new
// origin and clears the paused total. Not to be called during a playback.
void ClockRestart();
