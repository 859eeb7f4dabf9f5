// The picture encoding thread: a queue guarded by one mutex and one condition, signalled on every
// change, so neither side ever polls.
#include "tools/rvxenc/PictureEncoder.h"

#include <cstring>

// Encodes pictures on a worker thread while the caller goes on producing them. Push copies a
// picture into waiting_, Work encodes it and puts the payload in finished_, and TakeFinished hands
// the payloads over in the same order. The queues, the flags and error_ are shared under mutex_,
// but the encoding itself runs unlocked. Start comes first; Finish drains the queue, whereas
// destruction drops what waits and joins after the picture in hand.
PictureEncoder::~PictureEncoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
        waiting_.clear();
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool PictureEncoder::Start(int32_t width, int32_t height, int32_t keyframeInterval, int32_t depth,
                           std::string& error) {
    if (!encoder_.Open(width, height, keyframeInterval)) {
        error = encoder_.Error();
        return false;
    }
    pictureBytes_ = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    depth_ = static_cast<size_t>(depth < 1 ? 1 : depth);
    ending_ = false;
    thread_ = std::thread(&PictureEncoder::Work, this);
    return true;
}

bool PictureEncoder::Push(const uint8_t* rgb24) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A failed worker has left its loop and will never make room, so the error must end this wait
    // too.
    changed_.wait(lock, [&] { return waiting_.size() < depth_ || !error_.empty(); });
    if (!error_.empty()) return false;
    std::vector<uint8_t> picture;
    if (!spare_.empty()) {
        picture = std::move(spare_.back());
        spare_.pop_back();
    }
    picture.assign(rgb24, rgb24 + pictureBytes_);
    waiting_.push_back(std::move(picture));
    lock.unlock();
    changed_.notify_all();
    return true;
}

void PictureEncoder::TakeFinished(std::deque<std::vector<uint8_t>>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!finished_.empty()) {
        out.push_back(std::move(finished_.front()));
        finished_.pop_front();
    }
}

bool PictureEncoder::Finish() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The picture being encoded is in neither queue; without busy_ this wait could end before
        // its payload is ready.
        changed_.wait(lock, [&] { return (waiting_.empty() && !busy_) || !error_.empty(); });
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return error_.empty();
}

std::string PictureEncoder::Error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void PictureEncoder::Work() {
    std::vector<uint8_t> payload;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !waiting_.empty() || ending_; });
        if (waiting_.empty()) return;  // ending, with nothing left
        std::vector<uint8_t> picture = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = true;
        // Push and TakeFinished can run during the slow encoding, which touches only encoder_ and
        // this thread's locals.
        lock.unlock();
        changed_.notify_all();  // room in the queue
        const bool ok = encoder_.Encode(picture.data(), payload);
        lock.lock();
        busy_ = false;
        spare_.push_back(std::move(picture));
        if (!ok) {
            error_ = encoder_.Error();
            waiting_.clear();
            changed_.notify_all();
            return;
        }
        // Copied, not moved, so payload keeps its buffer for the next picture.
        finished_.push_back(payload);
        changed_.notify_all();
    }
}
