// The files one run of a tool reads and writes, checked before any work: an output is refused
// when it is one of the run's inputs or another of its outputs (the same file by device and inode
// for files that exist, the same resolved folder and name for new ones), when it names a folder,
// and, where a whole file is wanted, when it is a device, a FIFO or anything but a regular file.
// Its folder must exist and be writable.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/common/OutputFile.h"

enum class OutputCheck : int32_t {
    Allowed,
    Refused,      // the name cannot be this output: a command-line mistake (exit status 2)
    CannotWrite,  // the folder is missing or cannot be written (exit status 1)
};

// One output named on a command line; an empty path is an output not asked for.
struct OutputName {
    const std::string& path;
    OutputKind kind;
    const char* role;
};

class OutputNames {
public:
    // A file the run reads; `role` names it in an error line ("the movie"). A name that is not an
    // existing file is not looked at: the tool says so when it opens it.
    void AddInput(const std::string& path, const std::string& role);

    // An output, named by `role` in the error line of an output that clashes with it later
    // ("the --wav output"). Refused or CannotWrite with one sentence in error that names the file
    // and the cause ("x.wav: is the same file as the movie (m.rvx)").
    OutputCheck AddOutput(const std::string& path, OutputKind kind, const std::string& role,
                          std::string& error);
    // AddOutput for each output asked for, in order, up to the first that is not Allowed.
    OutputCheck AddOutputs(std::initializer_list<OutputName> outputs, std::string& error);

private:
    struct Entry {
        std::string path;  // as given
        std::string role;
        bool exists = false;
        bool sink = false;  // a character device (/dev/null): any number of outputs may write into it
        uint64_t device = 0;
        uint64_t inode = 0;
        std::string name;  // resolved folder and name (what is compared on Windows, and for new files)
    };

    std::vector<Entry> entries_;
};
