// How well a recording holds a reference sound: the peak of their normalised cross-correlation
// and the lag at which it is found.
#pragma once

#include <cstdint>

#include "tests/wine/SoundTrack.h"

class SoundCorrelation {
public:
    double peak = 0;  // normalised cross-correlation at the best lag, -1 to 1
    int64_t lag = 0;  // samples: recorded[i + lag] lines up with reference[i]
    double lagSeconds = 0;

    // Searches lags from minSeconds to maxSeconds (the recording usually starts before the
    // reference's first sample reaches it, so the lag is positive), first on coarse copies of
    // both, then sample by sample around the coarse peak. Both tracks must be at one rate.
    void Find(const SoundTrack& recorded, const SoundTrack& reference, double minSeconds, double maxSeconds);

private:
    // The normalised correlation of the two at one lag, over the samples where they overlap.
    static double At(const SoundTrack& recorded, const SoundTrack& reference, int64_t lag);
};
