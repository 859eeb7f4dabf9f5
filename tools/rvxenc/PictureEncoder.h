// The bundled codec's encoder on a thread of its own, so that pictures are encoded while the
// source is decoded and the sound encoded: pictures go in through a short queue (the caller
// waits while it is full), payloads come out in the same order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "authoring/VideoEncoder.h"

// One producer thread (the caller) and the encoder's thread; every public call is made by the
// producer.
class PictureEncoder {
public:
    PictureEncoder() = default;
    ~PictureEncoder();  // stops the thread; pictures still queued are dropped
    PictureEncoder(const PictureEncoder&) = delete;
    PictureEncoder& operator=(const PictureEncoder&) = delete;

    // Opens the encoder (as VideoEncoder::Open) and starts its thread; at most `depth` pictures
    // wait at a time. False with error when the encoder cannot be opened.
    bool Start(int32_t width, int32_t height, int32_t keyframeInterval, int32_t depth, std::string& error);
    // Queues a copy of an RGB24 picture, waiting while the queue is full. False once the encoder
    // has failed (Error() says why).
    bool Push(const uint8_t* rgb24);
    // Moves the payloads finished so far, in order, to the end of `out`.
    void TakeFinished(std::deque<std::vector<uint8_t>>& out);
    // Waits until every queued picture is encoded, then stops the thread. False when one failed.
    bool Finish();
    // Why the encoder failed (empty while it has not).
    std::string Error();

private:
    void Work();

    VideoEncoder encoder_;
    size_t pictureBytes_ = 0;
    size_t depth_ = 1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> waiting_;   // pictures not yet encoded
    std::deque<std::vector<uint8_t>> finished_;  // payloads not yet taken
    std::vector<std::vector<uint8_t>> spare_;    // picture buffers to reuse
    bool ending_ = false;
    bool busy_ = false;  // the thread is encoding a picture taken from waiting_
    std::string error_;
    std::thread thread_;
};
