// The sound feeder thread of a playback: copies the decoded sound, in order and without gaps,
// from the player's PCM ring into the sound buffer's segments, one segment each time one has
// been played, and starts the presentation thread once the first segment is filled, so that
// pictures and sound begin together. A player thread: compiled into the engine library.
#pragma once

// The thread body; its argument is the MoviePlayer. Ends when the player's soundStopEvent is
// seen in either of its waits, setting the player's feederFinished as its last act.
void SoundFeederThread(void* player);
