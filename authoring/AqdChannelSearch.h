// The AQD encoder's code search for one channel, fed samples in pieces of any size: for each
// sample the best few decoder states are kept, and every block of 4096 samples is committed along
// the path of least squared error. Fed a stream in one piece or in many, it chooses the same codes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class AqdChannelSearch {
public:
    // Samples per committed block.
    static constexpr int32_t kBlockSamples = 4096;
    static constexpr int32_t kMaxPaths = 256;

    // A search that starts from `predictor` and step index 0, keeping `paths` candidate paths
    // (clamped to 1..256) and trying `spread` codes on either side of the plain IMA choice
    // (clamped to 0..15).
    AqdChannelSearch(int32_t predictor, int32_t paths, int32_t spread);

    // Adds samples (this channel's only). Codes for every completed block are appended to `codes`
    // (one code 0..15 per sample).
    void Push(std::span<const int16_t> samples, std::vector<uint8_t>& codes);
    // Commits the samples of the open block, if any, appending their codes.
    void Finish(std::vector<uint8_t>& codes);

private:
    struct Candidate {
        int32_t predictor;
        int32_t index;
        int64_t error;
        uint16_t parent;
        uint8_t code;
    };
    struct Node {
        uint16_t parent;
        uint8_t code;
    };

    void Step(int32_t target);
    void Commit(std::vector<uint8_t>& codes);

    int32_t paths_;
    int32_t spread_;
    std::vector<Node> history_;  // kBlockSamples rows of paths_ nodes
    std::vector<Candidate> current_;
    std::vector<Candidate> next_;
    // Which candidate holds each predictor value in this step: stamped so nothing is cleared.
    std::vector<uint32_t> stamp_;
    std::vector<int32_t> holder_;
    uint32_t generation_ = 0;
    int32_t inBlock_ = 0;  // samples of the open block searched so far
};
