// The debug log's process-wide depth and switch. The switch is read on the engine's threads
// while the host's thread changes it, so both words are atomics.
#include "engine/DebugLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/win32.h"

namespace {
std::atomic<int32_t> g_logDepth{0};
std::atomic<int32_t> g_logEnabled{0};
std::atomic<int32_t> g_logToStandardError{1};
constexpr int kLogBufferChars = 4096;

#ifdef _WIN32
// On Windows OutputDebugStringA reaches a debugger only: a process that has a standard error (a
// console, or a pipe or file it was started with) gets the line there too, as it does elsewhere.
void WriteToStandardError(const char* line, size_t length) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE || GetFileType(error) == FILE_TYPE_UNKNOWN) return;
    DWORD written = 0;
    (void)WriteFile(error, line, static_cast<DWORD>(length), &written, nullptr);
}
#endif
}  // namespace

void LogBegin() {
    if (g_logDepth.fetch_add(1) + 1 > 0) g_logEnabled.store(1);
}

void LogEnd() {
    if (g_logDepth.fetch_sub(1) - 1 <= 0) g_logEnabled.store(0);
}

int LogEnabled() {
    return g_logEnabled.load();
}

void LogToStandardError(int on) {
    g_logToStandardError.store(on != 0 ? 1 : 0);
}

int LogGoesToStandardError() {
    return g_logToStandardError.load();
}

void LogMessage(const char* format, ...) {
    if (g_logEnabled.load() == 0 || format == nullptr) return;
    // The line and its "\n" fit the 4096 characters together with the terminator: a longer
    // message is cut, never written past the buffer.
    char line[kLogBufferChars];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(line, sizeof(line) - 1, format, args);
    va_end(args);
    size_t length = written < 0 ? 0 : std::strlen(line);
    line[length] = '\n';
    line[length + 1] = '\0';
#ifdef _WIN32
    OutputDebugStringA(line);
    if (g_logToStandardError.load() != 0) WriteToStandardError(line, length + 1);
#else
    // Here the debugger output is the process's standard error.
    if (g_logToStandardError.load() != 0) OutputDebugStringA(line);
#endif
}
