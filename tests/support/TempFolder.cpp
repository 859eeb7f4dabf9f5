#include "tests/support/TempFolder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vv_test {
namespace {

std::string TempRoot() {
    for (const char* variable : {"TEST_TMPDIR", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            std::string root = value;
            while (root.size() > 1 && root.back() == '/') root.pop_back();
            return root;
        }
    }
    return "/tmp";
}

// Makes a folder from `pattern` (ending in XXXXXX); aborts the process if it cannot, as no test
// that writes files could run.
std::string MakeUniqueFolder(const std::string& pattern) {
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        std::perror(("cannot make a temporary folder " + pattern).c_str());
        std::abort();
    }
    return std::string(buffer.data());
}

// The process's folder and the process that made it; the folder goes when that process exits.
// A program this process starts (a death test's child run again from main, a tool) finds the
// folder in its environment and uses it too, so that what the parent made is there for it.
struct ProcessFolder {
    std::string path;
    pid_t owner = 0;

    ProcessFolder() {
        const char* inherited = std::getenv(kFolderVariable);
        if (inherited != nullptr && *inherited != '\0' && access(inherited, W_OK) == 0) {
            path = inherited;
            return;
        }
        path = MakeUniqueFolder(TempRoot() + "/vv-test-" + std::to_string(getpid()) + "-XXXXXX");
        owner = getpid();
        setenv(kFolderVariable, path.c_str(), 1);
    }
    ~ProcessFolder() {
        if (getpid() == owner) RemoveFolder(path);
    }
    ProcessFolder(const ProcessFolder&) = delete;
    ProcessFolder& operator=(const ProcessFolder&) = delete;

    static constexpr const char* kFolderVariable = "VV_TEST_TEMP_FOLDER";
};

}  // namespace

const std::string& ProcessTempFolder() {
    static const ProcessFolder folder;
    return folder.path;
}

std::string TempPath(const std::string& name) {
    return ProcessTempFolder() + "/" + name;
}

TempFolder::TempFolder(const std::string& prefix)
    : path_(MakeUniqueFolder(ProcessTempFolder() + "/" + prefix + "-XXXXXX")) {}

TempFolder::~TempFolder() {
    RemoveFolder(path_);
}

bool RemoveFolder(const std::string& path) {
    if (path.empty()) return true;
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return !error && !std::filesystem::exists(path, error);
}

}  // namespace vv_test
