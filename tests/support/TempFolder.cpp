#include "tests/support/TempFolder.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>

#include <random>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vv_test {
namespace {

#ifdef _WIN32
// The C runtime of Windows has no mkdtemp and no setenv; a folder is made under a random name
// until one is new, and the environment is changed through _putenv_s.
int setenv(const char* name, const char* value, int) {
    return _putenv_s(name, value);
}

char* mkdtemp(char* pattern) {
    std::string text = pattern;
    if (text.size() < 6 || text.compare(text.size() - 6, 6, "XXXXXX") != 0) return nullptr;
    static std::mt19937 random{std::random_device{}() ^ static_cast<unsigned>(_getpid())};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = text.size() - 6; i < text.size(); ++i) text[i] = kLetters[random() % 36];
        std::error_code error;
        if (std::filesystem::create_directory(text, error)) {
            text.copy(pattern, text.size());
            return pattern;
        }
        if (error) return nullptr;  // not a name taken, but a folder that cannot be made
    }
    return nullptr;
}
#endif

std::string TempRoot() {
    for (const char* variable : {"TEST_TMPDIR", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            std::string root = value;
            while (root.size() > 1 && root.back() == '/') root.pop_back();
            return root;
        }
    }
#ifdef _WIN32
    std::error_code error;
    std::string root = std::filesystem::temp_directory_path(error).generic_string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return error || root.empty() ? "." : root;
#else
    return "/tmp";
#endif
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
