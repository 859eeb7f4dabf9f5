// The self-pipe: the handler's write of one byte is safe in a signal handler, and the watching
// thread sleeps in read() until a byte comes or the pipe is closed.
#include "tools/rvxplay/StopSignals.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gOldActions[std::size(kSignals)];
bool gTaken[std::size(kSignals)] = {};

std::atomic<int> gWriteFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");

extern "C" void OnStopSignal(int signalNumber) {
    const int saved = errno;
    const int fd = gWriteFd.load();
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe drops the byte: the signals already in it stop the playback just the same.
    if (fd >= 0) (void)!write(fd, &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(Handler handler) : handler_(std::move(handler)) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;  // no pipe: the signals keep their default actions
    readFd_ = fds[0];
    writeFd_ = fds[1];
    (void)fcntl(writeFd_, F_SETFL, O_NONBLOCK);  // the handler never blocks
    gWriteFd.store(writeFd_);
    thread_ = std::thread([this] { Watch(); });
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction old = {};
        if (sigaction(kSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        gTaken[i] = sigaction(kSignals[i], &action, &gOldActions[i]) == 0;
    }
}

StopSignals::~StopSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (gTaken[i]) (void)sigaction(kSignals[i], &gOldActions[i], nullptr);
        gTaken[i] = false;
    }
    gWriteFd.store(-1);
    if (writeFd_ >= 0) (void)close(writeFd_);  // the watching thread reads the end of the pipe
    if (thread_.joinable()) thread_.join();
    if (readFd_ >= 0) (void)close(readFd_);
}

void StopSignals::Watch() {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = read(readFd_, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        handler_(byte);
    }
}

#else

StopSignals::StopSignals(Handler handler) : handler_(std::move(handler)) {}
StopSignals::~StopSignals() = default;
void StopSignals::Watch() {}

#endif
