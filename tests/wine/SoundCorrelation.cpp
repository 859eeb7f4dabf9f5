// r(lag) = sum(x[i + lag] y[i]) / sqrt(sum x[i + lag]^2 * sum y[i]^2), the sums over the overlap.
// A whole-movie correlation near 1 needs every block played in order with nothing lost or
// repeated: a gap or a repeat shifts all that follows it off the peak's lag.
#include "tests/wine/SoundCorrelation.h"

#include <algorithm>
#include <cmath>

namespace {

// The coarse search runs at about 2.7 kHz: every note of the demo's music is below 1 kHz.
constexpr int32_t kCoarseRate = 2700;

}  // namespace

double SoundCorrelation::At(const SoundTrack& recorded, const SoundTrack& reference, int64_t lag) {
    const int64_t recordedSize = static_cast<int64_t>(recorded.samples.size());
    const int64_t referenceSize = static_cast<int64_t>(reference.samples.size());
    const int64_t first = std::max<int64_t>(0, -lag);
    const int64_t last = std::min(referenceSize, recordedSize - lag);
    double cross = 0;
    double recordedEnergy = 0;
    double referenceEnergy = 0;
    for (int64_t i = first; i < last; ++i) {
        const double x = recorded.samples[static_cast<size_t>(i + lag)];
        const double y = reference.samples[static_cast<size_t>(i)];
        cross += x * y;
        recordedEnergy += x * x;
        referenceEnergy += y * y;
    }
    if (recordedEnergy <= 0 || referenceEnergy <= 0) return 0;
    return cross / std::sqrt(recordedEnergy * referenceEnergy);
}

void SoundCorrelation::Find(const SoundTrack& recorded, const SoundTrack& reference, double minSeconds,
                            double maxSeconds) {
    const int32_t factor = std::max(1, recorded.rate / kCoarseRate);
    const SoundTrack coarseRecorded = recorded.Reduced(factor);
    const SoundTrack coarseReference = reference.Reduced(factor);
    const int64_t coarseMin = static_cast<int64_t>(std::floor(minSeconds * coarseRecorded.rate));
    const int64_t coarseMax = static_cast<int64_t>(std::ceil(maxSeconds * coarseRecorded.rate));
    double best = -2;
    int64_t bestLag = 0;
    for (int64_t l = coarseMin; l <= coarseMax; ++l) {
        const double r = At(coarseRecorded, coarseReference, l);
        if (r > best) {
            best = r;
            bestLag = l;
        }
    }
    peak = -2;
    for (int64_t l = (bestLag - 2) * factor; l <= (bestLag + 2) * factor; ++l) {
        const double r = At(recorded, reference, l);
        if (r > peak) {
            peak = r;
            lag = l;
        }
    }
    lagSeconds = recorded.rate > 0 ? static_cast<double>(lag) / recorded.rate : 0.0;
}
