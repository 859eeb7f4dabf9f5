// Temporary folders for the tests: every file a test writes goes into a folder no other process
// uses, so that two runs of a test at once (two build folders, a repeated run, ctest -j) never
// read or remove each other's files.
#pragma once

#include <string>

namespace vv_test {

// This process's own folder, made on first use under TEST_TMPDIR, TMPDIR or /tmp and removed,
// with everything in it, when the process that made it exits (not when a child forked from it
// does). The programs it starts are given it in VV_TEST_TEMP_FOLDER and use the same folder.
// Ends with no '/'.
const std::string& ProcessTempFolder();

// A path for a file called `name` in this process's folder.
std::string TempPath(const std::string& name);

// A fresh folder of its own inside this process's folder, removed with everything in it on
// destruction; for a test that wants to see exactly which files a program wrote.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "folder");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, with no trailing '/'; empty if it could not be made.
    const std::string& Path() const { return path_; }
    // A path for a file called `name` in it.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Removes a folder and everything in it; false if something stayed.
bool RemoveFolder(const std::string& path);

}  // namespace vv_test
