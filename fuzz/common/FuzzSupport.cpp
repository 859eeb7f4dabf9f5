// The fuzz targets' scratch folder and failure report.
#include "fuzz/common/FuzzSupport.h"

#include "platform/testhooks/TestHooks.h"

#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

// Empty until the first FuzzScratchPath call; set once under call_once, then read for each path
// and by the exit handler.
std::string g_scratch;

// Runs from atexit, where an escaping exception would end in std::terminate, so errors go into a
// discarded code.
void RemoveScratch() {
    std::error_code ignored;
    if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ignored);
}

// Accepts null because getenv returns null for an unset TMPDIR.
bool IsWritableDirectory(const char* path) {
    struct stat info;
    return path != nullptr && path[0] != '\0' && stat(path, &info) == 0 && S_ISDIR(info.st_mode) &&
           access(path, W_OK) == 0;
}

const std::string& Scratch() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* tmp = std::getenv("TMPDIR");
        const char* parent = IsWritableDirectory("/dev/shm") ? "/dev/shm"
                             : IsWritableDirectory(tmp)      ? tmp
                                                             : "/tmp";
        std::string pattern = std::string(parent) + "/vv-fuzz-XXXXXX";
        // mkdtemp overwrites the six X's in place, so pattern holds the real folder name
        // afterwards.
        if (mkdtemp(pattern.data()) == nullptr) FuzzFail("cannot make a scratch folder");
        g_scratch = pattern;
        std::atexit(RemoveScratch);
    });
    return g_scratch;
}

}  // namespace

std::string FuzzScratchPath(const char* name) {
    return Scratch() + "/" + name;
}

void FuzzWriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) FuzzFail("cannot create the input file");
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose comes first in the test: it flushes buffered bytes, so a full disk may show only
    // here, and the file is closed even after a short write.
    if (std::fclose(file) != 0 || !written) FuzzFail("cannot write the input file");
}

void FuzzFail(const char* what) {
    // Through the sanitizers' report channel, which libFuzzer keeps open when it closes the
    // target's standard error (-close_fd_mask): the line then comes with the crash report.
    const std::string line = std::string("fuzz: ") + what;
    __sanitizer_report_error_summary(line.c_str());
    // abort skips atexit handlers, so the scratch folder stays behind after a failure.
    std::abort();
}

FuzzHandleCheck::FuzzHandleCheck()
    : events_(VvLiveHandleCount(VvHandleKind::Event)), files_(VvLiveHandleCount(VvHandleKind::File)) {}

void FuzzHandleCheck::Check(const char* what) const {
    // Each kind is compared separately and for inequality: going from 3 events to 2 fails too, and
    // a surplus event cannot offset a missing file.
    if (VvLiveHandleCount(VvHandleKind::Event) != events_ || VvLiveHandleCount(VvHandleKind::File) != files_)
        FuzzFail(what);
}
