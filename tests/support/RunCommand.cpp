/*
 * Runs shell commands through a pipe and returns their output and exit status; RunTool goes
 * through RunCommand but redirects both streams to files, so its pipe stays empty and ReadFile
 * collects the text afterwards.
 */
#include "tests/support/RunCommand.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>

#include "tests/support/TempFolder.h"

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
    // A shell ended by a signal has no exit code and gives -1, while one that cannot find the
    // program still exits normally, with 127.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return run;
}

ToolRun RunTool(const std::string& command) {
    // Its destructor deletes both files on return, so they are read into run before that.
    const TempFolder folder("tool-run");
    const std::string out = folder.File("stdout"), err = folder.File("stderr");
    ToolRun run;
    run.status = RunCommand(command + " >\"" + out + "\" 2>\"" + err + "\"").status;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
}

std::string ReadFile(const std::string& path) {
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

}  // namespace vv_test
