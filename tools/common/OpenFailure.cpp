// Looks at the file system before falling back to the result code's meaning: a missing file, a
// folder and a file without read permission are all ERR_CANNOT_OPEN (or ERR_SEEK) to the reader.
#include "tools/common/OpenFailure.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

std::string OpenFailureWords(const std::string& path, ResultCode code) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return "no such file";
    if (status.type() == std::filesystem::file_type::directory) return "is a directory";
    if (code == ERR_CANNOT_OPEN) {
        errno = 0;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        const int why = errno;
        if (f != nullptr) std::fclose(f);
        if (f == nullptr && (why == EACCES || why == EPERM)) return "permission denied";
    }
    return ResultCodeMeaning(code);
}
