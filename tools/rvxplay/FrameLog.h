// What rvxplay records of a playback: every shown frame with its time and pixel CRC, and the
// frames skipped between them, written to the --frames-crc and --timing files. The files are
// written where they are named as the playback goes (a reader follows them), in whole lines, and
// every write is checked.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tools/common/OutputFile.h"

class FrameLog {
public:
    struct Shown {
        int32_t index = 0;   // frame index from 0 over all video chunks
        double dueMs = 0;    // due time, ms of the play clock since the first frame
        double shownMs = 0;  // when the host got it, same clock
        uint32_t crc = 0;    // CRC-32 of the frame surface's pixels
    };

    FrameLog() = default;
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    // Opens the files that were asked for (an empty path: that record is not written).
    // Host thread, before playback. False with a sentence in error when a file cannot be made
    // ("crc.txt: cannot create (no such folder)").
    bool Open(const std::string& framesCrcPath, const std::string& timingPath, std::string& error);

    // Any thread (the presentation thread, inside NOTIFY_FRAME): keeps the frame for Flush.
    // Takes a short lock; the vector's room is reserved up front so this rarely allocates.
    void RecordShown(const Shown& frame);

    // Any thread (the presentation thread): the frame recorded last never reached the screen
    // (a newer picture replaced it before the screen took it); it is written as skipped.
    void ForgetLastShown();

    // Host thread: writes the lines of the frames recorded since the last call, but the one
    // recorded last (it may still be forgotten), and flushes. framesPerSecond gives the due
    // times of skipped frames (index x 1000 / rate).
    void Flush(double framesPerSecond);

    // Host thread, between two playbacks (a seek, a loop, a start at a later frame): writes every
    // frame recorded so far, then takes index as the next frame, so the frames a seek passes
    // over are not written as skipped.
    void JumpTo(int32_t index, double framesPerSecond);

    // Host thread, after playback: frames with an index below totalFrames that were never
    // shown are written as skipped, then the files are flushed and closed. False when a record
    // could not be written, with Error() naming it.
    bool Finish(int32_t totalFrames, double framesPerSecond);

    // Host thread: the first record that could not be written, named with the cause
    // ("crc.txt: cannot write (no space left on the device)"); empty while none failed.
    std::string Error() const;

    int32_t ShownCount() const;

    // The line formats, without the newline.
    static std::string FrameCrcLine(const Shown& frame);
    static std::string TimingShownLine(const Shown& frame);
    static std::string TimingSkippedLine(int32_t index, double dueMs);

private:
    void Write(double framesPerSecond, bool keepLast);
    void WriteSkippedUpTo(int32_t index, double framesPerSecond);
    void CloseFiles();
    void WriteLine(OutputFile& file, const std::string& line);

    mutable std::mutex mutex_;
    std::vector<Shown> pending_;  // guarded by mutex_
    int32_t shownCount_ = 0;      // guarded by mutex_
    std::vector<Shown> writing_;  // host thread only
    int32_t nextIndex_ = 0;       // host thread: the first index not yet written
    OutputFile framesCrc_;        // host thread
    OutputFile timing_;           // host thread
};
