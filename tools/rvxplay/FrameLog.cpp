// Keeps the frames rvxplay was notified of and writes them out from the host thread, so the
// presentation thread spends no time on file output.
#include "tools/rvxplay/FrameLog.h"

#include <cmath>
#include <cstdio>

namespace {

// Collects shown frames from one thread and turns them into text lines on another. RecordShown and
// ForgetLastShown touch only pending_ and shownCount_ under mutex_; Write swaps the batch out
// under that lock and formats it after letting go. nextIndex_ ties the batches together: a gap
// between it and the next shown frame becomes skipped lines. Flush holds back the newest frame
// because it may still be forgotten, while JumpTo and Finish write it too.
long long WholeMs(double ms) {
    return static_cast<long long>(std::floor(ms));
}

}  // namespace

FrameLog::~FrameLog() {
    CloseFiles();
}

bool FrameLog::Open(const std::string& framesCrcPath, const std::string& timingPath, std::string& error) {
    // Write swaps the two vectors, so both need the room; otherwise the recording thread would get
    // an unreserved buffer after the first swap.
    pending_.reserve(4096);
    writing_.reserve(4096);
    if (!framesCrcPath.empty() && !framesCrc_.Open(framesCrcPath, OutputKind::LiveRecord)) {
        error = framesCrc_.Error();
        return false;
    }
    if (!timingPath.empty() && !timing_.Open(timingPath, OutputKind::LiveRecord)) {
        error = timing_.Error();
        CloseFiles();
        return false;
    }
    return true;
}

// A record that failed keeps its first failure; the playback goes on and the failure is told
// at the end.
void FrameLog::WriteLine(OutputFile& file, const std::string& line) {
    if (!file.IsOpen() || file.Failed()) return;
    (void)(file.Write(line) && file.Write("\n", 1));
}

// If both files failed, only the CRC file's failure is returned.
std::string FrameLog::Error() const {
    if (framesCrc_.Failed()) return framesCrc_.Error();
    return timing_.Error();
}

void FrameLog::RecordShown(const Shown& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(frame);
    ++shownCount_;
}

int32_t FrameLog::ShownCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shownCount_;
}

std::string FrameLog::FrameCrcLine(const Shown& frame) {
    char line[64];
    std::snprintf(line, sizeof(line), "%d %lld %08x", frame.index, WholeMs(frame.shownMs), frame.crc);
    return line;
}

std::string FrameLog::TimingShownLine(const Shown& frame) {
    char line[80];
    std::snprintf(line, sizeof(line), "%d %.1f %.1f shown", frame.index, frame.dueMs, frame.shownMs);
    return line;
}

std::string FrameLog::TimingSkippedLine(int32_t index, double dueMs) {
    char line[80];
    std::snprintf(line, sizeof(line), "%d %.1f - skipped", index, dueMs);
    return line;
}

// Advances nextIndex_ even when no timing file is open. At 25 frames per second, index 3 is due at
// 3 * 1000 / 25 = 120.0 ms; an unknown rate gives 0.0.
void FrameLog::WriteSkippedUpTo(int32_t index, double framesPerSecond) {
    for (; nextIndex_ < index; ++nextIndex_) {
        if (!timing_.IsOpen()) continue;
        const double due = framesPerSecond > 0 ? nextIndex_ * 1000.0 / framesPerSecond : 0.0;
        WriteLine(timing_, TimingSkippedLine(nextIndex_, due));
    }
}

// The old frames must be written before nextIndex_ moves. With frame 100 pending and a jump back
// to 10, the other order would list 10 to 99 as skipped.
void FrameLog::JumpTo(int32_t index, double framesPerSecond) {
    Write(framesPerSecond, false);
    nextIndex_ = index;
}

// Works because Flush leaves the newest frame in pending_. A second call without a new frame
// between would drop an earlier one.
void FrameLog::ForgetLastShown() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.empty()) return;  // only before the first frame: nothing was recorded yet
    pending_.pop_back();
    --shownCount_;
}

void FrameLog::Flush(double framesPerSecond) {
    Write(framesPerSecond, true);
}

void FrameLog::Write(double framesPerSecond, bool keepLast) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        writing_.swap(pending_);
        // With 5, 6 and 7 pending, 5 and 6 are written and 7 stays. If 7 is then forgotten and 8
        // shown, the next batch lists 7 as skipped.
        if (keepLast && !writing_.empty()) {
            pending_.push_back(writing_.back());
            writing_.pop_back();
        }
    }
    for (const Shown& frame : writing_) {
        WriteSkippedUpTo(frame.index, framesPerSecond);
        if (framesCrc_.IsOpen()) WriteLine(framesCrc_, FrameCrcLine(frame));
        if (timing_.IsOpen()) WriteLine(timing_, TimingShownLine(frame));
        // A frame with an index already passed gets its line but does not move the position back.
        if (frame.index >= nextIndex_) nextIndex_ = frame.index + 1;
    }
    writing_.clear();
    // A failure is kept by the file (and told by Finish).
    for (OutputFile* file : {&framesCrc_, &timing_}) {
        if (file->IsOpen() && !file->Failed()) (void)file->Flush();
    }
}

// With totalFrames 100 and 97 shown last, 98 and 99 are written as skipped. Both files are
// committed even when the first one fails.
bool FrameLog::Finish(int32_t totalFrames, double framesPerSecond) {
    Write(framesPerSecond, false);
    WriteSkippedUpTo(totalFrames, framesPerSecond);
    bool ok = true;
    for (OutputFile* file : {&framesCrc_, &timing_}) {
        if (file->IsOpen() && !file->Commit()) ok = false;
    }
    return ok;
}

void FrameLog::CloseFiles() {
    framesCrc_.Discard();
    timing_.Discard();
}
