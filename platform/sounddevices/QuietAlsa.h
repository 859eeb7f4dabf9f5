// ALSA prints its own lines on standard error when it finds no sound card ("ALSA lib
// confmisc.c:855:(parse_card) cannot find card '0'" and more), each time SDL probes it. The
// player says in its own words that it plays without sound, so those lines are kept from the
// user.
#pragma once

// Sets ALSA's error handler to one that drops the text, when ALSA is installed (it is looked up
// at run time, as SDL loads it; nothing is linked). Once per process; any thread.
void VvQuietAlsaErrors();
