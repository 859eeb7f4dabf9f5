// Runs a program a test starts through the shell and keeps what it printed, for tests of tools
// and of programs run again as children.
#pragma once

#include <string>

namespace vv_test {

struct CommandRun {
    int status = -1;     // the exit status; -1 when it could not start or did not exit
    std::string output;  // everything it wrote to the pipe (the command redirects what it wants)
};

// Runs `command` with /bin/sh (on Windows the command interpreter) and reads its output to the end.
CommandRun RunCommand(const std::string& command);

struct ToolRun {
    int status = -1;  // as CommandRun's
    std::string out;  // what it wrote to standard output
    std::string err;  // what it wrote to standard error
};

// Runs `command` (its arguments already quoted) with standard output and standard error sent to
// two files of a folder of its own, and reads both to the end once it has exited: for tests of a
// tool's messages, which must go to the right one of the two.
ToolRun RunTool(const std::string& command);

// Every byte of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace vv_test
