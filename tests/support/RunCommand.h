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

}  // namespace vv_test
