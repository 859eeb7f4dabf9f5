#include "tests/support/RunCommand.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>

namespace vv_test {

CommandRun RunCommand(const std::string& command) {
    CommandRun run;
#ifdef _WIN32
    // The command interpreter of Windows, whose _pclose gives the program's exit code itself.
    FILE* pipe = _popen(command.c_str(), "rb");
#else
    FILE* pipe = popen(command.c_str(), "r");
#endif
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.output.append(buffer, n);
#ifdef _WIN32
    run.status = _pclose(pipe);
#else
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return run;
}

}  // namespace vv_test
