// Helpers for the buffer tests: a movie file made at test time by the project's writer and
// opened through the movie stream reader, and quick looks at an event's state.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "authoring/MovieWriter.h"
#include "platform/win32.h"
#include "stream/MovieStream.h"
#include "tests/support/TempFolder.h"

namespace vvbuffers {

// True when the event is signalled now (a wait of 0 ms).
inline bool IsSet(HANDLE event) {
    return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// A movie file in the process's temporary folder that lives as long as the object.
class MovieFile {
public:
    explicit MovieFile(const std::vector<uint8_t>& bytes) {
        std::string pattern = vv_test::TempPath("vvbuffers-XXXXXX");
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd >= 0) close(fd);
        path_ = name.data();
        if (std::FILE* f = std::fopen(path_.c_str(), "wb")) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    ~MovieFile() { std::remove(path_.c_str()); }
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Payload bytes whose values depend on the chunk and the offset, so a misplaced byte shows.
inline std::vector<uint8_t> Payload(size_t n, uint32_t chunk) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(chunk * 37u + i * 11u + (i >> 8));
    return bytes;
}

}  // namespace vvbuffers
