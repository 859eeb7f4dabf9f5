// SIGINT, SIGTERM and SIGHUP turned into a call on a thread of its own, so that a Ctrl-C stops
// rvxplay's playback as q does and its records are finished: the signal handler only writes the
// signal's number into a pipe, which that thread reads (no work in the handler, no polling).
#pragma once

#include <functional>
#include <thread>

// One at a time in a process (the handler's pipe is process-wide). Nothing on Windows.
class StopSignals {
public:
    // Called on the watching thread with the signal's number, once per signal.
    using Handler = std::function<void(int signalNumber)>;

    // Takes SIGINT, SIGTERM and SIGHUP (those not ignored when the process started, as a
    // background job's SIGINT is) and starts the watching thread.
    explicit StopSignals(Handler handler);
    // Puts the signals' earlier actions back and ends the thread.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    void Watch();

    Handler handler_;
    int readFd_ = -1;
    int writeFd_ = -1;
    std::thread thread_;
};
