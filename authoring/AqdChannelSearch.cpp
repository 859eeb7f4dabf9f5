// The path search over the decoder's own state machine, one sample at a time.
#include "authoring/AqdChannelSearch.h"

#include <algorithm>

#include "sound/Adpcm.h"

namespace {

// Position of each code among the 16 reconstructions p + diff, from the most negative (code 15)
// to the most positive (code 7), and back.
constexpr int32_t kRankOfCode[16] = {8, 9, 10, 11, 12, 13, 14, 15, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr uint32_t kCodeOfRank[16] = {15, 14, 13, 12, 11, 10, 9, 8, 0, 1, 2, 3, 4, 5, 6, 7};

// The code plain IMA quantisation picks for a difference at a step size.
uint32_t NearestCode(int32_t difference, int32_t step) {
    uint32_t code = 0;
    if (difference < 0) {
        code = 8;
        difference = -difference;
    }
    if (difference >= step) {
        code |= 4;
        difference -= step;
    }
    if (difference >= step >> 1) {
        code |= 2;
        difference -= step >> 1;
    }
    if (difference >= step >> 2) code |= 1;
    return code;
}

}  // namespace

AqdChannelSearch::AqdChannelSearch(int32_t predictor, int32_t paths, int32_t spread)
    : paths_(std::clamp(paths, 1, kMaxPaths)),
      spread_(std::clamp(spread, 0, 15)),
      history_(static_cast<size_t>(kBlockSamples) * static_cast<size_t>(paths_)),
      stamp_(65536, 0),
      holder_(65536, 0) {
    current_.reserve(static_cast<size_t>(paths_));
    next_.reserve(static_cast<size_t>(paths_) * 16);
    current_.push_back(Candidate{predictor, 0, 0, 0, 0});
}

// Every kept path extended by the codes whose reconstructions lie nearest the sample; of the
// extensions, one per predictor value survives (the same value with less error so far), and of
// those the `paths` cheapest.
void AqdChannelSearch::Step(int32_t target) {
    next_.clear();
    ++generation_;
    for (size_t j = 0; j < current_.size(); ++j) {
        const Candidate& from = current_[j];
        const int32_t step = kAdpcmStepSizes[from.index];
        const int32_t centre = kRankOfCode[NearestCode(target - from.predictor, step)];
        const int32_t low = std::max(0, centre - spread_);
        const int32_t high = std::min(15, centre + spread_);
        for (int32_t rank = low; rank <= high; ++rank) {
            const uint32_t code = kCodeOfRank[rank];
            const int32_t value = from.predictor + AdpcmCodeDiff(step, code);
            // Only codes that keep the predictor a 16-bit sample: the decoder never clamps.
            if (value < -32768 || value > 32767) continue;
            const int64_t miss = target - value;
            const Candidate made{value, AdpcmNextIndex(from.index, code), from.error + miss * miss,
                                 static_cast<uint16_t>(j), static_cast<uint8_t>(code)};
            const size_t key = static_cast<size_t>(value + 32768);
            if (stamp_[key] == generation_) {
                Candidate& held = next_[static_cast<size_t>(holder_[key])];
                if (made.error < held.error) held = made;
            } else {
                stamp_[key] = generation_;
                holder_[key] = static_cast<int32_t>(next_.size());
                next_.push_back(made);
            }
        }
    }
    if (next_.size() > static_cast<size_t>(paths_)) {
        std::nth_element(next_.begin(), next_.begin() + (paths_ - 1), next_.end(),
                         [](const Candidate& a, const Candidate& b) { return a.error < b.error; });
        next_.resize(static_cast<size_t>(paths_));
    }
    Node* row = &history_[static_cast<size_t>(inBlock_) * static_cast<size_t>(paths_)];
    for (size_t j = 0; j < next_.size(); ++j) row[j] = Node{next_[j].parent, next_[j].code};
    std::swap(current_, next_);
    ++inBlock_;
}

// The open block committed along its cheapest path, walking the parents back; the next block
// starts from that path's end alone.
void AqdChannelSearch::Commit(std::vector<uint8_t>& codes) {
    if (inBlock_ == 0) return;
    size_t best = 0;
    for (size_t j = 1; j < current_.size(); ++j) {
        if (current_[j].error < current_[best].error) best = j;
    }
    const size_t first = codes.size();
    codes.resize(first + static_cast<size_t>(inBlock_));
    size_t j = best;
    for (int32_t t = inBlock_; t-- > 0;) {
        const Node& node = history_[static_cast<size_t>(t) * static_cast<size_t>(paths_) + j];
        codes[first + static_cast<size_t>(t)] = node.code;
        j = node.parent;
    }
    Candidate start = current_[best];
    start.error = 0;
    current_.assign(1, start);
    inBlock_ = 0;
}

void AqdChannelSearch::Push(std::span<const int16_t> samples, std::vector<uint8_t>& codes) {
    for (const int16_t sample : samples) {
        Step(sample);
        if (inBlock_ == kBlockSamples) Commit(codes);
    }
}

void AqdChannelSearch::Finish(std::vector<uint8_t>& codes) {
    Commit(codes);
}
