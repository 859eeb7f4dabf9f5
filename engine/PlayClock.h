// The engine's play clock: milliseconds of the multimedia timer with the time spent paused taken
// out. Process-wide (one clock for all players); the presentation thread is its only writer
// (ClockPause, ClockResume), any thread may read it.
#pragma once

#include <cstdint>

// The clock's reading in whole milliseconds, counted from the first reading of the process,
// modulo 2^32. Every part of it is an integer (the timer's count, the paused total), so no
// millisecond is ever lost however long the process has run; the difference of two readings
// taken as uint32_t is exact, also across a wrap of the timer's count or of the reading itself,
// for spans under 49.7 days. Pacing is done on such differences from the playback's start.
uint32_t ClockCount();

// ClockCount() as a number, for hosts and statistics that read the clock plainly.
double ClockNow();

// The multimedia timer's count at which the clock reads clockCount, while the clock runs (not
// during a pause): what a wait for that reading waits for.
uint32_t ClockTimerCount(uint32_t clockCount);

// Marks the start of a pause: the clock stops reading forward from now until ClockResume.
void ClockPause();

// Ends a pause: its length is added to the paused total, so the clock goes on from where it
// stood when the pause began.
void ClockResume();

// For tests and hosts that install another timer: takes the timer's present count as the new
// origin and clears the paused total. Not to be called during a playback.
void ClockRestart();
