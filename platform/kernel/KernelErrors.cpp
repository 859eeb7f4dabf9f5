// The calling thread's last-error value, and debugger output (written to standard error).
#ifndef _WIN32

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/kernel/KernelSuspend.h"
#include "platform/win32.h"

namespace {

thread_local DWORD tLastError = ERROR_SUCCESS;

}  // namespace

DWORD GetLastError() {
    return tLastError;
}

void SetLastError(DWORD error) {
    tLastError = error;
}

void OutputDebugStringA(LPCSTR text) {
    VvSuspendPoint();
    if (text == nullptr) return;
    // One write call per text, so that lines from several threads do not interleave.
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, text, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

#endif  // _WIN32
