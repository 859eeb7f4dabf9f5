// What the fuzz targets share: a scratch folder of this process (in /dev/shm when there is one,
// so that writing every input as a file costs no disk), writing an input there, and the report
// of a broken property, which aborts so that libFuzzer keeps the input that broke it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The path of `name` in this process's scratch folder. The folder is made on first use, with a
// name of its own, so that several fuzzing processes (-jobs, -workers, -fork) never share it,
// and it is removed with what it holds when the process exits normally.
std::string FuzzScratchPath(const char* name);

// Writes size bytes to path, replacing the file. A target that cannot write its input tests
// nothing: that aborts the run.
void FuzzWriteFile(const std::string& path, const uint8_t* data, size_t size);

// Reports a broken property of the code under test ("fuzz: " and what) and aborts, so that
// libFuzzer reports a crash and keeps the input.
[[noreturn]] void FuzzFail(const char* what);

// Counts the kernel events and files open when made; Check fails the run when another count is
// open now (something the code under test opened and did not close, which the leak checker
// cannot see: the handles stay reachable in the platform's table). Threads are not counted: a
// thread's handle is closed as the thread ends, a moment after the code that waited for it.
class FuzzHandleCheck {
public:
    FuzzHandleCheck();
    void Check(const char* what) const;

private:
    int32_t events_;
    int32_t files_;
};
